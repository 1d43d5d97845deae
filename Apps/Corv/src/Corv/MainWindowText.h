// Texts of the main window that follow fixed rules: QA log entries, the map-scale edit and the
// log level of runtime events.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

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
// text, or a repeat). A status the station sends on a schedule (the ping mode) is a repeat while
// its text is the one last shown, however long since. Any other event is a repeat when it is the
// line said last in the Output pane: any other line said between (a restore, another text, a
// changed status) makes it said again, however soon.
class CRuntimeEventLines
{
public:
    enum class Pane { Output, Debug, None };
    // The ping-mode status.
    static constexpr int kStatusCode = 479;

    // The pane of the line for (nCode, strParams). Only a line for the Output pane asks fnAdmit
    // (the bound of the lines the operator reads): None when it holds the line back, and a text
    // held back is not remembered as said.
    Pane paneFor(int nCode, const QString& strParams, const std::function<bool()>& fnAdmit);

private:
    int m_nCodeSaid = -1; // the line said last
    QString m_strTextSaid;
    QString m_strStatusSaid; // the status said last
    bool m_bStatusSaid = false;
};
