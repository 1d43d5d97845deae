// Plan editing in the 3-D view, driven by picks, pointer moves and context menus that the
// stand-in viewer server sends: selection, the menus, dragging a line, moving and deleting a
// vertex, the edit and parallels dialogs' requests, the active-line guard, line highlights and
// the zoom rectangle.
#include "PlanningFixture.h"

#include "OrlexViewer/EditObjDlg.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/OrlexViewerMenus.h"
#include "OrlexViewer/ParallelsDlg.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexObjs.h"
#include "PlanningLib.h"
#include "Projection/ProjEngine.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <functional>
#include <map>

using plantest::loggedRequests;
using viewertest::bodyOf;
using viewertest::LoggedBody;

namespace {

// Prefix of every line request the tests look for in the log. An action name follows it, then a
// comma and the action's parameters, as in editRequestOf below.
const QString kLines = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_");

// (east, north) pairs of a plan object.
std::vector<float> pointsOf(CPlanningLib& lib, std::uint64_t nId)
{
    // getPoints also fills a runtime text, which is thrown away; only the (east, north) list is
    // returned. MovingAVertex scans numbers until this comes back non-empty, so it counts on an
    // empty list for a number that holds no object.
    std::vector<float> points;
    QString strRuntime;
    lib.getPoints(nId, points, strRuntime);
    return points;
}

// Fixture for the editing tests. Its helpers wrap the harness sends and the library queries, so
// each test reads as a run of picks, pointer moves and menu choices. s_prompter and s_nViewerId
// come from PlanningLiveTest and are shared by every test of the suite. Settings a test gives the
// prompter, such as fillDialog, acceptDialog or the menus and boxes it logs, are still there in
// later tests unless something resets them.
class PlanEditingTest : public plantest::PlanningLiveTest
{
protected:
    // The projection file has to be in the data folder before PlanningLiveTest::SetUpTestSuite
    // starts the viewer, so it is written first.
    static void SetUpTestSuite()
    {
        platform::ensureWindowsEnvironment();
        // ASSERT_TRUE inside this void function returns from it on failure. The base suite set-up
        // below is then skipped and no live viewer is started. The proj text is passed on
        // unchanged.
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357"));
        PlanningLiveTest::SetUpTestSuite();
    }

    // `own` holds the event's own fields. The harness and viewer id are the suite's, so every
    // event goes to the one viewer under test.
    void sendEvent(const char* szType, const QJsonArray& own) { plantest::sendViewerEvent(harness(), s_nViewerId, szType, own); }
    // Tests call this after a run of picks and moves and before they read the library, the request
    // log or the messages sent. Those effects come back through the harness, not inside the call.
    void settle() { plantest::settle(harness(), viewer()); }
    // Id 0 is a pick away from any object. The tests use it to store a drag (pick(0, 15, 20)) and
    // to end Move line with a click.
    void pick(quint64 nId, double dX, double dY) { plantest::sendPick(harness(), s_nViewerId, nId, dX, dY); }
    void moveTo(double dX, double dY)
    {
        // The move goes as field 1, a struct list holding one position at (dX, dY, 0). Move line
        // takes its first move as the anchor. Move point counts every move, the first included
        // (see MovingAVertex).
        sendEvent("MouseMovedMessage",
                  QJsonArray{orlex_standin::listField(1, QStringLiteral("struct"), QJsonArray{plantest::positionLevels(dX, dY, 0)})});
    }
    // A context menu on an object; the entry is chosen by its text. Waits for the menu.
    void menu(quint64 nId, const QString& strChoice) { plantest::contextMenu(harness(), s_nViewerId, s_prompter, nId, strChoice); }
    // A plan line drawn through the library; its number.
    int addLine(std::vector<float> triples)
    {
        // The library takes (east, north, height) triples; see triplesOf for building them from
        // pairs.
        lib().newDremmLine(triples, 0);
        // The number returned is the highest line number after the add. It names the new line only
        // while each new line gets a number above every line already held;
        // PlanObjectsAreDrawnWithIdsOfTheirOwnRanges expects 1 in an empty plan.
        return highestOfClass(0);
    }
    int addPolygon(std::vector<float> triples)
    {
        lib().newDremmPolygon(triples, 0);
        // Polygons are class 5 in the library's isPlanObject; lines are class 0.
        return highestOfClass(5);
    }
    int highestOfClass(int nClass)
    {
        // 0 means no object of that class. The tests assert a positive number after each add.
        int nNumber = 0;
        // Each match overwrites the last, so the scan over the whole range leaves the highest
        // number of the class. isPlanObject gives -1 for a number that holds nothing, which never
        // equals a class asked for here.
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == nClass)
                nNumber = n;
        return nNumber;
    }
    // The points of every plan line, by number.
    std::map<int, std::vector<float>> linesNow()
    {
        // A std::map keyed by number keeps the lines in order, so a whole plan compares with one
        // expected map literal. Polygons are left out.
        std::map<int, std::vector<float>> lines;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
                lines[n] = pointsOf(lib(), static_cast<std::uint64_t>(n));
        return lines;
    }
    // An empty plan with nothing selected, as at the start of a test.
    void newPlan()
    {
        // The library clears the job first, then the viewer runs planning menu action 14 and the
        // traffic settles.
        lib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
        viewer()->planningMenuAction(14);
        settle();
        // The log is cleared last, so the requests made by the reset itself never reach a test's
        // log checks.
        plantest::clearRequestLog();
    }
    QString configurationValue(const char* szKey)
    {
        // sync first, so the state read includes every message sent so far; otherwise a
        // configuration change just made could be missed.
        harness().sync();
        const QJsonArray viewers = harness().control().state().value(QStringLiteral("viewers")).toArray();
        // Only the first viewer is read. A key that is missing gives an empty string
        // (QJsonValue::toString on an undefined value), which no test takes for "false".
        return viewers.first().toObject().value(QStringLiteral("configuration")).toObject().value(QLatin1String(szKey)).toString();
    }
    void pickAndWait(int nNumber, double dX, double dY)
    {
        const std::uint64_t nId = static_cast<std::uint64_t>(nNumber);
        // The selection before the pick is kept. The wait then ends on a change either way, so the
        // same helper serves a pick that selects and one that unselects.
        const bool bWas = lib().isSelected(nId);
        pick(static_cast<quint64>(nNumber), dX, dY);
        // If the pick leaves the selection as it was, the wait times out. The fatal failure only
        // returns from this helper, so the calling test goes on and records more failures.
        ASSERT_TRUE(viewertest::waitUntil([&] { return lib().isSelected(nId) != bWas; }));
    }
};

// The edit request an accepted, unchanged edit dialog gives for (east, north) pairs.
QString editRequestOf(const std::vector<float>& points)
{
    // Rows are numbered from 1, and every row ends with '&'. x_row takes the second of the pair
    // (north) and y_row the first (east), each with six decimals. For example, {10, 20} gives
    // "x_row1=20.000000&y_row1=10.000000&", as DialogRequests expects.
    QString strRequest = kLines + QStringLiteral("__editpoly__,");
    // i + 1 < size drops a trailing odd element instead of reading past the end.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        strRequest += QStringLiteral("x_row%1=%2&y_row%1=%3&")
                          .arg(i / 2 + 1)
                          .arg(QString::number(points[i + 1], 'f', 6), QString::number(points[i], 'f', 6));
    return strRequest;
}

// A 100 by 100 square as four (east, north) corners. The first corner is not repeated at the end.
const std::vector<float> kSquare{0, 0, 100, 0, 100, 100, 0, 100};

// Turns (east, north) pairs into the triples newDremmLine and newDremmPolygon take, with height 0.
// For example, {0, 0, 100, 0} gives {0, 0, 0, 100, 0, 0}.
std::vector<float> triplesOf(const std::vector<float>& points)
{
    std::vector<float> triples;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        triples.insert(triples.end(), {points[i], points[i + 1], 0});
    return triples;
}

