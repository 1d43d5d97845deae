// The followed station without a pinned main station: the station whose positions the window
// follows is known, its commands go first and each other host's flood waits in a lane of its own,
// its vessel is never forgotten for another host's, and its event texts reach the Output pane
// beside its own routine events. Against the main window with the viewer-server stand-in; the
// station is 127.0.0.2 (it sends the first position), the other host 127.0.0.3.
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

#include <QAction>
#include <QDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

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
constexpr int FloodAheadMs = 3000;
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

// A configuration of a vessel whose survey folder is Live.
QByteArray configuration(const QByteArray& baVessel)
{
    return "$GUICONF," + baVessel + ",,AB2200_1,AB2200_1,a,b,c,1,1,1,1,x,y,D:/grids/Live";
}

// Another host sending datagrams 100 times a second until it is destroyed.
class Flood {
public:
    Flood(const corvtest::LoopbackSender& oSender, std::function<QByteArray(int)> fnDatagram)
        : m_oThread([this, &oSender, fnDatagram = std::move(fnDatagram)] {
              for (int n = 0; !m_bStop; ++n) {
                  oSender.send(fnDatagram(n));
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

class FollowedStation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initCorvResources();
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        // No pin: the station followed is the one that sends positions.
        ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("gui.ini"),
                                               "[RUNTIME]\nCorvNoMCAST=true\nCorvPortAdd=" + QByteArray::number(PortAdd) + "\n"));
        ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("plans/_remote.asciiplan"),
                                               "ASCIIPLAN 1\nLINE 31\nP 0 0\nP 50 50\nEND\n"));
        ASSERT_TRUE(corvtest::writeWindowsFile(stationSurvey() + QStringLiteral("/qel_projv6.txt"), projectionText(31)));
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

    static void TearDownTestSuite()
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

    static QString followedStation()
    {
        for (QAction* poAction : window().findChildren<QAction*>())
            if (poAction->text().startsWith(QLatin1String("Followed Station")))
                return poAction->text();
        return QString();
    }

    static QString outputText()
    {
        auto* poPane = window().findChild<COutputWindow*>(QStringLiteral("OutputGeneral"));
        return poPane ? poPane->textEdit()->toPlainText() : QString();
    }

    static QString viewProjection()
    {
        const QString strTarget = QString::fromStdString(CProjection::instance()->targetCrs());
        return strTarget.contains(QLatin1String("zone=32")) ? QStringLiteral("zone 32")
               : strTarget.contains(QLatin1String("zone=31")) ? QStringLiteral("zone 31")
                                                               : QStringLiteral("other");
    }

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
        return CUlmaRuntime::instance(4)->controlWorkWaiting() == 0 && CPostingGuiSink::jobsWaiting() == 0
               && window().runtimeEventsWaiting() == 0;
    }

    static corvtest::WindowWithViewer* s_poUnderTest;
    static corvtest::LoopbackSender* s_poStation;
    static corvtest::LoopbackSender* s_poOther;
};

corvtest::WindowWithViewer* FollowedStation::s_poUnderTest = nullptr;
corvtest::LoopbackSender* FollowedStation::s_poStation = nullptr;
corvtest::LoopbackSender* FollowedStation::s_poOther = nullptr;

