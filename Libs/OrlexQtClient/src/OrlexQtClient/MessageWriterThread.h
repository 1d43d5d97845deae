// Lets any thread send without waiting for the pipe: messages are queued and written in order by
// one worker thread, many at a time. A message posted while nothing is queued or
// being written goes into the pipe at once, as far as the pipe takes it without waiting; the
// worker writes the rest. In a burst (more than a few messages in quick succession) every message
// is queued, so the worker writes them many at a time. A second thread keeps empty queue blocks
// ready.
#pragma once

#include "OrlexProtocol/Message.h"
#include "OrlexProtocol/codec/OutputBuffer.h"
#include "OrlexQtClient/MessageWriter.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Dremm::Orlex::QtClient {

class IMessageWriterThread
{
public:
    virtual ~IMessageWriterThread() = default;
    // Takes the message over and queues it.
    virtual void post(std::unique_ptr<IMessageSerialize> pMessage) = 0;
    // Bytes posted and not yet taken by the server; 0 where the writer does not count them.
    virtual std::size_t queuedBytes() { return 0; }
    // How long the oldest message not yet taken by the server has waited; zero when none waits
    // or the writer does not tell.
    virtual std::chrono::milliseconds delay() { return std::chrono::milliseconds(0); }
    // The server is being ended: what is queued and not begun is dropped. A message the server
    // is taking, and the bytes in the pipe, have 'grace' to be taken; a write still waiting then,
    // or a server that took none of the pipe's bytes, is cut and the writer fails. On return
    // nothing waits in the queue and a cut has been reported.
    virtual void dropQueued(std::chrono::milliseconds /*grace*/) {}
};

class MessageWriterThread : public IMessageWriterThread
{
public:
    // Bytes queued and not yet in the pipe at most: what a server that reads may fall behind by.
    // A burst of a million vessel updates (207 MB) fits, and minutes of the heaviest live
    // traffic; large sets of points are sent in paced pieces. Only a queue past it is a lost
    // server while the server still reads.
    static constexpr std::size_t kQueueBound = 256 * 1024 * 1024;
    // The queue is kept in blocks of this size; the worker writes at most this much a call.
    static constexpr std::size_t kBlockBytes = 256 * 1024;
    // A block's room beyond kBlockBytes: the message that fills a block fits in it when it is
    // no larger than this, without growing the block.
    static constexpr std::size_t kBlockSlack = 64 * 1024;
    // Empty blocks kept ready, their memory made by a thread of its own: a post copies into
    // memory already in place instead of taking the page faults of new memory (on the build
    // machine about 0.25 ms every 8 MB of it, some far longer) while the queue grows.
    static constexpr std::size_t kReadyBlocks = 4;
    // While more than kBehindBytes wait for the server (a stall, a burst), more are kept ready
    // (10 MiB, 0.14 s of depth-tail pings at 2,000 a second), so that a preparing thread held up
    // for a while does not leave the posts to make their own. Back to kReadyBlocks when the queue
    // has gone.
    static constexpr std::size_t kReadyBlocksBehind = 32;
    static constexpr std::size_t kBehindBytes = 4 * 1024 * 1024;
    // Messages posted less than kBurstGap after the one before make a burst; the first
    // kDirectInBurst of them may still be written by their senders.
    static constexpr std::chrono::microseconds kBurstGap{50};
    static constexpr int kDirectInBurst = 16;
    // How often the end's drop looks whether the server has taken the bytes in the pipe.
    static constexpr std::chrono::milliseconds kPipeLook{10};
    // How long the end waits for the server to take what is queued; what is left then is dropped
    // and a waiting write is cut (the connection's end takes seconds whatever the server does).
    static constexpr std::chrono::milliseconds kEndLimit{3000};
    // The delay is told to within this: posts are marked with their time at most this often.
    static constexpr std::chrono::milliseconds kMarkSpacing{100};
    // Marks kept at most; beyond it every second one goes (the oldest stays), so that a writer
    // whose delay nobody asks keeps little.
    static constexpr std::size_t kMaxMarks = 4096;

