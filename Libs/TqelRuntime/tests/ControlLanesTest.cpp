// The runtime's holds of projections and plans per sender, without a pin: other hosts' projection
// trials are bounded together however many addresses send; a sender's newer projection takes the
// place of its older ones wherever they wait, and a host that stopped leaves nothing to be applied
// after the followed station's later command; before any station is followed no host's backlog
// holds the station back; across a change of the followed station its commands keep their order,
// in the runtime and in the GUI thread's queue behind it; the lines of a flood of projection texts
// go to a summary. The station's projection reaches the GUI side as the view's projection file,
// read here when the runtime hands it over.
#include "RemoteStationLink.h"

#include "QtAppFramework/LogConfig.h"
#include "QtAppFramework/PeerLineGate.h"
#include "TqelRuntime/OrderedGuiJobs.h"
#include "TqelRuntime/RuntimeText.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using corvtest::fixAt;
using Clock = std::chrono::steady_clock;

constexpr int PortAdd = 1720;
constexpr quint16 PositionPort = 25125 + PortAdd;
constexpr quint16 ControlPort = 25135 + PortAdd;
const char* const Station = "127.0.0.2";
const char* const OtherHost = "127.0.0.3";
// The station's work is done within a second (the bound of projection trials); ten times that.
constexpr int StationWorkMs = 10000;

QByteArray projection(int nZone)
{
    return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=" + QByteArray::number(nZone) + " +ellps=WGS84 +units=cm\n";
}

QByteArray loggingState(int n)
{
    return "$PQQEL,CVN_LOGSTATE," + QByteArray::number(n % 2);
}

// Records the view's projection by its zone, as the file holds it when the runtime hands it over.
class ZoneSink : public RecordingGuiSink {
public:
    void updateProj(const QString& strPath) override
    {
        QFile oFile(platform::toNativePath(strPath));
        const QString strText = oFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(oFile.readAll()) : QString();
        const QRegularExpressionMatch oZone = QRegularExpression(QStringLiteral("zone=(\\d+)")).match(strText);
        add("updateProj", {oZone.hasMatch() ? QStringLiteral("zone ") + oZone.captured(1) : strText});
    }
};

// The lines the log gets (every logger, information and above) behind the program's gate, as
// its configuration puts each appender, while it lives.
class LogLines {
public:
    LogLines() : m_poAppender(peerWorkGate(log4cplus::SharedAppenderPtr(new Recording(*this)))) { log4cplus::Logger::getRoot().addAppender(m_poAppender); }
    ~LogLines() { log4cplus::Logger::getRoot().removeAppender(m_poAppender); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    QStringList lines() const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_lstLines;
    }

private:
    struct Recording : log4cplus::Appender {
        explicit Recording(LogLines& oLines) : m_oLines(oLines) {}
        ~Recording() override { destructorImpl(); }
        void close() override {}
        void append(const log4cplus::spi::InternalLoggingEvent& oEvent) override
        {
            if (oEvent.getLogLevel() < log4cplus::INFO_LOG_LEVEL)
                return;
            const std::lock_guard<std::mutex> oLock(m_oLines.m_oMutex);
            m_oLines.m_lstLines << QString::fromStdString(oEvent.getMessage());
        }
        LogLines& m_oLines;
    };
    mutable std::mutex m_oMutex;
    QStringList m_lstLines;
    log4cplus::SharedAppenderPtr m_poAppender;
};

// A view that reads the followed station's projection files at once, or, while held, only when
// released.
class ViewSink : public ZoneSink {
public:
    void updateProjTaken(const QString& strPath, std::function<void()> fnTaken) override
    {
        updateProj(strPath);
        QMutexLocker oLock(&m_oMutex);
        if (m_bHeld)
            m_lstWaiting.push_back(std::move(fnTaken));
        else
            fnTaken();
    }
    void hold()
    {
        QMutexLocker oLock(&m_oMutex);
        m_bHeld = true;
    }
    void release()
    {
        QMutexLocker oLock(&m_oMutex);
        m_bHeld = false;
        for (const std::function<void()>& fnTaken : std::exchange(m_lstWaiting, {}))
            fnTaken();
    }

private:
    QMutex m_oMutex;
    bool m_bHeld = false;
    std::vector<std::function<void()>> m_lstWaiting;
};

