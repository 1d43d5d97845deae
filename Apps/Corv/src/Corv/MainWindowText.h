// Texts of the main window that follow fixed rules: QA log entries, the map-scale edit and the
// log level of runtime events.
#pragma once

#include <QDateTime>
#include <functional>
#include <QHash>
#include <QString>

// One entry of the QA log file (without its final line end): the message on one line after its
// time stamp, preceded by the new-session header when bNewSession is set, and followed by an
// empty line unless dtNow and dtLast fall in the same millisecond.
QString qaLogEntry(const QString& strMsg, const QDateTime& dtNow, const QDateTime& dtLast, bool bNewSession);

// The scale denominator of the scale edit's text ("1:25000" or "25000"); false when it is none
// or not above 1.
bool scaleFromText(const QString& strText, int& nScale);

// The window title for a sounder model, spelled as the sounder menu spells it ("Ulma 2200").
QString sounderWindowTitle(int nModel);

// Where a runtime event's line goes: the Output pane, or the Debug pane only (an event without
// text, or a repeat: the text shown last for that code, again within seconds of its last coming
// and with no other text of the code between, such as the ping mode the station sends every few
// seconds). A text that comes back after another of its code, or after a pause, is said again.
class CRuntimeEventLines
{
public:
    enum class Pane { Output, Debug, None };
    // A repeat comes less than this after the text came last.
    static constexpr qint64 kRepeatWithinMs = 2500;

    CRuntimeEventLines();
    // The clock the repeats are timed by, in milliseconds (a steady clock unless tests give one).
    void setClock(std::function<qint64()> fnNowMs);

    // The pane of the line for (nCode, strParams). Only a line for the Output pane asks fnAdmit
    // (the bound of the lines the operator reads): None when it holds the line back, and a text
    // held back is not remembered as shown.
    Pane paneFor(int nCode, const QString& strParams, const std::function<bool()>& fnAdmit);

private:
    struct Last {
        QString strText;  // the code's last text, shown or held back
        qint64 nAtMs = 0; // when it came last
        QString strShown; // the code's text last shown in the Output pane
    };
    std::function<qint64()> m_fnNowMs;
    QHash<int, Last> m_lastByCode;
};
