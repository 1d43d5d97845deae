// The lines the planning stand-in draws for "Make parallels" and "Fill polygon", measured with
// the test's own distances and insideness: a parallel keeps its spacing from every leg and never
// comes closer to the line; a fill line lies inside the area (holes left out) and the lines
// together cover every sweep across it.
#include "PlanModel.h"
#include "PlanningLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using planning::PlanModel;
using planning::PlanObject;
using planning::PlanPoint;

namespace {

using Points = std::vector<PlanPoint>;

constexpr double kTolerance = 1e-6;

// The test's own geometry.
double distanceToSegment(const PlanPoint& p, const PlanPoint& a, const PlanPoint& b)
{
    const double dx = b.east - a.east, dy = b.north - a.north;
    const double length2 = dx * dx + dy * dy;
    double t = length2 == 0 ? 0 : ((p.east - a.east) * dx + (p.north - a.north) * dy) / length2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(p.east - (a.east + t * dx), p.north - (a.north + t * dy));
}

double distanceToPolyline(const PlanPoint& p, const Points& line)
{
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        best = std::min(best, distanceToSegment(p, line[i], line[i + 1]));
    return best;
}

// Signed distance from the infinite line through a and b: positive to its right.
double rightOf(const PlanPoint& p, const PlanPoint& a, const PlanPoint& b)
{
    const double dx = b.east - a.east, dy = b.north - a.north;
    return ((p.east - a.east) * dy - (p.north - a.north) * dx) / std::hypot(dx, dy);
}

bool onRing(const PlanPoint& p, const Points& ring)
{
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (distanceToSegment(p, ring[i], ring[(i + 1) % ring.size()]) <= kTolerance)
            return true;
    return false;
}

// Crossing number of a ray to the east.
bool inRing(const PlanPoint& p, const Points& ring)
{
    int crossings = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const PlanPoint& a = ring[i];
        const PlanPoint& b = ring[(i + 1) % ring.size()];
        if ((a.north <= p.north) == (b.north <= p.north))
            continue;
        const double east = a.east + (p.north - a.north) / (b.north - a.north) * (b.east - a.east);
        if (east > p.east)
            ++crossings;
    }
    return crossings % 2 == 1;
}

// In the area or on its edge: inside the outer ring and in no hole (a hole's edge belongs to it).
bool inArea(const PlanPoint& p, const Points& outer, const std::vector<Points>& holes)
{
    if (onRing(p, outer))
        return true;
    if (!inRing(p, outer))
        return false;
    for (const Points& hole : holes)
        if (inRing(p, hole) && !onRing(p, hole))
            return false;
    return true;
}

std::vector<PlanPoint> samples(const Points& line, int perSegment = 50)
{
    std::vector<PlanPoint> points;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        for (int k = 0; k <= perSegment; ++k) {
            const double t = static_cast<double>(k) / perSegment;
            points.push_back({line[i].east + t * (line[i + 1].east - line[i].east),
                              line[i].north + t * (line[i + 1].north - line[i].north)});
        }
    return points;
}

PlanObject object(Points points, bool polygon, bool selected = true)
{
    PlanObject o;
    o.points = std::move(points);
    o.polygon = polygon;
    o.selected = selected;
    return o;
}

std::string text(const Points& points)
{
    std::string s;
    for (const PlanPoint& p : points)
        s += "(" + std::to_string(std::lround(p.east * 1000) / 1000.0).substr(0, 7) + " "
             + std::to_string(std::lround(p.north * 1000) / 1000.0).substr(0, 7) + ")";
    return s;
}

// A plan with the base line (number 1) selected and, when asked, this many other lines.
PlanModel planWith(const Points& base, int others = 0)
{
    PlanModel model;
    model.add(object(base, false), 1);
    for (int n = 0; n < others; ++n)
        model.add(object({{1e5, 1e5 + n}, {1e5 + 10, 1e5 + n}}, false, false));
    return model;
}

const double kPi = std::acos(-1.0);

