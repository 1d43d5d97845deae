// Planning commands against the stand-in viewer server and the planning library stand-in: new
// lines and polygons drawn from the planning menu, the fill dialog's request, the plan opened
// beside the active survey for the display stations, and a new projection outside display mode 0.
// Display datagrams go to 127.0.0.1 port 25135 + 1630 (CorvNoMCAST, CorvPortAdd 1630).
#include "PlanningFixture.h"

#include "OrlexViewer/ControllerLinks.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ParallelsDlg.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "SurveyUtils/SurveyData.h"

#include "test_desktop_locale.h"
#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

using plantest::loggedRequests;
using viewertest::LoggedBody;

namespace {

constexpr quint16 kDisplayPort = 25135 + 1630;
const QString kLines = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_");
const QString kJobs = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning");

class PlanCommandsTest : public plantest::PlanningLiveTest
{
protected:
    static void SetUpTestSuite()
    {
        platform::ensureWindowsEnvironment();
        plantest::setRuntimeKey(QStringLiteral("CorvNoMCAST"), true);
        plantest::setRuntimeKey(QStringLiteral("CorvPortAdd"), 1630);
        qunsetenv("CORVPROJ");
        PlanningLiveTest::SetUpTestSuite();
        s_pStations = new plantest::DatagramReceiver;
        ASSERT_TRUE(s_pStations->bind(kDisplayPort));
        // The stations' socket is made by the first datagram.
        s_pViewer->initPlanning(false);
        s_pViewer->getPlanningInterf()->sendToCorv(QStringLiteral("hello"));
        ASSERT_EQ(s_pStations->next(), QByteArray("hello"));
    }
    static void TearDownTestSuite()
    {
        delete s_pStations;
        PlanningLiveTest::TearDownTestSuite();
    }

    // The plan numbers the library holds, with their class (0 line, 5 polygon).
    QMap<int, int> planObjects()
    {
        QMap<int, int> objects;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (const int nClass = lib().isPlanObject(static_cast<std::uint64_t>(n)); nClass >= 0)
                objects.insert(n, nClass);
        return objects;
    }

    // Requests saving the current plan (the publish after an edit).
    static int savesOfTheCurrentPlan()
    {
        return loggedRequests().filter(kJobs + QStringLiteral("___saveas__,JOBNAME=")).filter(QStringLiteral("_current.asciiplan")).size();
    }

    static inline plantest::DatagramReceiver* s_pStations = nullptr;
};

// "New line" and "New polygon": the view takes points until the drawing ends; the drawing goes to
// the library as a line or a polygon with its points, the server's drawing goes, the plan is saved.
TEST_F(PlanCommandsTest, LinesAndPolygonsDrawnFromTheMenuReachTheLibrary)
{
    struct Case {
        int nAction;
        int nClass;
    };
    const Case aCases[] = {{1, 0}, {2, 5}};
    quint64 nDrawn = 8000000;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(QStringLiteral("action %1").arg(oCase.nAction).toStdString());
        plantest::clearRequestLog();
        qint64 nFrom = markNow();
        viewer()->planningMenuAction(oCase.nAction);
        QList<LoggedBody> lstModes = sent("SetInteractionModeMessage", nFrom);
        ASSERT_FALSE(lstModes.isEmpty());
        EXPECT_EQ(lstModes.last().number(lstModes.last().ownLevel(), 0, 1.0), 3.0);
        EXPECT_EQ(savesOfTheCurrentPlan(), 0) << "nothing is stored before the drawing ends";

        const QMap<int, int> before = planObjects();
        nFrom = markNow();
        plantest::sendFinishedDrawing(harness(), s_nViewerId, ++nDrawn,
                                      {QPointF(-50, 40), QPointF(150, 40), QPointF(150, -60), QPointF(-50, -60)});
        ASSERT_TRUE(harness().waitReceived(QStringLiteral("DestroyObjectMessage"), nFrom));
        EXPECT_EQ(sent("DestroyObjectMessage", nFrom).last().number(1, 0), static_cast<double>(nDrawn));
        lstModes = sent("SetInteractionModeMessage", nFrom);
        ASSERT_FALSE(lstModes.isEmpty());
        EXPECT_EQ(lstModes.first().number(lstModes.first().ownLevel(), 0, 1.0), 1.0);

        QMap<int, int> after = planObjects();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            after.remove(it.key());
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after.first(), oCase.nClass);
        std::vector<float> vPoints;
        QString strRuntime;
        lib().getPoints(static_cast<std::uint64_t>(after.firstKey()), vPoints, strRuntime);
        EXPECT_EQ(vPoints, (std::vector<float>{-50, 40, 150, 40, 150, -60, -50, -60}));
        EXPECT_EQ(savesOfTheCurrentPlan(), 1);
    }
}

