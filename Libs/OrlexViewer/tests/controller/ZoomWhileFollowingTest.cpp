// A zoom made while the view follows the vessel, on every road (tool-bar steps, a typed scale, a
// double-click, Zoom to Area, Zoom to Region, the wheel, Ctrl+Up and Ctrl+Down, Zoom to World),
// then follow moves or Follow Vessel pressed at delays after it: the height the zoom asked is the
// one the stand-in shows 3 s later. Not following, in a view turned by each rotation mode, the
// same roads and a drag, then the periodic turn at delays after them: the view they left is the
// one shown 3 s later. A new server takes the view the operator had. The program's camera poll is
// fired by the test on a timeline of its own (one query a second), so each delay is a place among
// the poll's answers, not a wait; a query sent just before the zoom is held in the server's pipe
// until the zoom is made, so that its answer shows the view before the zoom. The wheel, the keys
// and the drag reach the stand-in's window through XTest (xdotool).
#include "ControllerHarness.h"
#include "ViewCamera.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"
#include "PlanningLib.h"
#include "Projection/ProjEngine.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using viewertest::describe;
using viewertest::View;

namespace {

// The survey of ViewCamera.h, 2000 m by 1000 m; Zoom to World frames it 2200 m high.
using viewertest::utm_survey::kCenterX;
using viewertest::utm_survey::kCenterY;
using viewertest::utm_survey::kWorldHeight;
// The vessel, on the survey off its centre; the view starts over it at 1:6000.
constexpr double kVesselX = kCenterX + 300, kVesselY = kCenterY + 200;
constexpr int kStartScale = 6000;
constexpr int kTypedScale = 3000;
constexpr int kAreaScale = 2000;
// Zoom to Region's rectangle round the vessel, 400 m wide and 300 m high.
constexpr double kRegionWidth = 400, kRegionHeight = 300;
// One zoom step of the tool bar, the double-click, the stand-in's wheel notch and zoom keys.
constexpr double kStep = 1.25;
constexpr double kPi = 3.14159265358979323846;

// The wheel, the keys and the drag are the server's own: it reports none of them.
enum class Road { StepIn, StepOut, TypedScale, DoubleClick, Area, Region, Wheel, KeysIn, KeysOut, Drag, World, StepThenWheel };

struct RoadCase
{
    const char* szName;
    Road eRoad;
};

const RoadCase kRoads[] = {
    {"tool-bar zoom in", Road::StepIn},   {"tool-bar zoom out", Road::StepOut}, {"typed scale", Road::TypedScale},
    {"double-click", Road::DoubleClick},  {"Zoom to Area", Road::Area},         {"Zoom to Region", Road::Region},
    {"wheel", Road::Wheel},               {"Ctrl+Up", Road::KeysIn},            {"Ctrl+Down", Road::KeysOut},
    {"Zoom to World", Road::World},
};

// What comes after the road: a follow move, Follow Vessel pressed, the turn of a rotation mode
// (the map view's periodic vessel move while not following), Move to Vessel or Zoom to Vessel.
enum class Act { FollowMove, PressFollow, Turn, MoveToVessel, ZoomToVessel };

// A rotation mode and the heading it turns the view to, degrees.
struct Rotation
{
    const char* szName;
    int nMode;
    int nHeading;
};

const Rotation kRotations[] = {{"vessel heading", 1, 30}, {"line heading", 2, 45}, {"fixed angle", 3, 60}};

// The plan line whose heading turns the view, north-east from the vessel.
constexpr int kLineNumber = 7;

// Where the zoom falls in the poll's second: just after a query left (its answer, held in the
// server's pipe, shows the view before the zoom; the next queries at 1, 2 and 3 s), or half a
// second after an answer came (the next queries at 0.5, 1.5 and 2.5 s).
enum class Phase { QueryInFlight, HalfwayBetweenPolls };

std::vector<int> pollTimes(Phase ePhase)
{
    return ePhase == Phase::QueryInFlight ? std::vector<int>{1000, 2000, 3000} : std::vector<int>{500, 1500, 2500};
}

const char* phaseName(Phase ePhase)
{
    return ePhase == Phase::QueryInFlight ? "a query in flight" : "halfway between polls";
}

class ZoomWhileFollowingTest : public viewertest::LiveViewTest
{
protected:
    static void SetUpTestSuite()
    {
        platform::ensureWindowsEnvironment();
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=utm +zone=31 +ellps=WGS84 +units=cm"));
        LiveViewTest::SetUpTestSuite();
        ASSERT_NE(s_pViewer, nullptr);
        ASSERT_NO_FATAL_FAILURE(viewertest::utm_survey::open(s_pViewer));
        s_pViewer->getShipModel()->updateVessel(static_cast<int>(kVesselX * 100), static_cast<int>(kVesselY * 100), 0,
                                                QStringLiteral("GPS1:2040_17"));
        ASSERT_TRUE(viewertest::waitUntil([] { return s_pViewer->hasVesselPosition(); }));

        // From here the test fires the poll; every query sent so far is answered first.
        s_pPoll = s_pViewer->findChild<QTimer*>(QStringLiteral("cameraPoll"));
        ASSERT_NE(s_pPoll, nullptr);
        s_pPoll->stop();
        s_pKeys = new QSignalSpy(s_pViewer, &COrlexViewer::viewerKeyPressed);
        s_pHarness->sync();
        orlex_standin::StandinControl& control = s_pHarness->control();
        ASSERT_TRUE(viewertest::waitUntil([&] {
            return control.entries(QStringLiteral("out"), answerType()).size() == control.entries(QStringLiteral("in"), queryType()).size();
        }));
        keysHandled();
    }

