// Which planning gesture a click belongs to. The gesture the operator chose last takes the next
// click: a plan edit chosen from the menu while the station's New line request is open takes it
// (the view picks again instead of drawing), and a line or polygon half drawn when another
// gesture takes over is dropped with a word on the status line. The server is answered here as
// the stand-in answers a click: in drawing mode (3) a point of the line drawn, else a pick.
#include "GestureFixture.h"

#include "platform/paths.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The plan's line: (0, 0), (100, 0), (200, 0).
const std::vector<float> kLine{0, 0, 100, 0, 200, 0};

class PlanClicksTest : public gesturetest::GestureTest
{
protected:
    static void SetUpTestSuite() { startSuite(s_prompter); }
    void TearDown() override
    {
        viewer()->togglePlanMode(false, -1);
        settle();
    }

    // The station asks for a new plan line or polygon, as the map view takes its request.
    void stationAsks(int nKind)
    {
        viewer()->toggleCalibMode(false);
        viewer()->togglePlanMode(true, nKind);
        settle();
    }

    int interactionMode()
    {
        harness().sync();
        return harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("interactionMode")).toInt();
    }

    // A left click on object nId (0: none) at (dX, dY) as the server answers it in the mode the
    // program set last: in drawing mode it places a point of the line drawn (its first begins the
    // drawing), otherwise it is a pick.
    void serverClick(quint64 nId, double dX, double dY)
    {
        if (interactionMode() != 3) {
            m_nDrawing = 0; // a drawing ends with its mode
            click(nId, dX, dY);
        } else if (m_nDrawing == 0) {
            press();
            drawing(m_nDrawing = ++s_nServerLine, true);
        } else {
            press();
        }
        settle();
    }
    // A double click away from the plan: it ends a drawing under way, or is a pick on nothing.
    void serverDoubleClick(double dX, double dY)
    {
        if (interactionMode() == 3 && m_nDrawing != 0) {
            press();
            drawing(std::exchange(m_nDrawing, 0), false);
        } else {
            click(0, dX, dY);
        }
        settle();
    }

    // The plan's lines as their points, in plan order.
    std::vector<std::vector<float>> lines()
    {
        std::vector<std::vector<float>> found;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
            std::vector<float> points;
            QString strRuntime;
            if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0 && lib().getPoints(static_cast<std::uint64_t>(n), points, strRuntime))
                found.push_back(points);
        }
        return found;
    }

    static QStringList said(const QSignalSpy& status)
    {
        QStringList texts;
        for (const QList<QVariant>& entry : status)
            texts << entry.first().toString();
        return texts;
    }

    static inline quint64 s_nServerLine = 1ull << 48; // the server's own drawing lines, never reused
    quint64 m_nDrawing = 0;             // the line the server is drawing, 0 when none
    static inline plantest::ScriptedPrompter s_prompter;
};

} // namespace

// The station's New line request open, each menu edit that takes a click: the click does the
// edit and no new line is made, also when a line was half drawn (which is said dropped).
TEST_F(PlanClicksTest, AMenuEditTakesTheClickFromTheStationsNewLine)
{
    struct Edit {
        const char* szEntry;
        // The operator's clicks and moves after the entry; nLine is the plan line.
        std::function<void(quint64 nLine)> clicks;
        std::vector<float> edited;
    };
    const auto middle = [](quint64 nLine) { return plan_ids::kInnerVertexBase + 1000u * nLine; };
    const Edit edits[] = {
        {"Move line",
         [this](quint64) {
             moveTo(10, 10);
             moveTo(30, 40);
             serverClick(0, 30, 40);
         },
         {20, 30, 120, 30, 220, 30}},
        {"Move point",
         [this, middle](quint64 nLine) {
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         {0, 0, 100, 40, 200, 0}},
        {"Delete point", [this, middle](quint64 nLine) { serverClick(middle(nLine), 100, 0); }, {0, 0, 200, 0}},
    };
    for (const bool bHalfDrawn : {false, true}) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.szEntry) + (bHalfDrawn ? ", a line half drawn" : ""));
            const quint64 nLine = resetPlan();
            ASSERT_NE(nLine, 0u);
            stationAsks(0);
            ASSERT_EQ(interactionMode(), 3);
            if (bHalfDrawn)
                serverClick(0, 300, 300);
            QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
            menu(s_prompter, nLine, QLatin1String(edit.szEntry));
            settle();
            edit.clicks(nLine);
            serverDoubleClick(500, 500);
            EXPECT_EQ(lines(), std::vector<std::vector<float>>{edit.edited}) << "the edit made, no new line";
            EXPECT_EQ(said(status).filter(QStringLiteral("dropped")),
                      bHalfDrawn ? QStringList{QStringLiteral("The plan line being drawn was dropped.")} : QStringList());
            EXPECT_EQ(viewer()->heldMode(), QStringLiteral("Planning"));
            m_nDrawing = 0;
            viewer()->togglePlanMode(false, -1);
        }
    }
}

