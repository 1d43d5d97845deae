#include "PlanModel.h"

#include "PlanningLib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

namespace planning {

namespace {

constexpr int kMaxLineBytes = 4096;
constexpr int kMaxParallels = 50;
constexpr double kPi = 3.14159265358979323846;

bool validRing(const std::vector<PlanPoint>& points, std::size_t nMin)
{
    if (points.size() < nMin || points.size() > static_cast<std::size_t>(plan_ids::kMaxVertices))
        return false;
    return std::all_of(points.begin(), points.end(), [](const PlanPoint& p) {
        return std::isfinite(p.east) && std::isfinite(p.north) && std::fabs(p.east) < 1e9 && std::fabs(p.north) < 1e9;
    });
}

bool validPoints(const PlanObject& object)
{
    if (!validRing(object.points, object.polygon ? 3 : 2))
        return false;
    if (!object.polygon)
        return object.holes.empty();
    return object.holes.size() <= static_cast<std::size_t>(kMaxHoles)
           && std::all_of(object.holes.begin(), object.holes.end(), [](const std::vector<PlanPoint>& hole) { return validRing(hole, 3); });
}

using Ring = std::vector<PlanPoint>;

// A polygon's area: its outer ring, then its holes.
std::vector<Ring> areaOf(const PlanObject& polygon)
{
    std::vector<Ring> area{polygon.points};
    area.insert(area.end(), polygon.holes.begin(), polygon.holes.end());
    return area;
}

double cross(const PlanPoint& o, const PlanPoint& a, const PlanPoint& b)
{
    return (a.east - o.east) * (b.north - o.north) - (a.north - o.north) * (b.east - o.east);
}

bool segmentsCross(const PlanPoint& a, const PlanPoint& b, const PlanPoint& c, const PlanPoint& d)
{
    const double d1 = cross(c, d, a);
    const double d2 = cross(c, d, b);
    const double d3 = cross(a, b, c);
    const double d4 = cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

// The work of one geometry request (kMaxRequestWork): what is left of it, and what was done
// given to *pnDone when it ends.
struct Work
{
    explicit Work(long long* pnDone) : pnDone(pnDone) {}
    ~Work() { *pnDone = kMaxRequestWork - nLeft; }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    bool spent() const { return nLeft < 0; }

    long long nLeft = kMaxRequestWork;
    long long* pnDone;
};

struct Segment
{
    PlanPoint a;
    PlanPoint b;
};

// Segments (a polygon's edges, lines' legs) filed in a uniform grid of cells over their extent,
// so that a question about a segment or a point looks at the segments of the cells near it only.
// Each segment looked at counts against the request's work; once it is spent the grid answers
// nothing more.
class SegmentGrid
{
public:
    SegmentGrid(std::vector<Segment> segments, Work& work) : m_segments(std::move(segments)), m_work(work)
    {
        m_stamps.assign(m_segments.size(), 0);
        if (m_segments.empty())
            return;
        double e1 = -1e300;
        double n1 = -1e300;
        m_e0 = m_n0 = 1e300;
        for (const Segment& s : m_segments) {
            m_e0 = std::min({m_e0, s.a.east, s.b.east});
            m_n0 = std::min({m_n0, s.a.north, s.b.north});
            e1 = std::max({e1, s.a.east, s.b.east});
            n1 = std::max({n1, s.a.north, s.b.north});
        }
        // About one segment a cell; fewer cells where long segments would be filed in too many.
        const long long nCount = static_cast<long long>(m_segments.size());
        m_nSide = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(nCount)), 1.0, 1024.0));
        long long nFiled = 0;
        for (;; m_nSide = std::max(1, m_nSide / 2)) {
            m_dCellE = std::max((e1 - m_e0) / m_nSide, 1e-9);
            m_dCellN = std::max((n1 - m_n0) / m_nSide, 1e-9);
            nFiled = 0;
            for (const Segment& s : m_segments)
                nFiled += static_cast<long long>(cell(std::max(s.a.east, s.b.east), m_e0, m_dCellE) - cell(std::min(s.a.east, s.b.east), m_e0, m_dCellE) + 1)
                          * (cell(std::max(s.a.north, s.b.north), m_n0, m_dCellN) - cell(std::min(s.a.north, s.b.north), m_n0, m_dCellN) + 1);
            m_work.nLeft -= nCount;
            if (m_nSide == 1 || nFiled <= 8 * nCount + static_cast<long long>(m_nSide) * m_nSide)
                break;
        }
        m_work.nLeft -= nFiled;
        m_first.assign(static_cast<std::size_t>(m_nSide) * m_nSide + 1, 0);
        forEachCellOf([this](std::size_t nCell, std::size_t) { ++m_first[nCell + 1]; });
        for (std::size_t i = 1; i < m_first.size(); ++i)
            m_first[i] += m_first[i - 1];
        m_filed.resize(m_first.back());
        std::vector<std::size_t> next(m_first.begin(), m_first.end() - 1);
        forEachCellOf([this, &next](std::size_t nCell, std::size_t nSegment) { m_filed[next[nCell]++] = nSegment; });
    }

    // fn(segment) for each segment filed in a cell the box meets, each once.
    template <typename Fn>
    void near(double e0, double n0, double e1, double n1, Fn fn) const
    {
        visit(cell(e0, m_e0, m_dCellE), cell(n0, m_n0, m_dCellN), cell(e1, m_e0, m_dCellE), cell(n1, m_n0, m_dCellN), fn);
    }

    // fn(segment) for each segment filed in p's row of cells from p's cell eastwards, each once:
    // every segment that meets the ray east from p is among them.
    template <typename Fn>
    void eastOf(const PlanPoint& p, Fn fn) const
    {
        const int nRow = cell(p.north, m_n0, m_dCellN);
        visit(cell(p.east, m_e0, m_dCellE), nRow, m_nSide - 1, nRow, fn);
    }

    // Whether the request's work is spent: the answers since are not whole.
    bool spent() const { return m_work.spent(); }

private:
    int cell(double d, double d0, double dSize) const
    {
        const double dCell = std::floor((d - d0) / dSize);
        return static_cast<int>(std::clamp(dCell, 0.0, static_cast<double>(m_nSide - 1)));
    }

    template <typename Fn>
    void forEachCellOf(Fn fn) const
    {
        for (std::size_t i = 0; i < m_segments.size(); ++i) {
            const Segment& s = m_segments[i];
            const int c0 = cell(std::min(s.a.east, s.b.east), m_e0, m_dCellE);
            const int c1 = cell(std::max(s.a.east, s.b.east), m_e0, m_dCellE);
            const int r0 = cell(std::min(s.a.north, s.b.north), m_n0, m_dCellN);
            const int r1 = cell(std::max(s.a.north, s.b.north), m_n0, m_dCellN);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    fn(static_cast<std::size_t>(r) * m_nSide + c, i);
        }
    }

    template <typename Fn>
    void visit(int c0, int r0, int c1, int r1, Fn fn) const
    {
        if (m_segments.empty() || m_work.spent())
            return;
        ++m_nQuery;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const std::size_t nCell = static_cast<std::size_t>(r) * m_nSide + c;
                m_work.nLeft -= 1 + static_cast<long long>(m_first[nCell + 1] - m_first[nCell]);
                if (m_work.spent())
                    return;
                for (std::size_t k = m_first[nCell]; k < m_first[nCell + 1]; ++k) {
                    const std::size_t nSegment = m_filed[k];
                    if (m_stamps[nSegment] == m_nQuery)
                        continue;
                    m_stamps[nSegment] = m_nQuery;
                    fn(m_segments[nSegment]);
                }
            }
    }

    std::vector<Segment> m_segments;
    Work& m_work;
    // The segments of cell i are m_filed[m_first[i]] to m_filed[m_first[i + 1] - 1].
    std::vector<std::size_t> m_first;
    std::vector<std::size_t> m_filed;
    // The last question that looked at each segment.
    mutable std::vector<unsigned> m_stamps;
    mutable unsigned m_nQuery = 0;
    int m_nSide = 1;
    double m_e0 = 0;
    double m_n0 = 0;
    double m_dCellE = 1;
    double m_dCellN = 1;
};

// A polygon's edges, every ring closed.
std::vector<Segment> edgesOf(const std::vector<Ring>& area)
{
    std::vector<Segment> edges;
    for (const Ring& ring : area)
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
            edges.push_back({ring[j], ring[i]});
    return edges;
}

std::vector<Segment> legsOf(const std::vector<PlanPoint>& line)
{
    std::vector<Segment> legs;
    for (std::size_t i = 1; i < line.size(); ++i)
        legs.push_back({line[i - 1], line[i]});
    return legs;
}

// Closer than this to an edge counts as on it (metres).
constexpr double kOnEdge = 1e-4;
// Shorter parts of a cut line are dropped (a job file keeps millimetres).
constexpr double kShortestPart = 1e-3;

PlanPoint along(const PlanPoint& a, const PlanPoint& b, double t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    return {a.east + (b.east - a.east) * t, a.north + (b.north - a.north) * t};
}

double distanceToSegment(const PlanPoint& p, const PlanPoint& a, const PlanPoint& b)
{
    const double dE = b.east - a.east;
    const double dN = b.north - a.north;
    const double dLength2 = dE * dE + dN * dN;
    const double t = dLength2 > 0 ? std::clamp(((p.east - a.east) * dE + (p.north - a.north) * dN) / dLength2, 0.0, 1.0) : 0.0;
    const PlanPoint q = along(a, b, t);
    return std::hypot(p.east - q.east, p.north - q.north);
}

