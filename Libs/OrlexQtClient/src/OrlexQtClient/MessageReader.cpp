/*
 * Runs the reader thread. Each message header names a schema type, the factory registered under
 * that name decodes the body, and the result goes to the message receivers. Factories can be added
 * while the thread runs: a lookup copies the factory's shared pointer under the mutex and decodes
 * outside it. Any exception, including one for an unknown type, ends the thread and reaches the
 * error receivers unless the destructor asked it to stop. TerminatedMessage ends the loop once it
 * has been delivered.
 */
#include "OrlexQtClient/MessageReader.h"

#include "OrlexQtClient/Exception.h"
#include "OrlexQtClient/Pipes.h"

#include "OrlexProtocol/codec/StructCodec.h"

namespace Dremm::Orlex::QtClient {

namespace O = ::Tavrin::Dremm::Orlex;

void readMessageBody(CompactBinaryReader& reader, const Schema::StructDef& def, void* pPayload)
{
    Codec::readStruct(reader, def, pPayload);
}

void readMessageBodyReusing(CompactBinaryReader& reader, const Schema::StructDef& def, void* pPayload)
{
    Codec::readStructReusing(reader, def, pPayload);
}

namespace {

// Registers one factory per listed type, in list order.
template <typename... T>
void registerCoreFactories(MessageReader& reader)
{
    (reader.registerFactory(schemaTypeName<T>(), std::make_unique<MessageReader::Factory<T>>()), ...);
}

} // namespace

MessageReader::MessageReader(std::shared_ptr<IReader> pReader, std::uint16_t nProtocolVersion)
    : m_pReader(std::move(pReader)), m_nProtocolVersion(nProtocolVersion)
{
    registerCoreFactories<O::ErrorMessage, O::HandshakeMessage, O::KeyboardEventMessage,
                          O::ListObjectsResponseMessage, O::MeasurementMessage, O::MouseEventMessage,
                          O::MouseMovedMessage, O::ObjectPickedMessage, O::QueryNavigationStateResponseMessage,
                          O::QueryObjectDistanceResponseMessage, O::QueryInteractionActionsResponseMessage,
                          O::QueryProjectedCoordinatesResponseMessage, O::ShowContextMenuMessage,
                          O::TerminatedMessage, O::ViewerCreatedMessage, O::ViewerDestroyedMessage,
                          O::ExtensionLoadedMessage, O::RasterCreatedMessage,
                          O::QueryTerrainColorsResponseMessage, O::QueryTerrainElevationsResponseMessage>(*this);
    // Started last, once every core factory is registered, so the first message already has its
    // decoder.
    m_thread = std::thread(&MessageReader::run, this);
}

MessageReader::~MessageReader()
{
    // Set before the read is woken, so the failure that the woken read raises is not reported.
    m_bStop = true;
    if (auto* pPipe = dynamic_cast<PipeReader*>(m_pReader.get()))
        pPipe->interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

void MessageReader::registerFactory(const std::string& strName, std::unique_ptr<IFactory> pFactory)
{
    std::shared_ptr<IFactory> pOld;
    {
        std::lock_guard<std::mutex> lock(m_factoryMutex);
        pOld = std::exchange(m_factories[strName], std::move(pFactory));
    }
    // pOld is destroyed here, outside the lock, unless a decode still holds it.
}

bool MessageReader::decodes(const std::string& strName) const
{
    std::lock_guard<std::mutex> lock(m_factoryMutex);
    return m_factories.count(strName) != 0;
}

void MessageReader::run()
{
    try {
        CompactBinaryReader reader(ReaderInputBuffer(m_pReader), m_nProtocolVersion);
        auto* pBuffered = dynamic_cast<BufferedReader*>(m_pReader.get());
        O::MessageHeader header;
        while (!m_bStop && !m_pReader->atEnd()) {
            // Bounds each message to kMaxMessageBytes when the source buffers.
            if (pBuffered)
                pBuffered->beginMessage(kMaxMessageBytes);
            Codec::deserializeReusing(reader, header);
            dispatch(reader, header.Type);
        }
    } catch (const std::exception& e) {
        reportFailure(e.what());
    } catch (...) {
        reportFailure("unknown exception");
    }
    // Set on every exit from the loop, whether it ended normally or by an exception.
    m_bEnded = true;
}

void MessageReader::dispatch(CompactBinaryReader& reader, const std::string& strType)
{
    std::shared_ptr<IFactory> pFactory;
    {
        std::lock_guard<std::mutex> lock(m_factoryMutex);
        const auto it = m_factories.find(strType);
        if (it != m_factories.end())
            pFactory = it->second;
    }
    // The body is left unread; the exception ends the thread in run() and the error receivers are
    // told.
    if (!pFactory)
        throw Exception("Serialization failure. Does not handle message: " + strType);
    std::shared_ptr<const IMessage> pMessage = pFactory->create(reader);
    // Dropped before delivery, so a factory replaced during the decode is freed now rather than
    // while the receivers run.
    pFactory.reset();
    m_messageReceivers.dispatch(pMessage);
    // The loop checks m_bStop next, so nothing is read after the server's TerminatedMessage.
    if (pMessage->typeName() == schemaTypeName<O::TerminatedMessage>())
        m_bStop = true;
}

void MessageReader::reportFailure(const std::string& strText)
{
    m_bEnded = true; // whoever gets the report finds the reader ended
    // A read woken by the destructor is the end of the connection, not a fault to report.
    if (m_bStop)
        return;
    O::ErrorMessage error;
    error.Message = "Fatal: Got exception reading from server: " + strText;
    error.Code = 999;
    error.Fatal = false;
    m_errorReceivers.dispatch(makeSharedErrorMessage(error));
}

} // namespace Dremm::Orlex::QtClient
