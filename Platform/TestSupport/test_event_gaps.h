// How long the event loop of the calling thread was kept from its events: the longest gap between
// two ticks of a timer of its own, and how late the ticks were altogether. Time the thread waited
// for a CPU while it could run (other processes' work on a loaded machine) is not counted: what is
// left is the time the thread spent on work or blocked.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <fstream>

namespace corvtest {

// Milliseconds the calling thread has waited for a CPU while runnable (the kernel's schedstat);
// -1 where the kernel does not say.
inline qint64 threadCpuWaitMs()
{
    std::ifstream file("/proc/thread-self/schedstat");
    long long nOnCpuNs = 0;
    long long nWaitingNs = -1;
    if (!(file >> nOnCpuNs >> nWaitingNs) || nWaitingNs < 0)
        return -1;
    return nWaitingNs / 1000000;
}

class EventGapMeter
{
public:
    explicit EventGapMeter(int nTickMs) : m_nTickMs(nTickMs)
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 nNow = m_clock.elapsed();
            const qint64 nCpuWait = threadCpuWaitMs();
            const qint64 nWallGap = nNow - m_nLastTick;
            const qint64 nWaited = nCpuWait >= 0 && m_nLastCpuWait >= 0 ? nCpuWait - m_nLastCpuWait : 0;
            const qint64 nGap = std::max<qint64>(0, nWallGap - nWaited);
            m_nLongestWallGap = std::max(m_nLongestWallGap, nWallGap);
            m_nLongestGap = std::max(m_nLongestGap, nGap);
            m_nLateMs += std::max<qint64>(0, nGap - m_nTickMs);
            m_nCpuWaitMs += nWaited;
            m_nLastTick = nNow;
            m_nLastCpuWait = nCpuWait;
        });
        m_nLastCpuWait = threadCpuWaitMs();
        m_clock.start();
        m_tick.start(nTickMs);
    }

    // Measures again from now.
    void restart()
    {
        m_nLongestGap = 0;
        m_nLongestWallGap = 0;
        m_nLastTick = 0;
        m_nLateMs = 0;
        m_nCpuWaitMs = 0;
        m_nLastCpuWait = threadCpuWaitMs();
        m_clock.restart();
    }
    void stop() { m_tick.stop(); }

    // The longest gap less the time the thread waited for a CPU within it.
    qint64 longestGapMs() const { return m_nLongestGap; }
    // The longest gap by the clock, waits for a CPU included.
    qint64 longestWallGapMs() const { return m_nLongestWallGap; }
    // The ticks' lateness added up: the time the thread spent on other work, roughly.
    qint64 lateMs() const { return m_nLateMs; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    // The time the thread waited for a CPU, added up: how loaded the machine was.
    qint64 cpuWaitMs() const { return m_nCpuWaitMs; }

private:
    const int m_nTickMs;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_nLastTick = 0;
    qint64 m_nLastCpuWait = -1;
    qint64 m_nLongestGap = 0;
    qint64 m_nLongestWallGap = 0;
    qint64 m_nLateMs = 0;
    qint64 m_nCpuWaitMs = 0;
};

} // namespace corvtest