// Inside or on an edge; even-odd over every ring, so a point in a hole is outside.
bool withinArea(const SegmentGrid& area, const PlanPoint& p)
{
    bool bOnEdge = false;
    area.near(p.east - kOnEdge, p.north - kOnEdge, p.east + kOnEdge, p.north + kOnEdge,
              [&](const Segment& edge) { bOnEdge = bOnEdge || distanceToSegment(p, edge.a, edge.b) <= kOnEdge; });
    if (bOnEdge)
        return true;
    bool bInside = false;
    area.eastOf(p, [&](const Segment& edge) {
        const PlanPoint& a = edge.a;
        const PlanPoint& b = edge.b;
        if ((a.north > p.north) != (b.north > p.north) && p.east < (b.east - a.east) * (p.north - a.north) / (b.north - a.north) + a.east)
            bInside = !bInside;
    });
    return bInside;
}

// Where segment a-b meets the area's edges, as fractions of a-b strictly between 0 and 1.
std::vector<double> edgeCrossings(const PlanPoint& a, const PlanPoint& b, const SegmentGrid& area)
{
    std::vector<double> hits;
    const double dE = b.east - a.east;
    const double dN = b.north - a.north;
    const double dLength2 = dE * dE + dN * dN;
    if (dLength2 <= 0)
        return hits;
    auto keep = [&hits](double t) {
        if (t > 0 && t < 1)
            hits.push_back(t);
    };
    area.near(std::min(a.east, b.east) - kOnEdge, std::min(a.north, b.north) - kOnEdge, std::max(a.east, b.east) + kOnEdge,
              std::max(a.north, b.north) + kOnEdge, [&](const Segment& edge) {
            const PlanPoint& c = edge.a;
            const PlanPoint& d = edge.b;
            const double eE = d.east - c.east;
            const double eN = d.north - c.north;
            const double dDenominator = dE * eN - dN * eE;
            const double acE = c.east - a.east;
            const double acN = c.north - a.north;
            if (std::fabs(dDenominator) <= 1e-12 * std::sqrt(dLength2 * (eE * eE + eN * eN))) {
                // Parallel: where an edge running along the segment begins and ends.
                if (distanceToSegment(c, a, b) <= kOnEdge || distanceToSegment(d, a, b) <= kOnEdge) {
                    keep((acE * dE + acN * dN) / dLength2);
                    keep(((d.east - a.east) * dE + (d.north - a.north) * dN) / dLength2);
                }
                return;
            }
            const double t = (acE * eN - acN * eE) / dDenominator;
            const double u = (acE * dN - acN * dE) / dDenominator;
            if (u >= 0 && u <= 1)
                keep(t);
        });
    std::sort(hits.begin(), hits.end());
    return hits;
}

struct Cut
{
    std::size_t nSegment;
    double t;
};

PlanPoint pointAt(const std::vector<PlanPoint>& line, const Cut& cut)
{
    return along(line[cut.nSegment], line[cut.nSegment + 1], cut.t);
}

bool samePoints(const std::vector<PlanPoint>& a, const std::vector<PlanPoint>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PlanPoint& p, const PlanPoint& q) { return p.east == q.east && p.north == q.north; });
}

double partLength(const std::vector<PlanPoint>& points)
{
    double dLength = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        dLength += std::hypot(points[i].east - points[i - 1].east, points[i].north - points[i - 1].north);
    return dLength;
}

// The parts of a line inside (or outside) an area, in the line's order; the line itself when it
// lies wholly on the kept side.
std::vector<std::vector<PlanPoint>> partsOf(const std::vector<PlanPoint>& line, const SegmentGrid& area, bool bInside)
{
    std::vector<std::vector<PlanPoint>> parts;
    std::optional<Cut> start;
    Cut end{0, 0};
    auto close = [&] {
        if (!start)
            return;
        std::vector<PlanPoint> part{pointAt(line, *start)};
        for (std::size_t i = start->nSegment + 1; i <= end.nSegment; ++i)
            part.push_back(line[i]);
        part.push_back(pointAt(line, end));
        std::vector<PlanPoint> distinct;
        for (const PlanPoint& p : part)
            if (distinct.empty() || distinct.back().east != p.east || distinct.back().north != p.north)
                distinct.push_back(p);
        if (distinct.size() >= 2 && partLength(distinct) >= kShortestPart)
            parts.push_back(std::move(distinct));
        start.reset();
    };
    for (std::size_t i = 0; i + 1 < line.size() && !area.spent(); ++i) {
        std::vector<double> cuts = edgeCrossings(line[i], line[i + 1], area);
        cuts.insert(cuts.begin(), 0.0);
        cuts.push_back(1.0);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            if (cuts[k + 1] - cuts[k] <= 0)
                continue;
            const bool bKept = withinArea(area, along(line[i], line[i + 1], (cuts[k] + cuts[k + 1]) / 2)) == bInside;
            if (bKept) {
                if (!start)
                    start = Cut{i, cuts[k]};
                end = Cut{i, cuts[k + 1]};
            } else {
                close();
            }
        }
    }
    close();
    return parts;
}

// A mitre reaching farther than this many spacings from its bend is cut square within that distance.
constexpr double kMitreLimit = 3.0;
// A leg within this angle of the one before it run backwards turns the line back on itself.
constexpr double kTurnBackDegrees = 1.0;

// Where a parallel cannot follow its line: the point of the bend and the leg (both counted from 1).
struct SharpBend
{
    std::size_t nPoint;
    std::size_t nLeg;
};

// The line moved sideways by dOffset metres (positive: to the right of its direction): each leg
// moved along its own normal, consecutive legs joined where the moved legs meet. On the outside
// of a bend whose meeting point lies beyond kMitreLimit offsets the join is cut square within
// that distance; on the inside the moved legs are cut back to where they meet. A moved leg that
// keeps no length between its two joins (what the inside cuts take, less what an outside join at
// its other end adds) gives the bend that swallowed it instead of a line. A closed line (its last
// point on its first) is joined at that point too and gives a closed parallel.
std::variant<std::vector<PlanPoint>, SharpBend> offsetLine(const std::vector<PlanPoint>& line, double dOffset)
{
    std::vector<PlanPoint> points;
    for (const PlanPoint& p : line)
        if (points.empty() || std::hypot(p.east - points.back().east, p.north - points.back().north) > 1e-9)
            points.push_back(p);
    if (points.size() < 2)
        return points;
    const bool bClosed =
        points.size() >= 4 && std::hypot(points.front().east - points.back().east, points.front().north - points.back().north) <= 1e-9;
    if (bClosed)
        points.back() = points.front();
    struct Leg
    {
        double uE, uN, dLength;
        // Where the moved leg begins and ends, along it from its first point's place.
        double dFrom = 0, dTo = 0;
        // What the inside joins cut away at either end.
        double dCutStart = 0, dCutEnd = 0;
    };
    std::vector<Leg> legs;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double dE = points[i + 1].east - points[i].east;
        const double dN = points[i + 1].north - points[i].north;
        const double dLength = std::hypot(dE, dN);
        legs.push_back({dE / dLength, dN / dLength, dLength, 0, dLength});
    }
    // Right of (uE, uN) is (uN, -uE).
    auto moved = [dOffset](const PlanPoint& p, const Leg& leg) {
        return PlanPoint{p.east + leg.uN * dOffset, p.north - leg.uE * dOffset};
    };
    const double dDistance = std::fabs(dOffset);
    // The join of the moved legs in and out at the line's point p: one point, or two where the
    // mitre is cut square.
    auto join = [&](const PlanPoint& p, Leg& in, Leg& out) -> std::vector<PlanPoint> {
        const double dCross = in.uE * out.uN - in.uN * out.uE; // > 0: the line turns left
        const double dDot = std::clamp(in.uE * out.uE + in.uN * out.uN, -1.0, 1.0);
        const double dHalfCos = std::sqrt((1 + dDot) / 2); // of half the turn
        const double dHalfSin = std::sqrt((1 - dDot) / 2);
        if (dHalfSin < 1e-12)
            return {moved(p, out)}; // straight on
        const PlanPoint mitre{p.east + dOffset * (in.uN + out.uN) / (1 + dDot), p.north - dOffset * (in.uE + out.uE) / (1 + dDot)};
        // Outside of the bend: the offset lies on the side the line turns away from (a reversal
        // has no inside).
        const bool bOutside = dCross == 0 || (dCross > 0) == (dOffset > 0);
        if (bOutside && dHalfCos * kMitreLimit >= 1) {
            const double dReach = dDistance * dHalfSin / dHalfCos;
            in.dTo = in.dLength + dReach;
            out.dFrom = -dReach;
            return {mitre};
        }
        if (bOutside) {
            // Each moved leg runs on until it is kMitreLimit offsets from the bend; the cut
            // between the two ends is square to the bend and nowhere nearer the line than the offset.
            const double dRun = dDistance * std::sqrt(kMitreLimit * kMitreLimit - 1);
            in.dTo = in.dLength + dRun;
            out.dFrom = -dRun;
            const PlanPoint end = moved(p, in);
            const PlanPoint start = moved(p, out);
            return {{end.east + in.uE * dRun, end.north + in.uN * dRun}, {start.east - out.uE * dRun, start.north - out.uN * dRun}};
        }
        // Inside: the moved legs meet this far before the bend and after it.
        const double dCut = dDistance * dHalfSin / dHalfCos;
        in.dCutEnd = dCut;
        in.dTo = in.dLength - dCut;
        out.dCutStart = dCut;
        out.dFrom = dCut;
        return {mitre};
    };
    const std::vector<PlanPoint> closing = bClosed ? join(points.front(), legs.back(), legs.front()) : std::vector<PlanPoint>();
    std::vector<PlanPoint> result{bClosed ? closing.back() : moved(points.front(), legs.front())};
    for (std::size_t k = 1; k + 1 < points.size(); ++k)
        for (const PlanPoint& p : join(points[k], legs[k - 1], legs[k]))
            result.push_back(p);
    if (bClosed)
        result.insert(result.end(), closing.begin(), closing.end());
    else
        result.push_back(moved(points.back(), legs.back()));
    for (std::size_t i = 0; i < legs.size(); ++i)
        if (legs[i].dTo - legs[i].dFrom <= 1e-9 * legs[i].dLength) {
            // Named by the bend that cut most: a closed line's first point is its last.
            std::size_t nPoint = legs[i].dCutStart >= legs[i].dCutEnd ? i + 1 : i + 2;
            if (bClosed && nPoint == points.size())
                nPoint = 1;
            return SharpBend{nPoint, i + 1};
        }
    std::vector<PlanPoint> distinct;
    for (const PlanPoint& p : result)
        if (distinct.empty() || std::hypot(p.east - distinct.back().east, p.north - distinct.back().north) > 1e-9)
            distinct.push_back(p);
    return distinct;
}

