/*
 * Hands events from any thread to a receiver on the context object's thread through one shared
 * State. pushInto queues an event under the mutex and posts a queued drain when none is pending.
 * drain takes events one at a time and calls the receiver outside the lock. The destructor closes
 * the state, which stops pending drains and later pushes, while pusher functions keep the state
 * alive after the queue is gone. CLineThrottle is separate: a fixed-window count of lines per
 * interval.
 */
#include "QtAppFramework/BoundedEventQueue.h"

#include "platform/steady_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <list>
#include <utility>

struct CBoundedEventQueue::State {
    struct Event {
        qint64 nKey = 0; // the tag in the high half, the code in the low half
        QString strText;
        QString strSource;
        bool operator==(const Event& oOther) const
        {
            return nKey == oOther.nKey && strText == oOther.strText && strSource == oOther.strSource;
        }
    };
    std::mutex oMutex;
    QObject* poContext = nullptr;
    TaggedReceiver fnReceive;
    DropNotice fnDropped;
    // In order of arrival; each event waits once, at the place it was last pushed.
    std::list<Event> lstWaiting;
    // Maps each waiting event to its list node, so a repeat is found without a scan and spliced to
    // the end; it and lstWaiting change together under the lock.
    QHash<Event, std::list<Event>::iterator> hashWaiting;
    // Sum of sizeOf over the waiting events, checked against kMaxWaitingBytes.
    qint64 nBytes = 0;
    quint64 nDropped = 0;
    // True while a drain is queued or running, and so whenever anything waits; pushes post a drain
    // only when it is false, so at most one drain is pending.
    bool bPosted = false;
    bool bClosed = false;
};

uint qHash(const CBoundedEventQueue::State::Event& oEvent, uint nSeed)
{
    // Combines all three fields that operator== compares, so equal events hash alike.
    return qHash(oEvent.strSource, qHash(oEvent.strText, qHash(oEvent.nKey, nSeed)));
}

