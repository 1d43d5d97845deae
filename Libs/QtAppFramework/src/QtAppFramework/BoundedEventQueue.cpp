#include "QtAppFramework/BoundedEventQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPair>
#include <QStringList>
#include <QTimer>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <list>
#include <utility>

struct CBoundedEventQueue::State {
    using Event = QPair<int, QString>;
    std::mutex oMutex;
    QObject* poContext = nullptr;
    Receiver fnReceive;
    DropNotice fnDropped;
    // In order of arrival; each event waits once, at the place it was last pushed.
    std::list<Event> lstWaiting;
    QHash<Event, std::list<Event>::iterator> hashWaiting;
    qint64 nBytes = 0;
    quint64 nDropped = 0;
    bool bPosted = false;
    bool bClosed = false;
};

namespace {

qint64 sizeOf(const QString& strText)
{
    return static_cast<qint64>(strText.size()) * 2 + 64;
}

void drain(const std::shared_ptr<CBoundedEventQueue::State>& poState);

// Under the state's lock.
void postDrain(const std::shared_ptr<CBoundedEventQueue::State>& poState)
{
    poState->bPosted = true;
    QMetaObject::invokeMethod(poState->poContext, [poState] { drain(poState); }, Qt::QueuedConnection);
}

void drain(const std::shared_ptr<CBoundedEventQueue::State>& poState)
{
    QElapsedTimer oTurn;
    oTurn.start();
    quint64 nDropped = 0;
    for (;;) {
        QPair<int, QString> oEvent;
        {
            const std::lock_guard<std::mutex> oLock(poState->oMutex);
            if (poState->bClosed) {
                poState->bPosted = false;
                return;
            }
            if (poState->lstWaiting.empty()) {
                poState->bPosted = false;
                nDropped = std::exchange(poState->nDropped, 0);
                break;
            }
            if (oTurn.elapsed() >= CBoundedEventQueue::kTurnMs) {
                // The rest in a later turn: input and timers of this thread go first.
                postDrain(poState);
                return;
            }
            oEvent = std::move(poState->lstWaiting.front());
            poState->lstWaiting.pop_front();
            poState->hashWaiting.remove(oEvent);
            poState->nBytes -= sizeOf(oEvent.second);
        }
        poState->fnReceive(oEvent.first, oEvent.second);
    }
    if (nDropped > 0 && poState->fnDropped)
        poState->fnDropped(nDropped);
}

bool pushInto(const std::shared_ptr<CBoundedEventQueue::State>& poState, int nCode, const QString& strText)
{
    const std::lock_guard<std::mutex> oLock(poState->oMutex);
    if (poState->bClosed)
        return false;
    CBoundedEventQueue::State::Event oEvent(nCode, strText);
    const auto itEqual = poState->hashWaiting.find(oEvent);
    if (itEqual != poState->hashWaiting.end()) {
        // Said again: it takes its new place, after what was said in between.
        poState->lstWaiting.splice(poState->lstWaiting.end(), poState->lstWaiting, itEqual.value());
        return true;
    }
    const qint64 nSize = sizeOf(strText);
    if (static_cast<int>(poState->lstWaiting.size()) >= CBoundedEventQueue::kMaxWaiting
        || poState->nBytes + nSize > CBoundedEventQueue::kMaxWaitingBytes) {
        ++poState->nDropped;
        return false;
    }
    poState->lstWaiting.push_back(oEvent);
    poState->hashWaiting.insert(oEvent, std::prev(poState->lstWaiting.end()));
    poState->nBytes += nSize;
    if (!poState->bPosted)
        postDrain(poState);
    return true;
}

} // namespace

CBoundedEventQueue::CBoundedEventQueue(QObject* poContext, Receiver fnReceive, DropNotice fnDropped)
    : m_poState(std::make_shared<State>())
{
    m_poState->poContext = poContext;
    m_poState->fnReceive = std::move(fnReceive);
    m_poState->fnDropped = std::move(fnDropped);
}

CBoundedEventQueue::~CBoundedEventQueue()
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    m_poState->bClosed = true;
    m_poState->lstWaiting.clear();
    m_poState->hashWaiting.clear();
}

