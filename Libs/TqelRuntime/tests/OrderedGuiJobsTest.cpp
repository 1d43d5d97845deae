// The ordered queue's lanes: the followed station's goes first however many other hosts wait,
// other hosts together run at one host's pace however many send, and at a change of the followed
// station its commands run in the order it sent them, before what others left.
#include "TqelRuntime/OrderedGuiJobs.h"

#include "test_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Jobs of a queue that note their name when they run, and when.
class RunJobs {
public:
    RunJobs() : m_oJobs(&m_nWaiting) {}

    void post(OrderedKind eKind, const QString& strName, bool bFollowed, const QString& strSender, const QString& strKey = QString())
    {
        m_oJobs.post(
            eKind, strKey.isEmpty() ? strName : strKey,
            [this, strName](const QStringList&) {
                m_lstRun << strName;
                m_lstTimes.push_back(Clock::now());
            },
            bFollowed, strSender);
    }
    COrderedGuiJobs& jobs() { return m_oJobs; }
    bool idle() const { return m_nWaiting == 0; }
    const QStringList& run() const { return m_lstRun; }
    const std::vector<Clock::time_point>& times() const { return m_lstTimes; }

private:
    std::atomic<int> m_nWaiting{0};
    COrderedGuiJobs m_oJobs;
    QStringList m_lstRun;
    std::vector<Clock::time_point> m_lstTimes;
};

QString host(int n)
{
    return QStringLiteral("127.0.38.%1").arg(n + 1);
}

// Sixteen other hosts each wait with a job of every kind (so that each kind's budget lets some
// of them run at once); the followed station's plan posted after them is the first to run.
// Before, round in turn with the others, it came after hundreds of milliseconds.
TEST(OrderedGuiJobs, TheFollowedStationsPlanRunsBeforeSixteenBusyHosts)
{
    RunJobs oJobs;
    const OrderedKind aeKinds[] = {OrderedKind::SurveyOpen,   OrderedKind::Plan,          OrderedKind::LoggingState,
                                   OrderedKind::CorridorWidth, OrderedKind::DisplayGroup,  OrderedKind::PlanningObject,
                                   OrderedKind::PlanningSelection};
    for (int nHost = 0; nHost < COrderedGuiJobs::kMaxOtherSenders; ++nHost)
        for (const OrderedKind eKind : aeKinds)
            oJobs.post(eKind, host(nHost) + QStringLiteral(" job %1").arg(static_cast<int>(eKind)), false, host(nHost));
    ASSERT_EQ(oJobs.jobs().othersWaiting(), COrderedGuiJobs::kMaxOtherSenders * 7);
    oJobs.post(OrderedKind::Plan, QStringLiteral("the station's plan"), true, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oJobs.run().contains(QStringLiteral("the station's plan")); }, 30000));
    EXPECT_EQ(oJobs.run().first(), QStringLiteral("the station's plan")) << oJobs.run().join(QLatin1String(", ")).toStdString();
}

// Sixteen other hosts each ask for a corridor width once: together they get one host's pace (4 at
// once, then 4 a second), wherever the clock of this machine takes the queue. Before, each host
// had a budget of its own (and a new one whenever its lane had run empty): all 16 ran at once.
TEST(OrderedGuiJobs, OtherHostsTogetherRunAtOneHostsPace)
{
    RunJobs oJobs;
    constexpr int kBurst = 4;
    constexpr int kPerSecond = 4;
    const auto tStart = Clock::now();
    for (int nHost = 0; nHost < COrderedGuiJobs::kMaxOtherSenders; ++nHost)
        oJobs.post(OrderedKind::CorridorWidth, host(nHost), false, host(nHost));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oJobs.idle(); }, 60000));
    ASSERT_EQ(oJobs.run().size(), COrderedGuiJobs::kMaxOtherSenders);
    for (int n = 0; n < oJobs.run().size(); ++n) {
        const double dSeconds = std::chrono::duration<double>(oJobs.times()[static_cast<std::size_t>(n)] - tStart).count();
        // The n-th job (from 1) may run once the budget has refilled for it.
        ASSERT_LE(n + 1, kBurst + kPerSecond * dSeconds + 1) << "job " << n + 1 << " ran after " << dSeconds << " s";
    }
}

// Before any station is followed every sender is another host: one floods plans and lines, the
// station opens three surveys. Once the station is followed, it closes all surveys: its commands
// run in the order it sent them (no open after the close), and the flood's backlog waits behind
// them. Before, its opens waited in the other hosts' lane while its close ran first, and the
// third survey stayed open.
TEST(OrderedGuiJobs, AtAChangeOfTheFollowedStationItsCommandsRunInTheOrderSent)
{
    RunJobs oJobs;
    const QString strStation = QStringLiteral("127.0.0.2");
    const QString strFlooding = QStringLiteral("127.0.0.3");
    for (int n = 0; n < 12; ++n)
        oJobs.post(n % 2 ? OrderedKind::PlanLine : OrderedKind::Plan, QStringLiteral("flood %1").arg(n), false, strFlooding);
    for (int n = 1; n <= 3; ++n)
        oJobs.post(OrderedKind::SurveyOpen, QStringLiteral("open S%1").arg(n), false, strStation);
    // Two opens at once (the pace of other hosts); the third waits.
    ASSERT_TRUE(corvtest::waitUntil([&] { return oJobs.run().contains(QStringLiteral("open S1")); }, 30000));
    const int nAtChange = oJobs.run().size();
    oJobs.jobs().follow(strStation);
    oJobs.post(OrderedKind::SurveysClose, QStringLiteral("close all"), true, strStation);
    ASSERT_TRUE(corvtest::waitUntil([&] { return oJobs.idle(); }, 60000));
    const QStringList lstRun = oJobs.run();
    const int nClose = lstRun.indexOf(QStringLiteral("close all"));
    ASSERT_GE(nClose, nAtChange);
    // The station's opens that ran, ran before its close; one the close made obsolete never.
    for (int n = 1; n <= 3; ++n)
        EXPECT_LT(lstRun.indexOf(QStringLiteral("open S%1").arg(n)), nClose) << lstRun.join(QLatin1String(", ")).toStdString();
    // From the change on, the flood waited behind the station.
    for (int n = nAtChange; n < nClose; ++n)
        EXPECT_FALSE(lstRun.at(n).startsWith(QLatin1String("flood"))) << lstRun.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(lstRun.filter(QStringLiteral("flood")).size(), 12);
}

// What the station followed before left waits behind the station now followed, in its own lane.
TEST(OrderedGuiJobs, WhatTheStationFollowedBeforeLeftWaitsBehindTheNewOne)
{
    RunJobs oJobs;
    oJobs.jobs().follow(QStringLiteral("127.0.0.2"));
    oJobs.post(OrderedKind::Plan, QStringLiteral("A's plan"), true, QStringLiteral("127.0.0.2"));
    oJobs.post(OrderedKind::LoggingState, QStringLiteral("A's logging"), true, QStringLiteral("127.0.0.2"));
    oJobs.jobs().follow(QStringLiteral("127.0.0.7"));
    EXPECT_EQ(oJobs.jobs().followedWaiting(), 0);
    EXPECT_EQ(oJobs.jobs().othersWaiting(), 2);
    oJobs.post(OrderedKind::Plan, QStringLiteral("B's plan"), true, QStringLiteral("127.0.0.7"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oJobs.idle(); }, 30000));
    EXPECT_EQ(oJobs.run(), (QStringList{QStringLiteral("B's plan"), QStringLiteral("A's plan"), QStringLiteral("A's logging")}));
}

} // namespace