// Whether the boxes round segments a-b and c-d, each grown by dMargin, overlap.
bool boxesMeet(const PlanPoint& a, const PlanPoint& b, const PlanPoint& c, const PlanPoint& d, double dMargin)
{
    return std::min(a.east, b.east) - dMargin <= std::max(c.east, d.east) && std::min(c.east, d.east) - dMargin <= std::max(a.east, b.east)
           && std::min(a.north, b.north) - dMargin <= std::max(c.north, d.north)
           && std::min(c.north, d.north) - dMargin <= std::max(a.north, b.north);
}

// 0 where the segments cross or touch.
double segmentDistance(const PlanPoint& a, const PlanPoint& b, const PlanPoint& c, const PlanPoint& d)
{
    if (segmentsCross(a, b, c, d))
        return 0;
    return std::min({distanceToSegment(a, c, d), distanceToSegment(b, c, d), distanceToSegment(c, a, b), distanceToSegment(d, a, b)});
}

// The nearest the parallel comes to the line, looked at no farther than dFarthest.
double nearestApproach(const std::vector<PlanPoint>& parallel, const std::vector<PlanPoint>& line, double dFarthest)
{
    double dNearest = dFarthest;
    for (std::size_t i = 0; i + 1 < parallel.size(); ++i)
        for (std::size_t j = 0; j + 1 < line.size(); ++j)
            if (boxesMeet(parallel[i], parallel[i + 1], line[j], line[j + 1], dNearest))
                dNearest = std::min(dNearest, segmentDistance(parallel[i], parallel[i + 1], line[j], line[j + 1]));
    return dNearest;
}

// Whether two legs that do not follow each other meet (a closed line's last leg is followed by
// its first).
bool crossesItself(const std::vector<PlanPoint>& line)
{
    if (line.size() < 4)
        return false;
    const std::size_t nLegs = line.size() - 1;
    const bool bClosed = std::hypot(line.front().east - line.back().east, line.front().north - line.back().north) <= 1e-9;
    for (std::size_t i = 0; i < nLegs; ++i)
        for (std::size_t j = i + 2; j < nLegs; ++j)
            if (!(bClosed && i == 0 && j == nLegs - 1) && boxesMeet(line[i], line[i + 1], line[j], line[j + 1], 1e-9)
                && segmentDistance(line[i], line[i + 1], line[j], line[j + 1]) <= 1e-9)
                return true;
    return false;
}

} // namespace

std::map<QString, QString> requestParameters(const QString& strText)
{
    std::map<QString, QString> parameters;
    const QStringList parts = strText.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& strPart : parts) {
        const int nEquals = strPart.indexOf(QLatin1Char('='));
        if (nEquals <= 0)
            continue;
        parameters[strPart.left(nEquals).trimmed()] = strPart.mid(nEquals + 1).trimmed();
    }
    return parameters;
}

namespace {

QString parameter(const std::map<QString, QString>& parameters, const char* szKey)
{
    const auto it = parameters.find(QLatin1String(szKey));
    return it == parameters.end() ? QString() : it->second;
}

// A count of lines as typed: empty is none.
std::optional<int> lineCount(const QString& strText, const QString& strWhat, QString* pError)
{
    if (strText.isEmpty())
        return 0;
    bool bOk = false;
    const int nCount = strText.toInt(&bOk);
    if (bOk && nCount >= 0 && nCount <= kMaxParallels)
        return nCount;
    if (pError)
        *pError = QStringLiteral("Make parallels: the number of lines %1 must be a whole number from 0 to %2, not \"%3\".")
                      .arg(strWhat)
                      .arg(kMaxParallels)
                      .arg(strText);
    return std::nullopt;
}

// A spacing as typed: a number of metres above zero.
std::optional<double> spacing(const QString& strText, const QString& strWhat, QString* pError)
{
    bool bOk = false;
    const double dSpacing = strText.toDouble(&bOk);
    if (bOk && std::isfinite(dSpacing) && dSpacing > 0 && dSpacing < 1e6)
        return dSpacing;
    if (pError)
        *pError = strText.isEmpty() ? QStringLiteral("%1 is empty: no lines are made.").arg(strWhat)
                                    : QStringLiteral("%1 must be a number of metres above 0, not \"%2\": no lines are made.")
                                          .arg(strWhat, strText);
    return std::nullopt;
}

} // namespace

std::optional<ParallelsOrder> parallelsRequest(const std::map<QString, QString>& parameters, QString* pError)
{
    ParallelsOrder parallels;
    const std::optional<int> nStbd =
        lineCount(parameter(parameters, "__no_parallels_starboard__"), QStringLiteral("to starboard"), pError);
    const std::optional<int> nPort = nStbd ? lineCount(parameter(parameters, "__no_parallels_port__"), QStringLiteral("to port"), pError)
                                           : std::nullopt;
    if (!nStbd || !nPort)
        return std::nullopt;
    if (*nStbd == 0 && *nPort == 0) {
        if (pError)
            *pError = QStringLiteral("Make parallels: no lines asked for: give the number of lines to port or to starboard.");
        return std::nullopt;
    }
    parallels.nStbd = *nStbd;
    parallels.nPort = *nPort;
    struct Side
    {
        int nCount;
        const char* szKey;
        const char* szName;
        double* pSpacing;
    };
    for (const Side& side : {Side{parallels.nStbd, "__parallels_meters_starboard__", "starboard", &parallels.dStbd},
                             Side{parallels.nPort, "__parallels_meters_port__", "port", &parallels.dPort}}) {
        if (side.nCount == 0)
            continue; // a side without lines needs no spacing
        const std::optional<double> dSpacing =
            spacing(parameter(parameters, side.szKey),
                    QStringLiteral("Make parallels: the distance to %1").arg(QLatin1String(side.szName)), pError);
        if (!dSpacing)
            return std::nullopt;
        *side.pSpacing = *dSpacing;
    }
    parallels.bReverse = parameter(parameters, "__reverse__").toInt() != 0;
    return parallels;
}

std::optional<double> fillRequest(const std::map<QString, QString>& parameters, QString* pError)
{
    QString strSpacing = parameter(parameters, "__fill_polygon_meters_starboard__");
    if (strSpacing.isEmpty())
        strSpacing = parameter(parameters, "__fill_polygon_meters_port__");
    return spacing(strSpacing, QStringLiteral("Fill polygon: the distance between the lines"), pError);
}

int PlanModel::freeCount() const
{
    return plan_ids::kLastNumber - plan_ids::kFirstNumber + 1 - static_cast<int>(m_objects.size());
}

int PlanModel::freeNumber(int nWanted) const
{
    if (nWanted >= plan_ids::kFirstNumber && nWanted <= plan_ids::kLastNumber && !m_objects.count(nWanted))
        return nWanted;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
        if (!m_objects.count(n))
            return n;
    return 0;
}

int PlanModel::add(PlanObject object, int nWanted)
{
    if (!validPoints(object))
        return 0;
    const int nNumber = freeNumber(nWanted);
    if (nNumber != 0)
        m_objects[nNumber] = std::move(object);
    return nNumber;
}

bool PlanModel::remove(int nNumber)
{
    if (m_nActiveLine == nNumber)
        m_nActiveLine = -1;
    return m_objects.erase(nNumber) > 0;
}

const PlanObject* PlanModel::find(int nNumber) const
{
    const auto it = m_objects.find(nNumber);
    return it == m_objects.end() ? nullptr : &it->second;
}

PlanObject* PlanModel::find(int nNumber)
{
    const auto it = m_objects.find(nNumber);
    return it == m_objects.end() ? nullptr : &it->second;
}

std::vector<int> PlanModel::selected(bool bPolygons) const
{
    std::vector<int> numbers;
    for (const auto& [nNumber, object] : m_objects)
        if (object.selected && object.polygon == bPolygons)
            numbers.push_back(nNumber);
    return numbers;
}

void PlanModel::clear()
{
    m_objects.clear();
    m_nActiveLine = -1;
}

bool PlanModel::activate(int nNumber)
{
    const PlanObject* pObject = find(nNumber);
    if (!pObject || pObject->polygon)
        return false;
    m_nActiveLine = nNumber;
    return true;
}

