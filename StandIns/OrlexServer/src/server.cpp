/*
 * Runs a server that takes one client on a request pipe, one on an Out pipe and any number on an
 * optional control socket that speaks one JSON object per line. InputPipe's reader thread frames
 * and decodes the request bytes and hands them as items to the event loop. There each message is
 * logged, checked, passed to the scene, and may create or destroy viewer windows; the scene's
 * replies go out through OutputPipe's writer thread. Every log record also enters a bounded
 * in-memory history that the control commands search and wait on. Nothing listens until start
 * succeeds, and stop runs once, tears everything down and emits finished.
 */
#include "server.h"

#include "json_text.h"

#include "body_builder.h"
#include "host_geometry.h"
#include "protocol.h"
#include "sketch_window.h"

#include "platform/socket_io.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace orlex_standin {

using namespace std::chrono_literals;

namespace {

// Records kept for waitFor and entries: at most this many, and this much JSON text, so that the
// server's memory stays flat whatever the client sends.
constexpr std::size_t kHistoryLimit = 100000;
constexpr std::size_t kHistoryBytes = 16 * 1024 * 1024;
// Period of the repeating timer that asks the scene for changed terrain ranges.
constexpr int kTerrainRangeMs = 1000;
// Size of the blocks that hold the history's JSON lines; a longer line gets a block of exactly its
// own size.
constexpr std::size_t kLineBlockBytes = 1024 * 1024;
// Delay between a message that asks to terminate and the stop it causes.
constexpr int kTerminateGraceMs = 2500;
// How long X errors about a window being destroyed are ignored.
constexpr int kGoneWindowErrorsMs = 2000;
// The request pipe's reader: bytes per read, and bytes read and not yet taken by the event loop
// at which it waits.
constexpr std::size_t kInputReadBytes = 1024 * 1024;
constexpr std::size_t kInputHeldBytes = 16 * 1024 * 1024;
// Messages found and not yet taken at which the reader waits, and the size above which a
// message's item is not kept for reuse.
constexpr std::size_t kInputHeldItems = 1024;
constexpr std::size_t kLargeMessageBytes = 64 * 1024;
// The room items kept for reuse may hold together, and the values of a message above which a
// reused decode tree gives its room back.
constexpr std::size_t kFreeItemsBytes = 4 * 1024 * 1024;
constexpr std::size_t kLargeTreeValues = 10'000;

// Qt reads the std::string as UTF-8.
QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// Monotonic time used to stamp reads; only differences between two stamps mean anything.
double steadyMicroseconds()
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

} // namespace

// The server-to-client pipe: a thread writes the queued messages in order, each with the time
// limit of the pipe layer, so that a client that stops reading never blocks the event loop.
class OutputPipe {
public:
    // m_thread is the last member, so the fd, callback, mutex and queue are all built before run
    // starts on the new thread.
    OutputPipe(platform::UniqueFd fd, std::function<void(const QString&)> onFailure)
        : m_fd(std::move(fd)), m_onFailure(std::move(onFailure)), m_thread([this] { run(); })
    {
    }

    // Joins the writer before the members it uses are destroyed.
    ~OutputPipe() { close(); }

    // Watched by the server's hangup notifier for bytes or a close from the client's side.
    int fd() const { return m_fd.get(); }

    void post(std::string bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After a failed write, or once close has begun, bytes are dropped without a word; the
        // failure was reported once already.
        if (m_failed || m_closing)
            return;
        m_queue.push_back(std::move(bytes));
        m_wake.notify_all();
    }

    // Waits until everything queued is written or has failed, at most 'limit'.
    void drain(std::chrono::milliseconds limit)
    {
        // Also returns with bytes still queued once the limit passes. m_writing keeps it waiting
        // while a block taken off the queue is still being written.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait_for(lock, limit, [this] { return m_failed || (m_queue.empty() && !m_writing); });
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the lock so run sees it on waking; blocks still queued are never written.
            m_closing = true;
            m_wake.notify_all();
        }
        // Interrupts a writeAll in progress, which could otherwise block the join until the pipe
        // layer's time limit.
        platform::wakeBlockedIo(m_fd.get());
        if (m_thread.joinable())
            m_thread.join();
        // Closed only after the join, so the writer never writes to a descriptor that has gone.
        m_fd.reset();
    }

private:
    platform::UniqueFd m_fd;
    std::function<void(const QString&)> m_onFailure;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    bool m_failed = false;
    bool m_closing = false;
    std::thread m_thread;

    void run()
    {
        // The lock is held except around the write itself, so post can queue more while a block is
        // on its way.
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            // Closing wins over a non-empty queue: whatever was not written by now is dropped.
            if (m_closing)
                return;
            const std::string block = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
            // Unlocked for the write: post and drain must not wait on a slow client.
            lock.unlock();
            const platform::IoResult result = platform::writeAll(m_fd.get(), block.data(), block.size());
            lock.lock();
            m_writing = false;
            // A write cut short by close is expected and not reported.
            if (result.status != platform::IoStatus::Ok && !m_closing) {
                m_failed = true;
                // Everything queued is dropped, and post drops anything later because m_failed
                // stays set.
                m_queue.clear();
                const QString reason = result.status == platform::IoStatus::TimedOut ? QStringLiteral("timed out")
                                       : result.status == platform::IoStatus::Closed ? QStringLiteral("the client has gone")
                                                                                     : QString::fromLocal8Bit(std::strerror(result.error));
                // Called on the writer thread with the mutex held, so the callback must not call
                // post, drain or close on this pipe; the server's callback only queues a log call
                // to the event loop.
                m_onFailure(QStringLiteral("writing the Out pipe failed (%1) after %2 of %3 bytes; nothing more is sent")
                                .arg(reason).arg(result.bytes).arg(block.size()));
            }
            // Wakes drain after every block, whether the block was written or failed.
            m_idle.notify_all();
        }
    }
};

// The request pipe: a thread reads it as soon as bytes arrive, finds the messages in them,
// decodes them and makes their bodies' JSON text, so that the event loop only handles and logs
// them; each message keeps the time the read that completed it returned. The thread does not read
// while the control has stopped reading, nor while kInputHeldItems or kInputHeldBytes wait to be
// taken.
class InputPipe {
public:
    // What the reader found, in stream order: a whole message, or a breach of the stream's form.
    // The event loop decodes the message again into a tree of its own: a tree handed between the
    // threads was slower to read than bytes decoded where they are used.
    struct Item {
        // False for a breach of the stream's form; then only violation, type and offset are set.
        bool isMessage = true;
        std::string bytes;    // the message
        std::string bodyText; // the JSON text of its body
        // Position in the whole request stream where the message or the breach starts.
        std::uint64_t offset = 0;
        // Time, in steadyMicroseconds, at which the read that completed this message returned.
        double readUs = 0;
        QString violation;
        std::string type; // of the violation
    };
    using Items = std::deque<std::unique_ptr<Item>>;
    // How the stream ended: Closed for a client that hung up, Failed with errno otherwise.
    struct End {
        platform::IoStatus status = platform::IoStatus::Closed;
        int error = 0;
    };

    // onInput is called on the reader thread when items (or the end) wait and were not
    // announced since the last take.
    InputPipe(platform::UniqueFd fd, bool reading, std::function<void()> onInput)
        : m_fd(std::move(fd)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_reading(reading),
          m_onInput(std::move(onInput)), m_thread([this] { run(); })
    {
    }

    // Joins the reader thread; items not yet taken are lost.
    ~InputPipe() { close(); }

    // Moves the items found so far to 'into'; true, with 'end', once the stream has ended after them.
    bool take(Items& into, End& end)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A reader stopped because too much waited must be woken now that the queue is empty
        // again.
        const bool wasFull = full();
        for (std::unique_ptr<Item>& item : m_items)
            into.push_back(std::move(item));
        m_items.clear();
        // All waiting items have left, so nothing is held any more.
        m_held = 0;
        // The next publish announces again, so any item found after this take brings another
        // onInput.
        m_announced = false;
        end = m_end;
        if (wasFull)
            wake();
        // Items found before the end are in 'into' by now, so the caller handles them before the
        // end.
        return m_ended;
    }