// The view behind the GUI thread's ordered queue, as the posting sink puts it there: each plan line
// the runtime asks for waits in the lane the runtime's scope names (the followed station's, or
// the sender's own), the queue hears of each change of the followed station, and the line is
// recorded when its job runs on this thread.
class QueuedLinesView : public ViewSink {
public:
    QueuedLinesView() : m_oJobs(&m_nWaiting) {}
    void activatePlanLine(int nLine, Refusal fnRefused) override
    {
        ++m_nPosted;
        m_oJobs.post(
            OrderedKind::PlanLine, QString(),
            [this, nLine, fnRefused](const QStringList&) { RecordingGuiSink::activatePlanLine(nLine, fnRefused); },
            runtime_text::LineScope::followedLane(), runtime_text::LineScope::address());
    }
    void followedStationChanged(const QString& strStation) override { m_oJobs.follow(strStation); }
    // Plan lines handed to the queue.
    int posted() const { return m_nPosted; }
    bool idle() const { return m_nWaiting == 0; }

private:
    std::atomic<int> m_nPosted{0};
    std::atomic<int> m_nWaiting{0};
    COrderedGuiJobs m_oJobs;
};

// Waits for the runtime thread while this thread, the GUI thread, takes none of its events: what
// the runtime hands the GUI waits in its queue, as behind a busy GUI thread.
bool whileTheGuiIsBusy(const std::function<bool()>& fnCondition)
{
    QDeadlineTimer oDeadline(StationWorkMs);
    while (!fnCondition()) {
        if (oDeadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    return true;
}

class ControlLanes : public corvtest::RemoteStationLink {
protected:
    ControlLanes() : RemoteStationLink(PortAdd) {}

    void SetUp() override { start(std::make_shared<ViewSink>()); }

    void start(std::shared_ptr<ViewSink> poView)
    {
        RemoteStationLink::SetUp();
        m_poView = std::move(poView);
        makeLink(m_poView);
        m_poRuntime->setClock([this] { return m_nNow.load(); });
        runLink();
        m_poStation = std::make_unique<corvtest::LoopbackSender>(Station, ControlPort);
        m_poOther = std::make_unique<corvtest::LoopbackSender>(OtherHost, ControlPort);
        ASSERT_TRUE(m_poStation->bound() && m_poOther->bound());
    }

    // The station's position: from then on it is followed.
    void follow(const corvtest::LoopbackSender& oStation, const char* szSource)
    {
        const int nBefore = moves(szSource);
        // A move: each position another.
        ASSERT_TRUE(oStation.sendTo(fixAt(1000 + ++m_nPositions, szSource), PositionPort));
        ASSERT_TRUE(corvtest::waitUntil([&] { return moves(szSource) > nBefore; }));
    }
    int moves(const char* szSource) const { return m_poSink->calls().filter(QLatin1String(szSource) + QLatin1Char(':')).size(); }

    // The projections the runtime handed over, by zone, in order.
    QStringList zones() const
    {
        QStringList lstZones;
        for (const QString& strCall : m_poSink->calls())
            if (strCall.startsWith(QLatin1String("updateProj(")))
                lstZones << strCall.mid(11, strCall.size() - 12);
        return lstZones;
    }
    bool idle() const { return m_poRuntime->controlWorkWaiting() == 0; }

    std::shared_ptr<ViewSink> m_poView;
    std::atomic<qint64> m_nNow{QDateTime::currentMSecsSinceEpoch()};
    int m_nPositions = 0;
    std::unique_ptr<corvtest::LoopbackSender> m_poStation;
    std::unique_ptr<corvtest::LoopbackSender> m_poOther;
};

// The station itself (a broken one, or a spoofed source) sends projections of two zones
// alternating with logging states, far faster than texts are tried, then its newest projection:
// the newest is taken at once, nothing older is applied after it, and the last logging state
// holds. Before, only a projection right after a projection took its place: 1,024 commands held,
// half of them projections tried 4 a second, the newest applied minutes later.
TEST_F(ControlLanes, ASendersNewestProjectionWinsAtOnceOverItsHeldOnes)
{
    follow(*m_poStation, "STATION");
    for (int n = 0; n < 600; ++n) {
        ASSERT_TRUE(m_poStation->send(n % 2 ? loggingState(n / 2) : projection(31 + n / 2 % 2)));
        if (n % 50 == 49)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(m_poStation->send(projection(33)));
    ASSERT_TRUE(m_poStation->send(loggingState(1)));
    EXPECT_TRUE(corvtest::waitUntil([&] { return zones().contains(QStringLiteral("zone 33")); }, StationWorkMs))
        << "the newest projection not applied in " << StationWorkMs << " ms; " << m_poRuntime->controlWorkWaiting() << " wait";
    ASSERT_TRUE(corvtest::waitUntil([&] { return idle(); }, 60000));
    const QStringList lstZones = zones();
    EXPECT_EQ(lstZones.last(), QStringLiteral("zone 33")) << lstZones.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(m_poSink->calls().filter(QStringLiteral("setLoggingState")).last(), QStringLiteral("setLoggingState(1)"));
}

// Another host floods projections alternating with logging states and stops; the station's
// projection sent right after it is the last one applied. Before, the host's held projections
// kept being applied for half a minute after it stopped, and the view ended in its zone.
TEST_F(ControlLanes, AHostThatStoppedLeavesNothingAppliedAfterTheStationsLaterCommand)
{
    follow(*m_poStation, "STATION");
    for (int n = 0; n < 1600; ++n) {
        ASSERT_TRUE(m_poOther->send(n % 2 ? loggingState(n / 2) : projection(31 + n / 2 % 2)));
        if (n % 8 == 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_poStation->send(projection(33)));
    EXPECT_TRUE(corvtest::waitUntil([&] { return zones().contains(QStringLiteral("zone 33")); }, StationWorkMs))
        << "the station's projection not applied in " << StationWorkMs << " ms";
    ASSERT_TRUE(corvtest::waitUntil([&] { return idle(); }, 120000)) << m_poRuntime->controlWorkWaiting() << " still wait";
    const QStringList lstZones = zones();
    EXPECT_EQ(lstZones.last(), QStringLiteral("zone 33")) << lstZones.mid(lstZones.lastIndexOf(QStringLiteral("zone 33"))).join(QLatin1String(", ")).toStdString();
}

// Before the first position every sender counts as the main station for its lines, but no host's
// backlog is the followed station's: a host floods the projection hold (closes between the texts,
// so that none is obsolete), then the station sends its first position and its projection, taken
// within a second. Before, the host's 1,024 held commands stayed in the followed lane ahead of
// the station's for minutes.
TEST_F(ControlLanes, BeforeTheFirstPositionAHostsFloodHoldsNotTheStationBack)
{
    for (int n = 0; n < 1600; ++n) {
        ASSERT_TRUE(m_poOther->send(n % 2 ? QByteArray("$PQQEL,CVN_CLOSE_GRID") : projection(31 + n / 2 % 2)));
        if (n % 8 == 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    follow(*m_poStation, "STATION");
    const auto tFollowed = Clock::now();
    ASSERT_TRUE(m_poStation->send(projection(33)));
    EXPECT_TRUE(corvtest::waitUntil([&] { return zones().contains(QStringLiteral("zone 33")); }, 5000))
        << "the station's projection not applied in 5 s; " << m_poRuntime->controlWorkWaiting() << " wait";
    std::cout << "applied " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tFollowed).count()
              << " ms after the station was followed" << std::endl;
}

// Another host's projection sent after the station's waits until the view has read the
// station's file: written over it before, the view would never show the station's projection
// (under a flood of other hosts' texts, never). Then it is taken.
TEST_F(ControlLanes, AnotherHostsProjectionWaitsUntilTheViewTookTheStations)
{
    follow(*m_poStation, "STATION");
    m_poView->hold();
    ASSERT_TRUE(m_poStation->send(projection(33)));
    ASSERT_TRUE(corvtest::waitUntil([&] { return zones().contains(QStringLiteral("zone 33")); }, StationWorkMs));
    ASSERT_TRUE(m_poOther->send(projection(31)));
    // Read after the other host's text (one socket): once it is handled, so is that text.
    ASSERT_TRUE(m_poStation->send(loggingState(1)));
    ASSERT_TRUE(corvtest::waitUntil([&] { return !m_poSink->calls().filter(QStringLiteral("setLoggingState")).isEmpty(); }, StationWorkMs));
    EXPECT_EQ(zones(), QStringList{QStringLiteral("zone 33")});
    m_poView->release();
    EXPECT_TRUE(corvtest::waitUntil([&] { return zones().contains(QStringLiteral("zone 31")); }, StationWorkMs));
    EXPECT_EQ(zones(), (QStringList{QStringLiteral("zone 33"), QStringLiteral("zone 31")}));
}

// Station B's commands wait behind its projections while A is followed; A falls silent, B is
// followed and sends one more: B's commands are carried out in the order it sent them. Before,
// what it held stayed in another host's lane and its next command ran first.
TEST_F(ControlLanes, AcrossAChangeOfTheFollowedStationItsCommandsKeepTheirOrder)
{
    const corvtest::LoopbackSender oB("127.0.0.7", ControlPort);
    ASSERT_TRUE(oB.bound());
    follow(*m_poStation, "STATION");
    // More projection texts than are tried in a second: the last waits, and what comes after it.
    for (int nZone = 31; nZone <= 36; ++nZone)
        ASSERT_TRUE(oB.send(projection(nZone)));
    for (int nLine = 1; nLine <= 3; ++nLine)
        ASSERT_TRUE(oB.send("$PQQEL,CVN_ACT_LINE," + QByteArray::number(nLine)));
    m_nNow += 30000;
    follow(oB, "BSTATION");
    ASSERT_TRUE(oB.send("$PQQEL,CVN_DEACT_LINE"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_poSink->calls().filter(QStringLiteral("activatePlanLine")).size() == 4; }, StationWorkMs));
    EXPECT_EQ(m_poSink->calls().filter(QStringLiteral("activatePlanLine")),
              (QStringList{QStringLiteral("activatePlanLine(1)"), QStringLiteral("activatePlanLine(2)"), QStringLiteral("activatePlanLine(3)"),
                           QStringLiteral("activatePlanLine(-1)")}));
    EXPECT_EQ(zones().last(), QStringLiteral("zone 36"));
}

class ControlLanesToTheGui : public ControlLanes {
protected:
    void SetUp() override
    {
        m_poQueued = std::make_shared<QueuedLinesView>();
        start(m_poQueued);
    }

    std::shared_ptr<QueuedLinesView> m_poQueued;
};

// The same change, through the runtime into the GUI thread's queue while that thread is busy (it
// takes its events only at the end). B, another host, activates line 1 (handed over at once: it
// waits in B's lane of the queue), then line 2 (held behind B's projection, which waits while A's
// is on its way to the view); A falls silent, B is followed, and once line 2 is handed over B
// deactivates the line. The GUI thread carries out B's commands in the order sent, the
// deactivation last. Guards the runtime's two halves: it tells the queue of the change (without,
// line 1 stays in B's other lane and runs after the deactivation) and its lane of B goes as the
// followed one from then on (without, line 2 reaches the queue as another host's and runs after).
TEST_F(ControlLanesToTheGui, AcrossAChangeOfTheFollowedStationItsCommandsRunInTheOrderSent)
{
    const corvtest::LoopbackSender oB("127.0.0.7", ControlPort);
    ASSERT_TRUE(oB.bound());
    follow(*m_poStation, "STATION");
    m_poView->hold();
    ASSERT_TRUE(m_poStation->send(projection(33)));
    ASSERT_TRUE(oB.send("$PQQEL,CVN_ACT_LINE,1"));
    ASSERT_TRUE(oB.send(projection(31)));
    ASSERT_TRUE(oB.send("$PQQEL,CVN_ACT_LINE,2"));
    ASSERT_TRUE(whileTheGuiIsBusy([&] { return m_poQueued->posted() == 1 && m_poRuntime->controlWorkWaiting() == 2; }))
        << m_poQueued->posted() << " lines handed over, " << m_poRuntime->controlWorkWaiting() << " wait in the runtime";
    m_nNow += 30000;
    const int nMoves = moves("BSTATION");
    ASSERT_TRUE(oB.sendTo(fixAt(1000 + ++m_nPositions, "BSTATION"), PositionPort));
    ASSERT_TRUE(whileTheGuiIsBusy([&] { return moves("BSTATION") > nMoves; }));
    m_poView->release();
    ASSERT_TRUE(whileTheGuiIsBusy([&] { return idle() && m_poQueued->posted() == 2; }));
    ASSERT_TRUE(oB.send("$PQQEL,CVN_DEACT_LINE"));
    ASSERT_TRUE(whileTheGuiIsBusy([&] { return m_poQueued->posted() == 3; }));
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_poQueued->idle(); }, StationWorkMs));
    // What ran is B's lines in the order sent (but those a later one made obsolete), its last one last.
    const QStringList lstSent{QStringLiteral("activatePlanLine(1)"), QStringLiteral("activatePlanLine(2)"),
                              QStringLiteral("activatePlanLine(-1)")};
    const QStringList lstRun = m_poSink->calls().filter(QStringLiteral("activatePlanLine"));
    int nLast = -1;
    bool bInOrder = true;
    for (const QString& strRun : lstRun) {
        const int nSent = lstSent.indexOf(strRun);
        bInOrder = bInOrder && nSent > nLast;
        nLast = nSent;
    }
    EXPECT_TRUE(bInOrder && nLast == lstSent.size() - 1) << "ran: " << lstRun.join(QLatin1String(", ")).toStdString();
}

// 200 addresses in turn send projections of two zones with logging states between them: their
// texts are tried as one host's are, 4 a second, and the station's projection sent among them is
// applied within seconds. Before, each address had a bound of its own (a new one whenever its
// lane had run empty): 800 trials a second, the runtime thread behind its socket.
TEST_F(ControlLanes, ManyAddressesGetTheBoundOfOneHost)
{
    follow(*m_poStation, "STATION");
    std::vector<std::unique_ptr<corvtest::LoopbackSender>> lstHosts;
    for (int n = 1; n <= 200; ++n) {
        lstHosts.push_back(std::make_unique<corvtest::LoopbackSender>(QByteArray("127.0.38." + QByteArray::number(n)).constData(), ControlPort));
        ASSERT_TRUE(lstHosts.back()->bound());
    }
    const auto tStart = Clock::now();
    const int nZonesBefore = zones().size();
    // 800 a second for 3 s, the station's projection after 1.5 s.
    for (int n = 0; n < 2400; ++n) {
        const corvtest::LoopbackSender& oHost = *lstHosts[static_cast<std::size_t>(n / 2 % 200)];
        ASSERT_TRUE(oHost.send(n % 2 ? loggingState(n / 2) : projection(31 + n / 2 % 2)));
        if (n == 1200) {
            ASSERT_TRUE(m_poStation->send(projection(33)));
        }
        if (n % 8 == 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(corvtest::waitUntil([&] { return zones().contains(QStringLiteral("zone 33")); }, StationWorkMs));
    ASSERT_TRUE(corvtest::waitUntil([&] { return idle(); }, 60000));
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    // The others' texts taken: 4 in each second of the flood and the drain, and one at its end.
    const int nOthers = zones().mid(nZonesBefore).size() - 1;
    EXPECT_LE(nOthers, 4 * (dSeconds + 1) + 1) << nOthers << " of other hosts taken in " << dSeconds << " s";
}

// A second, healthy host sends its projections while 200 addresses flood and every lane of other
// hosts holds work (their projections wait behind the station's, which the view has not read yet):
// each is refused with a line that names the host, its own or a count's. Before, the counts named
// no host or only the last one whose line was written: one of the flood.
TEST_F(ControlLanes, AHealthyHostsRefusalDuringAFloodOfManyAddressesIsNamed)
{
    follow(*m_poStation, "STATION");
    const LogLines oLog;
    const char* const szHealthy = "127.0.0.9";
    const corvtest::LoopbackSender oHealthy(szHealthy, ControlPort);
    ASSERT_TRUE(oHealthy.bound());
    std::vector<std::unique_ptr<corvtest::LoopbackSender>> lstHosts;
    for (int n = 1; n <= 200; ++n) {
        lstHosts.push_back(std::make_unique<corvtest::LoopbackSender>(QByteArray("127.0.38." + QByteArray::number(n)).constData(), ControlPort));
        ASSERT_TRUE(lstHosts.back()->bound());
    }
    // Other hosts' projections wait while the station's is on its way to the view, and so does
    // every lane that holds one: a flood fills them all, and keeps them full until the view reads it.
    m_poView->hold();
    ASSERT_TRUE(m_poStation->send(projection(33)));
    ASSERT_TRUE(corvtest::waitUntil([&] { return zones().contains(QStringLiteral("zone 33")); }, StationWorkMs));
    const auto lanesFull = [&oLog] { return !oLog.lines().filter(QStringLiteral("other hosts' commands wait")).isEmpty(); };
    // 800 a second for 3 s, the healthy host's projections among them once the lanes are full.
    for (int n = 0; n < 2400; ++n) {
        const corvtest::LoopbackSender& oHost = *lstHosts[static_cast<std::size_t>(n / 2 % 200)];
        ASSERT_TRUE(oHost.send(n % 2 ? loggingState(n / 2) : projection(31 + n / 2 % 2)));
        if (n % 600 == 300) {
            ASSERT_TRUE(corvtest::waitUntil(lanesFull, StationWorkMs)) << "no host of the flood was refused a lane";
            ASSERT_TRUE(oHealthy.send(projection(35)));
        }
        if (n % 8 == 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_poView->release();
    ASSERT_TRUE(corvtest::waitUntil([&] { return idle(); }, 60000));
    ASSERT_FALSE(zones().contains(QStringLiteral("zone 35"))) << "a projection of the healthy host was taken while the lanes were full";
    // A class's count comes a minute after its first line held back.
    EXPECT_TRUE(corvtest::waitUntil([&] { return !oLog.lines().filter(QLatin1String(szHealthy)).isEmpty(); }, 3 * 60000))
        << oLog.lines().filter(QStringLiteral("Command of")).mid(0, 10).join(QLatin1Char('\n')).toStdString();
    std::cout << oLog.lines().filter(QLatin1String(szHealthy)).join(QLatin1Char('\n')).left(2000).toStdString() << std::endl;
}

// Projection texts PROJ cannot use, 50 a second from the station's own address (a broken station)
// and from another host: every text tried writes the same two lines, PROJ's refusal and the
// program's, a few a second, far below the bound of their road. Each line class of each sender
// gets its first few lines, then a count a minute. Before, both lines of every text tried reached
// the log: 4.6 MB an hour from one host.
TEST_F(ControlLanes, ALineThatRepeatsSlowlyGoesToASummary)
{
    follow(*m_poStation, "STATION");
    const LogLines oLog;
    const auto unusable = [](int n) { return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=nonsense" + QByteArray::number(n) + "\n"; };
    // 10 s: about 40 texts tried from each.
    for (int n = 0; n < 500; ++n) {
        ASSERT_TRUE(m_poStation->send(unusable(n)));
        ASSERT_TRUE(m_poOther->send(unusable(n)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(corvtest::waitUntil([&] { return idle(); }, 20000));
    const auto count = [&oLog](const char* szText) {
        const QStringList lstLines = oLog.lines();
        return static_cast<int>(std::count_if(lstLines.begin(), lstLines.end(), [szText](const QString& strLine) {
            return strLine.contains(QLatin1String(szText)) && !strLine.startsWith(QLatin1String("..."));
        }));
    };
    // The first few of each class, from each sender.
    EXPECT_LE(count("cannot create the transformation"), 2 * CPeerLineGate::kRepeatBurst);
    EXPECT_LE(count("Projection text that PROJ cannot use dropped"), 2 * CPeerLineGate::kRepeatBurst);
    // The counts come when the class's minute is over, one for each sender.
    static const QRegularExpression s_oCount(QStringLiteral("^\\.\\.\\. (\\d+) lines? alike about (.+) held back: \"QelProj::CProjection: cannot create the transformation"));
    QStringList lstCounts;
    EXPECT_TRUE(corvtest::waitUntil(
        [&] {
            lstCounts.clear();
            for (const QString& strLine : oLog.lines())
                if (s_oCount.match(strLine).hasMatch())
                    lstCounts << strLine;
            return lstCounts.size() >= 2;
        },
        3 * 60000));
    std::cout << count("cannot create the transformation") << " lines of PROJ's refusal, then:\n" << lstCounts.join(QLatin1Char('\n')).toStdString() << std::endl;
}

} // namespace
