// A hostile peer on the survey network against a remote station's runtime link on its own
// thread: position datagrams from ever new sender addresses, and from stations other than the
// one the installation follows. The GUI thread stays responsive, memory stays bounded and the
// real vessel's positions still arrive.
#include "proc_status.h"
#include "RemoteStationLink.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_event_gaps.h"
#include "test_log_lines.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <QDir>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using corvtest::fixAt;
using corvtest::LoopbackSender;
using corvtest::setRuntimeKey;

constexpr int PortAdd = 1700;
constexpr quint16 PositionPort = 25125 + PortAdd;
constexpr quint16 ControlPort = 25135 + PortAdd;

// Resident memory of this process, kB.
qint64 residentKb()
{
    return std::max<qint64>(0, corvtest::processStatusKb("VmRSS"));
}

// Records when the real vessel moved and only counts the rest, so that a flood of calls costs
// the test no memory.
class TimedSink : public RecordingGuiSink {
public:
    void updateVessel(int nEast, int nNorth, int nHeading, const QString& strName) override
    {
        if (!strName.startsWith(QLatin1String("REAL:"))) {
            ++m_nOtherMoves;
            return;
        }
        {
            QMutexLocker oLock(&m_oTimesMutex);
            m_lstRealMoves.push_back(std::chrono::steady_clock::now());
        }
        RecordingGuiSink::updateVessel(nEast, nNorth, nHeading, strName);
    }
    void addDynamicObject(const QString&, const QString&) override { ++m_nOthers; }
    void addSoundingObject(const QString&, const QString&) override { ++m_nOthers; }
    void moveToVessel(bool, int, int) override { ++m_nOthers; }
    std::vector<std::chrono::steady_clock::time_point> realMoves() const
    {
        QMutexLocker oLock(&m_oTimesMutex);
        return m_lstRealMoves;
    }
    int otherMoves() const { return m_nOtherMoves.load(); }

private:
    mutable QMutex m_oTimesMutex;
    std::vector<std::chrono::steady_clock::time_point> m_lstRealMoves;
    std::atomic<int> m_nOtherMoves{0};
    std::atomic<int> m_nOthers{0};
};

// The runtime link in mode 4 on a thread of its own; the test thread plays the GUI thread.
class HostilePeer : public corvtest::RemoteStationLink {
protected:
    HostilePeer() : RemoteStationLink(PortAdd) {}

    // With bRelaysQueued the GUI side hears of the code-22 relays; else relays are only counted
    // on the runtime thread (a flood of them would otherwise fill the test thread's queue).
    void startLink(std::shared_ptr<RecordingGuiSink> poSink = std::make_shared<RecordingGuiSink>(), bool bRelaysQueued = true)
    {
        makeLink(std::move(poSink));
        ASSERT_EQ(m_poRuntime->boundPorts().position, PositionPort);
        if (bRelaysQueued)
            QObject::connect(m_poRuntime.get(), &CUlmaRuntime::relayToMapView, &m_oGuiSide, [this](int nCode, QString strText) {
                if (nCode == 22)
                    m_lstSenders << strText;
            });
        else
            QObject::connect(m_poRuntime.get(), &CUlmaRuntime::relayToMapView, &m_oGuiSide, [this] { ++m_nRelays; },
                             Qt::DirectConnection);
        runLink();
    }

    // Vessel moves of that source that reached the GUI side.
    int movesOf(const QString& strSource) const
    {
        const QStringList lstCalls = m_poSink->calls();
        return static_cast<int>(std::count_if(lstCalls.begin(), lstCalls.end(), [&](const QString& strCall) {
            return strCall.startsWith(QLatin1String("updateVessel")) && strCall.contains(strSource + QLatin1Char(':'));
        }));
    }

    QObject m_oGuiSide;
    QStringList m_lstSenders;
    std::atomic<quint64> m_nRelays{0};
};

