#include "OrlexQtClient/MessageWriterThread.h"

#include "OrlexProtocol/codec/CompactBinaryWriter.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <utility>

namespace Dremm::Orlex::QtClient {

MessageWriterThread::MessageWriterThread(std::shared_ptr<MessageWriter> pWriter, std::size_t nQueueBound)
    : m_pWriter(std::move(pWriter)), m_nQueueBound(nQueueBound), m_thread(&MessageWriterThread::run, this)
{
}

MessageWriterThread::~MessageWriterThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_wakeUp.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

::bond::OutputBuffer& MessageWriterThread::backBlock()
{
    if (m_blocks.empty() || m_blocks.back().size() >= kBlockBytes) {
        if (m_spare.capacity() > 0)
            m_blocks.push_back(std::exchange(m_spare, ::bond::OutputBuffer(0)));
        else
            m_blocks.emplace_back(kBlockBytes);
    }
    return m_blocks.back();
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
    const bool bIdle = bWasEmpty && m_nWriting == 0 && m_nDirectInBurst < kDirectInBurst;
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
    m_nQueued += block.size() - nBefore;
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
            m_nQueued = 0;
            m_nQueueFront = 0;
            lock.unlock();
            dropped.clear();
            m_pWriter->fail();
            lock.lock();
            m_bOverflow = false; // the writer has failed: later posts are dropped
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
                lock.unlock();
            }
            writing.clear();
            lock.lock();
            m_nWriting = 0;
            // One written block is kept for the next; others (and one grown by a large message)
            // are freed outside the lock.
            if (m_spare.capacity() == 0 && writing.capacity() <= 2 * kBlockBytes) {
                m_spare = std::move(writing);
            } else {
                lock.unlock();
                writing = ::bond::OutputBuffer(0);
                lock.lock();
            }
        } else if (m_bStop) {
            return;
        } else {
            m_wakeUp.wait(lock);
        }
    }
}

} // namespace Dremm::Orlex::QtClient