    static void TearDownTestSuite()
    {
        delete s_pKeys;
        s_pKeys = nullptr;
        LiveViewTest::TearDownTestSuite();
    }

    static QString answerType() { return orlex_standin::coreType("QueryNavigationStateResponseMessage"); }
    static QString queryType() { return orlex_standin::coreType("QueryNavigationStateMessage"); }

    // A key the server reports (F12, which asks for nothing), and the wait until the controller
    // has handled it: whatever the server sent before it is handled too.
    static void keysHandled()
    {
        const int nBefore = s_pKeys->count();
        const QJsonArray levels{QJsonArray(), QJsonArray{viewertest::int32Field(0, s_nViewerId)},
                                QJsonArray{viewertest::int32Field(1, 0x7B), orlex_standin::field(3, QStringLiteral("bool"), true)}};
        ASSERT_TRUE(s_pHarness->sendToClient(orlex_standin::coreType("KeyboardEventMessage"), levels));
        ASSERT_TRUE(viewertest::waitUntil([&] { return s_pKeys->count() > nBefore; }));
    }

    // One tick of the program's camera poll: its query is sent now.
    static void firePoll() { ASSERT_TRUE(QMetaObject::invokeMethod(s_pPoll, "timeout")); }

    // Waits until the server has answered the queries sent from nFrom on and the controller has
    // handled the answers.
    static void answersHandled(qint64 nFrom, int nAnswers = 1)
    {
        ASSERT_TRUE(viewertest::waitUntil(
            [&] { return s_pHarness->control().entries(QStringLiteral("out"), answerType(), nFrom).size() >= nAnswers; }));
        keysHandled();
    }

    static void poll()
    {
        const qint64 nFrom = s_pHarness->mark();
        firePoll();
        answersHandled(nFrom);
    }

    static double scaleOne() { return viewertest::scaleOneHeight(s_pHarness->pane()); }

    View shown()
    {
        harness().sync();
        return viewertest::serverView(harness());
    }

