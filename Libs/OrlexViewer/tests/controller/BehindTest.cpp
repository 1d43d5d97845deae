// A viewer server that reads slower than the live data comes: the map pane says how far the view
// is behind, within a second of how far it is, and the view is current again soon after the server
// reads at full speed.
#include "ControllerHarness.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ShipModel.h"
#include "test_log_lines.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using viewertest::bodyOf;
using viewertest::LoggedBody;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The time each poll of the controller's delay began (its timer's event, before the controller's
// slot).
class PollStart : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Timer)
            at = Clock::now();
        return false;
    }
    std::optional<Clock::time_point> at;
};

class ViewerBehindTest : public viewertest::LiveViewTest
{
protected:
    // Steps of the vessel a second, by the clock: each tick of the feed's timer makes the steps
    // due since the last, however often the machine runs it. About 20 KB of messages a second.
    static constexpr int kStepsPerSecond = 100;

    // The vessel moves 1 m east a step.
    void startFeed()
    {
        m_feedStart = Clock::now();
        m_nSteps = 0;
        m_feed.setInterval(10);
        QObject::connect(&m_feed, &QTimer::timeout, [this] {
            const double dDue = std::chrono::duration<double>(Clock::now() - m_feedStart).count() * kStepsPerSecond;
            for (; m_nSteps < dDue; ++m_nSteps) {
                s_nEast += 100;
                m_posts.push_back({Clock::now(), s_nEast});
                viewer()->getShipModel()->updateVessel(s_nEast, 200000, 0, QStringLiteral("GPS1:1_1"));
            }
        });
        m_feed.start();
    }

    void TearDown() override
    {
        m_feed.stop();
        m_feed.disconnect();
        if (m_pPoll) {
            m_pPoll->removeEventFilter(&m_pollStart);
            QObject::disconnect(m_pollWatch);
        }
        harness().control().setReadRate(0);
    }

    // What the server said when the view lost it.
    std::string lostWhy()
    {
        orlex_standin::StandinProcess& server = harness().server();
        return "the viewer was lost; the server " + std::string(server.process().state() == QProcess::NotRunning ? "ended" : "runs")
               + ", exit code " + std::to_string(server.process().exitCode()) + ", status "
               + std::to_string(server.process().exitStatus()) + ", standard error: " + server.errorOutput().toStdString();
    }

    QLabel* behindBar() { return harness().pane()->findChild<QLabel*>(QStringLiteral("viewerBehindText")); }
    bool behindShown()
    {
        QLabel* poBar = behindBar();
        return poBar && poBar->isVisible();
    }

    // The east (cm) of the latest vessel position the server has read since nFrom; -1 when none.
    int eastRead(qint64 nFrom)
    {
        const QList<QJsonObject> moves = harness().received(QStringLiteral("PositionUpdateMessage"), nFrom);
        if (moves.isEmpty())
            return -1;
        const LoggedBody position(bodyOf(moves.last()).list(2, 0).first().toObject());
        return static_cast<int>(std::lround(position.number(0, 0) * 100));
    }

    // What the bar said at each poll of the controller's delay, from now on.
    struct Sample {
        Clock::time_point tBegun; // the poll began
        Clock::time_point tDone;  // the bar had been set
        bool bShown = false;
        int nSeconds = -1;        // the bar's figure
    };
    void watchPolls()
    {
        m_pPoll = viewer()->findChild<QTimer*>(QStringLiteral("linkDelayPoll"));
        ASSERT_NE(m_pPoll, nullptr);
        m_pPoll->installEventFilter(&m_pollStart);
        // After the controller's own slot: the bar has been set.
        m_pollWatch = QObject::connect(m_pPoll, &QTimer::timeout, [this] {
            if (!m_pollStart.at)
                return;
            Sample sample{*m_pollStart.at, Clock::now(), behindShown(), -1};
            static const QRegularExpression figure(QStringLiteral("^The map is (\\d+) s behind the live data"));
            if (sample.bShown)
                sample.nSeconds = figure.match(behindBar()->text()).captured(1).toInt();
            m_samples.push_back(sample);
        });
    }

    // Every vessel position the server has read, in order, with the time of the read that
    // completed it (the server's steady clock is this process's).
    struct Read {
        Clock::time_point at;
        int nEast = 0;
    };
    void fetchReads()
    {
        harness().sync();
        for (const QJsonObject& entry : harness().received(QStringLiteral("PositionUpdateMessage"), m_nNextSeq)) {
            m_nNextSeq = static_cast<qint64>(entry.value(QStringLiteral("seq")).toDouble()) + 1;
            const LoggedBody position(bodyOf(entry).list(2, 0).first().toObject());
            const int nEast = static_cast<int>(std::lround(position.number(0, 0) * 100));
            if (m_posts.empty() || nEast < m_posts.front().nEast)
                continue;
            const auto at = Clock::time_point(std::chrono::microseconds(
                static_cast<qint64>(entry.value(QStringLiteral("readUs")).toDouble())));
            m_reads.push_back({at, nEast});
        }
    }

