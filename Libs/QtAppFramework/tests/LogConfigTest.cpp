// The program's log set-up: a flood of huge lines (a peer's long paths) keeps the rolled files
// near their size limit, and a line within the limit stays whole; the lines written while a
// peer's command is carried out are bounded like the peer's, the same lines in every file.
#include "QtAppFramework/LogConfig.h"
#include "QtAppFramework/PeerLineGate.h"

#include <gtest/gtest.h>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <string>

namespace {

// log4cplus is set up once in a process.
void initLogging()
{
    static const log4cplus::Initializer s_oInitializer;
}

TEST(LogConfig, HugeLinesAreCutSoRolledFilesKeepTheirLimit)
{
    initLogging();
    QTemporaryDir oDir;
    ASSERT_TRUE(oDir.isValid());
    const QString strLog = oDir.filePath(QStringLiteral("Corv.log"));
    const QString strConfig = oDir.filePath(QStringLiteral("log.ini"));
    QFile oConfig(strConfig);
    ASSERT_TRUE(oConfig.open(QIODevice::WriteOnly));
    oConfig.write("log4cplus.rootLogger=INFO, FILE\n"
                  "log4cplus.appender.FILE=log4cplus::RollingFileAppender\n"
                  "log4cplus.appender.FILE.File=" + QFile::encodeName(strLog) + "\n"
                  "log4cplus.appender.FILE.MaxFileSize=200KB\n"
                  "log4cplus.appender.FILE.MaxBackupIndex=3\n"
                  "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                  "log4cplus.appender.FILE.layout.ConversionPattern=%-5p %c - %m%n\n");
    oConfig.close();
    configureLogging(strConfig);

    const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    const std::string strHuge(1024 * 1024, 'p');
    for (int n = 0; n < 400; ++n)
        LOG4CPLUS_ERROR(oLogger, "Dropped tile " << strHuge);
    const std::string strWhole(MaxLogMessageChars, 'w');
    LOG4CPLUS_INFO(oLogger, strWhole);
    log4cplus::Logger::getRoot().removeAllAppenders();

    QByteArray baAll;
    for (const QString& strFile : {strLog, strLog + ".1", strLog + ".2", strLog + ".3"}) {
        SCOPED_TRACE(strFile.toStdString());
        ASSERT_TRUE(QFileInfo::exists(strFile));
        // The appender rolls after the line that reaches its limit.
        EXPECT_LE(QFileInfo(strFile).size(), 200 * 1024 + 2 * MaxLogMessageChars);
        QFile oFile(strFile);
        ASSERT_TRUE(oFile.open(QIODevice::ReadOnly));
        baAll += oFile.readAll();
    }
    EXPECT_FALSE(QFileInfo::exists(strLog + ".4"));
    EXPECT_TRUE(baAll.contains("... (" + QByteArray::number(1024 * 1024 + 13 - int(MaxLogMessageChars)) + " characters cut)\n"));
    EXPECT_TRUE(baAll.contains("ERROR CUlmaRuntime - Dropped tile ppp"));
    EXPECT_TRUE(baAll.contains("INFO  CUlmaRuntime - " + QByteArray::fromStdString(strWhole) + "\n"));
}

// Two files behind the gate: a command's flood of lines gets its bound and a count, the same lines
// in both files; lines outside the command's work, and within a scope without a sender, all pass.
TEST(LogConfig, TheWorkOfAPeersCommandWritesWithinItsBound)
{
    initLogging();
    QTemporaryDir oDir;
    ASSERT_TRUE(oDir.isValid());
    const QString strFirst = oDir.filePath(QStringLiteral("first.log"));
    const QString strSecond = oDir.filePath(QStringLiteral("second.log"));
    const QString strConfig = oDir.filePath(QStringLiteral("log.ini"));
    QFile oConfig(strConfig);
    ASSERT_TRUE(oConfig.open(QIODevice::WriteOnly));
    for (const char* szName : {"FIRST", "SECOND"}) {
        const QByteArray baName(szName);
        oConfig.write("log4cplus.appender." + baName + "=log4cplus::FileAppender\n"
                      "log4cplus.appender." + baName + ".File=" + QFile::encodeName(baName == "FIRST" ? strFirst : strSecond) + "\n"
                      "log4cplus.appender." + baName + ".layout=log4cplus::PatternLayout\n"
                      "log4cplus.appender." + baName + ".layout.ConversionPattern=%m%n\n");
    }
    oConfig.write("log4cplus.rootLogger=INFO, FIRST, SECOND\n");
    oConfig.close();
    configureLogging(strConfig);

    const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QaSurveyManager"));
    constexpr int kLines = 500;
    const auto tStart = std::chrono::steady_clock::now();
    {
        const CPeerWorkScope oWork(PeerSender::Other);
        for (int n = 0; n < kLines; ++n)
            LOG4CPLUS_INFO(oLogger, "work " << n);
        const CPeerWorkScope oEveryLine;
        LOG4CPLUS_INFO(oLogger, "the gate's own");
    }
    const auto nSeconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - tStart).count();
    for (int n = 0; n < kLines; ++n)
        LOG4CPLUS_INFO(oLogger, "own " << n);
    // The count comes with the first line after the interval.
    const auto tWait = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < tWait && peerLineGate().totals(PeerRoad::Commands, PeerSender::Other).nHeldBack > 0) {
        const CPeerWorkScope oWork(PeerSender::Other);
        if (std::chrono::steady_clock::now() - tStart > std::chrono::milliseconds(1100 * (nSeconds + 1)))
            LOG4CPLUS_INFO(oLogger, "late work");
        QThread::msleep(20);
    }
    log4cplus::Logger::getRoot().removeAllAppenders();