TEST_F(PlanEditingTest, PlanObjectsAreDrawnWithIdsOfTheirOwnRanges)
{
    // The mark is taken before the add, so only the cubes and lines drawn for this line are
    // collected.
    const qint64 nFrom = markNow();
    // Four points give four vertex markers: one for each end and one for each of the two middle
    // vertices.
    const int nLine = addLine({0, 0, 0, 100, 0, 0, 200, 50, 0, 300, 0, 0});
    ASSERT_EQ(nLine, 1);
    QList<quint64> markers;
    for (const LoggedBody& cube : sent("CreateCubeMessage", nFrom))
        markers << static_cast<quint64>(cube.number(1, 0));
    EXPECT_EQ(markers, (QList<quint64>{100001, 401000, 401001, 200001}));
    const QList<LoggedBody> lines = sent("CreateLineMessage", nFrom);
    ASSERT_EQ(lines.size(), 1);
    // Field 1 of the CreateLineMessage carries the line's own number as its id, not a marker id.
    EXPECT_EQ(lines.front().number(1, 0), 1.0);
    // Text 7 of that field names the group the line is drawn in.
    EXPECT_EQ(lines.front().text(1, 7), QStringLiteral("Planning"));
    // Every plan id stays clear of the allocator (100 on) and the ship model (40000 to 44003).
    for (quint64 nId : markers)
        EXPECT_GT(nId, 100000u);
}

TEST_F(PlanEditingTest, PicksToggleSelectionAndMenusFollowIt)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0});
    // The pick only sends an event; selection changes when the viewer handles it, hence the wait.
    pick(static_cast<quint64>(nLine), 50, 0);
    ASSERT_TRUE(viewertest::waitUntil([&] { return lib().isSelected(static_cast<std::uint64_t>(nLine)); }));

    // An empty choice opens the menu and records its entries without choosing one.
    menu(static_cast<quint64>(nLine), QString());
    const QStringList lineEntries{"Activate line", "Deactivate line", "Reverse line", "Make parallels",
                                  "Select crossings", "Move line", "Move point", "Delete point",
                                  "Edit line", "Delete line", "Unselect line"};
    EXPECT_EQ(s_prompter.menus.last(), lineEntries);

    // The same pick again toggles the line back to unselected.
    pick(static_cast<quint64>(nLine), 50, 0);
    ASSERT_TRUE(viewertest::waitUntil([&] { return !lib().isSelected(static_cast<std::uint64_t>(nLine)); }));
    // A second deselecting pick leaves the count at 0: the menu away from objects is the empty one.
    menu(0, QString());
    EXPECT_EQ(s_prompter.menus.last(), (QStringList{"New line", "New polygon", "Unselect all"}));
    // One selectPlanObject call is logged per pick handled, so two picks give at least two.
    EXPECT_TRUE(plantest::loggedCalls(QStringLiteral("selectPlanObject")).size() >= 2);
}

TEST_F(PlanEditingTest, LeavingPlanningModeUnselectsTheLibrarysObjects)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0});
    pick(static_cast<quint64>(nLine), 50, 0);
    ASSERT_TRUE(viewertest::waitUntil([&] { return lib().isSelected(static_cast<std::uint64_t>(nLine)); }));

    // The unselect is checked at once, with no wait, so it happens inside togglePlanMode.
    viewer()->togglePlanMode(false, -1);
    EXPECT_FALSE(lib().isSelected(static_cast<std::uint64_t>(nLine)));
    // Back in planning mode nothing is selected: the menu offers no line entries.
    viewer()->togglePlanMode(true, -1);
    menu(0, QString());
    EXPECT_EQ(s_prompter.menus.last(), (QStringList{"New line", "New polygon", "Unselect all"}));
}

TEST_F(PlanEditingTest, MenuEntriesByClassAndSelection)
{
    using orlex_menus::planningEntries;
    // Separators are entries with empty text; they are written "-" so one string list holds a
    // whole menu.
    auto texts = [](const std::vector<orlex_menus::MenuEntry>& entries) {
        QStringList list;
        for (const auto& e : entries)
            list << (e.text.isEmpty() ? QStringLiteral("-") : e.text);
        return list;
    };
    const QStringList lineEntries{"Activate line", "Deactivate line", "Reverse line", "Make parallels",
                                  "Select crossings", "Move line", "Move point", "Delete point",
                                  "Edit line", "Delete line", "Unselect line"};
    // nClass is the class under the pointer (0 line, 5 polygon, -1 no object). The counts are of
    // the selected objects in all and of the lines and polygons among them.
    struct Case {
        int nClass, nNumSelected, nLines, nPolygons;
        QStringList expected;
    };
    // The last argument of planningEntries is true in all of these, the menu in planning mode. Two
    // lines selected under a line give no menu at all.
    const Case aCases[] = {
        {0, 1, 1, 0, lineEntries},
        {0, 1, 1, 1, lineEntries + QStringList{"Fill polygon"}},
        {0, 2, 2, 0, {}},
        {5, 0, 0, 1, {"New line", "New polygon", "-", "Edit polygon", "Delete polygon", "Unselect all"}},
        {5, 1, 1, 1, {"New line", "New polygon", "-", "Fill polygon", "Keep lines inside", "Keep lines outside", "Unselect all"}},
        {5, 3, 3, 1, {"New line", "New polygon", "-", "Keep lines inside", "Keep lines outside", "Unselect all"}},
        {-1, 0, 0, 0, {"New line", "New polygon", "Unselect all"}},
        {-1, 1, 1, 0, QStringList{"New line", "New polygon", "-"} + lineEntries},
        {-1, 2, 2, 0, {"New line", "New polygon", "-", "Reverse line", "Connect lines", "Delete lines", "Unselect all"}},
        {-1, 0, 0, 3, {"New line", "New polygon", "-", "Delete polygons", "Unselect all"}},
        {-1, 1, 1, 1, {"New line", "New polygon", "-", "Fill polygon", "Keep lines inside", "Keep lines outside", "Unselect all"}},
        {-1, 2, 2, 1, {"New line", "New polygon", "-", "Keep lines inside", "Keep lines outside", "Delete objects", "Unselect All"}},
        {-1, 1, 1, 2, {"New line", "New polygon", "-", "Delete objects", "Unselect all"}},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(texts(planningEntries(c.nClass, c.nNumSelected, c.nLines, c.nPolygons, true)), c.expected)
            << c.nClass << " " << c.nLines << " " << c.nPolygons;
    // Away from objects and out of planning mode there is nothing to offer.
    EXPECT_TRUE(planningEntries(-1, 0, 0, 0, false).empty()) << "away from objects only in planning mode";
    // Only the last entry of each calibration menu is checked.
    EXPECT_EQ(texts(orlex_menus::calibEntries(2)).last(), QStringLiteral("Show Cross Lines"));
    EXPECT_EQ(texts(orlex_menus::calibEntries(0)).last(), QStringLiteral("Calibrate"));
    EXPECT_TRUE(orlex_menus::generalEntries(3).empty());

    // Vertex markers of line 7 (a plan line), and ids around them that are none.
    auto lineSeven = [](std::uint64_t n) { return n == 7 ? 0 : n == 8 ? 5 : -1; };
    const std::pair<std::uint64_t, int> aIds[] = {{7, 0},      {8, 5},      {100007, 2}, {500007, 2}, {200007, 2},
                                                  {407000, 2}, {407003, 2}, {408000, -1}, {100008, -1}, {9, -1}};
    for (const auto& [nId, nClass] : aIds)
        EXPECT_EQ(orlex_menus::pickedPlanClass(nId, lineSeven), nClass) << nId;
}

TEST_F(PlanEditingTest, DraggingALineMovesItAndStoresItOnTheNextPick)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0});
    pick(static_cast<quint64>(nLine), 50, 0);
    // The line was selected by the pick above. Move line starts a drag that follows the pointer.
    menu(static_cast<quint64>(nLine), QStringLiteral("Move line"));
    const qint64 nFrom = markNow();
    // The first move only sets the anchor; no UpdateLineMessage follows it.
    moveTo(10, 10);
    // The line moves by the difference from the anchor, (15, 20) − (10, 10) = (5, 10). (0,
    // 0)–(100, 0) is drawn at (5, 10)–(105, 10).
    moveTo(15, 20);
    settle();
    const QList<LoggedBody> drawn = sent("UpdateLineMessage", nFrom);
    ASSERT_EQ(drawn.size(), 1);
    // Field 2's first struct holds the positions as one flat x, y, z list.
    const QJsonArray positions = drawn.front().structAt(2, 0).list(0, 1);
    EXPECT_EQ(positions, (QJsonArray{5.0, 10.0, 0.0, 105.0, 10.0, 0.0}));

    // A pick away from objects ends the drag and stores the line as drawn.
    pick(0, 15, 20);
    settle();
    EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nLine)), (std::vector<float>{5, 10, 105, 10}));
    // The store goes through the library's __deleteSelection__ request.
    EXPECT_TRUE(loggedRequests().contains(kLines + QStringLiteral("__deleteSelection__")));
}