int PlanModel::heading(int nNumber) const
{
    const PlanObject* pObject = find(nNumber);
    if (!pObject || pObject->points.size() < 2)
        return -1;
    const PlanPoint& a = pObject->points.front();
    const PlanPoint& b = pObject->points.back();
    double dDegrees = std::atan2(b.east - a.east, b.north - a.north) * 180.0 / kPi;
    if (dDegrees < 0)
        dDegrees += 360.0;
    return static_cast<int>(std::lround(dDegrees * 100.0)) % 36000;
}

std::vector<int> PlanModel::reverseSelected()
{
    std::vector<int> changed = selected(false);
    for (int n : changed)
        std::reverse(m_objects[n].points.begin(), m_objects[n].points.end());
    return changed;
}

std::vector<int> PlanModel::connectSelected()
{
    const std::vector<int> lines = selected(false);
    if (lines.size() < 2)
        return {};
    auto samePlace = [](const PlanPoint& a, const PlanPoint& b) { return a.east == b.east && a.north == b.north; };
    // a, then b from where a ends: the point they meet at (held once or more in turn on either
    // side) is held once; lines that do not meet are joined as they are.
    auto joinAt = [&samePlace](std::vector<PlanPoint> a, const std::vector<PlanPoint>& b) {
        std::size_t nSkip = 0;
        while (nSkip < b.size() && samePlace(b[nSkip], a.back()))
            ++nSkip;
        if (nSkip > 0)
            while (a.size() >= 2 && samePlace(a[a.size() - 2], a.back()))
                a.pop_back();
        a.insert(a.end(), b.begin() + static_cast<std::ptrdiff_t>(nSkip), b.end());
        return a;
    };
    auto reversed = [](std::vector<PlanPoint> points) {
        std::reverse(points.begin(), points.end());
        return points;
    };
    // The joined line keeps the first line's direction. The others are taken in number order, the
    // first that meets it at an end before those that do not, and joined at the point they meet,
    // whichever of their ends it is (turned round where needed); one that meets it nowhere is
    // joined end to start.
    PlanObject joined = m_objects[lines.front()];
    std::vector<int> rest(lines.begin() + 1, lines.end());
    while (!rest.empty()) {
        const std::vector<PlanPoint>& have = joined.points;
        const auto meets = [&](int n) {
            const std::vector<PlanPoint>& p = m_objects[n].points;
            return samePlace(have.back(), p.front()) || samePlace(have.front(), p.back()) || samePlace(have.back(), p.back())
                   || samePlace(have.front(), p.front());
        };
        auto it = std::find_if(rest.begin(), rest.end(), meets);
        if (it == rest.end())
            it = rest.begin();
        const std::vector<PlanPoint>& next = m_objects[*it].points;
        std::vector<PlanPoint> points;
        if (samePlace(have.back(), next.front()))
            points = joinAt(have, next);
        else if (samePlace(have.front(), next.back()))
            points = joinAt(next, have);
        else if (samePlace(have.back(), next.back()))
            points = joinAt(have, reversed(next));
        else if (samePlace(have.front(), next.front()))
            points = joinAt(reversed(next), have);
        else
            points = joinAt(have, next);
        if (points.size() > static_cast<std::size_t>(plan_ids::kMaxVertices))
            return {};
        joined.points = std::move(points);
        rest.erase(it);
    }
    for (std::size_t i = 1; i < lines.size(); ++i)
        remove(lines[i]);
    m_objects[lines.front()] = joined;
    return lines;
}

std::vector<int> PlanModel::deleteSelected()
{
    std::vector<int> removed = selected(false);
    const std::vector<int> polygons = selected(true);
    removed.insert(removed.end(), polygons.begin(), polygons.end());
    for (int n : removed)
        remove(n);
    return removed;
}

std::vector<int> PlanModel::keepLines(bool bInside, QString* pError)
{
    Work work(&m_nLastWork);
    const std::vector<int> polygons = selected(true);
    if (polygons.size() != 1)
        return {};
    const QString strSide = bInside ? QStringLiteral("inside") : QStringLiteral("outside");
    const std::vector<Ring> rings = areaOf(m_objects[polygons.front()]);
    const SegmentGrid area(edgesOf(rings), work);
    // Worked out whole before anything changes, so a plan without room for the parts stays as it
    // was; refused as soon as the parts are more than it has room for.
    std::map<int, std::vector<std::vector<PlanPoint>>> cut;
    int nNew = 0;
    const std::vector<int> lines = selected(false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int n = lines[i];
        std::vector<std::vector<PlanPoint>> parts = partsOf(m_objects[n].points, area, bInside);
        if (area.spent()) {
            std::size_t nLegs = 0;
            for (int k : lines)
                nLegs += m_objects[k].points.size() - 1;
            if (pError)
                *pError = QStringLiteral("Keep lines %1: cutting %2 lines of %3 legs in all at a polygon of %4 edges is more than "
                                         "planning works out at once. Nothing was cut: select fewer lines, or a polygon with fewer "
                                         "points.")
                              .arg(strSide)
                              .arg(lines.size())
                              .arg(nLegs)
                              .arg(edgesOf(rings).size());
            return {};
        }
        if (parts.size() == 1 && samePoints(parts.front(), m_objects[n].points))
            continue; // wholly on the kept side
        nNew += std::max(0, static_cast<int>(parts.size()) - 1);
        cut[n] = std::move(parts);
        if (nNew > freeCount()) {
            if (pError)
                *pError = QStringLiteral("Keep lines %1: the cut lines need %2%3 new lines, the plan has room for %4. Nothing was cut.")
                              .arg(strSide, i + 1 < lines.size() ? QStringLiteral("at least ") : QString())
                              .arg(nNew)
                              .arg(freeCount());
            return {};
        }
    }
    std::vector<int> changed;
    for (auto& [n, parts] : cut) {
        changed.push_back(n);
        if (parts.empty()) {
            remove(n);
            continue;
        }
        PlanObject& line = m_objects[n];
        for (std::size_t i = 1; i < parts.size(); ++i) {
            PlanObject part = line;
            part.points = std::move(parts[i]);
            if (const int nPart = add(std::move(part)))
                changed.push_back(nPart);
        }
        m_objects[n].points = std::move(parts.front());
    }
    return changed;
}

std::vector<int> PlanModel::selectCrossings(QString* pError)
{
    Work work(&m_nLastWork);
    std::vector<Segment> legs;
    for (int n : selected(false)) {
        const std::vector<Segment> more = legsOf(m_objects[n].points);
        legs.insert(legs.end(), more.begin(), more.end());
    }
    const SegmentGrid selectedLegs(std::move(legs), work);
    // Worked out whole before any line is selected.
    std::vector<int> changed;
    for (const auto& [nNumber, object] : m_objects) {
        if (object.polygon || object.selected)
            continue;
        bool bCrosses = false;
        for (std::size_t i = 1; i < object.points.size() && !bCrosses && !selectedLegs.spent(); ++i) {
            const PlanPoint& a = object.points[i - 1];
            const PlanPoint& b = object.points[i];
            selectedLegs.near(std::min(a.east, b.east), std::min(a.north, b.north), std::max(a.east, b.east),
                              std::max(a.north, b.north),
                              [&](const Segment& leg) { bCrosses = bCrosses || segmentsCross(a, b, leg.a, leg.b); });
        }
        if (selectedLegs.spent()) {
            if (pError)
                *pError = QStringLiteral("Select crossings: the lines of this plan have more legs than planning works through at "
                                         "once. Nothing was selected: select fewer lines.");
            return {};
        }
        if (bCrosses)
            changed.push_back(nNumber);
    }
    for (int n : changed)
        m_objects[n].selected = true;
    return changed;
}

bool PlanModel::editSelected(const std::vector<PlanPoint>& points, const QString& strRuntime, int& nNumber)
{
    std::vector<int> all = selected(false);
    const std::vector<int> polygons = selected(true);
    all.insert(all.end(), polygons.begin(), polygons.end());
    if (all.size() != 1)
        return false;
    PlanObject edited = m_objects[all.front()];
    edited.points = points;
    edited.runtime = strRuntime;
    if (!validPoints(edited))
        return false;
    m_objects[all.front()] = edited;
    nNumber = all.front();
    return true;
}