bool CBoundedEventQueue::push(int nCode, const QString& strText)
{
    return pushInto(m_poState, nCode, strText);
}

CBoundedEventQueue::Pusher CBoundedEventQueue::pusher() const
{
    // The queue may go first (its owner's end): the state then refuses every push.
    const std::shared_ptr<State> poState = m_poState;
    return [poState](int nCode, const QString& strText) { return pushInto(poState, nCode, strText); };
}

int CBoundedEventQueue::waiting() const
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return static_cast<int>(m_poState->lstWaiting.size());
}

CLineThrottle::CLineThrottle(int nLines, int nIntervalMs) : m_nLines(nLines), m_oInterval(nIntervalMs) {}

bool CLineThrottle::admit(quint64* pnHeldBack)
{
    const std::lock_guard<std::mutex> oLock(m_oMutex);
    const auto tNow = std::chrono::steady_clock::now();
    if (m_nInInterval == 0 || tNow - m_tStart >= m_oInterval) {
        m_tStart = tNow;
        m_nInInterval = 0;
    }
    if (m_nInInterval >= m_nLines) {
        ++m_nHeldBack;
        return false;
    }
    ++m_nInInterval;
    if (pnHeldBack)
        *pnHeldBack = m_nHeldBack;
    m_nHeldBack = 0;
    return true;
}

QString peerRoadText(PeerRoad eRoad, PeerSender eSender)
{
    static const char* const s_aszRoads[kPeerRoads] = {"control datagrams", "positions", "depths", "files of the station link",
                                                       "runtime events", "refusals", "dynamic objects", "the station page"};
    const int nRoad = static_cast<int>(eRoad);
    const QString strRoad = QLatin1String(nRoad >= 0 && nRoad < kPeerRoads ? s_aszRoads[nRoad] : "other input");
    if (eRoad == PeerRoad::Page)
        return strRoad;
    return strRoad + (eSender == PeerSender::Followed ? QStringLiteral(" from the main station") : QStringLiteral(" from other hosts"));
}

struct CPeerLineGate::State {
    struct Bucket {
        std::chrono::steady_clock::time_point tStart{};
        int nInInterval = 0;
        quint64 nHeldBack = 0;
        CPeerLineGate::Totals oTotals;
    };
    State(int nLinesIn, int nIntervalMs, Writer fnWriteIn) : nLines(nLinesIn), oInterval(nIntervalMs), fnWrite(std::move(fnWriteIn)) {}

    const int nLines;
    const std::chrono::milliseconds oInterval;
    const Writer fnWrite;
    std::mutex oMutex;
    Bucket aBuckets[kPeerRoads][2];
    bool bTimerPending = false;
};

namespace {

using GateState = CPeerLineGate::State;

// Under the lock: the counts of buckets whose interval has ended, taken; the time until the
// interval of the next bucket that still holds lines back ends (0 when none does).
qint64 takeEndedCounts(GateState& oState, std::chrono::steady_clock::time_point tNow, QStringList& lstLines)
{
    qint64 nNextMs = 0;
    for (int nRoad = 0; nRoad < kPeerRoads; ++nRoad)
        for (int nSender = 0; nSender < 2; ++nSender) {
            GateState::Bucket& oBucket = oState.aBuckets[nRoad][nSender];
            if (oBucket.nHeldBack == 0)
                continue;
            const auto tEnd = oBucket.tStart + oState.oInterval;
            if (tNow >= tEnd) {
                lstLines << QStringLiteral("... %1 lines about %2 held back")
                                .arg(std::exchange(oBucket.nHeldBack, 0))
                                .arg(peerRoadText(static_cast<PeerRoad>(nRoad), static_cast<PeerSender>(nSender)));
                continue;
            }
            const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count() + 1;
            nNextMs = nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs);
        }
    return nNextMs;
}

void writeEndedCounts(const std::shared_ptr<GateState>& poState);