// 200 spoofed senders taking turns as fast as the loopback carries them, while the real station
// sends 20 positions a second: the GUI hears of the current sender a few times a second, its
// thread never waits long, memory stays put, and the real vessel's positions go on arriving.
TEST_F(HostilePeer, SenderFloodIsCoalescedForTheGui)
{
    startLink();
    std::vector<std::unique_ptr<LoopbackSender>> lstSpoofed;
    for (int n = 0; n < 200; ++n) {
        lstSpoofed.push_back(std::make_unique<LoopbackSender>(QStringLiteral("127.0.1.%1").arg(n + 1).toLatin1().constData(), PositionPort));
        ASSERT_TRUE(lstSpoofed.back()->bound());
    }
    const LoopbackSender oReal("127.0.0.2", PositionPort);
    ASSERT_TRUE(oReal.bound());
    ASSERT_TRUE(oReal.send(fixAt(1000, "REAL")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_lstSenders == QStringList{"127.0.0.2"} && movesOf("REAL") == 1; }));
    const qint64 nMemoryBefore = residentKb();

    constexpr int FloodMs = 2000;
    std::atomic<bool> bDone{false};
    std::atomic<qint64> nSent{0};
    std::atomic<int> nRealSent{0};
    const auto tFloodStart = std::chrono::steady_clock::now();
    std::thread oFlood([&] {
        const QByteArray baSpoofed = fixAt(5000, "SPOOF");
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(FloodMs);
        auto tNextReal = std::chrono::steady_clock::now();
        for (std::size_t n = 0; std::chrono::steady_clock::now() < tEnd; ++n) {
            if (lstSpoofed[n % lstSpoofed.size()]->send(baSpoofed))
                ++nSent;
            if (std::chrono::steady_clock::now() >= tNextReal) {
                tNextReal += std::chrono::milliseconds(50);
                oReal.send(fixAt(2000 + nRealSent.fetch_add(1), "REAL"));
            }
        }
        oReal.send(fixAt(999999, "REAL"));
        bDone = true;
    });
    // The GUI thread's own timer: the longest gap between its ticks during and after the flood.
    corvtest::EventGapMeter oGaps(5);
    const bool bFinished = corvtest::waitUntil([&] { return bDone.load(); }, FloodMs + 10000);
    oFlood.join();
    ASSERT_TRUE(bFinished);
    // Right after the flood: the real vessel's positions arrive, all but what the kernel may drop.
    const int nRealTotal = nRealSent.load() + 2;
    corvtest::waitUntil([&] { return movesOf("REAL") >= nRealTotal; }, 3000);
    oGaps.stop();
    // A loaded machine reads the flood's backlog for longer than the flood lasted.
    const qint64 nReadMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tFloodStart).count();

    const qint64 nAddedKb = residentKb() - nMemoryBefore;
    std::cout << "flood: " << nSent.load() << " spoofed datagrams in " << FloodMs << " ms, " << m_lstSenders.size()
              << " sender relays, longest GUI gap " << oGaps.longestGapMs() << " ms, memory +" << nAddedKb << " kB, real vessel moves "
              << movesOf("REAL") << " of " << nRealTotal << std::endl;
    EXPECT_GT(nSent.load(), 10000);
    // At most one relay per interval (250 ms) and the ones at the start and end.
    EXPECT_LE(m_lstSenders.size(), nReadMs / 250 + 4);
    EXPECT_LT(oGaps.longestGapMs(), 250 * corvtest::kSanitizerSlowdown);
    // The address checks hold freed memory back (up to 256 MB) and read several times slower,
    // so the kernel drops more of the flood, the real station's datagrams among them.
    if (corvtest::kSanitizerSlowdown == 1) {
        EXPECT_LT(nAddedKb, 32 * 1024);
    }
    // The kernel drops datagrams of a full receive buffer whoever sent them, the more the less
    // the reader runs (two cores beside six busy loops took 36 of 43): at least half of the real
    // ones arrive. A reader that stalled would get a handful.
    EXPECT_GE(movesOf("REAL") * 2 * corvtest::kSanitizerSlowdown, nRealTotal);
}

