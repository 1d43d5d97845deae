// Events handed from other threads to a receiver through a bounded queue, and the rate bound of
// log lines.
#include "QtAppFramework/BoundedEventQueue.h"

#include "test_event_gaps.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// Events reach the receiver on the context's thread in order, a repeat of one still waiting is
// not queued twice but heard at its own place, and after a flood beyond the bound the receiver
// hears once how many were dropped, while its thread kept answering.
TEST(BoundedEventQueue, OrderRepeatsAndAFloodBeyondTheBound)
{
    QObject oContext;
    std::vector<std::pair<int, QString>> lstReceived;
    quint64 nDroppedTold = 0;
    int nDropNotices = 0;
    bool bOtherThread = false;
    CBoundedEventQueue oQueue(
        &oContext,
        [&](int nCode, const QString& strText) {
            bOtherThread = bOtherThread || QThread::currentThread() != oContext.thread();
            lstReceived.emplace_back(nCode, strText);
        },
        [&](quint64 nDropped) {
            nDroppedTold += nDropped;
            ++nDropNotices;
        });
    const CBoundedEventQueue::Pusher fnPush = oQueue.pusher();
    std::thread oSender([&fnPush] {
        fnPush(1, QStringLiteral("a"));
        fnPush(2, QStringLiteral("b"));
        fnPush(1, QStringLiteral("a")); // still waiting: it moves behind b
        fnPush(1, QStringLiteral("c"));
    });
    oSender.join();
    ASSERT_TRUE(corvtest::waitUntil([&] { return lstReceived.size() == 3; }));
    EXPECT_EQ(lstReceived, (std::vector<std::pair<int, QString>>{{2, "b"}, {1, "a"}, {1, "c"}}));
    EXPECT_FALSE(bOtherThread);
    EXPECT_EQ(nDropNotices, 0);

    lstReceived.clear();
    corvtest::EventGapMeter oGaps(5);
    std::atomic<bool> bSent{false};
    std::atomic<int> nRefused{0};
    constexpr int Flood = 100000;
    std::thread oFlood([&] {
        for (int i = 0; i < Flood; ++i)
            if (!fnPush(7, QString::number(i)))
                ++nRefused;
        bSent = true;
    });
    const bool bDone = corvtest::waitUntil(
        [&] { return bSent.load() && oQueue.waiting() == 0 && nDroppedTold == static_cast<quint64>(nRefused.load()); }, 30000);
    oFlood.join();
    oGaps.stop();
    ASSERT_TRUE(bDone);
    EXPECT_GT(nRefused.load(), 0);
    // One notice each time the queue ran empty after drops, not one per event dropped.
    EXPECT_GE(nDropNotices, 1);
    EXPECT_LT(nDropNotices, 100);
    EXPECT_EQ(static_cast<int>(lstReceived.size()) + nRefused.load(), Flood);
    EXPECT_LT(oGaps.longestGapMs(), 250 * corvtest::kSanitizerSlowdown);

    // A queue that goes drops what waits, and its pusher refuses what comes later.
    lstReceived.clear();
    CBoundedEventQueue::Pusher fnLate;
    {
        CBoundedEventQueue oGone(&oContext, [&](int nCode, const QString& strText) { lstReceived.emplace_back(nCode, strText); }, {});
        fnLate = oGone.pusher();
        EXPECT_TRUE(fnLate(3, QStringLiteral("x")));
    }
    EXPECT_FALSE(fnLate(3, QStringLiteral("y")));
    corvtest::waitUntil([] { return false; }, 50);
    EXPECT_TRUE(lstReceived.empty());
}

