// When the feed's periodic sources send, on the feed's own clock: each source every interval at
// a phase of its own, as independent devices send.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace livefeed {

class SendSchedule {
public:
    // A source sending every 'intervalNs' (above 0), first 'phaseNs' after the start.
    void add(int source, std::int64_t intervalNs, std::int64_t phaseNs);
    void start(std::int64_t nowNs);
    void clear() { m_sources.clear(); }

    // The sources due at 'nowNs', earliest planned first. A source that fell due more than once
    // since it last sent (a late wake) is given once and goes on at its next planned time after
    // 'nowNs', in its phase.
    std::vector<int> takeDue(std::int64_t nowNs);
    // The earliest planned send; nothing without sources.
    std::optional<std::int64_t> nextDueNs() const;

private:
    struct Source {
        int id;
        std::int64_t intervalNs, phaseNs;
        std::int64_t nextNs = 0;
    };
    std::vector<Source> m_sources;
};

} // namespace livefeed
