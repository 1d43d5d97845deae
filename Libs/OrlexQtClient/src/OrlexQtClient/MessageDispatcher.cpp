/*
 * Builds the framing writer over the raw writer and announces the version on construction. On
 * destruction it runs the close handshake with the server through the reader, then tears down in
 * an order that lets the writer thread drain its queue. Sends go through the template in the
 * header, either straight to writeBuffer or to the writer thread.
 */
#include "OrlexQtClient/MessageDispatcher.h"

#include "OrlexQtClient/MessageWaitFor.h"

#include <QtGlobal>

namespace Dremm::Orlex::QtClient {

namespace O = ::Tavrin::Dremm::Orlex;

namespace {

// Two waits, 500 then 1500 ms, make 2000 ms in all before the close is reported as unanswered.
constexpr unsigned kFirstTerminateWaitMs = 500;
constexpr unsigned kSecondTerminateWaitMs = 1500;

} // namespace

MessageDispatcher::MessageDispatcher(std::shared_ptr<IWriter> pWriter, std::shared_ptr<MessageReader> pReader,
                                     std::uint16_t nProtocolVersion)
    : m_pWriter(std::move(pWriter))
    , m_pReader(std::move(pReader))
    , m_pMessageWriter(std::make_shared<MessageWriter>(m_pWriter, 1))
    , m_nProtocolVersion(nProtocolVersion)
{
    O::OrlexVersionMessage version;
    version.ProtocolVersion = 7;
    // No writer thread exists yet, so this is written before the constructor returns.
    send(schemaTypeName<O::OrlexVersionMessage>(), version);
}

MessageDispatcher::~MessageDispatcher()
{
    if (m_pReader && (m_pReader->hasEnded() || writeFailed() || m_bUnanswered)) {
        // The server has gone, the request cannot reach it, or it let a wait run out already:
        // it is not waited for again.
        O::TerminateMessage terminate;
        send(schemaTypeName<O::TerminateMessage>(), terminate);
    } else if (m_pReader) {
        // Created before TerminateMessage is sent, so the server's TerminatedMessage cannot slip
        // past it.
        MessageWaitFor waitTerminated(m_pReader, std::vector<std::string>{schemaTypeName<O::TerminatedMessage>()});
        O::TerminateMessage terminate;
        terminate.Code = 0;
        send(schemaTypeName<O::TerminateMessage>(), terminate);
        if (!waitTerminated.waitFor(kFirstTerminateWaitMs) && !waitTerminated.waitFor(kSecondTerminateWaitMs))
            qWarning("The 3-D viewer server did not answer the close within %u ms", kFirstTerminateWaitMs + kSecondTerminateWaitMs);
    } else {
        O::TerminateMessage terminate;
        send(schemaTypeName<O::TerminateMessage>(), terminate);
    }
    O::TerminatedMessage terminated;
    terminated.Code = 0;
    send(schemaTypeName<O::TerminatedMessage>(), terminated);

    m_pMessageWriter.reset();
    m_pReader.reset();
    // With an unanswered server the queue is dropped at once, so ending the thread below does not
    // wait on it.
    if (m_bUnanswered && m_pWriterThread)
        m_pWriterThread->dropQueued(std::chrono::milliseconds(0));
    m_pWriterThread.reset(); // writes out the queue (within its end limit), then joins
    m_pWriter.reset();
}

void MessageDispatcher::enableWriterThread()
{
    // The old thread is ended first; it writes out its queue and joins, so its messages go before
    // the new thread's.
    m_pWriterThread.reset();
    m_pWriterThread = std::make_unique<MessageWriterThread>(m_pMessageWriter);
}

void MessageDispatcher::writeBuffer(const ::bond::OutputBuffer& buffer)
{
    m_pMessageWriter->writeOutputBuffer(buffer);
}

void MessageDispatcher::addErrorReceiver(IMessageReceiver* pReceiver)
{
    m_pMessageWriter->addErrorReceiver(pReceiver);
}

void MessageDispatcher::removeErrorReceiver(IMessageReceiver* pReceiver)
{
    m_pMessageWriter->removeErrorReceiver(pReceiver);
}

} // namespace Dremm::Orlex::QtClient