    // Items handled, for the reader to fill again; those of large messages go.
    void recycle(Items& items)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::unique_ptr<Item>& item : items) {
            // Items that grew past 64 KiB in either string are freed rather than kept with their
            // large room.
            if (!item || item->bytes.capacity() > kLargeMessageBytes || item->bodyText.capacity() > kLargeMessageBytes)
                continue;
            // Room counts string capacity, not length, since that is what a kept item still holds.
            const std::size_t room = sizeof(Item) + item->bytes.capacity() + item->bodyText.capacity();
            // Once the pool is full, with 4 MiB of room or 2048 items, the rest are freed by
            // items.clear below.
            if (m_freeBytes + room > kFreeItemsBytes || m_free.size() >= 2 * kInputHeldItems)
                break;
            m_freeBytes += room;
            m_free.push_back(std::move(item));
        }
        items.clear();
    }

    // No read starts once this returns with false.
    void setReading(bool reading)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The reader reads only under this mutex and after checking mayRead, so once the flag is
        // set no read begins.
        m_reading = reading;
        // Wakes the reader so its poll watches, or stops watching, the request descriptor.
        wake();
    }

    // Reads at most this many bytes a second (a slow viewer); 0: as fast as they come.
    void setReadRate(double bytesPerSecond)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A negative rate counts as no limit.
        m_readRate = std::max(0.0, bytesPerSecond);
        // The allowance starts again from zero, so bytes saved up under an earlier rate give no
        // burst.
        m_allowance = 0;
        m_refilled = std::chrono::steady_clock::now();
        wake();
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
            // The reader's poll wakes and run returns when it sees m_closing.
            wake();
        }
        if (m_thread.joinable())
            m_thread.join();
        // Closed only after the join, so the reader never polls or reads a closed descriptor.
        m_fd.reset();
        m_wake.reset();
    }