// Another host floods each kind that waits in the ordered queue, in the runtime's holds or in the
// event queue; the station's command sent meanwhile is applied within seconds, while the flood
// goes on. Before, the station's command waited behind the whole flood (minutes) or was dropped.
TEST_F(FollowedStation, ItsCommandsRunWhileAnotherHostFloods)
{
    struct Row {
        const char* szName;
        std::function<void()> fnPrepare;
        std::function<QByteArray(int)> fnFlood;
        QByteArray baStation;
        std::function<QString()> fnState;
        QString strExpected;
    };
    int nText = 0;
    const std::vector<Row> lstRows = {
        // The ordered queue: plan and line jobs of another host, the station's projection.
        {"hide plan and deactivate line, a projection of the station",
         [] {
             s_poStation->send(projection(31));
             corvtest::waitUntil([] { return viewProjection() == QLatin1String("zone 31"); }, 20000);
         },
         [](int n) { return QByteArray(n % 2 ? "$PQQEL,CVN_HIDE_PLAN" : "$PQQEL,CVN_DEACT_LINE"); }, projection(32), &viewProjection,
         QStringLiteral("zone 32")},
        // The runtime's holds: projection texts of another host, each tried, hold every later
        // command; the station's plan notice.
        {"projection texts and logging states, the station's plan notice",
         [] { COrlexViewer::existingInstance()->openPlanJob(QString()); },
         [](int n) {
             return n % 2 ? projection(33 + (n / 2) % 2) : QByteArray("$PQQEL,CVN_LOGSTATE,") + QByteArray::number((n / 2) % 2);
         },
         "$QELPLANFILE", &shownPlan, QStringLiteral("remote")},
        // The event queue and the bound of event lines: another host's texts, the station's text.
        {"event texts, the station's text", [] {}, [](int n) { return "$TVQEL,823,other host text " + QByteArray::number(n); },
         "$TVQEL,823,the station's text", [] { return outputText().contains(QLatin1String("the station's text")) ? QStringLiteral("shown") : QString(); },
         QStringLiteral("shown")},
    };
    for (const Row& oRow : lstRows) {
        SCOPED_TRACE(oRow.szName);
        ASSERT_TRUE(corvtest::waitUntil(&idle, DrainMs)) << "the flood before is still running";
        oRow.fnPrepare();
        {
            const Flood oFlood(*s_poOther, oRow.fnFlood);
            corvtest::waitUntil([] { return false; }, FloodAheadMs);
            const auto tSent = Clock::now();
            ASSERT_TRUE(s_poStation->send(oRow.baStation));
            EXPECT_TRUE(corvtest::waitUntil([&] { return oRow.fnState() == oRow.strExpected; }, StationWorkMs))
                << "the station's command not applied in " << StationWorkMs << " ms: " << oRow.fnState().toStdString();
            std::cout << oRow.szName << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tSent).count()
                      << " ms" << std::endl;
        }
        ++nText;
    }
    // The other host's event lines were its own: none was taken from the station's bound.
    EXPECT_GT(peerLineGate().totals(PeerRoad::Events, PeerSender::Other).nWritten, 0u);
    EXPECT_TRUE(corvtest::waitUntil(&idle, DrainMs));
}

// The station's vessel announced once, then another host announcing a new vessel 50 times a
// second: the station's vessel stays configured and polled, and its survey loads once its
// information file is there. Before, the other host's vessels pushed it out of both tables.
TEST_F(FollowedStation, ItsVesselIsNeverForgottenForAnotherHosts)
{
    CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
    ASSERT_TRUE(s_poStation->send(configuration("STATIONV")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return window().polledVessels().contains(QStringLiteral("STATIONV")); }, 20000));
    {
        const Flood oFlood(*s_poOther, [](int n) { return configuration("OTHER" + QByteArray::number(n)); });
        // 150 vessels of the other host and more, over the 64 of each table.
        corvtest::waitUntil([] { return false; }, 4000);
        EXPECT_TRUE(window().polledVessels().contains(QStringLiteral("STATIONV")));
        EXPECT_FALSE(poRuntime->getVesselGridPath(QStringLiteral("STATIONV")).isEmpty());
    }
    EXPECT_TRUE(window().polledVessels().contains(QStringLiteral("STATIONV")));
    // The survey appears: the next poll finds it.
    ASSERT_TRUE(corvtest::writeWindowsFile(stationSurvey() + QStringLiteral("/Terrain/surveyinfo.json"), "{}"));
    EXPECT_TRUE(corvtest::waitUntil(
        [] {
            for (const QString& strSurvey : COrlexViewer::existingInstance()->getDataManager()->getSurveys())
                if (strSurvey.contains(QLatin1String("STATIONV/Live"), Qt::CaseInsensitive))
                    return true;
            return false;
        },
        40000))
        << "the station's survey did not load";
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

} // namespace
