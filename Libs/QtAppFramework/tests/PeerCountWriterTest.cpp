// Two threads and the gate's counts: one lets lines through outside the log while the other logs
// within a command's work scope (inside the log's appenders), as the runtime thread and the
// window's thread do under a flood. No lock order between the gate and the log can stop them, and
// the lines of one count still follow each other in the log.
#include "QtAppFramework/LogConfig.h"
#include "QtAppFramework/PeerLineGate.h"

#include "test_road_counts.h"

#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/spi/loggingevent.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A step one thread waits for and another makes; the wait gives up after a while, so that a test
// whose threads never meet ends.
class Step {
public:
    void reach()
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_bReached = true;
        m_oReached.notify_all();
    }
    bool await(std::chrono::milliseconds oFor)
    {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        return m_oReached.wait_for(oLock, oFor, [this] { return m_bReached; });
    }
    bool reached()
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_bReached;
    }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oReached;
    bool m_bReached = false;
};

// The lines of the logger "PeerLines" (the gate's counts), before the log's own appenders: the
// first one makes the writer wait, inside the log, until the other thread is inside too.
class FirstCountWaits : public log4cplus::Appender {
public:
    FirstCountWaits(Step& oWriting, Step& oOtherInside) : m_oWriting(oWriting), m_oOtherInside(oOtherInside) {}
    ~FirstCountWaits() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4cplus::spi::InternalLoggingEvent&) override
    {
        if (m_bFirst.exchange(false)) {
            m_oWriting.reach();
            m_oOtherInside.await(std::chrono::seconds(10));
        }
    }

private:
    Step& m_oWriting;
    Step& m_oOtherInside;
    std::atomic<bool> m_bFirst{true};
};

// The program's gate and log, in a process of its own: one thread writes a count from outside the
// log (its line of the runtime events let through after the interval that held lines back), and
// while it is within the log's appenders of the count's logger, before the program's own
// appenders, the other thread logs a line of a command's work, whose gate takes another road's
// count inside those appenders. Both end, and the log has both counts and the line; the process
// ends with 0. When the two stop each other the process ends itself with 3 after 20 s.
void countsWhileAnotherThreadLogs()
{
    // Whatever happens below, the child ends.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::fprintf(stderr, "the two threads stopped each other\n");
        std::fflush(stderr);
        ::_exit(3);
    }).detach();
    static const log4cplus::Initializer s_oInitializer;
    QTemporaryDir oDir;
    const QString strLog = oDir.filePath(QStringLiteral("Corv.log"));
    const QString strConfig = oDir.filePath(QStringLiteral("log.ini"));
    QFile oConfig(strConfig);
    if (!oDir.isValid() || !oConfig.open(QIODevice::WriteOnly))
        std::exit(10);
    oConfig.write("log4cplus.rootLogger=INFO, FILE\n"
                  "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                  "log4cplus.appender.FILE.File=" + QFile::encodeName(strLog) + "\n"
                  "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                  "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n");
    oConfig.close();
    configureLogging(strConfig);
    Step oWriting;
    Step oOtherInside;
    log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("PeerLines"))
        .addAppender(log4cplus::SharedAppenderPtr(new FirstCountWaits(oWriting, oOtherInside)));

    // The gate's clock: the runtime events' interval holds lines back at 0 s, the
    // depths' at 0.5 s; the first count is due at 1 s, the second at 1.5 s.
    const auto tBase = std::chrono::steady_clock::now() - std::chrono::hours(1);
    std::atomic<int> nNowMs{0};
    std::atomic<bool> bOtherInside{false};
    std::thread::id oOtherThread;
    std::mutex oOtherMutex;
    peerLineGate().setClock([&] {
        {
            const std::lock_guard<std::mutex> oLock(oOtherMutex);
            if (bOtherInside.load() && std::this_thread::get_id() == oOtherThread)
                oOtherInside.reach();
        }
        return tBase + std::chrono::milliseconds(nNowMs.load());
    });
    for (int n = 0; n <= kPeerLinesPerSecond; ++n)
        peerLineAllowed(PeerRoad::Events, PeerSender::Followed, QStringLiteral("UlmaxMsg: burst %1").arg(n));
    nNowMs = 500;
    for (int n = 0; n <= kPeerLinesPerSecond; ++n)
        peerLineAllowed(PeerRoad::Depths, PeerSender::Followed);
    nNowMs = 1100;
    std::thread oOutside([] { peerLineAllowed(PeerRoad::Events, PeerSender::Followed); });
    if (!oWriting.await(std::chrono::seconds(10)))
        std::exit(11);
    nNowMs = 2100;
    std::thread oInside([&] {
        {
            const std::lock_guard<std::mutex> oLock(oOtherMutex);
            oOtherThread = std::this_thread::get_id();
        }
        bOtherInside = true;
        const CPeerWorkScope oWork(PeerSender::Other);
        LOG4CPLUS_INFO(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QaSurveyManager")), "a line of a command's work");
    });
    oOutside.join();
    oInside.join();
    if (!oOtherInside.reached())
        std::exit(12);
    log4cplus::Logger::getRoot().removeAllAppenders();
    QFile oLog(strLog);
    if (!oLog.open(QIODevice::ReadOnly))
        std::exit(13);
    const QByteArray baLog = oLog.readAll();
    if (!baLog.contains("... 1 line about runtime events from the main station held back")
        || !baLog.contains("... 1 line about depths from the main station held back") || !baLog.contains("a line of a command's work")) {
        std::fprintf(stderr, "%s\n", baLog.constData());
        std::exit(14);
    }
    std::exit(0);
}