private:
    platform::UniqueFd m_fd;
    platform::UniqueFd m_wake; // eventfd: the reader looks at its state again
    std::mutex m_mutex;
    Items m_items;
    Items m_free;
    std::size_t m_freeBytes = 0; // the room of m_free's items
    std::size_t m_held = 0; // bytes of the waiting items' messages and texts
    // One 1 MiB buffer reused by every read; bytes are copied out of it into m_buffer.
    std::vector<char> m_readBuffer = std::vector<char>(kInputReadBytes);
    bool m_reading;
    double m_readRate = 0;  // bytes a second; 0: no limit
    // Capped in rateRoom at two pieces, so a long idle spell allows at most two pieces at once.
    double m_allowance = 0; // bytes that may be read now under the rate
    // When m_allowance was last topped up.
    std::chrono::steady_clock::time_point m_refilled;
    // onInput has been called and take has not run since.
    bool m_announced = false;
    // Set by publish with an end; run returns on seeing it, so no read follows the end.
    bool m_ended = false;
    End m_end;
    bool m_closing = false;
    std::function<void()> m_onInput;
    // The reader thread's own: bytes not yet part of an item, and where they are in the stream.
    QByteArray m_buffer;
    // Size that m_buffer must reach before framing is tried again; 0 means any size.
    std::size_t m_needed = 0; // the message at the front is not looked at again below this size
    std::uint64_t m_streamOffset = 0;
    // After a message failed to decode, bytes are skipped until a message decodes whole.
    bool m_resyncing = false;
    // Bytes skipped since resyncing began, reported once the next message is found.
    std::uint64_t m_skipped = 0;
    bool m_unframed = false; // whole messages are left in m_buffer (read only when there are none)
    // Decode tree reused from message to message so its room is not built again each time.
    DecodedMessage m_message;
    // Stamp of the last read; messages framed later from its bytes keep this stamp.
    double m_lastReadUs = 0;
    Items m_made;  // found in the last read, not yet handed over
    Items m_spare; // taken from m_free
    std::thread m_thread;

    void wake()
    {
        const std::uint64_t one = 1;
        // The eventfd counter is incremented, and run's poll sees it as readable until the counter
        // is read back to zero.
        if (::write(m_wake.get(), &one, sizeof one) < 0) {
            // Already signalled: the counter is full only when nobody reads it.
        }
    }

    // The reader holds off once 1024 items or 16 MiB of message and body text wait to be taken.
    bool full() const { return m_items.size() >= kInputHeldItems || m_held >= kInputHeldBytes; }
    // While m_unframed is set, whole messages are still in m_buffer; no new bytes are read until
    // they are framed.
    bool mayRead() const { return m_reading && !m_unframed && !full() && !m_ended && !m_closing; }

    // Under the lock, with a read rate: the bytes the next read may take, or 0 and how long to
    // wait for a read worth making (a twentieth of a second's bytes).
    std::size_t rateRoom(int& waitMs)
    {
        // Elapsed time refills the allowance at m_readRate bytes a second.
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_refilled).count();
        m_refilled = now;
        // A piece is a twentieth of the rate, kept between 1 byte and the read buffer's size: 1000
        // bytes a second gives 50, 10 bytes a second gives 1.
        const double piece = std::clamp(m_readRate / 20, 1.0, static_cast<double>(kInputReadBytes));
        // At 1000 bytes a second the allowance can reach at most 100 bytes.
        m_allowance = std::min(m_allowance + seconds * m_readRate, 2 * piece);
        // Truncated to whole bytes; the caller takes the smaller of this and the buffer's size.
        if (m_allowance >= piece)
            return static_cast<std::size_t>(m_allowance);
        // With 20 bytes allowed and a piece of 50 at 1000 bytes a second, the wait is (50 - 20) /
        // 1000 s, 30 ms; never less than 1 ms.
        waitMs = std::max(1, static_cast<int>(std::ceil((piece - m_allowance) / m_readRate * 1000)));
        return 0;
    }

    void run()
    {
        for (;;) {
            bool watchInput = false;
            std::size_t budget = 0;
            // -1 makes poll wait with no limit; rateRoom sets a limit when the rate holds reads
            // back.
            int waitMs = -1;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // After the end, or on close, the thread ends; items already published stay for
                // take.
                if (m_closing || m_ended)
                    return;
                watchInput = mayRead();
                // The rate allows no read yet: the descriptor is left out, and poll returns after
                // waitMs to look again.
                if (watchInput && m_readRate > 0 && rateRoom(waitMs) == 0)
                    watchInput = false;
                // Messages left in m_buffer are framed, up to the room now free, before anything
                // more is read.
                if (m_unframed && !full())
                    budget = kInputHeldItems - std::min(kInputHeldItems, m_items.size());
            }
            if (budget > 0) {
                // Messages of the last read left when the items were many.
                frame(false, m_lastReadUs, budget);
                // Hands over what was framed and loops without polling, so framing goes on while
                // room is left.
                publish(std::nullopt);
                continue;
            }
            // A negative descriptor is ignored by poll, so with watchInput false only the wake
            // eventfd is watched.
            pollfd fds[2] = {{m_wake.get(), POLLIN, 0}, {watchInput ? m_fd.get() : -1, POLLIN, 0}};
            if (::poll(fds, 2, waitMs) < 0) {
                if (errno == EINTR)
                    continue;
                // A failing poll ends the stream: whatever is buffered is framed and published
                // with the error.
                finish({platform::IoStatus::Failed, errno});
                return;
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                // Reads the counter back to zero, so the next poll blocks until a new wake.
                if (::read(m_wake.get(), &count, sizeof count) < 0) {
                    // Nothing was signalled after all.
                }
            }
            // Woken or timed out without input: the state is looked at again from the top of the
            // loop.
            if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            std::unique_lock<std::mutex> lock(m_mutex);
            // State can change between poll and lock, for instance setReading(false) or the queue
            // filling, so it is checked again.
            if (!mayRead())
                continue;
            // Read under the lock, without waiting: setReading(false) is never overtaken.
            std::size_t room = m_readBuffer.size();
            if (m_readRate > 0) {
                int unusedWaitMs = 0;
                room = std::min(room, rateRoom(unusedWaitMs));
                if (room == 0)
                    continue;
            }
            // A zero limit: only bytes already there are read, and the mutex is never held while
            // waiting.
            const platform::IoResult result = platform::readSome(m_fd.get(), m_readBuffer.data(), room, 0ms);
            if (m_readRate > 0)
                m_allowance -= static_cast<double>(result.bytes);
            // Stamped when the read returns, before framing, so the log's read time does not
            // include decoding.
            m_lastReadUs = steadyMicroseconds();
            // Nothing was there to read after all; the loop polls again.
            if (result.status == platform::IoStatus::TimedOut)
                continue;
            // At most as many new items as the 1024 limit leaves room for; the rest wait in
            // m_buffer with m_unframed set.
            budget = kInputHeldItems - std::min(kInputHeldItems, m_items.size());
            // Framing runs without the lock: m_buffer, m_made and the decode tree belong to this
            // thread alone.
            lock.unlock();
            if (result.status == platform::IoStatus::Ok) {
                m_buffer.append(m_readBuffer.data(), static_cast<int>(result.bytes));
                // A message still arriving is looked at again only once it can be whole.
                if (static_cast<std::size_t>(m_buffer.size()) >= m_needed)
                    frame(false, m_lastReadUs, budget);
                publish(std::nullopt);
            } else {
                // Everything left is looked at: the end has come.
                frame(true, m_lastReadUs, std::numeric_limits<std::size_t>::max());
                publish(End{result.status, result.error});
            }
        }
    }

    // Hands the items made over, with the end of the stream if it has come.
    void publish(std::optional<End> end)
    {
        bool announce = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (std::unique_ptr<Item>& item : m_made) {
                // Counts lengths, not capacities, toward the 16 MiB limit that full checks.
                m_held += item->bytes.size() + item->bodyText.size();
                m_items.push_back(std::move(item));
            }
            m_made.clear();
            if (end) {
                m_ended = true;
                m_end = *end;
            }
            // Only one announcement is outstanding until the next take, so a fast stream does not
            // flood the event loop with queued calls.
            announce = !m_announced && (!m_items.empty() || m_ended);
            if (announce)
                m_announced = true;
        }
        // Called outside the lock, since the callback may queue work that ends in take on another
        // thread.
        if (announce)
            m_onInput();
    }

    Item& makeItem()
    {
        // The whole free pool is taken at once under the lock, so the lock is taken once per batch
        // of items rather than once per item.
        if (m_spare.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_spare.swap(m_free);
            // The pool is empty after the swap, so the room it counts is 0.
            m_freeBytes = 0;
        }
        if (m_spare.empty())
            m_made.push_back(std::make_unique<Item>());
        else {
            // A reused item keeps old contents; every caller sets or clears each field it uses.
            m_made.push_back(std::move(m_spare.back()));
            m_spare.pop_back();
        }
        return *m_made.back();
    }

    void violation(QString text, std::string type, std::uint64_t offset)
    {
        Item& item = makeItem();
        item.isMessage = false;
        // Cleared because a reused item may still hold an old message and body.
        item.bytes.clear();
        item.bodyText.clear();
        item.violation = std::move(text);
        item.type = std::move(type);
        item.offset = offset;
    }

    // Makes items of the whole messages at the buffer's front, at most 'budget' of them; at the end
    // also of what is left.
    void frame(bool atEnd, double readUs, std::size_t budget)
    {
        const char* data = m_buffer.constData();
        const std::size_t size = static_cast<std::size_t>(m_buffer.size());
        std::size_t pos = 0;
        // The message at the front did not arrive whole before: it is scanned until it has.
        bool scanFirst = m_needed > 0;
        m_needed = 0;
        // Reset here and set again below only if the budget stops framing before the buffer's end.
        m_unframed = false;
        while (pos < size) {
            if (m_made.size() >= budget) {
                // Items left unframed are framed by run once take makes room, before any new read.
                m_unframed = true;
                break;
            }
            if (m_resyncing) {
                // Moves to the next place a header could begin; the bytes passed over count as
                // skipped.
                const std::size_t next = findHeaderStart(data, size, pos);
                m_skipped += next - pos;
                pos = next;
                // No header start in the rest of the buffer: those bytes are dropped with it
                // below.
                if (pos >= size)
                    break;
            }
            // Decoded into the last message's trees. One still arriving is only scanned for its
            // end, without building its tree at every try, and decoded once, whole.
            DecodedMessage& message = m_message;
            std::size_t length = size - pos;
            if (scanFirst) {
                scanFirst = false;
                const DecodedMessage scanned = scanMessage(data + pos, length);
                if (scanned.status == DecodedMessage::Status::NeedMore) {
                    // With NeedMore, framing stops until m_buffer reaches the size the scan gave.
                    m_needed = scanned.needed; // counted from pos, the buffer's front once pos is removed
                    break;
                }
                // Whole: decode only its bytes. After an error the full rest is decoded, so the
                // error and type come from decodeMessage.
                if (scanned.status == DecodedMessage::Status::Complete)
                    length = scanned.consumed;
            }
            decodeMessage(data + pos, length, message);
            if (message.status != DecodedMessage::Status::Complete) {
                // Not whole yet: wait until the buffer has the size the decoder asked for.
                if (message.status == DecodedMessage::Status::NeedMore) {
                    m_needed = message.needed;
                    break;
                }
                // Only the first failure of a run of bad bytes is reported, with its error and
                // offset; later failures are counted as skipped.
                if (!m_resyncing) {
                    violation(text(message.error) + QStringLiteral("; looking for the next message header"), message.type,
                              m_streamOffset + pos);
                    m_resyncing = true;
                    m_skipped = 0;
                }
                ++m_skipped;
                // Steps one byte and, while resyncing, findHeaderStart then jumps to the next
                // possible header.
                ++pos;
                continue;
            }
            // The first good message after bad bytes ends the resync, with a record of how many
            // bytes were skipped.
            if (m_resyncing) {
                violation(QStringLiteral("%1 bytes outside any message were skipped").arg(m_skipped), std::string(),
                          m_streamOffset + pos);
                m_resyncing = false;
            }
            Item& item = makeItem();
            item.isMessage = true;
            // A copy of the message's own bytes, which the event loop decodes again into its own
            // tree.
            item.bytes.assign(data + pos, message.consumed);
            item.offset = m_streamOffset + pos;
            item.readUs = readUs;
            item.bodyText.clear();
            // The body's JSON text is made here on the reader thread, so the event loop does not
            // have to build it.
            appendStructJson(item.bodyText, message.body);
            pos += message.consumed;
            // A tree grown past 64 KiB or 10,000 values is dropped rather than kept for later
            // messages.
            if (message.consumed > kLargeMessageBytes || message.values > kLargeTreeValues)
                m_message = DecodedMessage(); // its room is given back
        }
        // Consumed bytes leave the buffer, and the stream offset moves by the same count, so
        // offsets stay absolute.
        m_buffer.remove(0, static_cast<int>(pos));
        m_streamOffset += pos;
        // Room a large message needed is given back once it is handled.
        if (!m_unframed && m_buffer.capacity() > static_cast<int>(4 * kInputReadBytes) && m_buffer.size() < m_buffer.capacity() / 4)
            m_buffer.squeeze();
        // At the end, bytes that never made a message, or an unfinished resync, become one last
        // violation.
        if (atEnd && (!m_buffer.isEmpty() || m_resyncing)) {
            violation(QStringLiteral("the stream ended inside a message (%1 bytes%2)")
                          .arg(m_buffer.size())
                          .arg(m_resyncing ? QStringLiteral(", %1 skipped before").arg(m_skipped) : QString()),
                      decodeMessage(m_buffer.constData(), static_cast<std::size_t>(m_buffer.size())).type, m_streamOffset);
            m_buffer.clear();
        }
    }

    void finish(End end)
    {
        // All buffered bytes are framed with no budget, so nothing found before the failure is
        // lost.
        frame(true, steadyMicroseconds(), std::numeric_limits<std::size_t>::max());
        publish(end);
    }
};