    // A post never waits for the server. A server that takes no byte for the pipe's write limit,
    // or lets more than nQueueBound bytes queue up, is lost: the worker takes the failure path
    // (MessageWriter::fail) and every later message is dropped.
    explicit MessageWriterThread(std::shared_ptr<MessageWriter> pWriter, std::size_t nQueueBound = kQueueBound);
    // Writes out what the server takes within kEndLimit, drops the rest, then ends the worker.
    ~MessageWriterThread() override;
    MessageWriterThread(const MessageWriterThread&) = delete;
    MessageWriterThread& operator=(const MessageWriterThread&) = delete;

    // Serialises the message onto the end of the queue.
    void post(std::unique_ptr<IMessageSerialize> pMessage) override;

    // Bytes queued and not yet handed to the pipe.
    std::size_t queuedBytes() override;
    // How long the oldest message the server has not read has waited, in the queue or in the
    // pipe (the pipe's unread bytes, IWriter::untaken, and what it took of the piece being
    // written, IWriter::accepted).
    std::chrono::milliseconds delay() override;
    void dropQueued(std::chrono::milliseconds grace) override;

private:
    // Where in the stream of posted bytes a message begins and when it was posted.
    struct Mark {
        std::uint64_t nPosition;
        std::chrono::steady_clock::time_point at;
    };

    void run();
    void prepare();
    ::bond::OutputBuffer& backBlock();
    // Under the lock: the queued blocks not begun go into 'dropped'.
    void takeQueued(std::deque<::bond::OutputBuffer>& dropped);
    // Under the lock: nothing is queued or being written, or nothing more will be.
    bool settled() const;
    // Under the lock: bytes of the stream in the pipe so far, those of a piece being written
    // included where the pipe counts them.
    std::uint64_t handedToPipe() const;
    // Under the lock: bytes the server has taken (those handed to the pipe less its untaken ones).
    long long takenByServer() const;
    // Under the lock: marks the post of a message beginning at nStart.
    void mark(std::uint64_t nStart, std::chrono::steady_clock::time_point at);

    std::shared_ptr<MessageWriter> m_pWriter;
    // What the pipe had taken before this thread: the stream's start in its count.
    const std::optional<std::uint64_t> m_nAcceptedBase;
    const std::size_t m_nQueueBound;
    bool m_bStop = false;
    bool m_bOverflow = false;         // the queue passed its bound; the worker fails the writer
    std::mutex m_mutex;
    std::condition_variable m_wakeUp; // the worker: something queued, overflow or stop
    std::deque<::bond::OutputBuffer> m_blocks; // serialised messages, in posting order
    ::bond::OutputBuffer m_spare{0};  // a written block kept for the next one
    std::size_t m_nQueueFront = 0;    // bytes at the front block already in the pipe
    std::size_t m_nQueued = 0;        // bytes in the blocks not yet in the pipe
    std::size_t m_nWriting = 0;       // bytes the worker took and has not yet written
    std::chrono::steady_clock::time_point m_lastPost; // when the message before was posted
    int m_nDirectInBurst = 0;         // messages of this burst written by their senders
    std::deque<::bond::OutputBuffer> m_ready; // empty blocks, their memory touched
    std::size_t m_nReadyWanted = kReadyBlocks; // or kReadyBlocksBehind while the queue is behind
    std::condition_variable m_readyLow;       // the preparing thread: fewer than wanted, or stop
    std::condition_variable m_progress;       // the worker wrote a piece, or ended
    bool m_bEnded = false;                    // the worker has returned
    std::uint64_t m_nPosted = 0;              // bytes posted so far (those dropped taken off)
    std::deque<Mark> m_marks;                 // of the messages the server may not have read, oldest first
    std::thread m_thread;             // these two last: they start once everything above exists
    std::thread m_preparer;
};

} // namespace Dremm::Orlex::QtClient
