/*
 * A table of runtime messages (time, severity word, one-line detail, dismissed flag) guarded by a
 * recursive mutex, with the newest message always in row 0. append takes the lock with a bounded
 * wait and drops the message if it cannot get it. It writes the message to the MESSAGES log when
 * the peer line budget allows, then opens an empty top row and fills it. removeRows never deletes:
 * it marks every message dismissed. Worker::process hands its one message to append and then
 * signals finished.
 */
#include "TqelRuntime/PuMsgModel.h"

#include "TqelRuntime/RuntimeText.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDateTime>
#include <QDebug>

#include <exception>

namespace {

constexpr int LockWaitMs = 100;

const log4cplus::Logger& messagesLogger()
{
    // Made once on first use, so the init line is logged only once; the constructor calls this so
    // that line appears when the first model is built.
    static const log4cplus::Logger oLogger = [] {
        log4cplus::Logger oNew = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("MESSAGES"));
        LOG4CPLUS_INFO(oNew, LOG4CPLUS_TEXT("MESSAGES::init"));
        return oNew;
    }();
    return oLogger;
}

QString oneLine(QString strText)
{
    // Works on the by-value copy, so the stored message keeps its line breaks while the table and
    // the log show it on one line.
    return strText.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Locks for the scope when the mutex could be taken within the wait.
class TimedLock {
public:
    // When tryLock fails within the wait, m_bLocked stays false and the destructor unlocks
    // nothing.
    TimedLock(QRecursiveMutex& oMutex, int nWaitMs) : m_oMutex(oMutex), m_bLocked(oMutex.tryLock(nWaitMs)) {}
    ~TimedLock()
    {
        if (m_bLocked)
            m_oMutex.unlock();
    }
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;
    bool locked() const { return m_bLocked; }

private:
    QRecursiveMutex& m_oMutex;
    bool m_bLocked;
};

} // namespace

// Each group of type codes maps to one word, and any code not listed gives "I". append picks the
// log level by comparing these words, so a change here also changes the log level.
QString CPuMsg::severityText(int nType)
{
    switch (nType) {
    case 1:
    case 11:
    case 101:
    case 111:
        return QStringLiteral("Info");
    case 2:
    case 12:
    case 102:
    case 112:
        return QStringLiteral("Warn.");
    case 3:
    case 13:
    case 103:
    case 113:
    case 123:
    case 1113:
        return QStringLiteral("Err.");
    default:
        return QStringLiteral("I");
    }
}

CPuMsgModel::CPuMsgModel(QObject* poParent) : QAbstractTableModel(poParent)
{
    messagesLogger();
}

int CPuMsgModel::rowCount(const QModelIndex& oParent) const
{
    if (oParent.isValid())
        return 0;
    QMutexLocker oLock(&m_oMutex);
    return m_lstMessages.size();
}

int CPuMsgModel::columnCount(const QModelIndex& oParent) const
{
    return oParent.isValid() ? 0 : 4;
}

QVariant CPuMsgModel::data(const QModelIndex& oIndex, int nRole) const
{
    if (!oIndex.isValid() || (nRole != Qt::DisplayRole && nRole != Qt::EditRole))
        return {};
    QMutexLocker oLock(&m_oMutex);
    // The index may be out of range of the list as it is now, because append can change the list
    // from another thread.
    if (oIndex.row() < 0 || oIndex.row() >= m_lstMessages.size())
        return {};
    const CPuMsg& oMsg = m_lstMessages.at(oIndex.row());
    switch (oIndex.column()) {
    case 0:
        return QDateTime::fromMSecsSinceEpoch(oMsg.time).toString(QStringLiteral("hh:mm:ss"));
    case 1:
        return CPuMsg::severityText(oMsg.type);
    case 2:
        return oneLine(oMsg.detail);
    case 3:
        // The dismissed column cannot be written through setData (column 3 returns false); only
        // removeRows sets it.
        return oMsg.dismissed;
    default:
        return {};
    }
}

