// The messages one log4cplus logger writes while a LoggerLines lives, at the level it is given.
#pragma once

#include <QString>
#include <QStringList>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>

namespace corvtest {

// Each LoggerLines sets the logger to the given level and adds a recording appender; its
// destructor removes that appender and restores the previous level. Copying is deleted because two
// copies would both remove the appender and restore the level.
class LoggerLines
{
public:
    // The fields are built in declaration order, so m_oLogger already exists when m_nLevel saves
    // its current level.
    LoggerLines(const char* szLogger, log4cplus::LogLevel nLevel)
        : m_oLogger(log4cplus::Logger::getInstance(LOG4CPLUS_C_STR_TO_TSTRING(szLogger))),
          m_poAppender(new Recording), m_nLevel(m_oLogger.getLogLevel())
    {
        m_oLogger.setLogLevel(nLevel);
        m_oLogger.addAppender(m_poAppender);
    }
    ~LoggerLines()
    {
        m_oLogger.removeAppender(m_poAppender);
        m_oLogger.setLogLevel(m_nLevel);
    }
    LoggerLines(const LoggerLines&) = delete;
    LoggerLines& operator=(const LoggerLines&) = delete;

    // The cast holds because m_poAppender only ever holds the Recording made in the constructor.
    QStringList lines() const { return static_cast<Recording*>(m_poAppender.get())->lines(); }

private:
    struct Recording : log4cplus::Appender {
        ~Recording() override { destructorImpl(); }
        void close() override {}
        // Only the message text is kept, not its level or logger name. The mutex is needed because
        // lines() can read the list while another logging thread appends to it.
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lstLines << QString::fromStdString(event.getMessage());
        }
        QStringList lines() const
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_lstLines;
        }
        mutable std::mutex m_mutex;
        QStringList m_lstLines;
    };
    log4cplus::Logger m_oLogger;
    log4cplus::SharedAppenderPtr m_poAppender;
    log4cplus::LogLevel m_nLevel;
};

} // namespace corvtest