TEST_F(PlanEditingTest, ContextMenuDuringALineDragPutsTheLineBack)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0});
    pick(static_cast<quint64>(nLine), 50, 0);
    menu(static_cast<quint64>(nLine), QStringLiteral("Move line"));
    moveTo(10, 10);
    moveTo(30, 10);
    settle();
    const qint64 nFrom = markNow();
    // The count before the right-click shows whether a menu opened.
    const int nMenus = s_prompter.menus.size();
    // A right-click during the drag draws the line back where the plan has it. No menu opens and
    // the plan keeps its points.
    sendEvent("ShowContextMenuMessage", QJsonArray());
    ASSERT_TRUE(viewertest::waitUntil([&] { return !sent("UpdateLineMessage", nFrom).isEmpty(); }));
    EXPECT_EQ(sent("UpdateLineMessage", nFrom).front().structAt(2, 0).list(0, 1), (QJsonArray{0.0, 0.0, 0.0, 100.0, 0.0, 0.0}));
    EXPECT_EQ(s_prompter.menus.size(), nMenus) << "no menu";
    EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nLine)), (std::vector<float>{0, 0, 100, 0}));
}

// "Move line" ended by a click or cancelled by a right-click before the pointer moved: the plan
// and the view keep the line as it was.
TEST_F(PlanEditingTest, LineMoveEndedBeforeThePointerMovedKeepsTheLine)
{
    const struct {
        const char* szEnd;
        bool bClick;
    } aCases[] = {{"click", true}, {"right-click", false}};
    // Each case starts from an empty plan, so the line drawn is the only line linesNow finds.
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szEnd);
        newPlan();
        const int nLine = addLine({0, 0, 0, 100, 0, 0, 200, 50, 0});
        pickAndWait(nLine, 50, 0);
        menu(static_cast<quint64>(nLine), QStringLiteral("Move line"));
        const qint64 nFrom = markNow();
        const int nMenus = s_prompter.menus.size();
        // The click lands away from objects at (40, 40); no pointer move came before it.
        if (c.bClick)
            pick(0, 40, 40);
        else
            sendEvent("ShowContextMenuMessage", QJsonArray());
        settle();
        // No anchor was set, so neither end of the move changes the line.
        EXPECT_EQ(linesNow(), (std::map<int, std::vector<float>>{{nLine, {0, 0, 100, 0, 200, 50}}}));
        EXPECT_FALSE(loggedRequests().contains(kLines + QStringLiteral("__deleteSelection__")));
        // Any redraw must show the plan's own points; the loop passes when nothing was redrawn.
        for (const LoggedBody& drawn : sent("UpdateLineMessage", nFrom))
            EXPECT_EQ(drawn.structAt(2, 0).list(0, 1), (QJsonArray{0.0, 0.0, 0.0, 100.0, 0.0, 0.0, 200.0, 50.0, 0.0}));
        EXPECT_EQ(s_prompter.menus.size(), nMenus) << "no menu";
        // Pointer moves are no longer asked for once the move has ended.
        EXPECT_EQ(configurationValue("NotifyMouseMove"), QStringLiteral("false"));
    }
}

// A plan edit under way when planning is left or another mode is taken ends there: the line is
// drawn as the plan has it, the pointer is no longer reported for it, and later moves and picks
// leave the plan alone.
TEST_F(PlanEditingTest, LeavingPlanningOrTakingAnotherModeEndsAPlanEdit)
{
    const std::vector<float> kLine{0, 0, 100, 0, 200, 0};
    // The marker of the line's second point, its first middle vertex (100, 0).
    auto middle = [](int nLine) { return plan_ids::kInnerVertexBase + 1000u * static_cast<quint64>(nLine); };
    const struct {
        const char* szEdit;
        std::function<void(int nLine)> start;
    } aEdits[] = {
        {"Move line",
         [&](int nLine) {
             menu(static_cast<quint64>(nLine), QStringLiteral("Move line"));
             moveTo(10, 10);
             moveTo(30, 40);
         }},
        {"Move point",
         [&](int nLine) {
             menu(static_cast<quint64>(nLine), QStringLiteral("Move point"));
             // Picking the middle marker takes that vertex; the move after it drags the vertex.
             pick(middle(nLine), 100, 0);
             moveTo(110, 40);
         }},
        {"Delete point", [&](int nLine) { menu(static_cast<quint64>(nLine), QStringLiteral("Delete point")); }},
    };
    const struct {
        const char* szMode;
        std::function<void(bool bOn)> toggle; // the mode taken (on) or planning left
    } aModes[] = {
        {"planning off", [&](bool bOn) { viewer()->togglePlanMode(!bOn, -1); }},
        {"measuring on", [&](bool bOn) { viewer()->toggleMeasDist(bOn); }},
        {"user objects on", [&](bool bOn) { viewer()->toggleUserMode(bOn, -1); }},
        {"point selection on", [&](bool bOn) { viewer()->togglePointSelection(bOn); }},
    };
    // Three edits × four modes gives twelve runs, each on a new plan with one three-point line.
    for (const auto& edit : aEdits) {
        for (const auto& mode : aModes) {
            SCOPED_TRACE(std::string(edit.szEdit) + ", " + mode.szMode);
            // Planning is switched on at the start of every run, as a run ends with the mode put
            // back.
            viewer()->togglePlanMode(true, -1);
            newPlan();
            const int nLine = addLine(triplesOf(kLine));
            pickAndWait(nLine, 50, 0);
            edit.start(nLine);
            settle();

            qint64 nFrom = markNow();
            // The moment of interest: the edit under way is ended by the mode change alone.
            mode.toggle(true);
            EXPECT_EQ(configurationValue("NotifyMouseMove"), QStringLiteral("false"));
            // Any redraw puts the line back at its stored points, (0, 0), (100, 0), (200, 0).
            for (const LoggedBody& drawn : sent("UpdateLineMessage", nFrom))
                EXPECT_EQ(drawn.structAt(2, 0).list(0, 1), (QJsonArray{0.0, 0.0, 0.0, 100.0, 0.0, 0.0, 200.0, 0.0, 0.0}));

            nFrom = markNow();
            // These moves, a pick on the middle marker that would take a vertex, and a pick away
            // that would store must all be ignored now.
            moveTo(150, 80);
            moveTo(160, 90);
            pick(middle(nLine), 100, 0);
            pick(0, 160, 90);
            settle();
            EXPECT_TRUE(sent("UpdateLineMessage", nFrom).isEmpty()) << "the line no longer follows the pointer";
            EXPECT_EQ(linesNow(), (std::map<int, std::vector<float>>{{nLine, kLine}}));
            // Puts the mode back, so the next run starts in planning mode with no other mode on.
            mode.toggle(false);
        }
    }
}

