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
#include "test_road_counts.h"
#include "test_loopback_sender.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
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
// A second healthy station on the same network.
const char* const SecondStation = "127.0.0.7";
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
    // The Output pane's lines, each after the name of its sender.
    static QStringList paneLines() { return outputText().split(QLatin1Char('\n')); }
    // Whether a line of the Output pane ends with this text (the pane's last line too).
    static bool paneHasLine(const QString& strLine)
    {
        const QStringList lstLines = paneLines();
        return std::any_of(lstLines.begin(), lstLines.end(), [&strLine](const QString& strPane) { return strPane.endsWith(strLine); });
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
    // Counts of roads, and a line for each kind they name by its own text where the lines came
    // with their text; counts of line classes naming what they held back; the lines a count's
    // hosts or kinds go on with.
    static const QRegularExpression s_oCount(QStringLiteral(
        "^\\.\\.\\. (?:(?:\\d+ lines?|the lines) about .+ held back( before)?( \\(from .+\\))?(, \\d+ lines? of other kinds)?"
        "|\\d+ lines? alike about .+ held back: .+"
        "|the same (\\d+ )?lines? about .+ held back( before)? \\(from .+\\)(, \\d+ lines? of other kinds)?"
        "|  last \".*\" at \\d\\d:\\d\\d:\\d\\d\\.\\d{3}( \\(from [^)]+\\))?"
        "|  and \\d+ lines? of other kinds)$"));
    for (const QString& strCount : oCounts.lines())
        EXPECT_TRUE(s_oCount.match(strCount).hasMatch()) << strCount.toStdString();
}

} // namespace

namespace {

// What the operator reads of the stations' events through a shift, on the gate's own clock, with
// no station pinned: the followed station and a second healthy station on the network. Each
// sequence ends with what the Output pane, the Debug pane and Corv.log gained. Each station's
// lines are its own. A status on its schedule is said once and again only when it changes; a
// flapping input ends on its loss; alarms that differ in a number, a warning that becomes an
// error and a third equal alarm within a minute each have a line of their own in Corv.log,
// written when they came; alarms of a class a spoofer of the station's address sent do not hide
// the station's own; an alarm is a repeat only within seconds of its last arrival, so that one
// back after a pause is said again; the same alarm from both stations is said for each, the second
// station's line naming it.
TEST_F(OperatorLines, TheStationsEventsInAShiftAreEachSaidAndLogged)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
    const CUlmaRuntime::SocketPorts oPorts = poRuntime->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    const corvtest::LoopbackSender oSecond(SecondStation, oPorts.control);
    ASSERT_TRUE(oStation.bound() && oSecond.bound());
    const corvtest::ProgramLines oLines;
    // The gate's clock: steps of the shift, not the machine's time. The shift lies in the past, so
    // that the machine's clock given back at the end is past every interval it began.
    const auto tBase = std::chrono::steady_clock::now() - std::chrono::hours(24);
    std::atomic<qint64> nShiftMs{0};
    peerLineGate().setClock([&] { return tBase + std::chrono::milliseconds(nShiftMs.load()); });
    const auto restoreClock = qScopeGuard([] { peerLineGate().setClock({}); });

    // Sends a sentence and waits until the window has written its event's line, to either pane
    // (the log may hold a line of the Output pane back).
    const auto handled = [&](const corvtest::LoopbackSender& oFrom, const QByteArray& baSentence, const QString& strText) {
        const auto tSent = corvtest::PeerClock::now();
        const QString strLine = QStringLiteral("UlmaxMsg: ") + strText;
        const int nShown = outputText().count(strLine);
        return oFrom.send(baSentence) && corvtest::waitUntil([&] {
            for (const corvtest::ProgramLines::Line& oLine : oLines.since(tSent))
                if (oLine.text.contains(strLine))
                    return true;
            return outputText().count(strLine) > nShown;
        }, LineWaitMs);
    };

