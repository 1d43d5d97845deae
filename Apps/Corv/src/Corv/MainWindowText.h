// Texts of the main window that follow fixed rules: QA log entries, the map-scale edit and the
// log level of runtime events.
#pragma once

#include "QtAppFramework/PeerLineGate.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <vector>

// One entry of the QA log file (without its final line end): the message on one line after its
// time stamp, preceded by the new-session header when bNewSession is set, and followed by an
// empty line unless dtNow and dtLast fall in the same millisecond.
QString qaLogEntry(const QString& strMsg, const QDateTime& dtNow, const QDateTime& dtLast, bool bNewSession);

// The scale denominator of the scale edit's text ("1:25000" or "25000", also with the desktop's
// group separators: "1:25 000" on a Norwegian desktop); false when it is none or not above 1.
bool scaleFromText(const QString& strText, int& nScale);

// The window title for a sounder model, spelled as the sounder menu spells it ("Ulma 2200").
QString sounderWindowTitle(int nModel);

// A line about what strSender (its address) sent: a line of any host but strFollowed, the station
// followed now, names it, as the counts of such lines do ("... (from 127.0.0.7)"), also every
// host's before a station is followed; the followed station's and the program's own (no address)
// stay as they are.
QString lineOfSender(const QString& strLine, const QString& strSender, const QString& strFollowed);

// Where a runtime event's line goes: the Output pane, or the Debug pane only (an event without
// text, or a repeat). Each sender's lines are judged against that sender's own. A status the
// station sends on a schedule (the ping mode) is a repeat while its text is the sender's status
// last said, however long since. An alarm (a warning or error) is a repeat when it comes within
// kRepeatWithinMs of the same alarm's last arrival from that sender with nothing else of the
// sender between but its unchanged status: after a pause, another line or a changed status it is
// said again, so a flapping input ends on its loss. Any other line is a repeat when it comes
// within kRepeatWithinMs of the same line's last arrival from that sender, whatever came between
// but an alarm (lines that take turns are each said once), and, of a reply (a code from
// kFirstReplyCode to kLastReplyCode), when it is the text said last of that reply by that sender:
// a reply that changes is news each time, so FAIL, OK, FAIL ends on FAIL. The sender's last
// kRepeatTexts such lines (of a reply, its last) are remembered. Keeps kMaxSenders senders; the
// one heard least recently goes, another host's before the followed station's. A line held back
// by the bound is not said, but it came: an alarm after it is no repeat of one said before it.
class CRuntimeEventLines
{
public:
    enum class Pane { Output, Debug, None };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The ping-mode status.
    static constexpr int kStatusCode = 479;
    // The station's warnings and errors (each opens a box).
    static constexpr int kAlarmCode = 478;
    // The runtime's replies; the status and the alarms among them have rules of their own.
    static constexpr int kFirstReplyCode = 450;
    static constexpr int kLastReplyCode = 493;
    static constexpr int kRepeatWithinMs = 2500;
    static constexpr int kMaxSenders = 64;
    static constexpr int kRepeatTexts = 8;

    // fnNow: the clock of the repeats; the steady clock when empty.
    explicit CRuntimeEventLines(Clock fnNow = Clock());

    // The pane of the line for (nCode, strParams) from strSender (its address; empty for the
    // program's own events), of eSender. Only a line for the Output pane asks fnAdmit (the bound
    // of the lines the operator reads): None when it holds the line back, and a text held back is
    // not remembered as said.
    Pane paneFor(int nCode, const QString& strParams, const QString& strSender, PeerSender eSender,
                 const std::function<bool()>& fnAdmit);

private:
    // A line of a sender and its last arrival.
    struct Heard {
        int nCode = -1;
        QString strText;
        std::chrono::steady_clock::time_point tLast{};
    };
    // What a sender said last.
    struct Said {
        QString strSender;
        bool bFollowed = true;
        int nCode = -1; // the line said last, or -1
        QString strText;
        std::chrono::steady_clock::time_point tLast{}; // its last arrival
        QString strStatus; // the status said last
        bool bStatusSaid = false;
        // The lines other than alarms said since the sender's last alarm, as they are written
        // (cut), the one that came last at the end: at most kRepeatTexts.
        std::vector<Heard> lstLately;
    };
    Said& saidBy(const QString& strSender, PeerSender eSender);

    Clock m_fnNow;
    // Most recently heard first.
    std::list<Said> m_lstSaid;
    QHash<QString, std::list<Said>::iterator> m_hashSaid;
};