bool CPuMsgModel::setData(const QModelIndex& oIndex, const QVariant& oValue, int nRole)
{
    if (!oIndex.isValid() || nRole != Qt::EditRole)
        return false;
    {
        QMutexLocker oLock(&m_oMutex);
        if (oIndex.row() < 0 || oIndex.row() >= m_lstMessages.size())
            return false;
        CPuMsg& oMsg = m_lstMessages[oIndex.row()];
        switch (oIndex.column()) {
        case 0:
            oMsg.time = oValue.toLongLong();
            break;
        case 1:
            oMsg.type = oValue.toInt();
            break;
        case 2:
            oMsg.detail = oValue.toString();
            break;
        default:
            return false;
        }
    }
    // Emitted after the lock is released.
    emit dataChanged(oIndex, oIndex);
    return true;
}

QVariant CPuMsgModel::headerData(int nSection, Qt::Orientation eOrientation, int nRole) const
{
    if (eOrientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return {};
    static const char* const s_aszHeaders[] = {"Time", "I/W/E", "Message", "Dismissed"};
    if (nSection < 0 || nSection > 3)
        return {};
    return QString::fromLatin1(s_aszHeaders[nSection]);
}

bool CPuMsgModel::insertRows(int nRow, int nCount, const QModelIndex& oParent)
{
    if (oParent.isValid())
        return false;
    QMutexLocker oLock(&m_oMutex);
    return insertRowsLocked(nRow, nCount);
}

bool CPuMsgModel::insertRowsLocked(int nRow, int nCount)
{
    // Once the list holds MaxRows + 1 messages, every insert is refused.
    if (m_lstMessages.size() > MaxRows || nCount < 1 || nRow < 0 || nRow > m_lstMessages.size())
        return false;
    // The table never grows past one row beyond its limit, whatever a caller asks.
    nCount = qMin(nCount, MaxRows + 1 - m_lstMessages.size());
    beginInsertRows(QModelIndex(), nRow, nRow + nCount - 1);
    for (int i = 0; i < nCount; ++i)
        m_lstMessages.prepend(CPuMsg());
    endInsertRows();
    return true;
}

bool CPuMsgModel::removeRows(int nRow, int nCount, const QModelIndex& oParent)
{
    if (oParent.isValid() || nCount < 1)
        return false;
    // The range is ignored: every message is marked dismissed, whatever rows were asked for.
    Q_UNUSED(nRow)
    int nRows = 0;
    {
        QMutexLocker oLock(&m_oMutex);
        for (CPuMsg& oMsg : m_lstMessages)
            oMsg.dismissed = true;
        nRows = m_lstMessages.size();
    }
    // No row goes: a removal announced here would leave a view's rows out of step with the list.
    if (nRows > 0)
        emit dataChanged(index(0, 3), index(nRows - 1, 3));
    return true;
}

Qt::ItemFlags CPuMsgModel::flags(const QModelIndex& oIndex) const
{
    if (!oIndex.isValid())
        return Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(oIndex) | Qt::ItemIsEditable;
}

void CPuMsgModel::append(const CPuMsg& oMsg)
{
    TimedLock oLock(m_oMutex, LockWaitMs);
    // If the lock is not taken within LockWaitMs (100 ms), the message is lost: no log line and no
    // row.
    if (!oLock.locked())
        return;
    try {
        const QString strDetail = oneLine(oMsg.detail);
        const QString strWord = CPuMsg::severityText(oMsg.type);
        // The main station's runtime sends them: a bounded number of lines a second.
        if (peerLineAllowed(PeerRoad::Control, PeerSender::Followed)) {
            const std::string strLine = cutForLog(strDetail).toLocal8Bit().toStdString();
            if (strWord == QLatin1String("Warn."))
                LOG4CPLUS_WARN(messagesLogger(), strLine);
            else if (strWord == QLatin1String("Err."))
                LOG4CPLUS_ERROR(messagesLogger(), strLine);
            else
                LOG4CPLUS_INFO(messagesLogger(), strLine);
        }
        // When the table is full, the insert is refused and the new message overwrites the top row
        // instead.
        insertRowsLocked(0, 1);
        if (!m_lstMessages.isEmpty()) {
            m_lstMessages.first() = oMsg;
            emit dataChanged(index(0, 0), index(0, 3));
        }
    } catch (const std::exception&) {
        qDebug() << "Exception in CPuMsgModel::append";
    }
}

void Worker::process()
{
    // finished is emitted even when there is no model.
    if (m_poModel)
        m_poModel->append(m_oMsg);
    emit finished();
}