// A line half drawn when the station asks for a new polygon: it is dropped (the server is told
// of another mode in between, so it drops its drawing too) and said; the next clicks draw the
// polygon.
TEST_F(PlanClicksTest, AHalfDrawnLineDroppedForANewPolygonIsSaid)
{
    ASSERT_NE(resetPlan(), 0u);
    stationAsks(0);
    serverClick(0, 300, 300);
    QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
    const qint64 nFrom = harness().mark();
    stationAsks(1);
    EXPECT_EQ(said(status), QStringList{QStringLiteral("The plan line being drawn was dropped.")});
    QList<int> modes;
    for (const viewertest::LoggedBody& body : harness().receivedBodies(QStringLiteral("SetInteractionModeMessage"), nFrom))
        modes << static_cast<int>(body.number(body.ownLevel(), 0, 1));
    ASSERT_GE(modes.size(), 2);
    EXPECT_EQ(modes.mid(modes.size() - 2), (QList<int>{1, 3}));

    // The server begins a new drawing for the polygon; ended with three points it is made.
    m_nDrawing = 0;
    const std::size_t nObjects = lines().size();
    press();
    plantest::sendFinishedDrawing(harness(), s_nViewerId, ++s_nServerLine, {{300, 300}, {400, 300}, {400, 400}});
    settle();
    int nPolygons = 0;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
        nPolygons += lib().isPlanObject(static_cast<std::uint64_t>(n)) == 5 ? 1 : 0;
    EXPECT_EQ(nPolygons, 1);
    EXPECT_EQ(lines().size(), nObjects);
}