    // No pin: the station is followed from its first position, and the second station's events
    // are another host's. The suite's pin comes back at the end.
    QMetaObject::invokeMethod(poRuntime, "followStation", Qt::QueuedConnection, Q_ARG(QString, QString()));
    const auto restorePin = qScopeGuard([poRuntime] {
        QMetaObject::invokeMethod(poRuntime, "followStation", Qt::QueuedConnection, Q_ARG(QString, QString::fromLatin1(MainStation)));
        EXPECT_TRUE(corvtest::waitUntil([poRuntime] { return poRuntime->followedStation() == QLatin1String(MainStation); }, LineWaitMs));
    });
    ASSERT_TRUE(corvtest::waitUntil([poRuntime] { return poRuntime->followedStation().isEmpty(); }, LineWaitMs));
    corvtest::PositionFix oFix;
    oFix.nLatitude = 1200000000;
    oFix.nLongitude = 100000000;
    ASSERT_TRUE(oStation.sendTo(corvtest::positionDatagram(oFix), oPorts.position));
    bool bSecondIsOther = false;
    for (int n = 0; n < 20 && !bSecondIsOther; ++n) {
        nShiftMs += 1000;
        const quint64 nBefore = peerLineGate().totals(PeerRoad::Events, PeerSender::Other).nWritten;
        const QString strProbe = QStringLiteral("second station probe %1").arg(n);
        ASSERT_TRUE(handled(oSecond, "$TVQEL,823," + strProbe.toLatin1(), strProbe));
        bSecondIsOther = peerLineGate().totals(PeerRoad::Events, PeerSender::Other).nWritten > nBefore;
    }
    ASSERT_TRUE(bSecondIsOther) << "the station was not followed";
    // One event of the station: a code and its fields as the sentence carries them.
    struct Event {
        qint64 nAfterMs; // after the event before
        QByteArray baSentence;
        QString strText; // the event's text as the window writes it
        bool bSecond = false; // sent by the second station
    };
    struct Row {
        std::string strName;
        std::vector<Event> lstEvents;
        // What each pane and the log gained, by event text: how many lines of it.
        std::vector<std::pair<QString, int>> lstOutput;
        std::vector<std::pair<QString, int>> lstDebug;
        std::vector<std::pair<QString, int>> lstLog;
        // The last event line the Output pane and Corv.log gained.
        QString strLast;
        // What a count of lines held back in the row says, in one line of Corv.log.
        QStringList lstCount = {};
    };
    // Statuses of their own in each run, so that none was said before.
    static int s_nRun = 0;
    const int nMode = 100 + s_nRun++;
    const auto status = [nMode](int nType) {
        return Event{0, "$TVQEL,0,479,x,y," + QByteArray::number(nType) + ",65,65,200," + QByteArray::number(nMode),
                     QStringLiteral("%1;65;65;200;%2").arg(nType).arg(nMode)};
    };
    const auto after = [](qint64 nMs, Event oEvent) {
        oEvent.nAfterMs = nMs;
        return oEvent;
    };
    // An event the second station sends: its line names the station.
    const auto second = [](qint64 nMs, Event oEvent) {
        oEvent.nAfterMs = nMs;
        oEvent.bSecond = true;
        oEvent.strText += QStringLiteral(" (from %1)").arg(QLatin1String(SecondStation));
        return oEvent;
    };
    // The second station's status.
    const Event oSecondStatus = second(0, {0, "$TVQEL,0,479,x,y,0,40,40,100," + QByteArray::number(nMode), QStringLiteral("0;40;40;100;%1").arg(nMode)});
    // Halfway, a line of another kind: the status is not said again for it.
    std::vector<Event> lstStatus;
    for (int n = 0; n < 30; ++n) {
        lstStatus.push_back(after(10000, status(0)));
        if (n == 15)
            lstStatus.push_back({0, "$TVQEL,823,sounder S1 logging started", QStringLiteral("sounder S1 logging started")});
    }
    lstStatus.push_back(after(10000, status(1)));
    // Both stations' unchanged statuses on their schedules, 5 s apart, for two minutes.
    std::vector<Event> lstBothStatuses;
    for (int n = 0; n < 12; ++n) {
        lstBothStatuses.push_back(after(n == 0 ? 0 : 5000, status(3)));
        lstBothStatuses.push_back(after(5000, oSecondStatus));
    }
    // An alarm back 40 s later, only the station's unchanged status between.
    const Event oSounder4{0, "$TVQEL,0,478,1,Sounder 4 no depth input", QStringLiteral("1;Sounder 4 no depth input")};
    const std::vector<Event> lstAlarmBack = {status(4), after(1000, oSounder4), after(10000, status(4)), after(10000, status(4)),
                                             after(10000, status(4)), after(10000, oSounder4)};
    const Event oMotion{0, "$TVQEL,0,478,1,Motion input lost", QStringLiteral("1;Motion input lost")};
    const Event oSounder5{0, "$TVQEL,0,478,2,Sounder 5 no depth input", QStringLiteral("2;Sounder 5 no depth input")};
    // The second station's alarms of one class, one beyond the class's burst, then one more after
    // the class's minute.
    const auto gyro = [&second](int n) {
        return second(0, {0, "$TVQEL,0,478,1,Gyro " + QByteArray::number(n) + " heading invalid", QStringLiteral("1;Gyro %1 heading invalid").arg(n)});
    };
    std::vector<Event> lstSecondsGyros;
    for (int n = 11; n <= 17; ++n)
        lstSecondsGyros.push_back(after(1000, gyro(n)));
    lstSecondsGyros.push_back(after(61000, gyro(18)));
    // A station's start: its version and sounder lists in turn, once a second.
    const Event oVersion{1000, "$TVQEL,1,5.2.1-feed", QStringLiteral("5.2.1-feed")};
    const Event oLists{1000, "$TVQEL,0,450,default:TQ2200_101,,TQ2200_101", QStringLiteral("TQ2200_101;")};
    std::vector<Event> lstOpening;
    for (int n = 0; n < 10; ++n) {
        lstOpening.push_back(oVersion);
        lstOpening.push_back(oLists);
    }
    // A reply whose text flips between two states, nLines lines nEveryMs apart, from its failure.
    const auto reply = [](qint64 nAfterMs, bool bFailed) {
        const QByteArray baText = QByteArray("sounder S1 ") + (bFailed ? "FAIL" : "ready");
        return Event{nAfterMs, "$TVQEL,0,474," + baText, QString::fromLatin1(baText)};
    };
    const auto flips = [&reply](qint64 nEveryMs, int nLines) {
        std::vector<Event> lstFlips;
        for (int n = 0; n < nLines; ++n)
            lstFlips.push_back(reply(n == 0 ? 0 : nEveryMs, n % 2 == 0));
        return lstFlips;
    };
    std::vector<Row> lstRows = {
        {"a status every 10 s for five minutes, then changed",
         lstStatus,
         {{status(0).strText, 1}, {status(1).strText, 1}},
         {{status(0).strText, 29}},
         {{status(0).strText, 1}, {status(1).strText, 1}},
         status(1).strText},
        {"a flapping input",
         {{0, "$TVQEL,0,478,1,position input lost", "1;position input lost"},
          {1000, "$TVQEL,823,position input restored", "position input restored"},
          {1000, "$TVQEL,0,478,1,position input lost", "1;position input lost"}},
         {{"1;position input lost", 2}, {"position input restored", 1}},
         {},
         {{"1;position input lost", 2}, {"position input restored", 1}},
         "1;position input lost"},
        {"a warning that comes back after the input and a status",
         {{0, "$TVQEL,0,478,1,position input lost", "1;position input lost"},
          {1000, "$TVQEL,823,position input restored", "position input restored"},
          status(2),
          {2000, "$TVQEL,0,478,1,position input lost", "1;position input lost"}},
         {{"1;position input lost", 2}},
         {},
         {{"1;position input lost", 2}},
         "1;position input lost"},
        {"three alarms that differ in a number, 5 s apart",
         {{0, "$TVQEL,0,478,2,Sounder 1 no depth input", "2;Sounder 1 no depth input"},
          {5000, "$TVQEL,0,478,2,Sounder 2 no depth input", "2;Sounder 2 no depth input"},
          {5000, "$TVQEL,0,478,2,Sounder 3 no depth input", "2;Sounder 3 no depth input"}},
         {{"2;Sounder 1 no depth input", 1}, {"2;Sounder 2 no depth input", 1}, {"2;Sounder 3 no depth input", 1}},
         {},
         {{"2;Sounder 1 no depth input", 1}, {"2;Sounder 2 no depth input", 1}, {"2;Sounder 3 no depth input", 1}},
         "2;Sounder 3 no depth input"},
        {"a warning that becomes an error",
         {{0, "$TVQEL,0,478,1,Heading input lost", "1;Heading input lost"},
          {5000, "$TVQEL,0,478,2,Heading input lost", "2;Heading input lost"}},
         {{"1;Heading input lost", 1}, {"2;Heading input lost", 1}},
         {},
         {{"1;Heading input lost", 1}, {"2;Heading input lost", 1}},
         "2;Heading input lost"},
        {"a third equal alarm within a minute",
         {{0, "$TVQEL,0,478,1,Motion input lost", "1;Motion input lost"},
          {10000, "$TVQEL,823,motion input restored", "motion input restored"},
          {10000, "$TVQEL,0,478,1,Motion input lost", "1;Motion input lost"},
          {10000, "$TVQEL,823,motion input restored", "motion input restored"},
          {10000, "$TVQEL,0,478,1,Motion input lost", "1;Motion input lost"}},
         {{"1;Motion input lost", 3}, {"motion input restored", 2}},
         {},
         {{"1;Motion input lost", 3}, {"motion input restored", 2}},
         "1;Motion input lost"},
        {"two alarms of a class a spoofer sent, then the station's own",
         {{0, "$TVQEL,0,478,1,Gyro 2 heading invalid", "1;Gyro 2 heading invalid"},
          {20000, "$TVQEL,0,478,1,Gyro 3 heading invalid", "1;Gyro 3 heading invalid"},
          {20000, "$TVQEL,0,478,1,Gyro 7 heading invalid", "1;Gyro 7 heading invalid"}},
         {{"1;Gyro 2 heading invalid", 1}, {"1;Gyro 3 heading invalid", 1}, {"1;Gyro 7 heading invalid", 1}},
         {},
         {{"1;Gyro 2 heading invalid", 1}, {"1;Gyro 3 heading invalid", 1}, {"1;Gyro 7 heading invalid", 1}},
         "1;Gyro 7 heading invalid"},
        {"each station's unchanged status every 10 s for two minutes",
         lstBothStatuses,
         {{status(3).strText, 1}, {oSecondStatus.strText, 1}},
         {{status(3).strText, 11}, {oSecondStatus.strText, 11}},
         {{status(3).strText, 1}, {oSecondStatus.strText, 1}},
         oSecondStatus.strText},
        {"the same alarm from both stations, a second apart",
         {oMotion, second(1000, oMotion)},
         {{oMotion.strText, 1}, {second(0, oMotion).strText, 1}},
         {{oMotion.strText, 0}, {second(0, oMotion).strText, 0}},
         {{oMotion.strText, 1}, {second(0, oMotion).strText, 1}},
         second(0, oMotion).strText},
        {"an alarm back after a pause, only the unchanged status between",
         lstAlarmBack,
         {{oSounder4.strText, 2}, {status(4).strText, 1}},
         {{oSounder4.strText, 0}, {status(4).strText, 3}},
         {{oSounder4.strText, 2}},
         oSounder4.strText},
        {"the same alarm three times 20 s apart, nothing between",
         {oMotion, after(20000, oMotion), after(20000, oMotion)},
         {{oMotion.strText, 3}},
         {{oMotion.strText, 0}},
         {{oMotion.strText, 3}},
         oMotion.strText},
        {"a burst of the same alarm, each within seconds of the one before",
         {oSounder5, after(500, oSounder5), after(500, oSounder5), after(500, oSounder5), after(500, oSounder5)},
         {{oSounder5.strText, 1}},
         {{oSounder5.strText, 4}},
         {{oSounder5.strText, 1}},
         oSounder5.strText},
        {"a station's opening lines in turn, once a second",
         lstOpening,
         {{oVersion.strText, 1}, {oLists.strText, 1}},
         {{oVersion.strText, 9}, {oLists.strText, 9}},
         {{oVersion.strText, 1}, {oLists.strText, 1}},
         oLists.strText},
        {"the second station's alarms of a class beyond its burst",
         lstSecondsGyros,
         {{gyro(11).strText, 1}, {gyro(17).strText, 1}, {gyro(18).strText, 1}},
         {},
         {{gyro(11).strText, 1}, {gyro(16).strText, 1}, {gyro(17).strText, 0}, {gyro(18).strText, 1}},
         gyro(18).strText,
         {QStringLiteral("... 1 line alike about runtime events from other hosts held back: \"UlmaxMsg: %1\" at ").arg(gyro(17).strText),
          QStringLiteral(" (from %1)").arg(QLatin1String(SecondStation))}},
    };

    // Each state a reply flips to is said and logged, the last one last.
    for (const auto& [nEveryMs, nLines] : std::vector<std::pair<qint64, int>>{{500, 3}, {1000, 3}, {1000, 5}, {2000, 4}, {3000, 6}}) {
        const QString strFailed = reply(0, true).strText;
        const QString strReady = reply(0, false).strText;
        const int nFailed = (nLines + 1) / 2;
        lstRows.push_back({"a reply that flips " + std::to_string(nLines) + " times, " + std::to_string(nEveryMs) + " ms apart",
                           flips(nEveryMs, nLines),
                           {{strFailed, nFailed}, {strReady, nLines - nFailed}},
                           {{strFailed, 0}, {strReady, 0}},
                           {{strFailed, nFailed}, {strReady, nLines - nFailed}},
                           nLines % 2 ? strFailed : strReady});
    }
    lstRows.push_back({"a reply said again within seconds, then flipping",
                       {reply(0, true), reply(500, true), reply(500, false), reply(500, true)},
                       {{reply(0, true).strText, 2}, {reply(0, false).strText, 1}},
                       {{reply(0, true).strText, 1}},
                       {{reply(0, true).strText, 2}, {reply(0, false).strText, 1}},
                       reply(0, true).strText});