// "Fill polygon": the parallels dialog titled for filling, without line counts; its request as
// typed, then the plan is saved and the selection reset. A cancelled dialog sends and saves
// nothing; the active line is not filled.
TEST_F(PlanCommandsTest, FillPolygonSendsTheDialogsRequest)
{
    lib().newDremmPolygon({0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0}, 0);
    const int nPolygon = planObjects().key(5);
    ASSERT_NE(nPolygon, 0);
    struct Case {
        const char* szDesktop;
        const char* szPort; // typed
        bool bAccept;
        bool bReverse;
        const char* szRequest; // null: none
    };
    const Case aCases[] = {
        {"C", "12.5", true, false, "__createFilledPolygon__,__fill_polygon_meters_starboard__=10&__fill_polygon_meters_port__=12.5&__reverse__=0"},
        {"C", "12.5", true, true, "__createFilledPolygon__,__fill_polygon_meters_starboard__=10&__fill_polygon_meters_port__=12.5&__reverse__=1"},
        {"C", "12.5", false, false, nullptr},
        // As typed on a desktop that writes a decimal comma; the library gets the point.
        {"nb_NO", "12,5", true, false, "__createFilledPolygon__,__fill_polygon_meters_starboard__=10&__fill_polygon_meters_port__=12.5&__reverse__=0"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(std::string(oCase.szDesktop) + " " + (oCase.szRequest ? oCase.szRequest : "cancelled"));
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        lib().resetSelections();
        lib().selectPlanObject(static_cast<std::uint64_t>(nPolygon));
        plantest::clearRequestLog();
        QStringList lstForm;
        s_prompter.acceptDialog = oCase.bAccept;
        s_prompter.fillDialog = [&](QDialog& dialog) {
            auto* pDialog = qobject_cast<CParallelsDlg*>(&dialog);
            ASSERT_NE(pDialog, nullptr);
            lstForm << pDialog->windowTitle() << (pDialog->linesPort->isEnabled() ? "port lines" : "")
                    << (pDialog->linesStbd->isEnabled() ? "starboard lines" : "");
            pDialog->distStbd->setText(QStringLiteral("10"));
            pDialog->distPort->setText(QLatin1String(oCase.szPort));
            pDialog->linesStbd->setText(QStringLiteral("3"));
            pDialog->cmbReverse->setChecked(oCase.bReverse);
        };
        viewer()->planningMenuAction(12);
        EXPECT_EQ(lstForm, (QStringList{QStringLiteral("Fill polygon"), QString(), QString()}));
        const QStringList lstFills = loggedRequests().filter(QStringLiteral("__createFilledPolygon__"));
        if (oCase.szRequest) {
            EXPECT_EQ(lstFills, QStringList{kLines + QLatin1String(oCase.szRequest)});
            EXPECT_EQ(savesOfTheCurrentPlan(), 1);
            EXPECT_FALSE(lib().isSelected(static_cast<std::uint64_t>(nPolygon)));
        } else {
            EXPECT_TRUE(lstFills.isEmpty());
            EXPECT_EQ(savesOfTheCurrentPlan(), 0);
            EXPECT_TRUE(lib().isSelected(static_cast<std::uint64_t>(nPolygon)));
        }
    }

    // The active line selected: no dialog, no request.
    const QMap<int, int> before = planObjects();
    lib().newDremmLine({0, 0, 0, 100, 0, 0}, 0);
    int nLine = 0;
    for (const int n : planObjects().keys())
        if (!before.contains(n))
            nLine = n;
    ASSERT_NE(nLine, 0);
    plantest::sendPick(harness(), s_nViewerId, static_cast<quint64>(nLine), 50, 0);
    ASSERT_TRUE(viewertest::waitUntil([&] { return lib().isSelected(static_cast<std::uint64_t>(nLine)); }));
    viewer()->planningMenuAction(6);
    ASSERT_EQ(lib().m_nActiveLine, nLine);
    plantest::sendPick(harness(), s_nViewerId, static_cast<quint64>(nLine), 50, 0);
    plantest::settle(harness(), viewer());
    plantest::clearRequestLog();
    s_prompter.dialogsShown = 0;
    viewer()->planningMenuAction(12);
    EXPECT_EQ(s_prompter.dialogsShown, 0);
    EXPECT_TRUE(loggedRequests().isEmpty()) << loggedRequests().join(QLatin1Char('\n')).toStdString();
    viewer()->activatePlanLine(-1);
}

// The plan beside the active survey: the stations open the survey and get the projection files,
// and a second later the plan is copied beside the survey and shown there. Without an active
// survey the plan goes to the grid root and no survey is opened.
TEST_F(PlanCommandsTest, ThePlanIsSharedBesideTheActiveSurvey)
{
    int nProjectionPosts = 0;
    CControllerLinks::current().postProjectionFiles = [&] { ++nProjectionPosts; };
    QSignalSpy toVessel(viewer(), &COrlexViewer::sigPlanToVessel);
    lib().newDremmLine({0, 0, 0, 100, 0, 0}, 0);

    const QString strGrids = QDir(corvtest::scratchDir()).filePath(QStringLiteral("grids"));
    const QString strSurvey = strGrids + QStringLiteral("/Beside");
    QDir().mkpath(strSurvey + QStringLiteral("/Terrain"));
    const QString strRoot = QString::fromStdString(CSurveyData().getGridDataRoot());
    struct Case {
        const char* szWhat;
        QString strActive; // empty: no survey open
        QString strShareFolder;
    };
    const Case aCases[] = {
        {"no active survey", QString(), strRoot},
        {"an active survey", strSurvey, strGrids},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        if (!oCase.strActive.isEmpty()) {
            QSignalSpy completed(viewer()->getDataManager(), &COrlexDataManager::openSurveyCompletedSig);
            viewer()->getDataManager()->openSurvey(oCase.strActive, false);
            ASSERT_TRUE(viewertest::waitUntil([&] { return !completed.isEmpty(); }));
            viewer()->getDataManager()->setActiveSurvey(oCase.strActive);
        }
        QDir().mkpath(platform::toNativePath(oCase.strShareFolder));
        const QString strTarget = oCase.strShareFolder + QStringLiteral("\\corv.asciiplan");
        QFile::remove(platform::toNativePath(oCase.strShareFolder + QStringLiteral("/corv.asciiplan")));
        nProjectionPosts = 0;
        toVessel.clear();

        s_pStations->collect(100);
        viewer()->planningMenuAction(27);
        QList<QByteArray> lstExpected;
        if (!oCase.strActive.isEmpty())
            lstExpected << QStringLiteral("$PQQEL,CVN_OPEN_GRID,%1").arg(oCase.strActive).toLatin1();
        lstExpected << QStringLiteral("$PQQEL,CVN_SHOW_PLAN,%1").arg(strTarget).toLatin1();
        QList<QByteArray> lstReceived;
        ASSERT_TRUE(viewertest::waitUntil(
            [&] {
                for (const QByteArray& baDatagram : s_pStations->collect(50))
                    if (baDatagram.startsWith("$PQQEL,CVN_OPEN_GRID") || baDatagram.startsWith("$PQQEL,CVN_SHOW_PLAN"))
                        lstReceived << baDatagram;
                return lstReceived.size() >= lstExpected.size();
            },
            8000));
        EXPECT_EQ(lstReceived, lstExpected);
        EXPECT_EQ(nProjectionPosts, oCase.strActive.isEmpty() ? 0 : 1);
        EXPECT_TRUE(QFileInfo::exists(platform::toNativePath(oCase.strShareFolder + QStringLiteral("/corv.asciiplan"))));
        ASSERT_EQ(toVessel.size(), 1);
        EXPECT_EQ(toVessel.first().first().toString(), strTarget);
    }
    CControllerLinks::current().postProjectionFiles = nullptr;
    viewer()->getPlanningInterf()->setSharePlan(false);
}

// The station made line 2 active, and the stations are told so every 20 s. A road that replaces or
// clears the plan ends that: the old line is not told again. The stations are told instead that no
// line is active, once, or the line the plan shown holds active, now and every 20 s (a plan whose
// line 2 is active again goes on as it was). The station's end of the active line, and the active
// line deleted or connected into line 1, end it the same way; a line the station activates with its
// plan is told once.
TEST_F(PlanCommandsTest, APlanReplacedStopsTellingItsActiveLine)
{
    const QString strPlain = plantest::writeScratchFile(QStringLiteral("plain.asciiplan"), "ASCIIPLAN 1\nLINE 1\nP 0 500\nP 100 500\nEND\n");
    const QString strOne = plantest::writeScratchFile(QStringLiteral("active-one.asciiplan"),
                                                      "ASCIIPLAN 1\nLINE 1 ACTIVE\nP 0 500\nP 100 500\nEND\n");
    const QString strTwo = plantest::writeScratchFile(QStringLiteral("active-two.asciiplan"),
                                                      "ASCIIPLAN 1\nLINE 1\nP 0 500\nP 100 500\nEND\nLINE 2 ACTIVE\nP 0 600\nP 100 600\nEND\n");
    ASSERT_FALSE(strPlain.isEmpty() || strOne.isEmpty() || strTwo.isEmpty());
    const QByteArray kNone("$PQQEL,CVN_DEACT_LINE");
    const auto told = [](int nLine) { return QByteArray("$PQQEL,CVN_ACT_LINE,") + QByteArray::number(nLine) + ','; };
    const auto openJob = [this](const QString& strJob) {
        s_prompter.fileAnswer = strJob;
        viewer()->planningMenuAction(20);
    };
    struct Road {
        const char* szWhat;
        std::function<void()> go;
        QList<QByteArray> said; // to the stations as it goes
        int nTold;              // the line told every 20 s after it; 0: none
    };
    const Road roads[] = {
        {"Tools > Planning > Open Job", [&] { openJob(strPlain); }, {kNone}, 0},
        {"Tools > Planning > Clear Job", [this] { viewer()->planningMenuAction(26); }, {"$PQQEL,CVN_HIDE_PLAN", kNone}, 0},
        {"the station's plan shown in its place", [&] { viewer()->openPlanJob(strPlain); }, {kNone}, 0},
        {"the station hides the plan", [this] { viewer()->openPlanJob(QString()); }, {kNone}, 0},
        {"the station's plan holding line 1 active", [&] { viewer()->openPlanJob(strOne); }, {told(1)}, 1},
        {"Open Job of a job holding line 1 active", [&] { openJob(strOne); }, {told(1)}, 1},
        {"the station's plan holding line 2 active", [&] { viewer()->openPlanJob(strTwo); }, {told(2)}, 2},
        {"Open Job of a job holding line 2 active", [&] { openJob(strTwo); }, {}, 2},
        // As the station sends them, its line's activation taken before the plan's end is told.
        {"the station's plan and its activation of line 1 in one go",
         [&] {
             viewer()->openPlanJob(strPlain);
             viewer()->activatePlanLine(1);
         },
         {told(1)}, 1},
        {"the station ends the active line", [this] { viewer()->activatePlanLine(-1); }, {kNone}, 0},
        {"the active line deleted",
         [this] {
             lib().selectPlanObject(2);
             viewer()->planningMenuAction(13);
         },
         {kNone}, 0},
        {"the active line connected into another",
         [this] {
             lib().selectPlanObject(1);
             lib().selectPlanObject(2);
             viewer()->planningMenuAction(4);
         },
         {kNone}, 0},
    };
    s_prompter.questionAnswer = QMessageBox::Yes;
    const auto back = qScopeGuard([] { s_prompter.questionAnswer = QMessageBox::No; });
    QTimer* pRepeat = nullptr;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.szWhat);
        lib().Planning_request(kJobs + QStringLiteral("___clearJob__"));
        lib().newDremmLine({0, 0, 0, 100, 0, 0}, 0);
        lib().newDremmLine({0, 100, 0, 100, 100, 0}, 0);
        s_pStations->collect(100);
        viewer()->activatePlanLine(2);
        ASSERT_EQ(s_pStations->next(), told(2));
        if (!pRepeat) {
            for (QTimer* pTimer : viewer()->getPlanningInterf()->findChildren<QTimer*>())
                if (pTimer->interval() == 20000)
                    pRepeat = pTimer;
            ASSERT_TRUE(pRepeat);
        }
        ASSERT_TRUE(pRepeat->isActive());

        road.go();
        for (const QByteArray& baSaid : road.said)
            EXPECT_EQ(s_pStations->next(), baSaid);
        EXPECT_EQ(s_pStations->collect(200), QList<QByteArray>()) << "said besides";
        EXPECT_EQ(pRepeat->isActive(), road.nTold != 0);
        if (road.nTold != 0) {
            // The repetition, at once.
            pRepeat->setInterval(1);
            EXPECT_EQ(s_pStations->next(), told(road.nTold));
        }
        viewer()->getPlanningInterf()->activateLine(-1, false);
        s_pStations->collect(100);
    }
}

// Outside display mode 0 a new projection goes to the graticule and the planning library, not to
// the display stations.
TEST_F(PlanCommandsTest, ANewProjectionIsNotSentToTheStationsInThisDisplayMode)
{
    const QString strPath = plantest::writeScratchFile(
        QStringLiteral("mode3_proj.txt"), "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84\r\n");
    ASSERT_FALSE(strPath.isEmpty());
    s_pStations->collect(100);
    const qint64 nFrom = markNow();
    viewer()->updateProj(strPath);
    EXPECT_EQ(sent("UpdateGraticuleMessage", nFrom).size(), 1);
    EXPECT_EQ(loggedRequests(), QStringList{QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(strPath)});
    for (const QByteArray& baDatagram : s_pStations->collect(500))
        EXPECT_FALSE(baDatagram.startsWith("$PQQEL,CVN_PROJECTION")) << baDatagram.constData();
}

} // namespace
