// The followed station without a pinned main station: the station whose positions the window
// follows is known, its commands go first and each other host's flood waits in a lane of its own
// (200 addresses together get one host's share), its vessel is never forgotten for another
// host's, and its event texts reach the Output pane beside its own routine events. Against the
// main window with the viewer-server stand-in; the station is 127.0.0.2 (it sends the first
// position), the other host 127.0.0.3.
#include "CorvMainWindow.h"
#include "PeerStation.h"
#include "PositionDatagram.h"

#include "Common/CorvPaths.h"
#include "MapView/QaSurveyManager.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_loopback_sender.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PortAdd = 2700;
const char* const Station = "127.0.0.2";
const char* const OtherHost = "127.0.0.3";
// What the window must do for the station while another host floods: the station's work is
// applied within seconds (the flood alone keeps the GUI busy for half a minute and more).
constexpr int StationWorkMs = 5000;
// Before the station's command: the flood fills the queues this long.
constexpr int FloodAheadMs = 1000;
// After a flood the other host's queued work drains at its own pace.
constexpr int DrainMs = 180000;

QByteArray projectionText(int nZone)
{
    return "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=" + QByteArray::number(nZone) + " +north +ellps=WGS84 +units=cm\r\n";
}

QByteArray projection(int nZone)
{
    return "$PQQEL,CVN_PROJECTION," + projectionText(nZone);
}

// Surveys of another host, below the grid root, each with its projection.
QString otherSurvey(int n)
{
    return QStringLiteral("c:/qeldata/grids/OTHERV/S%1").arg(n);
}

// A configuration of a vessel whose survey folder is the one named (on the main station's drive).
QByteArray configuration(const QByteArray& baVessel, const QByteArray& baFolder = "Live")
{
    return "$GUICONF," + baVessel + ",,AB2200_1,AB2200_1,a,b,c,1,1,1,1,x,y,D:/grids/" + baFolder;
}

// Another host sending datagrams 100 times a second until it is destroyed (or, from several
// addresses in turn, nEach of them every 10 ms).
class Flood {
public:
    Flood(const corvtest::LoopbackSender& oSender, std::function<QByteArray(int)> fnDatagram)
        : Flood({&oSender}, 1, std::move(fnDatagram))
    {
    }
    Flood(std::vector<const corvtest::LoopbackSender*> lstSenders, int nEach, std::function<QByteArray(int)> fnDatagram)
        : m_oThread([this, lstSenders = std::move(lstSenders), nEach, fnDatagram = std::move(fnDatagram)] {
              for (int n = 0; !m_bStop;) {
                  for (int nOne = 0; nOne < nEach; ++nOne, ++n)
                      lstSenders[static_cast<std::size_t>(n) % lstSenders.size()]->send(fnDatagram(n));
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~Flood()
    {
        m_bStop = true;
        m_oThread.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_oThread;
};

// One program for the tests of every suite below.
class FollowedStation : public ::testing::Test {
public:
    static void startProgram()
    {
        initCorvResources();
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        // No pin: the station followed is the one that sends positions.
        ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("gui.ini"),
                                               "[RUNTIME]\nCorvNoMCAST=true\nCorvPortAdd=" + QByteArray::number(PortAdd) + "\n"));
        ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("plans/_remote.asciiplan"),
                                               "ASCIIPLAN 1\nLINE 31\nP 0 0\nP 50 50\nEND\n"));
        ASSERT_TRUE(corvtest::writeWindowsFile(stationSurvey() + QStringLiteral("/qel_projv6.txt"), projectionText(31)));
        for (int n = 0; n < 3; ++n) {
            QDir().mkpath(platform::toNativePath(otherSurvey(n) + QStringLiteral("/Terrain")));
            ASSERT_TRUE(corvtest::writeWindowsFile(otherSurvey(n) + QStringLiteral("/qel_projv6.txt"), projectionText(31 + n % 2)));
        }
        s_poUnderTest = new corvtest::WindowWithViewer();
        ASSERT_TRUE(s_poUnderTest->start());
        ASSERT_TRUE(corvtest::waitUntil([] { return s_poUnderTest->window()->isInitialised(); }, 30000));
        const CUlmaRuntime::SocketPorts oPorts = CUlmaRuntime::instance(4)->boundPorts();
        s_poStation = new corvtest::LoopbackSender(Station, oPorts.control);
        s_poOther = new corvtest::LoopbackSender(OtherHost, oPorts.control);
        ASSERT_TRUE(s_poStation->bound() && s_poOther->bound());
        // The station's vessel: from now on the window follows it.
        corvtest::PositionFix oFix;
        oFix.nLatitude = 1200000000;
        oFix.nLongitude = 100000000;
        ASSERT_TRUE(s_poStation->sendTo(corvtest::positionDatagram(oFix), oPorts.position));
        ASSERT_TRUE(corvtest::waitUntil([] { return followedStation().contains(QLatin1String(Station)); }, 20000));
    }

