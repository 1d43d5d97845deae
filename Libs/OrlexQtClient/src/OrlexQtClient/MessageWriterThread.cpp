#include "OrlexQtClient/MessageWriterThread.h"

#include "OrlexProtocol/codec/CompactBinaryWriter.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace Dremm::Orlex::QtClient {

namespace {
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23; // Linux 5.14
#endif
} // namespace

MessageWriterThread::MessageWriterThread(std::shared_ptr<MessageWriter> pWriter, std::size_t nQueueBound)
    : m_pWriter(std::move(pWriter))
    , m_nAcceptedBase(m_pWriter->accepted())
    , m_nQueueBound(nQueueBound)
    , m_thread(&MessageWriterThread::run, this)
    , m_preparer(&MessageWriterThread::prepare, this)
{
}

MessageWriterThread::~MessageWriterThread()
{
    std::deque<::bond::OutputBuffer> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bStop = true;
    m_wakeUp.notify_all();
    m_readyLow.notify_all();
    if (!m_progress.wait_for(lock, kEndLimit, [this] { return m_bEnded; })) {
        // A server that has not taken the queue by now is being ended or lost.
        takeQueued(dropped);
        lock.unlock();
        m_pWriter->interrupt();
        qWarning("The 3-D viewer server did not take what waited for it within %lld ms of the end: dropped",
                 static_cast<long long>(kEndLimit.count()));
    } else {
        lock.unlock();
    }
    if (m_preparer.joinable())
        m_preparer.join();
    if (m_thread.joinable())
        m_thread.join();
}

bool MessageWriterThread::settled() const
{
    // A failed writer is not enough: the worker may still hold the block it was writing, or be
    // telling the error receivers of an overflow.
    return (m_blocks.empty() && m_nWriting == 0 && !m_bOverflow) || m_bEnded;
}

void MessageWriterThread::takeQueued(std::deque<::bond::OutputBuffer>& dropped)
{
    // A block the sender began writing itself is finished: the server has part of its first
    // message. Blocks hold whole messages, so the stream stays whole.
    const std::size_t nKept = m_nQueueFront > 0 ? 1 : 0;
    while (m_blocks.size() > nKept) {
        const std::size_t nBytes = m_blocks.back().size();
        m_nQueued -= nBytes;
        m_nPosted -= nBytes;
        dropped.push_back(std::move(m_blocks.back()));
        m_blocks.pop_back();
    }
    while (!m_marks.empty() && m_marks.back().nPosition >= m_nPosted)
        m_marks.pop_back();
}

std::uint64_t MessageWriterThread::handedToPipe() const
{
    const std::uint64_t nHanded = m_nPosted - m_nQueued - m_nWriting;
    // The pipe's own count also has what it took of the piece the worker is writing.
    const std::optional<std::uint64_t> nAccepted = m_pWriter->accepted();
    if (!nAccepted || !m_nAcceptedBase || *nAccepted < *m_nAcceptedBase)
        return nHanded;
    return std::clamp(*nAccepted - *m_nAcceptedBase, nHanded, m_nPosted);
}

long long MessageWriterThread::takenByServer() const
{
    // The count first: bytes handed in between count as untaken, never as taken.
    const std::uint64_t nHanded = handedToPipe();
    return static_cast<long long>(nHanded) - static_cast<long long>(m_pWriter->untaken());
}

void MessageWriterThread::mark(std::uint64_t nStart, std::chrono::steady_clock::time_point at)
{
    if (!m_marks.empty() && at - m_marks.back().at < kMarkSpacing)
        return;
    if (m_marks.size() >= kMaxMarks) {
        std::size_t nKept = 1;
        for (std::size_t n = 2; n < m_marks.size(); n += 2)
            m_marks[nKept++] = m_marks[n];
        m_marks.resize(nKept);
    }
    m_marks.push_back({nStart, at});
}

