// Hands events (a code and a text) from any thread to a receiver on the thread of a context
// object, a bounded number at a time, and lets log lines through at a bounded rate: a flood from
// the network costs the receiving thread a bounded queue, not its memory or its answers to the user.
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
    // Called on the receiver's thread when the queue runs empty after events were dropped.
    using DropNotice = std::function<void(quint64 nDropped)>;
    using Pusher = std::function<bool(int nCode, const QString& strText)>;

    // Events that may wait at once, and their texts' size together.
    static constexpr int kMaxWaiting = 4096;
    static constexpr qint64 kMaxWaitingBytes = 8 * 1024 * 1024;
    // Time the receiver's thread spends on events before its other work gets a turn.
    static constexpr int kTurnMs = 20;

    CBoundedEventQueue(QObject* poContext, Receiver fnReceive, DropNotice fnDropped);
    // Events still waiting are dropped; later pushes do nothing.
    ~CBoundedEventQueue();
    CBoundedEventQueue(const CBoundedEventQueue&) = delete;
    CBoundedEventQueue& operator=(const CBoundedEventQueue&) = delete;

    // Any thread. An event equal to one still waiting is not queued twice: the waiting one moves
    // to the end, so the receiver hears it after what came in between (true). False when the
    // event was dropped.
    bool push(int nCode, const QString& strText);
    // The same push as a function that keeps the queue's state alive (for a connection made on
    // another thread).
    Pusher pusher() const;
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

// The roads by which peers reach the program, for the bounds of the lines they cause.
enum class PeerRoad {
    Control,   // control sentences: replies, configuration, QA commands, statuses, soundings
    Positions, // vessel positions on either port
    Depths,    // real-time depths
    Link,      // frames and files of the remote-station link
    Events,    // the window's lines about runtime events
    Refusals,  // commands not carried out and datagrams refused
    Objects,   // dynamic objects
    Page,      // the processing station's web page
};
// The followed main station, or any other sender.
enum class PeerSender { Followed, Other };
constexpr int kPeerRoads = 8;

// What a count of held-back lines names: "positions from the main station".
QString peerRoadText(PeerRoad eRoad, PeerSender eSender);

// Bounds the log lines peers cause: each road has nLines an interval for the followed main
// station and as many for all other senders together, so that a flood on one road, or from
// another host, holds back no other road's lines. When an interval that held lines back has
// ended, one line with their count and road goes to fnWrite: from the next line of any road, or
// from a timer of the application's thread when none comes. Any thread.
class CPeerLineGate {
public:
    using Writer = std::function<void(const QString& strLine)>;
    CPeerLineGate(int nLines, int nIntervalMs, Writer fnWrite);
    CPeerLineGate(const CPeerLineGate&) = delete;
    CPeerLineGate& operator=(const CPeerLineGate&) = delete;

    // True when a line of this road and sender may be written now.
    bool admit(PeerRoad eRoad, PeerSender eSender);
    // The lines of a road and sender let through and held back so far.
    struct Totals {
        quint64 nWritten = 0;
        quint64 nHeldBack = 0;
    };
    Totals totals(PeerRoad eRoad, PeerSender eSender) const;

    struct State; // defined in the source

private:
    std::shared_ptr<State> m_poState;
};

// The program's gate: kPeerLinesPerSecond a second per road and sender; the counts go to the
// log (logger "PeerLines"). peerLineAllowed: true when a line of this road and sender may be
// written now.
constexpr int kPeerLinesPerSecond = 20;
CPeerLineGate& peerLineGate();
bool peerLineAllowed(PeerRoad eRoad, PeerSender eSender);

// A peer's text for a log line: at most nMax characters, a longer one cut with a note of how much
// was cut.
QString cutForLog(const QString& strText, int nMax = 300);