std::vector<int> PlanModel::makeParallels(double dStbd, double dPort, int nStbd, int nPort, bool bReverse, QString* pError)
{
    auto fail = [pError](const QString& strError) {
        if (pError)
            *pError = strError;
        return std::vector<int>();
    };
    const std::vector<int> lines = selected(false);
    if (lines.size() != 1)
        return {};
    struct Side
    {
        int nCount;
        double dSpacing;
        double dSign;
        const char* szName;
    };
    const Side aSides[] = {{std::clamp(nStbd, 0, kMaxParallels), dStbd, 1.0, "starboard"},
                           {std::clamp(nPort, 0, kMaxParallels), dPort, -1.0, "port"}};
    for (const Side& side : aSides)
        if (side.nCount > 0 && !(std::isfinite(side.dSpacing) && side.dSpacing > 0))
            return fail(QStringLiteral("Make parallels: the distance to %1 must be a number of metres above 0, not %2: no lines are made.")
                            .arg(QLatin1String(side.szName))
                            .arg(side.dSpacing));
    const int nWanted = aSides[0].nCount + aSides[1].nCount;
    // A line that runs back along itself has no sides there: each parallel would fold back across it.
    if (const std::optional<std::size_t> nTurn = nWanted > 0 ? turnBackPoint(m_objects[lines.front()].points) : std::nullopt)
        return fail(QStringLiteral("Make parallels: the line turns back on itself at its point %1: its parallels would fold back "
                                   "across it. No lines are made.")
                        .arg(*nTurn));
    if (nWanted > freeCount())
        return fail(QStringLiteral("Make parallels: %1 lines asked for, the plan has room for %2. No lines are made.")
                        .arg(nWanted)
                        .arg(freeCount()));
    // Worked out whole before anything is added: one parallel that cannot be made makes none.
    const std::vector<PlanPoint> base = m_objects[lines.front()].points;
    std::vector<PlanObject> made;
    for (const Side& side : aSides)
        for (int k = 1; k <= side.nCount; ++k) {
            const double dDistance = side.dSpacing * k;
            auto parallel = offsetLine(base, side.dSign * dDistance);
            if (const SharpBend* pBend = std::get_if<SharpBend>(&parallel))
                return fail(QStringLiteral("Make parallels: the line bends too sharply at its point %1 for a parallel %2 m to %3: "
                                           "its leg %4 would vanish. No lines are made.")
                                .arg(pBend->nPoint)
                                .arg(dDistance)
                                .arg(QLatin1String(side.szName))
                                .arg(pBend->nLeg));
            // Where the line comes back near itself (a waist narrower than twice the distance, an
            // end near its own start), the moved legs cut across it or across each other.
            std::vector<PlanPoint>& points = std::get<std::vector<PlanPoint>>(parallel);
            const double dNearest = nearestApproach(points, base, dDistance);
            if (dNearest < dDistance - 1e-6 * std::max(1.0, dDistance))
                return fail(QStringLiteral("Make parallels: a parallel %1 m to %2 would pass %3 m from the line, which comes back "
                                           "too near itself for that distance. No lines are made.")
                                .arg(dDistance)
                                .arg(QLatin1String(side.szName))
                                .arg(dNearest, 0, 'f', 2));
            if (crossesItself(points))
                return fail(QStringLiteral("Make parallels: a parallel %1 m to %2 would cross itself, as the line comes back too "
                                           "near itself for that distance. No lines are made.")
                                .arg(dDistance)
                                .arg(QLatin1String(side.szName)));
            PlanObject line;
            line.points = std::move(points);
            if (bReverse)
                std::reverse(line.points.begin(), line.points.end());
            if (!validPoints(line))
                return fail(QStringLiteral("Make parallels: a parallel %1 m to %2 would have more points than a line holds (%3). "
                                           "No lines are made.")
                                .arg(dDistance)
                                .arg(QLatin1String(side.szName))
                                .arg(plan_ids::kMaxVertices));
            made.push_back(std::move(line));
        }
    std::vector<int> added;
    for (PlanObject& line : made)
        if (const int n = add(std::move(line)))
            added.push_back(n);
    return added;
}

std::vector<int> PlanModel::fillPolygon(double dSpacing, bool bReverse, QString* pError)
{
    Work work(&m_nLastWork);
    auto fail = [pError](const QString& strError) {
        if (pError)
            *pError = strError;
        return std::vector<int>();
    };
    const std::vector<int> polygons = selected(true);
    if (polygons.size() != 1)
        return {};
    if (!(std::isfinite(dSpacing) && dSpacing > 0))
        return fail(QStringLiteral("Fill polygon: the distance between the lines must be a number of metres above 0, not %1: "
                                   "no lines are made.")
                        .arg(dSpacing));
    const std::vector<Ring> area = areaOf(m_objects[polygons.front()]);
    const std::vector<int> lines = selected(false);
    PlanPoint a = area[0][0];
    PlanPoint b = area[0][1];
    const std::vector<PlanPoint>* pReference = nullptr;
    if (lines.size() == 1) {
        pReference = &m_objects[lines.front()].points;
        a = pReference->front();
        b = pReference->back();
    }
    const double dLength = std::hypot(b.east - a.east, b.north - a.north);
    if (dLength <= 0)
        return fail(QStringLiteral("Fill polygon: the selected line ends where it begins: it gives the lines no direction."));
    // Unit direction u and its right-hand normal v; lines run along u at offsets along v.
    const double uE = (b.east - a.east) / dLength;
    const double uN = (b.north - a.north) / dLength;
    const double vE = uN;
    const double vN = -uE;
    double dMin = 1e300, dMax = -1e300, sMin = 1e300, sMax = -1e300;
    for (const PlanPoint& p : area[0]) {
        const double d = (p.east - a.east) * vE + (p.north - a.north) * vN;
        const double s = (p.east - a.east) * uE + (p.north - a.north) * uN;
        dMin = std::min(dMin, d);
        dMax = std::max(dMax, d);
        sMin = std::min(sMin, s);
        sMax = std::max(sMax, s);
    }
    // The sweeps at whole multiples of the spacing, counted before any is worked out.
    const double dFirst = std::ceil(dMin / dSpacing - 1e-9);
    const double dSweeps = std::floor(dMax / dSpacing + 1e-9) - dFirst + 1;
    const int nFree = freeCount();
    auto noRoom = [&](double dNeeded, bool bAtLeast) {
        const QString strNeeded = dNeeded < 1e15 ? QString::number(dNeeded, 'f', 0) : QStringLiteral("more than 10^15");
        return fail(QStringLiteral("Fill polygon: lines %1 m apart need %2%3 lines across this polygon, the plan has room for %4. "
                                   "No lines are made.")
                        .arg(dSpacing)
                        .arg(bAtLeast ? QStringLiteral("at least ") : QString(), strNeeded)
                        .arg(nFree));
    };
    if (!(dSweeps <= nFree))
        return noRoom(dSweeps, true);
    const SegmentGrid edges(edgesOf(area), work);
    // A sweep along the selected line itself leaves out what the line covers already.
    bool bStraightReference = pReference != nullptr;
    if (pReference)
        for (const PlanPoint& p : *pReference)
            bStraightReference = bStraightReference && std::fabs((p.east - a.east) * vE + (p.north - a.north) * vN) <= kOnEdge;
    std::vector<PlanObject> made;
    std::size_t nMade = 0;
    for (int i = 0; i < static_cast<int>(dSweeps); ++i) {
        const double dIndex = dFirst + i;
        const double dOffset = dIndex * dSpacing;
        auto at = [&](double s) { return PlanPoint{a.east + s * uE + dOffset * vE, a.north + s * uN + dOffset * vN}; };
        std::vector<std::vector<PlanPoint>> parts = partsOf({at(sMin - 1), at(sMax + 1)}, edges, true);
        if (edges.spent())
            return fail(QStringLiteral("Fill polygon: cutting %1 sweeps at a polygon of %2 edges is more than planning works out at "
                                       "once. No lines are made: fill a polygon with fewer points.")
                            .arg(static_cast<int>(dSweeps))
                            .arg(edgesOf(area).size()));
        if (bStraightReference && dIndex == 0) {
            std::vector<std::vector<PlanPoint>> uncovered;
            for (const std::vector<PlanPoint>& part : parts) {
                const double s0 = (part.front().east - a.east) * uE + (part.front().north - a.north) * uN;
                const double s1 = (part.back().east - a.east) * uE + (part.back().north - a.north) * uN;
                for (const auto& [sFrom, sTo] : {std::pair{s0, std::min(s1, 0.0)}, std::pair{std::max(s0, dLength), s1}})
                    if (sTo - sFrom >= kShortestPart)
                        uncovered.push_back({at(sFrom), at(sTo)});
            }
            parts = std::move(uncovered);
        }
        // Back and forth: every other sweep runs the other way.
        if (bReverse != (i % 2 == 1)) {
            std::reverse(parts.begin(), parts.end());
            for (std::vector<PlanPoint>& part : parts)
                std::reverse(part.begin(), part.end());
        }
        // Counted all, kept only while the plan has room for them.
        nMade += parts.size();
        for (std::size_t k = 0; k < parts.size() && made.size() < static_cast<std::size_t>(nFree); ++k) {
            PlanObject line;
            line.points = std::move(parts[k]);
            made.push_back(std::move(line));
        }
    }
    if (nMade > static_cast<std::size_t>(nFree))
        return noRoom(static_cast<double>(nMade), false);
    if (made.empty())
        return fail(QStringLiteral("Fill polygon: no line %1 m from the selected line or the polygon's first edge crosses the polygon.")
                        .arg(dSpacing));
    std::vector<int> added;
    for (PlanObject& line : made)
        if (const int n = add(std::move(line)))
            added.push_back(n);
    return added;
}

namespace {

// Editors on Windows begin a UTF-8 file with a byte-order mark.
QByteArray withoutByteOrderMark(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
}

// A coordinate as a job file holds it, to the millimetre. A value that rounds to zero is written
// "0.000": a negative one written "-0.000" would read back as zero and write differently.
QByteArray coordinateText(double dValue)
{
    const double dRounded = std::round(dValue * 1000.0) / 1000.0;
    return QByteArray::number(dRounded == 0.0 ? 0.0 : dRounded, 'f', 3);
}

} // namespace