// Under the lock: a write of the counts when the next interval that holds lines back has ended,
// by the application's thread; without an application object the next line writes them.
void scheduleCounts(const std::shared_ptr<GateState>& poState, qint64 nInMs)
{
    QCoreApplication* poApp = QCoreApplication::instance();
    if (poState->bTimerPending || nInMs <= 0 || !poApp)
        return;
    poState->bTimerPending = true;
    const std::weak_ptr<GateState> poWeak = poState;
    // A timer needs a thread with an event loop: the caller's may have none.
    QMetaObject::invokeMethod(
        poApp,
        [poWeak, nInMs] {
            QTimer::singleShot(static_cast<int>(nInMs), Qt::PreciseTimer, QCoreApplication::instance(), [poWeak] {
                if (const std::shared_ptr<GateState> poLive = poWeak.lock())
                    writeEndedCounts(poLive);
            });
        },
        Qt::QueuedConnection);
}

void writeEndedCounts(const std::shared_ptr<GateState>& poState)
{
    QStringList lstLines;
    {
        const std::lock_guard<std::mutex> oLock(poState->oMutex);
        poState->bTimerPending = false;
        scheduleCounts(poState, takeEndedCounts(*poState, std::chrono::steady_clock::now(), lstLines));
    }
    for (const QString& strLine : qAsConst(lstLines))
        poState->fnWrite(strLine);
}

} // namespace

CPeerLineGate::CPeerLineGate(int nLines, int nIntervalMs, Writer fnWrite)
    : m_poState(std::make_shared<State>(nLines, nIntervalMs, std::move(fnWrite)))
{
}

bool CPeerLineGate::admit(PeerRoad eRoad, PeerSender eSender)
{
    const int nRoad = static_cast<int>(eRoad);
    if (nRoad < 0 || nRoad >= kPeerRoads)
        return false;
    QStringList lstLines;
    bool bAdmitted = false;
    {
        const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
        const auto tNow = std::chrono::steady_clock::now();
        const qint64 nNextMs = takeEndedCounts(*m_poState, tNow, lstLines);
        State::Bucket& oBucket = m_poState->aBuckets[nRoad][eSender == PeerSender::Followed ? 0 : 1];
        if (oBucket.nInInterval == 0 || tNow - oBucket.tStart >= m_poState->oInterval) {
            oBucket.tStart = tNow;
            oBucket.nInInterval = 0;
        }
        if (oBucket.nInInterval < m_poState->nLines) {
            ++oBucket.nInInterval;
            ++oBucket.oTotals.nWritten;
            bAdmitted = true;
            scheduleCounts(m_poState, nNextMs);
        } else {
            ++oBucket.nHeldBack;
            ++oBucket.oTotals.nHeldBack;
            const qint64 nLeftMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(oBucket.tStart + m_poState->oInterval - tNow).count() + 1;
            scheduleCounts(m_poState, nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs));
        }
    }
    // The counts of the intervals that ended come before this line.
    for (const QString& strLine : qAsConst(lstLines))
        m_poState->fnWrite(strLine);
    return bAdmitted;
}

CPeerLineGate::Totals CPeerLineGate::totals(PeerRoad eRoad, PeerSender eSender) const
{
    const int nRoad = static_cast<int>(eRoad);
    if (nRoad < 0 || nRoad >= kPeerRoads)
        return {};
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->aBuckets[nRoad][eSender == PeerSender::Followed ? 0 : 1].oTotals;
}

CPeerLineGate& peerLineGate()
{
    static CPeerLineGate s_oGate(kPeerLinesPerSecond, 1000, [](const QString& strLine) {
        static const log4cplus::Logger s_oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("PeerLines"));
        LOG4CPLUS_WARN(s_oLogger, strLine.toLocal8Bit().constData());
    });
    return s_oGate;
}

bool peerLineAllowed(PeerRoad eRoad, PeerSender eSender)
{
    return peerLineGate().admit(eRoad, eSender);
}

QString cutForLog(const QString& strText, int nMax)
{
    if (strText.size() <= nMax)
        return strText;
    return strText.left(nMax) + QStringLiteral("... (%1 characters cut)").arg(strText.size() - nMax);
}
