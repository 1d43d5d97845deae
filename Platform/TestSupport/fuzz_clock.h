// For fuzz targets whose code under test reads the steady clock (rate bounds, intervals): a
// clock that moves a fixed step for each input, so that an exploration goes the same way on
// every machine, however fast it runs.
#pragma once

#include "platform/steady_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvtest {

// About the time an input takes: a bound of a few a second still holds inputs back.
constexpr std::int64_t kFuzzClockStepMs = 10;

// The clock's milliseconds: an hour at the start, as after a machine's start.
inline std::atomic<std::int64_t>& fuzzClockMs()
{
    static std::atomic<std::int64_t> s_nMs{3600 * 1000};
    return s_nMs;
}

inline platform::SteadyTime fuzzClockNow()
{
    return platform::SteadyTime(std::chrono::milliseconds(fuzzClockMs().load()));
}

// platform::steadyNow() reads the fuzz clock from now on.
inline void useFuzzClock()
{
    platform::setSteadyClockForTests(&fuzzClockNow);
}

// The clock's step for the next input.
inline void stepFuzzClock()
{
    fuzzClockMs() += kFuzzClockStepMs;
}

} // namespace corvtest