    static void endProgram()
    {
        delete s_poOther;
        s_poOther = nullptr;
        delete s_poStation;
        s_poStation = nullptr;
        delete s_poUnderTest;
        s_poUnderTest = nullptr;
    }

    static CMainWindow& window() { return *s_poUnderTest->window(); }
    static QString stationSurvey() { return QStringLiteral("c:/qeldata/grids/STATIONV/Live"); }

    static QString followedStation() { return corvtest::followedStationEntry(window()); }

    static QString outputText()
    {
        auto* poPane = window().findChild<COutputWindow*>(QStringLiteral("OutputGeneral"));
        return poPane ? poPane->textEdit()->toPlainText() : QString();
    }

    static QString viewProjection()
    {
        static const QRegularExpression s_oZone(QStringLiteral("zone=(\\d+)"));
        const QRegularExpressionMatch oZone = s_oZone.match(QString::fromStdString(CProjection::instance()->targetCrs()));
        return oZone.hasMatch() ? QStringLiteral("zone ") + oZone.captured(1) : QStringLiteral("other");
    }

    static void noPlan() { COrlexViewer::existingInstance()->openPlanJob(QString()); }

    static QString shownPlan()
    {
        COrlexViewer* poViewer = COrlexViewer::existingInstance();
        CPlanningInterf* poInterf = poViewer ? poViewer->getPlanningInterf() : nullptr;
        CPlanningLib* poPlanning = poInterf ? poInterf->getPlanningLib().get() : nullptr;
        if (!poPlanning)
            return QStringLiteral("no planning");
        return poPlanning->isPlanObject(31) == 0 ? QStringLiteral("remote") : QStringLiteral("none");
    }

    // Nothing of anyone's waits for the runtime link's bounds or the GUI thread.
    static bool idle()
    {
        return corvtest::nothingWaits(window());
    }

    static corvtest::WindowWithViewer* s_poUnderTest;
    static corvtest::LoopbackSender* s_poStation;
    static corvtest::LoopbackSender* s_poOther;
};

corvtest::WindowWithViewer* FollowedStation::s_poUnderTest = nullptr;
corvtest::LoopbackSender* FollowedStation::s_poStation = nullptr;
corvtest::LoopbackSender* FollowedStation::s_poOther = nullptr;

class FollowedStationProgram : public ::testing::Environment {
public:
    void SetUp() override { FollowedStation::startProgram(); }
    void TearDown() override { FollowedStation::endProgram(); }
};

::testing::Environment* const s_poProgram = ::testing::AddGlobalTestEnvironment(new FollowedStationProgram());

// Whether a state of the window held at some moment: looked at before each event of the GUI
// thread while it lives, so that what one job shows and another host's next job takes away is
// still seen.
class Seen : public QObject {
public:
    explicit Seen(std::function<bool()> fnState) : m_fnState(std::move(fnState)) { QCoreApplication::instance()->installEventFilter(this); }
    ~Seen() override { QCoreApplication::instance()->removeEventFilter(this); }
    Seen(const Seen&) = delete;
    Seen& operator=(const Seen&) = delete;
    bool seen()
    {
        m_bSeen = m_bSeen || m_fnState();
        return m_bSeen;
    }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        seen();
        return false;
    }

private:
    std::function<bool()> m_fnState;
    bool m_bSeen = false;
};

// A row of the table below: another host floods a kind of command, then the station sends one of
// its own.
struct FloodRow {
    const char* szName;
    std::function<void()> fnPrepare;
    std::function<QByteArray(int)> fnFlood;
    QByteArray baStation;
    std::function<QString()> fnState;
    QString strExpected;
    // How long the flood runs before the station's command.
    int nAheadMs = FloodAheadMs;
    // The station's command makes a state the flood takes away again: looked for at every event.
    bool bUndone = false;
};

void PrintTo(const FloodRow& oRow, std::ostream* poOut)
{
    *poOut << oRow.szName;
}

// The station's projection, the zone the flood's row does not start from.
void zoneFirst(int nZone)
{
    FollowedStation::s_poStation->send(projection(nZone));
    corvtest::waitUntil([nZone] { return FollowedStation::viewProjection() == QStringLiteral("zone %1").arg(nZone); }, 20000);
}

