// Following the vessel while the operator draws: a plan line or a measurement clicked into the
// viewer's window (through XTest, under the test's own X server) while the vessel moves on. The
// map stays under the pointer until the drawing ends, and follows the vessel again then, also when
// the operator drops the drawing with a key.
#include "ControllerHarness.h"
#include "LiveMapView.h"
#include "ViewerEvents.h"

#include "MapView/MapView2D.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"
#include "PlanningLib.h"

#include <gtest/gtest.h>

#include <QPointF>
#include <QProcess>
#include <QRect>

#include <functional>

using viewertest::LoggedBody;

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A key to the window that has the focus (the view, once clicked).
bool pressKey(const char* szKey)
{
    return xdotool({QStringLiteral("key"), QLatin1String(szKey)});
}

bool clickAt(const QPoint& at, int nClicks = 1)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
           && xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(nClicks), QStringLiteral("--delay"),
                       QStringLiteral("80"), QStringLiteral("1")});
}

// Where a window lies on the screen, as xdotool reports it.
QRect screenRect(const QString& strWindow)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), strWindow});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return QRect();
    QMap<QString, int> values;
    for (const QString& strLine : QString::fromLatin1(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList parts = strLine.split(QLatin1Char('='));
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
                 values.value(QStringLiteral("HEIGHT")));
}

class FollowWhileDrawingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ASSERT_TRUE(viewertest::startLiveMapView(s_live));
        s_live.pViewer->initPlanning(false);
    }
    static void TearDownTestSuite()
    {
        // The view takes the controller with it.
        delete s_live.pHost;
        delete s_live.pHarness;
        s_live = viewertest::LiveMapView();
    }

    viewertest::ControllerHarness& harness() { return *s_live.pHarness; }
    COrlexViewer* viewer() { return s_live.pViewer; }
    CMapView2D& view() { return *s_live.pView; }
    CPlanningLib& lib() { return *viewer()->getPlanningInterf()->getPlanningLib(); }

    QJsonObject viewerState()
    {
        harness().sync();
        return harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject();
    }
    QPointF cameraPosition()
    {
        const QJsonArray position = viewerState().value(QStringLiteral("camera")).toObject().value(QStringLiteral("position")).toArray();
        return QPointF(position.at(0).toDouble(), position.at(1).toDouble());
    }
    // The viewer's window on the screen.
    QRect viewOnScreen()
    {
        const QString strWindow = harness().control().state().value(QStringLiteral("windows")).toArray().first().toObject().value(
            QStringLiteral("winId")).toString();
        return screenRect(strWindow);
    }
    // The sequence number after everything sent so far.
    qint64 markNow()
    {
        harness().sync();
        return harness().mark();
    }
    int measurementsSent() { return harness().control().entries(QStringLiteral("out"), orlex_standin::coreType("MeasurementMessage")).size(); }
    int planObjects()
    {
        int nObjects = 0;
        for (int nNumber = plan_ids::kFirstNumber; nNumber <= plan_ids::kLastNumber; ++nNumber)
            nObjects += lib().isPlanObject(static_cast<std::uint64_t>(nNumber)) != -1 ? 1 : 0;
        return nObjects;
    }
    // Following on, the vessel in the middle of the view.
    void followVesselAt(int nEast, int nNorth)
    {
        viewer()->getShipModel()->updateVessel(nEast, nNorth, 0, QStringLiteral("GPS1:2040_1"));
        viewer()->setVesselPositionArrived();
        viewer()->zoomToVessel();
        const qint64 nFrom = markNow();
        view().toggleFollowShip(true);
        ASSERT_TRUE(harness().waitReceived(QStringLiteral("SetNavigationPresetMessage"), nFrom)) << "following did not begin";
    }
    // An empty plan, the map following the vessel there, and a drawing begun (by start) with a
    // click above the middle of the view; where the view lies on the screen.
    void beginDrawingWhileFollowing(int nEast, int nNorth, const std::function<void()>& start, QRect& onScreen)
    {
        lib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
        ASSERT_NO_FATAL_FAILURE(followVesselAt(nEast, nNorth));
        start();
        onScreen = viewOnScreen();
        ASSERT_GT(onScreen.height(), 300);
        const int nDrawings = measurementsSent();
        ASSERT_TRUE(clickAt(onScreen.center() - QPoint(0, 100)));
        ASSERT_TRUE(viewertest::waitUntil([&] { return measurementsSent() > nDrawings; })) << "the drawing did not begin";
        plantest::settle(harness(), viewer());
    }
    // The vessel moves to the position given and the runtime link's follow tick comes; the sequence
    // number before the tick.
    qint64 vesselMovesTo(int nEast, int nNorth)
    {
        viewer()->getShipModel()->updateVessel(nEast, nNorth, 0, QStringLiteral("GPS1:2040_1"));
        const qint64 nFrom = markNow();
        view().moveToVessel(false);
        return nFrom;
    }

    static inline viewertest::LiveMapView s_live;
};

} // namespace

