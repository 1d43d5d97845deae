// The program's log4cplus set-up from its properties file.
#pragma once

#include <QString>

#include <cstddef>

// Messages longer than this reach the log's appenders cut, with a note of how much was cut: one
// line cannot carry a rolling file far beyond its size limit.
constexpr std::size_t MaxLogMessageChars = 2000;

// Configures log4cplus from the file; every pattern layout it sets up cuts long messages.
void configureLogging(const QString& strFile);