    QByteArray abFiles[2];
    for (int i = 0; i < 2; ++i) {
        QFile oFile(i == 0 ? strFirst : strSecond);
        ASSERT_TRUE(oFile.open(QIODevice::ReadOnly));
        abFiles[i] = oFile.readAll();
    }
    EXPECT_EQ(abFiles[0], abFiles[1]);
    const QList<QByteArray> lstLines = abFiles[0].split('\n');
    const auto nWork = std::count_if(lstLines.begin(), lstLines.end(), [](const QByteArray& baLine) { return baLine.startsWith("work "); });
    EXPECT_GE(nWork, 1);
    EXPECT_LE(nWork, kPeerLinesPerSecond * (nSeconds + 1));
    EXPECT_EQ(std::count_if(lstLines.begin(), lstLines.end(), [](const QByteArray& baLine) { return baLine.startsWith("own "); }), kLines);
    EXPECT_TRUE(lstLines.contains("the gate's own"));
    EXPECT_TRUE(abFiles[0].contains(" about the work of commands from other hosts held back")) << abFiles[0].right(300).toStdString();
}

// A line of a command's work whose gate, within the log's appenders, finds a count due: the count
// is written before it, once, and the line itself after it, whole. Before, the count reused the
// thread's event of the line being written: the line became the count's text, written twice.
TEST(LogConfig, ALineThatBringsACountWithinTheLogIsWrittenAfterIt)
{
    initLogging();
    QTemporaryDir oDir;
    ASSERT_TRUE(oDir.isValid());
    const QString strLog = oDir.filePath(QStringLiteral("Corv.log"));
    const QString strConfig = oDir.filePath(QStringLiteral("log.ini"));
    QFile oConfig(strConfig);
    ASSERT_TRUE(oConfig.open(QIODevice::WriteOnly));
    oConfig.write("log4cplus.rootLogger=INFO, FILE\n"
                  "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                  "log4cplus.appender.FILE.File=" + QFile::encodeName(strLog) + "\n"
                  "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                  "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n");
    oConfig.close();
    configureLogging(strConfig);
    const auto tBase = std::chrono::steady_clock::now() - std::chrono::hours(1);
    std::atomic<int> nNowMs{0};
    peerLineGate().setClock([&] { return tBase + std::chrono::milliseconds(nNowMs.load()); });
    const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QaSurveyManager"));
    {
        const CPeerWorkScope oWork(PeerSender::Other);
        for (int n = 0; n < kPeerLinesPerSecond + 3; ++n)
            LOG4CPLUS_INFO(oLogger, "the first work " << n);
        nNowMs = 1100;
        LOG4CPLUS_INFO(oLogger, "the work a second later");
    }
    peerLineGate().setClock({});
    log4cplus::Logger::getRoot().removeAllAppenders();
    QFile oFile(strLog);
    ASSERT_TRUE(oFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lstLines = oFile.readAll().split('\n');
    const QByteArray baCount = "... 3 lines about the work of commands from other hosts held back";
    ASSERT_EQ(lstLines.count(baCount), 1) << lstLines.join('\n').toStdString();
    EXPECT_EQ(lstLines.indexOf("the work a second later"), lstLines.indexOf(baCount) + 1) << lstLines.join('\n').toStdString();
}

} // namespace
