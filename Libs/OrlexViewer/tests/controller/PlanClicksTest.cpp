// Which planning gesture a click belongs to. The gesture the operator chose last takes the next
// click: a plan edit chosen from the menu while the station's New line request is open takes it
// (the view picks again instead of drawing), and a line or polygon half drawn when another
// gesture takes over is dropped with a word on the status line. The server is answered here as
// the stand-in answers a click: in drawing mode (3) a point of the line drawn, else a pick.
#include "GestureFixture.h"

#include "OrlexQtClient/OrlexHostWindow.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>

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

    // Every plan object's points, polygons with lines.
    std::vector<std::vector<float>> planObjects()
    {
        std::vector<std::vector<float>> found;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
            std::vector<float> points;
            QString strRuntime;
            if (lib().getPoints(static_cast<std::uint64_t>(n), points, strRuntime))
                found.push_back(points);
        }
        return found;
    }

    // A road that replaces or clears the plan.
    struct PlanRoad {
        const char* szWhat;
        std::function<void()> go;
        bool bCleared;
        bool bReported;   // the road's own report said in the word's line, before it
        bool bSaidAtOnce; // the word said as the plan goes, not at the next report
    };
    // Every road that replaces or clears the plan; those that replace it bring the job strJob.
    std::vector<PlanRoad> planReplacingRoads(const QString& strJob)
    {
        return {
            {"Tools > Planning > Open Job, Yes to its question",
             [this, strJob] {
                 s_prompter.fileAnswer = strJob;
                 s_prompter.questionAnswer = QMessageBox::Yes;
                 viewer()->planningMenuAction(20);
             },
             false, false, true},
            {"Tools > Planning > Clear Job, Yes to its question",
             [this] {
                 s_prompter.questionAnswer = QMessageBox::Yes;
                 viewer()->planningMenuAction(26);
             },
             true, true, true},
            {"the station's plan shown in its place", [this, strJob] { viewer()->openPlanJob(strJob); }, false, false, true},
            {"the station hides the plan", [this] { viewer()->openPlanJob(QString()); }, true, false, true},
            {"a job opened through the planning interface alone",
             [this, strJob] { viewer()->getPlanningInterf()->jobRequest(21, strJob); }, false, false, false},
        };
    }

    // A projection whose centre lies a degree east of the data folder's; empty when not written.
    static QString eastProjection()
    {
        const QString strEast = plantest::scratch(QStringLiteral("east_projv6.txt"));
        return projection_detail::writeProjectionFile(strEast.toStdString(),
                                                      "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357 +lon_0=1")
                   ? strEast
                   : QString();
    }
    // The marker of a line's second vertex.
    static quint64 middle(quint64 nLine) { return plan_ids::kInnerVertexBase + 1000u * nLine; }

    // The view seen from a camera whose viewport is dViewportHeight metres high; view metres per
    // pixel of the window the server draws in.
    double viewAt(double dViewportHeight)
    {
        static double s_dCameraX = 0;
        s_dCameraX += 1; // a camera of its own: its answer is known to have been taken
        const double dX = s_dCameraX;
        EXPECT_TRUE(harness().sendToClient(orlex_standin::coreType("QueryNavigationStateResponseMessage"),
                                           viewertest::navigationAnswer(s_nViewerId, dX, 300, 1000, 1000, dViewportHeight, 0.8)));
        EXPECT_TRUE(viewertest::waitUntil([&] {
            double dCentreX = 0, dCentreY = 0;
            viewer()->getCenter(dCentreX, dCentreY);
            return dCentreX == dX;
        }));
        const auto* pWindow = harness().pane()->findChild<Dremm::Orlex::QtClient::OrlexHostWindow*>();
        EXPECT_TRUE(pWindow && pWindow->height() > 0);
        return pWindow && pWindow->height() > 0 ? dViewportHeight / pWindow->height() : 0;
    }
    // The server's id of this test's viewer, after a new server.
    void takeNewServer()
    {
        ASSERT_TRUE(harness().replaceServer(viewer(), false));
        s_nViewerId = harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
        settle();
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
    const Edit edits[] = {
        {"Move line",
         [this](quint64) {
             moveTo(10, 10);
             moveTo(30, 40);
             serverClick(0, 30, 40);
         },
         {20, 30, 120, 30, 220, 30}},
        {"Move point",
         [this](quint64 nLine) {
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         {0, 0, 100, 40, 200, 0}},
        {"Delete point", [this](quint64 nLine) { serverClick(middle(nLine), 100, 0); }, {0, 0, 200, 0}},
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
    const QString strEast = eastProjection();
    ASSERT_FALSE(strEast.isEmpty());
    struct Row {
        const char* szWhat;
        std::function<void(quint64 nLine)> before; // up to the projection change
        std::function<void(quint64 nLine)> after;  // the operator's clicks that follow
        const char* szSaid;
    };
    const Row rows[] = {
        {"Delete point, the vertex not yet clicked", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Delete point")); },
         [this](quint64 nLine) { serverClick(middle(nLine), 100, 0); },
         "The projection changed: Delete point was ended, the line is as the plan has it."},
        {"Move point, the vertex not yet picked", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Move point")); },
         [this](quint64 nLine) {
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         "The projection changed: Move point was ended, the line is as the plan has it."},
        {"Move point, the vertex dragged",
         [this](quint64 nLine) {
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

// A plan edit or drawing waits in the view when the plan it began on is replaced or cleared, by
// the operator's menu or by the station: it ends there, with a word (a job opened through the
// planning interface alone: at the next pointer report or click). The old line is not drawn
// again, and the moves and clicks that would have finished the edit leave the plan the road
// brought alone, with no line selected. Line B of the job takes the number of the edit's line.
TEST_F(PlanClicksTest, AnEditWaitingWhenItsPlanIsReplacedEndsThere)
{
    const std::vector<float> kLineB{0, 500, 100, 500, 200, 600};
    const QString strJob = plantest::writeScratchFile(QStringLiteral("replacing.asciiplan"),
                                                      "ASCIIPLAN 1\nLINE 1\nP 0 500\nP 100 500\nP 200 600\nEND\n");
    ASSERT_FALSE(strJob.isEmpty());
    struct Edit {
        const char* szWhat;
        std::function<void(quint64 nLine)> start;
        std::function<void(quint64 nLine)> later; // what would finish it
        const char* szEnded;                      // the word, before ": the plan was ..."
    };
    const Edit edits[] = {
        {"Move point, waiting for its vertex", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Move point")); },
         [this](quint64) {
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         "Move point was ended"},
        {"Move point, its vertex dragged",
         [this](quint64 nLine) {
             menu(s_prompter, nLine, QStringLiteral("Move point"));
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 20);
         },
         [this](quint64) {
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         "Move point was ended"},
        {"Move line, waiting for the pointer", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Move line")); },
         [this](quint64) {
             moveTo(10, 10);
             moveTo(30, 40);
             serverClick(0, 30, 40);
         },
         "Move line was ended"},
        {"Move line, the line dragged",
         [this](quint64 nLine) {
             menu(s_prompter, nLine, QStringLiteral("Move line"));
             moveTo(10, 10);
             moveTo(20, 20);
         },
         [this](quint64) {
             moveTo(30, 40);
             serverClick(0, 30, 40);
         },
         "Move line was ended"},
        {"Delete point, waiting for its vertex", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Delete point")); },
         [this](quint64) { serverClick(0, 100, 0); }, "Delete point was ended"},
        {"a plan line half drawn",
         [this](quint64) {
             stationAsks(0);
             serverClick(0, 300, 300);
         },
         [this](quint64) { serverDoubleClick(500, 500); }, "The plan line being drawn was dropped"},
        {"a plan polygon half drawn",
         [this](quint64) {
             stationAsks(1);
             serverClick(0, 300, 300);
         },
         [this](quint64) {
             press();
             plantest::sendFinishedDrawing(harness(), s_nViewerId, std::exchange(m_nDrawing, 0), {{300, 300}, {400, 300}, {400, 400}});
             settle();
         },
         "The plan polygon being drawn was dropped"},
    };
    const std::vector<PlanRoad> roads = planReplacingRoads(strJob);
    for (const PlanRoad& road : roads) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.szWhat) + ", " + road.szWhat);
            const quint64 nLine = resetPlan();
            ASSERT_EQ(nLine, 1u);
            viewer()->togglePlanMode(true, -1);
            const auto back = qScopeGuard([&] {
                s_prompter.questionAnswer = QMessageBox::No;
                m_nDrawing = 0;
                viewer()->togglePlanMode(false, -1);
                settle();
            });
            settle();
            edit.start(nLine);
            settle();
            QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
            harness().sync();
            const qint64 nFrom = harness().mark();
            // Clear Job's report ("Job x cleared: 1 line removed.") stands in the word's line.
            const QString strJobName = QFileInfo(viewer()->getPlanningInterf()->currentJobFile()).fileName();
            const QString strReport = strJobName.isEmpty() ? QStringLiteral("Job cleared: 1 line removed. ")
                                                           : QStringLiteral("Job %1 cleared: 1 line removed. ").arg(strJobName);
            road.go();
            settle();
            const QString strWord = (road.bReported ? strReport : QString())
                                    + QStringLiteral("%1: the plan was %2.")
                                          .arg(QLatin1String(edit.szEnded), road.bCleared ? QStringLiteral("cleared") : QStringLiteral("replaced"));
            if (road.bSaidAtOnce) {
                EXPECT_EQ(said(status).filter(QStringLiteral(": the plan was")), QStringList{strWord}) << "said as the plan went";
            }
            edit.later(nLine);
            settle();

            EXPECT_EQ(planObjects(), road.bCleared ? std::vector<std::vector<float>>() : std::vector<std::vector<float>>{kLineB});
            EXPECT_EQ(lib().getNumSelected(1), 0);
            EXPECT_TRUE(harness().receivedBodies(QStringLiteral("UpdateLineMessage"), nFrom).isEmpty()) << "the old line drawn";
            const QStringList lstSaid = said(status);
            EXPECT_EQ(lstSaid.filter(QStringLiteral(": the plan was")), QStringList{strWord});
            EXPECT_EQ(lstSaid.isEmpty() ? QString() : lstSaid.last(), strWord) << "said last";
        }
    }

    // On the plan a road brought, the edits and drawings begun there are the operator's: Delete
    // point takes B's vertex, and a line drawn whole is stored.
    viewer()->openPlanJob(strJob);
    viewer()->togglePlanMode(true, -1);
    const auto back = qScopeGuard([&] {
        m_nDrawing = 0;
        viewer()->togglePlanMode(false, -1);
        settle();
    });
    settle();
    QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
    menu(s_prompter, 1, QStringLiteral("Delete point"));
    serverClick(middle(1), 100, 500);
    stationAsks(0);
    serverClick(0, 300, 300);
    serverDoubleClick(500, 500);
    EXPECT_EQ(lines(), (std::vector<std::vector<float>>{{0, 500, 200, 600}, {300, 300, 400, 300}}));
    EXPECT_TRUE(said(status).isEmpty()) << qPrintable(said(status).join(QLatin1Char('|')));
}

// The station makes a line active ("$PQQEL,CVN_ACT_LINE,n,") while an edit of line 1 waits. The
// active line is not edited: made active, line 1's edit ends there with a word and no line
// selected, and the moves and clicks that would have finished it leave the active line as it was.
// Another line made active, or the active line 2 made inactive, leaves the edit going, and it is
// made.
TEST_F(PlanClicksTest, AnEditOfALineTheStationMakesActiveEndsThere)
{
    const std::vector<float> kOther{0, 300, 100, 300};
    struct Edit {
        const char* szWhat;
        std::function<void(quint64 nLine)> start;
        std::function<void(quint64 nLine)> later; // what finishes it
        const char* szEdit;
        std::vector<float> edited; // line 1 once the edit is made
    };
    const Edit edits[] = {
        {"Move point, waiting for its vertex", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Move point")); },
         [this](quint64 nLine) {
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         "Move point", {0, 0, 100, 40, 200, 0}},
        {"Move point, its vertex dragged",
         [this](quint64 nLine) {
             menu(s_prompter, nLine, QStringLiteral("Move point"));
             serverClick(middle(nLine), 100, 0);
             moveTo(100, 20);
         },
         [this](quint64) {
             moveTo(100, 40);
             serverClick(0, 100, 40);
         },
         "Move point", {0, 0, 100, 40, 200, 0}},
        {"Move line, waiting for the pointer", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Move line")); },
         [this](quint64) {
             moveTo(10, 10);
             moveTo(30, 40);
             serverClick(0, 30, 40);
         },
         "Move line", {20, 30, 120, 30, 220, 30}},
        {"Move line, the line dragged",
         [this](quint64 nLine) {
             menu(s_prompter, nLine, QStringLiteral("Move line"));
             moveTo(10, 10);
             moveTo(20, 20);
         },
         [this](quint64) {
             moveTo(30, 40);
             serverClick(0, 30, 40);
         },
         "Move line", {20, 30, 120, 30, 220, 30}},
        {"Delete point, waiting for its vertex", [this](quint64 nLine) { menu(s_prompter, nLine, QStringLiteral("Delete point")); },
         [this](quint64 nLine) { serverClick(middle(nLine), 100, 0); }, "Delete point", {0, 0, 200, 0}},
    };
    // The line the station makes active; -1: none, line 2 active before.
    for (const int nActivated : {1, 2, -1}) {
        const bool bOwnLine = nActivated == 1;
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.szWhat)
                         + (bOwnLine ? ", its line made active" : nActivated == 2 ? ", another line made active" : ", line 2 made inactive"));
            const quint64 nLine = resetPlan();
            ASSERT_EQ(nLine, 1u);
            lib().newDremmLine({0, 300, 0, 100, 300, 0}, 0);
            ASSERT_EQ(lib().isPlanObject(2), 0);
            if (nActivated == -1) {
                viewer()->activatePlanLine(2);
                lib().resetSelections();
            }
            viewer()->togglePlanMode(true, -1);
            const auto back = qScopeGuard([&] {
                viewer()->togglePlanMode(false, -1);
                settle();
            });
            settle();
            edit.start(nLine);
            settle();
            QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
            viewer()->activatePlanLine(nActivated);
            settle();
            const QString strWord = QStringLiteral("%1 was ended: the line became the active line.").arg(QLatin1String(edit.szEdit));
            if (bOwnLine) {
                EXPECT_EQ(said(status), QStringList{strWord}) << "said as the line became active";
                EXPECT_EQ(lib().getNumSelected(1), 0);
            }
            edit.later(nLine);
            settle();

            EXPECT_EQ(lib().m_nActiveLine, nActivated);
            std::vector<std::vector<float>> now = lines();
            std::sort(now.begin(), now.end());
            std::vector<std::vector<float>> expected{bOwnLine ? kLine : edit.edited, kOther};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(now, expected);
            std::vector<float> active;
            QString strRuntime;
            if (nActivated != -1) {
                ASSERT_TRUE(lib().getPoints(static_cast<std::uint64_t>(lib().m_nActiveLine), active, strRuntime));
                EXPECT_EQ(active, bOwnLine ? kLine : kOther) << "the active line as it was";
            }
            const QStringList lstSaid = said(status).filter(QStringLiteral("was ended"));
            EXPECT_EQ(lstSaid, bOwnLine ? QStringList{strWord} : QStringList()) << qPrintable(lstSaid.join(QLatin1Char('|')));
        }
    }
}

// The station changes the active line ("$PQQEL,CVN_ACT_LINE,n,", "CVN_DEACT_LINE") at every line
// change of a survey; the library activates the line it holds selected. The operator's selection
// (none, a line, two lines, a polygon) stands after it as it was before: the station's line is not
// selected by it, the menu away from the plan is the menu of the operator's selection, and its
// delete takes the operator's objects alone. A right-click on another line then opens its menu.
TEST_F(PlanClicksTest, TheStationsLineChangeKeepsTheOperatorsSelection)
{
    const QStringList kLineEntries{"Activate line", "Deactivate line", "Reverse line", "Make parallels", "Select crossings",
                                   "Move line", "Move point", "Delete point", "Edit line", "Delete line", "Unselect line"};
    const QStringList kBare{"New line", "New polygon", "-"};
    // Plan objects: lines 1, 2, 3 and 5, polygon 4.
    struct Row {
        const char* szWhat;
        std::vector<quint64> chosen; // picked by the operator
        int nActiveBefore;           // -1: none
        int nActivated;              // the station's line; -1: none
        QStringList away;            // the menu away from the plan objects
        const char* szChoice;        // chosen in it
        std::vector<quint64> left;   // the plan objects after it
        int nActiveAfter;
    };
    const Row rows[] = {
        {"nothing selected", {}, -1, 2, {"New line", "New polygon", "Unselect all"}, "", {1, 2, 3, 4, 5}, 2},
        {"one line", {3}, -1, 2, kBare + kLineEntries, "Delete line", {1, 2, 4, 5}, 2},
        {"two lines", {1, 3}, -1, 2, kBare + QStringList{"Reverse line", "Connect lines", "Delete lines", "Unselect all"},
         "Delete lines", {2, 4, 5}, 2},
        {"a polygon", {4}, -1, 2, kBare + QStringList{"Delete polygons", "Unselect all"}, "Delete polygons", {1, 2, 3, 5}, 2},
        {"one line, the active line changed", {3}, 1, 2, kBare + kLineEntries, "Delete line", {1, 2, 4, 5}, 2},
        {"one line, the active line ended", {3}, 2, -1, kBare + kLineEntries, "Delete line", {1, 2, 4, 5}, -1},
        {"one line, a line the plan does not hold", {3}, -1, 50, kBare + kLineEntries, "Delete line", {1, 2, 4, 5}, -1},
        {"the line the station makes active", {2}, -1, 2, kBare + kLineEntries, "Unselect line", {1, 2, 3, 4, 5}, 2},
    };
    const auto selected = [this] {
        std::vector<quint64> ids;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (lib().isSelected(static_cast<std::uint64_t>(n)))
                ids.push_back(static_cast<quint64>(n));
        return ids;
    };
    const auto planNow = [this] {
        std::vector<quint64> ids;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (lib().isPlanObject(static_cast<std::uint64_t>(n)) >= 0)
                ids.push_back(static_cast<quint64>(n));
        return ids;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        ASSERT_EQ(resetPlan(), 1u);
        lib().newDremmLine({0, 300, 0, 100, 300, 0}, 0);
        lib().newDremmLine({0, 600, 0, 100, 600, 0}, 0);
        lib().newDremmPolygon({1000, 0, 0, 1100, 0, 0, 1100, 100, 0}, 0);
        lib().newDremmLine({0, 900, 0, 100, 900, 0}, 0);
        ASSERT_EQ(planNow(), (std::vector<quint64>{1, 2, 3, 4, 5}));
        ASSERT_EQ(lib().isPlanObject(4), 5);
        if (row.nActiveBefore != -1)
            viewer()->activatePlanLine(row.nActiveBefore);
        ASSERT_EQ(lib().m_nActiveLine, row.nActiveBefore);
        viewer()->togglePlanMode(true, -1);
        const auto back = qScopeGuard([&] {
            viewer()->togglePlanMode(false, -1);
            settle();
        });
        settle();
        for (const quint64 nId : row.chosen)
            serverClick(nId, 50, 0);
        ASSERT_EQ(selected(), row.chosen);

        viewer()->activatePlanLine(row.nActivated);
        settle();
        EXPECT_EQ(lib().m_nActiveLine, row.nActiveAfter);
        EXPECT_EQ(selected(), row.chosen) << "the operator's selection";

        menu(s_prompter, 0, QLatin1String(row.szChoice));
        settle();
        EXPECT_EQ(s_prompter.menus.last(), row.away);
        EXPECT_EQ(planNow(), row.left);
        EXPECT_EQ(lib().m_nActiveLine, row.nActiveAfter) << "the active line stays active";
        EXPECT_TRUE(selected().empty());

        // Line 5, which nothing selected, opens its own menu.
        menu(s_prompter, 5, QString());
        EXPECT_EQ(s_prompter.menus.last(), kLineEntries);
        EXPECT_EQ(selected(), std::vector<quint64>{5});
    }
}

// A polygon (and a line) selected, then a road replaces or clears the plan, and the station draws a
// line in the plan shown: the menus are those of what that plan holds selected. Away from the
// objects with nothing selected, on the station's line, and away from it with that line selected,
// no entry of the old selection is offered (Delete polygons, Fill polygon, Keep lines); a polygon
// of that plan picked is counted as the one polygon selected.
TEST_F(PlanClicksTest, MenusAfterThePlanIsReplacedAreThoseOfThePlanShown)
{
    const QString strJob = plantest::writeScratchFile(QStringLiteral("replacing.asciiplan"),
                                                      "ASCIIPLAN 1\nLINE 1\nP 0 500\nP 100 500\nP 200 600\nEND\n");
    ASSERT_FALSE(strJob.isEmpty());
    const QStringList kLineEntries{"Activate line", "Deactivate line", "Reverse line", "Make parallels", "Select crossings",
                                   "Move line", "Move point", "Delete point", "Edit line", "Delete line", "Unselect line"};
    const QStringList kBare{"New line", "New polygon", "-"};
    for (const bool bLineToo : {false, true}) {
        for (const PlanRoad& road : planReplacingRoads(strJob)) {
            SCOPED_TRACE(std::string(road.szWhat) + (bLineToo ? ", a polygon and a line selected" : ", a polygon selected"));
            ASSERT_EQ(resetPlan(), 1u);
            lib().newDremmPolygon({-50, -100, 0, 250, -100, 0, 250, 100, 0}, 0);
            ASSERT_EQ(lib().isPlanObject(2), 5);
            viewer()->togglePlanMode(true, -1);
            const auto back = qScopeGuard([&] {
                s_prompter.questionAnswer = QMessageBox::No;
                viewer()->togglePlanMode(false, -1);
                settle();
            });
            settle();
            serverClick(2, 0, 50);
            if (bLineToo)
                serverClick(1, 50, 0);
            ASSERT_TRUE(lib().isSelected(2));
            // The menu of the selection before the road.
            menu(s_prompter, 0, QString());
            EXPECT_EQ(s_prompter.menus.last(), kBare + (bLineToo ? QStringList{"Fill polygon", "Keep lines inside", "Keep lines outside", "Unselect all"}
                                                                 : QStringList{"Delete polygons", "Unselect all"}));

            road.go();
            settle();
            viewer()->getPlanningInterf()->sendPlanningCommand(QStringLiteral("$TVGPL_NEW_LINE,0,900,100,900"));
            quint64 nStationLine = 0;
            for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
                if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
                    nStationLine = static_cast<quint64>(n);
            ASSERT_NE(nStationLine, 0u);
            ASSERT_EQ(lib().getNumSelected(1) + lib().getNumSelected(5), 0);

            menu(s_prompter, 0, QString());
            EXPECT_EQ(s_prompter.menus.last(), (QStringList{"New line", "New polygon", "Unselect all"})) << "nothing selected";
            menu(s_prompter, nStationLine, QString());
            EXPECT_EQ(s_prompter.menus.last(), kLineEntries) << "on the station's line";
            menu(s_prompter, 0, QString());
            EXPECT_EQ(s_prompter.menus.last(), kBare + kLineEntries) << "the station's line selected";
            // A polygon of the plan shown, picked, is the one polygon selected.
            viewer()->getPlanningInterf()->sendPlanningCommand(QStringLiteral("$TVGPL_NEW_POLYGON,-50,800,250,800,250,1000"));
            const quint64 nStationPolygon = nStationLine + 1;
            ASSERT_EQ(lib().isPlanObject(nStationPolygon), 5);
            serverClick(nStationPolygon, 0, 850);
            menu(s_prompter, nStationLine, QString());
            EXPECT_EQ(s_prompter.menus.last(), kLineEntries + QStringList{"Fill polygon"}) << "a polygon of the plan shown selected";
            menu(s_prompter, 0, QStringLiteral("Unselect all"));
            settle();
            EXPECT_EQ(lib().getNumSelected(1) + lib().getNumSelected(5), 0);
        }
    }
}

// A plan line or polygon half drawn (asked for by the station or from the menu) when a road
// replaces or clears the plan: the drawing ends with its plan, said, and the view picks again in
// planning as it did before the drawing was asked for. The operator's clicks and double clicks that
// follow, as a server that dropped its drawing with the mode answers them, change nothing in the
// plan the road brought. (A job opened through the planning interface alone is met at the next
// report: the old drawing's end, which is not taken.)
TEST_F(PlanClicksTest, AHalfDrawnObjectEndsWithItsPlanAndTheViewPicksAgain)
{
    const std::vector<float> kLineB{0, 500, 100, 500, 200, 600};
    const QString strJob = plantest::writeScratchFile(QStringLiteral("replacing.asciiplan"),
                                                      "ASCIIPLAN 1\nLINE 1\nP 0 500\nP 100 500\nP 200 600\nEND\n");
    ASSERT_FALSE(strJob.isEmpty());
    const std::vector<PlanRoad> roads = planReplacingRoads(strJob);
    // A click as the server answers it; it dropped its drawing when it was told a mode after the
    // drawing began. A double click ends a drawing under way with three points (a polygon's least).
    qint64 nDrawingFrom = 0;
    const auto operatorClick = [&](double dX, double dY, bool bDouble) {
        if (m_nDrawing != 0 && !harness().receivedBodies(QStringLiteral("SetInteractionModeMessage"), nDrawingFrom).isEmpty())
            m_nDrawing = 0;
        if (m_nDrawing == 0)
            nDrawingFrom = harness().mark();
        if (bDouble && m_nDrawing != 0 && interactionMode() == 3) {
            press();
            plantest::sendFinishedDrawing(harness(), s_nViewerId, std::exchange(m_nDrawing, 0), {{300, 300}, {400, 300}, {400, 400}});
            settle();
        } else if (bDouble) {
            serverDoubleClick(dX, dY);
        } else {
            serverClick(0, dX, dY);
        }
    };
    for (const bool bPolygon : {false, true}) {
        for (const bool bFromMenu : {false, true}) {
            for (const PlanRoad& road : roads) {
                SCOPED_TRACE(std::string(bPolygon ? "a polygon" : "a line") + (bFromMenu ? " from the menu, " : " the station asked for, ")
                             + road.szWhat);
                ASSERT_EQ(resetPlan(), 1u);
                viewer()->togglePlanMode(true, -1);
                const auto back = qScopeGuard([&] {
                    s_prompter.questionAnswer = QMessageBox::No;
                    m_nDrawing = 0;
                    viewer()->togglePlanMode(false, -1);
                    settle();
                });
                settle();
                if (bFromMenu)
                    menu(s_prompter, 0, bPolygon ? QStringLiteral("New polygon") : QStringLiteral("New line"));
                else
                    stationAsks(bPolygon ? 1 : 0);
                settle();
                ASSERT_EQ(interactionMode(), 3);
                operatorClick(300, 300, false);
                operatorClick(400, 300, false);
                ASSERT_NE(m_nDrawing, 0u);
                QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
                road.go();
                settle();
                for (int nTimes = 0; nTimes < 2; ++nTimes) {
                    operatorClick(350, 350, false);
                    operatorClick(400, 400, false);
                    operatorClick(300, 400, true);
                }

                EXPECT_EQ(planObjects(), road.bCleared ? std::vector<std::vector<float>>() : std::vector<std::vector<float>>{kLineB});
                EXPECT_EQ(interactionMode(), 1) << "the view picks";
                EXPECT_EQ(viewer()->heldMode(), QStringLiteral("Planning"));
                const QString strWord = QStringLiteral("The plan %1 being drawn was dropped: the plan was %2.")
                                            .arg(bPolygon ? QStringLiteral("polygon") : QStringLiteral("line"),
                                                 road.bCleared ? QStringLiteral("cleared") : QStringLiteral("replaced"));
                const QStringList lstSaid = said(status).filter(QStringLiteral("dropped"));
                ASSERT_EQ(lstSaid.size(), 1) << qPrintable(said(status).join(QLatin1Char('|')));
                if (road.bReported)
                    EXPECT_TRUE(lstSaid.front().contains(QRegularExpression(QStringLiteral("^Job .*cleared: 1 line removed\\. ")))
                                && lstSaid.front().endsWith(QLatin1Char(' ') + strWord))
                        << qPrintable(lstSaid.front());
                else
                    EXPECT_EQ(lstSaid.front(), strWord);
            }
        }
    }
}

// Line A ends where line B begins (drawn end to end). While Move point or Delete point waits for a
// vertex of A, the server gives B's first marker at that vertex (of markers at one distance the
// lowest id): A's vertex there is taken, also one a few pixels off. A marker of another line where
// A has no vertex within the pick box ends the edit with a word and selects nothing. Delete lines
// then takes only the lines the operator selected.
TEST_F(PlanClicksTest, AVertexEditWhereAnotherLinesMarkerIsMetTakesItsOwnLinesVertex)
{
    const double dPixel = viewAt(300);
    ASSERT_GT(dPixel, 0);
    struct Row {
        const char* szWhat;
        const char* szEdit;
        double dBOffPixels;       // B's first vertex east of A's last
        bool bOnC;                // the marker met is C's, where A has no vertex
        std::vector<float> aLeft; // A after the edit
        const char* szSaid;       // empty: nothing said
    };
    const std::vector<float> kA{0, 0, 100, 0, 200, 0};
    const Row rows[] = {
        {"Move point at the vertex they share", "Move point", 0, false, {0, 0, 100, 0, 200, 40}, ""},
        {"Move point, B's first vertex 3 pixels off", "Move point", 3, false, {0, 0, 100, 0, 200, 40}, ""},
        {"Delete point at the vertex they share", "Delete point", 0, false, {0, 0, 100, 0}, ""},
        {"Delete point, B's first vertex 3 pixels off", "Delete point", 3, false, {0, 0, 100, 0}, ""},
        {"Move point, B's first vertex 11 pixels off", "Move point", 11, false, kA,
         "Move point was ended: the vertex clicked belongs to another line."},
        {"Move point on a vertex of C", "Move point", 0, true, kA, "Move point was ended: the vertex clicked belongs to another line."},
        {"Delete point on a vertex of C", "Delete point", 0, true, kA,
         "Delete point was ended: the vertex clicked belongs to another line."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        const quint64 nA = resetPlan();
        ASSERT_EQ(nA, 1u);
        const float fBx = static_cast<float>(200 + row.dBOffPixels * dPixel);
        lib().newDremmLine({fBx, 0, 0, 300, 100, 0}, 0);
        lib().newDremmLine({0, 200, 0, 100, 200, 0, 200, 200, 0}, 0);
        const quint64 nB = 2;
        const quint64 nC = 3;
        ASSERT_EQ(lib().isPlanObject(nC), 0);
        viewer()->togglePlanMode(true, -1);
        const auto back = qScopeGuard([&] {
            viewer()->togglePlanMode(false, -1);
            settle();
        });
        settle();
        menu(s_prompter, nA, QLatin1String(row.szEdit));
        settle();
        QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
        if (row.bOnC)
            serverClick(middle(nC), 100, 200);
        else
            serverClick(plan_ids::kFirstVertexBase + nB, fBx, 0);
        if (QLatin1String(row.szEdit) == QLatin1String("Move point")) {
            moveTo(200, 40);
            serverClick(0, 200, 40);
        }
        EXPECT_EQ(lib().getNumSelected(1), 0);
        const QStringList lstSaid = said(status).filter(QStringLiteral("was ended"));
        EXPECT_EQ(lstSaid, *row.szSaid ? QStringList{QLatin1String(row.szSaid)} : QStringList());
        std::vector<std::vector<float>> expected{row.aLeft, {fBx, 0, 300, 100}, {0, 200, 100, 200, 200, 200}};
        std::vector<std::vector<float>> now = lines();
        std::sort(now.begin(), now.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(now, expected);

        // The operator selects B and C and deletes them: A stays.
        const std::vector<float> aNow = row.aLeft;
        for (const quint64 nLine : {nB, nC}) {
            const quint64 nNumber = [&] {
                for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
                    std::vector<float> points;
                    QString strRuntime;
                    if (lib().getPoints(static_cast<std::uint64_t>(n), points, strRuntime)
                        && points == (nLine == nB ? std::vector<float>{fBx, 0, 300, 100} : std::vector<float>{0, 200, 100, 200, 200, 200}))
                        return static_cast<quint64>(n);
                }
                return quint64(0);
            }();
            ASSERT_NE(nNumber, 0u);
            serverClick(nNumber, 0, 0);
            ASSERT_TRUE(lib().isSelected(nNumber));
        }
        menu(s_prompter, 0, QStringLiteral("Delete lines"));
        settle();
        EXPECT_EQ(lines(), std::vector<std::vector<float>>{aNow}) << "the plan holds A alone";
    }
}

// A line ended with a click on its last point and a double click there, or a double click a pixel
// off it (at the view's scale: a point within the double-click distance on the screen is the same
// point), and a polygon whose last two points are one: the point is stored once. A point placed a
// pixel beyond the double-click distance is a point of its own.
TEST_F(PlanClicksTest, APointPlacedAgainIsStoredOnce)
{
    // Half a metre a pixel, about.
    const double dPixel = viewAt(300);
    ASSERT_GT(dPixel, 0);
    const int nDistance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    ASSERT_GT(nDistance, 1);
    const double dOff = 400 - dPixel;                     // a pixel left of (400, 300)
    const double dBeyond = 300 + (nDistance + 1) * dPixel; // beyond the double-click distance above it
    struct Row {
        const char* szWhat;
        int nKind; // 0 line, 1 polygon
        QList<QPointF> drawn;
        std::vector<float> stored;
    };
    const Row rows[] = {
        {"a line", 0, {{300, 300}, {400, 300}, {400, 300}}, {300, 300, 400, 300}},
        {"a line ended a pixel off its last point", 0, {{300, 300}, {400, 300}, {dOff, 300}}, {300, 300, 400, 300}},
        {"a line with a point beyond the double-click distance", 0, {{300, 300}, {400, 300}, {400, dBeyond}},
         {300, 300, 400, 300, 400, static_cast<float>(dBeyond)}},
        {"a polygon", 1, {{300, 300}, {400, 300}, {400, 400}, {300, 400}, {300, 400}}, {300, 300, 400, 300, 400, 400, 300, 400}},
        {"a polygon ended a pixel off its last point", 1, {{300, 300}, {400, 300}, {400, 400}, {300, 400}, {300, 400 - dPixel}},
         {300, 300, 400, 300, 400, 400, 300, 400}},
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

// A projection sent again that the plan is in already (as the station repeats its own) ends no
// plan edit: Delete point goes on and deletes the vertex clicked, nothing said. That holds for the
// plan's own projection, not the view's: with the plan in another than the view's (a survey's
// projection handed to it alone), the view's projection sent ends the edit, with its word, and the
// plan is converted back whole.
TEST_F(PlanClicksTest, AProjectionThePlanIsInAlreadyEndsNoEdit)
{
    const QString strFirst = QString::fromStdString(projection_detail::dataFolderProjectionFile());
    const QString strEast = eastProjection();
    ASSERT_FALSE(strEast.isEmpty());
    // A degree further west in the plan's metres of the ellipsoid's equator.
    const float fDegree = static_cast<float>(6378137.0 * std::acos(-1.0) / 180.0);
    struct Row {
        const char* szWhat;
        QString strPlanIn; // the projection the plan is put in before the edit
        QString strSent;   // sent again while Delete point waits
        std::vector<float> stored;
        const char* szSaid; // empty: nothing said
    };
    const Row rows[] = {
        {"the plan's projection, the view's too", strFirst, strFirst, {0, 0, 200, 0}, ""},
        {"the plan's projection, the view in another", strEast, strEast, {-fDegree, 0, 200 - fDegree, 0}, ""},
        {"the view's projection, the plan in another", strEast, strFirst, {0, 0, 100, 0, 200, 0},
         "The projection changed: Delete point was ended, the line is as the plan has it."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        const quint64 nLine = resetPlan();
        ASSERT_NE(nLine, 0u);
        viewer()->togglePlanMode(true, -1);
        const auto back = qScopeGuard([&] {
            viewer()->togglePlanMode(false, -1);
            viewer()->updateProj(strFirst);
            settle();
        });
        viewer()->updateProj(row.strPlanIn);
        settle();
        menu(s_prompter, nLine, QStringLiteral("Delete point"));
        settle();
        QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
        viewer()->updateProj(row.strSent);
        settle();
        serverClick(middle(nLine), 100, 0);
        const std::vector<std::vector<float>> now = lines();
        ASSERT_EQ(now.size(), 1u);
        ASSERT_EQ(now.front().size(), row.stored.size());
        for (std::size_t i = 0; i < row.stored.size(); ++i)
            EXPECT_NEAR(now.front()[i], row.stored[i], 0.05) << "coordinate " << i;
        const QStringList lstSaid = said(status).filter(QStringLiteral("was ended"));
        EXPECT_EQ(lstSaid, *row.szSaid ? QStringList{QLatin1String(row.szSaid)} : QStringList());
    }
}

// An edit that ends without being completed (Move point, its vertex dragged a little, or waiting
// for it) leaves no line selected, whichever way it ends: the projection changed, another gesture
// (Zoom to Region, the context menu), the station's New line request, a new viewer server, a click
// away from the vertices (on a polygon) while it waits. Where the program ended it, the status
// line says so. A line then drawn and deleted from its own menu goes alone: the edit's line stays
// in the plan.
TEST_F(PlanClicksTest, AnEditEndedWithoutCompletingLeavesNoLineSelected)
{
    const QString strFirst = QString::fromStdString(projection_detail::dataFolderProjectionFile());
    const QString strEast = eastProjection();
    ASSERT_FALSE(strEast.isEmpty());
    struct Row {
        const char* szWhat;
        std::function<void()> end;
        const char* szSaid; // empty: nothing said
        bool bVertexTaken = true;
    };
    const Row rows[] = {
        {"a click on a polygon while Move point waits for a vertex",
         [&] {
             lib().newDremmPolygon({300, -300, 0, 400, -300, 0, 400, -200, 0}, 0);
             quint64 nPolygon = 0;
             for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
                 if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 5)
                     nPolygon = static_cast<quint64>(n);
             serverClick(nPolygon, 350, -280);
         },
         "", false},
        {"the projection changed", [&] { viewer()->updateProj(strEast); },
         "The projection changed: Move point was ended, the line is as the plan has it."},
        {"Zoom to Region", [&] { viewer()->toggleZoomToRegion(true); }, "Move point was ended, the line is as the plan has it."},
        {"the context menu on the map", [&] { menu(s_prompter, 0, QString()); }, ""},
        {"the station's New line request", [&] { stationAsks(0); }, "Move point was ended, the line is as the plan has it."},
        {"a new viewer server", [&] { takeNewServer(); }, "The view was restarted: Move point was ended, the line is as the plan has it."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        const quint64 nLine = resetPlan();
        ASSERT_NE(nLine, 0u);
        viewer()->togglePlanMode(true, -1);
        const auto back = qScopeGuard([&] {
            m_nDrawing = 0;
            viewer()->togglePlanMode(false, -1);
            viewer()->updateProj(strFirst);
            settle();
        });
        settle();
        menu(s_prompter, nLine, QStringLiteral("Move point"));
        if (row.bVertexTaken) {
            serverClick(middle(nLine), 100, 0);
            moveTo(100, 5);
        }
        settle();
        ASSERT_EQ(lib().getNumSelected(1), 1);
        QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
        row.end();
        settle();
        EXPECT_EQ(lib().getNumSelected(1), 0) << "the edit's line left selected";
        // The line as the plan has it: its middle vertex where it was, on the line.
        const std::vector<float> kept = lines().front();
        ASSERT_EQ(kept.size(), 6u);
        EXPECT_EQ(kept[3], kept[1]);
        const QStringList lstSaid = said(status).filter(QStringLiteral("was ended"));
        EXPECT_EQ(lstSaid, *row.szSaid ? QStringList{QLatin1String(row.szSaid)} : QStringList());

        // The station's New line request, a line of two points drawn, then deleted from its menu.
        stationAsks(0);
        press();
        plantest::sendFinishedDrawing(harness(), s_nViewerId, ++s_nServerLine, {{300, 300}, {400, 300}});
        settle();
        ASSERT_EQ(lines().size(), 2u);
        quint64 nNew = 0;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (n != static_cast<int>(nLine) && lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
                nNew = static_cast<quint64>(n);
        menu(s_prompter, nNew, QStringLiteral("Delete line"));
        settle();
        EXPECT_EQ(lines(), std::vector<std::vector<float>>{kept}) << "the plan holds the edit's line alone";
    }
}

// A line of many points from another tool (a curve of 41): the server meets one of its vertex
// markers in the pick box wherever it is clicked, and the marker stands for the line: a click
// selects the line and a second one unselects it, and its menu is the line's, as for a line of two
// points clicked on itself. A vertex edit still takes the vertex clicked.
TEST_F(PlanClicksTest, ALineOfManyPointsIsPickedByItsVertexMarkers)
{
    std::vector<float> curve;
    for (int i = 0; i <= 40; ++i) {
        const double dAngle = std::acos(-1.0) / 2 * i / 40;
        for (const double d : {1000 + 500 * std::cos(dAngle), 500 * std::sin(dAngle), 0.0})
            curve.push_back(static_cast<float>(d));
    }
    const quint64 nShort = resetPlan();
    lib().newDremmLine(curve, 0);
    quint64 nCurve = 0;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
        if (n != static_cast<int>(nShort) && lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
            nCurve = static_cast<quint64>(n);
    ASSERT_NE(nCurve, 0u);
    viewer()->togglePlanMode(true, -1);
    const auto back = qScopeGuard([&] { viewer()->togglePlanMode(false, -1); });
    settle();
    const struct {
        const char* szWhat;
        quint64 nLine;
        quint64 nPicked;
    } picks[] = {
        {"the line of two points, on the line", nShort, nShort},
        {"the curve, an inner vertex", nCurve, plan_ids::kInnerVertexBase + 1000u * nCurve + 19},
        {"the curve, its first vertex", nCurve, plan_ids::kFirstVertexBase + nCurve},
        {"the curve, its last vertex", nCurve, plan_ids::kLastVertexBase + nCurve},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.szWhat);
        serverClick(pick.nPicked, 0, 0);
        EXPECT_TRUE(lib().isSelected(pick.nLine));
        EXPECT_EQ(lib().getNumSelected(1), 1);
        serverClick(pick.nPicked, 0, 0);
        EXPECT_FALSE(lib().isSelected(pick.nLine));
        // Its menu is the line's.
        menu(s_prompter, pick.nPicked, QString());
        EXPECT_TRUE(s_prompter.menus.last().contains(QStringLiteral("Make parallels"))) << qPrintable(s_prompter.menus.last().join(QLatin1Char(',')));
        EXPECT_TRUE(lib().isSelected(pick.nLine));
        viewer()->planningMenuAction(14);
    }
    // Delete point on the curve takes the inner vertex clicked.
    menu(s_prompter, plan_ids::kInnerVertexBase + 1000u * nCurve + 19, QStringLiteral("Delete point"));
    serverClick(plan_ids::kInnerVertexBase + 1000u * nCurve + 19, 0, 0);
    std::vector<float> expected;
    for (std::size_t i = 0; i < curve.size(); i += 3)
        if (i / 3 != 20) {
            expected.push_back(curve[i]);
            expected.push_back(curve[i + 1]);
        }
    bool bFound = false;
    for (const std::vector<float>& line : lines())
        bFound = bFound || line == expected;
    EXPECT_TRUE(bFound) << "the 21st vertex deleted";
}
