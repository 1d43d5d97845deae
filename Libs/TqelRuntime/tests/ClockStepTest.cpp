// A step of the wall clock (the operator or a time service setting it back or forward) changes
// nothing of what the runtime link follows: the station followed, its vessel and its depth tail.
// The wall clock of this test program is stepped where every reader gets it: clock_gettime and
// gettimeofday, taken in front of the C library.
#include "RemoteStationLink.h"

#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <atomic>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

namespace {

std::atomic<long long> g_nWallStepMs{0};

void stepTimespec(timespec* poTime)
{
    const long long nStep = g_nWallStepMs.load();
    if (nStep == 0)
        return;
    long long nNanos = static_cast<long long>(poTime->tv_sec) * 1000000000LL + poTime->tv_nsec + nStep * 1000000LL;
    poTime->tv_sec = static_cast<time_t>(nNanos / 1000000000LL);
    poTime->tv_nsec = static_cast<long>(nNanos % 1000000000LL);
}

} // namespace

extern "C" int clock_gettime(clockid_t eClock, timespec* poTime) noexcept
{
    using Real = int (*)(clockid_t, timespec*);
    static const Real fnReal = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "clock_gettime"));
    const int nResult = fnReal(eClock, poTime);
    if (nResult == 0 && (eClock == CLOCK_REALTIME || eClock == CLOCK_REALTIME_COARSE))
        stepTimespec(poTime);
    return nResult;
}

extern "C" int gettimeofday(timeval* __restrict poTime, void* __restrict poZone) noexcept
{
    using Real = int (*)(timeval*, void*);
    static const Real fnReal = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "gettimeofday"));
    const int nResult = fnReal(poTime, poZone);
    if (nResult == 0) {
        timespec oTime{poTime->tv_sec, poTime->tv_usec * 1000L};
        stepTimespec(&oTime);
        poTime->tv_sec = oTime.tv_sec;
        poTime->tv_usec = oTime.tv_nsec / 1000L;
    }
    return nResult;
}

namespace {

using corvtest::depthOf;
using corvtest::fixAt;

constexpr int PortAdd = 1760;
constexpr quint16 PositionPort = 25125 + PortAdd;
constexpr quint16 DepthPort = 25130 + PortAdd;
constexpr qint64 HourMs = 3600 * 1000;

class ClockStep : public corvtest::RemoteStationLink {
protected:
    ClockStep() : RemoteStationLink(PortAdd) {}
    void TearDown() override
    {
        stopLink();
        g_nWallStepMs = 0;
    }

    int movesOf(const char* szLabel) const
    {
        const QStringList lstCalls = m_poSink->calls();
        return static_cast<int>(std::count_if(lstCalls.begin(), lstCalls.end(), [&](const QString& strCall) {
            return strCall.startsWith(QLatin1String("updateVessel")) && strCall.contains(QLatin1String(szLabel));
        }));
    }
    int tailsOf(const QString& strName)
    {
        for (const RecordingGuiSink::Tail& oTail : m_poSink->takeTails())
            if (oTail.name == strName)
                ++m_nTails;
        return m_nTails;
    }

    int m_nTails = 0;
};

TEST_F(ClockStep, AWallClockStepChangesNothingOfWhatIsFollowed)
{
    // The check that the step reaches the program's wall-clock readers.
    const qint64 nBefore = QDateTime::currentMSecsSinceEpoch();
    g_nWallStepMs = HourMs;
    ASSERT_GE(QDateTime::currentMSecsSinceEpoch() - nBefore, HourMs);
    g_nWallStepMs = 0;

    for (const qint64 nStep : {-HourMs, HourMs}) {
        SCOPED_TRACE(nStep);
        m_nTails = 0;
        makeLink(std::make_shared<RecordingGuiSink>());
        runLink();
        const corvtest::LoopbackSender oMain("127.0.0.7", PositionPort);
        const corvtest::LoopbackSender oSecond("127.0.0.3", PositionPort);
        ASSERT_TRUE(oMain.bound() && oSecond.bound());
        ASSERT_TRUE(oMain.send(fixAt(7000, "MAIN")));
        ASSERT_TRUE(oMain.sendTo(depthOf("M"), DepthPort));
        ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf("MAIN:") == 1 && tailsOf(QStringLiteral("M:2")) == 1; }));

        g_nWallStepMs = nStep;
        // Another station sends, then the followed one: its vessel moves, its tail grows, and the
        // other is still not followed.
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(oSecond.send(fixAt(3000 + n, "SECOND")));
            ASSERT_TRUE(oMain.send(fixAt(7000 + n, "MAIN")));
            ASSERT_TRUE(oMain.sendTo(depthOf("M"), DepthPort));
            ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf("MAIN:") == 1 + n && tailsOf(QStringLiteral("M:2")) >= 1 + n; }))
                << "after the step, datagram " << n << ": moves " << movesOf("MAIN:") << ", tails " << m_nTails;
        }
        EXPECT_EQ(movesOf("SECOND:"), 0);
        stopLink();
        g_nWallStepMs = 0;
    }
}

} // namespace
