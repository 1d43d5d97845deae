// The machine's cost of a bare system call, for benchmarks whose figures move with it: printed
// beside them, it tells a reader which machine a figure belongs to (on virtual machines it ranges
// from under 0.1 us to over 1 us, and moves when the machine is started again).
#pragma once

#include <algorithm>
#include <vector>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace corvtest {

// Blocks of getppid() through syscall(), which the C library answers from no cache, each timed by
// the thread's CPU clock (a block preempted on a loaded machine does not count its wait); each
// measure adds its blocks, and the figure is the median cost of one call over all of them (us).
class SystemCallCost
{
public:
    void measure(int blocks = 51, int callsPerBlock = 200)
    {
        for (int block = 0; block < blocks; ++block) {
            const double start = threadCpuUs();
            for (int n = 0; n < callsPerBlock; ++n)
                ::syscall(SYS_getppid);
            m_perCallUs.push_back((threadCpuUs() - start) / callsPerBlock);
        }
    }
    double medianUs() const
    {
        if (m_perCallUs.empty())
            return 0.0;
        std::vector<double> sorted = m_perCallUs;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        return sorted[sorted.size() / 2];
    }

private:
    static double threadCpuUs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    }

    std::vector<double> m_perCallUs;
};

} // namespace corvtest