    // The view at 1:6000 over the vessel, the controller's answers with it in; following with the
    // vessel centred, or not following. The height the stand-in shows.
    double startView(bool bFollowing)
    {
        viewer()->moveToVessel(false, 2);
        viewer()->moveToArea(kVesselX, kVesselY, -kStartScale);
        poll();
        if (bFollowing) {
            viewer()->moveToVessel(true, 1);
            poll();
        }
        const View start = shown();
        EXPECT_NEAR(start.dHeight, scaleOne() * kStartScale, 1e-6 * start.dHeight) << describe(start);
        EXPECT_NEAR(start.dX, kVesselX, 1e-3) << describe(start);
        return start.dHeight;
    }

    // The height the road asks for from a view that high.
    static double askedHeight(Road eRoad, double dStart)
    {
        switch (eRoad) {
        case Road::StepIn:
        case Road::DoubleClick:
        case Road::Wheel:
        case Road::KeysIn:
            return dStart / kStep;
        case Road::StepOut:
        case Road::KeysOut:
            return dStart * kStep;
        case Road::TypedScale:
            return scaleOne() * kTypedScale;
        case Road::Area:
            return scaleOne() * kAreaScale;
        case Road::Region:
            return kRegionWidth;
        case Road::Drag:
            return dStart;
        case Road::StepThenWheel:
            return dStart / kStep / kStep;
        case Road::World:
            break;
        }
        return kWorldHeight;
    }

    // The centre the controller asks for on its roads (from a view centred on the vessel);
    // the server's own roads leave theirs.
    static std::pair<double, double> askedCentre(Road eRoad)
    {
        switch (eRoad) {
        case Road::Area:
            return {kVesselX + 50, kVesselY + 30};
        case Road::World:
            return {kCenterX, kCenterY};
        default:
            break;
        }
        return {kVesselX, kVesselY};
    }

    static bool serversOwn(Road eRoad)
    {
        return eRoad == Road::Wheel || eRoad == Road::KeysIn || eRoad == Road::KeysOut || eRoad == Road::Drag || eRoad == Road::StepThenWheel;
    }

    // What the operator does before the zoom itself: Zoom to Region's button and first corner.
    void prepare(Road eRoad)
    {
        if (eRoad != Road::Region)
            return;
        viewer()->toggleZoomToRegion(true);
        ASSERT_NO_FATAL_FAILURE(viewertest::clickAt(harness(), s_nViewerId, kVesselX - kRegionWidth / 2, kVesselY - kRegionHeight / 2));
        keysHandled();
    }

    // Waits until the stand-in's height is that one (the server zooms on its own).
    void waitServerHeight(double dHeight)
    {
        ASSERT_TRUE(viewertest::waitUntil([&] { return std::fabs(viewertest::serverView(harness()).dHeight - dHeight) < 1e-6 * dHeight; }))
            << describe(viewertest::serverView(harness())) << "; wanted " << dHeight << " m high";
    }