QByteArray PlanModel::toText() const
{
    QByteArray text("ASCIIPLAN 1\n");
    for (const auto& [nNumber, object] : m_objects) {
        text += object.polygon ? "POLYGON " : "LINE ";
        text += QByteArray::number(nNumber);
        if (nNumber == m_nActiveLine)
            text += " ACTIVE";
        text += '\n';
        if (!object.runtime.isEmpty())
            text += "RT " + QUrl::toPercentEncoding(object.runtime) + '\n';
        for (const PlanPoint& p : object.points)
            text += "P " + coordinateText(p.east) + ' ' + coordinateText(p.north) + '\n';
        for (const std::vector<PlanPoint>& hole : object.holes) {
            text += "HOLE\n";
            for (const PlanPoint& p : hole)
                text += "P " + coordinateText(p.east) + ' ' + coordinateText(p.north) + '\n';
        }
        text += "END\n";
    }
    return text;
}

std::optional<PlanModel> PlanModel::fromText(const QByteArray& text, QString* pError)
{
    auto fail = [pError](int nLine, const char* szWhat) -> std::optional<PlanModel> {
        if (pError)
            *pError = QStringLiteral("line %1: %2").arg(nLine).arg(QLatin1String(szWhat));
        return std::nullopt;
    };
    const QList<QByteArray> lines = withoutByteOrderMark(text).split('\n');
    if (lines.isEmpty() || lines.front().trimmed() != "ASCIIPLAN 1")
        return fail(1, "not a plan file");
    PlanModel model;
    std::optional<PlanObject> current;
    int nCurrent = 0;
    bool bActive = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.size() > kMaxLineBytes)
            return fail(i + 1, "line too long");
        if (line.isEmpty())
            continue;
        const QList<QByteArray> words = line.split(' ');
        const QByteArray& keyword = words.front();
        if (keyword == "LINE" || keyword == "POLYGON") {
            if (current || words.size() < 2 || words.size() > 3)
                return fail(i + 1, "bad object header");
            bool bOk = false;
            nCurrent = words[1].toInt(&bOk);
            if (!bOk || nCurrent < plan_ids::kFirstNumber || nCurrent > plan_ids::kLastNumber || model.find(nCurrent))
                return fail(i + 1, "bad object number");
            bActive = words.size() == 3;
            if (bActive && (words[2] != "ACTIVE" || keyword != "LINE"))
                return fail(i + 1, "bad object header");
            current = PlanObject();
            current->polygon = keyword == "POLYGON";
        } else if (keyword == "RT") {
            if (!current || words.size() != 2)
                return fail(i + 1, "bad runtime text");
            current->runtime = QString::fromUtf8(QByteArray::fromPercentEncoding(words[1]));
        } else if (keyword == "HOLE") {
            if (!current || !current->polygon || words.size() != 1 || current->holes.size() >= static_cast<std::size_t>(kMaxHoles))
                return fail(i + 1, "bad hole");
            current->holes.emplace_back();
        } else if (keyword == "P") {
            if (!current || words.size() != 3)
                return fail(i + 1, "bad point");
            std::vector<PlanPoint>& ring = current->holes.empty() ? current->points : current->holes.back();
            if (ring.size() >= static_cast<std::size_t>(plan_ids::kMaxVertices))
                return fail(i + 1, "too many points");
            bool bEast = false;
            bool bNorth = false;
            ring.push_back({words[1].toDouble(&bEast), words[2].toDouble(&bNorth)});
            if (!bEast || !bNorth)
                return fail(i + 1, "bad point");
        } else if (keyword == "END") {
            if (!current || words.size() != 1)
                return fail(i + 1, "END without object");
            if (model.add(*current, nCurrent) != nCurrent)
                return fail(i + 1, "bad object points");
            if (bActive)
                model.m_nActiveLine = nCurrent;
            current.reset();
        } else {
            return fail(i + 1, "unknown keyword");
        }
    }
    if (current)
        return fail(lines.size(), "object without END");
    return model;
}

namespace {

const QString s_strLine = QStringLiteral("line");
const QString s_strPolygon = QStringLiteral("polygon");

// A coordinate as the job file keeps it, to the millimetre.
double roundedCoordinate(double dValue)
{
    const double dRounded = std::round(dValue * 1000.0) / 1000.0;
    return dRounded == 0.0 ? 0.0 : dRounded;
}

QJsonArray position(const PlanPoint& p)
{
    return QJsonArray{roundedCoordinate(p.east), roundedCoordinate(p.north)};
}

// A closed ring: it ends where it begins.
QJsonArray ringOf(const std::vector<PlanPoint>& points)
{
    QJsonArray ring;
    for (const PlanPoint& p : points)
        ring.append(position(p));
    ring.append(position(points.front()));
    return ring;
}

// The EPSG code of a PROJ text of the plans' projections (UTM on WGS 84, Mercator); 0 for others.
int epsgOf(const QString& strProjection)
{
    const QStringList words = strProjection.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool bWgs84 = words.contains(QStringLiteral("+datum=WGS84")) || words.contains(QStringLiteral("+ellps=WGS84"));
    if (!bWgs84)
        return 0;
    if (words.contains(QStringLiteral("+proj=merc")))
        return 3395;
    if (!words.contains(QStringLiteral("+proj=utm")))
        return 0;
    const int nZone = words.filter(QRegularExpression(QStringLiteral("^\\+zone=\\d+$"))).value(0).mid(6).toInt();
    if (nZone < 1 || nZone > 60)
        return 0;
    return (words.contains(QStringLiteral("+south")) ? 32700 : 32600) + nZone;
}

// A ring of a GeoJSON geometry, its closing position dropped; empty with an error when damaged.
// *pbBeyond is set when a position has more than east and north (a height or depth).
bool readRing(const QJsonValue& value, std::vector<PlanPoint>& points, bool bClosed, const char** pszError, bool* pbBeyond)
{
    const QJsonArray coordinates = value.toArray();
    if (coordinates.size() > plan_ids::kMaxVertices + 1) {
        *pszError = "too many points";
        return false;
    }
    for (const QJsonValue& position : coordinates) {
        const QJsonArray pair = position.toArray();
        if (pair.size() < 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble()) {
            *pszError = "bad coordinates";
            return false;
        }
        points.push_back({pair.at(0).toDouble(), pair.at(1).toDouble()});
        if (pair.size() > 2)
            *pbBeyond = true;
    }
    if (bClosed && points.size() > 1 && points.front().east == points.back().east && points.front().north == points.back().north)
        points.pop_back();
    return true;
}

// A polygon's rings: the outer one, then its holes.
bool readPolygon(const QJsonValue& value, PlanObject& polygon, const char** pszError, bool* pbBeyond)
{
    const QJsonArray rings = value.toArray();
    if (rings.size() > kMaxHoles + 1) {
        *pszError = "too many holes";
        return false;
    }
    polygon.polygon = true;
    for (int r = 0; r < rings.size(); ++r) {
        std::vector<PlanPoint>& ring = r == 0 ? polygon.points : polygon.holes.emplace_back();
        if (!readRing(rings.at(r), ring, true, pszError, pbBeyond))
            return false;
    }
    return true;
}

} // namespace

QString projectionInMetres(const QString& strProjection)
{
    if (!strProjection.contains(QLatin1String("+proj=")))
        return strProjection.trimmed();
    QStringList words;
    for (const QString& strWord : strProjection.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!strWord.startsWith(QLatin1String("+units=")) && !strWord.startsWith(QLatin1String("+to_meter=")))
            words << strWord;
    words << QStringLiteral("+units=m");
    return words.join(QLatin1Char(' '));
}

namespace {

// The properties the plan writes and reads itself.
const char* const s_aszPlanProperties[] = {"id", "kind", "active", "runtime"};
// The members of a collection, a feature and a geometry the plan reads and writes itself (a
// feature's "id" only where it is the plan's number); a job that holds others is read in part.
const char* const s_aszCollectionMembers[] = {"type", "features", "crs", "projection"};
const char* const s_aszFeatureMembers[] = {"type", "geometry", "properties", "id"};
const char* const s_aszGeometryMembers[] = {"type", "coordinates"};

// What is left behind is named up to these: the features, and the members of each.
constexpr int kMaxNamedFeatures = 20;
constexpr int kMaxNamedMembers = 8;

// A member's name as a note shows it: quoted, characters that show nothing (a byte-order mark, a
// zero-width space, a control character) as \uXXXX, a long name cut.
QString shownName(const QString& strName)
{
    constexpr int kMaxShown = 40;
    QString strShown;
    for (const QChar c : strName.left(kMaxShown))
        strShown += c.isPrint() ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    if (strName.size() > kMaxShown)
        strShown += QStringLiteral("...");
    return QLatin1Char('"') + strShown + QLatin1Char('"');
}

// The first names, and how many more there are.
QString namedList(const QStringList& names)
{
    QString strNamed = names.mid(0, kMaxNamedMembers).join(QStringLiteral(", "));
    if (names.size() > kMaxNamedMembers)
        strNamed += QStringLiteral(" and %1 more").arg(names.size() - kMaxNamedMembers);
    return strNamed;
}

// The members of an object the plan does not read and write itself, shown.
QStringList otherMembers(const QJsonObject& object, const char* const* pszKnownBegin, const char* const* pszKnownEnd,
                         const QString& strPrefix = QString())
{
    QStringList names;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::none_of(pszKnownBegin, pszKnownEnd, [&it](const char* szKnown) { return it.key() == QLatin1String(szKnown); }))
            names << strPrefix + shownName(it.key());
    return names;
}

