// The planning stand-in's plan: numbering, selection edits and the job file.
#include "BrokenPlans.h"
#include "PlanModel.h"
#include "PlanningLib.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using planning::PlanModel;
using planning::PlanObject;
using planning::PlanPoint;

namespace {

// Builds an open line from the given points; only the points and the selection flag are set, so
// every other field keeps what a default-constructed PlanObject holds. The tests pass these
// straight to PlanModel::add, which checks the points itself.
PlanObject line(std::vector<PlanPoint> points, bool bSelected = false)
{
    PlanObject object;
    object.points = std::move(points);
    object.selected = bSelected;
    return object;
}

// Reuses line() for the points and the selection, then marks the object a polygon, so the same
// point list, kSquare for one, can be tried as either kind.
PlanObject polygon(std::vector<PlanPoint> points, bool bSelected = false)
{
    PlanObject object = line(std::move(points), bSelected);
    object.polygon = true;
    return object;
}

// A 100 by 100 m square with its south-west corner at the origin, listed east then north and not
// closed: the first corner is not repeated at the end. Its edges at east 0 and 100 and at north 0
// and 100 are where the keep-lines and fill tests cut.
const std::vector<PlanPoint> kSquare{{0, 0}, {100, 0}, {100, 100}, {0, 100}};

// Formats points the way the expected strings are written. Each coordinate is rounded to three
// decimals, and adding 0.0 turns a rounded negative zero into plain zero, so -0.0001 prints as 0,
// not -0. QString::number uses six significant digits by default and drops trailing zeros, so
// 100.0 prints as 100 and 12.5 as 12.5.
std::string pointsText(const std::vector<PlanPoint>& points)
{
    std::string text;
    // To the millimetre, as a job file keeps them.
    const auto number = [](double d) { return QString::number(std::round(d * 1000) / 1000 + 0.0).toStdString(); };
    // Points run together with no separator, so a two-point line reads "(0 50)(100 50)".
    for (const PlanPoint& p : points)
        text += "(" + number(p.east) + " " + number(p.north) + ")";
    return text;
}

// The points of each line in the plan, in number order.
std::vector<std::string> linesOf(const PlanModel& model)
{
    // Polygons are skipped, so only lines are compared. Each entry carries its number and a colon
    // before its points, as in "5:(-50 60)(150 60)", so a test sees both the number a part got and
    // where it lies. The entries follow the order in which objects() iterates.
    std::vector<std::string> lines;
    for (const auto& [nNumber, object] : model.objects())
        if (!object.polygon)
            lines.push_back(std::to_string(nNumber) + ":" + pointsText(object.points));
    return lines;
}

} // namespace

// Traces the numbering: the first add takes 1, and a free wanted number such as 7 is kept. A
// wanted number that cannot be used falls back to the lowest free number, so the next two adds get
// 2 and 3, with 7 skipped.
TEST(PlanModelTest, NumbersStayInTheirRangeAndWantedFreeNumbersAreKept)
{
    PlanModel model;
    EXPECT_EQ(model.add(line({{0, 0}, {1, 1}})), 1);
    EXPECT_EQ(model.add(line({{0, 0}, {1, 1}}), 7), 7);
    // Taken, and outside the range (an allocator id): the lowest free number.
    EXPECT_EQ(model.add(line({{0, 0}, {1, 1}}), 7), 2);
    // With 1, 2 and 7 in use, the lowest free number is 3.
    EXPECT_EQ(model.add(line({{0, 0}, {1, 1}}), 150), 3);
    // Too few points, a point that is not finite.
    EXPECT_EQ(model.add(line({{0, 0}})), 0);
    EXPECT_EQ(model.add(polygon({{0, 0}, {1, 1}})), 0);
    EXPECT_EQ(model.add(line({{0, 0}, {std::nan(""), 1}})), 0);

    // The loop makes kLastNumber attempts while four numbers are already taken, so the last four
    // are refused and the plan ends exactly full. The size check shows the plan holds at most
    // kLastNumber objects.
    for (int n = 0; n < plan_ids::kLastNumber; ++n)
        model.add(line({{0, 0}, {1, 1}}));
    EXPECT_EQ(model.objects().size(), static_cast<std::size_t>(plan_ids::kLastNumber));
    EXPECT_EQ(model.add(line({{0, 0}, {1, 1}})), 0) << "a full plan refuses";
}

// Runs the selection edits in turn on one plan. Each acts on whatever is selected at that moment
// and returns the numbers it changed or removed.
TEST(PlanModelTest, SelectionEdits)
{
    PlanModel model;
    // a runs north from (10,10) to (10,90), inside the square. b runs east along north 50 and
    // crosses a at (10,50). c lies north-east of everything.
    const int a = model.add(line({{10, 10}, {10, 90}}, true));
    const int b = model.add(line({{0, 50}, {200, 50}}));
    const int c = model.add(line({{300, 300}, {400, 300}}));
    const int area = model.add(polygon(kSquare, true));

    // a and the square were selected already, and the result holds b alone.
    EXPECT_EQ(model.selectCrossings(), std::vector<int>{b}) << "b crosses a, c crosses nothing";
    // b is deselected again, so the edits below act only on a, the square and, later, c.
    model.find(b)->selected = false;

    // The square is selected too but is not in the result: only the line is reversed, which puts
    // a's old last point, north 90, first.
    EXPECT_EQ(model.reverseSelected(), std::vector<int>{a});
    EXPECT_DOUBLE_EQ(model.find(a)->points.front().north, 90);

    // a lies inside the square; keeping lines outside removes it.
    model.find(c)->selected = true;
    // Keeping lines outside removes a, which lies wholly inside. c lies wholly outside, so it
    // stays untouched and is not in the returned list.
    EXPECT_EQ(model.keepLines(false), std::vector<int>{a});
    EXPECT_NE(model.find(c), nullptr);
    // Keeping inside now removes c, the one selected line left, because it lies wholly outside the
    // square.
    EXPECT_EQ(model.keepLines(true), std::vector<int>{c});

    // Only the square is still selected, so it alone is deleted. b, deselected earlier, is the one
    // object left.
    EXPECT_EQ(model.deleteSelected(), std::vector<int>{area});
    EXPECT_EQ(model.objects().size(), 1u);
}