    // The zoom, handled by the controller (the wheel, the keys and the drag: made by the server)
    // when this returns. The server may not be reading: nothing here waits for what the
    // controller sends.
    void zoom(Road eRoad, double dStart)
    {
        const View now = viewertest::serverView(harness());
        const QString strWindow = viewertest::serverWindowId(harness());
        const QString strMiddleX = QString::number(now.nWidth / 2), strMiddleY = QString::number(now.nHeight / 2);
        switch (eRoad) {
        case Road::StepIn:
            viewer()->setScale(-1);
            break;
        case Road::StepOut:
            viewer()->setScale(1);
            break;
        case Road::TypedScale:
            viewer()->setScale(kTypedScale);
            break;
        case Road::DoubleClick:
            ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("MouseEventMessage"),
                                               QJsonArray{QJsonArray(), QJsonArray{viewertest::int32Field(0, s_nViewerId)},
                                                          QJsonArray{viewertest::int32Field(1, 6), viewertest::int32Field(2, 1)}}));
            keysHandled();
            break;
        case Road::Area:
            viewer()->moveToArea(kVesselX + 50, kVesselY + 30, -kAreaScale);
            break;
        case Road::Region:
            ASSERT_NO_FATAL_FAILURE(
                viewertest::clickAt(harness(), s_nViewerId, kVesselX + kRegionWidth / 2, kVesselY + kRegionHeight / 2));
            keysHandled();
            break;
        case Road::Wheel:
            ASSERT_TRUE(viewertest::xdotool({"mousemove", "--window", strWindow, strMiddleX, strMiddleY, "click", "4"}));
            ASSERT_NO_FATAL_FAILURE(waitServerHeight(dStart / kStep));
            break;
        case Road::KeysIn:
        case Road::KeysOut:
            ASSERT_TRUE(viewertest::xdotool({"mousemove", "--window", strWindow, strMiddleX, strMiddleY, "windowfocus", "--sync",
                                             strWindow, "key", eRoad == Road::KeysIn ? "ctrl+Up" : "ctrl+Down"}));
            ASSERT_NO_FATAL_FAILURE(waitServerHeight(eRoad == Road::KeysIn ? dStart / kStep : dStart * kStep));
            break;
        case Road::Drag: {
            // The release is reported once the server has made the pan.
            const qint64 nFrom = harness().markWithoutSync();
            ASSERT_TRUE(viewertest::xdotool({"mousemove", "--window", strWindow, strMiddleX, strMiddleY, "mousedown", "1", "mousemove",
                                             "--window", strWindow, QString::number(now.nWidth / 2 + 60),
                                             QString::number(now.nHeight / 2 + 20), "mousemove", "--window", strWindow,
                                             QString::number(now.nWidth / 2 + 120), QString::number(now.nHeight / 2 + 40),
                                             "mouseup", "1"}));
            ASSERT_TRUE(viewertest::waitUntil([&] {
                for (const QJsonValue& entry :
                     harness().control().entries(QStringLiteral("out"), orlex_standin::coreType("MouseEventMessage"), nFrom))
                    if (viewertest::bodyOf(entry.toObject()).number(2, 1) == 3)
                        return true;
                return false;
            }));
            const View dragged = viewertest::serverView(harness());
            ASSERT_GT(std::hypot(dragged.dX - now.dX, dragged.dY - now.dY), 1.0) << describe(dragged);
            break;
        }
        case Road::World:
            viewer()->resetView();
            break;
        case Road::StepThenWheel:
            // The server reads the step before the wheel turns.
            viewer()->setScale(-1);
            harness().sync();
            ASSERT_TRUE(viewertest::xdotool({"mousemove", "--window", strWindow, strMiddleX, strMiddleY, "click", "4"}));
            ASSERT_NO_FATAL_FAILURE(waitServerHeight(dStart / kStep / kStep));
            break;
        }
    }

    // From the view at 1:6000 (following, or not and turned by the rotation mode), the road; then,
    // on the poll's timeline, the act at nDelayMs (first when a poll falls at the same time); 3 s
    // after the road the act once more. The stand-in shows the height the road asked (turned: its
    // centre too, and the rotation's heading), and the scale reported last is its scale.
    void roadThenAct(Road eRoad, Phase ePhase, int nDelayMs, Act eAct, const Rotation* pRotation = nullptr)
    {
        const double dStart = startView(eAct == Act::FollowMove);
        ASSERT_EQ(eAct == Act::Turn, pRotation != nullptr);
        if (eAct == Act::Turn) {
            viewer()->updateViewRotation();
            poll();
            const View turned = shown();
            ASSERT_NEAR(turned.dTurn, -pRotation->nHeading * kPi / 180, 1e-5) << describe(turned);
            ASSERT_NEAR(turned.dHeight, dStart, 1e-6 * dStart) << describe(turned);
        }
        const double dAsked = askedHeight(eRoad, dStart);
        ASSERT_NO_FATAL_FAILURE(prepare(eRoad));
        QSignalSpy scales(viewer(), &COrlexViewer::scaleUpdated);
        const auto act = [&] {
            switch (eAct) {
            case Act::Turn:
                viewer()->updateViewRotation();
                break;
            case Act::MoveToVessel:
                viewer()->moveToVessel(false, 0);
                break;
            case Act::ZoomToVessel:
                viewer()->zoomToVessel();
                break;
            case Act::FollowMove:
            case Act::PressFollow:
                viewer()->moveToVessel(true, eAct == Act::PressFollow ? 1 : 0);
                break;
            }
        };

        const qint64 nFrom = harness().mark();
        const bool bHeld = ePhase == Phase::QueryInFlight;
        // The server reads again however this case ends: a sync of a later case waits for it.
        const auto resume = qScopeGuard([this, bHeld] {
            if (bHeld)
                harness().control().resumeReading();
        });
        if (bHeld) {
            ASSERT_TRUE(harness().control().stopReading());
            firePoll();
        } else {
            poll();
        }
        ASSERT_NO_FATAL_FAILURE(zoom(eRoad, dStart));
        View asked;
        std::tie(asked.dX, asked.dY) = askedCentre(eRoad);
        if (serversOwn(eRoad))
            asked = viewertest::serverView(harness());
        asked.dHeight = dAsked;

        struct Event
        {
            int nAtMs;
            bool bPoll;
        };
        std::vector<Event> events{{nDelayMs, false}};
        for (const int nAt : pollTimes(ePhase))
            events.push_back({nAt, true});
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.nAtMs < b.nAtMs; });
        bool bAnswerHeld = bHeld;
        const auto answerTheHeldQuery = [&] {
            ASSERT_TRUE(harness().control().resumeReading());
            bAnswerHeld = false;
            answersHandled(nFrom);
        };
        for (const Event& event : events) {
            if (bAnswerHeld && event.nAtMs > 0) {
                ASSERT_NO_FATAL_FAILURE(answerTheHeldQuery());
            }
            if (event.bPoll) {
                ASSERT_NO_FATAL_FAILURE(poll());
            } else {
                act();
            }
        }
        if (bAnswerHeld) {
            ASSERT_NO_FATAL_FAILURE(answerTheHeldQuery());
        }

        if (eAct == Act::FollowMove || eAct == Act::PressFollow)
            viewer()->moveToVessel(true, 0);
        else
            act();
        const View after = shown();
        EXPECT_NEAR(after.dHeight, dAsked, 1e-6 * dAsked) << describe(after) << "; started " << dStart << " m high";
        if (eAct == Act::Turn) {
            EXPECT_NEAR(after.dX, asked.dX, 1e-3) << describe(after) << "; asked " << describe(asked);
            EXPECT_NEAR(after.dY, asked.dY, 1e-3) << describe(after) << "; asked " << describe(asked);
            EXPECT_NEAR(after.dTurn, -pRotation->nHeading * kPi / 180, 1e-5) << describe(after);
        } else if (eAct != Act::FollowMove && eAct != Act::PressFollow) {
            EXPECT_NEAR(after.dX, kVesselX, 1e-3) << describe(after);
            EXPECT_NEAR(after.dY, kVesselY, 1e-3) << describe(after);
        }
        const int nReported = scales.isEmpty() ? kStartScale : scales.last().at(0).toInt();
        EXPECT_EQ(nReported, std::lround(dAsked / scaleOne()));
    }

    // The rotation mode on, turning the view by its heading: the vessel's heading, an active
    // plan line's, or the fixed angle. Undone by the guard returned.
    auto turnBy(const Rotation& rotation)
    {
        CShipModel* pShip = viewer()->getShipModel();
        const auto vessel = [pShip](int nHeading) {
            pShip->updateVessel(static_cast<int>(kVesselX * 100), static_cast<int>(kVesselY * 100), nHeading, QStringLiteral("GPS1:2040_17"));
        };
        if (rotation.nMode == 1)
            vessel(rotation.nHeading * 100);
        if (rotation.nMode == 2) {
            const std::shared_ptr<CPlanningLib> pLib = viewer()->getPlanningInterf()->getPlanningLib();
            EXPECT_TRUE(pLib != nullptr);
            if (pLib) {
                const float fEast = static_cast<float>(kVesselX), fNorth = static_cast<float>(kVesselY);
                pLib->newDremmLine({fEast, fNorth, 0, fEast + 100, fNorth + 100, 0}, kLineNumber);
                EXPECT_EQ(viewer()->activatePlanLine(kLineNumber), QString());
                EXPECT_EQ(viewer()->getPlanningInterf()->getActiveLineHeading(), rotation.nHeading * 100);
            }
        }
        viewer()->rotateView(rotation.nMode, rotation.nMode == 3 ? rotation.nHeading : 0);
        return qScopeGuard([this, vessel] {
            viewer()->rotateView(0, 0);
            viewer()->activatePlanLine(-1);
            vessel(0);
            harness().sync();
        });
    }

    static QTimer* s_pPoll;
    static QSignalSpy* s_pKeys;
};

