// The program's log4cplus set-up from its properties file.
#pragma once

#include <QString>

#include <log4cplus/appender.h>

#include <cstddef>

// Messages longer than this reach the log's appenders cut, with a note of how much was cut: one
// line cannot carry a rolling file far beyond its size limit.
constexpr std::size_t MaxLogMessageChars = 2000;

// Configures log4cplus from the file; every pattern layout it sets up cuts long messages, and
// each logger's appenders are put behind one peerWorkGate.
void configureLogging(const QString& strFile);

// An appender that hands an event to poAppender only when peerWorkLineAllowed and
// peerLineRepeatAllowed let the line through (PeerLineGate.h): the lines written while a peer's
// command is carried out are bounded like the peer's own lines, and a peer's repeated lines are
// summarised.
log4cplus::SharedAppenderPtr peerWorkGate(log4cplus::SharedAppenderPtr poAppender);
