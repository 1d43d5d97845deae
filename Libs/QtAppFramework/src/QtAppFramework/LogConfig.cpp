/*
 * Sets up log4cplus from a properties file and then rewraps what doConfigure built. Each pattern
 * layout of plain kind is replaced by CCutPatternLayout, rebuilt from that appender's own layout
 * properties. Each logger's appenders are moved behind one CPeerWorkGate, which decides once per
 * line for all of them. Both passes skip what is already wrapped, so an appender shared by several
 * loggers gets one new layout.
 */
#include "QtAppFramework/LogConfig.h"

#include "QtAppFramework/PeerLineGate.h"

#include <log4cplus/appender.h>
#include <log4cplus/configurator.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <QFile>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class CCutPatternLayout : public log4cplus::PatternLayout {
public:
    using log4cplus::PatternLayout::PatternLayout;

    void formatAndAppend(log4cplus::tostream& oOutput, const log4cplus::spi::InternalLoggingEvent& oEvent) override
    {
        const log4cplus::tstring& strMessage = oEvent.getMessage();
        // Length in tstring characters; a message of exactly MaxLogMessageChars passes whole.
        if (strMessage.size() <= MaxLogMessageChars) {
            PatternLayout::formatAndAppend(oOutput, oEvent);
            return;
        }
        // A 2500-character message becomes its first 2000 characters followed by "... (500
        // characters cut)".
        const log4cplus::tstring strCut = strMessage.substr(0, MaxLogMessageChars) + LOG4CPLUS_TEXT("... (")
                                          + LOG4CPLUS_STRING_TO_TSTRING(std::to_string(strMessage.size() - MaxLogMessageChars))
                                          + LOG4CPLUS_TEXT(" characters cut)");
        // The event is const, so a copy is made with every field but the message; the pattern's
        // time, thread, file and line stay those of the original call.
        const log4cplus::spi::InternalLoggingEvent oCut(oEvent.getLoggerName(), oEvent.getLogLevel(), oEvent.getNDC(),
                                                         oEvent.getMDCCopy(), strCut, oEvent.getThread(), oEvent.getThread2(),
                                                         oEvent.getTimestamp(), oEvent.getFile(), oEvent.getLine(),
                                                         oEvent.getFunction());
        PatternLayout::formatAndAppend(oOutput, oCut);
    }
};

// Decides once for every appender it holds: a line let through reaches them all. A peer's lines
// that repeat are summarised here (peerLineRepeatAllowed).
class CPeerWorkGate : public log4cplus::Appender {
public:
    explicit CPeerWorkGate(std::vector<log4cplus::SharedAppenderPtr> lstAppenders) : m_lstAppenders(std::move(lstAppenders))
    {
        setName(LOG4CPLUS_TEXT("PeerWorkGate"));
    }
    ~CPeerWorkGate() override { destructorImpl(); }
    void close() override
    {
        // Closing the gate closes every appender it holds.
        for (const log4cplus::SharedAppenderPtr& poAppender : m_lstAppenders)
            poAppender->close();
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& oEvent) override
    {
        // The appender's lock is held: the gate must not wait here for a writer of counts.
        const CPeerInLogScope oInLog;
        // Both checks must pass. peerLineRepeatAllowed is not called for a line that
        // peerWorkLineAllowed refused. The message is converted from tstring to QString for the
        // repeat check.
        if (!peerWorkLineAllowed() || !peerLineRepeatAllowed(QString::fromStdString(LOG4CPLUS_TSTRING_TO_STRING(oEvent.getMessage()))))
            return;
        for (const log4cplus::SharedAppenderPtr& poAppender : m_lstAppenders)
            poAppender->doAppend(oEvent);
    }

private:
    const std::vector<log4cplus::SharedAppenderPtr> m_lstAppenders;
};

} // namespace

log4cplus::SharedAppenderPtr peerWorkGate(log4cplus::SharedAppenderPtr poAppender)
{
    // Wraps a single appender, for callers that build appenders outside the properties file.
    return log4cplus::SharedAppenderPtr(new CPeerWorkGate({std::move(poAppender)}));
}

void configureLogging(const QString& strFile)
{
    const log4cplus::tstring strName = LOG4CPLUS_STRING_TO_TSTRING(QFile::encodeName(strFile).toStdString());
    log4cplus::PropertyConfigurator::doConfigure(strName);
    // The file is read again to get each appender's layout settings.
    const log4cplus::helpers::Properties oProperties(strName);
    log4cplus::LoggerList lstLoggers = log4cplus::Logger::getCurrentLoggers();
    // getCurrentLoggers does not include the root logger, so it is added.
    lstLoggers.push_back(log4cplus::Logger::getRoot());
    for (log4cplus::Logger& oLogger : lstLoggers) {
        for (const log4cplus::SharedAppenderPtr& poAppender : oLogger.getAllAppenders()) {
            // Ours already (an appender of several loggers), or a layout of another kind.
            if (dynamic_cast<CCutPatternLayout*>(poAppender->getLayout())
                || !dynamic_cast<log4cplus::PatternLayout*>(poAppender->getLayout()))
                continue;
            // The subset strips the prefix: log4cplus.appender.FILE.layout.ConversionPattern
            // becomes ConversionPattern, which the new layout reads as before.
            const log4cplus::helpers::Properties oLayout = oProperties.getPropertySubset(
                LOG4CPLUS_TEXT("log4cplus.appender.") + poAppender->getName() + LOG4CPLUS_TEXT(".layout."));
            // setLayout takes ownership of the new layout and drops the one doConfigure made.
            poAppender->setLayout(std::make_unique<CCutPatternLayout>(oLayout));
        }
    }
    for (log4cplus::Logger& oLogger : lstLoggers) {
        log4cplus::SharedAppenderPtrList lstAppenders = oLogger.getAllAppenders();
        // None, or behind the gate already.
        if (lstAppenders.empty() || (lstAppenders.size() == 1 && dynamic_cast<CPeerWorkGate*>(lstAppenders.front().get())))
            continue;
        oLogger.removeAllAppenders();
        // The gate takes its own shared pointers, so the appenders live on after
        // removeAllAppenders.
        oLogger.addAppender(log4cplus::SharedAppenderPtr(new CPeerWorkGate(std::vector<log4cplus::SharedAppenderPtr>(lstAppenders.begin(), lstAppenders.end()))));
    }
}