QTimer* ZoomWhileFollowingTest::s_pPoll = nullptr;
QSignalSpy* ZoomWhileFollowingTest::s_pKeys = nullptr;

} // namespace

// Following, a zoom, and a follow move at each delay from 0 to 2 s after it. The wheel and the
// keys are the server's own: the follow move waits for an answer that shows them.
TEST_F(ZoomWhileFollowingTest, FollowMovesAfterAZoomKeepItsHeight)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const RoadCase& road : kRoads) {
        for (const Phase ePhase : {Phase::QueryInFlight, Phase::HalfwayBetweenPolls}) {
            for (int nDelayMs = 0; nDelayMs <= 2000; nDelayMs += 250) {
                SCOPED_TRACE(std::string(road.szName) + ", " + phaseName(ePhase) + ", follow move " + std::to_string(nDelayMs)
                             + " ms after");
                ASSERT_NO_FATAL_FAILURE(roadThenAct(road.eRoad, ePhase, nDelayMs, Act::FollowMove));
            }
        }
    }
}

// Not following; a zoom, then Follow Vessel pressed at once or 300 ms later: the answer that
// takes the follow offset moves the camera with the zoom's height.
TEST_F(ZoomWhileFollowingTest, FollowVesselPressedJustAfterAZoomKeepsIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const RoadCase& road : kRoads) {
        for (const Phase ePhase : {Phase::QueryInFlight, Phase::HalfwayBetweenPolls}) {
            for (const int nDelayMs : {0, 300}) {
                SCOPED_TRACE(std::string(road.szName) + ", " + phaseName(ePhase) + ", Follow Vessel pressed " + std::to_string(nDelayMs)
                             + " ms after");
                ASSERT_NO_FATAL_FAILURE(roadThenAct(road.eRoad, ePhase, nDelayMs, Act::PressFollow));
            }
        }
    }
}