void DeferredDelete::operator()(QObject* object) const
{
    // Disabled or stopped at once, so no signal fires between now and the deferred deletion.
    if (auto* notifier = qobject_cast<QSocketNotifier*>(object))
        notifier->setEnabled(false);
    if (auto* timer = qobject_cast<QTimer*>(object))
        timer->stop();
    // Deleted when control returns to the object's event loop, so a deleter run inside one of the
    // object's own signals does not delete it under itself.
    object->deleteLater();
}

struct Server::ControlClient {
    LaterPtr<QSocketNotifier> notifier; // goes before the descriptor it watches
    platform::UniqueFd fd;
    QByteArray buffer;
    // Members would be destroyed fd first; the notifier is reset here so it goes before the
    // descriptor it watches is closed.
    ~ControlClient() { notifier.reset(); }
};

// A pending waitFor: answered by checkWaits, by its timer or by stop, and removed with its client
// in dropControlClient.
struct Server::Wait {
    // Not owned; valid while the client is in m_controlClients.
    ControlClient* client = nullptr;
    QJsonValue requestId;
    Filter filter;
    LaterPtr<QTimer> timer;
};

Server::Server(ServerOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_log(m_options.logPath)
{
}

Server::~Server()
{
    // Does nothing if stop has run already.
    stop(kExitDone, QStringLiteral("server object destroyed"));
}

bool openServerSockets(const ServerOptions& options, ServerSockets* sockets, QString* error)
{
    // The Out pipe's path is the pipe name with Out appended.
    const QString& pipeName = options.pipeName;
    if (!platform::ensurePipeDirectory(error))
        return false;
    const QString inPath = platform::pipePath(pipeName);
    const QString outPath = platform::pipePath(pipeName + QStringLiteral("Out"));
    if (inPath.isEmpty() || outPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("Bad pipe name \"%1\"").arg(pipeName);
        return false;
    }
    // Listens in order in, Out, control and stops at the first failure, whose error the failing
    // listener sets; the control socket only when a path is given.
    return sockets->in.listen(inPath, error) && sockets->out.listen(outPath, error)
        && (options.controlPath.isEmpty() || sockets->control.listen(options.controlPath, error));
}

bool Server::start(ServerSockets sockets, QString* error)
{
    // The control socket must be listening only when a control path was set.
    if (!sockets.in.isListening() || !sockets.out.isListening()
        || (!m_options.controlPath.isEmpty() && !sockets.control.isListening())) {
        if (error)
            *error = QStringLiteral("The sockets of \"%1\" are not open").arg(m_options.pipeName);
        return false;
    }
    m_inListener = std::move(sockets.in);
    m_outListener = std::move(sockets.out);
    m_controlListener = std::move(sockets.control);
    const QString inPath = m_inListener.path();
    const QString outPath = m_outListener.path();

    // A listener turns readable when a client is waiting to be accepted.
    m_inAccept = LaterPtr<QSocketNotifier>(new QSocketNotifier(m_inListener.fd(), QSocketNotifier::Read));
    connect(m_inAccept.get(), &QSocketNotifier::activated, this, [this] { onAccept(true); });
    m_outAccept = LaterPtr<QSocketNotifier>(new QSocketNotifier(m_outListener.fd(), QSocketNotifier::Read));
    connect(m_outAccept.get(), &QSocketNotifier::activated, this, [this] { onAccept(false); });
    if (m_controlListener.isListening()) {
        m_controlAccept = LaterPtr<QSocketNotifier>(new QSocketNotifier(m_controlListener.fd(), QSocketNotifier::Read));
        connect(m_controlAccept.get(), &QSocketNotifier::activated, this, &Server::onControlAccept);
    }
    m_cameraLogLater = new QTimer(this);
    // Single shot, started only when not already running, so camera changes from pointer input are
    // logged at most once every 100 ms.
    m_cameraLogLater->setSingleShot(true);
    m_cameraLogLater->setInterval(100);
    connect(m_cameraLogLater, &QTimer::timeout, this, [this] {
        if (!m_stopped)
            logCameraChanges();
    });
    // Terrains grow on disk without a message; their height range and extent are reported as they
    // change.
    m_terrainRanges = new QTimer(this);
    connect(m_terrainRanges, &QTimer::timeout, this, [this] {
        // Replies need a client that reads the Out pipe.
        if (m_stopped || !m_out)
            return;
        const Effects fx = m_scene.refreshTerrainRanges();
        for (const Reply& reply : fx.replies)
            sendReply(reply);
        // A repaint only when some terrain range changed.
        if (!fx.replies.empty())
            repaintWindows();
    });
    m_terrainRanges->start(kTerrainRangeMs);
    // A negative timeout means the server waits for its clients without a limit.
    if (m_options.connectTimeout.count() >= 0) {
        m_connectTimer = new QTimer(this);
        m_connectTimer->setSingleShot(true);
        connect(m_connectTimer, &QTimer::timeout, this, [this] {
            // Stops unless both pipes have a client when the time is up.
            if (!m_in || !m_out)
                stop(kExitNoClient, QStringLiteral("no client within %1 ms").arg(m_options.connectTimeout.count()));
        });
        m_connectTimer->start(static_cast<int>(m_options.connectTimeout.count()));
    }
    logEvent(QStringLiteral("listening on %1 and %2 (platform %3)").arg(inPath, outPath, QGuiApplication::platformName()));
    return true;
}

void Server::stop(int exitCode, const QString& reason)
{
    // Runs once; later calls, including the destructor's, do nothing.
    if (m_stopped)
        return;
    m_stopped = true;
    // Replies already queued get up to a second to reach the client before the pipes close.
    if (m_out)
        m_out->drain(1000ms);
    logEvent(QStringLiteral("exit %1: %2").arg(exitCode).arg(reason));
    m_log.flush();
    // Each pending wait gets a failure reply while its client is still connected.
    for (auto& wait : m_waits)
        if (wait->client)
            controlReply(wait->client, QJsonObject{{QStringLiteral("id"), wait->requestId}, {QStringLiteral("ok"), false},
                                                   {QStringLiteral("error"), QStringLiteral("the server has stopped")}});
    m_waits.clear();
    m_controlClients.clear();
    m_controlAccept.reset();
    m_controlListener.close();
    // The hangup notifier goes before the pipe whose descriptor it watches.
    m_outHangup.reset();
    // Joins the writer; anything it still had queued is dropped.
    m_out.reset();
    m_in.reset();
    m_inAccept.reset();
    m_outAccept.reset();
    m_inListener.close();
    m_outListener.close();
    for (const auto& [id, window] : m_windows) {
        // The client may be gone with its windows: the errors of this destruction arrive later.
        ignoreWindowErrors(window->winId(), kGoneWindowErrorsMs);
        delete window;
    }
    m_windows.clear();
    // Emitted exactly once, on the first stop.
    emit finished(exitCode);
}

void Server::record(const LogRecord& entry)
{
    // Writes the record to the log and leaves its JSON line in m_line; seq is the record's number.
    const std::int64_t seq = m_log.write(entry, m_line);
    // The history is for the control socket's waits and entries: without one nothing reads it.
    if (m_options.controlPath.isEmpty())
        return;
    // The summary holds only what matches needs, so a search does not parse each stored line.
    Summary summary;
    summary.seq = static_cast<double>(seq);
    summary.dir = entry.dir;
    // Type names are shared through m_names, so many records of the same type hold one string.
    if (entry.type) {
        auto found = m_names.find(*entry.type);
        if (found != m_names.end())
            summary.type = found->second;
        else if (m_names.size() < 1024) // the map stays small whatever names a client makes up
            summary.type = m_names.emplace(std::string(*entry.type), std::make_shared<const std::string>(*entry.type)).first->second;
        else
            summary.type = std::make_shared<const std::string>(*entry.type);
    }
    if (entry.text)
        summary.text.assign(entry.text->data(), entry.text->size());
    m_historyBytes += m_line.size();
    // The line's text goes into the line blocks, and the record keeps a pointer to it and its
    // length.
    m_history.push_back({std::move(summary), keepLine(m_line), m_line.size()});
    // The newest record always stays, even if its line alone is over 16 MiB; each record removed
    // also frees one line from the oldest block.
    while (m_history.size() > 1 && (m_history.size() > kHistoryLimit || m_historyBytes > kHistoryBytes)) {
        m_historyBytes -= m_history.front().size;
        m_history.pop_front();
        dropOldestLine();
    }
    // Only the new record can satisfy a wait, since older ones were checked when they arrived.
    checkWaits(m_history.back().summary, m_history.back().text());
}

const char* Server::keepLine(const std::string& line)
{
    // A line never straddles two blocks: without room for all of it in the last block, a new block
    // starts.
    if (m_lineBlocks.empty() || m_lineBlocks.back().capacity - m_lineBlocks.back().used < line.size()) {
        LineBlock block;
        // The spare block has the standard 1 MiB room, so it is used only for a line that fits in
        // it.
        if (line.size() <= kLineBlockBytes && m_spareBlock.bytes) {
            block = std::move(m_spareBlock);
            m_spareBlock = LineBlock();
        } else {
            // A 3 MiB line gets a block of exactly 3 MiB to itself.
            block.capacity = std::max(kLineBlockBytes, line.size());
            block.bytes.reset(new char[block.capacity]);
        }
        m_lineBlocks.push_back(std::move(block));
    }
    LineBlock& block = m_lineBlocks.back();
    // The returned pointer stays valid while the block lives, since moving a block moves its
    // unique_ptr, not its bytes.
    char* at = block.bytes.get() + block.used;
    std::memcpy(at, line.data(), line.size());
    block.used += line.size();
    ++block.lines;
    return at;
}

void Server::dropOldestLine()
{
    // History and blocks both go oldest first, so the oldest line is always in the front block.
    LineBlock& block = m_lineBlocks.front();
    // A block is freed only when all its lines are gone, and the last block never, since new lines
    // are still added to it.
    if (--block.lines != 0 || m_lineBlocks.size() == 1)
        return;
    // Standard-sized blocks are kept, emptied, as the single spare; one made for a long line is
    // freed.
    if (block.capacity == kLineBlockBytes) {
        block.used = 0;
        m_spareBlock = std::move(block);
    }
    m_lineBlocks.pop_front();
}

void Server::logEvent(const QString& what)
{
    // The view in the record points into this array, which lives until record returns.
    const QByteArray text = what.toUtf8();
    LogRecord entry;
    entry.dir = "event";
    entry.text = std::string_view(text.constData(), static_cast<std::size_t>(text.size()));
    record(entry);
}

void Server::violation(const QString& what, const std::string& type, std::uint64_t offset)
{
    const QByteArray text = what.toUtf8();
    std::string typeStorage;
    // The type is passed as UTF-8 that is valid, copied into typeStorage when it has to be
    // changed.
    const std::string_view typeText = json::validUtf8(type, typeStorage);
    LogRecord entry;
    entry.dir = "violation";
    entry.text = std::string_view(text.constData(), static_cast<std::size_t>(text.size()));
    entry.offset = static_cast<double>(offset);
    // An empty type leaves the record without a type field.
    if (!type.empty())
        entry.type = typeText;
    record(entry);
}

void Server::onAccept(bool requestPipe)
{
    platform::PipeListener& listener = requestPipe ? m_inListener : m_outListener;
    // A zero limit: nothing is accepted if no client is waiting.
    platform::UniqueFd fd = listener.accept(0ms);
    if (!fd)
        return;
    // The request pipe stays taken once the control has closed it, so no new client takes it; the
    // Out pipe can be connected again after closeOutput.
    const bool taken = requestPipe ? m_in || m_inClosedByControl : static_cast<bool>(m_out);
    // A second client is closed at once when fd leaves scope.
    if (taken) {
        logEvent(QStringLiteral("a second client on %1 was turned away").arg(listener.path()));
        return;
    }
    logEvent(QStringLiteral("client connected to %1").arg(listener.path()));
    if (requestPipe) {
        // The callback runs on the reader thread and only queues onInputReadable on the server's
        // thread.
        m_in = std::make_unique<InputPipe>(std::move(fd), !m_readingStopped, [this] {
            QMetaObject::invokeMethod(this, &Server::onInputReadable, Qt::QueuedConnection);
        });
        // A rate set by the control before the client came applies to it too.
        if (m_readRate > 0)
            m_in->setReadRate(m_readRate);
    } else {
        // The failure callback runs on the writer thread, so the log call is queued to the event
        // loop.
        m_out = std::make_unique<OutputPipe>(std::move(fd), [this](const QString& what) {
            QMetaObject::invokeMethod(this, [this, what] { logEvent(what); }, Qt::QueuedConnection);
        });
        // The Out pipe turns readable when the client writes into it or closes it.
        m_outHangup = LaterPtr<QSocketNotifier>(new QSocketNotifier(m_out->fd(), QSocketNotifier::Read));
        connect(m_outHangup.get(), &QSocketNotifier::activated, this, &Server::onOutputHangup);
    }
    if (m_in && m_out && m_connectTimer)
        m_connectTimer->stop();
}

void Server::onInputReadable()
{
    if (!m_in)
        return;
    // Creating a window runs a nested event loop that can deliver this call while items are still
    // being handled.
    if (m_handlingInput) {
        // Called from the event loop a window's creation runs: the messages taken before go first,
        // so the input is taken up again afterwards.
        QMetaObject::invokeMethod(this, &Server::onInputReadable, Qt::QueuedConnection);
        return;
    }
    m_handlingInput = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{m_handlingInput};
    InputPipe::Items items;
    InputPipe::End end;
    const bool ended = m_in->take(items, end);
    // The lines of these messages go to the log file together.
    m_log.hold();
    struct Release {
        MessageLog& log;
        ~Release() { log.release(); }
    } release{m_log};
    for (const std::unique_ptr<InputPipe::Item>& item : items) {
        // A stop during handling ends the loop, and the items left are dropped with the pipe.
        if (m_stopped || !m_in)
            return;
        if (item->isMessage) {
            // Decoded again into the server's own tree, reused from message to message.
            decodeMessage(item->bytes.data(), item->bytes.size(), m_message);
            // The body text made on the reader thread is passed so it is not built again.
            handleMessage(m_message, item->offset, item->readUs, &item->bodyText);
            if (m_message.consumed > kLargeMessageBytes || m_message.values > kLargeTreeValues)
                m_message = DecodedMessage(); // its room is given back
        } else
            violation(item->violation, item->type, item->offset);
    }
    if (m_stopped || !m_in)
        return;
    // Handled items go back to the reader for reuse.
    m_in->recycle(items);
    // The end is acted on only after every item before it has been handled.
    if (!ended)
        return;
    if (end.status == platform::IoStatus::Closed)
        onClientGone(QStringLiteral("the client closed the request pipe"));
    else
        onClientGone(QStringLiteral("reading the request pipe failed: %1").arg(QString::fromLocal8Bit(std::strerror(end.error))));
}

void Server::onOutputHangup()
{
    if (!m_out)
        return;
    QByteArray junk;
    // A zero limit: only bytes already there are read.
    const platform::IoResult result = platform::readAvailable(m_out->fd(), junk, 0ms);
    if (result.status == platform::IoStatus::Ok) {
        // Bytes written into the Out pipe are a breach, but the pipe stays open.
        violation(QStringLiteral("the client wrote %1 bytes into the Out pipe").arg(junk.size()), std::string(), 0);
        return;
    }
    if (result.status == platform::IoStatus::TimedOut)
        return;
    // The notifier would fire again and again on a closed pipe, so it goes.
    m_outHangup.reset();
    logEvent(QStringLiteral("the client closed the Out pipe"));
    // Without reading, the end of the request pipe cannot be seen: the client counts as gone.
    if (!m_in || m_readingStopped)
        onClientGone(QStringLiteral("the client has gone"));
}

void Server::handleMessage(const DecodedMessage& message, std::uint64_t offset, double readUs, const std::string* bodyText)
{
    const std::string& type = message.type;
    std::string typeStorage;
    const std::string_view typeText = json::validUtf8(type, typeStorage);
    LogRecord entry;
    entry.dir = "in";
    entry.type = typeText;
    entry.length = static_cast<double>(message.consumed);
    entry.offset = static_cast<double>(offset);
    entry.readUs = readUs;
    entry.body = &message.body;
    if (bodyText)
        entry.bodyText = *bodyText;
    // The header is logged only when it is not a single level with a single field.
    if (message.header.levels.size() != 1 || message.header.levels.front().size() != 1)
        entry.header = &message.header;
    record(entry);

    for (const std::string& note : message.notes)
        violation(text(note), type, offset);
    // parts is how many base parts the type has; a body has one level for each base part and one
    // of its own, so 2 base parts need 3 levels.
    const std::optional<int> parts = clientBaseParts(type);
    if (!parts)
        violation(QStringLiteral("a message type the client never sends"), type, offset);
    else if (message.body.levels.size() != static_cast<std::size_t>(*parts) + 1)
        violation(QStringLiteral("a body of %1 base parts where the type has %2").arg(message.body.levels.size() - 1).arg(*parts),
                  type, offset);
    // Only the very first message of the connection is checked.
    if (!m_sawMessage) {
        m_sawMessage = true;
        if (type != std::string(kCore) + "OrlexVersionMessage")
            violation(QStringLiteral("the first message is not OrlexVersionMessage"), type, offset);
    }

    // The scene's effects are applied in order: warnings, new windows, closed windows, replies.
    const Effects fx = m_scene.handle(type, message.body);
    for (const std::string& warning : fx.warnings) {
        std::string warningStorage;
        const std::string_view warningText = json::validUtf8(warning, warningStorage);
        LogRecord sceneEntry;
        sceneEntry.dir = "scene";
        sceneEntry.type = typeText;
        sceneEntry.text = warningText;
        record(sceneEntry);
    }
    for (std::int32_t viewerId : fx.viewersCreated)
        createWindow(viewerId);
    for (std::int32_t viewerId : fx.viewersDestroyed)
        destroyWindow(viewerId);
    for (const Reply& reply : fx.replies)
        sendReply(reply);
    // Elevations are answered here, since the answer needs a window's heights.
    if (type == std::string(kCore) + "QueryTerrainElevationsMessage")
        sendReply(elevationsAnswer(message.body));
    // One timer only: a second terminate message while it runs changes nothing, and stop follows
    // 2.5 s after the first.
    if (fx.terminate && !m_terminateTimer) {
        m_terminateTimer = new QTimer(this);
        m_terminateTimer->setSingleShot(true);
        connect(m_terminateTimer, &QTimer::timeout, this, [this] { stop(kExitDone, QStringLiteral("terminated")); });
        m_terminateTimer->start(kTerminateGraceMs);
    }
    logCameraChanges();
    for (const auto& [id, viewer] : m_scene.viewers()) {
        const auto window = m_windows.find(id);
        // A viewer with a size of zero in either direction keeps its window's size.
        if (window != m_windows.end() && viewer.width > 0 && viewer.height > 0
            && (window->second->width() != viewer.width || window->second->height() != viewer.height))
            if (!resizeInPlace(window->second->winId(), QSize(viewer.width, viewer.height)))
                window->second->resize(viewer.width, viewer.height);
    }
    repaintWindows();
}

void Server::logCameraChanges()
{
    // Entries of viewers no longer in the scene are dropped, so a reused id logs again.
    for (auto it = m_loggedCameras.begin(); it != m_loggedCameras.end();)
        it = m_scene.viewers().count(it->first) ? std::next(it) : m_loggedCameras.erase(it);
    for (const auto& [id, viewer] : m_scene.viewers()) {
        const Camera& camera = viewer.camera;
        const auto [it, added] = m_loggedCameras.try_emplace(id);
        LoggedCamera& logged = it->second;
        // A viewer seen for the first time is always logged; afterwards only when a value changed.
        if (!added && logged.x == camera.position[0] && logged.y == camera.position[1]
            && logged.height == camera.viewportHeight)
            continue;
        logged.x = camera.position[0];
        logged.y = camera.position[1];
        logged.height = camera.viewportHeight;
        const QString text = QStringLiteral("viewer %1: camera centre %2 / %3, %4 m high")
                                 .arg(id)
                                 .arg(camera.position[0], 0, 'f', 1)
                                 .arg(camera.position[1], 0, 'f', 1)
                                 .arg(camera.viewportHeight, 0, 'f', 1);
        // Values are rounded to 0.1 in the text, so an x moving from 10.02 to 10.04 logs nothing.
        if (logged.text != text) {
            logged.text = text;
            logEvent(text);
        }
    }
}

void Server::onClientGone(const QString& reason)
{
    stop(kExitDone, reason);
}

void Server::createWindow(std::int32_t viewerId)
{
    const Viewer& viewer = m_scene.viewers().at(viewerId);
    // Windows are made only on X11 and only for a viewer with a client window handle.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || viewer.windowHandle == 0) {
        logEvent(QStringLiteral("viewer %1 has no window (platform %2, handle %3)")
                  .arg(viewerId).arg(QGuiApplication::platformName()).arg(viewer.windowHandle));
        return;
    }
    // A foreign window wrapping the client's handle, which becomes the new window's parent.
    QWindow* host = QWindow::fromWinId(static_cast<WId>(viewer.windowHandle));
    if (!host) {
        logEvent(QStringLiteral("viewer %1: the window handle %2 cannot be used").arg(viewerId).arg(viewer.windowHandle));
        return;
    }
    // Pointer messages go straight to sendBytes, so the control's reply rules do not apply to
    // them.
    auto* window = new SketchWindow(m_scene, viewerId, [this](PointerEffects effects) {
        if (m_stopped)
            return;
        for (const Reply& message : effects.messages)
            sendBytes(encodeMessage(message.type, message.body));
        if (effects.cameraChanged && !m_cameraLogLater->isActive())
            m_cameraLogLater->start(); // a drag is logged where it rests, not at every step
    });
    // Makes the native window, so windowHandle exists before it is reparented.
    window->winId();
    window->windowHandle()->setParent(host);
    // The viewer's size if it has one, else the host window's size, else 640 x 480.
    QSize size = viewer.width > 0 && viewer.height > 0 ? QSize(viewer.width, viewer.height)
                                                       : hostWindowSize(static_cast<WId>(viewer.windowHandle));
    if (size.isEmpty())
        size = QSize(640, 480);
    window->setGeometry(0, 0, size.width(), size.height());
    // X errors about this window are ignored while it is made and shown.
    ignoreWindowErrorsWhile(window->winId(), window);
    ignoreForeignWindowErrors();
    window->show();
    QGuiApplication::sync(); // the client looks for the window as soon as the reply arrives
    m_windows[viewerId] = window;
    logEvent(QStringLiteral("viewer %1: window 0x%2 of %4 x %5 created in 0x%3")
              .arg(viewerId).arg(window->winId(), 0, 16).arg(static_cast<quint64>(viewer.windowHandle), 0, 16)
              .arg(window->width()).arg(window->height()));
}