namespace {

qint64 sizeOf(const CBoundedEventQueue::State::Event& oEvent)
{
    // Two bytes per UTF-16 character plus 64 for the record: a 100-character text from a
    // 20-character source counts 120 * 2 + 64 = 304.
    return static_cast<qint64>(oEvent.strText.size() + oEvent.strSource.size()) * 2 + 64;
}

void drain(const std::shared_ptr<CBoundedEventQueue::State>& poState);

// Under the state's lock.
void postDrain(const std::shared_ptr<CBoundedEventQueue::State>& poState)
{
    poState->bPosted = true;
    // The lambda holds the state, so the drain can run after the queue is destroyed; the queued
    // call runs later on poContext's thread, never inside the push.
    QMetaObject::invokeMethod(poState->poContext, [poState] { drain(poState); }, Qt::QueuedConnection);
}

void drain(const std::shared_ptr<CBoundedEventQueue::State>& poState)
{
    QElapsedTimer oTurn;
    oTurn.start();
    quint64 nDropped = 0;
    for (;;) {
        CBoundedEventQueue::State::Event oEvent;
        {
            const std::lock_guard<std::mutex> oLock(poState->oMutex);
            // Closed: stop without calling the receiver; nothing waits any more.
            if (poState->bClosed) {
                poState->bPosted = false;
                return;
            }
            if (poState->lstWaiting.empty()) {
                poState->bPosted = false;
                // The drop count is taken under the same lock that sees the queue empty, so later
                // drops start a new count for the next notice.
                nDropped = std::exchange(poState->nDropped, 0);
                break;
            }
            // Checked before taking each event, so every turn handles at least one; postDrain
            // keeps bPosted true for the next turn.
            if (oTurn.elapsed() >= CBoundedEventQueue::kTurnMs) {
                // The rest in a later turn: input and timers of this thread go first.
                postDrain(poState);
                return;
            }
            oEvent = std::move(poState->lstWaiting.front());
            poState->lstWaiting.pop_front();
            poState->hashWaiting.remove(oEvent);
            // The event leaves the list, the hash and the byte total before the lock is released,
            // so a push during the receiver's call sees a consistent state.
            poState->nBytes -= sizeOf(oEvent);
        }
        // The receiver runs unlocked and may push again. The low 32 bits hold the code and the
        // high 32 the tag: code -1 with tag 2 is stored as 0x00000002FFFFFFFF and comes back as -1
        // and 2.
        poState->fnReceive(static_cast<int>(static_cast<quint32>(oEvent.nKey & 0xFFFFFFFF)), oEvent.strText,
                           static_cast<int>(oEvent.nKey >> 32), oEvent.strSource);
    }
    // The notice is called outside the lock and after the last event of this turn.
    if (nDropped > 0 && poState->fnDropped)
        poState->fnDropped(nDropped);
}

bool pushInto(const std::shared_ptr<CBoundedEventQueue::State>& poState, int nCode, const QString& strText, int nTag,
              const QString& strSource)
{
    const std::lock_guard<std::mutex> oLock(poState->oMutex);
    if (poState->bClosed)
        return false;
    const CBoundedEventQueue::State::Event oEvent{(static_cast<qint64>(nTag) << 32) | static_cast<quint32>(nCode), strText, strSource};
    const auto itEqual = poState->hashWaiting.find(oEvent);
    if (itEqual != poState->hashWaiting.end()) {
        // Said again: it takes its new place, after what was said in between.
        poState->lstWaiting.splice(poState->lstWaiting.end(), poState->lstWaiting, itEqual.value());
        return true;
    }
    const qint64 nSize = sizeOf(oEvent);
    // Either limit refuses a new event; the refusal is counted for the next drop notice.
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
    : CBoundedEventQueue(poContext, TaggedReceiver([fnReceive = std::move(fnReceive)](int nCode, const QString& strText, int, const QString&) {
                             fnReceive(nCode, strText);
                         }),
                         std::move(fnDropped))
{
}

CBoundedEventQueue::CBoundedEventQueue(QObject* poContext, TaggedReceiver fnReceive, DropNotice fnDropped)
    : m_poState(std::make_shared<State>())
{
    m_poState->poContext = poContext;
    m_poState->fnReceive = std::move(fnReceive);
    m_poState->fnDropped = std::move(fnDropped);
}

// Under the lock, so a running drain sees bClosed at its next step and returns; pushers still
// holding the state get false from then on.
CBoundedEventQueue::~CBoundedEventQueue()
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    m_poState->bClosed = true;
    m_poState->lstWaiting.clear();
    m_poState->hashWaiting.clear();
}

bool CBoundedEventQueue::push(int nCode, const QString& strText, int nTag, const QString& strSource)
{
    return pushInto(m_poState, nCode, strText, nTag, strSource);
}

CBoundedEventQueue::Pusher CBoundedEventQueue::pusher() const
{
    // The queue may go first (its owner's end): the state then refuses every push.
    const std::shared_ptr<State> poState = m_poState;
    // Tag 0 and an empty source: these events equal ones pushed through push with its defaults.
    return [poState](int nCode, const QString& strText) { return pushInto(poState, nCode, strText, 0, QString()); };
}

CBoundedEventQueue::TaggedPusher CBoundedEventQueue::taggedPusher() const
{
    const std::shared_ptr<State> poState = m_poState;
    return [poState](int nCode, const QString& strText, int nTag, const QString& strSource) {
        return pushInto(poState, nCode, strText, nTag, strSource);
    };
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
    const auto tNow = platform::steadyNow();
    // A window starts at the first line after an empty one, or once the interval has passed since
    // its start. With 10 lines per 1000 ms, an 11th line at 400 ms is held back, and a line at
    // 1000 ms opens a new window.
    if (m_nInInterval == 0 || tNow - m_tStart >= m_oInterval) {
        m_tStart = tNow;
        m_nInInterval = 0;
    }
    if (m_nInInterval >= m_nLines) {
        ++m_nHeldBack;
        return false;
    }
    ++m_nInInterval;
    // The held-back count is reported once and then reset, so each count goes in front of exactly
    // one line.
    if (pnHeldBack)
        *pnHeldBack = m_nHeldBack;
    m_nHeldBack = 0;
    return true;
}
