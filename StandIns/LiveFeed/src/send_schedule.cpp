/*
 * Keeps the interval, phase and next planned send time of each periodic source. start() sets every
 * next time from one moment, takeDue() hands out the due sources and moves each past now, and
 * nextDueNs() tells the caller when to wake. add() clamps the interval to at least 1 ns and the
 * phase to at least 0.
 */
#include "send_schedule.h"

#include <algorithm>
#include <utility>

namespace livefeed {

void SendSchedule::add(int source, std::int64_t intervalNs, std::int64_t phaseNs)
{
    m_sources.push_back({source, std::max<std::int64_t>(1, intervalNs), std::max<std::int64_t>(0, phaseNs)});
}

void SendSchedule::start(std::int64_t nowNs)
{
    for (Source& s : m_sources)
        s.nextNs = nowNs + s.phaseNs;
}

std::vector<int> SendSchedule::takeDue(std::int64_t nowNs)
{
    std::vector<std::pair<std::int64_t, int>> due;
    for (Source& s : m_sources) {
        if (s.nextNs > nowNs)
            continue;
        due.emplace_back(s.nextNs, s.id);
        // Steps to the first planned time strictly after now. With next at 100, an interval of 30
        // and now at 170: (70 / 30 + 1) * 30 = 90, so next becomes 190 and the phase is kept.
        s.nextNs += ((nowNs - s.nextNs) / s.intervalNs + 1) * s.intervalNs;
    }
    // A stable sort keeps the order of add() among sources due at the same time.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> sources;
    sources.reserve(due.size());
    for (const auto& d : due)
        sources.push_back(d.second);
    return sources;
}

std::optional<std::int64_t> SendSchedule::nextDueNs() const
{
    std::optional<std::int64_t> next;
    for (const Source& s : m_sources)
        if (!next || s.nextNs < *next)
            next = s.nextNs;
    return next;
}

} // namespace livefeed