// Two threads, one writing a count from outside the log, the other logging within a command's
// work scope while the first is inside the log's appenders: both end within their time. Before,
// the gate's writer held a lock while it logged, which the second thread took inside the log's
// appender lock: the two stopped each other for good.
TEST(PeerCountWriterDeathTest, ACountWrittenWhileAnotherThreadLogsInsideTheLogEndsWithinItsTime)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(countsWhileAnotherThreadLogs(), ::testing::ExitedWithCode(0), "");
}

// What a gate writes, with the thread that wrote each line.
struct WrittenBy {
    std::mutex oMutex;
    std::vector<std::pair<std::thread::id, QString>> lstLines;

    QStringList lines()
    {
        const std::lock_guard<std::mutex> oLock(oMutex);
        QStringList lstTexts;
        for (const auto& oLine : lstLines)
            lstTexts << oLine.second;
        return lstTexts;
    }
    bool anyBy(std::thread::id oThread)
    {
        const std::lock_guard<std::mutex> oLock(oMutex);
        return std::any_of(lstLines.begin(), lstLines.end(), [&](const auto& oLine) { return oLine.first == oThread; });
    }
};

// Two threads take counts while one of them writes a count of many lines: the other's count comes
// after it, not between its lines, and before the line that thread lets through; every line of
// both is written once.
TEST(PeerCountWriter, TheLinesOfOneCountFollowEachOtherWhateverThreadTakesAnother)
{
    const auto tBase = std::chrono::steady_clock::now();
    std::atomic<int> nNowMs{0};
    std::atomic<std::thread::id> oSecondThread{};
    Step oFirstLineWritten;
    Step oSecondTakes;
    WrittenBy oWritten;
    CPeerLineGate oGate(
        3, 1000,
        [&](const QString& strLine) {
            {
                const std::lock_guard<std::mutex> oLock(oWritten.oMutex);
                oWritten.lstLines.emplace_back(std::this_thread::get_id(), strLine);
            }
            // Within the first count: the second thread takes its count now; the writer goes on
            // once the second thread had time to write.
            if (std::this_thread::get_id() != oSecondThread.load() && !oFirstLineWritten.reached()) {
                oFirstLineWritten.reach();
                oSecondTakes.await(std::chrono::seconds(10));
                const auto tUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                while (std::chrono::steady_clock::now() < tUntil && !oWritten.anyBy(oSecondThread.load()))
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        },
        [&] {
            if (std::this_thread::get_id() == oSecondThread.load())
                oSecondTakes.reach();
            return tBase + std::chrono::milliseconds(nNowMs.load());
        });
    // Ten kinds of the station's events held back at 0 s; refusals of other hosts at 0.5 s.
    {
        const CPeerLineScope oScope(PeerRoad::Events, PeerSender::Followed, QStringLiteral("10.0.0.3"));
        for (int n = 0; n < 13; ++n)
            oGate.admit(PeerRoad::Events, PeerSender::Followed, QStringLiteral("UlmaxMsg: 1;Sensor %1 input lost").arg(n));
    }
    nNowMs = 500;
    for (int n = 0; n < 5; ++n)
        oGate.admit(PeerRoad::Refusals, PeerSender::Other);
    nNowMs = 1100;
    std::thread oFirst([&] { EXPECT_TRUE(oGate.admit(PeerRoad::Control, PeerSender::Followed)); });
    ASSERT_TRUE(oFirstLineWritten.await(std::chrono::seconds(10)));
    nNowMs = 1600;
    bool bSecondsLineAfter = false;
    std::thread oSecond([&] {
        oSecondThread = std::this_thread::get_id();
        EXPECT_TRUE(oGate.admit(PeerRoad::Control, PeerSender::Other));
        // What it took is written before its line goes on.
        const QStringList lstNow = oWritten.lines();
        bSecondsLineAfter = !lstNow.filter(QStringLiteral(" about refusals from other hosts held back")).isEmpty();
    });
    oFirst.join();
    oSecond.join();

    const QStringList lstLines = oWritten.lines();
    const std::vector<corvtest::RoadCount> lstCounts = corvtest::roadCounts(lstLines);
    ASSERT_EQ(lstCounts.size(), 2u) << lstLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lstCounts[0].strRoad, peerRoadText(PeerRoad::Events, PeerSender::Followed));
    EXPECT_EQ(lstCounts[0].lstNamed.size(), 10u);
    EXPECT_EQ(lstCounts[1].strRoad, peerRoadText(PeerRoad::Refusals, PeerSender::Other));
    // One count after the other, each whole.
    EXPECT_EQ(QStringList(lstCounts[0].lstText + lstCounts[1].lstText), lstLines) << lstLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(bSecondsLineAfter);
}