Points hairpin()
{
    // East 100 m, then a turn of 170 degrees to the left (port) and 100 m back.
    const double heading = 170 * kPi / 180;
    return {{0, 0}, {100, 0}, {100 + 100 * std::cos(heading), 100 * std::sin(heading)}};
}

// A closed loop whose waist, 20 m wide between (60, 50) and (40, 50), lies on its port side.
Points hourglass()
{
    return {{0, 0}, {100, 0}, {60, 50}, {100, 100}, {0, 100}, {40, 50}, {0, 0}};
}

// A square run round to port that ends 10 m short of its start.
Points openLoop()
{
    return {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 10}};
}

// Whether segments a-b and c-d cross or touch.
bool segmentsMeet(const PlanPoint& a, const PlanPoint& b, const PlanPoint& c, const PlanPoint& d)
{
    const auto side = [](const PlanPoint& o, const PlanPoint& p, const PlanPoint& q) {
        return (p.east - o.east) * (q.north - o.north) - (p.north - o.north) * (q.east - o.east);
    };
    const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return distanceToSegment(a, c, d) < kTolerance || distanceToSegment(b, c, d) < kTolerance
           || distanceToSegment(c, a, b) < kTolerance || distanceToSegment(d, a, b) < kTolerance;
}

bool closed(const Points& line)
{
    return line.size() > 3 && std::hypot(line.front().east - line.back().east, line.front().north - line.back().north) < kTolerance;
}

} // namespace