    int nRow = 0;
    for (const Row& oRow : lstRows) {
        SCOPED_TRACE(oRow.strName);
        // A row starts after a quiet hour, with a line of its own as the station's last said.
        nShiftMs += 3600 * 1000;
        const QString strProbe = QStringLiteral("shift row %1").arg(nRow++);
        ASSERT_TRUE(handled(oStation, "$TVQEL,823," + strProbe.toLatin1(), strProbe));
        ASSERT_TRUE(corvtest::waitUntil([&] { return outputText().contains(strProbe); }, LineWaitMs)) << "the bound still held lines back";
        const QString strOutputBefore = outputText();
        const auto tStart = corvtest::PeerClock::now();
        for (const Event& oEvent : oRow.lstEvents) {
            nShiftMs += oEvent.nAfterMs;
            ASSERT_TRUE(handled(oEvent.bSecond ? oSecond : oStation, oEvent.baSentence, oEvent.strText)) << oEvent.baSentence.constData();
        }
        // The event lines the Output pane gained.
        QStringList lstOutput;
        for (const QString& strLine : outputText().mid(strOutputBefore.size()).split(QLatin1Char('\n')))
            if (strLine.contains(QLatin1String("UlmaxMsg: ")))
                lstOutput << strLine;
        std::vector<corvtest::ProgramLines::Line> lstDebug;
        std::vector<corvtest::ProgramLines::Line> lstLog;
        for (const corvtest::ProgramLines::Line& oLine : oLines.since(tStart))
            if (oLine.text.contains(QLatin1String("UlmaxMsg: ")))
                (oLine.bLog ? lstLog : lstDebug).push_back(oLine);
        const auto count = [](const QStringList& lstFrom, const QString& strText) {
            const QString strLine = QStringLiteral("UlmaxMsg: ") + strText;
            return static_cast<int>(std::count_if(lstFrom.begin(), lstFrom.end(), [&](const QString& strFrom) { return strFrom.endsWith(strLine); }));
        };
        const auto texts = [](const std::vector<corvtest::ProgramLines::Line>& lstFrom) {
            QStringList lstTexts;
            for (const corvtest::ProgramLines::Line& oLine : lstFrom)
                lstTexts << oLine.text;
            return lstTexts;
        };
        const QString strOutput = lstOutput.join(QLatin1Char('\n'));
        for (const auto& [strText, nLines] : oRow.lstOutput)
            EXPECT_EQ(count(lstOutput, strText), nLines) << "in the Output pane: " << strText.toStdString() << "\n" << strOutput.toStdString();
        for (const auto& [strText, nLines] : oRow.lstDebug)
            EXPECT_EQ(count(texts(lstDebug), strText), nLines) << "in the Debug pane: " << strText.toStdString();
        for (const auto& [strText, nLines] : oRow.lstLog)
            EXPECT_EQ(count(texts(lstLog), strText), nLines) << "in Corv.log: " << strText.toStdString() << "\n"
                                                                << texts(lstLog).join(QLatin1Char('\n')).toStdString();
        const QString strLast = QStringLiteral("UlmaxMsg: ") + oRow.strLast;
        ASSERT_FALSE(lstOutput.isEmpty());
        EXPECT_TRUE(lstOutput.last().endsWith(strLast)) << "the Output pane's last event line\n" << strOutput.toStdString();
        ASSERT_FALSE(lstLog.empty());
        EXPECT_TRUE(lstLog.back().text.endsWith(strLast)) << "Corv.log's last event line: " << lstLog.back().text.toStdString();
        if (!oRow.lstCount.isEmpty()) {
            EXPECT_TRUE(std::any_of(lstLog.begin(), lstLog.end(), [&](const corvtest::ProgramLines::Line& oLine) {
                return std::all_of(oRow.lstCount.begin(), oRow.lstCount.end(), [&](const QString& strPart) { return oLine.text.contains(strPart); });
            })) << "no count of " << oRow.lstCount.join(QStringLiteral(" ... ")).toStdString() << "\n"
                << texts(lstLog).join(QLatin1Char('\n')).toStdString();
        }
    }

    // The window's lines about an event name another host too: a warning from each station while
    // the window has as many warning boxes open as it shows.
    nShiftMs += 3600 * 1000;
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(handled(oStation, "$TVQEL,0,478,1,box " + QByteArray::number(n), QStringLiteral("1;box %1").arg(n)));
    const auto tNotShown = corvtest::PeerClock::now();
    ASSERT_TRUE(handled(oStation, "$TVQEL,0,478,1,alpha beyond the boxes", QStringLiteral("1;alpha beyond the boxes")));
    ASSERT_TRUE(handled(oSecond, "$TVQEL,0,478,1,beta beyond the boxes", second(0, {0, {}, QStringLiteral("1;beta beyond the boxes")}).strText));
    const QString strOfStation = QStringLiteral("Not shown, too many open messages: Warning: alpha beyond the boxes");
    const QString strOfSecond = QStringLiteral("Not shown, too many open messages: Warning: beta beyond the boxes (from %1)").arg(QLatin1String(SecondStation));
    EXPECT_TRUE(corvtest::waitUntil([&] { return paneHasLine(strOfStation) && paneHasLine(strOfSecond); }, LineWaitMs))
        << outputText().right(1000).toStdString();
    QStringList lstNotShown;
    for (const corvtest::ProgramLines::Line& oLine : oLines.since(tNotShown))
        if (oLine.bLog && oLine.text.contains(QLatin1String("Not shown")))
            lstNotShown << QStringLiteral("Not shown") + oLine.text.section(QStringLiteral("Not shown"), 1);
    EXPECT_EQ(lstNotShown, (QStringList{strOfStation, strOfSecond}));
    for (QMessageBox* poBox : poWindow->findChildren<QMessageBox*>())
        poBox->close();
}

} // namespace

namespace {

void closeEventBoxes(CMainWindow* poWindow)
{
    for (QMessageBox* poBox : poWindow->findChildren<QMessageBox*>())
        poBox->close();
}

long openEventBoxes(CMainWindow* poWindow)
{
    const QList<QMessageBox*> lstBoxes = poWindow->findChildren<QMessageBox*>();
    return std::count_if(lstBoxes.begin(), lstBoxes.end(), [](QMessageBox* poBox) { return poBox->isVisible(); });
}

// Four warning boxes of the station open, as an earlier burst left them: a dip's alarms find no room.
bool fillEventBoxes(CMainWindow* poWindow, const corvtest::LoopbackSender& oStation, const QString& strTag)
{
    closeEventBoxes(poWindow);
    for (int n = 1; n <= 4; ++n)
        if (!oStation.send("$TVQEL,0,478,1,earlier box " + strTag.toLatin1() + " " + QByteArray::number(n)))
            return false;
    return corvtest::waitUntil([poWindow] { return openEventBoxes(poWindow) == 4; }, LineWaitMs);
}

// Sends a line of its own from the station until the window writes it: once the road has room
// again, and after every event sent before it.
bool linePasses(const corvtest::LoopbackSender& oStation, const corvtest::ProgramLines& oLines, const QByteArray& baText)
{
    return corvtest::waitUntil([&] {
        const auto tSent = corvtest::PeerClock::now();
        oStation.send("$TVQEL,823," + baText);
        return corvtest::waitUntil([&] {
            for (const corvtest::ProgramLines::Line& oLine : oLines.since(tSent))
                if (oLine.text.contains(QLatin1String(baText)))
                    return true;
            return false;
        }, 1000);
    }, LineWaitMs);
}

// A power dip: more alarms at the same moment than the road of the station's event lines lets
// through. The lines beyond its bound are held back by the road, not by their class, and the
// road's count names the last of them, so the alarm that came last is in Corv.log when the
// program ends.
TEST_F(OperatorLines, ABurstBeyondTheRoadsBoundNamesItsLastAlarmInTheLog)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    const CUlmaRuntime::SocketPorts oPorts = CUlmaRuntime::instance(4)->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    ASSERT_TRUE(oStation.bound());
    const corvtest::ProgramLines oLines;
    const auto passes = [&](const QByteArray& baText) { return linePasses(oStation, oLines, baText); };
    ASSERT_TRUE(passes("before the burst"));

    const quint64 nHeldBefore = peerLineGate().totals(PeerRoad::Events, PeerSender::Followed).nHeldBack;
    const auto tStart = corvtest::PeerClock::now();
    constexpr int kAlarms = 3 * kPeerLinesPerSecond;
    for (int n = 1; n <= kAlarms; ++n)
        ASSERT_TRUE(oStation.send("$TVQEL,0,478,1,Gyro " + QByteArray::number(n) + " heading invalid"));
    ASSERT_TRUE(passes("after the burst"));
    // The program ends.
    peerLineGate().flush();

    QStringList lstLog;
    for (const corvtest::ProgramLines::Line& oLine : oLines.since(tStart))
        if (oLine.bLog)
            lstLog << oLine.text;
    const QString strLast = QStringLiteral("Gyro %1 heading invalid").arg(kAlarms);
    EXPECT_FALSE(lstLog.filter(strLast).isEmpty()) << "the last alarm is not in Corv.log\n" << lstLog.join(QLatin1Char('\n')).toStdString();
    // A machine too slow for a burst holds nothing back; else the road's count names its last.
    if (peerLineGate().totals(PeerRoad::Events, PeerSender::Followed).nHeldBack > nHeldBefore) {
        EXPECT_FALSE(lstLog.filter(QStringLiteral("...   last \"UlmaxMsg: 1;Gyro ")).isEmpty())
            << lstLog.join(QLatin1Char('\n')).toStdString();
    }
    for (QMessageBox* poBox : poWindow->findChildren<QMessageBox*>())
        poBox->close();
}

} // namespace