void MessageWriterThread::dropQueued(std::chrono::milliseconds grace)
{
    std::deque<::bond::OutputBuffer> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    takeQueued(dropped);
    // The message being written and the bytes in the pipe have the grace. The pipe tells no one
    // when the server takes its bytes: it is looked at.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    const long long nTakenBefore = takenByServer();
    bool bTaken = false;
    for (;;) {
        bTaken = settled() && (m_pWriter->hasFailed() || m_pWriter->untaken() == 0);
        const auto now = std::chrono::steady_clock::now();
        if (bTaken || now >= deadline)
            break;
        m_progress.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kPipeLook, deadline - now));
    }
    // A write still waiting, or a server that took nothing of what the pipe holds, is cut: such a
    // server would let every later wait of the end run out.
    if (!bTaken && (!settled() || takenByServer() <= nTakenBefore)) {
        lock.unlock();
        m_pWriter->interrupt();
        lock.lock();
        // The worker's write fails at once and the worker lets go of its block. Bounded: a sink
        // that cannot be interrupted keeps its write.
        m_progress.wait_for(lock, kEndLimit, [this] { return settled(); });
        lock.unlock();
        // A write that ended just before the cut, or none at all, leaves the failure path to this
        // thread: every later write fails anyway.
        m_pWriter->fail();
    } else {
        lock.unlock();
    }
    dropped.clear(); // freed outside the lock
}

std::chrono::milliseconds MessageWriterThread::delay()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const long long nTaken = std::max(0LL, takenByServer());
    if (static_cast<std::uint64_t>(nTaken) >= m_nPosted) {
        m_marks.clear();
        return std::chrono::milliseconds(0);
    }
    // The oldest byte the server has not read was posted no earlier than the last mark at or
    // before it.
    while (m_marks.size() > 1 && m_marks[1].nPosition <= static_cast<std::uint64_t>(nTaken))
        m_marks.pop_front();
    if (m_marks.empty())
        return std::chrono::milliseconds(0);
    const auto waited = std::chrono::steady_clock::now() - m_marks.front().at;
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(waited));
}

::bond::OutputBuffer& MessageWriterThread::backBlock()
{
    if (m_blocks.empty() || m_blocks.back().size() >= kBlockBytes) {
        if (m_nQueued + m_nWriting > kBehindBytes)
            m_nReadyWanted = kReadyBlocksBehind;
        if (m_spare.capacity() > 0) {
            m_blocks.push_back(std::exchange(m_spare, ::bond::OutputBuffer(0)));
        } else if (!m_ready.empty()) {
            m_blocks.push_back(std::move(m_ready.front()));
            m_ready.pop_front();
            m_readyLow.notify_one();
        } else {
            // Faster than blocks are made ready: this post takes the new memory's faults.
            m_blocks.emplace_back(kBlockBytes + kBlockSlack);
            m_readyLow.notify_one();
        }
    }
    return m_blocks.back();
}

void MessageWriterThread::prepare()
{
    const std::size_t nPage = static_cast<std::size_t>(std::max(4096L, ::sysconf(_SC_PAGESIZE)));
    // Under the queue's lock: a poster at full speed, which holds it nearly all the time, makes
    // most of its blocks itself. Two threads making memory at once did worse (a post mapping its
    // own block waited for the address space's lock while this thread populated one).
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_readyLow.wait(lock, [this] { return m_bStop || (m_ready.size() < m_nReadyWanted && !m_pWriter->hasFailed()); });
        if (m_bStop)
            return;
        lock.unlock();
        ::bond::OutputBuffer block(kBlockBytes + kBlockSlack);
        // The block's whole pages made in one call (Linux 5.14 on; else one write a page), the
        // partial pages at its ends by a write each. Posts write over the bytes.
        std::uint8_t* pBytes = block.claim(block.capacity());
        const auto nStart = reinterpret_cast<std::uintptr_t>(pBytes);
        const std::uintptr_t nFirst = (nStart + nPage - 1) / nPage * nPage;
        const std::uintptr_t nEnd = (nStart + block.capacity()) / nPage * nPage;
        if (nEnd <= nFirst || ::madvise(reinterpret_cast<void*>(nFirst), nEnd - nFirst, kPopulateWrite) != 0) {
            volatile std::uint8_t* pTouch = pBytes;
            for (std::size_t n = 0; n < block.capacity(); n += nPage)
                pTouch[n] = 0;
        }
        pBytes[0] = 0;
        pBytes[block.capacity() - 1] = 0;
        block.clear();
        lock.lock();
        m_ready.push_back(std::move(block));
    }
}