// With the main station pinned in gui.ini only its datagrams count; others are logged once and
// dropped. The operator's choice of another station takes effect at once and is kept.
TEST_F(HostilePeer, PinnedMainStationIgnoresOtherSenders)
{
    setRuntimeKey("MainStationAddress", "127.0.0.7");
    startLink();
    const LoopbackSender oOther("127.0.0.3", PositionPort);
    const LoopbackSender oMain("127.0.0.7", PositionPort);
    ASSERT_TRUE(oOther.bound() && oMain.bound());
    for (int n = 0; n < 50; ++n)
        ASSERT_TRUE(oOther.send(fixAt(3000 + n, "OTHER")));
    ASSERT_TRUE(oMain.send(fixAt(7000, "MAIN")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf("MAIN") == 1 && !m_lstSenders.isEmpty(); }));
    EXPECT_EQ(movesOf("OTHER"), 0);
    EXPECT_EQ(m_lstSenders, QStringList{"127.0.0.7"});
    EXPECT_EQ(m_poRuntime->followedStation(), QStringLiteral("127.0.0.7"));

    QMetaObject::invokeMethod(m_poRuntime.get(), "followStation", Q_ARG(QString, QStringLiteral("::ffff:127.0.0.3")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_lstSenders.size() == 2; }));
    EXPECT_EQ(m_lstSenders.last(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(m_poRuntime->followedStation(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("MainStationAddress"), QString()).toString(),
              QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(oMain.send(fixAt(7001, "MAIN")));
    ASSERT_TRUE(oOther.send(fixAt(4000, "OTHER")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf("OTHER") == 1; }));
    EXPECT_EQ(movesOf("MAIN"), 1);

    // Not an address: nothing changes. Empty: the first sender rule again, any sender counts.
    QMetaObject::invokeMethod(m_poRuntime.get(), "followStation", Q_ARG(QString, QStringLiteral("main-station")));
    QMetaObject::invokeMethod(m_poRuntime.get(), "followStation", Q_ARG(QString, QString()));
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_poRuntime->followedStation().isEmpty(); }));
    ASSERT_TRUE(oMain.send(fixAt(7002, "MAIN")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf("MAIN") == 2; }));
}

