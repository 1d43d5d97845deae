/*
 * Collects messages delivered by a MessageReader that pass a predicate or whose type name is in a
 * list, and hands them out oldest first to a thread blocked in waitFor. The constructor registers
 * the object with a non-null reader and the destructor unregisters it, so messages arrive only
 * while it lives. A process-wide hook, guarded by its own mutex, can stand in for the timed wait.
 */
#include "OrlexQtClient/MessageWaitFor.h"

#include <algorithm>
#include <chrono>

namespace Dremm::Orlex::QtClient {

namespace {

std::mutex s_hookMutex;
std::function<void(unsigned)> s_waitHook;

// Returns a copy taken under the mutex, so a concurrent setWaitHook cannot replace the hook while
// it runs.
std::function<void(unsigned)> waitHook()
{
    std::lock_guard<std::mutex> lock(s_hookMutex);
    return s_waitHook;
}

} // namespace

void MessageWaitFor::setWaitHook(std::function<void(unsigned nTimeoutMs)> wait)
{
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_waitHook = std::move(wait);
}

MessageWaitFor::MessageWaitFor(std::shared_ptr<MessageReader> pReader, std::vector<std::string> awaitedNames)
    : m_pReader(std::move(pReader)), m_awaitedNames(std::move(awaitedNames))
{
    if (m_pReader)
        m_pReader->addMessageReceiver(this);
}

MessageWaitFor::MessageWaitFor(std::shared_ptr<MessageReader> pReader, Predicate predicate)
    : m_predicate(std::move(predicate)), m_pReader(std::move(pReader))
{
    if (m_pReader)
        m_pReader->addMessageReceiver(this);
}

MessageWaitFor::~MessageWaitFor()
{
    if (m_pReader)
        m_pReader->removeMessageReceiver(this);
}

void MessageWaitFor::messageReceived(std::shared_ptr<const IMessage> message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The predicate is tried first and the name list only when it is empty or says no; with the
    // predicate constructor the list is empty, so find fails.
    bool bKeep = m_predicate && m_predicate(message.get());
    if (!bKeep) {
        const std::string strName = message->typeName();
        bKeep = std::find(m_awaitedNames.begin(), m_awaitedNames.end(), strName) != m_awaitedNames.end();
    }
    if (!bKeep)
        return;
    m_received.push_back(std::move(message));
    m_wakeUp.notify_all();
}

std::shared_ptr<const IMessage> MessageWaitFor::waitFor(unsigned nTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A time-out of 0 never waits: only what is already kept is returned.
    if (m_received.empty() && nTimeoutMs > 0) {
        if (const std::function<void(unsigned)> hook = waitHook()) {
            // Unlocked so messageReceived can keep messages while the hook runs; after relocking,
            // whatever arrived is taken.
            lock.unlock();
            hook(nTimeoutMs);
            lock.lock();
        } else {
            m_wakeUp.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [this] { return !m_received.empty(); });
        }
    }
    if (m_received.empty())
        return nullptr;
    std::shared_ptr<const IMessage> pMessage = std::move(m_received.front());
    m_received.pop_front();
    return pMessage;
}

} // namespace Dremm::Orlex::QtClient
