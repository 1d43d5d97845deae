// Hands events (a code and a text) from any thread to a receiver on the thread of a context
// object, a bounded number at a time, and lets log lines through at a bounded rate: a flood from
// the network costs the receiving thread a bounded queue, not its memory or its answers to the user.
// Keeps: up to 4,096 events or 8 MB of text waiting, one of each (code, text, tag, source), in the order
// last said; lines within a rate. Drops: events beyond that (counted in one notice when the queue
// runs empty) and lines beyond the rate (counted in front of the next line let through).
// The bound of peers' lines per road and sender is the peer line gate (PeerLineGate.h).
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class CBoundedEventQueue {
public:
    using Receiver = std::function<void(int nCode, const QString& strText)>;
    // Gets the tag and source the event was pushed with (such as who caused it and its address).
    using TaggedReceiver = std::function<void(int nCode, const QString& strText, int nTag, const QString& strSource)>;
    // Called on the receiver's thread when the queue runs empty after events were dropped.
    using DropNotice = std::function<void(quint64 nDropped)>;
    using Pusher = std::function<bool(int nCode, const QString& strText)>;
    using TaggedPusher = std::function<bool(int nCode, const QString& strText, int nTag, const QString& strSource)>;

    // Events that may wait at once, and their texts' size together.
    static constexpr int kMaxWaiting = 4096;
    static constexpr qint64 kMaxWaitingBytes = 8 * 1024 * 1024;
    // Time the receiver's thread spends on events before its other work gets a turn.
    static constexpr int kTurnMs = 20;

    CBoundedEventQueue(QObject* poContext, Receiver fnReceive, DropNotice fnDropped);
    CBoundedEventQueue(QObject* poContext, TaggedReceiver fnReceive, DropNotice fnDropped);
    // Events still waiting are dropped; later pushes do nothing.
    ~CBoundedEventQueue();
    CBoundedEventQueue(const CBoundedEventQueue&) = delete;
    CBoundedEventQueue& operator=(const CBoundedEventQueue&) = delete;

    // Any thread. An event equal to one still waiting is not queued twice: the waiting one moves
    // to the end, so the receiver hears it after what came in between (true). False when the
    // event was dropped. Events of other tags or sources are other events.
    bool push(int nCode, const QString& strText, int nTag = 0, const QString& strSource = QString());
    // The same push as a function that keeps the queue's state alive (for a connection made on
    // another thread).
    Pusher pusher() const;
    TaggedPusher taggedPusher() const;
    int waiting() const;

    struct State; // defined in the source

private:
    std::shared_ptr<State> m_poState;
};

// Lets at most a number of lines through per interval and counts the others; the next line let
// through can say how many were held back. Any thread.
class CLineThrottle {
public:
    CLineThrottle(int nLines, int nIntervalMs);
    // True when a line may be written now; pnHeldBack (when given) gets the count of lines held
    // back since the last one let through.
    bool admit(quint64* pnHeldBack = nullptr);

private:
    std::mutex m_oMutex;
    const int m_nLines;
    const std::chrono::milliseconds m_oInterval;
    std::chrono::steady_clock::time_point m_tStart{};
    int m_nInInterval = 0;
    quint64 m_nHeldBack = 0;
};
