// The program's log set-up: a flood of huge lines (a peer's long paths) keeps the rolled files
// near their size limit, and a line within the limit stays whole.
#include "QtAppFramework/LogConfig.h"

#include <gtest/gtest.h>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

namespace {

TEST(LogConfig, HugeLinesAreCutSoRolledFilesKeepTheirLimit)
{
    log4cplus::Initializer oInitializer;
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

} // namespace
