// The steady clock of the program's rate bounds and intervals, which a test or fuzz target may
// replace by a clock it drives.
#pragma once

#include <chrono>

namespace platform {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyClock = SteadyTime (*)();

// std::chrono::steady_clock::now(), or the time of the clock set for tests. Any thread.
SteadyTime steadyNow();

// Tests and fuzz targets only: steadyNow() reads fnNow from now on (nullptr: the steady clock
// again). Any thread.
void setSteadyClockForTests(SteadyClock fnNow);

} // namespace platform