namespace {

// A word of letters for n: lines that differ in it are classes of their own.
QString letters(int n)
{
    QString strWord;
    do {
        strWord.prepend(QChar(u'a' + n % 26));
        n /= 26;
    } while (n > 0);
    return strWord;
}

QStringList logSince(const corvtest::ProgramLines& oLines, corvtest::PeerClock::time_point tSince)
{
    QStringList lstLog;
    for (const corvtest::ProgramLines::Line& oLine : oLines.since(tSince))
        if (oLine.bLog)
            lstLog << oLine.text;
    return lstLog;
}

// Whether these lines of Corv.log have a warning of the followed station (with strHost, of that
// host): its line or its "Not shown" line written, or a road's count naming its kind.
bool alarmInLog(const QStringList& lstLog, const QString& strAlarm, const QString& strHost = QString())
{
    const QString strOf = strHost.isEmpty() ? QString() : QStringLiteral(" (from %1)").arg(strHost);
    if (std::any_of(lstLog.begin(), lstLog.end(), [&](const QString& strLine) {
            return strLine.endsWith(QStringLiteral("UlmaxMsg: 1;") + strAlarm + strOf) || strLine.endsWith(QStringLiteral("Warning: ") + strAlarm + strOf);
        }))
        return true;
    for (const corvtest::RoadCount& oCount : corvtest::roadCounts(lstLog))
        for (const corvtest::RoadCount::Named& oNamed : oCount.lstNamed)
            if (oNamed.strText == QStringLiteral("UlmaxMsg: 1;") + strAlarm && oNamed.strHost == strHost)
                return true;
    return false;
}

// The lines of the road counts in these lines of Corv.log that the Output pane shows (runtime
// events of every sender, the followed station's refusals) are among the pane's lines, each as
// often.
::testing::AssertionResult countsInPane(const QStringList& lstLog, const QStringList& lstPane)
{
    std::map<QString, int> mapLines;
    for (const corvtest::RoadCount& oCount : corvtest::roadCounts(lstLog))
        if (oCount.strRoad.startsWith(QLatin1String("runtime events from")) || oCount.strRoad == peerRoadText(PeerRoad::Refusals, PeerSender::Followed))
            for (const QString& strLine : oCount.lstText)
                ++mapLines[strLine];
    for (const auto& [strLine, nLines] : mapLines) {
        const auto nShown = std::count_if(lstPane.begin(), lstPane.end(), [&strLine](const QString& strPane) { return strPane.endsWith(strLine); });
        if (nShown != nLines)
            return ::testing::AssertionFailure() << "in Corv.log " << nLines << " times, in the Output pane " << nShown << ": " << strLine.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// A power dip with the window's four warning boxes open: the main station sends at once 15 alarms
// of each of several classes, interleaved (four, and a dozen sensors), or a dozen alarms among
// which units numbered alike (two GNSS receivers, four thrusters), alone or among a dozen classes
// of 15 alarms. Beyond the bound of the station's event lines the road holds the alarms and their
// "Not shown" lines back. Within seconds, before the program ends, Corv.log has the last alarm of
// every class and each unit's alarm, written or named by its own text; each line of the road's
// counts reaches the Output pane as Corv.log has it.
TEST_F(OperatorLines, APowerDipOfSeveralClassesNamesTheLastOfEachInTheLogAndTheCountInThePane)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    const CUlmaRuntime::SocketPorts oPorts = CUlmaRuntime::instance(4)->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    ASSERT_TRUE(oStation.bound());
    const corvtest::ProgramLines oLines;
    const auto closeBoxes = [poWindow] { closeEventBoxes(poWindow); };
    const auto restoreBoxes = qScopeGuard(closeBoxes);
    const auto passes = [&](const QString& strText) { return linePasses(oStation, oLines, strText.toLatin1()); };
    const QStringList lstSensors = {QStringLiteral("pump"),  QStringLiteral("winch"),    QStringLiteral("sounder"), QStringLiteral("heave"),
                                    QStringLiteral("gyro"),  QStringLiteral("compass"),  QStringLiteral("davit"),   QStringLiteral("rudder"),
                                    QStringLiteral("crane"), QStringLiteral("thruster"), QStringLiteral("bilge"),   QStringLiteral("sonar")};
    // Classes of their own in each run and row.
    static int s_nRun = 0;
    const int nRun = s_nRun++;
    struct Row {
        const char* szName;
        int nClasses; // of 15 alarms each
        bool bUnits;  // and two GNSS receivers, four thrusters and a dozen other alarms
    };
    const Row aRows[] = {
        {"four classes", 4, false},
        {"a dozen classes", 12, false},
        {"units numbered alike among a dozen other alarms", 0, true},
        {"units numbered alike among a dozen classes of 15 alarms", 12, true},
    };
    constexpr int kAlarms = 15;
    int nRow = 0;
    for (const Row& oRow : aRows) {
        SCOPED_TRACE(oRow.szName);
        const QString strTag = letters(nRun * 10 + nRow++);
        QStringList lstAlarms;
        QStringList lstExpected;
        for (int n = 1; n <= kAlarms && oRow.nClasses > 0; ++n)
            for (const QString& strClass : lstSensors.mid(0, oRow.nClasses))
                lstAlarms << QStringLiteral("%1 %2 %3 failing").arg(strClass, strTag).arg(n);
        for (const QString& strClass : lstSensors.mid(0, oRow.nClasses))
            lstExpected << QStringLiteral("%1 %2 %3 failing").arg(strClass, strTag).arg(kAlarms);
        if (oRow.bUnits) {
            QStringList lstUnits = {QStringLiteral("GNSS 1 %1 fix lost").arg(strTag), QStringLiteral("GNSS 2 %1 fix lost").arg(strTag)};
            for (int n = 1; n <= 4; ++n)
                lstUnits << QStringLiteral("Thruster %1 %2 fault").arg(n).arg(strTag);
            lstExpected += lstUnits;
            if (oRow.nClasses == 0) {
                for (const QString& strSensor : lstSensors)
                    lstUnits.insert(lstUnits.size() / 2, QStringLiteral("%1 %2 input lost").arg(strSensor, strTag));
                lstExpected = lstUnits;
            }
            // Among the alarms, the units spread over the dip.
            for (int n = 0; n < lstUnits.size(); ++n)
                lstAlarms.insert(static_cast<int>(static_cast<qint64>(lstAlarms.size()) * n / lstUnits.size()), lstUnits.at(n));
        }
        ASSERT_TRUE(fillEventBoxes(poWindow, oStation, strTag));
        ASSERT_TRUE(passes(QStringLiteral("before the dip ") + strTag));

        const quint64 nHeldBefore = peerLineGate().totals(PeerRoad::Events, PeerSender::Followed).nHeldBack;
        const auto tStart = corvtest::PeerClock::now();
        const int nPaneBefore = paneLines().size();
        for (const QString& strAlarm : qAsConst(lstAlarms))
            ASSERT_TRUE(oStation.send("$TVQEL,0,478,1," + strAlarm.toLatin1()));
        ASSERT_TRUE(passes(QStringLiteral("after the dip ") + strTag));
        EXPECT_EQ(openEventBoxes(poWindow), 4);
        // A machine too slow for a dip holds nothing back.
        if (peerLineGate().totals(PeerRoad::Events, PeerSender::Followed).nHeldBack == nHeldBefore)
            continue;
        // Within seconds, before the program ends.
        EXPECT_TRUE(corvtest::waitUntil([&] {
            const QStringList lstLog = logSince(oLines, tStart);
            return std::all_of(lstExpected.begin(), lstExpected.end(), [&lstLog](const QString& strAlarm) { return alarmInLog(lstLog, strAlarm); });
        }, LineWaitMs)) << logSince(oLines, tStart).join(QLatin1Char('\n')).toStdString();
        for (const QString& strAlarm : qAsConst(lstExpected))
            EXPECT_TRUE(alarmInLog(logSince(oLines, tStart), strAlarm)) << strAlarm.toStdString() << " is not in Corv.log";
        EXPECT_TRUE(corvtest::waitUntil([&] { return bool(countsInPane(logSince(oLines, tStart), paneLines().mid(nPaneBefore))); }, LineWaitMs));
        EXPECT_TRUE(countsInPane(logSince(oLines, tStart), paneLines().mid(nPaneBefore)));
        // The program ends.
        peerLineGate().flush();
    }
}

// Whose lines, boxes and counts they are: before any station is followed (a display started
// before the main station's positions flow) every host's event lines and warning boxes name it, so
// that the same alarm from two stations is a box each; once the station is followed its own are as
// they were. A count of the station's lines held back, written after another station became the
// followed one, names the station whose lines it held.
TEST_F(OperatorLines, TheStationOfEveryLineBoxAndCountIsNamedWhenItIsNotTheStationFollowed)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
    const CUlmaRuntime::SocketPorts oPorts = poRuntime->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    const corvtest::LoopbackSender oSecond(SecondStation, oPorts.control);
    ASSERT_TRUE(oStation.bound() && oSecond.bound());
    const corvtest::ProgramLines oLines;
    const auto closeBoxes = [poWindow] { closeEventBoxes(poWindow); };
    closeBoxes();
    const auto restoreBoxes = qScopeGuard(closeBoxes);
    const auto follow = [poRuntime](const QString& strStation) {
        QMetaObject::invokeMethod(poRuntime, "followStation", Qt::QueuedConnection, Q_ARG(QString, strStation));
        return corvtest::waitUntil([&] { return peerLineGate().followedStation() == strStation; }, LineWaitMs);
    };
    const auto restorePin = qScopeGuard([&follow] { EXPECT_TRUE(follow(QString::fromLatin1(MainStation))); });
    // Statuses and alarms of their own in each run.
    static int s_nRun = 0;
    const QString strRun = QString::number(s_nRun++);
    const auto inLog = [&](const QString& strLine, corvtest::PeerClock::time_point tSince) {
        return corvtest::waitUntil([&] {
            const std::vector<corvtest::ProgramLines::Line> lstSince = oLines.since(tSince);
            return std::any_of(lstSince.begin(), lstSince.end(), [&](const auto& oLine) { return oLine.bLog && oLine.text.endsWith(strLine); });
        }, LineWaitMs);
    };
    const auto boxTexts = [poWindow] {
        QStringList lstTexts;
        for (QMessageBox* poBox : poWindow->findChildren<QMessageBox*>())
            if (poBox->isVisible())
                lstTexts << poBox->text();
        lstTexts.sort();
        return lstTexts;
    };

    // No station followed: each host's lines and boxes name it.
    ASSERT_TRUE(follow(QString()));
    const auto tBefore = corvtest::PeerClock::now();
    const QByteArray baDavit = "Davit " + strRun.toLatin1() + " limit switch open";
    ASSERT_TRUE(oSecond.send("$TVQEL,0,478,1," + baDavit));
    ASSERT_TRUE(oSecond.send("$TVQEL,0,479,x,y,0,40,40,100," + strRun.toLatin1() + "7"));
    const QString strMotion = QStringLiteral("Motion %1 input lost").arg(strRun);
    ASSERT_TRUE(oStation.send("$TVQEL,0,478,1," + strMotion.toLatin1()));
    ASSERT_TRUE(oSecond.send("$TVQEL,0,478,1," + strMotion.toLatin1()));
    const QString strOfSecond = QStringLiteral(" (from %1)").arg(QLatin1String(SecondStation));
    const QString strOfStation = QStringLiteral(" (from %1)").arg(QLatin1String(MainStation));
    for (const QString& strLine : {QStringLiteral("UlmaxMsg: 1;") + QLatin1String(baDavit) + strOfSecond,
                                   QStringLiteral("UlmaxMsg: 0;40;40;100;%1").arg(strRun + QLatin1Char('7')) + strOfSecond,
                                   QStringLiteral("UlmaxMsg: 1;") + strMotion + strOfStation, QStringLiteral("UlmaxMsg: 1;") + strMotion + strOfSecond}) {
        EXPECT_TRUE(inLog(strLine, tBefore)) << "not in Corv.log: " << strLine.toStdString();
        EXPECT_TRUE(corvtest::waitUntil([&] { return paneHasLine(strLine); }, LineWaitMs)) << "not in the Output pane: " << strLine.toStdString();
    }
    ASSERT_TRUE(corvtest::waitUntil([&] { return boxTexts().size() == 3; }, LineWaitMs)) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(boxTexts(), (QStringList{QLatin1String(baDavit) + strOfSecond, strMotion + strOfStation, strMotion + strOfSecond}));
    closeBoxes();

    // The station followed from its first position: its lines and boxes are as they were, the
    // second station's name it.
    corvtest::PositionFix oFix;
    oFix.nLatitude = 1200000000;
    oFix.nLongitude = 100000000;
    ASSERT_TRUE(oStation.sendTo(corvtest::positionDatagram(oFix), oPorts.position));
    ASSERT_TRUE(corvtest::waitUntil([] { return peerLineGate().followedStation() == QLatin1String(MainStation); }, LineWaitMs));
    const auto tFollowed = corvtest::PeerClock::now();
    const QString strHeading = QStringLiteral("Heading %1 input lost").arg(strRun);
    ASSERT_TRUE(oStation.send("$TVQEL,0,478,1," + strHeading.toLatin1()));
    ASSERT_TRUE(oSecond.send("$TVQEL,0,478,1," + strHeading.toLatin1()));
    EXPECT_TRUE(inLog(QStringLiteral("UlmaxMsg: 1;") + strHeading, tFollowed));
    EXPECT_TRUE(inLog(QStringLiteral("UlmaxMsg: 1;") + strHeading + strOfSecond, tFollowed));
    ASSERT_TRUE(corvtest::waitUntil([&] { return boxTexts().size() == 2; }, LineWaitMs));
    EXPECT_EQ(boxTexts(), (QStringList{strHeading, strHeading + strOfSecond}));
    closeBoxes();

    // The station's alarms of a class a second apart on the gate's clock: the first six written,
    // four held for the class's count. Its feed stops and the second station is followed; the
    // count written after names the station whose alarms it held.
    const auto tBase = std::chrono::steady_clock::now() - std::chrono::hours(24);
    std::atomic<qint64> nShiftMs{0};
    peerLineGate().setClock([&] { return tBase + std::chrono::milliseconds(nShiftMs.load()); });
    const auto restoreClock = qScopeGuard([] { peerLineGate().setClock({}); });
    const auto tAlarms = corvtest::PeerClock::now();
    for (int n = 1; n <= 10; ++n) {
        nShiftMs += 1000;
        const QString strCompass = QStringLiteral("Compass %1 heading lost %2").arg(n).arg(strRun);
        ASSERT_TRUE(oStation.send("$TVQEL,0,478,1," + strCompass.toLatin1()));
        ASSERT_TRUE(corvtest::waitUntil([&] { return paneHasLine(QStringLiteral("UlmaxMsg: 1;") + strCompass); }, LineWaitMs));
        closeBoxes();
    }
    nShiftMs += 32000;
    ASSERT_TRUE(follow(QString::fromLatin1(SecondStation)));
    nShiftMs += 60000;
    const QByteArray baProbe = "after the class's minute " + strRun.toLatin1();
    ASSERT_TRUE(oSecond.send("$TVQEL,823," + baProbe));
    EXPECT_TRUE(inLog(QLatin1String(baProbe), tAlarms));
    QStringList lstCounts;
    for (const corvtest::ProgramLines::Line& oLine : oLines.since(tAlarms))
        if (oLine.bLog && oLine.text.contains(QStringLiteral("Compass 10 heading lost %1\" at ").arg(strRun)))
            lstCounts << oLine.text;
    ASSERT_EQ(lstCounts.size(), 1) << "no count of the station's alarms";
    EXPECT_TRUE(lstCounts.first().startsWith(QStringLiteral("... 4 lines alike about runtime events from the main station held back: "))) << lstCounts.first().toStdString();
    EXPECT_TRUE(lstCounts.first().endsWith(strOfStation)) << lstCounts.first().toStdString();
}

} // namespace

