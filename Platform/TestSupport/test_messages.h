// Collecting the Qt messages (qDebug, qWarning...) the code under test writes.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

namespace corvtest {

// Keeps every message written while it lives, from any thread; one at a time.
class MessageCapture
{
public:
    MessageCapture()
    {
        active() = this;
        m_pPrevious = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_pPrevious);
        active() = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_oMutex);
        return m_lstLines;
    }
    void clear()
    {
        QMutexLocker lock(&m_oMutex);
        m_lstLines.clear();
    }
    bool contains(const QString& strText) const
    {
        return !lines().filter(strText).isEmpty();
    }

private:
    static MessageCapture*& active()
    {
        static MessageCapture* s_poActive = nullptr;
        return s_poActive;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& strMessage)
    {
        if (MessageCapture* poCapture = active()) {
            QMutexLocker lock(&poCapture->m_oMutex);
            poCapture->m_lstLines << strMessage;
        }
    }

    QtMessageHandler m_pPrevious = nullptr;
    mutable QMutex m_oMutex;
    QStringList m_lstLines;
};

} // namespace corvtest
