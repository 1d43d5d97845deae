// How long the event loop of the calling thread was kept from its events: the longest gap between
// two ticks of a timer of its own, and how late the ticks were altogether.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace corvtest {

class EventGapMeter
{
public:
    explicit EventGapMeter(int nTickMs) : m_nTickMs(nTickMs)
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 nNow = m_clock.elapsed();
            m_nLongestGap = std::max(m_nLongestGap, nNow - m_nLastTick);
            m_nLateMs += std::max<qint64>(0, nNow - m_nLastTick - m_nTickMs);
            m_nLastTick = nNow;
        });
        m_clock.start();
        m_tick.start(nTickMs);
    }

    // Measures again from now.
    void restart()
    {
        m_nLongestGap = 0;
        m_nLastTick = 0;
        m_nLateMs = 0;
        m_clock.restart();
    }
    void stop() { m_tick.stop(); }

    qint64 longestGapMs() const { return m_nLongestGap; }
    // The ticks' lateness added up: the time the thread spent on other work, roughly.
    qint64 lateMs() const { return m_nLateMs; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    const int m_nTickMs;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_nLastTick = 0;
    qint64 m_nLongestGap = 0;
    qint64 m_nLateMs = 0;
};

} // namespace corvtest