// A request the user-object menu left for the next pick ends with the mode: back in the mode, a
// pick selects, and deletes or places nothing.
TEST_F(PlanEditingTest, PendingUserObjectRequestsEndWithTheirMode)
{
    // Planning mode is left first, so the user-object menus are shown instead of the planning
    // ones.
    viewer()->togglePlanMode(false, -1);
    viewer()->toggleUserMode(true, -1);
    COrlexObjs* pObjects = viewer()->getObjectLibrary();
    ASSERT_NE(pObjects, nullptr);
    for (const char* szEntry : {"Delete object", "Point", "Create marker"}) {
        SCOPED_TRACE(szEntry);
        // A new point for each entry, since the first case would otherwise take it away.
        const std::uint64_t nPoint = pObjects->newDremmPoint({1.0f, 2.0f}, true, 0, false, QStringLiteral("p"), 0);
        ASSERT_NE(nPoint, 0u);
        // Choosing the entry from the menu away from objects leaves it waiting for the next pick.
        menu(0, QLatin1String(szEntry));
        viewer()->toggleUserMode(false, -1);
        // The mode is left and taken again between the choice and the pick.
        viewer()->toggleUserMode(true, -1);
        const qint64 nFrom = markNow();
        pick(nPoint, 100000, 200000);
        settle();
        EXPECT_TRUE(pObjects->isPlanObject(nPoint)) << "the picked object is still there";
        // No Create* message since the mark means neither Point nor Create marker placed anything.
        EXPECT_TRUE(harness().receivedTypes(nFrom).filter(QStringLiteral("Create")).isEmpty()) << "nothing placed";
        // The point is deleted so the next entry starts with only its own point.
        pObjects->deleteObj(nPoint, true, false);
    }
    viewer()->toggleUserMode(false, -1);
}

// The moved vertex ends where the pointer was last reported, whatever the first move was.
TEST_F(PlanEditingTest, MovingAVertex)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0, 200, 0, 0});
    pick(static_cast<quint64>(nLine), 50, 0);
    menu(static_cast<quint64>(nLine), QStringLiteral("Move point"));
    // The marker of the second of three points, (100, 0).
    const std::uint64_t nMiddle = plan_ids::kInnerVertexBase + 1000u * static_cast<std::uint64_t>(nLine);
    pick(nMiddle, 100, 0); // takes the vertex
    moveTo(104, 15);       // every move counts, the first too
    moveTo(110, 40);
    pick(nMiddle, 110, 40); // stores
    settle();
    // The wait is for the store to settle: nothing of the line class selected and number 1 holding
    // a line again.
    ASSERT_TRUE(viewertest::waitUntil([&] { return lib().getNumSelected(1) == 0 && lib().isPlanObject(1) == 0; }));
    std::vector<float> stored;
    // The line is looked up as the first number with points, without assuming it kept its number.
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber && stored.empty(); ++n)
        stored = pointsOf(lib(), static_cast<std::uint64_t>(n));
    // Only the middle vertex changed, to the last reported position (110, 40).
    EXPECT_EQ(stored, (std::vector<float>{0, 0, 110, 40, 200, 0}));
}

TEST_F(PlanEditingTest, DeletingAVertexWaitsForAVertexOfTheLine)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0, 200, 0, 0, 300, 0, 0});
    // A second line, so the test also shows the delete acts on the line the request was made for.
    addLine({0, 50, 0, 100, 50, 0, 200, 50, 0});
    pick(static_cast<quint64>(nLine), 50, 0);
    // A four-point line, so Delete point is allowed and waits for a vertex.
    menu(static_cast<quint64>(nLine), QStringLiteral("Delete point"));
    // Not a vertex: the request stays pending.
    pick(static_cast<quint64>(nLine), 50, 0);
    settle();
    // Four points are still eight floats: a pick on the line itself deleted nothing.
    EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nLine)).size(), 8u);
    // Offset 1 is the second middle marker, the third point (200, 0).
    pick(plan_ids::kInnerVertexBase + 1000u * static_cast<std::uint64_t>(nLine) + 1, 200, 0);
    settle();
    // Lines are collected by content, since the edited line's number may change.
    std::vector<std::vector<float>> lines;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
        if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
            lines.push_back(pointsOf(lib(), static_cast<std::uint64_t>(n)));
    EXPECT_EQ(lines.size(), 2u);
    // (200, 0) is gone and the first line is the three points left; the other line is untouched.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::vector<float>{0, 0, 100, 0, 300, 0}), lines.end());
}

// Before the view's scale is known, a marker of another line met while Delete point waits stands
// for the line's own vertex at the marker's place, one the lines share.
TEST_F(PlanEditingTest, DeletePointAtAVertexSharedBeforeTheScaleIsKnown)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0, 200, 0, 0});
    // The lines meet at (200, 0): the first line's last point is the second line's first.
    const int nNext = addLine({200, 0, 0, 300, 100, 0});
    pickAndWait(nLine, 50, 0);
    menu(static_cast<quint64>(nLine), QStringLiteral("Delete point"));
    // The click meets the second line's first-end marker near (200, 0).
    pick(plan_ids::kFirstVertexBase + static_cast<quint64>(nNext), 201, 1);
    settle();
    // The first line loses its own (200, 0). The second line keeps both its points.
    EXPECT_EQ(linesNow(), (std::map<int, std::vector<float>>{{nLine, {0, 0, 100, 0}}, {nNext, {200, 0, 300, 100}}}));
}

// A closed line (its last point on its first, as Make parallels takes it) has one vertex at both
// ends: Move point there moves both, whichever end's marker the click meets, and Delete point takes
// it from both, the line closing at its next vertex. A closed line that would keep fewer than three
// points loses none, with a word, and the request ends. A vertex in the middle, and the ends of a
// line that is not closed (a line out and back over three points among them), are edited alone.
TEST_F(PlanEditingTest, AVertexEditAtTheVertexThatClosesALineKeepsItClosed)
{
    // A square whose fifth point repeats the first, so it closes at (0, 0).
    const std::vector<float> kClosed{0, 0, 100, 0, 100, 100, 0, 100, 0, 0};
    // A closed triangle: four points, three distinct.
    const std::vector<float> kTriangle{0, 0, 100, 0, 100, 100, 0, 0};
    // First and Last are the end markers. Second is the first middle marker, the line's second
    // point.
    enum Marker { First, Last, Second };
    struct Row {
        const char* szWhat;
        std::vector<float> line;
        const char* szEdit;
        Marker eMarker;
        QPointF at;                // the vertex clicked; a vertex moved goes to (-20, -30)
        std::vector<float> after;  // the line's points after the edit
        const char* szSaid;        // empty: nothing said
    };
    // Deleting (0, 0) from kClosed removes it from both ends and closes the line at the next
    // vertex, (100, 0): {100, 0, 100, 100, 0, 100, 100, 0}. The triangle would keep two distinct
    // points, below three, so the delete is refused.
    const Row rows[] = {
        {"Move point, the first end's marker", kClosed, "Move point", First, {0, 0}, {-20, -30, 100, 0, 100, 100, 0, 100, -20, -30}, ""},
        {"Move point, the last end's marker", kClosed, "Move point", Last, {0, 0}, {-20, -30, 100, 0, 100, 100, 0, 100, -20, -30}, ""},
        {"Move point, a vertex in the middle", kClosed, "Move point", Second, {100, 0}, {0, 0, -20, -30, 100, 100, 0, 100, 0, 0}, ""},
        {"Move point, the first end of an open line", {0, 0, 100, 0, 200, 0}, "Move point", First, {0, 0}, {-20, -30, 100, 0, 200, 0}, ""},
        {"Move point, the first end of a line out and back", {0, 0, 100, 0, 0, 0}, "Move point", First, {0, 0}, {-20, -30, 100, 0, 0, 0}, ""},
        {"Delete point, the first end's marker", kClosed, "Delete point", First, {0, 0}, {100, 0, 100, 100, 0, 100, 100, 0}, ""},
        {"Delete point, the last end's marker", kClosed, "Delete point", Last, {0, 0}, {100, 0, 100, 100, 0, 100, 100, 0}, ""},
        {"Delete point, a vertex in the middle", kClosed, "Delete point", Second, {100, 0}, {0, 0, 100, 100, 0, 100, 0, 0}, ""},
        {"Delete point, the first end of an open line", {0, 0, 100, 0, 200, 0, 300, 0}, "Delete point", First, {0, 0}, {100, 0, 200, 0, 300, 0}, ""},
        {"Delete point, a closed triangle's closing vertex", kTriangle, "Delete point", First, {0, 0}, kTriangle,
         "Delete point was refused: a closed line keeps at least three points."},
        {"Delete point, a vertex in the middle of a closed triangle", kTriangle, "Delete point", Second, {100, 0}, kTriangle,
         "Delete point was refused: a closed line keeps at least three points."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        newPlan();
        std::vector<float> triples;
        // The same pair-to-triple build as triplesOf.
        for (std::size_t i = 0; i + 1 < row.line.size(); i += 2)
            triples.insert(triples.end(), {row.line[i], row.line[i + 1], 0});
        const int nLine = addLine(triples);
        ASSERT_GT(nLine, 0);
        const std::uint64_t nNumber = static_cast<std::uint64_t>(nLine);
        // Inner markers of a line start at kInnerVertexBase + 1000 × number, so Second is that
        // base with no offset.
        const quint64 nMarker = row.eMarker == First  ? plan_ids::kFirstVertexBase + nNumber
                                : row.eMarker == Last ? plan_ids::kLastVertexBase + nNumber
                                                      : plan_ids::kInnerVertexBase + 1000u * nNumber;
        // The spy starts before the menu, so only this row's status texts are counted.
        QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
        menu(static_cast<quint64>(nLine), QLatin1String(row.szEdit));
        pick(nMarker, row.at.x(), row.at.y());
        // A moved vertex goes through (-10, -10) to (-20, -30) before a pick away stores it. A
        // delete takes effect on the marker pick alone.
        if (QLatin1String(row.szEdit) == QLatin1String("Move point")) {
            moveTo(-10, -10);
            moveTo(-20, -30);
            pick(0, -20, -30); // stores
        }
        settle();
        const std::map<int, std::vector<float>> now = linesNow();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now.begin()->second, row.after);
        QStringList lstSaid;
        // Only status texts containing "was " are the refusal words; other status texts are
        // ignored.
        for (const QList<QVariant>& said : status)
            if (said.first().toString().contains(QLatin1String("was ")))
                lstSaid << said.first().toString();
        EXPECT_EQ(lstSaid, *row.szSaid ? QStringList{QLatin1String(row.szSaid)} : QStringList());
        // The selection of the line class is empty after each edit, refused ones included.
        EXPECT_EQ(lib().getNumSelected(1), 0);
        // A refused delete ends the request: another vertex clicked is no delete.
        if (*row.szSaid) {
            // After a refusal, a pick on the second point's marker must delete nothing, since no
            // request is waiting.
            pick(plan_ids::kInnerVertexBase + 1000u * nNumber, 100, 0);
            settle();
            EXPECT_EQ(pointsOf(lib(), nNumber), row.after);
        }
    }
}

