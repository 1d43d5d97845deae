// A viewer server that reads slower than the live data comes: the map pane says how far the view
// is behind, and the view is current again soon after the server reads at full speed.
#include "ControllerHarness.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ShipModel.h"
#include "test_log_lines.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

using viewertest::bodyOf;
using viewertest::LoggedBody;

namespace {

class ViewerBehindTest : public viewertest::LiveViewTest
{
protected:
    // The vessel moves 1 m east every 10 ms, about 20 KB of messages a second.
    void startFeed()
    {
        m_feed.setInterval(10);
        QObject::connect(&m_feed, &QTimer::timeout, [this] {
            m_nEast += 100;
            viewer()->getShipModel()->updateVessel(m_nEast, 200000, 0, QStringLiteral("GPS1:1_1"));
        });
        m_feed.start();
    }

    void TearDown() override
    {
        m_feed.stop();
        harness().control().setReadRate(0);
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

    QTimer m_feed;
    int m_nEast = 100000;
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
    ASSERT_TRUE(viewertest::waitUntil([&] { return behindShown(); }, 60000)) << "the pane never said the view is behind";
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
    const int nEastNow = m_nEast;
    EXPECT_TRUE(viewertest::waitUntil([&] { return eastRead(nFrom) >= nEastNow && !behindShown(); }, 30000))
        << "read " << eastRead(nFrom) << " of " << nEastNow << (behindShown() ? ", still said behind" : "");
    EXPECT_FALSE(viewer()->isViewerLost());
    EXPECT_TRUE(logged("The map has caught up with the live data$"));
}

} // namespace