// The kinds in turn: so mixed, no waiting command of another host makes the one before it
// obsolete, and its commands pile up.
std::function<QByteArray(int)> inTurn(std::vector<std::function<QByteArray(int)>> lstKinds)
{
    return [lstKinds](int n) { return lstKinds[static_cast<std::size_t>(n) % lstKinds.size()](n / static_cast<int>(lstKinds.size())); };
}

QByteArray fixed(const char* szDatagram)
{
    return QByteArray(szDatagram);
}

// Each kind that waits in the ordered queue, in the runtime's holds or in the event queue (the
// station's grid opens are not followed once its link runs, nor another host's).
const std::vector<FloodRow>& floodRows()
{
    static const std::vector<FloodRow> s_lstRows = {
        {"PlanHidesAndLineDeactivations", [] { zoneFirst(31); },
         inTurn({[](int) { return fixed("$PQQEL,CVN_HIDE_PLAN"); }, [](int) { return fixed("$PQQEL,CVN_DEACT_LINE"); }}), projection(32),
         &FollowedStation::viewProjection, QStringLiteral("zone 32")},
        {"LinesActivatedLoggingStatesAndPlanHides", [] { zoneFirst(32); },
         inTurn({[](int n) { return "$PQQEL,CVN_ACT_LINE," + QByteArray::number(n); },
                 [](int n) { return "$PQQEL,CVN_LOGSTATE," + QByteArray::number(n % 2); }, [](int) { return fixed("$PQQEL,CVN_HIDE_PLAN"); }}),
         projection(31), &FollowedStation::viewProjection, QStringLiteral("zone 31")},
        // Surveys started in their folders (each hands its projection to the GUI thread), closes
        // and corridor widths.
        {"SurveysStartedClosesAndCorridorWidths", &FollowedStation::noPlan,
         inTurn({[](int n) { return "$TVQEL,0,461,default:S1,f4," + otherSurvey(n % 3).toLatin1() + ",f6"; },
                 [](int) { return fixed("$TVQEL,0,452,default:S1,0"); }, [](int) { return fixed("$PQQEL,CVN_CLOSE_GRID"); },
                 [](int n) { return "$PQQEL,CORR_WIDTH," + QByteArray::number(n % 50); }}),
         "$QELPLANFILE", &FollowedStation::shownPlan, QStringLiteral("remote")},
        // The runtime's holds: projection texts, each tried, hold every later command.
        {"ProjectionTextsAndLoggingStates", &FollowedStation::noPlan,
         inTurn({[](int n) { return projection(33 + n % 2); }, [](int n) { return "$PQQEL,CVN_LOGSTATE," + QByteArray::number(n % 2); }}),
         "$QELPLANFILE", &FollowedStation::shownPlan, QStringLiteral("remote")},
        // Plan notices (held while a plan loads), lines and the display group of the vessel in use.
        {"PlanNoticesLinesAndDisplayGroups", [] { zoneFirst(31); },
         inTurn({[](int) { return fixed("$QELPLANFILE"); }, [](int n) { return "$PQQEL,CVN_ACT_LINE," + QByteArray::number(n); },
                 [](int n) {
                     return "$GUICONF,default,,AB" + QByteArray(n % 2 ? "110" : "330") + "_1,AB110_1,a,b,c,1,1,1,1,x,y," + otherSurvey(0).toLatin1();
                 }}),
         projection(32), &FollowedStation::viewProjection, QStringLiteral("zone 32")},
        {"NewLinesPolygonsSelectionsSurveysAndCloses", &FollowedStation::noPlan,
         inTurn({[](int) { return fixed("$PQQEL,TVGPL_TGM,GET_NEW_LINE"); }, [](int) { return fixed("$PQQEL,TVGPL_TGM,GET_NEW_POLYGON"); },
                 [](int) { return fixed("$PQQEL,TVGPL_TGM,GET_SELECTIONS,a"); },
                 [](int n) { return "$TVQEL,0,461,default:S1,f4," + otherSurvey(n % 3).toLatin1() + ",f6"; },
                 [](int) { return fixed("$TVQEL,0,452,default:S1,0"); }, [](int) { return fixed("$PQQEL,CVN_CLOSE_GRID"); }}),
         "$QELPLANFILE", &FollowedStation::shownPlan, QStringLiteral("remote")},
        // The event queue and the bound of event lines.
        {"EventTexts", [] {}, [](int n) { return "$TVQEL,823,other host text " + QByteArray::number(n); }, "$TVQEL,823,the station's text",
         [] { return FollowedStation::outputText().contains(QLatin1String("the station's text")) ? QStringLiteral("shown") : QString(); },
         QStringLiteral("shown")},
        // The station's command of the group the flood fills, 5 s of it ahead: in one lane for
        // all it would wait behind the other host's commands of its group. The plan, then the
        // projection (with closes between the texts, nothing of the other host's is obsolete).
        {"PlanHidesAndLineDeactivationsThenItsPlan", &FollowedStation::noPlan,
         inTurn({[](int) { return fixed("$PQQEL,CVN_HIDE_PLAN"); }, [](int) { return fixed("$PQQEL,CVN_DEACT_LINE"); }}), "$QELPLANFILE",
         &FollowedStation::shownPlan, QStringLiteral("remote"), 5000, true},
        {"ProjectionTextsAndClosesThenItsProjection", [] { zoneFirst(31); },
         inTurn({[](int n) { return projection(31 + n % 2); }, [](int) { return fixed("$PQQEL,CVN_CLOSE_GRID"); }}), projection(33),
         &FollowedStation::viewProjection, QStringLiteral("zone 33"), 5000, true},
    };
    return s_lstRows;
}

