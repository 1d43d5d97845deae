/*
 * Opens a viewer connection's two ends, either by pipe name or as given ends, and builds the
 * reader and the dispatcher over them; without a valid writer neither is built. The write limit is
 * a process-wide value, read when a named connection opens its writer.
 */
#include "OrlexQtClient/MessageClient.h"

#include "OrlexQtClient/Pipes.h"

#include "OrlexProtocol/codec/QuennetExtension.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace Dremm::Orlex::QtClient {

namespace O = ::Tavrin::Dremm::Orlex;
namespace Q = ::Tavrin::Dremm::Orlex::Extensions::Quennet;

namespace {

constexpr std::uint16_t kProtocolVersion = 1;

std::atomic<std::int64_t> g_nWriteLimitMs{platform::kDefaultWriteLimit.count()};

} // namespace

void MessageClient::setWriteLimit(std::chrono::milliseconds limit)
{
    g_nWriteLimitMs = limit.count();
}

MessageClient::MessageClient(const std::string& strName)
{
    const std::string strPath = "\\\\.\\pipe\\" + strName;
    m_pWriter = std::make_shared<PipeWriter>(strPath, std::chrono::milliseconds(g_nWriteLimitMs.load()));
    if (!m_pWriter->isValid())
        return;
    connect(std::make_shared<PipeReader>(strPath + "Out"));
}

MessageClient::MessageClient(std::shared_ptr<IWriter> pWriter, std::shared_ptr<IReader> pReader)
    : m_pWriter(std::move(pWriter))
{
    if (m_pWriter && m_pWriter->isValid())
        connect(std::move(pReader));
}

void MessageClient::connect(std::shared_ptr<IReader> pReader)
{
    m_pReader = std::make_shared<MessageReader>(std::move(pReader), kProtocolVersion);
    // The reader is built first: the dispatcher takes it, and the dispatcher's constructor already
    // sends the version message.
    m_pDispatcher = std::make_shared<MessageDispatcher>(m_pWriter, m_pReader, kProtocolVersion);
}

MessageClient::~MessageClient()
{
    // Releases the dispatcher first; left to member order, the reader would go before it.
    m_pDispatcher.reset();
    m_pReader.reset();
    m_pWriter.reset();
}

void loadQuennetExtension(MessageClient& client)
{
    if (!client.dispatcher() || !client.reader())
        throw std::logic_error("loadQuennetExtension needs an open connection");
    client.dispatcher()->send(schemaTypeName<O::LoadExtensionMessage>(), Q::makeLoadExtensionRequest());

    MessageReader& reader = *client.reader();
    // The lambda uses only the type that pType points to. Each received message type gets a
    // factory, which may replace one already registered.
    Q::forEachReceivedMessage([&reader](auto* pType) {
        using T = std::remove_pointer_t<decltype(pType)>;
        reader.registerFactory(schemaTypeName<T>(), std::make_unique<MessageReader::Factory<T>>());
    });
}

} // namespace Dremm::Orlex::QtClient