// A point held twice in a row is one vertex. Connect lines joins two lines that meet at one vertex
// (lines that do not meet keep all their points), and Move point and Delete point act on every
// copy of the vertex clicked, whichever copy's marker the click meets: at the joint of lines
// connected, at a closed line's closing vertex held twice, at a vertex a file holds twice in a
// line's middle or at its first end. A line of two vertices, one held twice, keeps them.
TEST_F(PlanEditingTest, APointHeldTwiceInARowIsOneVertex)
{
    // The closing point (0, 0) is held twice at the end, so it appears three times in all.
    const std::vector<float> kClosedTwice{0, 0, 100, 0, 100, 100, 0, 100, 0, 0, 0, 0};
    const std::vector<float> kTriangleTwice{0, 0, 100, 0, 100, 100, 0, 0, 0, 0};
    // (100, 0) is held twice in the middle.
    const std::vector<float> kMiddleTwice{0, 0, 100, 0, 100, 0, 200, 100};
    // For Inner, nVertex counts middle markers from 1, so the marker offset is nVertex − 1. With
    // kMiddleTwice, 1 is the first copy of (100, 0) and 2 the second.
    enum Marker { First, Last, Inner };
    struct Row {
        const char* szWhat;
        std::vector<std::vector<float>> drawn; // two: connected from the menu into the line edited
        std::vector<float> line;               // the line edited
        const char* szEdit;
        Marker eMarker;
        int nVertex;               // of an inner marker
        QPointF at;                // the vertex clicked; a vertex moved goes to (150, -50)
        std::vector<float> after;  // the line's points after the edit
        const char* szSaid;        // a word or a box; empty: nothing said
    };
    // Connecting {0, 0, 100, 0} with {100, 0, 200, 0, 200, 100} keeps the joint (100, 0) once.
    // Lines that do not meet keep all four points. Moving a closed vertex held twice moves all
    // three copies to (150, -50). A refused delete is a status word for a closed line, and a box
    // with the title and text joined by '|' for a line of two vertices.
    const Row rows[] = {
        {"Connect lines, Move point at the joint", {{0, 0, 100, 0}, {100, 0, 200, 0, 200, 100}}, {0, 0, 100, 0, 200, 0, 200, 100},
         "Move point", Inner, 1, {100, 0}, {0, 0, 150, -50, 200, 0, 200, 100}, ""},
        {"Connect lines, Delete point at the joint", {{0, 0, 100, 0}, {100, 0, 200, 0, 200, 100}}, {0, 0, 100, 0, 200, 0, 200, 100},
         "Delete point", Inner, 1, {100, 0}, {0, 0, 200, 0, 200, 100}, ""},
        {"Connect lines, the first ending on a point held twice", {{0, 0, 100, 0, 100, 0}, {100, 0, 200, 0, 200, 100}},
         {0, 0, 100, 0, 200, 0, 200, 100}, "Delete point", Inner, 1, {100, 0}, {0, 0, 200, 0, 200, 100}, ""},
        {"Connect lines of lines that do not meet", {{0, 0, 100, 0}, {150, 0, 200, 100}}, {0, 0, 100, 0, 150, 0, 200, 100},
         "Delete point", Inner, 1, {100, 0}, {0, 0, 150, 0, 200, 100}, ""},
        {"Move point, a closed line's closing vertex held twice, the first end's marker", {}, kClosedTwice, "Move point", First, 0,
         {0, 0}, {150, -50, 100, 0, 100, 100, 0, 100, 150, -50, 150, -50}, ""},
        {"Move point, a closed line's closing vertex held twice, the last end's marker", {}, kClosedTwice, "Move point", Last, 0,
         {0, 0}, {150, -50, 100, 0, 100, 100, 0, 100, 150, -50, 150, -50}, ""},
        {"Delete point, a closed line's closing vertex held twice, the first end's marker", {}, kClosedTwice, "Delete point", First,
         0, {0, 0}, {100, 0, 100, 100, 0, 100, 100, 0}, ""},
        {"Delete point, a closed line's closing vertex held twice, the last end's marker", {}, kClosedTwice, "Delete point", Last, 0,
         {0, 0}, {100, 0, 100, 100, 0, 100, 100, 0}, ""},
        {"Delete point, a closed triangle's closing vertex held twice", {}, kTriangleTwice, "Delete point", Last, 0, {0, 0},
         kTriangleTwice, "Delete point was refused: a closed line keeps at least three points."},
        {"Move point, a middle vertex held twice, its first copy's marker", {}, kMiddleTwice, "Move point", Inner, 1, {100, 0},
         {0, 0, 150, -50, 150, -50, 200, 100}, ""},
        {"Move point, a middle vertex held twice, its second copy's marker", {}, kMiddleTwice, "Move point", Inner, 2, {100, 0},
         {0, 0, 150, -50, 150, -50, 200, 100}, ""},
        {"Delete point, a middle vertex held twice, its first copy's marker", {}, kMiddleTwice, "Delete point", Inner, 1, {100, 0},
         {0, 0, 200, 100}, ""},
        {"Delete point, a middle vertex held twice, its second copy's marker", {}, kMiddleTwice, "Delete point", Inner, 2, {100, 0},
         {0, 0, 200, 100}, ""},
        {"Delete point, an open line's first end held twice", {}, {0, 0, 0, 0, 100, 0, 200, 0}, "Delete point", Inner, 1, {0, 0},
         {100, 0, 200, 0}, ""},
        {"Delete point, a line of two vertices, one held twice", {}, {0, 0, 100, 0, 100, 0}, "Delete point", Last, 0, {100, 0},
         {0, 0, 100, 0, 100, 0}, "Planning|Cannot delete point from line with less than 3 points"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        newPlan();
        int nLine = 0;
        // Rows with no lines to draw edit the file's line as it is. The others draw two lines and
        // connect them first.
        if (row.drawn.empty()) {
            nLine = addLine(triplesOf(row.line));
        } else {
            nLine = addLine(triplesOf(row.drawn.front()));
            const int nNext = addLine(triplesOf(row.drawn.back()));
            pickAndWait(nLine, 50, 0);
            pickAndWait(nNext, 150, 0);
            // Connect lines is chosen away from objects, with both lines selected.
            menu(0, QStringLiteral("Connect lines"));
            settle();
            // The connected line keeps the first line's number; the second line is gone.
            EXPECT_EQ(linesNow(), (std::map<int, std::vector<float>>{{nLine, row.line}})) << "the lines connected";
        }
        ASSERT_GT(nLine, 0);
        const std::uint64_t nNumber = static_cast<std::uint64_t>(nLine);
        // Same marker choice as above, with the row's offset for an inner marker.
        const quint64 nMarker = row.eMarker == First  ? plan_ids::kFirstVertexBase + nNumber
                                : row.eMarker == Last ? plan_ids::kLastVertexBase + nNumber
                                                      : plan_ids::kInnerVertexBase + 1000u * nNumber + (row.nVertex - 1);
        QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
        // The box count before the edit, so only this row's boxes are taken below.
        const int nBoxes = s_prompter.boxes.size();
        menu(static_cast<quint64>(nLine), QLatin1String(row.szEdit));
        pick(nMarker, row.at.x(), row.at.y());
        if (QLatin1String(row.szEdit) == QLatin1String("Move point")) {
            moveTo(100, -20);
            moveTo(150, -50);
            pick(0, 150, -50); // stores
        }
        settle();
        const std::map<int, std::vector<float>> now = linesNow();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now.begin()->second, row.after);
        // Boxes come first, then the status words, as a row expects at most one of them.
        QStringList lstSaid = s_prompter.boxes.mid(nBoxes);
        for (const QList<QVariant>& said : status)
            if (said.first().toString().contains(QLatin1String("was ")))
                lstSaid << said.first().toString();
        EXPECT_EQ(lstSaid, *row.szSaid ? QStringList{QLatin1String(row.szSaid)} : QStringList());
        EXPECT_EQ(lib().getNumSelected(1), 0);
    }
}

