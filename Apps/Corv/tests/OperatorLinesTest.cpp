// The lines an operator needs, against the main window with the viewer-server stand-in: the
// station link lost and restored, what the followed main station asked for and the program
// refused, a grid converter that cannot be started, the runtime's event texts and the viewer lost
// each reach Corv.log and the Output pane while every other road into the program is flooded, by
// the main station and by another host.
// Every count of lines held back names its road and comes once its burst is over.
#include "CorvMainWindow.h"
#include "PeerStation.h"
#include "PositionDatagram.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "test_log_lines.h"
#include "test_loopback_sender.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QScopeGuard>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

constexpr int PortAdd = 2500;
constexpr quint16 LinkPort = 16655;
const char* const MainStation = "127.0.0.3";
const char* const OtherHost = "127.0.0.5";
// Each flood sends this often: ten times the bound of its road's lines, far below what the
// program reads, so that no datagram of a row is lost in a full socket.
constexpr int FloodIntervalMs = 5;
// The link client tries again every 5 s.
constexpr int LineWaitMs = 30000;

QByteArray number(int n)
{
    return QByteArray::number(n);
}

// A road flooded from one sender at a steady rate, on a thread of its own, and whose lines it
// causes.
class Flood {
public:
    Flood(const char* szName, PeerRoad eRoad, PeerSender eSender, bool bHoldsBack, std::function<bool(int)> fnSend)
        : m_szName(szName), m_eRoad(eRoad), m_eSender(eSender), m_bHoldsBack(bHoldsBack), m_fnSend(std::move(fnSend))
    {
    }
    ~Flood() { stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void start()
    {
        stop();
        m_bStop = false;
        m_oThread = std::thread([this] {
            for (int n = m_nNext; !m_bStop; ++n) {
                m_fnSend(n);
                m_nNext = n + 1;
                // Pacing the sender, not waiting for the program.
                std::this_thread::sleep_for(std::chrono::milliseconds(FloodIntervalMs));
            }
        });
    }
    void stop()
    {
        m_bStop = true;
        if (m_oThread.joinable())
            m_oThread.join();
    }
    const char* name() const { return m_szName; }
    PeerRoad road() const { return m_eRoad; }
    PeerSender sender() const { return m_eSender; }
    // Whether its lines go beyond the road's bound (some have a smaller bound of their own).
    bool holdsBack() const { return m_bHoldsBack; }

private:
    const char* m_szName;
    PeerRoad m_eRoad;
    PeerSender m_eSender;
    bool m_bHoldsBack;
    std::function<bool(int)> m_fnSend;
    std::atomic<bool> m_bStop{true};
    std::atomic<int> m_nNext{0};
    std::thread m_oThread;
};

class OperatorLines : public corvtest::MainStationSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        initCorvResources();
        startWindow(MainStation, PortAdd);
    }
};