// Not following, the view turned by each rotation mode; a zoom on every road or a drag, and the
// periodic turn at each delay from 0 to 1 s after it: the turn keeps the view the road left.
TEST_F(ZoomWhileFollowingTest, TurnsOfARotationModeKeepTheViewTheOperatorLeft)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    std::vector<RoadCase> roads(std::begin(kRoads), std::end(kRoads));
    roads.push_back({"drag", Road::Drag});
    for (const Rotation& rotation : kRotations) {
        const auto northUp = turnBy(rotation);
        for (const RoadCase& road : roads) {
            for (const Phase ePhase : {Phase::QueryInFlight, Phase::HalfwayBetweenPolls}) {
                for (int nDelayMs = 0; nDelayMs <= 1000; nDelayMs += 250) {
                    SCOPED_TRACE(std::string(rotation.szName) + ", " + road.szName + ", " + phaseName(ePhase) + ", turn "
                                 + std::to_string(nDelayMs) + " ms after");
                    ASSERT_NO_FATAL_FAILURE(roadThenAct(road.eRoad, ePhase, nDelayMs, Act::Turn, &rotation));
                }
            }
        }
    }
}

// Not following; a zoom on every road, then Move to Vessel or Zoom to Vessel at once or up to a
// second later: the vessel is centred at the height the zoom asked.
TEST_F(ZoomWhileFollowingTest, MovesToTheVesselKeepTheZoomJustMade)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const Act eAct : {Act::MoveToVessel, Act::ZoomToVessel}) {
        for (const RoadCase& road : kRoads) {
            for (const Phase ePhase : {Phase::QueryInFlight, Phase::HalfwayBetweenPolls}) {
                for (const int nDelayMs : {0, 500, 1000}) {
                    SCOPED_TRACE(std::string(road.szName) + ", " + phaseName(ePhase) + (eAct == Act::MoveToVessel ? ", Move" : ", Zoom")
                                 + " to Vessel " + std::to_string(nDelayMs) + " ms after");
                    ASSERT_NO_FATAL_FAILURE(roadThenAct(road.eRoad, ePhase, nDelayMs, eAct));
                }
            }
        }
    }
}