// What a station says while the receiver's thread is busy: whatever the queue merges, the last
// event of each code is the last one said, every event said is heard, and a station repeating
// the same few events without end keeps only those few waiting.
TEST(BoundedEventQueue, TheLastEventSaidHolds)
{
    using Said = std::vector<std::pair<int, QString>>;
    struct Case {
        const char* szName;
        Said lstSaid;
    };
    const Case aCases[] = {
        {"followed station A, B, A", {{22, "10.0.0.5"}, {22, "10.0.0.6"}, {22, "10.0.0.5"}}},
        {"safety contour 5, 8, 5", {{31, "5"}, {31, "8"}, {31, "5"}}},
        {"ping mode X, Y, X", {{479, "0;a;b;c;1"}, {479, "2;a;b;c;7"}, {479, "0;a;b;c;1"}}},
        {"codes interleaved",
         {{22, "10.0.0.5"}, {31, "5"}, {22, "10.0.0.6"}, {479, "0;a;b;c;1"}, {31, "8"}, {22, "10.0.0.5"}, {31, "5"}, {479, "2;a;b;c;7"}}},
        {"back and forth", {{22, "A"}, {22, "B"}, {22, "A"}, {22, "B"}, {22, "A"}, {22, "B"}}},
    };
    QObject oContext;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        Said lstReceived;
        CBoundedEventQueue oQueue(&oContext, [&](int nCode, const QString& strText) { lstReceived.emplace_back(nCode, strText); }, {});
        // The receiver's thread does nothing until everything was said.
        std::thread oStation([&] {
            for (const auto& oEvent : oCase.lstSaid)
                EXPECT_TRUE(oQueue.push(oEvent.first, oEvent.second));
        });
        oStation.join();
        ASSERT_TRUE(corvtest::waitUntil([&] { return oQueue.waiting() == 0; }));
        std::map<int, QString> mapExpected;
        std::map<int, QString> mapHeard;
        for (const auto& oEvent : oCase.lstSaid)
            mapExpected[oEvent.first] = oEvent.second;
        for (const auto& oEvent : lstReceived)
            mapHeard[oEvent.first] = oEvent.second;
        EXPECT_EQ(mapHeard, mapExpected);
        for (const auto& oEvent : oCase.lstSaid)
            EXPECT_NE(std::find(lstReceived.begin(), lstReceived.end(), oEvent), lstReceived.end()) << oEvent.first;
    }

    // The bound kept: two events said 100,000 times wait as two and end as said last.
    Said lstReceived;
    CBoundedEventQueue oQueue(&oContext, [&](int nCode, const QString& strText) { lstReceived.emplace_back(nCode, strText); }, {});
    std::thread oStation([&] {
        for (int i = 0; i < 100000; ++i)
            oQueue.push(22, i % 2 ? QStringLiteral("B") : QStringLiteral("A"));
        oQueue.push(22, QStringLiteral("A"));
    });
    oStation.join();
    EXPECT_EQ(oQueue.waiting(), 2);
    ASSERT_TRUE(corvtest::waitUntil([&] { return oQueue.waiting() == 0; }));
    EXPECT_EQ(lstReceived, (Said{{22, "B"}, {22, "A"}}));
}

// An event as the receiver heard it.
struct Heard {
    int nCode;
    QString strText;
    int nTag;
    QString strSource;
    bool operator==(const Heard& oOther) const
    {
        return nCode == oOther.nCode && strText == oOther.strText && nTag == oOther.nTag && strSource == oOther.strSource;
    }
    friend void PrintTo(const Heard& oHeard, std::ostream* poOut)
    {
        *poOut << oHeard.nCode << " \"" << oHeard.strText.toStdString() << "\" tag " << oHeard.nTag << " from " << oHeard.strSource.toStdString();
    }
};

// The same event from three other hosts and from the followed station, all waiting at once while
// the receiver's thread is busy: each is heard, with the tag and source it was pushed with; only
// the same event from the same sender waits once, at the place it was said last.
TEST(BoundedEventQueue, TheSameEventFromEachSenderIsHeardFromEach)
{
    QObject oContext;
    std::vector<Heard> lstHeard;
    CBoundedEventQueue oQueue(
        &oContext,
        CBoundedEventQueue::TaggedReceiver([&](int nCode, const QString& strText, int nTag, const QString& strSource) {
            lstHeard.push_back({nCode, strText, nTag, strSource});
        }),
        {});
    const QString strAlarm = QStringLiteral("1;Motion input lost");
    const std::vector<Heard> lstSaid = {{823, strAlarm, 1, QStringLiteral("127.0.0.5")}, {823, strAlarm, 1, QStringLiteral("127.0.0.6")},
                                        {823, strAlarm, 1, QStringLiteral("127.0.0.7")}, {823, strAlarm, 0, QStringLiteral("127.0.0.2")},
                                        {823, strAlarm, 1, QStringLiteral("127.0.0.5")}};
    const CBoundedEventQueue::TaggedPusher fnPush = oQueue.taggedPusher();
    std::thread oHosts([&] {
        for (const Heard& oSaid : lstSaid)
            EXPECT_TRUE(fnPush(oSaid.nCode, oSaid.strText, oSaid.nTag, oSaid.strSource));
    });
    oHosts.join();
    EXPECT_EQ(oQueue.waiting(), 4);
    ASSERT_TRUE(corvtest::waitUntil([&] { return oQueue.waiting() == 0; }));
    EXPECT_EQ(lstHeard, (std::vector<Heard>{lstSaid[1], lstSaid[2], lstSaid[3], lstSaid[4]}));
}

// At most so many lines an interval; the next line let through learns how many were held back.
TEST(LineThrottle, BoundsLinesAndCountsTheRest)
{
    CLineThrottle oThrottle(3, 100);
    quint64 nHeldBack = 99;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(oThrottle.admit(&nHeldBack));
        EXPECT_EQ(nHeldBack, 0u);
    }
    EXPECT_FALSE(oThrottle.admit());
    EXPECT_FALSE(oThrottle.admit());
    ASSERT_TRUE(corvtest::waitUntil([&] { return oThrottle.admit(&nHeldBack); }, 2000));
    EXPECT_GE(nHeldBack, 2u);
}

} // namespace