TEST_F(OperatorLines, ReachTheLogAndTheOutputPaneWhileEveryOtherRoadIsFlooded)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    const CUlmaRuntime::SocketPorts oPorts = CUlmaRuntime::instance(4)->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    const corvtest::LoopbackSender oOther(OtherHost, oPorts.control);
    ASSERT_TRUE(oStation.bound() && oOther.bound());
    corvtest::LinkServer oLink(MainStation, LinkPort);
    ASSERT_TRUE(oLink.listening());
    const corvtest::ProgramLines oLines;
    const corvtest::LoggerLines oCounts("PeerLines", log4cplus::WARN_LOG_LEVEL);

    // The main station's vessel starts the link to it.
    corvtest::PositionFix oFix;
    oFix.nLatitude = 1200000000;
    oFix.nLongitude = 100000000;
    ASSERT_TRUE(oStation.sendTo(corvtest::positionDatagram(oFix), oPorts.position));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oLink.connected(); }, LineWaitMs)) << "the link did not come";

    const QByteArray baLong(2000, 'x');
    std::vector<std::unique_ptr<Flood>> lstFloods;
    const auto flood = [&lstFloods](const char* szName, PeerRoad eRoad, PeerSender eSender, std::function<bool(int)> fnSend,
                                    bool bHoldsBack = true) {
        lstFloods.push_back(std::make_unique<Flood>(szName, eRoad, eSender, bHoldsBack, std::move(fnSend)));
    };
    // Any host may send the synchronisation unit's status and soundings.
    flood("faulty synchronisation statuses from another host", PeerRoad::Control, PeerSender::Other,
          [&](int n) { return oOther.send("$IITVQ,99," + number(n)); });
    // Their lines have a few a second of their own.
    flood("the main station's commands from another host", PeerRoad::Refusals, PeerSender::Other,
          [&](int) { return oOther.send("$PQQEL,CVN_CLOSE_GRID"); }, false);
    flood("soundings of new names from another host", PeerRoad::Objects, PeerSender::Other,
          [&](int n) { return oOther.send("$PSIMSSB,1,SB" + number(n) + ",A,0,R,0,0,0.1,0.2,5.5"); });
    flood("damaged positions of the main station", PeerRoad::Positions, PeerSender::Followed,
          [&](int n) { return oStation.sendTo(corvtest::positionDatagram(oFix).left(10 + n % 20), oPorts.position); });
    // Depth datagrams of no soundings.
    flood("damaged depths of the main station", PeerRoad::Depths, PeerSender::Followed,
          [&](int n) { return oStation.sendTo(QByteArray(28 + n % 10, '\0'), oPorts.depth); });
    flood("unreadable replies of the main station", PeerRoad::Control, PeerSender::Followed,
          [&](int n) { return oStation.send("$TVQEL,0,454,EM1:" + baLong + ",notanumber," + number(n)); });
    flood("tiles of the main station", PeerRoad::Link, PeerSender::Followed, [&](int n) {
        return oLink.send(corvtest::linkRecord(QStringLiteral("%1.tiff").arg(n % 200), QStringLiteral("C:/g/S/Terrain/zMedian/1/2"), "tile"));
    });
    flood("event texts of the main station", PeerRoad::Events, PeerSender::Followed,
          [&](int n) { return oStation.send("$TVQEL,823,flood " + number(n)); });
    flood("QA datagrams of the main station with wrong checksums", PeerRoad::Refusals, PeerSender::Followed,
          [&](int n) { return oStation.send("$PQQEL,CVN_ACT_LINE," + number(n) + "*00"); });

    struct Row {
        const char* szName;
        // The road of the row's line: its own flood stops first (none: the program's own line).
        std::optional<std::pair<PeerRoad, PeerSender>> oRoad;
        std::function<void()> fnCause;
        QString strLine;
    };
    const std::vector<Row> lstRows = {
        {"link lost", std::nullopt, [&] { oLink.drop(); }, QStringLiteral("Remote data client: Client: Error in do_read_header")},
        {"link restored", std::nullopt, [] {}, QStringLiteral("Remote data client: Client: Connected to %1:%2").arg(QLatin1String(MainStation)).arg(LinkPort)},
        {"survey folder of the followed station refused", std::make_pair(PeerRoad::Refusals, PeerSender::Followed),
         [&] { oStation.send("$GUICONF,PROBE,,S1,S1,a,b,c,1,1,1,1,x,y,D:/probe/a:b"); },
         QStringLiteral("Survey folder not taken: PROBE D:/probe/a:b")},
        {"projection of the followed station refused", std::make_pair(PeerRoad::Refusals, PeerSender::Followed),
         [&] { oStation.send("$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=nonsense\n"); },
         QStringLiteral("Projection text that PROJ cannot use dropped")},
        // No converter beside the test's working folder: the survey never opens, and the operator
        // learns why (it was said in the log alone).
        {"grid converter not started", std::make_pair(PeerRoad::Link, PeerSender::Followed),
         [&] { oLink.send(corvtest::linkRecord(QStringLiteral("GridIndex.properties"), QStringLiteral("C:/g/Probe"), "index 1")); },
         QStringLiteral("for C:/qeldata/Grids/default/Probe/")},
        {"runtime event text", std::make_pair(PeerRoad::Events, PeerSender::Followed),
         [&] { oStation.send("$TVQEL,823,sounder S1 logging started"); }, QStringLiteral("UlmaxMsg: sounder S1 logging started")},
        {"viewer lost", std::nullopt, [] { s_poUnderTest->server()->process().kill(); },
         QStringLiteral("The 3-D viewer has stopped; the map is not updated any more")},
    };

    ASSERT_FALSE(QFile::exists(QStringLiteral("Converter/Tavrin.Quennet.Converter.exe")));
    const corvtest::GateTotals mapBefore = corvtest::gateTotals();
    const auto heldBack = [&](PeerRoad eRoad, PeerSender eSender) {
        return peerLineGate().totals(eRoad, eSender).nHeldBack - mapBefore.at({eRoad, eSender}).nHeldBack;
    };
    // Every held-back line of a road and sender counted in a line naming them.
    const auto allCounted = [&](PeerRoad eRoad, PeerSender eSender) {
        const std::map<QString, quint64> mapCounted = corvtest::heldBackCounts(oCounts.lines());
        const auto it = mapCounted.find(peerRoadText(eRoad, eSender));
        return (it == mapCounted.end() ? 0 : it->second) == heldBack(eRoad, eSender);
    };

    for (const Row& oRow : lstRows) {
        SCOPED_TRACE(oRow.szName);
        for (const auto& poFlood : lstFloods)
            if (!oRow.oRoad || *oRow.oRoad != std::make_pair(poFlood->road(), poFlood->sender()))
                poFlood->start();
        // Long enough for every flood to reach its bound.
        corvtest::waitUntil([] { return false; }, 1500);
        // The row's own road is quiet: once its burst is over and counted, its line may pass.
        if (oRow.oRoad) {
            ASSERT_TRUE(corvtest::waitUntil([&] { return allCounted(oRow.oRoad->first, oRow.oRoad->second); }, 10000))
                << "the held-back lines of " << peerRoadText(oRow.oRoad->first, oRow.oRoad->second).toStdString() << " were not counted";
        }
        const auto tCause = corvtest::PeerClock::now();
        oRow.fnCause();
        EXPECT_TRUE(corvtest::waitUntil([&] { return oLines.logged(oRow.strLine, tCause); }, LineWaitMs))
            << "not in Corv.log: " << oRow.strLine.toStdString();
        EXPECT_TRUE(corvtest::waitUntil([&] { return outputText().contains(oRow.strLine); }, LineWaitMs))
            << "not in the Output pane: " << oRow.strLine.toStdString();
        for (const auto& poFlood : lstFloods)
            poFlood->stop();
    }

    // Every flood met its bound, and every line it had held back is counted with its road.
    for (const auto& poFlood : lstFloods) {
        SCOPED_TRACE(poFlood->name());
        if (poFlood->holdsBack()) {
            EXPECT_GT(heldBack(poFlood->road(), poFlood->sender()), 0u);
        }
        EXPECT_TRUE(corvtest::waitUntil([&] { return allCounted(poFlood->road(), poFlood->sender()); }, 10000));
    }
    for (const QString& strCount : oCounts.lines())
        EXPECT_TRUE(strCount.startsWith(QLatin1String("... ")) && strCount.endsWith(QLatin1String(" held back"))) << strCount.toStdString();
}

} // namespace