void Server::destroyWindow(std::int32_t viewerId)
{
    const auto found = m_windows.find(viewerId);
    if (found == m_windows.end())
        return;
    // X destroys the window with a parent of the client's: Qt's unmap and destroy of it then fail.
    const WId native = found->second->winId();
    // The foreign parent made in createWindow, deleted with the window.
    QWindow* host = found->second->windowHandle() ? found->second->windowHandle()->parent() : nullptr;
    // Errors of the destruction may arrive up to 2 s later and are ignored.
    ignoreWindowErrors(native, kGoneWindowErrorsMs);
    if (!windowExists(native)) {
        logEvent(QStringLiteral("viewer %1: window 0x%2 was already destroyed with its host")
                  .arg(viewerId).arg(native, 0, 16));
    }
    // The client's window it was made in goes too: Qt would go on asking about it once it is gone.
    delete found->second;
    delete host;
    m_windows.erase(found);
    // Flushes the destruction to the X server before going on.
    QGuiApplication::sync();
}

Reply Server::elevationsAnswer(const Value& query) const
{
    // The query's own level is its third; field 0 is the terrain id and field 2 a list of x and y
    // coordinates.
    const Level* own = levelOf(query, 2);
    // A missing terrain id counts as 0.
    const std::uint64_t terrainId = own ? asUnsigned(findField(*own, 0) ? &findField(*own, 0)->value : nullptr).value_or(0) : 0;
    const Value* positions = own && findField(*own, 2) ? &findField(*own, 2)->value : nullptr;
    const auto terrain = m_scene.objects().find(terrainId);
    // Heights come from the first window in m_windows; with no window every height is NaN.
    SketchWindow* window = m_windows.empty() ? nullptr : m_windows.begin()->second;
    std::vector<Value> results;
    // Coordinates go in pairs and a last lone one is ignored: 5 numbers give 2 heights.
    for (std::size_t n = 0; positions && n + 1 < listSize(*positions); n += 2) {
        std::optional<double> height;
        const std::optional<double> x = numberAt(*positions, n), y = numberAt(*positions, n + 1);
        if (window && x && y && terrain != m_scene.objects().end() && terrain->second.kind == "GridEngineTerrain")
            height = window->heightAt(terrain->second, *x, *y);
        // A position without a height, off the terrain or with no window, answers NaN, so the
        // answer keeps one value for each pair.
        results.push_back(doubleValue(height.value_or(std::numeric_limits<double>::quiet_NaN())));
    }
    // Field 0 of the answer holds the whole query value.
    Level answer{{0, query}};
    // The list field is left out when there were no pairs.
    if (!results.empty())
        answer.push_back({1, listValue(WireType::Double, std::move(results))});
    // The body has two empty base levels and the answer as its own level.
    return {core("QueryTerrainElevationsResponseMessage"), structValue({Level(), Level(), std::move(answer)})};
}