// A tool-bar step and the wheel after it, before any answer: the answer that shows both is the
// one the step's scale report passes over; the follow move, the turn and Move to Vessel made with
// it keep the wheel's height.
TEST_F(ZoomWhileFollowingTest, TheWheelRightAfterAStepIsKept)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const Rotation& fixed = kRotations[2];
    for (const Act eAct : {Act::FollowMove, Act::Turn, Act::MoveToVessel}) {
        const auto northUp = turnBy(fixed);
        if (eAct != Act::Turn)
            viewer()->rotateView(0, 0);
        for (const int nDelayMs : {0, 250}) {
            SCOPED_TRACE(std::string(eAct == Act::FollowMove ? "follow move" : eAct == Act::Turn ? "turn" : "Move to Vessel") + ", "
                         + std::to_string(nDelayMs) + " ms after");
            ASSERT_NO_FATAL_FAILURE(
                roadThenAct(Road::StepThenWheel, Phase::HalfwayBetweenPolls, nDelayMs, eAct, eAct == Act::Turn ? &fixed : nullptr));
        }
    }
}

// Zoom to Region's second corner on the first: the view is centred there and keeps its height
// (a height of 0 would leave the server no view), and following keeps it.
TEST_F(ZoomWhileFollowingTest, ARegionOfNoSizeCentresTheViewAndKeepsItsHeight)
{
    for (const bool bFollowing : {false, true}) {
        SCOPED_TRACE(bFollowing ? "following" : "not following");
        const double dStart = startView(bFollowing);
        viewer()->toggleZoomToRegion(true);
        for (int nClick = 0; nClick < 2; ++nClick)
            ASSERT_NO_FATAL_FAILURE(viewertest::clickAt(harness(), s_nViewerId, kVesselX + 100, kVesselY - 50));
        keysHandled();
        View after = shown();
        EXPECT_NEAR(after.dHeight, dStart, 1e-6 * dStart) << describe(after);
        EXPECT_NEAR(after.dX, kVesselX + 100, 1e-3) << describe(after);
        EXPECT_NEAR(after.dY, kVesselY - 50, 1e-3) << describe(after);
        poll();
        viewer()->moveToVessel(true, 0);
        after = shown();
        EXPECT_NEAR(after.dHeight, dStart, 1e-6 * dStart) << describe(after);
    }
}

// The server is lost with a query it never answered and the view starts again on a new one.
// Following, Zoom to Area, then the wheel (the controller learns its height from the next
// answer), a poll and a follow move: the first answer of the new server is taken and the wheel's
// height stays.
TEST_F(ZoomWhileFollowingTest, AQueryTheLostServerNeverAnsweredHoldsBackNoAnswerOfTheNextServer)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    startView(true);
    ASSERT_TRUE(harness().control().stopReading());
    firePoll();
    ASSERT_TRUE(harness().replaceServer(viewer()));
    s_pPoll->stop();
    s_nViewerId = harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
    harness().sync();
    keysHandled();

    viewer()->moveToArea(kVesselX, kVesselY, -kAreaScale);
    const double dArea = scaleOne() * kAreaScale;
    ASSERT_NEAR(shown().dHeight, dArea, 1e-6 * dArea) << describe(shown());
    ASSERT_NO_FATAL_FAILURE(zoom(Road::Wheel, dArea));
    poll();
    viewer()->moveToVessel(true, 0);
    const View after = shown();
    EXPECT_NEAR(after.dHeight, dArea / kStep, 1e-6 * dArea) << describe(after);
}