namespace {

// A warning of the main station, the input back (an event text and the ping mode), then the same
// warning three seconds later: Corv.log and the Output pane say it twice, as the box shows it
// twice. The window's event lines run on the test's clock.
TEST_F(OperatorLines, AWarningThatComesBackIsSaidAgain)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    const CUlmaRuntime::SocketPorts oPorts = CUlmaRuntime::instance(4)->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    ASSERT_TRUE(oStation.bound());
    const corvtest::ProgramLines oLines;
    qint64 nNowMs = 0;
    poWindow->runtimeEventLines().setClock([&] { return nNowMs; });
    const auto restoreClock = qScopeGuard([&] { poWindow->runtimeEventLines().setClock({}); });
    // Sends a sentence and waits until the window has written its event's line, to either pane.
    const auto handled = [&](const QByteArray& baSentence, const QString& strText) {
        const auto tSent = corvtest::PeerClock::now();
        const QString strLine = QStringLiteral("UlmaxMsg: ") + strText;
        return oStation.send(baSentence) && corvtest::waitUntil([&] {
            for (const corvtest::ProgramLines::Line& oLine : oLines.since(tSent))
                if (oLine.text.contains(strLine))
                    return true;
            return false;
        }, LineWaitMs);
    };
    // The bound of the event lines may still be that of a flood of another case: it is back to
    // its first once an interval passes with no line held back, which a line shown says.
    int nProbe = 0;
    ASSERT_TRUE(corvtest::waitUntil([&] {
        const QString strProbe = QStringLiteral("probe %1").arg(nProbe++);
        return handled("$TVQEL,823," + strProbe.toLatin1(), strProbe) && outputText().contains(strProbe);
    }, 60000));

    const QString strWarning = QStringLiteral("UlmaxMsg: 1;position input lost");
    const int nOutputBefore = outputText().count(strWarning);
    const auto tStart = corvtest::PeerClock::now();
    nNowMs += 10000;
    ASSERT_TRUE(handled("$TVQEL,0,478,1,position input lost", QStringLiteral("1;position input lost")));
    nNowMs += 1000;
    ASSERT_TRUE(handled("$TVQEL,823,position input restored", QStringLiteral("position input restored")));
    ASSERT_TRUE(handled("$TVQEL,0,479,x,y,0,65,65,200,2", QStringLiteral("0;65;65;200;2")));
    nNowMs += 2000;
    ASSERT_TRUE(handled("$TVQEL,0,478,1,position input lost", QStringLiteral("1;position input lost")));
    EXPECT_EQ(outputText().count(strWarning) - nOutputBefore, 2);
    int nLogged = 0;
    for (const corvtest::ProgramLines::Line& oLine : oLines.since(tStart))
        nLogged += oLine.bLog && oLine.text.contains(strWarning) ? 1 : 0;
    EXPECT_EQ(nLogged, 2) << "in Corv.log";
    for (QMessageBox* poBox : poWindow->findChildren<QMessageBox*>())
        poBox->close();
}

} // namespace