// A Multi geometry as the plan takes it and a save writes it: "a MultiLineString, its 2 parts
// taken as 2 separate lines; a save writes them as 2 LineString features".
QString multiPartNote(const QString& strType, std::size_t nParts, bool bPolygon)
{
    const QString strObject = bPolygon ? s_strPolygon : s_strLine;
    const QString strSingle = strType.mid(5);
    if (nParts == 1)
        return QStringLiteral("a %1 of one part, taken as a %2; a save writes it as a %3 feature").arg(strType, strObject, strSingle);
    return QStringLiteral("a %1, its %2 parts taken as %2 separate %3s; a save writes them as %2 %4 features")
        .arg(strType)
        .arg(nParts)
        .arg(strObject, strSingle);
}

// Qt keeps a JSON string written without escapes as its UTF-8 bytes and decodes it without a
// leading byte-order mark, while it finds a key by those bytes: a key of a mark and "active" was
// found only with the mark but listed and written without it, so it changed over a save and an
// open. Escaped, a mark is a character of the string like any other. Marks outside strings (not
// JSON) and after a backslash (a damaged escape) are left for the parser to refuse.
QByteArray withMarksEscaped(const QByteArray& json)
{
    static const QByteArray s_mark("\xEF\xBB\xBF");
    if (!json.contains(s_mark))
        return json;
    QByteArray escaped;
    escaped.reserve(json.size() + json.size() / 8);
    bool bInString = false;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (bInString && c == '\\' && i + 1 < json.size()) {
            escaped += c;
            escaped += json.at(++i);
            continue;
        }
        if (c == '"') {
            bInString = !bInString;
        } else if (bInString && c == s_mark.at(0) && i + 2 < json.size() && json.at(i + 1) == s_mark.at(1)
                   && json.at(i + 2) == s_mark.at(2)) {
            escaped += "\\ufeff";
            i += 2;
            continue;
        }
        escaped += c;
    }
    return escaped;
}

// Whether a PROJ text's numbers are to be read as metres: those naming no units or metres, and
// this program's earlier saves, which gave the view's centimetre text beside metres.
bool unitsReadAsMetres(const QString& strProjection)
{
    const QStringList words = strProjection.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.filter(QRegularExpression(QStringLiteral("^\\+to_meter="))).isEmpty())
        return false;
    const QStringList units = words.filter(QRegularExpression(QStringLiteral("^\\+units=")));
    return units.isEmpty() || units.front() == QLatin1String("+units=m") || units.front() == QLatin1String("+units=cm");
}

// The coordinate system a collection names for its numbers (GeoJsonNotes::crs).
QString geoJsonCrs(const QJsonObject& collection)
{
    const QString strProjection = collection.value(QStringLiteral("projection")).toString().trimmed();
    if (!strProjection.isEmpty())
        return unitsReadAsMetres(strProjection) ? projectionInMetres(strProjection) : strProjection;
    // The old GeoJSON "crs" member: {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32631"}}.
    QString strName = collection.value(QStringLiteral("crs")).toObject().value(QStringLiteral("properties")).toObject()
                          .value(QStringLiteral("name")).toString().trimmed();
    const QRegularExpressionMatch urn =
        QRegularExpression(QStringLiteral("^urn:ogc:def:crs:([A-Za-z]+):[^:]*:(\\w+)$")).match(strName);
    if (urn.hasMatch())
        strName = urn.captured(1).toUpper() + QLatin1Char(':') + urn.captured(2);
    return strName;
}

} // namespace

QByteArray PlanModel::toGeoJson(const QString& strProjection) const
{
    QJsonArray features;
    for (const auto& [nNumber, object] : m_objects) {
        QJsonObject geometry;
        if (object.polygon) {
            // Appended: a braced list of one array is a copy of it to some compilers.
            QJsonArray rings;
            rings.append(ringOf(object.points));
            for (const std::vector<PlanPoint>& hole : object.holes)
                rings.append(ringOf(hole));
            geometry = {{QStringLiteral("type"), QStringLiteral("Polygon")}, {QStringLiteral("coordinates"), rings}};
        } else {
            QJsonArray coordinates;
            for (const PlanPoint& p : object.points)
                coordinates.append(position(p));
            geometry = {{QStringLiteral("type"), QStringLiteral("LineString")}, {QStringLiteral("coordinates"), coordinates}};
        }
        QJsonObject properties = object.properties;
        properties.insert(QStringLiteral("id"), nNumber);
        properties.insert(QStringLiteral("kind"), object.polygon ? s_strPolygon : s_strLine);
        properties.insert(QStringLiteral("active"), nNumber == m_nActiveLine);
        if (!object.runtime.isEmpty())
            properties.insert(QStringLiteral("runtime"), object.runtime);
        features.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                                    {QStringLiteral("id"), nNumber},
                                    {QStringLiteral("geometry"), geometry},
                                    {QStringLiteral("properties"), properties}});
    }
    QJsonObject collection{{QStringLiteral("type"), QStringLiteral("FeatureCollection")}, {QStringLiteral("features"), features}};
    if (!strProjection.isEmpty()) {
        // The numbers are metres: the projection says so.
        const QString strMetres = projectionInMetres(strProjection);
        collection.insert(QStringLiteral("projection"), strMetres);
        if (const int nEpsg = epsgOf(strMetres))
            collection.insert(QStringLiteral("crs"),
                              QJsonObject{{QStringLiteral("type"), QStringLiteral("name")},
                                          {QStringLiteral("properties"),
                                           QJsonObject{{QStringLiteral("name"), QStringLiteral("urn:ogc:def:crs:EPSG::%1").arg(nEpsg)}}}});
    }
    return QJsonDocument(collection).toJson(QJsonDocument::Indented);
}

bool PlanModel::withinLonLat() const
{
    auto lonLat = [](const std::vector<PlanPoint>& points) {
        return std::all_of(points.begin(), points.end(),
                           [](const PlanPoint& p) { return std::fabs(p.east) <= 180 && std::fabs(p.north) <= 90; });
    };
    return std::all_of(m_objects.begin(), m_objects.end(), [&lonLat](const auto& entry) {
        const PlanObject& object = entry.second;
        return lonLat(object.points) && std::all_of(object.holes.begin(), object.holes.end(), lonLat);
    });
}

bool PlanModel::transform(const std::function<bool(PlanPoint&)>& fn, int* pnFailed)
{
    std::map<int, PlanObject> objects = m_objects;
    for (auto& [nNumber, object] : objects) {
        bool bOk = std::all_of(object.points.begin(), object.points.end(), fn);
        for (std::vector<PlanPoint>& hole : object.holes)
            bOk = bOk && std::all_of(hole.begin(), hole.end(), fn);
        if (!bOk || !validPoints(object)) {
            if (pnFailed)
                *pnFailed = nNumber;
            return false;
        }
    }
    m_objects = std::move(objects);
    return true;
}

QJsonDocument PlanModel::jsonDocument(const QByteArray& json, QJsonParseError* pError)
{
    const QByteArray bytes = withoutByteOrderMark(json);
    const QByteArray escaped = withMarksEscaped(bytes);
    QJsonDocument document = QJsonDocument::fromJson(escaped, pError);
    // The error as the file has it, at its own byte.
    if (document.isNull() && escaped.size() != bytes.size())
        QJsonDocument::fromJson(bytes, pError);
    return document;
}