// The server is lost after the operator's last act and before an answer showed it: the new server
// shows the view that act asked for (centre, height and turn). An answer newer than the last
// camera the controller sent (the server's own zoom) is the view the new server takes.
TEST_F(ZoomWhileFollowingTest, ANewServerShowsTheViewTheOperatorHad)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const Rotation& fixed = kRotations[2];
    struct Case
    {
        const char* szWhat;
        bool bFollowing;
        // The act; the view it leaves (turn 0: north up).
        std::function<View(double dStart)> act;
    };
    const Case aCases[] = {
        {"Zoom to Area", false,
         [this](double) {
             viewer()->moveToArea(kVesselX + 50, kVesselY + 30, -kAreaScale);
             return View{kVesselX + 50, kVesselY + 30, scaleOne() * kAreaScale};
         }},
        {"a typed scale", false,
         [this](double) {
             viewer()->setScale(kTypedScale);
             return View{kVesselX, kVesselY, scaleOne() * kTypedScale};
         }},
        {"Zoom to Region of no size (a new centre, no height)", false,
         [this](double dStart) {
             viewer()->toggleZoomToRegion(true);
             for (int nClick = 0; nClick < 2; ++nClick)
                 viewertest::clickAt(harness(), s_nViewerId, kVesselX + 100, kVesselY - 50);
             keysHandled();
             return View{kVesselX + 100, kVesselY - 50, dStart};
         }},
        {"the turn of a rotation mode", false,
         [this, &fixed](double dStart) {
             viewer()->rotateView(fixed.nMode, fixed.nHeading);
             viewer()->updateViewRotation();
             harness().sync();
             return View{kVesselX, kVesselY, dStart, -fixed.nHeading * kPi / 180};
         }},
        {"a follow move", true,
         [this](double dStart) {
             viewer()->getShipModel()->updateVessel(static_cast<int>((kVesselX + 40) * 100), static_cast<int>(kVesselY * 100), 0,
                                                    QStringLiteral("GPS1:2040_17"));
             viewer()->moveToVessel(true, 0);
             harness().sync();
             return View{kVesselX + 40, kVesselY, dStart};
         }},
        {"the wheel after Zoom to Area, and an answer", false,
         [this](double) {
             viewer()->moveToArea(kVesselX + 50, kVesselY + 30, -kAreaScale);
             poll();
             zoom(Road::Wheel, scaleOne() * kAreaScale);
             poll();
             return View{kVesselX + 50, kVesselY + 30, scaleOne() * kAreaScale / kStep};
         }},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        const auto restore = qScopeGuard([this] {
            viewer()->rotateView(0, 0);
            viewer()->getShipModel()->updateVessel(static_cast<int>(kVesselX * 100), static_cast<int>(kVesselY * 100), 0,
                                                   QStringLiteral("GPS1:2040_17"));
            harness().sync();
        });
        const View asked = c.act(startView(c.bFollowing));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(harness().replaceServer(viewer()));
        s_pPoll->stop();
        s_nViewerId = harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
        const View after = shown();
        EXPECT_NEAR(after.dX, asked.dX, 1e-3) << describe(after);
        EXPECT_NEAR(after.dY, asked.dY, 1e-3) << describe(after);
        EXPECT_NEAR(after.dHeight, asked.dHeight, 1e-6 * asked.dHeight) << describe(after);
        EXPECT_NEAR(after.dTurn, asked.dTurn, 1e-5) << describe(after);
        keysHandled();
    }
}