// Follow Vessel on, a plan line or a measurement begun with a click; the vessel moves 20 m east
// and the runtime link's follow tick comes; the drawing ends with a click in the same screen
// column: the line runs north-south. Once it has ended the map follows the vessel the 20 m.
TEST_F(FollowWhileDrawingTest, TwoClicksInOneColumnGiveANorthSouthLine)
{
    struct Case {
        const char* szWhat;
        std::function<void()> start;
        int nEndClicks;
        std::function<void()> stop;
    };
    // The ends of the last measurement, metres.
    QList<QPointF> measured;
    const QMetaObject::Connection measuring =
        QObject::connect(viewer(), &COrlexViewer::measureDistance, [&](const QPoint& from, const QPoint& to) {
            measured = {QPointF(from.x() / 100.0, from.y() / 100.0), QPointF(to.x() / 100.0, to.y() / 100.0)};
        });
    const Case cases[] = {
        {"a plan line", [this] { viewer()->planningMenuAction(1); }, 2, [this] { viewer()->togglePlanMode(false, -1); }},
        {"a measurement", [this] { viewer()->toggleMeasDist(true); }, 1, [this] { viewer()->toggleMeasDist(false); }},
    };
    int nEast = 510000; // centimetres
    const int nNorth = 300000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        QRect onScreen;
        ASSERT_NO_FATAL_FAILURE(beginDrawingWhileFollowing(nEast, nNorth, c.start, onScreen));

        // The vessel moves on; the runtime link's follow tick.
        const QPointF cameraBefore = cameraPosition();
        nEast += 2000;
        const qint64 nFrom = vesselMovesTo(nEast, nNorth);
        EXPECT_EQ(cameraPosition(), cameraBefore) << "the map moved under the drawing";

        measured.clear();
        ASSERT_TRUE(clickAt(onScreen.center() + QPoint(0, 100), c.nEndClicks));
        QList<QPointF> ends;
        ASSERT_TRUE(viewertest::waitUntil([&] {
            ends.clear();
            // A measurement ends with one click and reports its ends; a plan line, with a double
            // click, is in the plan.
            if (c.nEndClicks == 1) {
                ends = measured;
                return !ends.isEmpty();
            }
            // The plan's one line.
            for (int nNumber = plan_ids::kFirstNumber; nNumber <= plan_ids::kLastNumber && ends.isEmpty(); ++nNumber) {
                std::vector<float> points;
                QString strRuntime;
                if (lib().isPlanObject(static_cast<std::uint64_t>(nNumber)) == 0 && lib().getPoints(nNumber, points, strRuntime)
                    && points.size() >= 4)
                    ends << QPointF(points.front(), points[1]) << QPointF(points[points.size() - 2], points.back());
            }
            return !ends.isEmpty();
        })) << "the drawing did not end";
        // 200 pixels down the screen.
        const double dMetresPerPixel =
            viewerState().value(QStringLiteral("camera")).toObject().value(QStringLiteral("viewportHeight")).toDouble() / onScreen.height();
        EXPECT_NEAR(ends.first().x(), ends.last().x(), 0.01) << "the line is slanted";
        EXPECT_NEAR(ends.first().y() - ends.last().y(), 200 * dMetresPerPixel, 1.0);

        // Following goes on: the map moves the vessel's 20 m.
        ASSERT_TRUE(harness().waitReceived(QStringLiteral("SetNavigationPresetMessage"), nFrom)) << "following did not go on";
        EXPECT_NEAR(cameraPosition().x() - cameraBefore.x(), 20.0, 1e-6);
        EXPECT_NEAR(cameraPosition().y(), cameraBefore.y(), 1e-6);

        c.stop();
        view().toggleFollowShip(false);
    }
    QObject::disconnect(measuring);
}

// A plan line or polygon begun with a click and dropped with Escape (or with Return before its
// second point): the view reports no end of it, only the key. The vessel's move held for the
// drawing is made at once, and the map goes on following; nothing is added to the plan.
TEST_F(FollowWhileDrawingTest, ADrawingDroppedWithAKeyLetsTheMapFollowAgain)
{
    struct Case {
        const char* szWhat;
        int nAction; // the planning menu's new line (1) or new polygon (2)
        const char* szKey;
    };
    const Case cases[] = {
        {"a plan line, Escape", 1, "Escape"},
        {"a plan polygon, Escape", 2, "Escape"},
        {"a plan line, Return after one click", 1, "Return"},
    };
    int nEast = 520000; // centimetres
    const int nNorth = 300000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        QRect onScreen;
        ASSERT_NO_FATAL_FAILURE(
            beginDrawingWhileFollowing(nEast, nNorth, [&] { viewer()->planningMenuAction(c.nAction); }, onScreen));

        // Held while the drawing is under way.
        const QPointF cameraBefore = cameraPosition();
        nEast += 2000;
        qint64 nFrom = vesselMovesTo(nEast, nNorth);
        EXPECT_EQ(cameraPosition(), cameraBefore) << "the map moved under the drawing";

        // Dropped: the held move is made.
        ASSERT_TRUE(pressKey(c.szKey));
        ASSERT_TRUE(harness().waitReceived(QStringLiteral("SetNavigationPresetMessage"), nFrom)) << "the map did not follow";
        EXPECT_NEAR(cameraPosition().x() - cameraBefore.x(), 20.0, 1e-6);
        EXPECT_NEAR(cameraPosition().y(), cameraBefore.y(), 1e-6);

        // And the next move is followed at once.
        nEast += 2000;
        nFrom = vesselMovesTo(nEast, nNorth);
        ASSERT_TRUE(harness().waitReceived(QStringLiteral("SetNavigationPresetMessage"), nFrom)) << "following did not go on";
        EXPECT_NEAR(cameraPosition().x() - cameraBefore.x(), 40.0, 1e-6);
        EXPECT_EQ(planObjects(), 0) << "the dropped drawing was added to the plan";

        viewer()->togglePlanMode(false, -1);
        view().toggleFollowShip(false);
    }
}