// "Keep lines inside" and "Fill polygon" want a polygon and a line selected together; an edit of
// the line changes that line only.
TEST_F(PlanEditingTest, EditingALineLeavesAPolygonSelectedBesideItAlone)
{
    struct Case {
        const char* szEntry;
        std::function<void(int nLine)> finish;
        std::vector<float> line; // empty: the line is gone
    };
    // The marker of the line's second point (100, 0).
    auto middle = [](int nLine) { return plan_ids::kInnerVertexBase + 1000u * static_cast<quint64>(nLine); };
    const Case aCases[] = {
        {"Move point",
         [&](int nLine) {
             pick(middle(nLine), 100, 0);
             // For Move point every move counts, so this first move to (100, 0) leaves the vertex
             // where it was.
             moveTo(100, 0);
             moveTo(110, 40);
             pick(middle(nLine), 110, 40);
         },
         {0, 0, 110, 40, 200, 0}},
        {"Move line",
         [&](int) {
             // For Move line the first move is the anchor. The line moves by (5, 10), so (0, 0),
             // (100, 0), (200, 0) become (5, 10), (105, 10), (205, 10).
             moveTo(10, 10);
             moveTo(15, 20);
             pick(0, 15, 20);
         },
         {5, 10, 105, 10, 205, 10}},
        {"Delete point", [&](int nLine) { pick(middle(nLine), 100, 0); }, {0, 0, 200, 0}},
        {"Delete line", [](int) {}, {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szEntry);
        newPlan();
        const int nPolygon = addPolygon(triplesOf(kSquare));
        const int nLine = addLine({0, 0, 0, 100, 0, 0, 200, 0, 0});
        // The polygon is picked first, so both objects are selected when the line's menu opens.
        pickAndWait(nPolygon, 50, 50);
        pickAndWait(nLine, 50, 0);
        menu(static_cast<quint64>(nLine), QLatin1String(c.szEntry));
        c.finish(nLine);
        settle();

        const std::map<int, std::vector<float>> lines = linesNow();
        EXPECT_EQ(lines.size(), c.line.empty() ? 0u : 1u);
        // Guarded so a wrong count is reported without reading the map's first entry.
        if (lines.size() == 1 && !c.line.empty()) {
            EXPECT_EQ(lines.begin()->second, c.line);
        }
        EXPECT_EQ(lib().isPlanObject(static_cast<std::uint64_t>(nPolygon)), 5) << "the polygon is still there";
        EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nPolygon)), kSquare);
        EXPECT_TRUE(lib().isSelected(static_cast<std::uint64_t>(nPolygon))) << "and still selected";
        // The next menu on the polygon knows it is the one selected object.
        menu(static_cast<quint64>(nPolygon), QString());
        // These are the entries planningEntries gives for a polygon under the pointer with no line
        // and one polygon counted.
        EXPECT_EQ(s_prompter.menus.last(),
                  (QStringList{"New line", "New polygon", "-", "Edit polygon", "Delete polygon", "Unselect all"}));
    }
}

TEST_F(PlanEditingTest, EditLineWithAPolygonAlsoSelectedEditsTheLine)
{
    const int nPolygon = addPolygon(triplesOf(kSquare));
    const int nLine = addLine({0, 0, 0, 100, 0, 0, 200, 0, 0});
    pickAndWait(nPolygon, 50, 50);
    pickAndWait(nLine, 50, 0);
    s_prompter.fillDialog = [](QDialog& dialog) {
        // Row 1 is the second vertex. Setting column 1 to 40 turns (100, 0) into (100, 40), as the
        // check below shows.
        if (auto* pEdit = qobject_cast<CEditObjDlg*>(&dialog))
            pEdit->table()->item(1, 1)->setText(QStringLiteral("40"));
    };
    menu(static_cast<quint64>(nLine), QStringLiteral("Edit line"));
    settle();
    EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nLine)), (std::vector<float>{0, 0, 100, 40, 200, 0}));
    EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nPolygon)), kSquare);
}

// The object under the pointer is the one the menu's entry edits or deletes, whatever was picked
// before; away from objects the line entries act on the one selected line.
TEST_F(PlanEditingTest, TheMenusObjectIsTheOneActedOn)
{
    // A second polygon beside the square, so "the object under the pointer" can be told apart from
    // "an object selected".
    const std::vector<float> kOther{200, 0, 300, 0, 300, 100};
    const std::vector<float> kLineA{0, 200, 100, 200, 200, 250};
    const std::vector<float> kLineB{0, 300, 100, 300};
    struct Case {
        const char* szWhat;
        std::function<void(int nSquare, int nOther, int nLineA, int nLineB)> act;
        // Null: no dialog opens, and no __editpoly__ is checked.
        const std::vector<float>* pEdited; // the points the edit dialog shows, when one opens
        bool bSquareKept;
    };
    const Case aCases[] = {
        {"Edit polygon after a line was picked and unpicked",
         [&](int nSquare, int, int nLineA, int) {
             pickAndWait(nLineA, 0, 200);
             // The same line picked twice: selected, then unselected again.
             pickAndWait(nLineA, 0, 200);
             menu(static_cast<quint64>(nSquare), QStringLiteral("Edit polygon"));
         },
         &kSquare, true},
        {"Edit polygon on the polygon picked first",
         [&](int nSquare, int nOther, int, int) {
             pickAndWait(nSquare, 50, 50);
             pickAndWait(nOther, 250, 50);
             menu(static_cast<quint64>(nSquare), QStringLiteral("Edit polygon"));
         },
         &kSquare, true},
        {"Delete polygon with another polygon selected",
         [&](int nSquare, int nOther, int, int) {
             pickAndWait(nSquare, 50, 50);
             pickAndWait(nOther, 250, 50);
             menu(static_cast<quint64>(nSquare), QStringLiteral("Delete polygon"));
             EXPECT_TRUE(lib().isSelected(static_cast<std::uint64_t>(nOther))) << "the other polygon stays selected";
         },
         nullptr, false},
        {"Edit line away from objects after the last picked line was unpicked",
         [&](int, int, int nLineA, int nLineB) {
             pickAndWait(nLineA, 0, 200);
             pickAndWait(nLineB, 0, 300);
             // B is picked and unpicked, leaving A as the one selected line.
             pickAndWait(nLineB, 0, 300);
             // Away from objects, Edit line acts on A, the selected line, not on B, the last
             // picked.
             menu(0, QStringLiteral("Edit line"));
         },
         &kLineA, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        newPlan();
        const int nSquare = addPolygon(triplesOf(kSquare));
        const int nOther = addPolygon(triplesOf(kOther));
        const int nLineA = addLine(triplesOf(kLineA));
        const int nLineB = addLine(triplesOf(kLineB));
        c.act(nSquare, nOther, nLineA, nLineB);
        settle();
        // An accepted dialog left unchanged gives exactly one edit request, built by editRequestOf
        // from the shown object's points.
        if (c.pEdited) {
            EXPECT_EQ(loggedRequests().filter(QStringLiteral("__editpoly__")), QStringList{editRequestOf(*c.pEdited)});
        }
        // isPlanObject gives 5 while the square is held and -1 once it is deleted.
        EXPECT_EQ(lib().isPlanObject(static_cast<std::uint64_t>(nSquare)), c.bSquareKept ? 5 : -1);
        if (c.bSquareKept) {
            EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nSquare)), kSquare);
        }
        // Every other object keeps its points in every case.
        EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nOther)), kOther);
        EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nLineA)), kLineA);
        EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nLineB)), kLineB);
    }
}