void Server::repaintWindows()
{
    for (const auto& [id, window] : m_windows) {
        window->followMode();
        window->showChanges();
    }
}

void Server::sendReply(const Reply& reply)
{
    const auto rule = m_rules.find(reply.type);
    // A suppressed reply is logged as suppressed and never encoded.
    if (rule != m_rules.end() && rule->second.suppress) {
        logEvent(QStringLiteral("reply %1 suppressed by a rule").arg(text(reply.type)));
        return;
    }
    const std::string bytes = encodeMessage(reply.type, reply.body);
    if (rule != m_rules.end() && rule->second.delayMs > 0) {
        // The bytes are copied into the timer's lambda; if the server stops before it fires, they
        // are dropped.
        QTimer::singleShot(rule->second.delayMs, this, [this, bytes] {
            if (!m_stopped)
                sendBytes(bytes);
        });
        return;
    }
    sendBytes(bytes);
}

bool Server::sendBytes(const std::string& bytes)
{
    // Log what goes out as the stand-in's own reader sees it.
    std::size_t pos = 0;
    // Each message in the bytes is logged on its own; sendRaw may hold several.
    while (pos < bytes.size()) {
        const DecodedMessage message = decodeMessage(bytes.data() + pos, bytes.size() - pos);
        // The first bytes that do not decode, and all after them, are logged once as hex.
        if (message.status != DecodedMessage::Status::Complete) {
            const QByteArray hex = QByteArray::fromStdString(bytes.substr(pos)).toHex();
            LogRecord entry;
            entry.dir = "out";
            entry.length = static_cast<double>(bytes.size() - pos);
            entry.hex = std::string_view(hex.constData(), static_cast<std::size_t>(hex.size()));
            record(entry);
            break;
        }
        std::string typeStorage;
        const std::string_view typeText = json::validUtf8(message.type, typeStorage);
        LogRecord entry;
        entry.dir = "out";
        entry.type = typeText;
        entry.length = static_cast<double>(message.consumed);
        entry.body = &message.body;
        record(entry);
        pos += message.consumed;
    }
    // A client whose connect to the Out pipe waits to be accepted reads it already, as a client
    // of a named pipe does once it has opened it.
    if (!m_out)
        onAccept(false);
    if (!m_out) {
        logEvent(QStringLiteral("nothing sent: no client reads the Out pipe"));
        return false;
    }
    // What was read before the answer is in the file when it leaves: the client may end this
    // server as soon as it has the answer.
    m_log.flush();
    // Queued for the writer thread; a write that fails later is logged from there.
    m_out->post(bytes);
    return true;
}