class FollowedStationFloods : public FollowedStation, public ::testing::WithParamInterface<FloodRow> {};

// Another host floods the kind; the station's command sent meanwhile is applied within seconds,
// while the flood goes on. Before, it waited behind the whole flood (minutes) or was dropped.
TEST_P(FollowedStationFloods, TheStationsCommandRunsWhileAnotherHostFloods)
{
    const FloodRow& oRow = GetParam();
    ASSERT_TRUE(corvtest::waitUntil(&idle, DrainMs)) << "the flood before is still running";
    oRow.fnPrepare();
    {
        const Flood oFlood(*s_poOther, oRow.fnFlood);
        corvtest::waitUntil([] { return false; }, oRow.nAheadMs);
        const auto tSent = Clock::now();
        std::unique_ptr<Seen> poSeen;
        if (oRow.bUndone)
            poSeen = std::make_unique<Seen>([&oRow] { return oRow.fnState() == oRow.strExpected; });
        ASSERT_TRUE(s_poStation->send(oRow.baStation));
        EXPECT_TRUE(corvtest::waitUntil([&] { return poSeen ? poSeen->seen() : oRow.fnState() == oRow.strExpected; }, StationWorkMs))
            << "the station's command not applied in " << StationWorkMs << " ms: " << oRow.fnState().toStdString();
        std::cout << oRow.szName << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tSent).count() << " ms"
                  << std::endl;
    }
    if (std::string(oRow.szName) == "EventTexts") {
        // The other host's event lines were its own: none was taken from the station's bound.
        EXPECT_GT(peerLineGate().totals(PeerRoad::Events, PeerSender::Other).nWritten, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, FollowedStationFloods, ::testing::ValuesIn(floodRows()),
                         [](const ::testing::TestParamInfo<FloodRow>& oInfo) { return std::string(oInfo.param.szName); });

// The station's vessel announced once, then another host announcing a new vessel 100 times a
// second: the station's vessel stays configured and polled, and its survey loads once its
// information file is there, while the flood goes on; after it, the station's next survey loads
// too. Before, the other host's vessels pushed it out of both tables.
TEST_F(FollowedStation, ItsVesselIsNeverForgottenForAnotherHosts)
{
    CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
    const auto surveyLoaded = [](const char* szFolder) {
        return corvtest::waitUntil(
            [szFolder] {
                for (const QString& strSurvey : COrlexViewer::existingInstance()->getDataManager()->getSurveys())
                    if (strSurvey.endsWith(QStringLiteral("STATIONV/") + QLatin1String(szFolder), Qt::CaseInsensitive))
                        return true;
                return false;
            },
            // Two polls of the window, 10 s apart, and the load after it.
            40000);
    };
    ASSERT_TRUE(s_poStation->send(configuration("STATIONV")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return window().polledVessels().contains(QStringLiteral("STATIONV")); }, 20000));
    {
        const Flood oFlood(*s_poOther, [](int n) { return configuration("OTHER" + QByteArray::number(n)); });
        // 150 vessels of the other host and more, over the 64 of each table.
        corvtest::waitUntil([] { return false; }, 4000);
        EXPECT_TRUE(window().polledVessels().contains(QStringLiteral("STATIONV")));
        EXPECT_FALSE(poRuntime->getVesselGridPath(QStringLiteral("STATIONV")).isEmpty());
        // The survey appears: a poll finds it while the flood goes on.
        ASSERT_TRUE(corvtest::writeWindowsFile(stationSurvey() + QStringLiteral("/Terrain/surveyinfo.json"), "{}"));
        EXPECT_TRUE(surveyLoaded("Live")) << "the station's survey did not load during the flood";
    }
    // The station's next survey, after the flood.
    const QString strNext = QStringLiteral("c:/qeldata/grids/STATIONV/Live2");
    ASSERT_TRUE(corvtest::writeWindowsFile(strNext + QStringLiteral("/qel_projv6.txt"), projectionText(31)));
    ASSERT_TRUE(s_poStation->send(configuration("STATIONV", "Live2")));
    ASSERT_TRUE(corvtest::writeWindowsFile(strNext + QStringLiteral("/Terrain/surveyinfo.json"), "{}"));
    EXPECT_TRUE(surveyLoaded("Live2")) << "the station's survey did not load after the flood";
}