TEST_F(PlanEditingTest, ShortLinesKeepTheirVertices)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0});
    pick(static_cast<quint64>(nLine), 50, 0);
    // Two points is below three, so the box comes at once and no vertex pick is awaited.
    menu(static_cast<quint64>(nLine), QStringLiteral("Delete point"));
    // Box texts are logged as title and text joined by '|'.
    EXPECT_EQ(s_prompter.boxes, QStringList{"Planning|Cannot delete point from line with less than 3 points"});
}

TEST_F(PlanEditingTest, DialogRequests)
{
    const int nLine = addLine({10, 20, 0, 30, 40, 0, 50, 60, 0});
    // The line is picked again before each menu; the checks only go on after the menu has been
    // handled.
    pick(static_cast<quint64>(nLine), 30, 40);
    s_prompter.fillDialog = [](QDialog& dialog) {
        if (auto* pParallels = qobject_cast<CParallelsDlg*>(&dialog)) {
            pParallels->distStbd->setText(QStringLiteral("50"));
            pParallels->distPort->setText(QStringLiteral("25"));
            pParallels->linesStbd->setText(QStringLiteral("2"));
            pParallels->linesPort->setText(QStringLiteral("1"));
            pParallels->cmbReverse->setChecked(true);
        }
    };
    // 50 m starboard, 25 m port, two lines starboard and one port, reversed.
    menu(static_cast<quint64>(nLine), QStringLiteral("Make parallels"));
    EXPECT_TRUE(loggedRequests().contains(kLines + QStringLiteral(
        "__makeParallels__,__parallels_meters_starboard__=50&__parallels_meters_port__=25&"
        "__no_parallels_starboard__=2&__no_parallels_port__=1&__reverse__=1")));
    int nLines = 0;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
        nLines += lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0 ? 1 : 0;
    // The line and its three parallels (two starboard plus one port) give four lines.
    EXPECT_EQ(nLines, 4);

    plantest::clearRequestLog();
    pick(static_cast<quint64>(nLine), 30, 40);
    // With no fill, the dialog is accepted as shown. Its request is editRequestOf of the line:
    // north as x, east as y.
    s_prompter.fillDialog = nullptr;
    menu(static_cast<quint64>(nLine), QStringLiteral("Edit line"));
    EXPECT_TRUE(loggedRequests().contains(kLines + QStringLiteral(
        "__editpoly__,x_row1=20.000000&y_row1=10.000000&x_row2=40.000000&y_row2=30.000000&"
        "x_row3=60.000000&y_row3=50.000000&")));

    // The first vertex deleted in the dialog, then a look at the line in degrees and back: the
    // library is asked for the two vertices left.
    plantest::clearRequestLog();
    pick(static_cast<quint64>(nLine), 30, 40);
    s_prompter.fillDialog = [](QDialog& dialog) {
        if (auto* pEdit = qobject_cast<CEditObjDlg*>(&dialog)) {
            // Column 2 of row 0 holds the button that removes the first vertex, (10, 20).
            qobject_cast<QPushButton*>(pEdit->table()->cellWidget(0, 2))->click();
            pEdit->formatButtons()->button(0)->click();
            pEdit->formatButtons()->button(2)->click();
        }
    };
    menu(static_cast<quint64>(nLine), QStringLiteral("Edit line"));
    EXPECT_TRUE(loggedRequests().contains(kLines + QStringLiteral(
        "__editpoly__,x_row1=40.000000&y_row1=30.000000&x_row2=60.000000&y_row2=50.000000&")))
        << loggedRequests().join(QLatin1Char('\n')).toStdString();
    // The dialog handler is cleared, so later dialogs open untouched.
    s_prompter.fillDialog = nullptr;

    // A cancelled parallels dialog sends nothing.
    plantest::clearRequestLog();
    pick(static_cast<quint64>(nLine), 30, 40);
    // acceptDialog stays false after this test; no later line of it resets it.
    s_prompter.acceptDialog = false;
    menu(static_cast<quint64>(nLine), QStringLiteral("Make parallels"));
    // Every request logged is checked, so nothing about parallels may be sent after a cancel.
    for (const QString& strRequest : loggedRequests())
        EXPECT_FALSE(strRequest.contains(QStringLiteral("makeParallels")));
}

TEST_F(PlanEditingTest, TheActiveLineIsNotEdited)
{
    const int nLine = addLine({0, 0, 0, 100, 0, 0});
    pick(static_cast<quint64>(nLine), 50, 0);
    // The line is selected when Activate line is chosen from its menu.
    menu(static_cast<quint64>(nLine), QStringLiteral("Activate line"));
    ASSERT_EQ(lib().m_nActiveLine, nLine);
    // The viewer's planning interface and the library agree on the active line.
    EXPECT_EQ(viewer()->getPlanningInterf()->activeLine(), nLine);
    EXPECT_EQ(viewer()->getPlanningInterf()->getActiveLineHeading(), 9000) << "east, for the view's rotation";
    plantest::clearRequestLog();
    pick(static_cast<quint64>(nLine), 50, 0);
    // Each of these entries is refused for the active line. Reverse line would change its points
    // and the others would send requests.
    for (const char* szEntry : {"Reverse line", "Move line", "Move point", "Delete point", "Edit line", "Make parallels"})
        menu(static_cast<quint64>(nLine), QLatin1String(szEntry));
    EXPECT_TRUE(loggedRequests().isEmpty()) << loggedRequests().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pointsOf(lib(), static_cast<std::uint64_t>(nLine)), (std::vector<float>{0, 0, 100, 0}));
    // -1 ends the active line in both places, and the heading goes back to -1.
    viewer()->activatePlanLine(-1);
    EXPECT_EQ(lib().m_nActiveLine, -1);
    EXPECT_EQ(viewer()->getPlanningInterf()->getActiveLineHeading(), -1);
}

