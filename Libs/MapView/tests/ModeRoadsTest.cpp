// The map view's modes taken and left as the operator does, against a live controller and the
// stand-in viewer server: every ordered pair of modes, the first left with its gesture half made,
// ends in plain navigation; Zoom to Region presses leave nothing behind; F7 before the vessel's
// first position saves nothing. Viewer events are sent through the stand-in's control socket.
#include "ControllerHarness.h"
#include "LiveMapView.h"
#include "PlanningTestSupport.h"
#include "ViewerEvents.h"

#include "MapView/MapView2D.h"
#include "MapView/SettingsSurvey.h"

#include "Common/CorvPaths.h"
#include "OrlexObjs.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "QtAppFramework/SettingsManager.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>
#include <map>
#include <vector>

namespace {

// The survey settings the inspection mode changes: level of detail and grid operation.
constexpr int kGridLod = 7;
constexpr int kGridOperation = 8;

// One mode of the view: how the operator enters it, makes its gesture half-way and leaves it,
// and whether it is still on.
struct Mode {
    const char* szName;
    std::function<void()> enter;
    std::function<void()> startGesture;
    std::function<void()> leave;
    std::function<bool()> isOn;
};

class ModeRoadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        plantest::startRequestLog();
        ASSERT_TRUE(viewertest::startLiveMapView(s_live));
        s_pViewer = s_live.pViewer;
        s_nViewerId = s_live.nViewerId;
        s_poSettings = new CSettingsSurvey(1, QStringLiteral("Survey"), nullptr);
        CSettingsManager::instance()->addGroup(s_poSettings);
        s_pPrevious = CPrompter::install(&s_prompter);
        s_pViewer->initPlanning(false);
        s_pViewer->initObjects();
        s_pViewer->setGraticuleFormat(3);
    }
    static void TearDownTestSuite()
    {
        CPrompter::install(s_pPrevious);
        // The view takes the controller with it.
        delete s_live.pHost;
        s_live.pHost = nullptr;
        delete s_poSettings;
        delete s_live.pHarness;
    }

    viewertest::ControllerHarness& harness() { return *s_live.pHarness; }
    CMapView2D& view() { return *s_live.pView; }
    CPlanningLib& lib() { return *s_pViewer->getPlanningInterf()->getPlanningLib(); }

    QAction* action(const char* szText)
    {
        for (QAction* pAction : view().findChildren<QAction*>())
            if (pAction->text() == QLatin1String(szText))
                return pAction;
        ADD_FAILURE() << szText;
        return nullptr;
    }

    QJsonObject viewerState()
    {
        harness().sync();
        return harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject();
    }

    // What the server holds: each object's kind, visibility and points, by id.
    std::map<QString, QString> scene()
    {
        harness().sync();
        std::map<QString, QString> objects;
        for (const QJsonValue& value : harness().control().state().value(QStringLiteral("objects")).toArray()) {
            const QJsonObject object = value.toObject();
            objects[object.value(QStringLiteral("id")).toString()] =
                object.value(QStringLiteral("kind")).toString() + (object.value(QStringLiteral("visible")).toBool() ? " shown " : " hidden ")
                + QString::fromUtf8(QJsonDocument(object.value(QStringLiteral("points")).toArray()).toJson(QJsonDocument::Compact));
        }
        return objects;
    }

    void sendEvent(const char* szType, const QJsonArray& own) { plantest::sendViewerEvent(harness(), s_nViewerId, szType, own); }
    void settle() { plantest::settle(harness(), s_pViewer); }
    void pick(quint64 nId, double dX, double dY) { plantest::sendPick(harness(), s_nViewerId, nId, dX, dY); }
    void moveTo(double dX, double dY)
    {
        sendEvent("MouseMovedMessage",
                  QJsonArray{orlex_standin::listField(1, QStringLiteral("struct"), QJsonArray{plantest::positionLevels(dX, dY, -20)})});
    }
    // A press (1) or release (3) of the left button at a pixel of the view.
    void button(int nEvent, double dPixelX, double dPixelY)
    {
        sendEvent("MouseEventMessage", QJsonArray{viewertest::int32Field(1, nEvent), viewertest::int32Field(2, 1),
                                                  viewertest::floatField(4, dPixelX), viewertest::floatField(5, dPixelY)});
    }
    // A click as the server reports it: press, release, then the pick.
    void click(quint64 nId, double dX, double dY)
    {
        button(1, 200, 200);
        button(3, 200, 200);
        pick(nId, dX, dY);
    }
    void measurement(quint64 nObjectId, double dX, double dY, bool bActive)
    {
        sendEvent("MeasurementMessage",
                  QJsonArray{viewertest::uint64Field(0, nObjectId),
                             orlex_standin::listField(3, QStringLiteral("struct"), QJsonArray{plantest::positionLevels(dX, dY, 0)}),
                             orlex_standin::field(4, QStringLiteral("bool"), bActive)});
    }
    // A context menu away from objects (nId 0) or on one; the entry is chosen by its text.
    void menu(quint64 nId, const QString& strChoice) { plantest::contextMenu(harness(), s_nViewerId, s_prompter, nId, strChoice); }

    QVariant surveySetting(int nSetting)
    {
        QVariant value;
        CSettingsManager::instance()->getValue(Survey, nSetting, value, false);
        return value;
    }

    static viewertest::LiveMapView s_live;
    static COrlexViewer* s_pViewer;
    static int s_nViewerId;
    static CSettingsSurvey* s_poSettings;
    static plantest::ScriptedPrompter s_prompter;
    static CPrompter* s_pPrevious;
};

