// Following the vessel after the view changed under it: Zoom to World, then Zoom to Region, Zoom
// to Area, the wheel or a drag, in panes of other shapes and in a turned view. The next follow
// move keeps the offset taken with Zoom to World while it leaves the vessel in the view that move
// makes, and centres the vessel otherwise. The camera is read from the stand-in's own state; the
// wheel and the drag reach the stand-in's window through XTest (xdotool).
#include "ControllerHarness.h"
#include "ViewCamera.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ShipModel.h"
#include "Projection/ProjEngine.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWidget>

#include <cmath>
#include <string>

using viewertest::describe;
using viewertest::View;
using viewertest::xdotool;

namespace {

// The survey of ViewCamera.h, 2000 m by 1000 m; Zoom to World frames it 2200 m high.
using viewertest::utm_survey::kCenterX;
using viewertest::utm_survey::kCenterY;
using viewertest::utm_survey::kWorldHeight;
// Where Zoom to Region and Zoom to Area take the view: part of the survey, off its centre.
constexpr double kRegionX = kCenterX + 300, kRegionY = kCenterY + 200;
constexpr double kRegionHeight = 305;
constexpr double kAreaHeight = 600; // about: a whole scale
// The stand-in's zoom per wheel step.
constexpr double kWheelStep = 1.25;

// The roads that change the view after Zoom to World.
enum class Road { None, Region, Area, WheelIn, WheelOut, Drag };

class FollowViewTest : public ::testing::Test
{
protected:
    // The stand-in's camera and the size of its view.
    View view()
    {
        m_harness.sync();
        return viewertest::serverView(m_harness);
    }

    // Metres of the world per screen height of the pane at scale 1, as the controller has them.
    double scaleOneHeight() const { return viewertest::scaleOneHeight(m_harness.pane()); }

    // Waits until the stand-in shows a view that high other than the one before, and the
    // controller has had an answer with it: the same centre, and the scale reported when the
    // height changed.
    void waitViewTaken(const View& before, double dHeight, const QSignalSpy& scales)
    {
        const bool bSameHeight = std::fabs(before.dHeight - dHeight) < 1e-6 * dHeight;
        const int nScale = static_cast<int>(std::lround(dHeight / scaleOneHeight()));
        View now;
        ASSERT_TRUE(viewertest::waitUntil(
            [&] {
                now = view();
                if (std::fabs(now.dHeight - dHeight) > 1e-6 * dHeight || (now.dX == before.dX && now.dY == before.dY && bSameHeight))
                    return false;
                double dX = 0, dY = 0;
                m_pViewer->getCenter(dX, dY);
                if (dX != now.dX || dY != now.dY)
                    return false;
                if (bSameHeight)
                    return true;
                for (const QList<QVariant>& scale : scales)
                    if (scale.at(0).toInt() == nScale)
                        return true;
                return false;
            },
            10000))
            << "wanted " << dHeight << " m high; " << describe(now);
    }

    // The pane at that size, and the stand-in's view with it.
    void resizePane(const QSize& size)
    {
        m_harness.pane()->resize(size);
        View now;
        ASSERT_TRUE(viewertest::waitUntil([&] {
            now = view();
            return now.nWidth == size.width() && now.nHeight == size.height();
        })) << describe(now);
    }

    QString windowId() { return viewertest::serverWindowId(m_harness); }

    void click(double dX, double dY) { viewertest::clickAt(m_harness, m_nViewerId, dX, dY); }

    // The height of the view the road leaves.
    double roadHeight(Road eRoad) const
    {
        switch (eRoad) {
        case Road::Region:
            return kRegionHeight;
        case Road::Area:
            return scaleOneHeight() * std::lround(kAreaHeight / scaleOneHeight());
        case Road::WheelIn:
            return kWorldHeight / std::pow(kWheelStep, 4);
        case Road::WheelOut:
            return kWorldHeight * std::pow(kWheelStep, 2);
        case Road::None:
        case Road::Drag:
            break;
        }
        return kWorldHeight;
    }