// Each parallel k at distance D = k x spacing: every leg of the line has a leg of the parallel
// running the same way at D on the asked side, no point of the parallel comes closer than D to
// the line (points along every leg, against the whole line), and no join reaches farther than
// three spacings from it (a mitre that would is cut). The parallels of a closed line are closed,
// and no parallel crosses itself.
TEST(PlanGeometryTest, ParallelsKeepTheirSpacingFromEveryLeg)
{
    struct Case {
        const char* name;
        Points base;
        double stbd, port;
        int nStbd, nPort;
        std::vector<Points> exactly; // when given: the parallels' points
    };
    const Case cases[] = {
        {"bend of 90 degrees, port (inside)", {{0, 0}, {100, 0}, {100, 100}}, 0, 10, 0, 1, {{{0, 10}, {90, 10}, {90, 100}}}},
        {"bend of 90 degrees, starboard (outside)", {{0, 0}, {100, 0}, {100, 100}}, 10, 0, 1, 0, {{{0, -10}, {110, -10}, {110, 100}}}},
        {"bend of 170 degrees, starboard (outside)", hairpin(), 5, 0, 3, 0, {}},
        {"bend of 170 degrees, port (inside)", hairpin(), 0, 5, 0, 1, {}},
        {"zig-zag, both sides", {{0, 0}, {50, 50}, {100, 0}, {150, 50}, {200, 0}}, 10, 12.5, 2, 2, {}},
        {"straight with a point on the way", {{0, 0}, {50, 0}, {100, 0}}, 20, 20, 1, 1, {{{0, -20}, {50, -20}, {100, -20}}, {{0, 20}, {50, 20}, {100, 20}}}},
        // A short jog round an obstruction: from 100 m to starboard on, the inside cut at the
        // jog's second bend is longer than its leg, but the mitre at its first bend adds as much.
        {"a jog of 28 m, starboard beyond the inside cut", {{0, 0}, {1000, 0}, {1020, 20}, {2000, 20}}, 50, 0, 3, 0, {}},
        {"a jog of 28 m, port beyond the inside cut", {{0, 0}, {1000, 0}, {1020, 20}, {2000, 20}}, 0, 60, 0, 2, {}},
        {"a closed square, both sides", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 10, 10, 3, 3,
         {{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}, {-10, -10}}, {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}}}},
        // Closed at a corner of 17 degrees: outside, the join there is cut square.
        {"a closed triangle begun at its sharp corner", {{100, 0}, {0, 30}, {0, 0}, {100, 0}}, 10, 4, 2, 1, {}},
        // Outside a line that comes back near itself: its waist and its open end are inside.
        {"an hourglass loop, outside", hourglass(), 15, 0, 1, 0, {}},
        {"a loop left open short of its start, outside", openLoop(), 10, 0, 2, 0,
         {{{0, -10}, {110, -10}, {110, 110}, {-10, 110}, {-10, 10}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanModel model = planWith(c.base);
        QString error;
        const std::vector<int> added = model.makeParallels(c.stbd, c.port, c.nStbd, c.nPort, false, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(added.size(), static_cast<std::size_t>(c.nStbd + c.nPort));
        if (added.size() != static_cast<std::size_t>(c.nStbd + c.nPort))
            continue;
        for (std::size_t n = 0; n < added.size(); ++n) {
            const bool starboard = static_cast<int>(n) < c.nStbd;
            const int k = starboard ? static_cast<int>(n) + 1 : static_cast<int>(n) - c.nStbd + 1;
            const double distance = (starboard ? c.stbd : c.port) * k;
            const double side = starboard ? 1 : -1;
            const Points& parallel = model.find(added[n])->points;
            SCOPED_TRACE(std::string(starboard ? "starboard " : "port ") + std::to_string(k) + ": " + text(parallel));
            if (!c.exactly.empty() && k == 1) {
                const Points& expected = c.exactly[starboard || c.nStbd == 0 ? 0 : 1];
                EXPECT_EQ(parallel.size(), expected.size());
                for (std::size_t i = 0; i < std::min(expected.size(), parallel.size()); ++i) {
                    EXPECT_NEAR(parallel[i].east, expected[i].east, kTolerance);
                    EXPECT_NEAR(parallel[i].north, expected[i].north, kTolerance);
                }
            }
            for (std::size_t j = 0; j + 1 < c.base.size(); ++j) {
                const PlanPoint& a = c.base[j];
                const PlanPoint& b = c.base[j + 1];
                bool found = false;
                for (std::size_t i = 0; i + 1 < parallel.size() && !found; ++i) {
                    const PlanPoint& p = parallel[i];
                    const PlanPoint& q = parallel[i + 1];
                    const double sameWay = (q.east - p.east) * (b.east - a.east) + (q.north - p.north) * (b.north - a.north);
                    found = sameWay > 0 && std::fabs(rightOf(p, a, b) - side * distance) < kTolerance
                            && std::fabs(rightOf(q, a, b) - side * distance) < kTolerance;
                }
                EXPECT_TRUE(found) << "no leg of the parallel at " << distance << " m from leg " << j + 1;
            }
            for (const PlanPoint& p : samples(parallel))
                EXPECT_GE(distanceToPolyline(p, c.base), distance - kTolerance) << "(" << p.east << " " << p.north << ")";
            for (const PlanPoint& p : parallel)
                EXPECT_LE(distanceToPolyline(p, c.base), 3 * distance + kTolerance) << "(" << p.east << " " << p.north << ")";
            EXPECT_EQ(closed(parallel), closed(c.base)) << "a closed line's parallel is closed, an open one's open";
            const std::size_t legs = parallel.size() - 1;
            for (std::size_t i = 0; i < legs; ++i)
                for (std::size_t j = i + 2; j < legs; ++j)
                    if (!(closed(parallel) && i == 0 && j == legs - 1)) {
                        EXPECT_FALSE(segmentsMeet(parallel[i], parallel[i + 1], parallel[j], parallel[j + 1]))
                            << "legs " << i + 1 << " and " << j + 1 << " of the parallel meet";
                    }
        }
    }
}

// Parallels that cannot be made are refused whole, with a word: a spacing of 0 or below (the
// model's own rule, whatever asks), a bend too sharp on its inside for the spacing, a plan
// without room for them.
TEST(PlanGeometryTest, ParallelsThatCannotBeMadeAreRefusedWhole)
{
    struct Case {
        const char* name;
        Points base;
        double stbd, port;
        int nStbd, nPort;
        int others;
        const char* error;
    };
    const Case cases[] = {
        {"spacing 0", {{0, 0}, {0, 100}}, 0, 0, 0, 3, 0,
         "Make parallels: the distance to port must be a number of metres above 0, not 0: no lines are made."},
        {"negative spacing", {{0, 0}, {0, 100}}, -10, 0, 2, 0, 0,
         "Make parallels: the distance to starboard must be a number of metres above 0, not -10: no lines are made."},
        {"bend of 170 degrees, port beyond its legs", hairpin(), 0, 5, 0, 2, 0,
         "Make parallels: the line bends too sharply at its point 2 for a parallel 10 m to port: its leg 1 would vanish. "
         "No lines are made."},
        // The U's middle leg is 10 m: two inside cuts of 6 m leave nothing of it.
        {"a narrow U, inside beyond its middle leg", {{0, 0}, {100, 0}, {100, 10}, {0, 10}}, 0, 6, 0, 1, 0,
         "Make parallels: the line bends too sharply at its point 2 for a parallel 6 m to port: its leg 2 would vanish. "
         "No lines are made."},
        {"a closed square, inside beyond its middle", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 0, 30, 0, 2, 0,
         "Make parallels: the line bends too sharply at its point 1 for a parallel 60 m to port: its leg 1 would vanish. "
         "No lines are made."},
        // 15 m to port crosses the 20 m waist: the parallel would cross itself and pass within a
        // metre of the line.
        {"an hourglass loop, 15 m each side", hourglass(), 15, 15, 1, 1, 0,
         "Make parallels: a parallel 15 m to port would pass 0.79 m from the line, which comes back too near itself for that "
         "distance. No lines are made."},
        // 10 m to port the parallel would begin on the line's last point.
        {"a loop left open 10 m short of its start, 10 m each side", openLoop(), 10, 10, 1, 1, 0,
         "Make parallels: a parallel 10 m to port would pass 0.00 m from the line, which comes back too near itself for that "
         "distance. No lines are made."},
        // Run there, back and there again: it turns back at once.
        {"a line run over twice", {{0, 0}, {100, 0}, {0, 0}, {100, 0}}, 10, 0, 1, 0, 0,
         "Make parallels: the line turns back on itself at its point 2: its parallels would fold back across it. No lines "
         "are made."},
        {"no room", {{0, 0}, {0, 100}}, 10, 10, 2, 1, plan_ids::kLastNumber - 3,
         "Make parallels: 3 lines asked for, the plan has room for 2. No lines are made."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanModel model = planWith(c.base, c.others);
        const QByteArray before = model.toText();
        QString error;
        EXPECT_TRUE(model.makeParallels(c.stbd, c.port, c.nStbd, c.nPort, false, &error).empty());
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(model.toText(), before);
    }
}

// A line that turns back on itself, a leg running back along the one before it, has no sides
// there: each parallel would run past the turn, across the line and back on its other side (port
// and starboard on one another). Its parallels are refused with a word naming the point, whatever
// the side and distance, and the plan is left as it was; a straight line with a point on its way,
// and a hairpin that turns short of running back, still get theirs.
TEST(PlanGeometryTest, ParallelsOfALineThatTurnsBackOnItselfAreRefused)
{
    struct Case {
        const char* name;
        Points base;
        int point; // where it turns back; 0: the parallels are made
    };
    const Case cases[] = {
        // The last point clicked 1.69 m back along the line, as a double click a pixel off gave it.
        {"a hook at the end", {{0, 0}, {100, 0}, {98.31, 0}}, 2},
        {"a hook at the start", {{1.69, 0}, {0, 0}, {100, 0}}, 2},
        {"a hook at the end, a hair off the line", {{0, 0}, {100, 0}, {98.31, 0.01}}, 2},
        {"out and back", {{0, 0}, {100, 70}, {0, 0}}, 2},
        {"out, back and on", {{0, 0}, {100, 0}, {200, 0}, {150, 0}, {150, 100}}, 3},
        // Closed at a point where its last leg runs back along its first.
        {"closed, its last leg back along its first", {{0, 0}, {100, 0}, {100, 50}, {50, 0}, {0, 0}}, 1},
        {"a straight line with a point on its way", {{0, 0}, {50, 0}, {100, 0}}, 0},
        {"a hairpin of 170 degrees, outside", hairpin(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [stbd, port] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 2}}) {
            // The hairpin's inside (port) is a bend too sharp, refused as such.
            if (c.point == 0 && port > 0 && std::string(c.name).find("hairpin") != std::string::npos)
                continue;
            SCOPED_TRACE(std::to_string(stbd) + " to starboard, " + std::to_string(port) + " to port");
            PlanModel model = planWith(c.base);
            const QByteArray before = model.toText();
            QString error;
            const std::vector<int> added = model.makeParallels(50, 50, stbd, port, false, &error);
            if (c.point == 0) {
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_EQ(added.size(), static_cast<std::size_t>(stbd + port));
                continue;
            }
            EXPECT_TRUE(added.empty());
            EXPECT_EQ(error.toStdString(), "Make parallels: the line turns back on itself at its point " + std::to_string(c.point)
                                               + ": its parallels would fold back across it. No lines are made.");
            EXPECT_EQ(model.toText(), before);
        }
    }
}

// Fill polygon: every fill line lies in the area (holes left out), the lines together cover each
// sweep across it wherever it is inside, sweeps lie a spacing apart along the selected line (or
// the first edge) and run back and forth, and no fill line lies on the selected line itself.
TEST(PlanGeometryTest, FillLinesLieInsideAndCoverTheArea)
{
    struct Case {
        const char* name;
        Points outer;
        std::vector<Points> holes;
        std::optional<Points> reference;
        double spacing;
        int lines; // -1: not counted here
    };
    const Points square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // A U: 300 x 200 with a notch 100 wide open to the north down to 50.
    const Points u{{0, 0}, {300, 0}, {300, 200}, {200, 200}, {200, 50}, {100, 50}, {100, 200}, {0, 200}};
    const Case cases[] = {
        // Sweeps east at north 0, 25, ..., 100: the edges count as inside.
        {"convex", square, {}, std::nullopt, 25, 5},
        {"convex, north along a line", square, {}, Points{{10, -10}, {10, 0}}, 25, 4},
        // North 0 to 50 whole, 75 to 175 either side of the notch, 200 the two tops.
        {"concave", u, {}, std::nullopt, 25, 15},
        {"concave, north-east across the notch", u, {}, Points{{0, -10}, {10, 0}}, 20, -1},
        // North 40 and 60 run along the hole's edges, 50 goes round it.
        {"a hole", square, {{{40, 40}, {60, 40}, {60, 60}, {40, 60}}}, std::nullopt, 10, 12},
        // The line itself is a sweep: its part is not made again, the rest of that sweep is.
        {"on the selected line", square, {}, Points{{20, 50}, {60, 50}}, 25, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanModel model;
        PlanObject area = object(c.outer, true);
        area.holes = c.holes;
        model.add(area);
        if (c.reference)
            model.add(object(*c.reference, false));
        QString error;
        const std::vector<int> added = model.fillPolygon(c.spacing, false, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        if (c.lines >= 0) {
            EXPECT_EQ(added.size(), static_cast<std::size_t>(c.lines));
        }
        EXPECT_FALSE(added.empty());
        // Sweep direction u and the offset of a point across it, from the line or the first edge.
        const PlanPoint a = c.reference ? c.reference->front() : c.outer[0];
        const PlanPoint b = c.reference ? c.reference->back() : c.outer[1];
        const double length = std::hypot(b.east - a.east, b.north - a.north);
        const double ue = (b.east - a.east) / length, un = (b.north - a.north) / length;
        std::vector<Points> fill;
        for (int n : added)
            fill.push_back(model.find(n)->points);
        for (std::size_t i = 0; i < fill.size(); ++i) {
            const Points& line = fill[i];
            SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + text(line));
            for (const PlanPoint& p : samples(line))
                EXPECT_TRUE(inArea(p, c.outer, c.holes)) << "(" << p.east << " " << p.north << ") outside";
            const double offset = rightOf(line.front(), a, b);
            EXPECT_NEAR(std::remainder(offset, c.spacing), 0, kTolerance) << "not a whole number of spacings across";
            EXPECT_NEAR(rightOf(line.back(), a, b), offset, kTolerance) << "not along the sweep";
            if (c.reference) {
                EXPECT_FALSE(distanceToPolyline(line.front(), *c.reference) < kTolerance
                             && distanceToPolyline(line.back(), *c.reference) < kTolerance)
                    << "on the selected line";
            }
        }
        // Back and forth: consecutive sweeps run opposite ways.
        for (std::size_t i = 1; i < fill.size(); ++i) {
            const double was = rightOf(fill[i - 1].front(), a, b);
            const double now = rightOf(fill[i].front(), a, b);
            if (std::fabs(now - was) < kTolerance)
                continue;
            const auto along = [&](const Points& line) {
                return (line.back().east - line.front().east) * ue + (line.back().north - line.front().north) * un;
            };
            EXPECT_LT(along(fill[i - 1]) * along(fill[i]), 0) << "lines " << i << " and " << i + 1 << " run the same way";
        }
        // Coverage: on each sweep, every point of the area lies on a fill line (or on the selected
        // line, which is run already).
        double low = 1e300, high = -1e300, first = 1e300, last = -1e300;
        for (const PlanPoint& p : c.outer) {
            const double across = rightOf(p, a, b);
            const double alongIt = (p.east - a.east) * ue + (p.north - a.north) * un;
            low = std::min(low, across), high = std::max(high, across);
            first = std::min(first, alongIt), last = std::max(last, alongIt);
        }
        // Right of the direction u is (un, -ue).
        for (double across = std::ceil(low / c.spacing - 1e-9) * c.spacing; across <= high + kTolerance; across += c.spacing)
            for (double s = first; s <= last; s += (last - first) / 400) {
                const PlanPoint p{a.east + s * ue + across * un, a.north + s * un - across * ue};
                if (!inArea(p, c.outer, c.holes))
                    continue;
                bool covered = c.reference && distanceToPolyline(p, *c.reference) < kTolerance;
                for (const Points& line : fill)
                    covered = covered || distanceToPolyline(p, line) < kTolerance;
                EXPECT_TRUE(covered) << "(" << p.east << " " << p.north << ") in the area on no line";
            }
    }
}

// Fill polygon without room in the plan for its lines, or with a spacing of 0 or below, makes
// nothing and says how many lines the spacing would need; counted before any line is worked out.
TEST(PlanGeometryTest, FillWithoutRoomOrSpacingMakesNothing)
{
    struct Case {
        const char* name;
        Points outer;
        double spacing;
        int others;
        const char* error;
    };
    const Points u{{0, 0}, {300, 0}, {300, 200}, {200, 200}, {200, 50}, {100, 50}, {100, 200}, {0, 200}};
    const Case cases[] = {
        {"100 x 100 m at 0.5 m", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0.5, 0,
         "Fill polygon: lines 0.5 m apart need at least 201 lines across this polygon, the plan has room for 98. No lines are "
         "made."},
        {"1 km at 0.0001 m", {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 0.0001, 0,
         "Fill polygon: lines 0.0001 m apart need at least 10000001 lines across this polygon, the plan has room for 98. No "
         "lines are made."},
        // Nine sweeps fit, their fifteen parts do not.
        {"a U with room for its sweeps only", u, 25, 85,
         "Fill polygon: lines 25 m apart need 15 lines across this polygon, the plan has room for 13. No lines are made."},
        {"spacing 0", {{0, 0}, {100, 0}, {100, 100}}, 0, 0,
         "Fill polygon: the distance between the lines must be a number of metres above 0, not 0: no lines are made."},
        {"negative spacing", {{0, 0}, {100, 0}, {100, 100}}, -25, 0,
         "Fill polygon: the distance between the lines must be a number of metres above 0, not -25: no lines are made."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanModel model;
        model.add(object(c.outer, true));
        for (int n = 0; n < c.others; ++n)
            model.add(object({{1e5, 1e5 + n}, {1e5 + 10, 1e5 + n}}, false, false));
        const QByteArray before = model.toText();
        QString error;
        EXPECT_TRUE(model.fillPolygon(c.spacing, false, &error).empty());
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(model.toText(), before);
    }
}