    // How far the map was behind at t: the age of the first position posted that the server had
    // not read, 0 when it had read the latest.
    milliseconds trueDelay(Clock::time_point t) const
    {
        int nRead = 0;
        for (const Read& read : m_reads) {
            if (read.at > t)
                break;
            nRead = std::max(nRead, read.nEast);
        }
        const auto next = std::find_if(m_posts.begin(), m_posts.end(), [&](const Post& post) { return post.nEast > nRead; });
        if (next == m_posts.end() || next->at > t)
            return milliseconds(0);
        return std::chrono::duration_cast<milliseconds>(t - next->at);
    }
    // The least and the most it was over [from, to] (it grows with the time, and drops at reads).
    std::pair<milliseconds, milliseconds> trueDelayOver(Clock::time_point from, Clock::time_point to) const
    {
        std::vector<milliseconds> values{trueDelay(from), trueDelay(to)};
        for (const Read& read : m_reads) {
            if (read.at > from && read.at <= to) {
                values.push_back(trueDelay(read.at - std::chrono::microseconds(1)));
                values.push_back(trueDelay(read.at));
            }
        }
        const auto range = std::minmax_element(values.begin(), values.end());
        return {*range.first, *range.second};
    }

    // The samples from nFirst on against the true delay: the figure within a second of it, the
    // bar hidden only while it was under a second ("caught up") or had not yet reached the
    // bar's threshold. How many times the bar went is returned.
    int checkSamples(std::size_t nFirst)
    {
        int nHidden = 0;
        for (std::size_t n = nFirst; n < m_samples.size(); ++n) {
            const Sample& sample = m_samples[n];
            const bool bWasShown = n > 0 && m_samples[n - 1].bShown;
            const auto range = trueDelayOver(sample.tBegun, sample.tDone);
            const long long nLeast = range.first.count();
            const long long nMost = range.second.count();
            if (sample.bShown) {
                EXPECT_GE(sample.nSeconds * 1000LL, nLeast - 1000) << "poll " << n << ": true delay " << nLeast << "-" << nMost << " ms";
                EXPECT_LE(sample.nSeconds * 1000LL, nMost + 1000) << "poll " << n << ": true delay " << nLeast << "-" << nMost << " ms";
            } else if (bWasShown) {
                ++nHidden;
                EXPECT_LE(nLeast, COrlexViewer::kBehindHiddenBelowMs) << "poll " << n << ": caught up while the map was " << nLeast << " ms behind";
            } else {
                EXPECT_LT(nLeast, COrlexViewer::kBehindShownAfterMs + 1000) << "poll " << n << ": no bar while the map was " << nLeast << " ms behind";
            }
        }
        return nHidden;
    }

    struct Post {
        Clock::time_point at;
        int nEast = 0;
    };
    QTimer m_feed;
    Clock::time_point m_feedStart;
    long long m_nSteps = 0;
    // Goes on from case to case: the server's records of an earlier case are of other positions.
    static inline int s_nEast = 100000;
    std::vector<Post> m_posts;
    std::vector<Read> m_reads;
    qint64 m_nNextSeq = 0;
    QTimer* m_pPoll = nullptr;
    PollStart m_pollStart;
    QMetaObject::Connection m_pollWatch;
    std::vector<Sample> m_samples;
};

TEST_F(ViewerBehindTest, ThePaneSaysHowFarTheViewIsBehindAndTheViewCatchesUpWhenTheServerReadsAgain)
{
    // The log (Corv.log) says when the view fell behind and when it caught up.
    const corvtest::LoggerLines lines("COrlexViewer", log4cplus::INFO_LOG_LEVEL);
    const auto logged = [&](const char* szPattern) {
        return !lines.lines().filter(QRegularExpression(QLatin1Char('^') + QLatin1String(szPattern))).isEmpty();
    };
    ASSERT_NE(viewer()->getShipModel(), nullptr);
    startFeed();
    ASSERT_TRUE(viewertest::waitUntil([&] { return eastRead(0) > 0; }, 20000)) << "the vessel did not move";
    EXPECT_FALSE(behindShown()) << "a server that keeps up is not behind";

    // A fifth of the feed's rate: the view falls behind about 0.8 s every second.
    ASSERT_TRUE(harness().control().setReadRate(4000));
    ASSERT_TRUE(viewertest::waitUntil([&] { return behindShown() || viewer()->isViewerLost(); }, 60000))
        << "the pane never said the view is behind";
    ASSERT_FALSE(viewer()->isViewerLost()) << lostWhy();
    const QRegularExpression behind(QStringLiteral("^The map is (\\d+) s behind the live data"));
    const QRegularExpressionMatch match = behind.match(behindBar()->text());
    ASSERT_TRUE(match.hasMatch()) << behindBar()->text().toStdString();
    EXPECT_GE(match.captured(1).toInt(), COrlexViewer::kBehindShownAfterMs / 1000);
    // The bar lies over the top of the view, across the pane.
    EXPECT_EQ(behindBar()->geometry().top(), 0);
    EXPECT_EQ(behindBar()->width(), harness().pane()->width());
    // The figure follows the delay.
    const int nFirst = match.captured(1).toInt();
    EXPECT_TRUE(viewertest::waitUntil([&] { return behind.match(behindBar()->text()).captured(1).toInt() > nFirst; }, 30000))
        << behindBar()->text().toStdString();
    EXPECT_FALSE(viewer()->isViewerLost());
    EXPECT_TRUE(logged("The map is \\d+ s behind the live data \\([0-9.]+ MB wait for the 3-D viewer\\)$"));
    EXPECT_FALSE(logged("The map has caught up"));

    // At full speed the server reads what waits: the bar goes and the view shows the vessel where
    // the feed has it now.
    const qint64 nFrom = harness().markWithoutSync();
    ASSERT_TRUE(harness().control().setReadRate(0));
    const int nEastNow = s_nEast;
    EXPECT_TRUE(viewertest::waitUntil([&] { return eastRead(nFrom) >= nEastNow && !behindShown(); }, 30000))
        << "read " << eastRead(nFrom) << " of " << nEastNow << (behindShown() ? ", still said behind" : "");
    EXPECT_FALSE(viewer()->isViewerLost());
    EXPECT_TRUE(logged("The map has caught up with the live data$"));
}