    void take(Road eRoad)
    {
        const View now = view();
        const QString strWindow = windowId();
        const QString strMiddleX = QString::number(now.nWidth / 2), strMiddleY = QString::number(now.nHeight / 2);
        switch (eRoad) {
        case Road::Region:
            m_pViewer->toggleZoomToRegion(true);
            ASSERT_NO_FATAL_FAILURE(click(kRegionX - kRegionHeight / 2, kRegionY - kRegionHeight / 3));
            ASSERT_NO_FATAL_FAILURE(click(kRegionX + kRegionHeight / 2, kRegionY + kRegionHeight / 3));
            break;
        case Road::Area:
            m_pViewer->moveToArea(kRegionX, kRegionY, -static_cast<double>(std::lround(kAreaHeight / scaleOneHeight())));
            break;
        case Road::WheelIn:
        case Road::WheelOut:
            ASSERT_TRUE(xdotool({"mousemove", "--window", strWindow, strMiddleX, strMiddleY, "click", "--repeat",
                                 eRoad == Road::WheelIn ? "4" : "2", "--delay", "50", eRoad == Road::WheelIn ? "4" : "5"}));
            break;
        case Road::Drag:
            ASSERT_TRUE(xdotool({"mousemove", "--window", strWindow, strMiddleX, strMiddleY, "mousedown", "1", "mousemove", "--window",
                                 strWindow, QString::number(now.nWidth / 2 + 60), QString::number(now.nHeight / 2 + 20), "mousemove",
                                 "--window", strWindow, QString::number(now.nWidth / 2 + 120), QString::number(now.nHeight / 2 + 40),
                                 "mouseup", "1"}));
            break;
        case Road::None:
            break;
        }
    }

    // Sends a follow move as the runtime link's follow tick does; waits until it has arrived.
    void followTick()
    {
        const qint64 nFrom = m_harness.mark();
        m_pViewer->moveToVessel(true, 0);
        ASSERT_TRUE(m_harness.waitReceived(QStringLiteral("SetNavigationPresetMessage"), nFrom));
        m_harness.sync();
    }

    viewertest::ControllerHarness m_harness;
    COrlexViewer* m_pViewer = nullptr;
    int m_nViewerId = 0;
};

} // namespace

