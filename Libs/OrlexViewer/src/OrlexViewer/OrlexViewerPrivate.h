// Internals shared by the source files of the 3-D view controller.
#pragma once

#include "OrlexViewer/OrlexViewer.h"

#include "OrlexQtClient/MessageDispatcher.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CPlanningLib;

namespace orlex_viewer_detail {

inline log4cplus::Logger viewerLogger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("COrlexViewer"));
}

inline ::Tavrin::Dremm::Orlex::PositionData position(double dX, double dY, double dZ)
{
    ::Tavrin::Dremm::Orlex::PositionData p;
    p.X = dX;
    p.Y = dY;
    p.Z = dZ;
    return p;
}

// The plan objects the planning library holds selected.
std::vector<std::uint64_t> selectedPlanObjects(const CPlanningLib& lib);
// Leaves nId the library's only selected plan object; the objects it unselected.
std::vector<std::uint64_t> selectOnly(CPlanningLib& lib, std::uint64_t nId);
// Selects again those of the objects that are still in the plan.
void selectAgain(CPlanningLib& lib, const std::vector<std::uint64_t>& ids);

} // namespace orlex_viewer_detail

// Notes a failed write of the connection. Registered before the host window, it is set before
// the host window's report of the failure is handled.
class CWriteFailureWatch final : public Dremm::Orlex::QtClient::IMessageReceiver
{
public:
    void messageReceived(std::shared_ptr<const Dremm::Orlex::QtClient::IMessage> /*message*/) override { m_bFailed = true; }
    bool hasFailed() const { return m_bFailed; }

private:
    std::atomic<bool> m_bFailed{false};
};

template <typename T>
void COrlexViewer::send(const T& payload) const
{
    if (const std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher = getDispatcher())
        pDispatcher->sendMessage(payload);
}