namespace {

// No station pinned while a test lives, the station followed from its first position and the
// second station another host; the suite's pin comes back at the end.
class UnpinnedStation {
public:
    UnpinnedStation(CUlmaRuntime* poRuntime, const corvtest::LoopbackSender& oStation, quint16 nPositionPort) : m_poRuntime(poRuntime)
    {
        QMetaObject::invokeMethod(poRuntime, "followStation", Qt::QueuedConnection, Q_ARG(QString, QString()));
        m_bFollowed = corvtest::waitUntil([poRuntime] { return poRuntime->followedStation().isEmpty(); }, LineWaitMs);
        corvtest::PositionFix oFix;
        oFix.nLatitude = 1200000000;
        oFix.nLongitude = 100000000;
        m_bFollowed = m_bFollowed && oStation.sendTo(corvtest::positionDatagram(oFix), nPositionPort)
                      && corvtest::waitUntil([] { return peerLineGate().followedStation() == QLatin1String(MainStation); }, LineWaitMs);
    }
    ~UnpinnedStation()
    {
        CUlmaRuntime* poRuntime = m_poRuntime;
        QMetaObject::invokeMethod(poRuntime, "followStation", Qt::QueuedConnection, Q_ARG(QString, QString::fromLatin1(MainStation)));
        EXPECT_TRUE(corvtest::waitUntil([poRuntime] { return poRuntime->followedStation() == QLatin1String(MainStation); }, LineWaitMs));
    }
    UnpinnedStation(const UnpinnedStation&) = delete;
    UnpinnedStation& operator=(const UnpinnedStation&) = delete;
    bool followed() const { return m_bFollowed; }

private:
    CUlmaRuntime* m_poRuntime;
    bool m_bFollowed = false;
};

// The gate's clock while it lives: steps of the test's, from a moment in the past, so that the
// machine's clock given back at the end is past every interval it began.
class SteppedGateClock {
public:
    SteppedGateClock() : m_tBase(std::chrono::steady_clock::now() - std::chrono::hours(24))
    {
        peerLineGate().setClock([this] { return m_tBase + std::chrono::milliseconds(m_nMs.load()); });
    }
    ~SteppedGateClock() { peerLineGate().setClock({}); }
    SteppedGateClock(const SteppedGateClock&) = delete;
    SteppedGateClock& operator=(const SteppedGateClock&) = delete;
    void step(qint64 nMs)
    {
        m_nMs += nMs;
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_lstSteps.emplace_back(corvtest::PeerClock::now(), m_nMs.load());
    }
    qint64 ms() const { return m_nMs.load(); }
    // The gate's time (ms from its base) at a moment of the machine's clock: the step's before it.
    qint64 msAt(corvtest::PeerClock::time_point tAt) const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        qint64 nMs = 0;
        for (const auto& [tStep, nStepMs] : m_lstSteps)
            if (tStep <= tAt)
                nMs = nStepMs;
        return nMs;
    }

private:
    const std::chrono::steady_clock::time_point m_tBase;
    std::atomic<qint64> m_nMs{0};
    mutable std::mutex m_oMutex;
    std::vector<std::pair<corvtest::PeerClock::time_point, qint64>> m_lstSteps;
};

// Sends a line of its own from a host whose event lines are not held back and waits until the
// window has written it: what was sent before it has been handled.
bool settled(const corvtest::LoopbackSender& oFrom, const corvtest::ProgramLines& oLines, const QString& strProbe)
{
    const auto tSent = corvtest::PeerClock::now();
    return oFrom.send("$TVQEL,823," + strProbe.toLatin1()) && corvtest::waitUntil([&] {
        const std::vector<corvtest::ProgramLines::Line> lstSince = oLines.since(tSent);
        return std::any_of(lstSince.begin(), lstSince.end(), [&strProbe](const corvtest::ProgramLines::Line& oLine) { return oLine.text.contains(strProbe); });
    }, LineWaitMs);
}

// What the dip tests start from: the window with the followed station and a second station on the
// network, no station pinned, on the gate's clock after a quiet hour; classes of their own.
struct TwoStationsOnTheGatesClock {
    explicit TwoStationsOnTheGatesClock(CMainWindow* poWindowIn, int nRun)
        : poWindow(poWindowIn),
          poRuntime(CUlmaRuntime::instance(4)),
          oPorts(poRuntime->boundPorts()),
          oStation(MainStation, oPorts.control),
          oSecond(SecondStation, oPorts.control),
          oUnpinned(poRuntime, oStation, oPorts.position),
          strTag(letters(nRun))
    {
        oClock.step(3600 * 1000);
    }
    ~TwoStationsOnTheGatesClock() { closeEventBoxes(poWindow); }
    TwoStationsOnTheGatesClock(const TwoStationsOnTheGatesClock&) = delete;
    TwoStationsOnTheGatesClock& operator=(const TwoStationsOnTheGatesClock&) = delete;
    bool ready() const { return oStation.bound() && oSecond.bound() && oUnpinned.followed(); }

    CMainWindow* const poWindow;
    CUlmaRuntime* const poRuntime;
    const CUlmaRuntime::SocketPorts oPorts;
    const corvtest::LoopbackSender oStation;
    const corvtest::LoopbackSender oSecond;
    const corvtest::ProgramLines oLines;
    const UnpinnedStation oUnpinned;
    SteppedGateClock oClock;
    const QString strTag;
};