void Server::closeInput()
{
    // Joins the reader thread; items it had not handed over are lost.
    m_in.reset();
    // Keeps onAccept from giving the request pipe to a new client.
    m_inClosedByControl = true;
    logEvent(QStringLiteral("request pipe closed by the control"));
}

void Server::closeOutput()
{
    // The hangup notifier goes before the pipe whose descriptor it watches.
    m_outHangup.reset();
    m_out.reset();
    logEvent(QStringLiteral("Out pipe closed by the control"));
}

void Server::onControlAccept()
{
    // A zero limit: nothing happens if no client is waiting.
    platform::UniqueFd fd = m_controlListener.accept(0ms);
    if (!fd)
        return;
    auto client = std::make_unique<ControlClient>();
    client->fd = std::move(fd);
    client->notifier = LaterPtr<QSocketNotifier>(new QSocketNotifier(client->fd.get(), QSocketNotifier::Read));
    // The lambda keeps a plain pointer; the notifier that calls it is owned by the client, so it
    // goes with it.
    ControlClient* raw = client.get();
    connect(client->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { onControlReadable(raw); });
    m_controlClients.push_back(std::move(client));
}

void Server::onControlReadable(ControlClient* client)
{
    // Appends what is already there to the client's buffer without waiting.
    const platform::IoResult result = platform::readAvailable(client->fd.get(), client->buffer, 0ms);
    if (result.status == platform::IoStatus::TimedOut)
        return;
    // A read that fails or ends, or 16 MiB without a newline, drops the client and its waits.
    if (result.status != platform::IoStatus::Ok || client->buffer.size() > (16 << 20)) {
        dropControlClient(client);
        return;
    }
    int newline;
    // Each complete line is one request; a partial line stays in the buffer for the next read.
    while ((newline = client->buffer.indexOf('\n')) >= 0 && !m_stopped) {
        const QByteArray line = client->buffer.left(newline);
        client->buffer.remove(0, newline + 1);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (!document.isObject()) {
            // A line that is not a JSON object is answered without an id.
            controlReply(client, {{QStringLiteral("ok"), false},
                                  {QStringLiteral("error"), QStringLiteral("not a JSON object: %1").arg(parseError.errorString())}});
            continue;
        }
        bool deferred = false;
        QJsonObject reply = handleControl(client, document.object(), deferred);
        // Replies echo the request's id; a deferred waitFor answers later with the id it saved.
        if (!deferred) {
            reply.insert(QStringLiteral("id"), document.object().value(QStringLiteral("id")));
            controlReply(client, reply);
        }
    }
}

void Server::dropControlClient(ControlClient* client)
{
    // Its waits go first, since they point at the client that is about to be freed.
    m_waits.remove_if([client](const std::unique_ptr<Wait>& wait) { return wait->client == client; });
    for (auto it = m_controlClients.begin(); it != m_controlClients.end(); ++it) {
        if (it->get() == client) {
            m_controlClients.erase(it);
            return;
        }
    }
}

void Server::controlReply(ControlClient* client, QJsonObject reply)
{
    const QByteArray line = QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    // A slow control client holds the event loop up to 5 s.
    if (platform::writeAll(client->fd.get(), line.constData(), static_cast<std::size_t>(line.size()), 5000ms).status
        != platform::IoStatus::Ok)
        client->notifier->setEnabled(false); // dropped when it reads as closed
}