// Follow Vessel on, the vessel placed off the survey's centre, Zoom to World (its framing is the
// follow offset), then the road; the vessel moves 5 m east and the follow tick comes. The offset
// is given in halves of the height of the view the road leaves (east, north).
TEST_F(FollowViewTest, TheNextFollowMoveLeavesTheVesselInTheViewAfterEveryRoad)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    platform::ensureWindowsEnvironment();
    ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                       "+proj=utm +zone=31 +ellps=WGS84 +units=cm"));
    ASSERT_TRUE(m_harness.startServer());
    m_pViewer = m_harness.startLiveView(3);
    ASSERT_TRUE(m_harness.waitReceived(QStringLiteral("CreateGraticuleMessage"), 0, 15000));
    m_harness.sync();
    const QJsonArray viewers = m_harness.control().state().value(QStringLiteral("viewers")).toArray();
    m_nViewerId = viewers.first().toObject().value(QStringLiteral("id")).toInt();
    ASSERT_NO_FATAL_FAILURE(viewertest::utm_survey::open(m_pViewer));

    struct Case
    {
        const char* szWhat;
        Road eRoad;
        double dEastHalves;
        double dNorthHalves;
        bool bKept;
        QSize pane;
        bool bBowUp;
    };
    const QSize normal(800, 600);
    const Case aCases[] = {
        // The surveys smaller than the vessel's distance from them: the world view does not hold it.
        {"zoom to world, the vessel off the survey", Road::None, 0, 1.36, false, normal, false},
        {"zoom to world, the vessel on the survey", Road::None, 0.5, -0.5, true, normal, false},
        // 80 m east and 174 m south of the centre, in a view 305 m high.
        {"zoom to region, the vessel south of the region's view", Road::Region, 0.52, -1.14, false, normal, false},
        {"zoom to region, the vessel within its height", Road::Region, 0.52, -0.6, true, normal, false},
        {"zoom to area, the vessel south of its view", Road::Area, 0.3, -1.2, false, normal, false},
        {"zoom to area, the vessel within it", Road::Area, 0.3, 0.7, true, normal, false},
        {"wheel in, the vessel south of the view", Road::WheelIn, 0, -1.2, false, normal, false},
        {"wheel in, the vessel within it", Road::WheelIn, 0, -0.8, true, normal, false},
        {"wheel out", Road::WheelOut, 0, 0.6, true, normal, false},
        {"a drag", Road::Drag, 0.3, -0.6, true, normal, false},
        {"exactly at the view's lower edge", Road::Region, 0, -1.0, true, normal, false},
        // Across, the pane's shape counts: 0.8 halves east is outside a pane of 2:3, 2 inside one of 3:1.
        {"a narrow pane, the vessel east of the view", Road::Region, 0.8, 0.3, false, QSize(400, 600), false},
        {"a wide pane, the vessel within its width", Road::Region, 2.0, 0.3, true, QSize(1200, 400), false},
        // Heading east, bow up: east is up, and 1.2 halves east lie above the view.
        {"bow up, the vessel ahead of the view", Road::Region, 1.2, 0, false, normal, true},
    };
    CShipModel* pShip = m_pViewer->getShipModel();
    ASSERT_NE(pShip, nullptr);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        ASSERT_NO_FATAL_FAILURE(resizePane(c.pane));
        m_pViewer->rotateView(c.bBowUp ? 1 : 0, 0);
        const int nHeading = c.bBowUp ? 9000 : 0;
        const double dHalf = roadHeight(c.eRoad) / 2;
        const int nEast = static_cast<int>(std::lround((kCenterX + c.dEastHalves * dHalf) * 100));
        const int nNorth = static_cast<int>(std::lround((kCenterY + c.dNorthHalves * dHalf) * 100));
        pShip->updateVessel(nEast, nNorth, nHeading, QStringLiteral("GPS1:2040_17"));
        ASSERT_TRUE(viewertest::waitUntil([&] { return m_pViewer->hasVesselPosition(); }));
        QSignalSpy scales(m_pViewer, &COrlexViewer::scaleUpdated);

        // A start away from every road's view; Follow Vessel on; Zoom to World.
        View before = view();
        m_pViewer->moveToArea(kCenterX, kCenterY, 5000);
        ASSERT_NO_FATAL_FAILURE(waitViewTaken(before, 5000, scales));
        qint64 nFrom = m_harness.mark();
        m_pViewer->moveToVessel(true, 1);
        ASSERT_TRUE(m_harness.waitReceived(QStringLiteral("SetNavigationPresetMessage"), nFrom));
        before = view();
        m_pViewer->resetView();
        ASSERT_NO_FATAL_FAILURE(waitViewTaken(before, kWorldHeight, scales));
        const View world = view();
        ASSERT_NEAR(world.dX, kCenterX, 1e-6) << describe(world);
        ASSERT_NEAR(world.dY, kCenterY, 1e-6) << describe(world);

        before = view();
        scales.clear();
        ASSERT_NO_FATAL_FAILURE(take(c.eRoad));
        if (c.eRoad != Road::None) {
            ASSERT_NO_FATAL_FAILURE(waitViewTaken(before, roadHeight(c.eRoad), scales));
        }

        // The vessel moves on; the follow tick.
        pShip->updateVessel(nEast + 500, nNorth, nHeading, QStringLiteral("GPS1:2040_17"));
        ASSERT_NO_FATAL_FAILURE(followTick());
        const View after = view();
        const double dVesselX = (nEast + 500) / 100.0, dVesselY = nNorth / 100.0;
        const double dOffsetX = c.bKept ? nEast / 100.0 - kCenterX : 0, dOffsetY = c.bKept ? nNorth / 100.0 - kCenterY : 0;
        EXPECT_NEAR(after.dX, dVesselX - dOffsetX, 1e-3) << describe(after);
        EXPECT_NEAR(after.dY, dVesselY - dOffsetY, 1e-3) << describe(after);
        // The road's view stays; the vessel lies in it.
        EXPECT_NEAR(after.dHeight, roadHeight(c.eRoad), 1e-6 * after.dHeight) << describe(after);
        const double dEast = dVesselX - after.dX, dNorth = dVesselY - after.dY;
        const double dRight = dEast * std::cos(after.dTurn) + dNorth * std::sin(after.dTurn);
        const double dUp = -dEast * std::sin(after.dTurn) + dNorth * std::cos(after.dTurn);
        EXPECT_LE(std::fabs(dUp), after.dHeight / 2 + 1e-6) << describe(after);
        EXPECT_LE(std::fabs(dRight), after.dHeight / 2 * after.nWidth / after.nHeight + 1e-6) << describe(after);

        m_pViewer->moveToVessel(false, 2);
    }
    m_pViewer->rotateView(0, 0);
    COrlexViewer::destroyInstance();
}