// Floods of the control port, each from one sender while the real station sends 20 positions a
// second to the position port: the control socket is read in bounded turns and its costly
// handlers are bounded or coalesced, so the real vessel keeps moving during and after the flood,
// and memory stays put.
TEST_F(HostilePeer, ControlFloodsLeaveTheRealVesselMoving)
{
    QDir().mkpath(platform::toNativePath(programDataPath() + QStringLiteral("plans")));
    QFile oPlan(platform::toNativePath(programDataPath() + QStringLiteral("plans/_remote.asciiplan")));
    ASSERT_TRUE(oPlan.open(QIODevice::WriteOnly) && oPlan.write("plan") == 4);
    oPlan.close();
    QByteArray baNames;
    for (int n = 0; n < 4000; ++n)
        baNames += (n ? ":S" : "S") + QByteArray::number(n);

    // Each flood lasts longer than the stand-still the test allows, so a reader held for the whole
    // flood shows; that bound is ten times the longest stand-still of a quiet machine (the flood of
    // projection zones, 150-280 ms: each zone change builds a transformation).
    constexpr int FloodMs = 4000;
    constexpr qint64 StillBoundMs = 3000;
    struct Flood {
        const char* szName;
        std::function<QByteArray(int)> fnDatagram;
    };
    const Flood aFloods[] = {
        {"synchronisation status", [](int n) { return "$TVQ,99," + QByteArray::number(n); }},
        {"positions of another host", [](int n) { return fixAt(5000 + n % 1000, "SPOOF"); }},
        {"plan file notices", [](int) { return QByteArray("$QELPLANFILE"); }},
        {"sounder lists", [&baNames](int) { return "$TVQEL,0,450,x," + baNames + "," + baNames; }},
        {"dynamic objects", [](int n) { return "$PQQEL,DYN_OBJ,buoy" + QByteArray::number(n) + ",1.5,2.5,-3,G"; }},
        {"message sources", [](int n) { return "$TVQEL,470,PU" + QByteArray::number(n) + ",1,13,text,detail"; }},
        {"projection zones",
         [](int n) {
             return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=" + QByteArray::number(31 + n % 2)
                    + " +ellps=WGS84 +units=cm\n";
         }},
        {"projections PROJ cannot use",
         [](int n) { return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=nonsense" + QByteArray::number(n) + "\n"; }},
        // Before and after the first configuration's wait (2 s).
        {"configurations of new vessels",
         [](int n) {
             return "$GUICONF,V" + QByteArray::number(n) + ",,AB2200_1,AB2200_1,a,b,c,1,1,1,1,x,y,C:/qeldata/grids/S"
                    + QByteArray::number(n);
         }},
    };
    const LoopbackSender oReal("127.0.0.2", PositionPort);
    const LoopbackSender oFlooder("127.0.0.3", ControlPort);
    ASSERT_TRUE(oReal.bound() && oFlooder.bound());
    for (const Flood& oFlood : aFloods) {
        SCOPED_TRACE(oFlood.szName);
        const auto poSink = std::make_shared<TimedSink>();
        startLink(poSink, false);
        // The real station is followed first.
        ASSERT_TRUE(oReal.send(fixAt(1000, "REAL")));
        ASSERT_TRUE(corvtest::waitUntil([&] { return poSink->realMoves().size() == 1; }));
        const qint64 nMemoryBefore = residentKb();

        std::atomic<bool> bDone{false};
        std::atomic<qint64> nSent{0};
        std::atomic<int> nRealSent{1};
        std::chrono::steady_clock::time_point tLastReal;
        const auto tStart = std::chrono::steady_clock::now();
        std::thread oSender([&] {
            const auto tEnd = tStart + std::chrono::milliseconds(FloodMs);
            auto tNextReal = tStart;
            // A loaded machine sends fewer in the time: the flood lasts until both are reached.
            constexpr int kLeastDatagrams = 2000;
            for (int n = 0; std::chrono::steady_clock::now() < tEnd || n < kLeastDatagrams; ++n) {
                if (oFlooder.send(oFlood.fnDatagram(n)))
                    ++nSent;
                if (std::chrono::steady_clock::now() >= tNextReal) {
                    tNextReal += std::chrono::milliseconds(50);
                    oReal.send(fixAt(2000 + nRealSent.fetch_add(1), "REAL"));
                }
            }
            tLastReal = std::chrono::steady_clock::now();
            oReal.send(fixAt(999999, "REAL"));
            nRealSent.fetch_add(1);
            bDone = true;
        });
        const bool bFinished = corvtest::waitUntil([&] { return bDone.load(); }, FloodMs + 10000);
        oSender.join();
        ASSERT_TRUE(bFinished);
        corvtest::waitUntil([&] { return static_cast<int>(poSink->realMoves().size()) >= nRealSent.load(); }, 5000);
        const qint64 nAddedKb = residentKb() - nMemoryBefore;
        const auto lstMoves = poSink->realMoves();
        stopLink();
        const qint64 nReadMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count();

        // The longest time the real vessel stood still from the flood's start to its last move.
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        qint64 nLongestGap = 0;
        auto tPrevious = tStart;
        for (const auto& tMove : lstMoves) {
            if (tMove < tStart)
                continue;
            nLongestGap = std::max<qint64>(nLongestGap, duration_cast<milliseconds>(tMove - tPrevious).count());
            tPrevious = tMove;
        }
        const qint64 nLastLate = lstMoves.empty() ? -1 : duration_cast<milliseconds>(lstMoves.back() - tLastReal).count();
        std::cout << oFlood.szName << ": " << nSent.load() << " datagrams in " << FloodMs << " ms, real vessel "
                  << lstMoves.size() << " of " << nRealSent.load() << " moves, longest still " << nLongestGap << " ms, last "
                  << nLastLate << " ms after its send, memory +" << nAddedKb << " kB, other moves " << poSink->otherMoves()
                  << ", plan loads " << poSink->calls().filter(QStringLiteral("openPlanJob")).size() << ", relays "
                  << m_nRelays.exchange(0) << std::endl;
        EXPECT_GT(nSent.load(), 1000);
        // The real vessel sends every 50 ms; a stall of the link's reader lasts the whole flood.
        EXPECT_LT(nLongestGap, StillBoundMs * corvtest::kSanitizerSlowdown);
        EXPECT_GE(static_cast<int>(lstMoves.size()) * 10, nRealSent.load() * 8);
        EXPECT_GE(nLastLate, 0);
        EXPECT_LT(nLastLate, 1000 * corvtest::kSanitizerSlowdown);
        // The address checks hold freed memory back (up to 256 MB).
        if (corvtest::kSanitizerSlowdown == 1) {
            EXPECT_LT(nAddedKb, 64 * 1024);
        }
        EXPECT_EQ(poSink->otherMoves(), 0);
        // The remote plan is loaded a few times a second at most, for as long as the flood is read.
        EXPECT_LE(poSink->calls().filter(QStringLiteral("openPlanJob")).size(), 2 * (nReadMs / 1000 + 2));
    }
}

// Replies that cannot be read, flooded from a peer: each used to give two FATAL lines, so a flood
// filled the log and its rolled files. The link writes at most a few lines a second, cuts the
// peer's text, and when the burst has ended says how many it held back and of which road.
TEST_F(HostilePeer, LinesAPeerCausesAreBoundedAndCut)
{
    const corvtest::LoggerLines oLines("CUlmaRuntime", log4cplus::WARN_LOG_LEVEL);
    const corvtest::LoggerLines oCounts("PeerLines", log4cplus::WARN_LOG_LEVEL);
    startLink();
    const LoopbackSender oFlooder("127.0.0.3", ControlPort);
    ASSERT_TRUE(oFlooder.bound());
    const QByteArray baLong(20000, 'x');
    const auto tStart = std::chrono::steady_clock::now();
    int nSent = 0;
    const auto flood = [&] {
        for (int n = 0; n < 3000; ++n)
            nSent += oFlooder.send("$TVQEL,0,454,EM1:" + baLong + ",notanumber," + QByteArray::number(n)) ? 1 : 0;
    };
    // The bound of the road may have been used by the test before in its second: floods until
    // lines come, then once more.
    ASSERT_TRUE(corvtest::waitUntil([&] {
        if (!oLines.lines().isEmpty())
            return true;
        flood();
        return false;
    }, 10000));
    flood();
    ASSERT_GT(nSent, 1000);
    // Nothing more is sent: the count comes when the burst's second is over.
    const QString strCount = QStringLiteral("lines about control datagrams from the main station held back");
    ASSERT_TRUE(corvtest::waitUntil([&] { return !oCounts.lines().filter(strCount).isEmpty(); }, 10000)) << oCounts.lines().join('\n').toStdString();
    const qint64 nSeconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - tStart).count() + 1;
    const QStringList lstLines = oLines.lines();
    EXPECT_LE(lstLines.size(), 20 * nSeconds + 2) << lstLines.size() << " lines for " << nSent << " datagrams";
    EXPECT_TRUE(lstLines.filter(QStringLiteral("held back")).isEmpty()) << "a count in a line of another datagram";
    for (const QString& strLine : oCounts.lines())
        EXPECT_TRUE(strLine.startsWith(QLatin1String("... ")) && strLine.contains(QLatin1String(" held back"))) << strLine.toStdString();
    for (const QString& strLine : lstLines)
        EXPECT_LT(strLine.size(), 1000) << strLine.left(200).toStdString();
}

// Writes of gui.ini in the data folder since the watch began: QSettings writes a new file and
// moves it over the old one (a first one it links in).
class GuiIniWrites {
public:
    GuiIniWrites() : m_oFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const QByteArray baFolder = QFile::encodeName(platform::toNativePath(programDataPath()));
        m_bWatching = m_oFd && ::inotify_add_watch(m_oFd.get(), baFolder.constData(), IN_MOVED_TO | IN_CREATE) >= 0;
    }
    bool watching() const { return m_bWatching; }
    int count()
    {
        alignas(inotify_event) char acBuffer[64 * 1024];
        for (;;) {
            const ssize_t nRead = ::read(m_oFd.get(), acBuffer, sizeof acBuffer);
            if (nRead <= 0)
                return m_nWrites;
            for (ssize_t nAt = 0; nAt < nRead;) {
                const auto* pEvent = reinterpret_cast<const inotify_event*>(acBuffer + nAt);
                if (pEvent->len > 0 && QLatin1String(pEvent->name) == QLatin1String("gui.ini"))
                    ++m_nWrites;
                nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            }
        }
    }

private:
    platform::UniqueFd m_oFd;
    bool m_bWatching = false;
    int m_nWrites = 0;
};