Server::Filter Server::Filter::of(const QJsonObject& request)
{
    Filter filter;
    // Defaults: the in direction and records from number 0.
    filter.dir = request.value(QStringLiteral("dir")).toString(QStringLiteral("in")).toStdString();
    filter.from = request.value(QStringLiteral("from")).toDouble(0);
    // A present but non-string type leaves filter.type empty, so the filter matches no record.
    filter.byType = request.contains(QStringLiteral("type"));
    if (request.value(QStringLiteral("type")).isString())
        filter.type = request.value(QStringLiteral("type")).toString().toStdString();
    if (request.contains(QStringLiteral("contains")))
        filter.contains = request.value(QStringLiteral("contains")).toString().toStdString();
    return filter;
}

bool Server::matches(const Summary& entry, const Filter& filter)
{
    if (entry.dir != filter.dir)
        return false;
    if (entry.seq < filter.from)
        return false;
    // With a type filter, a record without a type never matches.
    if (filter.byType && (!entry.type || !filter.type || *entry.type != *filter.type))
        return false;
    // A plain substring search in the record's text.
    if (filter.contains && entry.text.find(*filter.contains) == std::string::npos)
        return false;
    return true;
}

void Server::checkWaits(const Summary& summary, const QByteArray& line)
{
    if (m_waits.empty())
        return;
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        if (matches(summary, (*it)->filter)) {
            // The file is flushed first, so a control client that is told of a record finds it in
            // the log.
            m_log.flush(); // a test told of a record finds it in the log file
            controlReply((*it)->client, {{QStringLiteral("id"), (*it)->requestId}, {QStringLiteral("ok"), true},
                                         {QStringLiteral("entry"), QJsonDocument::fromJson(line).object()}});
            // A wait is answered once and removed; several waits can be answered by the same
            // record.
            it = m_waits.erase(it);
        } else {
            ++it;
        }
    }
}

QJsonObject Server::handleControl(ControlClient* client, const QJsonObject& request, bool& deferred)
{
    const QString command = request.value(QStringLiteral("cmd")).toString();
    auto failure = [](const QString& what) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), what}};
    };
    const QJsonObject ok{{QStringLiteral("ok"), true}};

    if (command == QLatin1String("send")) {
        const std::string type = request.value(QStringLiteral("type")).toString().toStdString();
        QString error;
        // A missing or non-object body becomes an empty object before conversion.
        const std::optional<Value> body = structFromJson(request.value(QStringLiteral("body")).toObject(), &error);
        if (type.empty() || !body)
            return failure(QStringLiteral("send needs \"type\" and a \"body\" struct: %1").arg(error));
        return sendBytes(encodeMessage(type, *body)) ? ok : failure(QStringLiteral("no client reads the Out pipe"));
    }
    if (command == QLatin1String("sendRaw")) {
        const QByteArray hex = request.value(QStringLiteral("hex")).toString().toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        // toHex always gives an even count of lowercase digits, so an odd count or any non-hex
        // character makes the round trip differ; uppercase digits pass through toLower.
        if (bytes.toHex() != hex.toLower() || bytes.isEmpty())
            return failure(QStringLiteral("sendRaw needs \"hex\" with an even number of hex digits"));
        return sendBytes(bytes.toStdString()) ? ok : failure(QStringLiteral("no client reads the Out pipe"));
    }
    if (command == QLatin1String("waitFor") || command == QLatin1String("entries")) {
        const Filter filter = Filter::of(request);
        QJsonArray found;
        // The history is searched oldest first, so waitFor returns the earliest match still kept.
        for (const Recorded& recorded : m_history) {
            if (!matches(recorded.summary, filter))
                continue;
            const QJsonObject entry = QJsonDocument::fromJson(recorded.text()).object();
            if (command == QLatin1String("waitFor"))
                return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("entry"), entry}};
            found.append(entry);
        }
        if (command == QLatin1String("entries"))
            return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("entries"), found}};
        // Without timeoutMs a wait lasts 10 s; zero or less fails at once when nothing matched.
        const int timeoutMs = request.value(QStringLiteral("timeoutMs")).toInt(10000);
        if (timeoutMs <= 0)
            return failure(QStringLiteral("timeout"));
        auto wait = std::make_unique<Wait>();
        wait->client = client;
        wait->requestId = request.value(QStringLiteral("id"));
        wait->filter = filter;
        // The timer's lambda uses the raw pointer, valid while the wait is in m_waits; the timer
        // goes with the wait.
        wait->timer = LaterPtr<QTimer>(new QTimer);
        wait->timer->setSingleShot(true);
        Wait* raw = wait.get();
        connect(wait->timer.get(), &QTimer::timeout, this, [this, raw] {
            // On time out the client gets a failure with the saved id, and the wait is removed.
            controlReply(raw->client, {{QStringLiteral("id"), raw->requestId}, {QStringLiteral("ok"), false},
                                       {QStringLiteral("error"), QStringLiteral("timeout")}});
            m_waits.remove_if([raw](const std::unique_ptr<Wait>& w) { return w.get() == raw; });
        });
        wait->timer->start(timeoutMs);
        m_waits.push_back(std::move(wait));
        // Tells onControlReadable not to reply now.
        deferred = true;
        return QJsonObject();
    }
    if (command == QLatin1String("rule")) {
        const std::string type = request.value(QStringLiteral("type")).toString().toStdString();
        if (type.empty())
            return failure(QStringLiteral("rule needs the \"type\" of a reply"));
        if (request.value(QStringLiteral("clear")).toBool()) {
            m_rules.erase(type);
        } else {
            // Setting a rule replaces both its fields; a negative delay counts as none.
            Rule& rule = m_rules[type];
            rule.suppress = request.value(QStringLiteral("suppress")).toBool();
            rule.delayMs = std::max(0, request.value(QStringLiteral("delayMs")).toInt());
        }
        return ok;
    }
    if (command == QLatin1String("clearRules")) {
        m_rules.clear();
        return ok;
    }
    if (command == QLatin1String("stopReading") || command == QLatin1String("resumeReading")) {
        // Kept in the server, so a request pipe connected later starts in the same state.
        m_readingStopped = command == QLatin1String("stopReading");
        if (m_in)
            m_in->setReading(!m_readingStopped);
        logEvent(m_readingStopped ? QStringLiteral("reading stopped by the control") : QStringLiteral("reading resumed"));
        return ok;
    }
    if (command == QLatin1String("readRate")) {
        // Kept in the server, so a request pipe connected later gets the same rate; 0 or less
        // means full speed.
        m_readRate = std::max(0.0, request.value(QStringLiteral("bytesPerSecond")).toDouble());
        if (m_in)
            m_in->setReadRate(m_readRate);
        logEvent(m_readRate > 0 ? QStringLiteral("reading limited to %1 bytes a second by the control").arg(m_readRate)
                                : QStringLiteral("reading at full speed"));
        return ok;
    }
    if (command == QLatin1String("close")) {
        const QString pipe = request.value(QStringLiteral("pipe")).toString();
        if (pipe == QLatin1String("in"))
            closeInput();
        else if (pipe == QLatin1String("out"))
            closeOutput();
        else
            return failure(QStringLiteral("close needs \"pipe\": \"in\" or \"out\""));
        if (!m_in && !m_out) // nothing is left of the connection
            QTimer::singleShot(0, this, [this] { stop(kExitDone, QStringLiteral("both pipes closed by the control")); });
        return ok;
    }
    if (command == QLatin1String("state")) {
        QJsonObject state = m_scene.toJson();
        QJsonArray windows;
        for (const auto& [id, window] : m_windows)
            windows.append(QJsonObject{{QStringLiteral("viewer"), id}, {QStringLiteral("winId"), QString::number(window->winId())},
                                       {QStringLiteral("width"), window->width()}, {QStringLiteral("height"), window->height()}});
        state.insert(QStringLiteral("windows"), windows);
        state.insert(QStringLiteral("connected"), m_in != nullptr && m_out != nullptr);
        return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("state"), state}};
    }
    if (command == QLatin1String("exit")) {
        // Deferred so the reply goes out before stop drops this client.
        QTimer::singleShot(0, this, [this] { stop(kExitDone, QStringLiteral("asked by the control")); });
        return ok;
    }
    return failure(QStringLiteral("unknown command \"%1\"").arg(command));
}

} // namespace orlex_standin
