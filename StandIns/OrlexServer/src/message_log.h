// The stand-in's log: one JSON object per line, numbered, gathered in a buffer and written whole
// lines at a time.
#pragma once

#include "wire.h"

#include "platform/unique_fd.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orlex_standin {

// What a line holds besides "seq", "time" and "monoUs"; texts are valid UTF-8.
struct LogRecord {
    const char* dir = "";
    std::optional<std::string_view> type;
    std::optional<std::string_view> text;
    std::optional<std::string_view> hex;
    std::optional<double> length;
    std::optional<double> offset;
    std::optional<double> readUs;
    const Value* body = nullptr;
    std::optional<std::string_view> bodyText; // the body's JSON text made before, in place of 'body'
    const Value* header = nullptr;
};

class MessageLog {
public:
    // Appends to 'path'; an empty path logs nowhere (the records still get their numbers).
    explicit MessageLog(const QString& path);
    ~MessageLog();

    bool isOpen() const { return m_fd.valid(); }

    // Numbers the record, puts its JSON line (with the newline) in 'line' and queues it for the
    // file, which gets it at once unless held. Any thread.
    std::int64_t write(const LogRecord& record, std::string& line);

    // While held, lines wait in the buffer (up to 64 KiB) until released.
    void hold();
    void release();
    // Writes what waits, held or not.
    void flush();

private:
    void appendTime(std::string& out);
    void writeOut(); // m_mutex held

    platform::UniqueFd m_fd;
    std::mutex m_mutex;
    std::int64_t m_next = 1;
    int m_holds = 0;
    std::string m_pending;
    std::time_t m_second = -1; // the second 'm_secondText' shows
    char m_secondText[64] = {};
};

} // namespace orlex_standin