// The runtime and the main station start and choose sounders as fast as a peer sends: the same
// survey projection again is handed to the GUI side once, and the active sounder reaches gui.ini
// only when it changes, a few times a second (the newest name last).
TEST_F(HostilePeer, StartsAndChoicesOfSoundersAreNoNewWorkWhenNothingChanged)
{
    const QString strFolder = QStringLiteral("C:/qeldata/Grids/default/P");
    const QString strProjFile = strFolder + QStringLiteral("/qel_projv6.txt");
    ASSERT_TRUE(corvtest::writeWindowsFile(strProjFile, "<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n"));
    startLink();
    const LoopbackSender oPeer("127.0.0.3", ControlPort);
    ASSERT_TRUE(oPeer.bound());
    ASSERT_TRUE(oPeer.send("$TVQEL,0,450,x,,S1"));
    ASSERT_TRUE(oPeer.send("$TVQEL,0,461,default:S1,f4," + strFolder.toLatin1() + ",f6"));
    GuiIniWrites oWrites;
    ASSERT_TRUE(oWrites.watching());
    const QString strTaken = QStringLiteral("applySurveyProjection(%1|%2)").arg(strProjFile, strFolder);
    const auto projectionJobs = [&] { return m_poSink->calls().filter(QStringLiteral("applySurveyProjection")); };

    struct Flood {
        const char* szName;
        std::function<QByteArray(int)> fnDatagram;
    };
    const Flood aFloods[] = {
        {"starts", [](int n) { return "$TVQEL,0,452,default:S" + QByteArray::number(n % 50) + ",0"; }},
        {"choices", [](int n) { return "$TVQEL,0,451,default:N" + QByteArray::number(n) + ",a,b,c"; }},
    };
    for (const Flood& oFlood : aFloods) {
        SCOPED_TRACE(oFlood.szName);
        const int nWritesBefore = oWrites.count();
        const auto tStart = std::chrono::steady_clock::now();
        int nSent = 0;
        for (int n = 0; n < 3000; ++n)
            nSent += oPeer.send(oFlood.fnDatagram(n)) ? 1 : 0;
        // The last name of the flood, and then the newest one, reach gui.ini.
        const QByteArray baLast = "$TVQEL,0,451,default:Last" + QByteArray(oFlood.szName) + ",a,b,c";
        ASSERT_TRUE(oPeer.send(baLast));
        const QString strLast = QStringLiteral("Last") + QLatin1String(oFlood.szName);
        ASSERT_TRUE(corvtest::waitUntil([&] {
            return GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("ActiveSounder"), QString()).toString() == strLast;
        }, 10000));
        const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        const int nWrites = oWrites.count() - nWritesBefore;
        std::cout << oFlood.szName << ": " << nSent << " sent, " << nWrites << " writes of gui.ini in " << dSeconds << " s" << std::endl;
        EXPECT_GT(nSent, 1000);
        // Two writes a second, each interval's first at once.
        EXPECT_LE(nWrites, 2 * (static_cast<int>(dSeconds) + 2));
    }
    // One survey, one projection, however often its sounders start.
    EXPECT_EQ(projectionJobs(), QStringList{strTaken});

    // A changed projection file is new work; a projection used in between makes the survey's new
    // work too.
    ASSERT_TRUE(corvtest::writeWindowsFile(strProjFile, "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=32 +datum=WGS84 +units=cm\r\n"));
    ASSERT_TRUE(oPeer.send("$TVQEL,0,452,default:S1,0"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return projectionJobs().size() == 2; }));
    const std::string strOther = (programDataPath() + QStringLiteral("merc.txt")).toStdString();
    QMetaObject::invokeMethod(m_poRuntime.get(), [this, strOther] { m_poRuntime->setProjFile(strOther); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(oPeer.send("$TVQEL,0,452,default:S1,0"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return projectionJobs().size() == 3; }));
    EXPECT_EQ(projectionJobs(), (QStringList{strTaken, strTaken, strTaken}));
}

} // namespace
