/*
 * Serialises each message for the configured protocol version into a fresh buffer and passes its
 * bytes to an IWriter in one write. The first failed write, or a missing writer, sets an atomic
 * flag; fail reports this to the error receivers once, and every write after that is dropped.
 */
#include "OrlexQtClient/MessageWriter.h"

#include "OrlexProtocol/codec/CompactBinaryWriter.h"

namespace Dremm::Orlex::QtClient {

MessageWriter::MessageWriter(std::shared_ptr<IWriter> pWriter, std::uint16_t nProtocolVersion)
    : m_pWriter(std::move(pWriter)), m_nProtocolVersion(nProtocolVersion)
{
}

void MessageWriter::write(const IMessageSerialize& message)
{
    ::bond::OutputBuffer buffer;
    CompactBinaryWriter writer(buffer, m_nProtocolVersion);
    message.serialize(writer);
    writeOutputBuffer(buffer);
}

void MessageWriter::writeOutputBuffer(const ::bond::OutputBuffer& buffer)
{
    writeBytes(buffer.data(), buffer.size());
}

void MessageWriter::writeBytes(const void* pBytes, std::size_t nCount)
{
    if (m_bFailed)
        return;
    // A null writer counts as a failed write.
    if (m_pWriter && m_pWriter->write(pBytes, nCount))
        return;
    fail();
}

std::size_t MessageWriter::writeNow(const void* pBytes, std::size_t nCount)
{
    // A short or zero result here is not a failure; only writeBytes calls fail.
    if (m_bFailed || !m_pWriter)
        return 0;
    return m_pWriter->writeNow(pBytes, nCount);
}

void MessageWriter::interrupt()
{
    if (m_pWriter)
        m_pWriter->interrupt();
}

void MessageWriter::fail()
{
    // exchange lets only the first caller, on any thread, send the error.
    if (m_bFailed.exchange(true))
        return;
    ::Tavrin::Dremm::Orlex::ErrorMessage error;
    error.Message = "Fatal: Failed to write message to server - timeout.";
    error.Code = 999;
    error.Fatal = false;
    m_errorReceivers.dispatch(makeSharedErrorMessage(error));
}

} // namespace Dremm::Orlex::QtClient