// The station's survey comes in another projection (one whose centre lies a degree east)
// while a plan edit or a drawing waits: the plan is converted, and the edit or the drawing,
// whose numbers are the old projection's, is ended with a word. The clicks that follow store
// nothing at the old numbers: the plan holds the converted line alone.
TEST_F(PlanClicksTest, TheProjectionChangedWhileTheEditWaits)
{
    const QString strFirst = QString::fromStdString(projection_detail::dataFolderProjectionFile());
    const QString strEast = plantest::scratch(QStringLiteral("east_projv6.txt"));
    ASSERT_TRUE(projection_detail::writeProjectionFile(strEast.toStdString(),
                                                       "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357 +lon_0=1"));
    const auto middle = [](quint64 nLine) { return plan_ids::kInnerVertexBase + 1000u * nLine; };
    struct Row {
        const char* szWhat;
        std::function<void(quint64 nLine)> before; // up to the projection change
        std::function<void(quint64 nLine)> after;  // the operator's clicks that follow
        const char* szSaid;
    };
    const Row rows[] = {
        {"Delete point, the vertex not yet clicked", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Delete point")); },
         [this, middle](quint64 nLine) { serverClick(middle(nLine), 100, 0); },
         "The projection changed: Delete point was ended, the line is as the plan has it."},
        {"Move point, the vertex not yet picked", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Move point")); },
         [this, middle](quint64 nLine) {
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         "The projection changed: Move point was ended, the line is as the plan has it."},
        {"Move point, the vertex dragged",
         [this, middle](quint64 nLine) {
             menu(s_prompter, nLine, QStringLiteral("Move point"));
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 40);
         },
         [this](quint64) {
             moveTo(-99900, 40);
             serverClick(0, -99900, 40);
         },
         "The projection changed: Move point was ended, the line is as the plan has it."},
        {"Move line, the line dragged",
         [this](quint64 nLine) {
             menu(s_prompter, nLine, QStringLiteral("Move line"));
             moveTo(10, 10);
             moveTo(30, 40);
         },
         [this](quint64) {
             moveTo(-99970, 40);
             serverClick(0, -99970, 40);
         },
         "The projection changed: Move line was ended, the line is as the plan has it."},
        // The server's report of the drawing's end comes after the change: it is not taken.
        {"a plan line half drawn",
         [this](quint64) {
             stationAsks(0);
             serverClick(0, 300, 300);
         },
         [this](quint64) { serverDoubleClick(500, 500); }, "The projection changed: the plan line being drawn was dropped."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        const quint64 nLine = resetPlan();
        ASSERT_NE(nLine, 0u);
        viewer()->togglePlanMode(true, -1);
        settle();
        const auto back = qScopeGuard([&] {
            m_nDrawing = 0;
            viewer()->togglePlanMode(false, -1);
            viewer()->updateProj(strFirst);
            settle();
        });
        row.before(nLine);
        settle();
        QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
        viewer()->updateProj(strEast);
        settle();
        row.after(nLine);
        settle();
        // The converted line, as the test works it out: a degree further west (the plan keeps
        // metres of the ellipsoid's equator).
        const std::vector<std::vector<float>> now = lines();
        const float fDegree = static_cast<float>(6378137.0 * std::acos(-1.0) / 180.0);
        const std::vector<float> converted{-fDegree, 0, 100 - fDegree, 0, 200 - fDegree, 0};
        EXPECT_EQ(now.size(), 1u) << "no line stored at the old numbers";
        EXPECT_TRUE(!now.empty() && now.front().size() == converted.size());
        for (std::size_t i = 0; !now.empty() && i < std::min(converted.size(), now.front().size()); ++i)
            EXPECT_NEAR(now.front()[i], converted[i], 0.05) << "coordinate " << i;
        EXPECT_TRUE(said(status).contains(QLatin1String(row.szSaid))) << qPrintable(said(status).join(QLatin1Char('|')));
    }
}

// A line ended with a click on its last point and a double click there, and a polygon whose last
// two points are one: the point is stored once.
TEST_F(PlanClicksTest, APointClickedTwiceIsStoredOnce)
{
    struct Row {
        const char* szWhat;
        int nKind; // 0 line, 1 polygon
        QList<QPointF> drawn;
        std::vector<float> stored;
    };
    const Row rows[] = {
        {"a line", 0, {{300, 300}, {400, 300}, {400, 300}}, {300, 300, 400, 300}},
        {"a polygon", 1, {{300, 300}, {400, 300}, {400, 400}, {300, 400}, {300, 400}}, {300, 300, 400, 300, 400, 400, 300, 400}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        ASSERT_NE(resetPlan(), 0u);
        stationAsks(row.nKind);
        press();
        plantest::sendFinishedDrawing(harness(), s_nViewerId, ++s_nServerLine, row.drawn);
        settle();
        std::vector<std::vector<float>> made;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
            std::vector<float> points;
            QString strRuntime;
            if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == (row.nKind == 0 ? 0 : 5)
                && lib().getPoints(static_cast<std::uint64_t>(n), points, strRuntime) && points != kLine)
                made.push_back(points);
        }
        EXPECT_EQ(made, std::vector<std::vector<float>>{row.stored});
        viewer()->togglePlanMode(false, -1);
    }
}
