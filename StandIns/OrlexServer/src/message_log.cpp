/*
 * Turns LogRecords into JSON lines and appends them to a file through one buffer guarded by a
 * mutex. write() numbers each record, formats it with the json helpers and queues the line;
 * writeOut() empties the buffer into the file and is reached from write(), release(), flush() and
 * the destructor. hold() and release() count nested holds, and while any hold is open, lines
 * collect until a release, a flush or the 64 KiB limit sends them.
 */
#include "message_log.h"

#include "json_text.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace orlex_standin {

namespace {

// Held lines go out once the buffer reaches this size (64 KiB), so a long hold cannot grow the
// buffer without bound.
constexpr std::size_t kPendingLimit = 64 * 1024;

// Starts a key that follows an earlier one: the comma, then the quoted name and a colon, e.g.
// ,"seq": .
void key(std::string& out, const char* name)
{
    out.push_back(',');
    out.push_back('"');
    out.append(name);
    out.append("\":");
}

} // namespace

MessageLog::MessageLog(const QString& path)
{
    // O_APPEND makes each write land at the file's current end, after whatever is already there.
    if (!path.isEmpty())
        m_fd.reset(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

MessageLog::~MessageLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Lines that still wait, held or not, are written before m_fd goes.
    writeOut();
}

void MessageLog::appendTime(std::string& out)
{
    // As QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs): 2026-01-02T03:04:05.678Z
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The date and time up to the second are formatted only when the second changes; other calls
    // within the same second reuse m_secondText.
    if (now.tv_sec != m_second) {
        std::tm parts{};
        ::gmtime_r(&now.tv_sec, &parts);
        std::snprintf(m_secondText, sizeof m_secondText, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        m_second = now.tv_sec;
    }
    // Milliseconds as three digits: a tv_nsec of 45,600,000 gives 45 ms, written "045".
    const long ms = now.tv_nsec / 1000000;
    out.push_back('"');
    out.append(m_secondText);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + ms / 100));
    out.push_back(static_cast<char>('0' + ms / 10 % 10));
    out.push_back(static_cast<char>('0' + ms % 10));
    out.append("Z\"");
}

std::int64_t MessageLog::write(const LogRecord& record, std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number is taken under the lock, so lines enter the buffer in the order of their numbers.
    const std::int64_t seq = m_next++;
    // The steady clock in microseconds, comparable with other processes' on this machine.
    const auto monoUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    // Keys in QJsonObject's order, so that lines stay as they were.
    line.clear();
    // "body" sorts first and "dir" is in every line, so only "body" writes its own trailing comma
    // and each later key starts with one through key().
    line.push_back('{');
    // bodyText, the JSON made earlier, takes the place of body when both are set.
    if (record.bodyText) {
        line.append("\"body\":");
        line.append(*record.bodyText);
        line.push_back(',');
    } else if (record.body) {
        line.append("\"body\":");
        appendStructJson(line, *record.body);
        line.push_back(',');
    }
    line.append("\"dir\":");
    json::appendString(line, std::string_view(record.dir));
    if (record.header) {
        key(line, "header");
        appendStructJson(line, *record.header);
    }
    if (record.hex) {
        key(line, "hex");
        json::appendString(line, *record.hex);
    }
    if (record.length) {
        key(line, "length");
        json::appendNumber(line, *record.length);
    }
    key(line, "monoUs");
    json::appendNumber(line, static_cast<double>(monoUs));
    if (record.offset) {
        key(line, "offset");
        json::appendNumber(line, *record.offset);
    }
    if (record.readUs) {
        key(line, "readUs");
        json::appendNumber(line, *record.readUs);
    }
    key(line, "seq");
    json::appendNumber(line, static_cast<double>(seq));
    if (record.text) {
        key(line, "text");
        json::appendString(line, *record.text);
    }
    key(line, "time");
    appendTime(line);
    if (record.type) {
        key(line, "type");
        json::appendString(line, *record.type);
    }
    line.append("}\n");
    if (m_fd) {
        m_pending.append(line);
        // Written at once when nothing holds the log, otherwise only when the buffer reaches
        // kPendingLimit.
        if (m_holds == 0 || m_pending.size() >= kPendingLimit)
            writeOut();
    }
    return seq;
}

void MessageLog::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_holds;
}

void MessageLog::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An extra release cannot push the count below zero, and the buffer is written even while
    // other holds remain open.
    if (m_holds > 0)
        --m_holds;
    writeOut();
}

void MessageLog::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    writeOut();
}

void MessageLog::writeOut()
{
    std::size_t done = 0;
    // A short write continues from where it stopped and EINTR is retried; any other failure ends
    // the loop.
    while (m_fd && done < m_pending.size()) {
        const ssize_t n = ::write(m_fd.get(), m_pending.data() + done, m_pending.size() - done);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    m_pending.clear();
}

} // namespace orlex_standin
