// The bound of the log lines peers cause (Corv.log, standard error, the Output pane).
// Keeps: per road, kPeerLinesPerSecond lines a second from the followed main station and as many
// from all other hosts together; under a flood that goes on, a few lines a minute of that road.
// The lines a thread writes while it carries out a peer's command (CPeerWorkScope) take the
// commands road of that sender, wherever in the program they are written. A line class (a line's
// words, its numbers aside) of a road and sender: a few lines at once, then two a minute in the
// long run, however slowly it repeats (CPeerLineScope, admitRepeat), so that events at the rates
// of an ordinary shift are each written and a slow flood of one kind is not.
// Drops: the lines beyond, each counted; one summary line per road and sender (and per repeated
// class) says how many, when the interval that held them back is over (once a minute while the
// flood lasts), or when the program ends (flush). A class's summary names the first texts it held
// back and the last of each stretch, with their times, and the hosts that sent them; a road's
// names, a line each, the last line of each kind (each text of each host) it held back whose text
// it was given, once, when the kind's lines end at the latest. A host's lines, held or not, are in
// the log in the order they came. A count of the followed station's lines names their
// hosts when they are not the station followed when it is written (a change of the followed
// station between, or none followed yet).
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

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
    Routine,   // runtime events for the Debug pane only (empty texts, repeats)
    Commands,  // the program's own lines while it carries out a peer's command (CPeerWorkScope)
};
// The followed main station, or any other sender.
enum class PeerSender { Followed, Other };
constexpr int kPeerRoads = 10;

// What a count of held-back lines names: "positions from the main station".
QString peerRoadText(PeerRoad eRoad, PeerSender eSender);

// Bounds the log lines peers cause: each road has nLines an interval for the followed main
// station and as many for all other senders together, so that a flood on one road, or from
// another host, holds back no other road's lines. A road and sender that held lines back
// kSustainedAfter intervals in a row is flooded: it then gets a tenth of its lines in an
// interval kSustainedStretch times as long, which ends early, back to the first bound, when an
// interval passes without a line held back. When an interval that
// held lines back has ended, one line with their count and road goes to fnWrite: from the next
// line of any road, or from a timer of the application's thread when none comes. Any thread.
class CPeerLineGate {
public:
    using Writer = std::function<void(const QString& strLine)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kSustainedAfter = 10;
    static constexpr int kSustainedStretch = 60;
    // fnNow: the gate's clock (tests); platform::steadyNow when empty.
    CPeerLineGate(int nLines, int nIntervalMs, Writer fnWrite, Clock fnNow = Clock());
    CPeerLineGate(const CPeerLineGate&) = delete;
    CPeerLineGate& operator=(const CPeerLineGate&) = delete;

    // True when a line of this road and sender may be written now. strLine, when given, is the
    // line's text: the road's counts name the last line of each kind it held back, by the kind's
    // own text, of each host the thread's CPeerLineScope gives. strKindOf: the text whose kind
    // the line is of and by which it is named (a line about an event: the event's line); the
    // line's own when empty.
    bool admit(PeerRoad eRoad, PeerSender eSender, const QString& strLine = QString(), const QString& strKindOf = QString());
    // True when strLine may be written now as far as its class goes: the lines of a road and
    // sender whose text is alike but for numbers are one class. A class has room for
    // kRepeatBurst lines, and gains room for kRepeatLines in each interval kSustainedStretch
    // times as long as the gate's; the lines beyond are counted in one line that names them when
    // that long interval after the first of them has ended, and the class's lines pass again
    // after it (keeps kMaxLineClasses classes, the least recently seen goes).
    // strAddress: the host that sent what the line is about, named in the count (may be empty).
    // Of the runtime events' road, a host's lines are written in the order they came: a line of a
    // host whose lines other classes hold waits with them, unless their counts may come first
    // (once in such a long interval of the road and sender), and their counts come together.
    bool admitRepeat(PeerRoad eRoad, PeerSender eSender, const QString& strLine, const QString& strAddress = QString());
    static constexpr int kRepeatBurst = 6;
    static constexpr int kRepeatLines = 2;
    static constexpr int kMaxLineClasses = 256;
    // The texts a count names, each with its times: the first kNamedLines - 1 texts it held and
    // the one it held last of each stretch of its lines (lines more than kStretchGapIntervals
    // intervals after the line before begin a stretch: a dip of its own), of the last
    // kNamedStretches stretches; the others are counted together.
    static constexpr int kNamedLines = 4;
    static constexpr int kStretchGapIntervals = 5;
    static constexpr int kNamedStretches = 4;
    // A road keeps kMaxHeldKinds kinds (the whole texts of a host) it has not named yet: what a
    // flood of texts never seen before leaves in memory, and what a count goes through. A new kind
    // beyond them takes the place of the oldest of the class (its first kClassChars characters,
    // numbers as one) that keeps the most kinds, else of its own class's, so that units numbered
    // alike keep their places and each class keeps its last line (the lines of a kind that loses or
    // finds no place are counted as of other kinds). A count names a host's kinds in the order
    // their lines came: once the lines held back are over, every kind waiting; while they go on,
    // kNamedKinds, and once a road has held lines back kBurstIntervals intervals in a row (a
    // flood, not a burst) only the kinds that ended, kNamedKinds a count and kMaxHeldKinds in a
    // flood. The kinds not named wait: a count comes at the end of the next
    // interval whether it holds lines back or not, and the flush names them all. While kinds of a
    // host wait, the host's later lines wait too, so that the record reads in the order things
    // happened.
    static constexpr int kNamedKinds = 16;
    static constexpr int kNamedEndedKinds = 32;
    static constexpr int kMaxHeldKinds = 64;
    static constexpr int kEndedNames = 96;
    static constexpr int kBurstIntervals = 3;
    // The hosts a count names (as many as the other hosts' command lanes); of the followed
    // station's lines, kNamedStations.
    static constexpr int kNamedHosts = 256;
    static constexpr int kNamedStations = 2;
    // The characters of a line that name its class, numbers taken as one.
    static constexpr int kClassChars = 48;
    // The lines of a road and sender let through and held back so far.
    struct Totals {
        quint64 nWritten = 0;
        quint64 nHeldBack = 0;
    };
    Totals totals(PeerRoad eRoad, PeerSender eSender) const;
    // The lines of repeated classes held back so far.
    quint64 repeatsHeldBack() const;
    // Writes the counts of every line held back so far now, whether their intervals have ended or
    // not: before the program ends. Counts written together, and the texts a count names, are in
    // the order their lines came last.
    void flush();
    // The gate's clock (tests); platform::steadyNow when empty. What the clock before held back is
    // counted at once, as flush does; intervals and the classes' room begin again on this clock.
    void setClock(Clock fnNow);
    // The address of the station followed now (empty: none yet); a count of the followed
    // station's lines names the hosts that sent them whenever they are not this one.
    void setFollowedStation(const QString& strAddress);
    QString followedStation() const;
    // Also gets each line of a road's count (not a class's), with its road and sender, after
    // fnWrite: a screen that shows the lines of a road shows what the road held back. Any thread.
    using RoadCountWriter = std::function<void(PeerRoad eRoad, PeerSender eSender, const QString& strLine)>;
    void setRoadCountWriter(RoadCountWriter fnWrite);
    // The time on the gate's clock.
    std::chrono::steady_clock::time_point now() const;