// A power dip that lasts, on the gate's clock: half a second after three seconds of bursts of other
// lines from the station (its road counts as flooded from the dip's start), with the boxes full, a
// dozen sensors alarm over five seconds, units numbered alike among them. Within seconds after the
// dip, before the program ends, Corv.log has the last alarm of every class and each unit's alarm,
// written or named by its own text, and the road's counts are in the Output pane as in Corv.log.
TEST_F(OperatorLines, ADipThatLastsNamesTheLastAlarmOfEveryClassOnceItEnds)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    static int s_nRun = 0;
    TwoStationsOnTheGatesClock oOn(poWindow, 1000 + s_nRun++);
    ASSERT_TRUE(oOn.ready());
    const auto& [oStation, oLines, oClock, strTag] = std::tie(oOn.oStation, oOn.oLines, oOn.oClock, oOn.strTag);
    int nProbe = 0;
    const auto handled = [&] { return settled(oOn.oSecond, oLines, QStringLiteral("probe %1 %2").arg(strTag, letters(nProbe++))); };
    ASSERT_TRUE(fillEventBoxes(poWindow, oStation, strTag));
    ASSERT_TRUE(handled());

    const auto tStart = corvtest::PeerClock::now();
    const int nPaneBefore = paneLines().size();
    const quint64 nHeldBefore = peerLineGate().totals(PeerRoad::Events, PeerSender::Followed).nHeldBack;
    // Three seconds of bursts, 30 lines of their own each.
    for (int nSecond = 0; nSecond < 3; ++nSecond) {
        oClock.step(nSecond == 0 ? 0 : 1000);
        for (int n = 0; n < 30; ++n)
            ASSERT_TRUE(oStation.send("$TVQEL,823,burst " + strTag.toLatin1() + " " + letters(nSecond * 30 + n).toLatin1()));
        ASSERT_TRUE(handled());
    }
    // The dip half a second later: 15 alarms of each of a dozen sensors and the units among them,
    // in 20 steps of a quarter of a second.
    const QStringList lstSensors = {QStringLiteral("pump"),  QStringLiteral("winch"),    QStringLiteral("sounder"), QStringLiteral("heave"),
                                    QStringLiteral("gyro"),  QStringLiteral("compass"),  QStringLiteral("davit"),   QStringLiteral("rudder"),
                                    QStringLiteral("crane"), QStringLiteral("thruster"), QStringLiteral("bilge"),   QStringLiteral("sonar")};
    QStringList lstAlarms;
    QStringList lstExpected;
    for (int n = 1; n <= 15; ++n)
        for (const QString& strSensor : lstSensors)
            lstAlarms << QStringLiteral("%1 %2 %3 failing").arg(strSensor, strTag).arg(n);
    for (const QString& strSensor : lstSensors)
        lstExpected << QStringLiteral("%1 %2 15 failing").arg(strSensor, strTag);
    QStringList lstUnits = {QStringLiteral("GNSS 1 %1 fix lost").arg(strTag), QStringLiteral("GNSS 2 %1 fix lost").arg(strTag)};
    for (int n = 1; n <= 4; ++n)
        lstUnits << QStringLiteral("Thruster %1 %2 fault").arg(n).arg(strTag);
    for (int n = 0; n < lstUnits.size(); ++n)
        lstAlarms.insert(lstAlarms.size() * (n + 1) / (lstUnits.size() + 1), lstUnits.at(n));
    lstExpected += lstUnits;
    oClock.step(500);
    constexpr int kSteps = 20;
    for (int nStep = 0; nStep < kSteps; ++nStep) {
        oClock.step(nStep == 0 ? 0 : 250);
        for (int n = lstAlarms.size() * nStep / kSteps; n < lstAlarms.size() * (nStep + 1) / kSteps; ++n)
            ASSERT_TRUE(oStation.send("$TVQEL,0,478,1," + lstAlarms.at(n).toLatin1()));
        ASSERT_TRUE(handled());
    }
    EXPECT_EQ(openEventBoxes(poWindow), 4);
    ASSERT_GT(peerLineGate().totals(PeerRoad::Events, PeerSender::Followed).nHeldBack, nHeldBefore);
    // Quiet seconds after the dip.
    for (int n = 0; n < 6; ++n) {
        oClock.step(1100);
        ASSERT_TRUE(handled());
    }
    const QStringList lstLog = logSince(oLines, tStart);
    for (const QString& strAlarm : qAsConst(lstExpected))
        EXPECT_TRUE(alarmInLog(lstLog, strAlarm)) << strAlarm.toStdString() << " is not in Corv.log\n" << lstLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(corvtest::waitUntil([&] { return bool(countsInPane(logSince(oLines, tStart), paneLines().mid(nPaneBefore))); }, LineWaitMs));
    EXPECT_TRUE(countsInPane(logSince(oLines, tStart), paneLines().mid(nPaneBefore)));
    // Nothing of the dip is left for the end.
    const auto tEnd = corvtest::PeerClock::now();
    peerLineGate().flush();
    for (const corvtest::RoadCount& oCount : corvtest::roadCounts(logSince(oLines, tEnd)))
        EXPECT_NE(oCount.strRoad, peerRoadText(PeerRoad::Events, PeerSender::Followed)) << oCount.lstText.join(QLatin1Char('\n')).toStdString();
}

// The state the lines say last of a unit: of the texts of its states, the one found last, in the
// order of the lines and, within a line (a count names its texts in the order they came), the
// last in the line.
QString lastState(const QStringList& lstLines, const QStringList& lstStates)
{
    QString strLast;
    for (const QString& strLine : lstLines) {
        int nAt = -1;
        for (const QString& strState : lstStates) {
            const int nFound = strLine.lastIndexOf(strState);
            if (nFound > nAt) {
                nAt = nFound;
                strLast = strState;
            }
        }
    }
    return strLast;
}

// Whether a line of the Output pane fits the width the layout gives the pane.
::testing::AssertionResult fitsThePane(CMainWindow* poWindow, const QString& strLine)
{
    QPlainTextEdit* poText = poWindow->findChild<COutputWindow*>(QStringLiteral("OutputGeneral"))->textEdit();
    const int nWidth = poText->viewport()->width() - 2 * static_cast<int>(poText->document()->documentMargin());
    const int nLine = QFontMetrics(poText->font()).horizontalAdvance(strLine);
    if (nLine <= nWidth)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << nLine << " pixels wide, the pane shows " << nWidth << ": " << strLine.toStdString();
}

// Whether Corv.log's lines since tStart (the wall clock dtStart) have the warning strAlarm of the
// followed station that came at nAtMs on the gate's clock: its line or its "Not shown" line
// written then, or a count naming either with that time (the wall clock of the count's write, as
// long before it as the gate's clock says; within a quarter of a second, for a step of the clock
// either side of the write).
bool alarmLoggedAt(const std::vector<corvtest::ProgramLines::Line>& lstSince, const SteppedGateClock& oClock, corvtest::PeerClock::time_point tStart,
                   const QDateTime& dtStart, const QString& strAlarm, qint64 nAtMs)
{
    static const QRegularExpression s_oTime(QStringLiteral("^(?: at| \\d+ times from [0-9:.]+ to) (\\d\\d:\\d\\d:\\d\\d\\.\\d{3})"));
    return std::any_of(lstSince.begin(), lstSince.end(), [&](const corvtest::ProgramLines::Line& oLine) {
        if (!oLine.bLog)
            return false;
        const qint64 nLineMs = oClock.msAt(oLine.t);
        if ((oLine.text.endsWith(QStringLiteral("UlmaxMsg: 1;") + strAlarm) || oLine.text.endsWith(QStringLiteral("Warning: ") + strAlarm)) && nLineMs == nAtMs)
            return true;
        const QDateTime dtNamed = dtStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(oLine.t - tStart).count() - (nLineMs - nAtMs));
        for (const QString& strQuoted : {QStringLiteral("\"UlmaxMsg: 1;") + strAlarm + QLatin1Char('"'),
                                         QStringLiteral("\"Not shown, too many open messages: Warning: ") + strAlarm + QLatin1Char('"')})
            for (int nFound = oLine.text.indexOf(strQuoted); nFound >= 0; nFound = oLine.text.indexOf(strQuoted, nFound + 1)) {
                const QRegularExpressionMatch oTime = s_oTime.match(QStringView(oLine.text).mid(nFound + strQuoted.size()));
                if (oTime.hasMatch() && std::abs(dtNamed.time().msecsTo(QTime::fromString(oTime.captured(1), QStringLiteral("HH:mm:ss.zzz")))) <= 250)
                    return true;
            }
        return false;
    });
}