viewertest::LiveMapView ModeRoadsTest::s_live;
COrlexViewer* ModeRoadsTest::s_pViewer = nullptr;
int ModeRoadsTest::s_nViewerId = 0;
CSettingsSurvey* ModeRoadsTest::s_poSettings = nullptr;
plantest::ScriptedPrompter ModeRoadsTest::s_prompter;
CPrompter* ModeRoadsTest::s_pPrevious = nullptr;

// F7 (the Save position button) before the vessel's first position: nothing is saved, no point is
// made, and the status line says why.
TEST_F(ModeRoadsTest, SavePositionBeforeTheFirstVesselPositionSavesNothing)
{
    const QString strSaved = platform::toNativePath(programDataPath() + QStringLiteral("savedpos.txt"));
    QFile::remove(strSaved);
    QSignalSpy status(&view(), QOverload<QString, int>::of(&CMapView2D::sigSetStatusText));
    const qint64 nFrom = harness().mark();
    QAction* pSave = action("Save position");
    ASSERT_NE(pSave, nullptr);
    EXPECT_EQ(pSave->shortcut(), QKeySequence(Qt::Key_F7));
    pSave->trigger();
    harness().sync();
    EXPECT_FALSE(QFile::exists(strSaved));
    EXPECT_TRUE(harness().receivedTypes(nFrom).filter(QStringLiteral("Create")).isEmpty());
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status.first().first().toString(), QStringLiteral("No vessel position yet: position not saved"));
}

// Each press of Zoom to Region frames a region with a rectangle of its own; once framed, or
// dragged instead, no rectangle is left in the view.
TEST_F(ModeRoadsTest, ZoomToRegionPressesLeaveNoRectangleBehind)
{
    QAction* pRegion = action("Zoom to Region");
    ASSERT_NE(pRegion, nullptr);
    const std::map<QString, QString> before = scene();
    for (int n = 0; n < 3; ++n) {
        pRegion->trigger();
        click(0, 100 * n, 0);
        click(0, 100 * n + 50, 40);
        settle();
        EXPECT_EQ(viewerState().value(QStringLiteral("cursor")).toString(), QStringLiteral("Default")) << n;
    }
    // A press dragged farther than a click moves the map; the region waits for a click.
    pRegion->trigger();
    button(1, 100, 100);
    button(3, 180, 100);
    click(0, 0, 0);
    click(0, 50, 40);
    settle();
    EXPECT_EQ(scene(), before);
}