std::optional<PlanModel> PlanModel::fromGeoJson(const QByteArray& json, QString* pError, GeoJsonNotes* pNotes)
{
    QJsonParseError parseError;
    const QJsonDocument document = jsonDocument(json, &parseError);
    if (document.isNull()) {
        if (pError)
            *pError = QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    return fromGeoJson(document, pError, pNotes);
}

std::optional<PlanModel> PlanModel::fromGeoJson(const QJsonDocument& document, QString* pError, GeoJsonNotes* pNotes)
{
    auto fail = [pError](const QString& strWhat) -> std::optional<PlanModel> {
        if (pError)
            *pError = strWhat;
        return std::nullopt;
    };
    const QJsonObject collection = document.object();
    if (collection.value(QStringLiteral("type")).toString() != QLatin1String("FeatureCollection")
        || !collection.value(QStringLiteral("features")).isArray())
        return fail(QStringLiteral("not a GeoJSON FeatureCollection"));
    const QJsonArray features = collection.value(QStringLiteral("features")).toArray();

    struct Read
    {
        PlanObject object;
        int nNumber = 0;
        bool bActive = false;
        // The feature it is the first part of (counted from 0), else -1.
        int nFeature = -1;
    };
    std::vector<Read> objects;
    // The features left out, and what the plan will not write back of those it takes.
    std::map<int, QString> leftOut;
    std::map<int, QStringList> leftBehind;
    std::map<int, QString> partsTaken;
    std::set<int> numbers;
    for (int i = 0; i < features.size(); ++i) {
        const auto failFeature = [&fail, i](const char* szWhat) {
            return fail(QStringLiteral("feature %1: %2").arg(i + 1).arg(QLatin1String(szWhat)));
        };
        const QJsonObject feature = features.at(i).toObject();
        const QJsonObject geometry = feature.value(QStringLiteral("geometry")).toObject();
        const QJsonObject properties = feature.value(QStringLiteral("properties")).toObject();
        if (feature.value(QStringLiteral("type")).toString() != QLatin1String("Feature"))
            return failFeature("not a Feature");
        const QString strType = geometry.value(QStringLiteral("type")).toString();
        const QJsonValue coordinates = geometry.value(QStringLiteral("coordinates"));
        // The parts of the feature: one object, or one per part of a Multi geometry.
        std::vector<PlanObject> parts;
        const char* szError = nullptr;
        bool bRead = true;
        bool bBeyond = false;
        if (strType == QLatin1String("LineString")) {
            bRead = readRing(coordinates, parts.emplace_back().points, false, &szError, &bBeyond);
        } else if (strType == QLatin1String("Polygon")) {
            bRead = readPolygon(coordinates, parts.emplace_back(), &szError, &bBeyond);
        } else if (strType == QLatin1String("MultiLineString") || strType == QLatin1String("MultiPolygon")) {
            const QJsonArray members = coordinates.toArray();
            if (members.size() > plan_ids::kLastNumber)
                return failFeature("more parts than a plan holds");
            for (int m = 0; m < members.size() && bRead; ++m)
                bRead = strType == QLatin1String("MultiPolygon")
                            ? readPolygon(members.at(m), parts.emplace_back(), &szError, &bBeyond)
                            : readRing(members.at(m), parts.emplace_back().points, false, &szError, &bBeyond);
        } else {
            // Points and the like are no lines: the rest of the file is taken without them.
            leftOut[i] = QStringLiteral("feature %1: %2 is no line or polygon")
                             .arg(i + 1)
                             .arg(strType.isEmpty() ? QStringLiteral("no geometry") : QStringLiteral("a ") + strType);
            continue;
        }
        if (!bRead)
            return failFeature(szError);
        if (parts.empty())
            return failFeature("bad object points");
        const bool bPolygon = parts.front().polygon;
        // "kind" as this program writes it; other tools may give the word a meaning of their own.
        const QString strKind = properties.value(QStringLiteral("kind")).toString();
        if ((strKind == s_strLine && bPolygon) || (strKind == s_strPolygon && !bPolygon))
            return failFeature("kind and geometry differ");
        // The plan number: "id" of the properties, else the feature's own id, where it is a number
        // the plan can use (whole, in its range, not given before); else the lowest free one.
        int nNumber = 0;
        for (const QJsonValue& number : {properties.value(QStringLiteral("id")), feature.value(QStringLiteral("id"))}) {
            const double dNumber = number.toDouble(-1);
            if (dNumber == std::floor(dNumber) && dNumber >= plan_ids::kFirstNumber && dNumber <= plan_ids::kLastNumber
                && !numbers.count(static_cast<int>(dNumber))) {
                nNumber = static_cast<int>(dNumber);
                break;
            }
        }
        if (nNumber != 0)
            numbers.insert(nNumber);
        const QJsonValue active = properties.value(QStringLiteral("active"));
        if (!active.isUndefined() && !active.isBool())
            return failFeature("bad activation");
        if (active.toBool() && bPolygon)
            return failFeature("a polygon is not activated");
        if (active.toBool() && parts.size() > 1)
            return failFeature("an activated line in more than one part");
        const QJsonValue runtime = properties.value(QStringLiteral("runtime"));
        if (!runtime.isUndefined() && !runtime.isString())
            return failFeature("bad runtime text");
        QJsonObject kept = properties;
        for (const char* szKey : s_aszPlanProperties)
            kept.remove(QLatin1String(szKey));
        // What the plan writes otherwise than the file holds it (the numbers once they are given).
        QStringList& behind = leftBehind[i];
        // The plan writes a Multi geometry's parts as features of their own: its type changes, and
        // with more parts than one the count of features.
        if (strType.startsWith(QLatin1String("Multi")))
            partsTaken[i] = QStringLiteral("feature %1: ").arg(i + 1) + multiPartNote(strType, parts.size(), bPolygon);
        behind << otherMembers(feature, std::begin(s_aszFeatureMembers), std::end(s_aszFeatureMembers))
               << otherMembers(geometry, std::begin(s_aszGeometryMembers), std::end(s_aszGeometryMembers), QStringLiteral("geometry "));
        const QJsonValue givenProperties = feature.value(QStringLiteral("properties"));
        if (!givenProperties.isUndefined() && !givenProperties.isNull() && !givenProperties.isObject())
            behind << QStringLiteral("\"properties\" (not an object)");
        if (!properties.value(QStringLiteral("kind")).isUndefined() && strKind != (bPolygon ? s_strPolygon : s_strLine))
            behind << QStringLiteral("property \"kind\"");
        if (runtime.isString() && runtime.toString().isEmpty())
            behind << QStringLiteral("property \"runtime\" (empty)");
        if (bBeyond)
            behind << QStringLiteral("coordinates beyond east and north (heights, depths)");
        for (std::size_t k = 0; k < parts.size(); ++k) {
            Read read;
            read.object = std::move(parts[k]);
            read.object.runtime = runtime.toString();
            read.object.properties = kept;
            if (!validPoints(read.object))
                return failFeature("bad object points");
            // The first part keeps the feature's number.
            read.nNumber = k == 0 ? nNumber : 0;
            read.bActive = active.toBool();
            read.nFeature = k == 0 ? i : -1;
            objects.push_back(std::move(read));
        }
    }
    if (objects.empty() && !leftOut.empty())
        return fail(leftOut.begin()->second + QStringLiteral(": the file holds no line or polygon"));
    if (std::count_if(objects.begin(), objects.end(), [](const Read& r) { return r.bActive; }) > 1)
        return fail(QStringLiteral("more than one active line"));

    PlanModel model;
    // Numbered objects first, so an unnumbered one never takes a number the file gives another.
    for (bool bNumbered : {true, false})
        for (const Read& read : objects) {
            if ((read.nNumber != 0) != bNumbered)
                continue;
            const int nNumber = model.add(read.object, read.nNumber);
            if (nNumber == 0)
                return fail(QStringLiteral("more objects than a plan holds"));
            if (read.bActive)
                model.m_nActiveLine = nNumber;
            // An id other than the number the plan writes in its place.
            if (read.nFeature >= 0) {
                const QJsonObject feature = features.at(read.nFeature).toObject();
                const QJsonValue featureId = feature.value(QStringLiteral("id"));
                const QJsonValue propertyId = feature.value(QStringLiteral("properties")).toObject().value(QStringLiteral("id"));
                if (!featureId.isUndefined() && featureId != QJsonValue(nNumber))
                    leftBehind[read.nFeature].prepend(QStringLiteral("\"id\""));
                if (!propertyId.isUndefined() && propertyId != QJsonValue(nNumber))
                    leftBehind[read.nFeature] << QStringLiteral("property \"id\"");
            }
        }
    if (!pNotes)
        return model;
    // The collection's own members, then each feature's, in the file's order.
    QStringList lstNamed;
    if (const QStringList others = otherMembers(collection, std::begin(s_aszCollectionMembers), std::end(s_aszCollectionMembers));
        !others.isEmpty())
        lstNamed << QStringLiteral("the collection's ") + namedList(others);
    for (int i = 0; i < features.size(); ++i) {
        if (const auto whole = leftOut.find(i); whole != leftOut.end())
            lstNamed << whole->second;
        else if (const auto part = leftBehind.find(i); part != leftBehind.end() && !part->second.isEmpty())
            lstNamed << QStringLiteral("feature %1: ").arg(i + 1) + namedList(part->second);
    }
    QStringList lstTaken;
    for (const auto& entry : partsTaken)
        lstTaken << entry.second;
    for (QStringList* pList : {&lstNamed, &lstTaken})
        if (pList->size() > kMaxNamedFeatures) {
            const int nMore = pList->size() - kMaxNamedFeatures;
            pList->erase(pList->begin() + kMaxNamedFeatures, pList->end());
            *pList << QStringLiteral("and %1 more").arg(nMore);
        }
    *pNotes = {lstNamed, lstTaken, geoJsonCrs(collection)};
    return model;
}

std::vector<PlanPoint> parseTvgplPoints(const QString& strText)
{
    const QStringList parts = strText.trimmed().split(QLatin1Char(','));
    if (parts.size() < 3 || parts.size() % 2 != 1 || parts.size() > 2 * plan_ids::kMaxVertices + 1)
        return {};
    std::vector<PlanPoint> points;
    for (int i = 1; i + 1 < parts.size(); i += 2) {
        bool bEast = false;
        bool bNorth = false;
        const PlanPoint p{parts[i].trimmed().toDouble(&bEast), parts[i + 1].trimmed().toDouble(&bNorth)};
        if (!bEast || !bNorth || !std::isfinite(p.east) || !std::isfinite(p.north))
            return {};
        points.push_back(p);
    }
    return points;
}

std::optional<std::size_t> turnBackPoint(const std::vector<PlanPoint>& line)
{
    // The legs that have a length, each with the number of the point it ends at.
    struct Leg
    {
        double uE, uN;
        std::size_t nEnd;
    };
    std::vector<Leg> legs;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const double dE = line[i].east - line[i - 1].east;
        const double dN = line[i].north - line[i - 1].north;
        const double dLength = std::hypot(dE, dN);
        if (dLength > 1e-9)
            legs.push_back({dE / dLength, dN / dLength, i + 1});
    }
    const double dLimit = -std::cos(kTurnBackDegrees * kPi / 180.0);
    auto reverses = [dLimit](const Leg& in, const Leg& out) { return in.uE * out.uE + in.uN * out.uN <= dLimit; };
    for (std::size_t k = 1; k < legs.size(); ++k)
        if (reverses(legs[k - 1], legs[k]))
            return legs[k - 1].nEnd;
    // A closed line turns at its first point too.
    const bool bClosed = legs.size() >= 3
                         && std::hypot(line.front().east - line.back().east, line.front().north - line.back().north) <= 1e-9;
    if (bClosed && reverses(legs.back(), legs.front()))
        return 1;
    return std::nullopt;
}

} // namespace planning
