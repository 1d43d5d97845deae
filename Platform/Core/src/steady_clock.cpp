/*
 * Returns the steady time from a function installed for tests when one is set, otherwise from
 * std::chrono::steady_clock, and the atomic pointer lets a test swap it while other threads read.
 */
#include "platform/steady_clock.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<SteadyClock> g_fnTestClock{nullptr};

} // namespace

SteadyTime steadyNow()
{
    const SteadyClock fnNow = g_fnTestClock.load(std::memory_order_acquire);
    return fnNow ? fnNow() : std::chrono::steady_clock::now();
}

void setSteadyClockForTests(SteadyClock fnNow)
{
    g_fnTestClock.store(fnNow, std::memory_order_release);
}

} // namespace platform