    struct State; // defined in the source

private:
    std::shared_ptr<State> m_poState;
};

// The program's gate: kPeerLinesPerSecond a second per road and sender; the counts go to the
// log (logger "PeerLines"). peerLineAllowed: true when a line of this road and sender (its text
// strLine, when given, of the kind of strKindOf when given) may be written now.
constexpr int kPeerLinesPerSecond = 20;
CPeerLineGate& peerLineGate();
bool peerLineAllowed(PeerRoad eRoad, PeerSender eSender, const QString& strLine = QString(), const QString& strKindOf = QString());

// A peer's text for a log line: at most nMax characters, a longer one cut with a note of how much
// was cut.
QString cutForLog(const QString& strText, int nMax = 300);

// While it lives, the lines this thread writes are the work of a command of eSender: the log's
// appenders (configureLogging) and the program's message handler let each through only when
// peerWorkLineAllowed says so, and the log's appenders summarise its repeated lines
// (peerLineRepeatAllowed, road Commands). A scope without a sender (the gate's own counts) lets
// every line through. Scopes nest.
class CPeerWorkScope {
public:
    explicit CPeerWorkScope(PeerSender eSender);
    // Every line passes again.
    CPeerWorkScope();
    ~CPeerWorkScope();
    CPeerWorkScope(const CPeerWorkScope&) = delete;
    CPeerWorkScope& operator=(const CPeerWorkScope&) = delete;

private:
    int m_nPrevious;
    int m_nPreviousRoad;
    int m_nPreviousSender;
};

// True when a line written now on this thread may go out: always outside a work scope, else when
// the commands road of the scope's sender has room (the line is then counted there).
bool peerWorkLineAllowed();

// While it lives, this thread is within the log's appenders and holds their locks: the counts the
// gate takes on it meanwhile are written by it, or, when another thread writes counts now (which
// may need those locks), left to that thread instead of waited for. Elsewhere a line the gate lets
// through follows every count taken before it.
class CPeerInLogScope {
public:
    CPeerInLogScope();
    ~CPeerInLogScope();
    CPeerInLogScope(const CPeerInLogScope&) = delete;
    CPeerInLogScope& operator=(const CPeerInLogScope&) = delete;
};

// While it lives, the lines this thread writes are caused by eSender on eRoad (the runtime link
// handling a datagram from strAddress, when known): the log's appenders summarise a class of them
// that repeats, and a count names the hosts it held back. Scopes nest; a work scope inside takes
// its place.
class CPeerLineScope {
public:
    CPeerLineScope(PeerRoad eRoad, PeerSender eSender, const QString& strAddress = QString());
    ~CPeerLineScope();
    CPeerLineScope(const CPeerLineScope&) = delete;
    CPeerLineScope& operator=(const CPeerLineScope&) = delete;

private:
    int m_nPreviousRoad;
    int m_nPreviousSender;
    QString m_strPreviousAddress;
};

// True when strLine, written now on this thread, may go out as far as its repeats go: always
// outside the scopes above, else when its class has room (CPeerLineGate::admitRepeat).
bool peerLineRepeatAllowed(const QString& strLine);