// Power dips through the program, with the window's warning boxes full, on the gate's clock, and
// what the station says after them: a dozen sensors alarm twice a second for 2, 5 or 8 s, each
// restored 100 to 600 ms after its last alarm; a sounder's status reply flips FAIL, ready, FAIL
// half a second apart during a dip of 8 s; the same sensors dip twice, 20, 42 or 55 s apart. In
// Corv.log and in the Output pane each sensor's and the reply's last line is the state it ended
// in; each dip's last alarm of each sensor is in Corv.log with its time; every line of the
// station's events is in Corv.log, written or counted; each count's first line fits the pane.
// Before, after a dip of more than about 3 s every sensor's last line was its alarm, named in a
// count written after the restores, and two dips within a minute were one stretch of alarms.
TEST_F(OperatorLines, AfterADipEachSensorsLastLineIsTheStateItEndedIn)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    struct Row {
        std::string strName;
        std::vector<qint64> lstDipsMs; // each dip's start
        qint64 nDipMs;
        bool bReply;
    };
    std::vector<Row> lstRows;
    for (const qint64 nDipMs : {2000, 5000, 8000})
        lstRows.push_back({"a dip of " + std::to_string(nDipMs) + " ms", {0}, nDipMs, false});
    lstRows.push_back({"a reply flipping during a dip of 8 s", {0}, 8000, true});
    for (const qint64 nApartMs : {20000, 42000, 55000})
        lstRows.push_back({"two dips of 5 s, " + std::to_string(nApartMs) + " ms apart", {0, nApartMs}, 5000, false});
    static const char* const s_aszSensors[] = {"pump", "winch", "sounder", "heave", "gyro", "compass", "davit", "thruster", "rudder", "crane", "bilge", "sonar"};
    static int s_nRun = 0;
    for (const Row& oRow : lstRows) {
        SCOPED_TRACE(oRow.strName);
        TwoStationsOnTheGatesClock oOn(poWindow, 4000 + s_nRun++);
        ASSERT_TRUE(oOn.ready());
        const auto& [oStation, oLines, oClock, strTag] = std::tie(oOn.oStation, oOn.oLines, oOn.oClock, oOn.strTag);
        int nProbe = 0;
        const auto handled = [&] { return settled(oOn.oSecond, oLines, QStringLiteral("probe %1 %2").arg(strTag, letters(nProbe++))); };
        ASSERT_TRUE(fillEventBoxes(poWindow, oStation, strTag));
        ASSERT_TRUE(handled());
        const auto lost = [&](int n) { return QStringLiteral("%1 %2 input lost").arg(QLatin1String(s_aszSensors[n]), strTag); };
        const auto restored = [&](int n) { return QStringLiteral("%1 %2 input restored").arg(QLatin1String(s_aszSensors[n]), strTag); };
        const auto reply = [&](bool bFailed) { return QStringLiteral("sounder S1 %1 %2").arg(strTag, QLatin1String(bFailed ? "FAIL" : "ready")); };

        const auto tStart = corvtest::PeerClock::now();
        const QDateTime dtStart = QDateTime::currentDateTime();
        const int nPaneBefore = paneLines().size();
        const CPeerLineGate::Totals oBefore = peerLineGate().totals(PeerRoad::Events, PeerSender::Followed);
        // Ticks of 100 ms on the gate's clock: what is due in one is sent, then handled.
        qint64 nNowMs = 0;
        const auto tick = [&](const std::vector<std::pair<qint64, QByteArray>>& lstDue) {
            oClock.step(100);
            nNowMs += 100;
            for (const auto& oDue : lstDue)
                if (!oStation.send(oDue.second))
                    return false;
            return handled();
        };
        // Of each dip, each sensor's last alarm: when, on the gate's clock.
        std::vector<std::map<int, qint64>> lstLastAlarms;
        QString strLastReply;
        int nAlarms = 0;
        for (std::size_t nDip = 0; nDip < oRow.lstDipsMs.size(); ++nDip) {
            while (nNowMs < oRow.lstDipsMs[nDip])
                ASSERT_TRUE(tick({}));
            const qint64 nDipAt = nNowMs;
            std::vector<std::tuple<qint64, QByteArray, int>> lstEvents; // when, sentence, the sensor of an alarm (else -1)
            for (qint64 nMs = 0; nMs < oRow.nDipMs; nMs += 500)
                for (int n = 0; n < 12; ++n)
                    lstEvents.emplace_back(nMs + 500 * n / 12, "$TVQEL,0,478,1," + lost(n).toLatin1(), n);
            for (int n = 0; n < 12; ++n)
                lstEvents.emplace_back(oRow.nDipMs - 500 + 500 * n / 12 + 100 + 45 * n, "$TVQEL,823," + restored(n).toLatin1(), -1);
            if (oRow.bReply)
                for (int n = 0; n < 3; ++n)
                    lstEvents.emplace_back(oRow.nDipMs / 2 + 500 * n, "$TVQEL,0,474," + reply(n % 2 == 0).toLatin1(), -1);
            std::stable_sort(lstEvents.begin(), lstEvents.end(), [](const auto& oA, const auto& oB) { return std::get<0>(oA) < std::get<0>(oB); });
            std::map<int, qint64>& mapLast = lstLastAlarms.emplace_back();
            std::size_t nNext = 0;
            while (nNext < lstEvents.size()) {
                std::vector<std::pair<qint64, QByteArray>> lstDue;
                for (; nNext < lstEvents.size() && nDipAt + std::get<0>(lstEvents[nNext]) < nNowMs + 100; ++nNext) {
                    lstDue.emplace_back(std::get<0>(lstEvents[nNext]), std::get<1>(lstEvents[nNext]));
                    if (std::get<2>(lstEvents[nNext]) >= 0) {
                        mapLast[std::get<2>(lstEvents[nNext])] = oClock.ms() + 100;
                        ++nAlarms;
                    } else if (std::get<1>(lstEvents[nNext]).contains(",474,")) {
                        strLastReply = QString::fromLatin1(std::get<1>(lstEvents[nNext])).section(QLatin1Char(','), 3);
                    }
                }
                ASSERT_TRUE(tick(lstDue));
            }
        }
        // Quiet seconds, then the classes' minute.
        for (int n = 0; n < 30; ++n)
            ASSERT_TRUE(tick({}));
        for (int n = 0; n < 65; ++n) {
            oClock.step(900);
            nNowMs += 900;
            ASSERT_TRUE(tick({}));
        }
        const QStringList lstLog = logSince(oLines, tStart);
        const std::string strLog = lstLog.join(QLatin1Char('\n')).toStdString();
        // The pane gets its lines from the window's thread: once they are all there.
        corvtest::waitUntil([&] { return paneLines().mid(nPaneBefore).filter(restored(11)).size() > 0; }, LineWaitMs);
        ASSERT_TRUE(handled());
        const QStringList lstPane = paneLines().mid(nPaneBefore);
        for (int n = 0; n < 12; ++n) {
            EXPECT_EQ(lastState(lstLog, {lost(n), restored(n)}), restored(n)) << "Corv.log\n" << strLog;
            EXPECT_EQ(lastState(lstPane, {lost(n), restored(n)}), restored(n)) << "the Output pane\n" << lstPane.join(QLatin1Char('\n')).toStdString();
        }
        if (oRow.bReply) {
            EXPECT_EQ(lastState(lstLog, {reply(true), reply(false)}), strLastReply) << strLog;
            EXPECT_EQ(lastState(lstPane, {reply(true), reply(false)}), strLastReply) << lstPane.join(QLatin1Char('\n')).toStdString();
        }
        // Each dip's last alarm of each sensor: written at its moment, or named with its time.
        const std::vector<corvtest::ProgramLines::Line> lstLogLines = oLines.since(tStart);
        for (std::size_t nDip = 0; nDip < lstLastAlarms.size(); ++nDip)
            for (const auto& [nSensor, nAtMs] : lstLastAlarms[nDip])
                EXPECT_TRUE(alarmLoggedAt(lstLogLines, oClock, tStart, dtStart, lost(nSensor), nAtMs))
                    << "dip " << nDip + 1 << ": " << lost(nSensor).toStdString() << " at " << nAtMs << " ms\n" << strLog;
        // Every line of the station's events written or counted; each count's first line fits
        // the pane.
        const CPeerLineGate::Totals oAfter = peerLineGate().totals(PeerRoad::Events, PeerSender::Followed);
        static const QRegularExpression s_oClassCount(QStringLiteral("^\\.\\.\\. (\\d+) lines? alike about runtime events from the main station held back: "));
        quint64 nWritten = 0;
        for (const QString& strLine : lstLog) {
            const QRegularExpressionMatch oCount = s_oClassCount.match(strLine);
            if (oCount.hasMatch())
                nWritten += oCount.captured(1).toULongLong();
            else if (strTag.isEmpty() || !strLine.contains(strTag) || strLine.startsWith(QLatin1String("...")) || strLine.contains(QLatin1String("(from ")))
                continue;
            else
                ++nWritten;
        }
        EXPECT_EQ(nWritten, oAfter.nWritten - oBefore.nWritten) << strLog;
        EXPECT_EQ(corvtest::heldBackCounts(lstLog)[peerRoadText(PeerRoad::Events, PeerSender::Followed)], oAfter.nHeldBack - oBefore.nHeldBack) << strLog;
        EXPECT_GE(oAfter.nWritten + oAfter.nHeldBack - oBefore.nWritten - oBefore.nHeldBack, static_cast<quint64>(nAlarms));
        for (const corvtest::RoadCount& oCount : corvtest::roadCounts(lstPane))
            EXPECT_TRUE(fitsThePane(poWindow, oCount.lstText.first()));
        // Nothing of the dips is left for the end.
        const auto tEnd = corvtest::PeerClock::now();
        peerLineGate().flush();
        EXPECT_TRUE(logSince(oLines, tEnd).filter(strTag).isEmpty()) << logSince(oLines, tEnd).join(QLatin1Char('\n')).toStdString();
    }
}