// At each rate the bar's figure is the true delay (how old the newest position the server has
// read is against the feed) within a second, with the pipe's buffer full of what the server has
// not read; "caught up" comes only once the map is within a second of the feed.
TEST_F(ViewerBehindTest, TheFigureIsTheTrueDelayWithinASecondAtEveryReadRate)
{
    const corvtest::LoggerLines lines("COrlexViewer", log4cplus::INFO_LOG_LEVEL);
    const auto caughtUpLines = [&] { return lines.lines().filter(QStringLiteral("The map has caught up")).size(); };
    ASSERT_NE(viewer()->getShipModel(), nullptr);
    ASSERT_NO_FATAL_FAILURE(watchPolls());
    startFeed();
    ASSERT_TRUE(viewertest::waitUntil([&] { return eastRead(0) > 0; }, 20000)) << "the vessel did not move";
    // The feed's bytes a second, from what the server took of a second of it: each rate is a part
    // of it, whatever the messages' sizes.
    fetchReads();
    const qint64 nFrom = harness().mark();
    const int nEastFrom = s_nEast;
    ASSERT_TRUE(viewertest::waitUntil([&] { return eastRead(nFrom) >= nEastFrom + 100 * kStepsPerSecond; }, 30000));
    double dBytes = 0;
    QSet<int> steps;
    for (const QJsonValue& value : harness().control().entries(QStringLiteral("in"), QString(), nFrom)) {
        const QJsonObject entry = value.toObject();
        dBytes += entry.value(QStringLiteral("length")).toDouble();
        if (viewertest::shortType(entry) == QLatin1String("PositionUpdateMessage"))
            steps.insert(static_cast<int>(std::lround(LoggedBody(bodyOf(entry).list(2, 0).first().toObject()).number(0, 0))));
    }
    ASSERT_GT(steps.size(), kStepsPerSecond / 2);
    const double dFeedRate = dBytes / steps.size() * kStepsPerSecond;
    ASSERT_GT(dFeedRate, 5000);

    for (const double dPart : {0.1, 0.35, 0.6}) {
        SCOPED_TRACE(testing::Message() << "read at " << dPart << " of the feed's " << std::lround(dFeedRate) << " bytes a second");
        const std::size_t nFirstSample = m_samples.size();
        const int nCaughtUpBefore = caughtUpLines();
        ASSERT_TRUE(harness().control().setReadRate(dPart * dFeedRate));
        // Six polls with the bar shown: three seconds of its figure.
        const auto shownPolls = [&] {
            return std::count_if(m_samples.begin() + static_cast<std::ptrdiff_t>(nFirstSample), m_samples.end(),
                                 [](const Sample& sample) { return sample.bShown; });
        };
        ASSERT_TRUE(viewertest::waitUntil([&] { return shownPolls() >= 6 || viewer()->isViewerLost(); }, 120000))
            << "the pane never said the view is behind";
        ASSERT_FALSE(viewer()->isViewerLost()) << lostWhy();
        EXPECT_EQ(caughtUpLines(), nCaughtUpBefore) << "caught up while the server read slower than the feed";

        ASSERT_TRUE(harness().control().setReadRate(0));
        const int nEastNow = s_nEast;
        const std::size_t nBefore = m_samples.size();
        EXPECT_TRUE(viewertest::waitUntil([&] {
            return eastRead(m_nNextSeq) >= nEastNow && m_samples.size() > nBefore + 2 && !m_samples.back().bShown;
        }, 60000)) << "the view did not catch up";
        ASSERT_FALSE(viewer()->isViewerLost()) << lostWhy();
        fetchReads();
        EXPECT_EQ(checkSamples(nFirstSample), caughtUpLines() - nCaughtUpBefore) << "a \"caught up\" line for each time the bar went";
        EXPECT_EQ(caughtUpLines(), nCaughtUpBefore + 1);
    }
}

} // namespace