void MessageWriterThread::post(std::unique_ptr<IMessageSerialize> pMessage)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bOverflow || m_pWriter->hasFailed())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastPost >= kBurstGap)
        m_nDirectInBurst = 0;
    m_lastPost = now;
    const bool bWasEmpty = m_nQueued == 0;
    const bool bNothingWaits = bWasEmpty && m_nWriting == 0;
    const bool bIdle = bNothingWaits && m_nDirectInBurst < kDirectInBurst;
    ::bond::OutputBuffer& block = backBlock();
    const std::size_t nBefore = block.size();
    try {
        CompactBinaryWriter writer(block, m_pWriter->protocolVersion());
        pMessage->serialize(writer);
    } catch (const std::exception& e) {
        // A message that cannot be serialised is lost alone.
        block.truncate(nBefore);
        qWarning("Viewer message not written: %s", e.what());
        return;
    }
    const std::uint64_t nStart = m_nPosted;
    m_nQueued += block.size() - nBefore;
    m_nPosted += block.size() - nBefore;
    // Also a message written at once: it may wait in the pipe.
    mark(nStart, now);
    if (bIdle) {
        // Written by the sender: handing it to the worker would wait for the worker to get a CPU.
        ++m_nDirectInBurst;
        m_nQueueFront = m_pWriter->writeNow(block.data(), block.size());
        m_nQueued -= m_nQueueFront;
        if (m_nQueued == 0) {
            block.clear();
            m_nQueueFront = 0;
            return;
        }
    }
    if (m_nQueued + m_nWriting > m_nQueueBound) {
        // The server does not keep up: a lost viewer. The worker reports it and frees the queue.
        m_bOverflow = true;
        m_wakeUp.notify_all();
        return;
    }
    if (bWasEmpty)
        m_wakeUp.notify_all();
}

std::size_t MessageWriterThread::queuedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nQueued + m_nWriting;
}

void MessageWriterThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_bOverflow) {
            std::deque<::bond::OutputBuffer> dropped;
            dropped.swap(m_blocks);
            for (::bond::OutputBuffer& block : m_ready)
                dropped.push_back(std::move(block));
            m_ready.clear();
            m_nPosted -= m_nQueued;
            m_nQueued = 0;
            m_nQueueFront = 0;
            m_marks.clear();
            lock.unlock();
            dropped.clear();
            m_pWriter->fail();
            lock.lock();
            m_bOverflow = false; // the writer has failed: later posts are dropped
            m_progress.notify_all();
        } else if (!m_blocks.empty()) {
            ::bond::OutputBuffer writing = std::move(m_blocks.front());
            m_blocks.pop_front();
            std::size_t nDone = std::exchange(m_nQueueFront, 0);
            m_nWriting = writing.size() - nDone;
            m_nQueued -= m_nWriting;
            lock.unlock();
            // In pieces of at most a block, so that the queue's count follows what the server took.
            bool bGoOn = true;
            while (nDone < writing.size() && bGoOn) {
                const std::size_t nPiece = std::min(kBlockBytes, writing.size() - nDone);
                m_pWriter->writeBytes(writing.data() + nDone, nPiece);
                nDone += nPiece;
                lock.lock();
                m_nWriting = writing.size() - nDone;
                bGoOn = !m_bOverflow && !m_pWriter->hasFailed();
                m_progress.notify_all();
                lock.unlock();
            }
            writing.clear();
            lock.lock();
            m_nWriting = 0;
            m_progress.notify_all();
            // Written blocks are kept for the next (their memory is in place) up to the ready
            // ones; others (and one grown by a large message) are freed outside the lock.
            if (m_spare.capacity() == 0 && writing.capacity() <= 2 * kBlockBytes) {
                m_spare = std::move(writing);
            } else if (m_ready.size() < m_nReadyWanted && writing.capacity() == kBlockBytes + kBlockSlack
                       && !m_pWriter->hasFailed()) {
                m_ready.push_back(std::move(writing));
            } else {
                lock.unlock();
                writing = ::bond::OutputBuffer(0);
                lock.lock();
            }
        } else if (m_bStop) {
            m_bEnded = true;
            m_progress.notify_all();
            return;
        } else if (m_ready.size() > kReadyBlocks) {
            // The queue has gone: the blocks kept ready beyond kReadyBlocks are freed.
            m_nReadyWanted = kReadyBlocks;
            std::deque<::bond::OutputBuffer> excess(std::make_move_iterator(m_ready.begin() + kReadyBlocks),
                                                    std::make_move_iterator(m_ready.end()));
            m_ready.erase(m_ready.begin() + kReadyBlocks, m_ready.end());
            lock.unlock();
            excess.clear();
            lock.lock();
        } else {
            m_nReadyWanted = kReadyBlocks;
            m_wakeUp.wait(lock);
        }
    }
}

} // namespace Dremm::Orlex::QtClient