// The mode test: for every ordered pair of modes, the first is entered and its gesture started
// half-way, the second is taken and the view goes back to plain navigation (the modes still on
// are left). Then the scene is as it was, a pointer move gives the position read-out and nothing
// else, and a click does only what a click in plain navigation does: it reports the position.
TEST_F(ModeRoadsTest, EveryOrderedPairOfModesEndsInPlainNavigation)
{
    QAction* pMeasure = action("Measure Distance");
    QAction* pRegion = action("Zoom to Region");
    QAction* pPoints = action("Toggle Point Selection mode");
    QAction* pPlanning = action("Toggle Planning mode");
    QAction* pObjects = action("Toggle User Objects mode");
    QAction* pPosition = action("Toggle Position Under Cursor");
    ASSERT_TRUE(pMeasure && pRegion && pPoints && pPlanning && pObjects && pPosition);
    pPosition->setChecked(true);

    lib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
    lib().newDremmLine({0, 0, 0, 100, 0, 0, 200, 0, 0}, 0);
    int nLine = 0;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber && nLine == 0; ++n)
        if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
            nLine = n;
    ASSERT_NE(nLine, 0);
    const quint64 nLineId = static_cast<quint64>(nLine);
    const quint64 nVertex = plan_ids::kInnerVertexBase + 1000u * nLineId;
    const std::vector<float> kLine{0, 0, 100, 0, 200, 0};
    COrlexObjs* pLibrary = s_pViewer->getObjectLibrary();
    const std::uint64_t nObject = pLibrary->newDremmPoint({1.0f, 2.0f}, true, 0, false, QStringLiteral("kept"), 0);
    ASSERT_NE(nObject, 0u);
    const QVariant lod = surveySetting(kGridLod);
    const QVariant operation = surveySetting(kGridOperation);

    quint64 nMeasureLine = 1ull << 48; // the server's own measuring lines
    bool bInspecting = false;
    const auto checked = [](QAction* pAction) { return [pAction] { return pAction->isChecked(); }; };
    const auto setChecked = [](QAction* pAction, bool bOn) { return [pAction, bOn] { pAction->setChecked(bOn); }; };
    const auto regionPending = [&] { return viewerState().value(QStringLiteral("cursor")).toString() == QLatin1String("Cross"); };
    const auto selectLine = [&] {
        pick(nLineId, 50, 0);
        EXPECT_TRUE(viewertest::waitUntil([&] { return lib().isSelected(nLineId); }));
    };
    const Mode aModes[] = {
        {"plain navigation", [] {}, [&] { button(1, 300, 300); }, [] {}, [] { return false; }},
        {"measuring", setChecked(pMeasure, true),
         [&] {
             measurement(++nMeasureLine, 500, 500, true);
             moveTo(520, 500);
         },
         setChecked(pMeasure, false), checked(pMeasure)},
        // Zoom to Region has no off: the operator leaves it by taking another mode and leaving that.
        {"zoom to region", [&] { pRegion->trigger(); },
         [&] {
             click(0, 500, 500);
             moveTo(600, 550);
         },
         [&] {
             pMeasure->setChecked(true);
             pMeasure->setChecked(false);
         },
         regionPending},
        {"point selection", setChecked(pPoints, true),
         [&] {
             click(0, 500, 500);
             moveTo(600, 550);
         },
         setChecked(pPoints, false), checked(pPoints)},
        {"planning, Move line", setChecked(pPlanning, true),
         [&] {
             selectLine();
             menu(nLineId, QStringLiteral("Move line"));
             moveTo(10, 10);
             moveTo(30, 40);
         },
         setChecked(pPlanning, false), checked(pPlanning)},
        {"planning, Move point", setChecked(pPlanning, true),
         [&] {
             selectLine();
             menu(nLineId, QStringLiteral("Move point"));
             pick(nVertex, 100, 0);
             moveTo(110, 40);
         },
         setChecked(pPlanning, false), checked(pPlanning)},
        {"planning, Delete point", setChecked(pPlanning, true),
         [&] {
             selectLine();
             menu(nLineId, QStringLiteral("Delete point"));
         },
         setChecked(pPlanning, false), checked(pPlanning)},
        {"planning, New line", setChecked(pPlanning, true),
         [&] {
             menu(0, QStringLiteral("New line"));
             measurement(++nMeasureLine, 300, 300, true);
         },
         setChecked(pPlanning, false), checked(pPlanning)},
        {"user objects", setChecked(pObjects, true), [&] { menu(0, QStringLiteral("Delete object")); },
         setChecked(pObjects, false), checked(pObjects)},
        {"inspection",
         [&] {
             view().onActionInspModeToggled(true);
             bInspecting = true;
         },
         [] {},
         [&] {
             view().onActionInspModeToggled(false);
             bInspecting = false;
         },
         [&] { return bInspecting; }},
    };

    // The mode label is made by the first mode taken: made before the scene is noted.
    pMeasure->setChecked(true);
    pMeasure->setChecked(false);
    QList<std::pair<QPoint, QPoint>> reported;
    const QMetaObject::Connection connection = QObject::connect(
        s_pViewer, &COrlexViewer::measureDistance, [&](QPoint& from, QPoint& to) { reported.append({from, to}); });
    int nPair = 0;
    for (const Mode& first : aModes) {
        for (const Mode& second : aModes) {
            if (&first == &second)
                continue;
            SCOPED_TRACE(std::string(first.szName) + ", then " + second.szName);
            ++nPair;
            const std::map<QString, QString> before = scene();
            first.enter();
            first.startGesture();
            settle();
            second.enter();
            second.leave();
            if (first.isOn())
                first.leave();
            settle();

            const QJsonObject viewer = viewerState();
            EXPECT_EQ(viewer.value(QStringLiteral("interactionMode")).toInt(), 1);
            EXPECT_EQ(viewer.value(QStringLiteral("cursor")).toString(), QStringLiteral("Default"));
            EXPECT_EQ(viewer.value(QStringLiteral("configuration")).toObject().value(QStringLiteral("NotifyMouseMove")).toString(),
                      QStringLiteral("true"));
            EXPECT_EQ(scene(), before) << "the view holds what it held before";

            // A pointer move: the position read-out, nothing sent to the server.
            const double dX = 1000 + nPair;
            qint64 nFrom = harness().mark();
            const int nTips = s_prompter.tips.size();
            moveTo(dX, 2000);
            EXPECT_TRUE(viewertest::waitUntil([&] { return s_prompter.tips.size() > nTips; }));
            EXPECT_EQ(s_prompter.tips.mid(nTips), QStringList{QStringLiteral("East/North: %1, 2000").arg(dX)});
            harness().sync();
            EXPECT_EQ(harness().receivedTypes(nFrom, {QStringLiteral("QueryNavigationStateMessage")}), QStringList());

            // A click: the position is reported, nothing else happens.
            nFrom = harness().mark();
            reported.clear();
            click(0, dX, 2100);
            settle();
            EXPECT_EQ(harness().receivedTypes(nFrom, {QStringLiteral("QueryNavigationStateMessage")}), QStringList());
            ASSERT_EQ(reported.size(), 1);
            EXPECT_EQ(reported.first().first, QPoint(static_cast<int>(dX * 100), 210000));
            EXPECT_EQ(reported.first().second, QPoint(0, 0));

            std::vector<float> points;
            QString strRuntime;
            lib().getPoints(nLineId, points, strRuntime);
            EXPECT_EQ(points, kLine) << "the plan keeps its line";
            EXPECT_TRUE(pLibrary->isPlanObject(nObject)) << "the user object is still there";
            EXPECT_EQ(surveySetting(kGridLod), lod);
            EXPECT_EQ(surveySetting(kGridOperation), operation);
            EXPECT_TRUE(s_prompter.boxes.isEmpty()) << s_prompter.boxes.join(QLatin1Char('\n')).toStdString();
            s_prompter.boxes.clear();
        }
    }
    EXPECT_EQ(nPair, 90);
    QObject::disconnect(connection);
    pPosition->setChecked(false);
}

} // namespace