// Every warning the station sends is in Corv.log, written or counted, on the gate's clock: one that
// comes again within seconds while its box is open (a line says the box is open), again after the
// operator closed its box (its line said with the box), and one whose earlier line was said just
// before others held back came between (not a repeat: held back itself, counted and named with its
// time). Before, each of these reached the Debug pane alone.
TEST_F(OperatorLines, EveryWarningTheStationSendsIsInTheLog)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    static int s_nRun = 0;
    TwoStationsOnTheGatesClock oOn(poWindow, 5000 + s_nRun++);
    ASSERT_TRUE(oOn.ready());
    const auto& [oStation, oLines, oClock, strTag] = std::tie(oOn.oStation, oOn.oLines, oOn.oClock, oOn.strTag);
    int nProbe = 0;
    const auto handled = [&] { return settled(oOn.oSecond, oLines, QStringLiteral("probe %1 %2").arg(strTag, letters(nProbe++))); };
    closeEventBoxes(poWindow);
    const auto tStart = corvtest::PeerClock::now();
    const QDateTime dtStart = QDateTime::currentDateTime();
    const auto warn = [&](const QString& strAlarm, qint64 nAfterMs) {
        oClock.step(nAfterMs);
        return oStation.send("$TVQEL,0,478,1," + strAlarm.toLatin1()) && handled();
    };

    // Its box open: said once, then a line for each time it came again.
    const QString strWinch = QStringLiteral("winch %1 limit switch open").arg(strTag);
    for (const qint64 nAfterMs : {0, 500, 500})
        ASSERT_TRUE(warn(strWinch, nAfterMs));
    ASSERT_EQ(openEventBoxes(poWindow), 1);
    // The box closed: said again with the box.
    closeEventBoxes(poWindow);
    ASSERT_TRUE(warn(strWinch, 500));
    ASSERT_EQ(openEventBoxes(poWindow), 1);
    QStringList lstLog = logSince(oLines, tStart);
    EXPECT_EQ(lstLog.filter(QRegularExpression(QStringLiteral("UlmaxMsg: 1;%1$").arg(strWinch))).size(), 2) << lstLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lstLog.filter(QRegularExpression(QStringLiteral("Not shown, the same message is open: Warning: %1$").arg(strWinch))).size(), 2)
        << lstLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(corvtest::waitUntil([&] { return paneHasLine(QStringLiteral("Not shown, the same message is open: Warning: ") + strWinch); }, LineWaitMs));

    // Said, then more warnings at once than the bound lets through, then the first again.
    oClock.step(3000);
    const QString strGyro = QStringLiteral("gyro %1 heading invalid").arg(strTag);
    ASSERT_TRUE(warn(strGyro, 0));
    oClock.step(100);
    for (int n = 0; n < kPeerLinesPerSecond + 5; ++n)
        ASSERT_TRUE(oStation.send("$TVQEL,0,478,1,sensor " + letters(n).toLatin1() + " " + strTag.toLatin1() + " fault"));
    ASSERT_TRUE(handled());
    ASSERT_TRUE(warn(strGyro, 100));
    const qint64 nGyroMs = oClock.ms();
    // Quiet seconds: the counts due come.
    for (int n = 0; n < 8; ++n) {
        oClock.step(250);
        ASSERT_TRUE(handled());
    }
    EXPECT_TRUE(alarmLoggedAt(oLines.since(tStart), oClock, tStart, dtStart, strGyro, nGyroMs)) << logSince(oLines, tStart).join(QLatin1Char('\n')).toStdString();
    closeEventBoxes(poWindow);
}

// The count of a dip of another station as the Output pane shows it: the station named up front,
// on a first line that fits the pane's width in a fresh layout, then each alarm held back by its
// own text (not by its "Not shown" line) and its time on a line of its own, as wide as an ordinary
// line, with the station. Before, the first line was cut at the pane's edge ("... held back
// before, the last of e").
TEST_F(OperatorLines, ACountInTheOutputPaneNamesEachAlarmByItsOwnTextOnALineOfItsOwn)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    static int s_nRun = 0;
    TwoStationsOnTheGatesClock oOn(poWindow, 2000 + s_nRun++);
    ASSERT_TRUE(oOn.ready());
    const auto& [oStation, oSecond, oLines, oClock, strTag] = std::tie(oOn.oStation, oOn.oSecond, oOn.oLines, oOn.oClock, oOn.strTag);
    ASSERT_TRUE(fillEventBoxes(poWindow, oStation, strTag));
    ASSERT_TRUE(settled(oStation, oLines, QStringLiteral("before the dip ") + strTag));

    // The second station's dip at one moment: its alarms and their "Not shown" lines beyond the
    // bound of its lines.
    const int nPaneBefore = paneLines().size();
    QStringList lstAlarms;
    for (int n = 0; n < 20; ++n)
        lstAlarms << QStringLiteral("%1 sensor %2 input lost").arg(letters(n).toUpper(), strTag);
    for (const QString& strAlarm : qAsConst(lstAlarms))
        ASSERT_TRUE(oSecond.send("$TVQEL,0,478,1," + strAlarm.toLatin1()));
    ASSERT_TRUE(settled(oStation, oLines, QStringLiteral("after the dip ") + strTag));
    oClock.step(1100);
    ASSERT_TRUE(settled(oStation, oLines, QStringLiteral("a second later ") + strTag));

    const QString strOf = QStringLiteral(" (from %1)").arg(QLatin1String(SecondStation));
    const QString strHeader = QStringLiteral(" lines about runtime events from other hosts held back") + strOf;
    QStringList lstCount;
    ASSERT_TRUE(corvtest::waitUntil([&] {
        const QStringList lstPane = paneLines().mid(nPaneBefore);
        const auto itHeader = std::find_if(lstPane.begin(), lstPane.end(), [&](const QString& strLine) { return strLine.endsWith(strHeader); });
        if (itHeader == lstPane.end())
            return false;
        lstCount = QStringList{*itHeader};
        for (auto it = std::next(itHeader); it != lstPane.end() && it->contains(QLatin1String(": ...   ")); ++it)
            lstCount << *it;
        return lstCount.size() > 1;
    }, LineWaitMs)) << paneLines().mid(nPaneBefore).join(QLatin1Char('\n')).toStdString();
    // Its first line says what it is within the width the layout gives the pane.
    EXPECT_TRUE(fitsThePane(poWindow, lstCount.first()));
    // As wide as an ordinary line, each named alarm by its own text and time, with its station.
    static const QRegularExpression s_oNamed(QStringLiteral(": \\.\\.\\.   last \"UlmaxMsg: 1;(.*)\" at \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\(from 127\\.0\\.0\\.7\\)$"));
    QStringList lstNamed;
    for (const QString& strLine : qAsConst(lstCount)) {
        EXPECT_LE(strLine.size(), 160) << strLine.toStdString();
        if (&strLine == &lstCount.first())
            continue;
        const QRegularExpressionMatch oNamed = s_oNamed.match(strLine);
        EXPECT_TRUE(oNamed.hasMatch()) << strLine.toStdString();
        lstNamed << oNamed.captured(1);
    }
    // The alarms held back, the last of them last.
    ASSERT_FALSE(lstNamed.isEmpty());
    EXPECT_EQ(lstNamed.last(), lstAlarms.last());
    for (const QString& strNamed : qAsConst(lstNamed))
        EXPECT_TRUE(lstAlarms.contains(strNamed)) << strNamed.toStdString();
}

// The program's own event lines name no host while a station is followed, and the followed
// station's refusals held back are counted in the Output pane as in Corv.log.
TEST_F(OperatorLines, TheProgramsOwnLinesNameNoHostAndTheStationsRefusalsAreCountedInThePane)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
    const CUlmaRuntime::SocketPorts oPorts = poRuntime->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    ASSERT_TRUE(oStation.bound());
    const corvtest::ProgramLines oLines;
    static int s_nRun = 0;
    const QString strTag = letters(3000 + s_nRun++);
    SteppedGateClock oClock;
    oClock.step(3600 * 1000);
    // The pinned station is followed from its first datagram.
    ASSERT_TRUE(linePasses(oStation, oLines, "before " + strTag.toLatin1()));
    ASSERT_EQ(peerLineGate().followedStation(), QLatin1String(MainStation));

    // An event of the program itself.
    const QString strOwn = QStringLiteral("UlmaxMsg: the program's own line ") + strTag;
    const auto tOwn = corvtest::PeerClock::now();
    emit poRuntime->relayToMapView(823, strOwn.mid(10));
    EXPECT_TRUE(corvtest::waitUntil([&] { return paneHasLine(strOwn); }, LineWaitMs)) << paneLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(corvtest::waitUntil([&] {
        const QStringList lstLog = logSince(oLines, tOwn);
        return std::any_of(lstLog.begin(), lstLog.end(), [&strOwn](const QString& strLine) { return strLine.endsWith(strOwn); });
    }, LineWaitMs)) << logSince(oLines, tOwn).join(QLatin1Char('\n')).toStdString();

    // The station's QA commands with wrong checksums, beyond the bound of its refusals.
    const auto tRefused = corvtest::PeerClock::now();
    const int nPaneBefore = paneLines().size();
    const quint64 nHeldBefore = peerLineGate().totals(PeerRoad::Refusals, PeerSender::Followed).nHeldBack;
    for (int n = 0; n < 2 * kPeerLinesPerSecond; ++n)
        ASSERT_TRUE(oStation.send("$PQQEL,CVN_ACT_LINE," + QByteArray::number(n) + "*00"));
    ASSERT_TRUE(linePasses(oStation, oLines, "after the refusals " + strTag.toLatin1()));
    ASSERT_GT(peerLineGate().totals(PeerRoad::Refusals, PeerSender::Followed).nHeldBack, nHeldBefore);
    oClock.step(1100);
    ASSERT_TRUE(linePasses(oStation, oLines, "a second later " + strTag.toLatin1()));
    const auto refusalCounts = [&] {
        std::vector<corvtest::RoadCount> lstCounts = corvtest::roadCounts(logSince(oLines, tRefused));
        lstCounts.erase(std::remove_if(lstCounts.begin(), lstCounts.end(),
                                       [](const corvtest::RoadCount& oCount) { return oCount.strRoad != peerRoadText(PeerRoad::Refusals, PeerSender::Followed); }),
                        lstCounts.end());
        return lstCounts;
    };
    ASSERT_FALSE(refusalCounts().empty()) << logSince(oLines, tRefused).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(corvtest::waitUntil([&] {
        const QStringList lstPane = paneLines().mid(nPaneBefore);
        const std::vector<corvtest::RoadCount> lstCounts = refusalCounts();
        return std::all_of(lstCounts.begin(), lstCounts.end(), [&lstPane](const corvtest::RoadCount& oCount) {
            return std::any_of(lstPane.begin(), lstPane.end(), [&oCount](const QString& strLine) { return strLine.endsWith(oCount.lstText.first()); });
        });
    }, LineWaitMs)) << "the station's refusals' count is not in the Output pane\n" << paneLines().mid(nPaneBefore).join(QLatin1Char('\n')).toStdString();
}

} // namespace