// The station's event texts beside 50 of its own routine events a second (ship-track events,
// the same ping mode again): every text reaches the Output pane. Before, each routine event took
// a place in the bound of the lines the operator reads, and the texts were held back.
TEST_F(FollowedStation, ItsTextsReachTheOutputPaneBesideItsRoutineEvents)
{
    const Flood oRoutine(*s_poStation, [](int n) { return QByteArray(n % 2 ? "$TVQEL,33" : "$TVQEL,823,routine"); });
    // The flood is sent from the station's own socket beside the texts below.
    corvtest::waitUntil([] { return false; }, 1500);
    for (int n = 0; n < 3; ++n) {
        const QString strText = QStringLiteral("station text %1").arg(n);
        ASSERT_TRUE(s_poStation->send("$TVQEL,823," + strText.toLatin1()));
        EXPECT_TRUE(corvtest::waitUntil([&] { return outputText().contains(strText); }, 5000)) << strText.toStdString();
        corvtest::waitUntil([] { return false; }, 700);
    }
}

// 200 addresses (127.0.38.1-200) in turn, 800 datagrams a second: projection texts of two zones,
// logging states, plans hidden and lines deactivated. The station's projection and plan reach the
// view within seconds while they flood and after they stopped. Before, each address had a lane
// and a bound of its own (a new one whenever its lane had run empty): the runtime thread fell
// behind its socket, the kernel dropped datagrams (the station's among them), and the view still
// switched zones for minutes after the flood.
TEST_F(FollowedStation, ManyAddressesFloodingLeaveTheStationsProjectionAndPlanWithinSeconds)
{
    ASSERT_TRUE(corvtest::waitUntil(&idle, DrainMs)) << "the flood before is still running";
    const quint16 nControl = CUlmaRuntime::instance(4)->boundPorts().control;
    std::vector<std::unique_ptr<corvtest::LoopbackSender>> lstHosts;
    std::vector<const corvtest::LoopbackSender*> lstSenders;
    for (int n = 1; n <= 200; ++n) {
        lstHosts.push_back(std::make_unique<corvtest::LoopbackSender>(QByteArray("127.0.38." + QByteArray::number(n)).constData(), nControl));
        ASSERT_TRUE(lstHosts.back()->bound());
        lstSenders.push_back(lstHosts.back().get());
    }
    const auto stationsWork = [](int nZone, const char* szWhen) {
        noPlan();
        Seen oZone([nZone] { return viewProjection() == QStringLiteral("zone %1").arg(nZone); });
        Seen oPlan([] { return shownPlan() == QStringLiteral("remote"); });
        const auto tSent = Clock::now();
        ASSERT_TRUE(s_poStation->send(projection(nZone)));
        ASSERT_TRUE(s_poStation->send("$QELPLANFILE"));
        EXPECT_TRUE(corvtest::waitUntil([&] { return oZone.seen(); }, StationWorkMs)) << "the station's projection " << szWhen;
        EXPECT_TRUE(corvtest::waitUntil([&] { return oPlan.seen(); }, StationWorkMs)) << "the station's plan " << szWhen;
        std::cout << szWhen << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tSent).count() << " ms"
                  << std::endl;
    };
    {
        const Flood oFlood(lstSenders, 8,
                           inTurn({[](int n) { return projection(31 + n % 2); }, [](int n) { return "$PQQEL,CVN_LOGSTATE," + QByteArray::number(n % 2); },
                                   [](int) { return fixed("$PQQEL,CVN_HIDE_PLAN"); }, [](int) { return fixed("$PQQEL,CVN_DEACT_LINE"); }}));
        corvtest::waitUntil([] { return false; }, 3000);
        stationsWork(33, "during the flood");
    }
    stationsWork(34, "after the flood");
}

} // namespace