// Connect lines joins the selected lines in number order; where one ends on the point the next
// begins at (held once or more in turn), the point is held once. The plan's vertex limit counts
// the joined line as it is made.
TEST(PlanModelTest, ConnectLinesJoinsLinesThatMeetAtOneVertex)
{
    // run(nFrom, nCount) makes nCount points one metre apart along north 0, starting at east
    // nFrom. run(0, 501) ends at east 500, where run(500, 501) begins, so joined they hold 501 +
    // 501 - 1 = 1001 points; the "made" row expects this to equal kMaxVertices. In the next row,
    // 502 + 501 - 1 = 1002 is one too many, so nothing is joined.
    const auto run = [](int nFrom, int nCount) {
        std::vector<PlanPoint> points;
        for (int i = 0; i < nCount; ++i)
            points.push_back({static_cast<double>(nFrom + i), 0});
        return points;
    };
    // One case: the lines to add, all selected, and the joined line's points as pointsText writes
    // them, or "made" to check only the count.
    struct Row {
        const char* szWhat;
        std::vector<std::vector<PlanPoint>> lines;
        std::string joined; // empty: nothing connected
    };
    // In the second row, the four copies of (100 0), two ending the first line and two beginning
    // the second, collapse into one. In the third row, (100 0) and (100 1) differ, so both stay
    // and the lines are still joined.
    const Row rows[] = {
        {"three lines, each beginning where the one before ends",
         {{{0, 0}, {100, 0}}, {{100, 0}, {200, 0}}, {{200, 0}, {200, 100}}},
         "(0 0)(100 0)(200 0)(200 100)"},
        {"the point held twice at both sides of the joint", {{{0, 0}, {100, 0}, {100, 0}}, {{100, 0}, {100, 0}, {200, 0}}},
         "(0 0)(100 0)(200 0)"},
        {"lines that do not meet", {{{0, 0}, {100, 0}}, {{100, 1}, {200, 0}}}, "(0 0)(100 0)(100 1)(200 0)"},
        {"a joined line of the most vertices", {run(0, 501), run(500, 501)}, "made"},
        {"one vertex more", {run(0, 502), run(501, 501)}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        PlanModel model;
        std::vector<int> numbers;
        for (const std::vector<PlanPoint>& points : row.lines)
            numbers.push_back(model.add(line(points, true)));
        // On success, the result holds every line's number and only one object is left. On
        // refusal, the result is empty and every line is still in the plan.
        const std::vector<int> changed = model.connectSelected();
        if (row.joined.empty()) {
            EXPECT_TRUE(changed.empty());
            EXPECT_EQ(model.objects().size(), row.lines.size());
            continue;
        }
        EXPECT_EQ(changed, numbers);
        ASSERT_EQ(model.objects().size(), 1u);
        // The joined line keeps the first line's number, the lowest here, since the lines were
        // added in order to an empty plan.
        const std::vector<PlanPoint>& joined = model.find(numbers.front())->points;
        if (row.joined == "made")
            EXPECT_EQ(joined.size(), static_cast<std::size_t>(plan_ids::kMaxVertices));
        else
            EXPECT_EQ(pointsText(joined), row.joined);
    }
}

TEST(PlanModelTest, ParallelsGoToStarboardAndPortOfTheLineDirection)
{
    PlanModel model;
    model.add(line({{0, 0}, {0, 100}}, true)); // heading north: starboard is east
    const std::vector<int> added = model.makeParallels(50, 25, 2, 1, true);
    ASSERT_EQ(added.size(), 3u);
    // New numbers come starboard first, going outward, then port.
    const double aExpectedEast[] = {50, 100, -25};
    for (std::size_t i = 0; i < added.size(); ++i) {
        const PlanObject* p = model.find(added[i]);
        EXPECT_DOUBLE_EQ(p->points.front().east, aExpectedEast[i]);
        EXPECT_DOUBLE_EQ(p->points.front().north, 100) << "reversed";
    }
}

// Fill needs a selected polygon and a selected line. The new lines are cut at the polygon's edges,
// so each spans the square's full 100 m height.
TEST(PlanModelTest, FillPolygonLaysLinesAcrossItAtTheSpacing)
{
    PlanModel model;
    model.add(polygon(kSquare, true));
    // This line sets both the direction of the fill lines, north, and where they start: at its
    // east of 10, then every 25 m while they still fall inside the square, so no line is made at
    // 110.
    model.add(line({{10, -10}, {10, 0}}, true)); // northward lines
    const std::vector<int> added = model.fillPolygon(25, false);
    ASSERT_EQ(added.size(), 4u); // east 10, 35, 60, 85
    for (std::size_t i = 0; i < added.size(); ++i) {
        const PlanObject* p = model.find(added[i]);
        EXPECT_NEAR(p->points.front().east, 10 + 25.0 * static_cast<double>(i), 1e-9);
        // Northward, then southward: the survey runs back and forth.
        EXPECT_NEAR(p->points.back().north - p->points.front().north, i % 2 == 0 ? 100 : -100, 1e-9);
    }
    // A spacing of 0 is refused, and no lines are made.
    EXPECT_TRUE(model.fillPolygon(0, false).empty());
}

// Headings are whole hundredths of a degree clockwise from north, taken from the first vertex to
// the last: due east is 90.00 degrees, or 9000, and south-west is 225.00, or 22500. An unknown
// number gives -1 and cannot be activated.
TEST(PlanModelTest, HeadingIsFromFirstToLastVertex)
{
    PlanModel model;
    const int east = model.add(line({{0, 0}, {10, 0}}));
    const int southWest = model.add(line({{0, 0}, {-10, -10}}));
    EXPECT_EQ(model.heading(east), 9000);
    EXPECT_EQ(model.heading(southWest), 22500);
    EXPECT_EQ(model.heading(99), -1);
    EXPECT_FALSE(model.activate(99));
    EXPECT_TRUE(model.activate(east));
    // Removing the active line sets the active number to -1 instead of leaving it on a number no
    // object has.
    model.remove(east);
    EXPECT_EQ(model.activeLine(), -1) << "a removed line is no longer active";
}

// Writes a plan as text, reads it back with fromText and writes it again. Equal text shows that
// the numbers, points, polygon flag, active line and runtime text all survive.
TEST(PlanModelTest, JobFileRoundTripsAndDamagedFilesAreRefusedWhole)
{
    PlanModel model;
    PlanObject first = line({{1.5, 2.25}, {3, 4}, {5, 6}});
    // The runtime text holds a line break and an ampersand, yet reads back equal, so the file
    // keeps such text intact.
    first.runtime = QStringLiteral("speed=5 & depth=10\nline two");
    const int n = model.add(first, 12);
    model.add(polygon(kSquare), 40);
    model.activate(n);

    QString strError;
    // fromText returns an empty optional on refusal and writes the reason to the given string.
    std::optional<PlanModel> read = PlanModel::fromText(model.toText(), &strError);
    ASSERT_TRUE(read) << strError.toStdString();
    EXPECT_EQ(read->toText(), model.toText());
    EXPECT_EQ(read->activeLine(), 12);
    EXPECT_EQ(read->find(12)->runtime, first.runtime);
    EXPECT_TRUE(read->find(40)->polygon);

    // Coordinates that round to zero from below are written as zero, so a file read back writes
    // the same text.
    PlanModel nearZero;
    // -0.00001 and -0.0004 both round to -0.000 at the file's three decimals; the text must show
    // them as 0.000.
    nearZero.add(line({{-0.00001, 50}, {0, -0.0004}, {10, 0}}), 3);
    read = PlanModel::fromText(nearZero.toText(), &strError);
    ASSERT_TRUE(read) << strError.toStdString();
    EXPECT_EQ(read->toText(), nearZero.toText());
    EXPECT_FALSE(nearZero.toText().contains("-0.000")) << nearZero.toText().toStdString();

    struct Case {
        const char* szText;
        const char* szError;
    };
    const Case aCases[] = {
        {"", "line 1: not a plan file"},
        {"ASCIIPLAN 1\nLINE 0\nP 0 0\nP 1 1\nEND\n", "line 2: bad object number"},
        {"ASCIIPLAN 1\nLINE 100\nP 0 0\nP 1 1\nEND\n", "line 2: bad object number"},
        {"ASCIIPLAN 1\nLINE 3\nP 0 0\nP 1 1\nEND\nLINE 3\n", "line 6: bad object number"},
        {"ASCIIPLAN 1\nLINE 3\nP 0 x\n", "line 3: bad point"},
        {"ASCIIPLAN 1\nLINE 3\nP 0 0\nEND\n", "line 4: bad object points"},
        {"ASCIIPLAN 1\nLINE 3\nP 0 0\nP 1 1\n", "line 5: object without END"},
        {"ASCIIPLAN 1\nP 0 0\n", "line 2: bad point"},
        {"ASCIIPLAN 1\nPOLYGON 3 ACTIVE\n", "line 2: bad object header"},
        {"ASCIIPLAN 1\nLINE 3\nLINE 4\n", "line 3: bad object header"},
        {"ASCIIPLAN 1\nCIRCLE 3\n", "line 2: unknown keyword"},
    };
    for (const Case& c : aCases) {
        strError.clear();
        // strError is cleared before each case, so an error left from the case before cannot pass
        // the check.
        EXPECT_FALSE(PlanModel::fromText(c.szText, &strError)) << c.szText;
        EXPECT_EQ(strError, QLatin1String(c.szError)) << c.szText;
    }
}

// Refused texts give an empty list: no values, an odd count that leaves a coordinate unpaired, a
// value that is not a number, and infinity.
TEST(PlanModelTest, NewLineTexts)
{
    // The text carries east and north pairs after the keyword, separated by commas: 1,2 and 3.5,4
    // make two points.
    const std::vector<PlanPoint> points = planning::parseTvgplPoints(QStringLiteral("$TVGPL_NEW_LINE,1,2,3.5,4"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[1].east, 3.5);
    EXPECT_DOUBLE_EQ(points[1].north, 4);
    for (const char* sz : {"$TVGPL_NEW_LINE", "$TVGPL_NEW_LINE,1,2,3", "$TVGPL_NEW_LINE,1,a", "$TVGPL_NEW_LINE,inf,1"})
        EXPECT_TRUE(planning::parseTvgplPoints(QLatin1String(sz)).empty()) << sz;
}

// Keep lines inside / outside with the square selected: a line that crosses is cut at the edge, the
// parts on the kept side stay (the first under the line's number), a line wholly on the other side
// goes, one wholly on the kept side is left as it was. The edge counts as inside.
TEST(PlanModelTest, KeepLinesCutsAtThePolygonsEdge)
{
    // One line through or near kSquare, with the lines expected after keeping inside and after
    // keeping outside, each written as linesOf writes it.
    struct Case {
        const char* szWhat;
        std::vector<PlanPoint> points;
        std::vector<std::string> inside;
        std::vector<std::string> outside;
    };
    // New parts take the lowest free numbers. 1 is the cut line, 2 the square and 5 the extra
    // line, so parts after the first get 3 and then 4. A line that only touches the corner at
    // (0,100) keeps no part inside and is left whole outside. In "ends on the edge", the point
    // (100,50) on the edge ends the inside part and begins the outside one.
    const Case aCases[] = {
        {"crosses", {{-50, 50}, {150, 50}}, {"1:(0 50)(100 50)"}, {"1:(-50 50)(0 50)", "3:(100 50)(150 50)"}},
        {"crosses diagonally", {{-50, -50}, {150, 150}}, {"1:(0 0)(100 100)"}, {"1:(-50 -50)(0 0)", "3:(100 100)(150 150)"}},
        {"lies inside", {{10, 10}, {90, 90}}, {"1:(10 10)(90 90)"}, {}},
        {"lies outside", {{200, 0}, {300, 0}}, {}, {"1:(200 0)(300 0)"}},
        {"touches a corner", {{-50, 50}, {50, 150}}, {}, {"1:(-50 50)(50 150)"}},
        {"runs along an edge", {{-50, 0}, {150, 0}}, {"1:(0 0)(100 0)"}, {"1:(-50 0)(0 0)", "3:(100 0)(150 0)"}},
        {"leaves and comes back",
         {{-20, 20}, {120, 20}, {120, 80}, {-20, 80}},
         {"1:(0 20)(100 20)", "3:(100 80)(0 80)"},
         {"1:(-20 20)(0 20)", "3:(100 20)(120 20)(120 80)(100 80)", "4:(0 80)(-20 80)"}},
        {"ends on the edge", {{50, 50}, {100, 50}, {150, 50}}, {"1:(50 50)(100 50)"}, {"1:(100 50)(150 50)"}},
    };
    for (const Case& c : aCases)
        for (const bool bInside : {true, false}) {
            SCOPED_TRACE(std::string(c.szWhat) + (bInside ? ", inside" : ", outside"));
            PlanModel model;
            // The cut line must get number 1 and the square number 2 for the numbers in the table
            // to hold.
            ASSERT_EQ(model.add(line(c.points, true)), 1);
            ASSERT_EQ(model.add(polygon(kSquare, true)), 2);
            // This line crosses the square at north 60 but is not selected, so it stays whole in
            // every case. It is expected last, after parts 3 and 4.
            model.add(line({{-50, 60}, {150, 60}}), 5); // not selected: not cut
            model.activate(1);
            QString strError;
            model.keepLines(bInside, &strError);
            EXPECT_TRUE(strError.isEmpty()) << strError.toStdString();
            std::vector<std::string> expected = bInside ? c.inside : c.outside;
            expected.push_back("5:(-50 60)(150 60)");
            EXPECT_EQ(linesOf(model), expected);
            ASSERT_NE(model.find(2), nullptr) << "the polygon stays";
            EXPECT_EQ(model.activeLine(), model.find(1) ? 1 : -1) << "the line's first part stays active";
        }
}

// The cut is refused whole when the plan lacks numbers for the new parts, and the text is left
// exactly as it was.
TEST(PlanModelTest, KeepLinesWithoutRoomForThePartsChangesNothing)
{
    PlanModel model;
    // Outside the square, this line leaves three parts and needs two numbers besides its own.
    // Inside, it leaves two parts and needs one.
    model.add(line({{-20, 20}, {120, 20}, {120, 80}, {-20, 80}}, true)); // outside: three parts
    model.add(polygon(kSquare, true));
    // Filling up to kLastNumber - 1 objects leaves exactly one free number.
    while (model.objects().size() < static_cast<std::size_t>(plan_ids::kLastNumber - 1))
        model.add(line({{500, 500}, {600, 500}}));
    const QByteArray before = model.toText();
    QString strError;
    EXPECT_TRUE(model.keepLines(false, &strError).empty());
    EXPECT_EQ(model.toText(), before);
    EXPECT_EQ(strError, QStringLiteral("Keep lines outside: the cut lines need 2 new lines, the plan has room for 1. Nothing was cut."));
    // Inside: two parts, one new line, which fits.
    EXPECT_FALSE(model.keepLines(true, &strError).empty());
    // The one inside part that needs a new number takes the last free number, leaving the plan
    // full.
    EXPECT_EQ(model.objects().size(), static_cast<std::size_t>(plan_ids::kLastNumber));
}

// A plan from a broken source, at the plan's limits (a polygon of 1,000 vertices with 100 holes
// of 1,000 and 98 lines of 1,001 points): each geometry request is done or refused with its word
// within a bounded amount of work, counted, whatever the plan holds. A plan without room for a
// cut's parts is refused as soon as they are more than it has room for (it looked at every edge
// for every leg before it said so: minutes); one needing more work than a request may do is
// refused when the work is spent.
TEST(PlanModelTest, RequestsOnAPlanFromABrokenSourceAreBoundedAndRefusedWithAWord)
{
    using broken_plans::Lines;
    using broken_plans::Outline;
    // Each case builds a plan with broken_plans::plan and runs one request on it. It then checks
    // the error text, that nothing changed on refusal, and the work counted by lastRequestWork.
    enum class Request { KeepInside, Fill, SelectCrossings };
    struct Case {
        const char* name;
        Outline outline;
        Lines lines;
        Request request;
        const char* error; // empty: done
        bool atOnce;       // refused long before the bound
    };
    // Only the first case is refused at once: its parts outnumber the free numbers before much
    // work is done, and atOnce requires less than a twentieth of kMaxRequestWork. The other
    // refusals come when the work bound is spent, and "lines between the holes" must finish within
    // it.
    const Case cases[] = {
        {"keep inside, lines across the holes", Outline::Round, Lines::AcrossTheHoles, Request::KeepInside,
         "Keep lines inside: the cut lines need at least 2 new lines, the plan has room for 0. Nothing was cut.", true},
        {"keep inside, lines between the holes", Outline::Round, Lines::BetweenTheHoles, Request::KeepInside, "", false},
        {"keep inside, a star outline, lines outside it", Outline::Star, Lines::SouthOfTheArea, Request::KeepInside,
         "Keep lines inside: cutting 98 lines of 98000 legs in all at a polygon of 101000 edges is more than planning works "
         "out at once. Nothing was cut: select fewer lines, or a polygon with fewer points.",
         false},
        {"fill, a star outline", Outline::Star, Lines::BetweenTheHoles, Request::Fill,
         "Fill polygon: cutting 80 sweeps at a polygon of 101000 edges is more than planning works out at once. No lines are "
         "made: fill a polygon with fewer points.",
         false},
        {"select crossings, legs across everything", Outline::Round, Lines::Staircases, Request::SelectCrossings,
         "Select crossings: the lines of this plan have more legs than planning works through at once. Nothing was "
         "selected: select fewer lines.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanModel model = broken_plans::plan(c.outline, c.lines);
        std::vector<int> changed;
        QString strError;
        switch (c.request) {
        case Request::KeepInside:
            // Every object is selected, the polygon and all the lines, so keeping inside cuts
            // every line at it.
            for (const auto& entry : model.objects())
                model.find(entry.first)->selected = true;
            changed = model.keepLines(true, &strError);
            break;
        case Request::Fill:
            // Object 1 is the polygon to fill.
            model.find(1)->selected = true;
            // The lines go: room for the sweeps.
            for (int n = 2; n <= plan_ids::kLastNumber; ++n)
                model.remove(n);
            changed = model.fillPolygon(250, false, &strError);
            break;
        case Request::SelectCrossings:
            for (int n = 2; n <= 50; ++n)
                model.find(n)->selected = true;
            changed = model.selectCrossings(&strError);
            break;
        }
        // A fresh plan from the same source gives the text to compare against. Fill has already
        // removed lines before its request, so a fresh plan would not match; an empty array skips
        // that comparison.
        const QByteArray before = c.request == Request::Fill ? QByteArray() : broken_plans::plan(c.outline, c.lines).toText();
        EXPECT_EQ(strError.toStdString(), c.error);
        // A non-empty error means the request was refused, so it must report no changes.
        if (*c.error) {
            EXPECT_TRUE(changed.empty());
            if (!before.isEmpty()) {
                EXPECT_EQ(model.toText(), before) << "the plan as it was";
            }
        }
        // Beyond the bound by no more than the step that spent it: one cell of the grid.
        EXPECT_LE(model.lastRequestWork(), planning::kMaxRequestWork + 101101) << "beyond the bound";
        // atOnce checks that the room for the parts is counted before the geometry work runs, not
        // after the whole cut was tried.
        if (c.atOnce) {
            EXPECT_LT(model.lastRequestWork(), planning::kMaxRequestWork / 20) << "not at once";
        }
    }
}

// What the operator typed into "Make Parallels" and "Fill polygon": a count or a spacing that makes
// no line is refused with a word naming the field; a side without lines needs no spacing.
TEST(PlanModelTest, ParallelsAndFillRefuseCountsAndSpacingsThatMakeNoLine)
{
    // One case: the two counts and two distances as typed, and the expected error, which is empty
    // when the order is accepted. A side with no count needs no distance, so "", "2", "", "50" is
    // accepted.
    struct Case {
        const char* szStbd;
        const char* szPort;
        const char* szDistStbd;
        const char* szDistPort;
        const char* szError; // empty: accepted
    };
    // Counts must be whole numbers from 0 to 50, and at least one must be above 0. Distances must
    // be numbers of metres above 0. Each error names the field and quotes the typed text as it
    // was, such as "1.5" or "abc".
    const Case aCases[] = {
        {"", "3", "", "", "Make parallels: the distance to port is empty: no lines are made."},
        {"", "3", "", "0", "Make parallels: the distance to port must be a number of metres above 0, not \"0\": no lines are made."},
        {"2", "", "-25", "", "Make parallels: the distance to starboard must be a number of metres above 0, not \"-25\": no lines are made."},
        {"2", "", "abc", "", "Make parallels: the distance to starboard must be a number of metres above 0, not \"abc\": no lines are made."},
        {"", "", "50", "50", "Make parallels: no lines asked for: give the number of lines to port or to starboard."},
        {"0", "0", "50", "50", "Make parallels: no lines asked for: give the number of lines to port or to starboard."},
        {"-1", "2", "50", "50", "Make parallels: the number of lines to starboard must be a whole number from 0 to 50, not \"-1\"."},
        {"1", "1.5", "50", "50", "Make parallels: the number of lines to port must be a whole number from 0 to 50, not \"1.5\"."},
        {"51", "", "50", "", "Make parallels: the number of lines to starboard must be a whole number from 0 to 50, not \"51\"."},
        {"", "2", "", "50", ""},
        {"2", "1", "12.5", "30", ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.szStbd) + "|" + c.szPort + "|" + c.szDistStbd + "|" + c.szDistPort);
        // requestParameters turns the query text into a map of names to values, which
        // parallelsRequest reads. The arg call fills %1 and %2 with the distances and %3 and %4
        // with the counts.
        const std::map<QString, QString> parameters = planning::requestParameters(
            QStringLiteral("__parallels_meters_starboard__=%1&__parallels_meters_port__=%2&__no_parallels_starboard__=%3&"
                           "__no_parallels_port__=%4&__reverse__=1")
                .arg(QLatin1String(c.szDistStbd), QLatin1String(c.szDistPort), QLatin1String(c.szStbd), QLatin1String(c.szPort)));
        QString strError;
        const std::optional<planning::ParallelsOrder> order = planning::parallelsRequest(parameters, &strError);
        EXPECT_EQ(strError, QLatin1String(c.szError));
        // An order comes back exactly when no error was written.
        EXPECT_EQ(order.has_value(), *c.szError == 0);
    }
    // With a null error pointer, a valid request still parses, and its fields carry the counts,
    // the distances and the reverse flag as typed.
    const std::optional<planning::ParallelsOrder> order = planning::parallelsRequest(
        planning::requestParameters(QStringLiteral("__parallels_meters_starboard__=12.5&__parallels_meters_port__=30&"
                                                   "__no_parallels_starboard__=2&__no_parallels_port__=1&__reverse__=1")),
        nullptr);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->nStbd, 2);
    EXPECT_EQ(order->nPort, 1);
    EXPECT_DOUBLE_EQ(order->dStbd, 12.5);
    EXPECT_DOUBLE_EQ(order->dPort, 30);
    EXPECT_TRUE(order->bReverse);

    // Fill reads one spacing: the starboard distance when it is given, otherwise the port one. A
    // starboard text that is given but invalid is refused even when the port one would do, as
    // "-10" with "25" shows.
    struct Fill {
        const char* szStbd;
        const char* szPort;
        double dSpacing; // 0: refused
        const char* szError;
    };
    const Fill aFills[] = {
        {"", "", 0, "Fill polygon: the distance between the lines is empty: no lines are made."},
        {"0", "", 0, "Fill polygon: the distance between the lines must be a number of metres above 0, not \"0\": no lines are made."},
        {"-10", "25", 0, "Fill polygon: the distance between the lines must be a number of metres above 0, not \"-10\": no lines are made."},
        {"", "25", 25, ""},
        {"10", "25", 10, ""},
    };
    for (const Fill& f : aFills) {
        SCOPED_TRACE(std::string(f.szStbd) + "|" + f.szPort);
        QString strError;
        const std::optional<double> dSpacing = planning::fillRequest(
            planning::requestParameters(QStringLiteral("__fill_polygon_meters_starboard__=%1&__fill_polygon_meters_port__=%2&__reverse__=0")
                                            .arg(QLatin1String(f.szStbd), QLatin1String(f.szPort))),
            &strError);
        EXPECT_EQ(strError, QLatin1String(f.szError));
        // value_or(0) lets a refused request compare equal to the table's 0.
        EXPECT_EQ(dSpacing.value_or(0), f.dSpacing);
    }
}

// Parallels are all or nothing: with room for two lines, asking for three makes none, and asking
// for two makes both.
TEST(PlanModelTest, ParallelsWithoutRoomInThePlanMakeNone)
{
    PlanModel model;
    model.add(line({{0, 0}, {0, 100}}, true));
    // This leaves two free numbers.
    while (model.objects().size() < static_cast<std::size_t>(plan_ids::kLastNumber - 2))
        model.add(line({{500, 500}, {600, 500}}));
    QString strError;
    EXPECT_TRUE(model.makeParallels(10, 10, 2, 1, false, &strError).empty());
    EXPECT_EQ(model.objects().size(), static_cast<std::size_t>(plan_ids::kLastNumber - 2));
    EXPECT_EQ(strError, QStringLiteral("Make parallels: 3 lines asked for, the plan has room for 2. No lines are made."));
    EXPECT_EQ(model.makeParallels(10, 10, 1, 1, false, &strError).size(), 2u);
}

// A plan saved as GeoJSON, read by a JSON reader of its own: a FeatureCollection with a LineString
// or a Polygon (its ring closed) per object in projected metres, the number, kind, activation and
// runtime text in its properties, the projection named. Read back it is the same plan.
TEST(PlanModelTest, GeoJsonJobIsAFeatureCollectionThatReadsBackTheSame)
{
    // Saves a plan as GeoJSON and checks the JSON field by field with Qt's own reader. It then
    // reads it back with fromGeoJson to the same plan text.
    PlanModel model;
    PlanObject first = line({{500123.4567, 6200000.25}, {500223.5, 6200100}, {500323, 6200000}});
    first.runtime = QStringLiteral("speed=5 & depth=10\nline two");
    model.add(first, 12);
    model.add(polygon({{500000, 6200000}, {501000, 6200000}, {501000, 6201000}}), 40);
    model.add(line({{-0.00001, 50}, {10, -0.0004}}), 3);
    model.activate(12);

    // The projection is UTM zone 31 north on WGS84, in centimetres. The EPSG code follows the
    // WGS84 UTM north numbering, 32600 plus the zone, giving 32631. The written projection drops
    // +units=cm and ends with +units=m, because the coordinates are metres.
    const QByteArray json = model.toGeoJson(QStringLiteral("+proj=utm +zone=31 +north +approx +units=cm +ellps=WGS84"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    ASSERT_FALSE(document.isNull()) << error.errorString().toStdString() << "\n" << json.toStdString();
    const QJsonObject root = document.object();
    EXPECT_EQ(root.value("type").toString(), QStringLiteral("FeatureCollection"));
    EXPECT_EQ(root.value("crs").toObject().value("properties").toObject().value("name").toString(),
              QStringLiteral("urn:ogc:def:crs:EPSG::32631"));
    // The numbers are metres, whatever unit the view's projection names.
    EXPECT_EQ(root.value("projection").toString(), QStringLiteral("+proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m"));
    // Features come in number order, 3, 12, 40, not in the order the objects were added, 12, 40,
    // 3.
    const QJsonArray features = root.value("features").toArray();
    ASSERT_EQ(features.size(), 3);
    struct Expected {
        int nId;
        const char* szKind;
        const char* szGeometry;
        bool bActive;
        const char* szCoordinates;
    };
    const Expected aExpected[] = {
        {3, "line", "LineString", false, "[[0,50],[10,0]]"},
        {12, "line", "LineString", true, "[[500123.457,6200000.25],[500223.5,6200100],[500323,6200000]]"},
        {40, "polygon", "Polygon", false, "[[[500000,6200000],[501000,6200000],[501000,6201000],[500000,6200000]]]"},
    };
    for (int i = 0; i < features.size(); ++i) {
        const QJsonObject feature = features.at(i).toObject();
        const QJsonObject properties = feature.value("properties").toObject();
        const QJsonObject geometry = feature.value("geometry").toObject();
        const Expected& e = aExpected[i];
        SCOPED_TRACE(e.nId);
        EXPECT_EQ(feature.value("type").toString(), QStringLiteral("Feature"));
        EXPECT_EQ(properties.value("id").toInt(), e.nId);
        EXPECT_EQ(properties.value("kind").toString(), QLatin1String(e.szKind));
        EXPECT_EQ(properties.value("active").toBool(), e.bActive);
        EXPECT_EQ(geometry.value("type").toString(), QLatin1String(e.szGeometry));
        EXPECT_EQ(geometry.value("coordinates").toArray(), QJsonDocument::fromJson(e.szCoordinates).array());
    }
    EXPECT_EQ(features.at(1).toObject().value("properties").toObject().value("runtime").toString(), first.runtime);

    QString strError;
    // Reading the JSON back gives the same plan text and the same active line.
    const std::optional<PlanModel> read = PlanModel::fromGeoJson(json, &strError);
    ASSERT_TRUE(read) << strError.toStdString();
    EXPECT_EQ(read->toText(), model.toText());
    EXPECT_EQ(read->activeLine(), 12);
    // No projection known: none named.
    EXPECT_FALSE(QJsonDocument::fromJson(model.toGeoJson(QString())).object().contains("crs"));
}

// A GeoJSON job from elsewhere: features without a number the plan can use take the lowest free
// ones (never one the file gives another), a polygon keeps its holes, the parts of Multi
// geometries are objects of their own (and the Multi geometry named), points are left out and
// named; a damaged file is refused whole with the feature that failed.
TEST(PlanModelTest, GeoJsonJobsFromElsewhereAndDamagedOnes)
{
    const QByteArray other = R"({"type":"FeatureCollection","features":[
        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0],[10,0,5]]},"properties":{}},
        {"type":"Feature","id":"road 7","geometry":{"type":"LineString","coordinates":[[0,5],[10,5]]}},
        {"type":"Feature","id":1,"geometry":{"type":"Polygon","coordinates":[[[0,0],[5,0],[5,5],[0,0]],[[1,1],[2,1],[2,2]]]},
         "properties":{"name":"area"}},
        {"type":"Feature","geometry":{"type":"Point","coordinates":[3,3]},"properties":{"id":"buoy"}},
        {"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[0,9],[5,9]],[[6,9],[9,9]]]},"properties":{"id":0}},
        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,7],[5,7]]},"properties":{"id":1,"kind":"survey line"}},
        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,8],[5,8]]},"properties":{"id":2.5}}]})";
    QString strError;
    PlanModel::GeoJsonNotes notes;
    std::optional<PlanModel> read = PlanModel::fromGeoJson(other, &strError, &notes);
    ASSERT_TRUE(read) << strError.toStdString();
    // Objects are written in number order, so the polygon comes first. Its closed outer ring loses
    // the repeated corner, and its unclosed hole follows HOLE as given. Coordinates are written
    // with three decimals.
    EXPECT_EQ(read->toText(), QByteArray("ASCIIPLAN 1\nPOLYGON 1\nP 0.000 0.000\nP 5.000 0.000\nP 5.000 5.000\n"
                                         "HOLE\nP 1.000 1.000\nP 2.000 1.000\nP 2.000 2.000\nEND\n"
                                         "LINE 2\nP 0.000 0.000\nP 10.000 0.000\nEND\n"
                                         "LINE 3\nP 0.000 5.000\nP 10.000 5.000\nEND\n"
                                         "LINE 4\nP 0.000 9.000\nP 5.000 9.000\nEND\n"
                                         "LINE 5\nP 6.000 9.000\nP 9.000 9.000\nEND\n"
                                         "LINE 6\nP 0.000 7.000\nP 5.000 7.000\nEND\n"
                                         "LINE 7\nP 0.000 8.000\nP 5.000 8.000\nEND\n"));
    // Named too: what the plan would not write back of the features it takes.
    EXPECT_EQ(notes.leftOut, QStringList({"feature 1: coordinates beyond east and north (heights, depths)", "feature 2: \"id\"",
                                          "feature 4: a Point is no line or polygon",
                                          "feature 5: property \"id\"", "feature 6: property \"kind\", property \"id\"",
                                          "feature 7: property \"id\""}));
    // A Multi geometry is noted because a save writes its parts back as separate features, not as
    // one.
    EXPECT_EQ(notes.partsTaken, QStringList{"feature 5: a MultiLineString, its 2 parts taken as 2 separate lines; a save writes "
                                            "them as 2 LineString features"});
    // The hole comes back from the plan text and the GeoJSON the plan writes.
    EXPECT_EQ(PlanModel::fromText(read->toText(), &strError)->toText(), read->toText());
    // Both the plan text and the plan's own GeoJSON carry the hole, so each reads back to the same
    // text.
    EXPECT_EQ(PlanModel::fromGeoJson(read->toGeoJson(QString()), &strError)->toText(), read->toText());

    // Wraps the given geometry and properties JSON in one Feature for the damaged cases.
    const auto feature = [](const char* szGeometry, const char* szProperties) {
        return QByteArray(R"({"type":"Feature","geometry":)") + szGeometry + R"(,"properties":)" + szProperties + "}";
    };
    const QByteArray lineGeometry = R"({"type":"LineString","coordinates":[[0,0],[10,0]]})";
    struct Case {
        QByteArray json;
        const char* szError;
    };
    // GeoJSON errors name the feature, counting from 1, not a text line; "more than one active
    // line" concerns two features and names none. A file of Points alone is refused because
    // nothing in it is a line or polygon, while a Point among lines is only noted. A hole of two
    // points, a one-point line or a coordinate that is not a number refuses the whole file.
    const Case aCases[] = {
        {"ASCIIPLAN 1", "not JSON: illegal value at byte 1"},
        {R"({"type":"Feature"})", "not a GeoJSON FeatureCollection"},
        {R"({"type":"FeatureCollection","features":[1]})", "feature 1: not a Feature"},
        {R"({"type":"FeatureCollection","features":[)" + feature(R"({"type":"Point","coordinates":[0,0]})", "{}") + "]}",
         "feature 1: a Point is no line or polygon: the file holds no line or polygon"},
        {R"({"type":"FeatureCollection","features":[)" + feature(R"({"type":"Polygon","coordinates":[[[0,0],[5,0],[5,5]],[[1,1],[2,1]]]})", "{}")
             + "]}",
         "feature 1: bad object points"},
        {R"({"type":"FeatureCollection","features":[)" + feature(R"({"type":"LineString","coordinates":[[0,0],[10,"x"]]})", "{}") + "]}",
         "feature 1: bad coordinates"},
        {R"({"type":"FeatureCollection","features":[)" + feature(R"({"type":"LineString","coordinates":[[0,0]]})", "{}") + "]}",
         "feature 1: bad object points"},
        {R"({"type":"FeatureCollection","features":[)" + feature(lineGeometry, R"({"kind":"polygon"})") + "]}",
         "feature 1: kind and geometry differ"},
        {R"({"type":"FeatureCollection","features":[)" + feature(lineGeometry, R"({"active":true})") + "," + feature(lineGeometry, R"({"active":true})") + "]}",
         "more than one active line"},
        {R"({"type":"FeatureCollection","features":[)" + feature(R"({"type":"Polygon","coordinates":[[[0,0],[5,0],[5,5]]]})", R"({"active":true})") + "]}",
         "feature 1: a polygon is not activated"},
    };
    for (const Case& c : aCases) {
        strError.clear();
        // A refused file gives no plan at all, not a plan without the failing feature.
        EXPECT_FALSE(PlanModel::fromGeoJson(c.json, &strError)) << c.json.toStdString();
        EXPECT_EQ(strError, QLatin1String(c.szError)) << c.json.toStdString();
    }
}
