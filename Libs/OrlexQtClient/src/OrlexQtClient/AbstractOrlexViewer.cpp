/*
 * Keeps one viewer's connection, id and configuration, and removes the viewer from the server when
 * it goes. initialize must run first: it stores the client and takes an id, and dispatcher()
 * throws until then. Each configuration change resends the whole map. shutdownViewer runs
 * destroyViewer once, marking the dispatcher unanswered on a timeout so that its close handshake
 * does not wait again, then releases the id and the client.
 */
#include "OrlexQtClient/AbstractOrlexViewer.h"

#include "OrlexQtClient/MessageWaitFor.h"
#include "OrlexQtClient/ObjectIdAllocator.h"

#include <QtGlobal>

#include <exception>
#include <stdexcept>

namespace Dremm::Orlex::QtClient {

namespace O = ::Tavrin::Dremm::Orlex;

namespace {

// 5000 ms in 500 ms slices, so at most ten waits for the destroy reply.
constexpr int kDestroyWaitMs = 5000;
constexpr unsigned kDestroySliceMs = 500;
constexpr int kIdleMs = 100;

} // namespace

AbstractOrlexViewer::~AbstractOrlexViewer()
{
    shutdownViewer();
}

void AbstractOrlexViewer::shutdownViewer()
{
    // Returns when not initialised or already shut down: the reset of m_pClient below makes a
    // second call, such as the destructor's after a derived class's, do nothing.
    if (!m_pClient)
        return;
    // Each step catches its own exception, so the destructor never throws and the id is released
    // even when the destroy failed.
    try {
        destroyViewer();
    } catch (const std::exception& e) {
        qWarning("Viewer %d not destroyed on the server: %s", m_nViewerId, e.what());
    }
    try {
        viewerIdAllocator().release(static_cast<std::uint64_t>(m_nViewerId));
    } catch (const std::exception& e) {
        qWarning("Viewer id %d not released: %s", m_nViewerId, e.what());
    }
    m_nViewerId = -1;
    m_pClient.reset();
}

void AbstractOrlexViewer::initialize(std::shared_ptr<MessageClient> pClient, ViewerConfiguration configuration)
{
    m_pClient = std::move(pClient);
    m_configuration = std::move(configuration);
    m_nViewerId = static_cast<std::int32_t>(viewerIdAllocator().allocate());
}

std::shared_ptr<MessageDispatcher> AbstractOrlexViewer::dispatcher() const
{
    if (!m_pClient)
        throw std::logic_error("AbstractOrlexViewer::dispatcher - viewer not initialised");
    return m_pClient->dispatcher();
}

void AbstractOrlexViewer::setConfigurationValue(std::string strKey, std::string strValue)
{
    // The map changes before the send, so before initialize the key stays stored even though
    // sendConfiguration throws.
    m_configuration[std::move(strKey)] = std::move(strValue);
    sendConfiguration();
}

void AbstractOrlexViewer::removeConfigurationValue(std::string strKey)
{
    m_configuration.erase(strKey);
    sendConfiguration();
}

void AbstractOrlexViewer::sendConfiguration()
{
    O::UpdateConfigurationMessage message;
    message.ViewerId = viewerId();
    message.Confirmation = 1;
    message.Configuration = m_configuration;
    // Null on a client whose request pipe did not open; then nothing is sent.
    if (const std::shared_ptr<MessageDispatcher> pDispatcher = dispatcher())
        pDispatcher->send(schemaTypeName<O::UpdateConfigurationMessage>(), message);
}

void AbstractOrlexViewer::setIdleCallback(std::function<void(int)> idleCallback)
{
    m_idleCallback = std::move(idleCallback);
}

void AbstractOrlexViewer::destroyViewer()
{
    const std::shared_ptr<MessageDispatcher> pDispatcher = m_pClient ? m_pClient->dispatcher() : nullptr;
    const std::shared_ptr<MessageReader> pReader = m_pClient ? m_pClient->reader() : nullptr;
    if (!pDispatcher || !pReader)
        return; // no connection: nothing to destroy, nothing to wait for
    if (pReader->hasEnded() || pDispatcher->writeFailed())
        return; // the server has gone, and the viewer with it, or no request reaches it

    const std::int32_t nViewerId = m_nViewerId;
    // The waiter is made before the request is sent, so a reply that comes at once is not missed.
    MessageWaitFor waitDestroyed(pReader, isReplyFor<O::ViewerDestroyedMessage>(nViewerId));
    O::DestroyViewerMessage request;
    request.ViewerId = nViewerId;
    request.Confirmation = 1;
    pDispatcher->send(schemaTypeName<O::DestroyViewerMessage>(), request);

    int nRemainingMs = kDestroyWaitMs;
    do {
        const bool bReplied = waitDestroyed.waitFor(kDestroySliceMs) != nullptr;
        nRemainingMs -= static_cast<int>(kDestroySliceMs);
        // A server that has gone answers no more; one the request did not reach cannot answer.
        if (bReplied || pReader->hasEnded() || pDispatcher->writeFailed())
            break;
        if (m_idleCallback)
            m_idleCallback(kIdleMs);
        // After the tenth empty slice nRemainingMs is 0, the idle callback has run once more, and
        // the dispatcher is told that the reply did not come, which also ends the loop.
        if (nRemainingMs <= 0) {
            pDispatcher->noteUnanswered();
            qWarning("The 3-D viewer server did not answer the destruction of viewer %d within %d ms", nViewerId, kDestroyWaitMs);
        }
    } while (nRemainingMs > 0);
}

} // namespace Dremm::Orlex::QtClient