TEST_F(PlanEditingTest, HighlightsAndTheZoomRectangle)
{
    // A line the view holds: the server is not left with updates of an unknown object.
    const int nLine = addLine({0, 0, 0, 100, 0, 0});
    qint64 nFrom = markNow();
    // The same width, 2, is passed both times; only the on/off flag differs.
    viewer()->setLineHighlight(nLine, true, QColor(Qt::blue), 2);
    viewer()->setLineHighlight(nLine, false, QColor(Qt::blue), 2);
    const QList<LoggedBody> materials = sent("UpdateMaterialMessage", nFrom);
    ASSERT_EQ(materials.size(), 2);
    struct Expected {
        double r, g, b, width;
    };
    // On: yellow at width 4 for the width 2 passed. Off: the blue and the width 2 passed.
    const Expected aExpected[] = {{1, 1, 0, 4}, {0, 0, 1, 2}};
    for (int i = 0; i < 2; ++i) {
        // Field 2's first struct holds the update; its field 5 is the material, whose field 1 is
        // the colour.
        const LoggedBody data = materials[i].structAt(2, 0);
        EXPECT_FALSE(data.flag(0, 2, false)) << "Override";
        const LoggedBody material = data.structAt(0, 5);
        const LoggedBody colour = material.structAt(0, 1);
        EXPECT_EQ(colour.number(0, 0), aExpected[i].r);
        EXPECT_EQ(colour.number(0, 1), aExpected[i].g);
        EXPECT_EQ(colour.number(0, 2), aExpected[i].b);
        // The alpha is left out of the message, so it is read with the default 1.0.
        EXPECT_EQ(colour.number(0, 3, 1.0), 1.0) << "alpha (the default is left out)";
        EXPECT_EQ(material.number(0, 4), aExpected[i].width);
    }

    // The zoom rectangle is taken out of planning mode, so the picks are corners and not
    // selections.
    viewer()->togglePlanMode(false, -1);
    viewer()->zoomRectStart();
    nFrom = markNow();
    // The two picks away from objects are the rectangle's corners, (0, 0) and (300, -100).
    pick(0, 0, 0);
    pick(0, 300, -100);
    ASSERT_TRUE(viewertest::waitUntil([&] { return !sent("SetCameraDataMessage", nFrom).isEmpty(); }));
    const LoggedBody camera = sent("SetCameraDataMessage", nFrom).last();
    // The camera moves over 1 s, not at once.
    EXPECT_EQ(camera.number(2, 1), 1.0) << "transition time";
    const LoggedBody data = camera.structAt(3, 0);
    // The camera centres on the midpoint: ((0 + 300) / 2, (0 − 100) / 2) = (150, -50).
    EXPECT_EQ(data.position(0, 3)[0], 150.0);
    EXPECT_EQ(data.position(0, 3)[1], -50.0);
    // 300 is the rectangle's east span; the north span is 100.
    EXPECT_EQ(data.number(0, 6), 300.0);
}

TEST_F(PlanEditingTest, ANewProjectionIsHandedToThePlanningLibrary)
{
    // The file SetUpTestSuite wrote, so the path is known to exist.
    const QString strPath = QString::fromStdString(projection_detail::dataFolderProjectionFile());
    viewer()->updateProj(strPath);
    // The library gets one request: the path after "$NEW_PROJECTION_PATH=", ending with a newline.
    EXPECT_EQ(loggedRequests(), QStringList{QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(strPath)});
    plantest::clearRequestLog();
    // A path that names no file reaches the library not at all.
    viewer()->updateProj(strPath + QStringLiteral(".missing"));
    EXPECT_TRUE(loggedRequests().isEmpty());
}

TEST_F(PlanEditingTest, UserObjectMenusAndPicks)
{
    // Planning mode is left for the user-object mode, as in
    // PendingUserObjectRequestsEndWithTheirMode.
    viewer()->togglePlanMode(false, -1);
    viewer()->toggleUserMode(true, -1);
    COrlexObjs* pObjects = viewer()->getObjectLibrary();
    ASSERT_NE(pObjects, nullptr);
    const std::uint64_t nPoint = pObjects->newDremmPoint({1.0f, 2.0f}, true, 0, false, QStringLiteral("p"), 0);
    ASSERT_NE(nPoint, 0u);

    // On the point: its own edit, delete and media entries.
    menu(nPoint, QString());
    EXPECT_EQ(s_prompter.menus.last(), (QStringList{"Edit object", "Delete object", "Open media/URL"}));
    // Away from objects: new objects, and edit or delete on the next pick.
    menu(0, QStringLiteral("Delete object"));
    EXPECT_EQ(s_prompter.menus.last(),
              (QStringList{"Point", "Line", "Polygon", "Create marker", "-", "Edit object", "Delete object"}));
    // With the mode kept, the next pick on the point carries out the delete.
    pick(nPoint, 100000, 200000);
    settle();
    EXPECT_FALSE(pObjects->isPlanObject(nPoint)) << "the pending delete took the picked object";
    viewer()->toggleUserMode(false, -1);
}

TEST_F(PlanEditingTest, OpeningAJobByName)
{
    // An empty name only clears the job.
    viewer()->openPlanJob(QString());
    EXPECT_EQ(loggedRequests(), QStringList{"PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"});
    plantest::clearRequestLog();
    // The job is cleared first, then opened by its full name as given.
    const QString strWhy = viewer()->openPlanJob(QStringLiteral("C:\\plans\\a.asciiplan"));
    EXPECT_EQ(loggedRequests(), (QStringList{"PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__",
                                             "PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning__openjob__,JOBNAME=C:\\plans\\a.asciiplan"}));
    // The library's refusal (the job is not there) goes to the caller, which says it where its
    // requests' refusals go; the library opens no box of its own.
    EXPECT_TRUE(strWhy.startsWith(QLatin1String("Cannot read ")) && strWhy.contains(QLatin1String("a.asciiplan"))) << qPrintable(strWhy);
    int nBoxes = 0;
    // Any visible box titled "Planning" is counted and closed, so none is left open for later
    // tests.
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible() && pBox->windowTitle() == QLatin1String("Planning")) {
            ++nBoxes;
            pBox->close();
        }
    }
    EXPECT_EQ(nBoxes, 0);
    // A name that cannot be a job's is refused before the library hears of it.
    plantest::clearRequestLog();
    // The name with ".." is refused with a non-empty text. The clear before it is still logged, so
    // the current plan is cleared before the name is refused.
    EXPECT_FALSE(viewer()->openPlanJob(QStringLiteral("C:\\plans\\..\\a.asciiplan")).isEmpty());
    EXPECT_EQ(loggedRequests(), QStringList{"PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"});
}

// The runtime link's plan jobs run while a planning dialog is open: the main station hides the
// plan and shows another. The edit or the parallels were asked for the plan that was there; they
// are dropped, with a word on the status line, and the new plan keeps its lines.
TEST_F(PlanEditingTest, APlanReplacedWhileItsDialogIsOpenIsNotChanged)
{
    const std::vector<float> kLineA{0, 0, 100, 0, 200, 0};
    const std::vector<float> kLineB{0, 500, 100, 500, 200, 600};
    struct Case {
        const char* szWhat;
        std::function<void(int nLine)> ask;
        // The request name that must not be logged once the plan has been replaced.
        const char* szRequest;
    };
    const Case aCases[] = {
        {"Edit line", [&](int nLine) { menu(static_cast<quint64>(nLine), QStringLiteral("Edit line")); }, "__editpoly__"},
        {"Make Parallels", [&](int) { viewer()->planningMenuAction(9); }, "__makeParallels__"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        newPlan();
        const int nLine = addLine(triplesOf(kLineA));
        pickAndWait(nLine, 50, 0);
        QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
        // Runs while the dialog is open. It hides the plan, draws line B into the new plan, then
        // fills the dialog as a user would before it is accepted.
        s_prompter.fillDialog = [&](QDialog& dialog) {
            viewer()->openPlanJob(QString());
            // Line B is drawn through the library, so the new plan holds exactly that line.
            addLine(triplesOf(kLineB));
            if (auto* pEdit = qobject_cast<CEditObjDlg*>(&dialog))
                pEdit->table()->item(1, 1)->setText(QStringLiteral("40"));
            if (auto* pParallels = qobject_cast<CParallelsDlg*>(&dialog)) {
                pParallels->linesStbd->setText(QStringLiteral("1"));
                pParallels->distStbd->setText(QStringLiteral("10"));
            }
        };
        c.ask(nLine);
        settle();
        // One dialog was shown; no second one follows the dropped request.
        EXPECT_EQ(s_prompter.dialogsShown, 1);
        EXPECT_TRUE(loggedRequests().filter(QLatin1String(c.szRequest)).isEmpty()) << qPrintable(loggedRequests().join('\n'));
        const std::map<int, std::vector<float>> lines = linesNow();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.begin()->second, kLineB);
        // The last status text is the word that the request was dropped because the plan changed.
        EXPECT_TRUE(!status.isEmpty() && status.last().first().toString().contains(QLatin1String("changed")));
        // Both prompter settings are reset so the next case and later tests start without them.
        s_prompter.fillDialog = nullptr;
        s_prompter.dialogsShown = 0;
    }
}

} // namespace
