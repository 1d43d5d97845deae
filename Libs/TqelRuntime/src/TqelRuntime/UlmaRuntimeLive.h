// State of the runtime link's live survey handlers (replies, processing-unit messages, vessel
// positions, real-time depths); runtime thread only. Not part of the library's interface.
#pragma once

#include "platform/steady_clock.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <limits>

#include <sys/socket.h>
#include <sys/uio.h>
#include <functional>
#include <memory>
#include <vector>

class CPuMsgModel;
class QTimer;

namespace live_detail {

// A depth-tail name from the network is refused beyond this many distinct names, or when longer;
// a name without datagrams for a while is forgotten.
constexpr int MaxDepthTailNames = 16;
constexpr int MaxDepthTailNameLength = 128;
constexpr qint64 DepthTailSilenceMs = 30000;
// Sources of processing-unit messages whose last message is kept for request 463.
constexpr int MaxCachedPuSources = 256;

// Milliseconds of a clock that a step of the wall clock does not move: every silence, interval
// and flush rule of the link takes it.
inline qint64 monotonicMs()
{
    using namespace std::chrono;
    return static_cast<qint64>(duration_cast<milliseconds>(platform::steadyNow().time_since_epoch()).count());
}
// The time of something that has not happened yet: long before any reading of that clock.
constexpr qint64 NeverMs = std::numeric_limits<qint64>::min() / 4;

struct DepthState {
    bool bIntervalRead = false;
    int nUpdateIntervalMs = 0;
    qint64 nLastTailUpdate = NeverMs;
    qint64 nLastProjection = NeverMs;
    quint16 nExpectedSequence = 0;
    std::vector<double> adLatitudes;
    std::vector<double> adLongitudes;
    std::vector<double> adDepths;
    std::vector<double> adPoints; // x, y, z per point, metres
    QString strPendingTail;       // the tail of the last datagram whose points wait
    // Hands over what still waits once its interval has passed and no datagram did.
    std::unique_ptr<QTimer> poFlushTimer;
    std::vector<double> adNorths;  // projection step outputs, kept for their capacity
    std::vector<double> adEasts;
    // Depth-tail names: when each was last heard, and from which sender.
    struct TailName {
        qint64 nLastMs = 0;
        QString strSender;
    };
    QHash<QString, TailName> hashTailNames;
    bool bTailNameWarned = false;
    QString strSender; // the sender of the datagram being handled (plain address)
    // Relay to the display stations.
    bool bRelayReady = false;
    std::unique_ptr<QUdpSocket> poRelaySocket;
    quint16 nRelayPort = 0;
    bool bRelayNoMulticast = false;
    int nRelayIntervalMs = 4000;
    qint64 nLastRelay = NeverMs;
};

struct PositionState {
    bool bRemoteClientDecided = false;
    bool bHaveLast = false;
    qint32 nLastLatitude = 0;
    qint32 nLastLongitude = 0;
    QByteArray baLastPosition; // 288 bytes once a valid datagram arrived
    bool bForwardReady = false;
    std::unique_ptr<QUdpSocket> poForwardSocket;
    std::unique_ptr<QUdpSocket> poPlanningSocket;
    quint16 nForwardPort = 0;
    bool bForwardNoMulticast = false;
    bool bFollowIntervalRead = false;
    qint64 nFollowIntervalMs = 5000;
    qint64 nLastFollow = NeverMs;
    bool bFollowStarted = false;
};

// Senders of position datagrams not followed that are named in the log; the rest are counted.
constexpr int MaxLoggedIgnoredSenders = 8;
// Without a pinned main station, another sender is followed once the followed one has been
// silent this long.
constexpr qint64 SenderSilenceMs = 30000;
// The GUI hears of a new position sender at most this often.
constexpr int SenderRelayIntervalMs = 250;
// Calls of the system per call of the position read slot (each reads up to a batch).
constexpr int PositionReadRounds = 8;
// The control and depth read slots stop after as many calls, or once this much time has gone:
// their handlers may be costly, and the other sockets and the thread's timers wait meanwhile.
constexpr int ReadRounds = 8;
constexpr int ReadTurnMs = 5;

// Datagrams read from a socket in one call of the system (recvmmsg), each with its sender.
class DatagramBatch {
public:
    static constexpr int Size = 32;
    static constexpr int MaxBytes = 65536;
    DatagramBatch();
    // Reads what is waiting, without waiting; the number of datagrams read (0 on none or error).
    int receive(int nDescriptor);
    void take(int n, QByteArray& baDatagram) const;
    QHostAddress sender(int n) const;
    quint16 senderPort(int n) const;

private:
    std::unique_ptr<char[]> m_buffer; // not filled: only what arrives is touched
    std::vector<sockaddr_storage> m_senders;
    std::vector<iovec> m_vectors;
    std::vector<mmsghdr> m_headers;
};

// The address of the last datagram of a socket, as text and without the IPv4-mapped prefix, and
// its port.
struct SenderCache {
    QHostAddress oAddress;
    QString strText;
    QString strPlain;
    quint16 nPort = 0;
    bool bSet = false;
    // Updates the texts when the sender is another one.
    void note(const QHostAddress& oSender, quint16 nSenderPort);
};

// Which station's positions are taken, and the code-22 relays of the sender (runtime thread).
struct SenderState {
    bool bPinRead = false;
    QString strPinned; // this installation's main station; empty: the first sender
    // Without a pin: the station followed, and when its last datagram was taken.
    QString strFollowed;
    qint64 nFollowedLastMs = 0; // the link's clock (fnNowMs)
    QSet<QString> setIgnoredLogged;
    quint64 nIgnored = 0;
    quint64 nDepthIgnored = 0;
    QString strCurrent;  // sender of the last datagram taken
    QString strRelayed;  // sender last relayed with code 22
    bool bRelayed = false;
    bool bRelayScheduled = false;
    std::chrono::steady_clock::time_point tLastRelay{};
    // The read slots: batches and buffers, and the last sender of each socket.
    DatagramBatch oBatch;
    QByteArray baDatagram;
    SenderCache oPositionSender;
    DatagramBatch oCtrlBatch;
    QByteArray baCtrlDatagram;
    SenderCache oCtrlSender;
    DatagramBatch oDepthBatch;
    SenderCache oDepthSender;
    // The control road's sender text as handed to the dispatcher, and that text made plain.
    QString strCtrlText;
    QString strCtrlPlain;
    // Control datagrams of the main station's kind refused from other senders (pinned only).
    quint64 nCtrlRefused = 0;
    quint64 nCtrlRefusedLogged = 0; // the count when the last line about them was written
};

// Lines about refused control datagrams: a few an interval, with the count held back.
constexpr int RefusedLinesPerInterval = 4;
constexpr int RefusedLineIntervalMs = 1000;

// Work a flood may ask for again and again (PROJ builds, file writes, plan loads): done at once
// a few times an interval, after that once when the interval ends, with the newest request.
struct BoundedWork {
    BoundedWork(int nPerInterval, int nIntervalMs) : nPerInterval(nPerInterval), nIntervalMs(nIntervalMs) {}
    const int nPerInterval;
    const int nIntervalMs;
    std::chrono::steady_clock::time_point tStart{};
    int nInInterval = 0;
    bool bScheduled = false;
    // True when the work may be done now (and counts it).
    bool admit();
    // Milliseconds until the interval ends.
    int msLeft() const;
};

// What a held command is to the order of its sender's commands: the kinds of one group keep their
// order among each other (surveys with projections, plans with their lines, each setting alone),
// as in the GUI's ordered queue. A projection, a plan notice, a plan hidden and a setting with a
// value may make an earlier one of their group obsolete.
enum class HeldKind { Projection, Survey, PlanNotice, PlanHidden, PlanShown, PlanLine, LoggingState, CorridorWidth, Other };

struct HeldCommand {
    QByteArray baDatagram;
    HeldKind eKind = HeldKind::Other;
};

// One sender's costly control-datagram work, bounded, and its commands held behind it (runtime
// thread): the followed station's, and each other host's of its own, so that no host's flood
// holds another's commands back. Other hosts' work is bounded together, as one host's.
struct ControlLane {
    bool bFollowed = false;
    QString strSender; // the sender's address; empty for the program's own work
    BoundedWork oProjectionWork{4, 1000};
    QByteArray baPendingProjection;
    bool bProjectionPending = false;
    BoundedWork oPlanWork{2, 1000};
    bool bPlanPending = false;
    // QA commands and plan notices that came while a projection or a plan waited for its bound:
    // they run after it, in the order sent, but for what a later one made obsolete.
    std::deque<HeldCommand> lstHeld;
    qint64 nHeldBytes = 0;
    quint64 nHeldDropped = 0;
    bool idle() const { return lstHeld.empty() && !oProjectionWork.bScheduled && !oPlanWork.bScheduled; }
};

// The runtime's costly control-datagram work, bounded (runtime thread).
struct ControlState {
    // Every sender's lane by its address; "" the program's own work, which counts as the
    // followed station's. A lane lives while its work waits (its timer holds it).
    std::map<QString, ControlLane> mapLanes;
    // The station whose lane goes as the followed one (the pinned or followed station).
    QString strFollowedLane;
    // Other hosts' projections and plans together, a bound as one host's.
    BoundedWork oOthersProjectionWork{4, 1000};
    BoundedWork oOthersPlanWork{2, 1000};
    // The followed station's projections handed to the view and not yet taken (any thread).
    std::shared_ptr<std::atomic<int>> pnFollowedProjections = std::make_shared<std::atomic<int>>(0);
    // Held commands and waiting bounded work, for other threads to read.
    std::atomic<int> nWaiting{0};
    // "$GUICONF" beyond its bound waits for the end of the interval (newest per vessel).
    BoundedWork oGuiConfWork{50, 1000};
    QStringList lstConfiguredVessels; // least recently configured first
    // Who configured each of them last: the address of another host, empty for the followed
    // station (so also before any station is followed).
    QHash<QString, QString> hashVesselSender;
    // The survey projection file last handed to the GUI thread, and its text.
    QString strSurveyProjection;
    QByteArray baSurveyProjectionText;
    // gui.ini RUNTIME values set from the network: waiting, and as last written.
    BoundedWork oGuiIniWork{2, 1000};
    QHash<QString, QString> hashGuiIniWaiting;
    QHash<QString, QString> hashGuiIniWritten;
};

// "$GUICONF" datagrams that wait (the first one of the process, or beyond the bound) are held to
// this many; vessels and sounder names of the configuration tables are held within these.
constexpr int MaxWaitingGuiConf = 64;
// The followed station's commands held behind a waiting projection or plan, at most; another
// host's, at most, and the other hosts with a lane of their own (an idle one makes room).
constexpr int MaxHeldControl = 1024;
constexpr qint64 MaxHeldControlBytes = 4 * 1024 * 1024;
constexpr int MaxHeldOtherControl = 256;
constexpr qint64 MaxHeldOtherControlBytes = 1024 * 1024;
constexpr int MaxControlLanes = 16;
constexpr int MaxConfiguredVessels = 64;
constexpr int MaxSounderNames = 128;
// Processing-unit messages waiting for the message table's thread.
constexpr int MaxWaitingPuMessages = 4096;

// Joins the processing-unit message thread before the model goes.
struct PuThreadStopper {
    void operator()(QThread* poThread) const;
};

} // namespace live_detail

class CLiveLinkState {
public:
    CLiveLinkState();
    ~CLiveLinkState();

    std::function<qint64()> fnNowMs;
    live_detail::DepthState depth;
    live_detail::SenderState sender;
    live_detail::PositionState position;
    live_detail::ControlState control;

    // Replies and requests.
    QString strLastStarted;
    QTimer* poStartTimer = nullptr; // child of the link

    // Processing-unit messages: the model lives on its own thread, which ends first.
    std::unique_ptr<CPuMsgModel> poPuModel;
    std::unique_ptr<QThread, live_detail::PuThreadStopper> poPuThread;
    QHash<QString, QByteArray> hashPuCache;
    QString strLastPuSource;
    // Clears the last source 5 s after the newest cached message (one timer, restarted).
    std::unique_ptr<QTimer> poPuSourceTimer;
    std::shared_ptr<std::atomic<int>> pnPuWaiting = std::make_shared<std::atomic<int>>(0);
    quint64 nPuDropped = 0;
    bool bPuRelayed = false;
    bool bPuCacheWarned = false;
};