// A count whose write throws (the log's file gone bad) ends that writer's turn: the counts taken
// after it are written. Before, the turn stayed taken: that thread wrote no count again, and
// another would have waited for it for ever.
TEST(PeerCountWriter, ACountWhoseWriteThrowsLeavesTheNextCountsWritten)
{
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    bool bThrow = true;
    QStringList lstWritten;
    CPeerLineGate oGate(
        2, 1000,
        [&](const QString& strLine) {
            if (std::exchange(bThrow, false))
                throw std::runtime_error("the log's file is gone");
            lstWritten << strLine;
        },
        [&tNow] { return tNow; });
    for (int n = 0; n < 3; ++n)
        oGate.admit(PeerRoad::Positions, PeerSender::Other);
    tNow += std::chrono::seconds(2);
    EXPECT_THROW(oGate.admit(PeerRoad::Positions, PeerSender::Other), std::runtime_error);
    for (int n = 0; n < 3; ++n)
        oGate.admit(PeerRoad::Depths, PeerSender::Other);
    tNow += std::chrono::seconds(2);
    EXPECT_TRUE(oGate.admit(PeerRoad::Depths, PeerSender::Other));
    EXPECT_EQ(lstWritten, QStringList{QStringLiteral("... 1 line about depths from other hosts held back")});
}

} // namespace
