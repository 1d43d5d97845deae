// The map view's modes taken and left as the operator does, against a live controller and the
// stand-in viewer server: every ordered pair of the controller's modes, the first left with its
// gesture half made, ends in plain navigation; Zoom to Region presses leave nothing behind and,
// under another mode, change nothing and say why; F7 before the vessel's first position saves
// nothing. Viewer events are sent through the stand-in's control socket.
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
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace {

// The survey settings the inspection mode changes: level of detail and grid operation.
constexpr int kGridLod = 7;
constexpr int kGridOperation = 8;

// One mode of the view: how the operator enters it, makes its gesture half-way and leaves it,
// whether it is still on, and what it shows on a new viewer server with its gesture ended there:
// the interaction mode, the cursor and the mode label (empty: none shown); and, where the mode
// makes something of the server's reports, that it works on the new server.
struct Mode {
    const char* szName;
    std::function<void()> enter;
    std::function<void()> startGesture;
    std::function<void()> leave;
    std::function<bool()> isOn;
    int nInteractionMode;
    const char* szCursor;
    const char* szLabel;
    std::function<void()> worksOnNewServer;
};

class ModeRoadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        plantest::startRequestLog();
        // A modal dialog no case expects (the object library's edit dialog) is noted and closed,
        // so that it fails the case instead of holding the test.
        s_pModalWatch = new QTimer;
        QObject::connect(s_pModalWatch, &QTimer::timeout, [] {
            if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                s_unexpectedDialogs << pDialog->windowTitle();
                pDialog->reject();
            }
        });
        s_pModalWatch->start(20);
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
        delete s_pModalWatch;
        s_pModalWatch = nullptr;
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

    // The plan line and the user object the modes work on, the survey settings the inspection
    // mode changes, and the cursor and the mode label as the first modes leave them; the
    // position read-out on when bReadouts: a plain pointer move shows the position.
    void prepareModes(bool bReadouts = true)
    {
        m_pMeasure = action("Measure Distance");
        m_pRegion = action("Zoom to Region");
        m_pPoints = action("Toggle Point Selection mode");
        m_pPlanning = action("Toggle Planning mode");
        m_pObjects = action("Toggle User Objects mode");
        m_pPosition = action("Toggle Position Under Cursor");
        m_p3D = action("Enable 3D mode");
        ASSERT_TRUE(m_pMeasure && m_pRegion && m_pPoints && m_pPlanning && m_pObjects && m_pPosition && m_p3D);
        m_pPosition->setChecked(bReadouts);
        // A camera with a height: the switch back from 3-D ends with zoom steps from there.
        ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("QueryNavigationStateResponseMessage"),
                                           viewertest::navigationAnswer(s_nViewerId, 10, 20, 500, 500, 400, 0.8)));
        ASSERT_TRUE(viewertest::waitUntil([] {
            double dX = 0, dY = 0;
            s_pViewer->getCenter(dX, dY);
            return dX == 10 && dY == 20;
        }));
        m_pRegion->trigger();
        m_pMeasure->setChecked(true);
        m_pMeasure->setChecked(false);

        lib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
        lib().newDremmLine({0, 0, 0, 100, 0, 0, 200, 0, 0}, 0);
        int nLine = 0;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber && nLine == 0; ++n)
            if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
                nLine = n;
        ASSERT_NE(nLine, 0);
        m_nLineId = static_cast<quint64>(nLine);
        m_nVertex = plan_ids::kInnerVertexBase + 1000u * m_nLineId;
        m_strLineShown = lineShown();
        ASSERT_FALSE(m_strLineShown.isEmpty());
        m_nObject = s_pViewer->getObjectLibrary()->newDremmPoint({1.0f, 2.0f}, true, 0, false, QStringLiteral("kept"), 0);
        ASSERT_NE(m_nObject, 0u);
        m_lod = surveySetting(kGridLod);
        m_operation = surveySetting(kGridOperation);
        m_reported = QObject::connect(s_pViewer, &COrlexViewer::measureDistance,
                                      [this](QPoint& from, QPoint& to) { m_measured.append({from, to}); });
        settle();
    }

    void TearDown() override
    {
        QObject::disconnect(m_reported);
        if (m_pPosition)
            m_pPosition->setChecked(false);
        s_unexpectedDialogs.clear();
    }

    // The modes of the controller, plain navigation first.
    std::vector<Mode> modes()
    {
        const auto checked = [](QAction* pAction) { return [pAction] { return pAction->isChecked(); }; };
        const auto setChecked = [](QAction* pAction, bool bOn) { return [pAction, bOn] { pAction->setChecked(bOn); }; };
        const auto regionPending = [this] { return viewerState().value(QStringLiteral("cursor")).toString() == QLatin1String("Cross"); };
        const auto selectLine = [this] {
            pick(m_nLineId, 50, 0);
            EXPECT_TRUE(viewertest::waitUntil([&] { return lib().isSelected(m_nLineId); }));
        };
        // A drawing begun: the server's line reported as its first point is set.
        const auto beginDrawing = [this](double dX, double dY) {
            return [this, dX, dY] {
                measurement(++m_nMeasureLine, dX, dY, true);
                moveTo(dX + 20, dY);
            };
        };
        // A user-object menu entry away from objects.
        const auto objectsMenu = [this](const char* szEntry) { return [this, szEntry] { menu(0, QString::fromLatin1(szEntry)); }; };
        return {
            {"plain navigation", [] {}, [this] { button(1, 300, 300); }, [] {}, [] { return false; }, 1, "Default", "", nullptr},
            {"measuring", setChecked(m_pMeasure, true),
             [this] {
                 measurement(++m_nMeasureLine, 500, 500, true);
                 moveTo(520, 500);
             },
             setChecked(m_pMeasure, false), checked(m_pMeasure), 2, "Default", "Measuring",
             [this] {
                 // A new server numbers its measuring lines afresh: the first may have the id of
                 // the lost server's open one.
                 m_measured.clear();
                 measurement(m_nMeasureLine, 700, 500, true);
                 plantest::sendFinishedDrawing(harness(), s_nViewerId, m_nMeasureLine, {QPointF(700, 500), QPointF(800, 500)});
                 settle();
                 ASSERT_EQ(m_measured.size(), 1);
                 EXPECT_EQ(m_measured.first().first, QPoint(70000, 50000));
                 EXPECT_EQ(m_measured.first().second, QPoint(80000, 50000));
             }},
            // Zoom to Region has no off: the operator leaves it by taking another mode and leaving
            // that. A region not yet framed ends with the server it was asked of.
            {"zoom to region", [this] { m_pRegion->trigger(); },
             [this] {
                 click(0, 500, 500);
                 moveTo(600, 550);
             },
             [this] {
                 m_pMeasure->setChecked(true);
                 m_pMeasure->setChecked(false);
             },
             regionPending, 1, "Default", "", nullptr},
            // Point selection frames its regions as long as it is on.
            {"point selection", setChecked(m_pPoints, true),
             [this] {
                 click(0, 500, 500);
                 moveTo(600, 550);
             },
             setChecked(m_pPoints, false), checked(m_pPoints), 1, "Cross", "", nullptr},
            // In 3-D the points are selected with a drawn polygon.
            {"point selection in 3-D",
             [this] {
                 m_p3D->trigger();
                 m_pPoints->setChecked(true);
             },
             beginDrawing(450, 450),
             [this] {
                 m_pPoints->setChecked(false);
                 leave3D();
             },
             checked(m_p3D), 1, "Default", "", nullptr},
            {"planning, Move line", setChecked(m_pPlanning, true),
             [this, selectLine] {
                 selectLine();
                 menu(m_nLineId, QStringLiteral("Move line"));
                 moveTo(10, 10);
                 moveTo(30, 40);
             },
             setChecked(m_pPlanning, false), checked(m_pPlanning), 1, "Default", "Planning", nullptr},
            {"planning, Move point", setChecked(m_pPlanning, true),
             [this, selectLine] {
                 selectLine();
                 menu(m_nLineId, QStringLiteral("Move point"));
                 pick(m_nVertex, 100, 0);
                 moveTo(110, 40);
             },
             setChecked(m_pPlanning, false), checked(m_pPlanning), 1, "Default", "Planning", nullptr},
            {"planning, Delete point", setChecked(m_pPlanning, true),
             [this, selectLine] {
                 selectLine();
                 menu(m_nLineId, QStringLiteral("Delete point"));
             },
             setChecked(m_pPlanning, false), checked(m_pPlanning), 1, "Default", "Planning", nullptr},
            {"planning, New line", setChecked(m_pPlanning, true),
             [this, beginDrawing] {
                 menu(0, QStringLiteral("New line"));
                 beginDrawing(300, 300)();
             },
             setChecked(m_pPlanning, false), checked(m_pPlanning), 1, "Default", "Planning", nullptr},
            {"planning, New polygon", setChecked(m_pPlanning, true),
             [this, beginDrawing] {
                 menu(0, QStringLiteral("New polygon"));
                 beginDrawing(320, 300)();
             },
             setChecked(m_pPlanning, false), checked(m_pPlanning), 1, "Default", "Planning", nullptr},
            // The main station asks for a new plan line at any moment: a plan edit half made is
            // drawn back as the plan has it, whatever mode was on.
            {"planning asked for by the station",
             [this] {
                 view().addTvgplObject(QStringLiteral("LINE"));
                 EXPECT_EQ(lineShown(), m_strLineShown) << "the plan line as the plan has it";
             },
             beginDrawing(330, 300),
             [this] {
                 m_pMeasure->setChecked(true);
                 m_pMeasure->setChecked(false);
             },
             checked(m_pPlanning), 1, "Default", "Planning", nullptr},
            // The user objects' requests that wait for the next pick, and the drawings.
            {"user objects, Delete object", setChecked(m_pObjects, true), objectsMenu("Delete object"),
             setChecked(m_pObjects, false), checked(m_pObjects), 1, "Default", "Objects", nullptr},
            {"user objects, Edit object", setChecked(m_pObjects, true), objectsMenu("Edit object"),
             setChecked(m_pObjects, false), checked(m_pObjects), 1, "Default", "Objects", nullptr},
            {"user objects, Point", setChecked(m_pObjects, true), objectsMenu("Point"), setChecked(m_pObjects, false),
             checked(m_pObjects), 1, "Default", "Objects", nullptr},
            {"user objects, Create marker", setChecked(m_pObjects, true), objectsMenu("Create marker"),
             setChecked(m_pObjects, false), checked(m_pObjects), 1, "Default", "Objects", nullptr},
            {"user objects, Line", setChecked(m_pObjects, true),
             [objectsMenu, beginDrawing] {
                 objectsMenu("Line")();
                 beginDrawing(340, 300)();
             },
             setChecked(m_pObjects, false), checked(m_pObjects), 1, "Default", "Objects", nullptr},
            {"user objects, Polygon", setChecked(m_pObjects, true),
             [objectsMenu, beginDrawing] {
                 objectsMenu("Polygon")();
                 beginDrawing(360, 300)();
             },
             setChecked(m_pObjects, false), checked(m_pObjects), 1, "Default", "Objects", nullptr},
            // The cross-line calibration (no button in this view): a corridor line begun.
            {"calibration",
             [this] {
                 s_pViewer->toggleCalibMode(true);
                 m_bCalibrating = true;
             },
             [this, beginDrawing] {
                 menu(0, QStringLiteral("New Corridor"));
                 beginDrawing(380, 300)();
             },
             [this] {
                 s_pViewer->toggleCalibMode(false);
                 m_bCalibrating = false;
             },
             // A corridor begun leaves line drawing on for the next one.
             [this] { return m_bCalibrating; }, 2, "Default", "Calibrate", nullptr},
            // The position pick of a survey-line split: the operator picks the object.
            {"position select",
             [this] {
                 view().splitSurveyLine();
                 m_bPositionSelecting = true;
             },
             [this] { click(m_nObject, 1, 2); },
             [this] {
                 s_pViewer->togglePositionSelect(false);
                 m_bPositionSelecting = false;
             },
             [this] { return m_bPositionSelecting; }, 1, "Default", "", nullptr},
            {"plan polygon select",
             [this] {
                 view().onActionSelectTvgplPolygonToggled(true);
                 m_bTvgplSelecting = true;
             },
             [this] { click(0, 250, 250); },
             [this] {
                 view().onActionSelectTvgplPolygonToggled(false);
                 m_bTvgplSelecting = false;
             },
             [this] { return m_bTvgplSelecting; }, 1, "Default", "", nullptr},
            {"inspection",
             [this] {
                 view().onActionInspModeToggled(true);
                 m_bInspecting = true;
             },
             [] {},
             [this] {
                 view().onActionInspModeToggled(false);
                 m_bInspecting = false;
             },
             [this] { return m_bInspecting; }, 1, "Default", "", nullptr},
        };
    }

    // Back to 2-D, once the zoom steps that end the switch 1.5 s later have gone out.
    void leave3D()
    {
        const qint64 nFrom = harness().mark();
        m_p3D->trigger();
        EXPECT_TRUE(viewertest::waitUntil(
            [&] { return harness().received(QStringLiteral("SetCameraDataMessage"), nFrom).size() >= 3; }, 20000));
    }

    // A pointer move at (dX, 2000) shows the position read-out, or nothing without read-outs,
    // and sends nothing to the server.
    void expectReadoutOnMove(double dX, bool bReadouts = true)
    {
        const qint64 nFrom = harness().mark();
        const int nTips = s_prompter.tips.size();
        moveTo(dX, 2000);
        if (bReadouts)
            EXPECT_TRUE(viewertest::waitUntil([&] { return s_prompter.tips.size() > nTips; }));
        else
            settle();
        EXPECT_EQ(s_prompter.tips.mid(nTips),
                  bReadouts ? QStringList{QStringLiteral("East/North: %1, 2000").arg(dX)} : QStringList());
        harness().sync();
        EXPECT_EQ(harness().receivedTypes(nFrom, {QStringLiteral("QueryNavigationStateMessage")}), QStringList());
    }

    // The plan keeps its line, the user object is there as it was made, and no box, file dialog
    // or other dialog came.
    void expectPlanAndObjectsKept()
    {
        std::vector<float> points;
        QString strRuntime;
        lib().getPoints(m_nLineId, points, strRuntime);
        EXPECT_EQ(points, (std::vector<float>{0, 0, 100, 0, 200, 0})) << "the plan keeps its line";
        EXPECT_TRUE(s_pViewer->getObjectLibrary()->isPlanObject(m_nObject)) << "the user object is still there";
        EXPECT_TRUE(s_prompter.boxes.isEmpty()) << s_prompter.boxes.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(s_prompter.fileDialogs.isEmpty()) << s_prompter.fileDialogs.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(s_unexpectedDialogs.isEmpty()) << s_unexpectedDialogs.join(QLatin1Char('\n')).toStdString();
        s_prompter.boxes.clear();
        s_prompter.fileDialogs.clear();
        s_unexpectedDialogs.clear();
    }

    // Plain navigation: no mode on the server or in the survey settings, the pointer reports
    // as the read-outs need them, a pointer move gives the read-out (at dX) or nothing, and a
    // click on the user object does only what a click there does: it reports the position when
    // the read-out is on. Then the user-object, planning and measuring modes, taken afresh, take
    // a pick on the user object and on the plan line's vertex as a first pick and a pointer move
    // as a move before the first click: nothing of an earlier gesture waits in them.
    void expectPlainNavigation(double dX, bool bReadouts = true)
    {
        const QJsonObject viewer = viewerState();
        // 1 is plain navigation; the position pick ends in 0, which navigates and picks alike.
        EXPECT_LE(viewer.value(QStringLiteral("interactionMode")).toInt(), 1);
        EXPECT_EQ(viewer.value(QStringLiteral("cursor")).toString(), QStringLiteral("Default"));
        EXPECT_EQ(viewer.value(QStringLiteral("configuration")).toObject().value(QStringLiteral("NotifyMouseMove")).toString(),
                  bReadouts ? QStringLiteral("true") : QStringLiteral("false"));
        expectReadoutOnMove(dX, bReadouts);

        const qint64 nFrom = harness().mark();
        m_measured.clear();
        click(m_nObject, dX, 2100);
        settle();
        EXPECT_EQ(harness().receivedTypes(nFrom, {QStringLiteral("QueryNavigationStateMessage")}), QStringList());
        if (bReadouts) {
            ASSERT_EQ(m_measured.size(), 1);
            EXPECT_EQ(m_measured.first().first, QPoint(static_cast<int>(dX * 100), 210000));
            EXPECT_EQ(m_measured.first().second, QPoint(0, 0));
        } else {
            EXPECT_TRUE(m_measured.isEmpty());
        }

        // The second pick on the object unselects it.
        m_pObjects->setChecked(true);
        pick(m_nObject, 1, 2);
        pick(m_nObject, 1, 2);
        settle();
        m_pObjects->setChecked(false);
        m_pPlanning->setChecked(true);
        pick(m_nVertex, 100, 0);
        settle();
        m_pPlanning->setChecked(false);
        // Measuring measures nothing before its first click.
        m_pMeasure->setChecked(true);
        harness().sync();
        const qint64 nMeasuring = harness().mark();
        moveTo(dX, 2200);
        settle();
        harness().sync();
        EXPECT_EQ(harness().receivedTypes(nMeasuring, {QStringLiteral("QueryNavigationStateMessage")}), QStringList())
            << "measuring taken again";
        m_pMeasure->setChecked(false);
        harness().sync();
        expectPlanAndObjectsKept();
        EXPECT_EQ(surveySetting(kGridLod), m_lod);
        EXPECT_EQ(surveySetting(kGridOperation), m_operation);
    }

    // The plan line as the server draws it.
    QString lineShown()
    {
        harness().sync();
        for (const QJsonValue& value : harness().control().state().value(QStringLiteral("objects")).toArray())
            if (value.toObject().value(QStringLiteral("id")).toString() == QString::number(m_nLineId))
                return QString::fromUtf8(QJsonDocument(value.toObject().value(QStringLiteral("points")).toArray()).toJson(QJsonDocument::Compact));
        return QString();
    }

    // The mode label as the server shows it: its text, empty when hidden or not made.
    QString modeLabelShown()
    {
        harness().sync();
        for (const QJsonValue& value : harness().control().state().value(QStringLiteral("objects")).toArray()) {
            const QJsonObject object = value.toObject();
            if (object.value(QStringLiteral("kind")).toString() == QLatin1String("OverlayLabel")
                && object.value(QStringLiteral("visible")).toBool())
                return object.value(QStringLiteral("text")).toString();
        }
        return QString();
    }

    QAction* m_pMeasure = nullptr;
    QAction* m_pRegion = nullptr;
    QAction* m_pPoints = nullptr;
    QAction* m_pPlanning = nullptr;
    QAction* m_pObjects = nullptr;
    QAction* m_pPosition = nullptr;
    QAction* m_p3D = nullptr;
    quint64 m_nLineId = 0;
    quint64 m_nVertex = 0;
    QString m_strLineShown;
    std::uint64_t m_nObject = 0;
    QVariant m_lod;
    QVariant m_operation;
    quint64 m_nMeasureLine = 1ull << 48; // the server's own measuring lines
    bool m_bInspecting = false;
    bool m_bCalibrating = false;
    bool m_bPositionSelecting = false;
    bool m_bTvgplSelecting = false;
    QList<std::pair<QPoint, QPoint>> m_measured;
    QMetaObject::Connection m_reported;

    static viewertest::LiveMapView s_live;
    static COrlexViewer* s_pViewer;
    static int s_nViewerId;
    static CSettingsSurvey* s_poSettings;
    static plantest::ScriptedPrompter s_prompter;
    static CPrompter* s_pPrevious;
    static QTimer* s_pModalWatch;
    static QStringList s_unexpectedDialogs;
};

viewertest::LiveMapView ModeRoadsTest::s_live;
COrlexViewer* ModeRoadsTest::s_pViewer = nullptr;
int ModeRoadsTest::s_nViewerId = 0;
CSettingsSurvey* ModeRoadsTest::s_poSettings = nullptr;
plantest::ScriptedPrompter ModeRoadsTest::s_prompter;
CPrompter* ModeRoadsTest::s_pPrevious = nullptr;
QTimer* ModeRoadsTest::s_pModalWatch = nullptr;
QStringList ModeRoadsTest::s_unexpectedDialogs;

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

// Zoom to Region pressed under another mode: a rectangle starts only in plain navigation, so the
// press sends nothing (no cursor, the mode's gesture goes on) and the status line says why. Once
// the mode is left the way the status line says, the next press frames a region.
TEST_F(ModeRoadsTest, ZoomToRegionUnderAnotherModeSaysWhyAndChangesNothing)
{
    prepareModes();
    QSignalSpy status(&view(), QOverload<QString, int>::of(&CMapView2D::sigSetStatusText));
    const auto measureOnAndOff = [this] {
        m_pMeasure->setChecked(true);
        m_pMeasure->setChecked(false);
    };
    const quint64 nMeasured = ++m_nMeasureLine;
    const struct {
        const char* szMode;
        std::function<void()> enter;
        std::function<void()> leave;
        const char* szStatus;
    } aCases[] = {
        {"measuring, a measurement begun",
         [&] {
             m_pMeasure->setChecked(true);
             measurement(nMeasured, 500, 500, true);
         },
         [&] {
             // The measurement the press left alone ends as measurements do.
             m_measured.clear();
             plantest::sendFinishedDrawing(harness(), s_nViewerId, nMeasured, {QPointF(500, 500), QPointF(600, 500)});
             settle();
             ASSERT_EQ(m_measured.size(), 1);
             EXPECT_EQ(m_measured.first().second, QPoint(60000, 50000));
             m_pMeasure->setChecked(false);
         },
         "Zoom to Region works in plain navigation only: leave the Measuring mode first."},
        // The system's view has no Planning button: the station's request starts it.
        {"planning asked for by the station", [this] { view().addTvgplObject(QStringLiteral("LINE")); }, measureOnAndOff,
         "Zoom to Region works in plain navigation only: leave the Planning mode first (Measure Distance on and off ends it)."},
        {"user objects", [this] { m_pObjects->setChecked(true); }, [this] { m_pObjects->setChecked(false); },
         "Zoom to Region works in plain navigation only: leave the Objects mode first."},
        {"calibration", [] { s_pViewer->toggleCalibMode(true); }, [] { s_pViewer->toggleCalibMode(false); },
         "Zoom to Region works in plain navigation only: leave the Calibrate mode first."},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szMode);
        c.enter();
        settle();
        harness().sync();
        status.clear();
        const qint64 nFrom = harness().mark();
        m_pRegion->trigger();
        harness().sync();
        EXPECT_EQ(harness().receivedTypes(nFrom, {QStringLiteral("QueryNavigationStateMessage")}), QStringList());
        ASSERT_EQ(status.size(), 1);
        EXPECT_EQ(status.first().first().toString(), QString::fromLatin1(c.szStatus));
        EXPECT_EQ(viewerState().value(QStringLiteral("cursor")).toString(), QStringLiteral("Default"));
        c.leave();
        settle();

        m_pRegion->trigger();
        EXPECT_EQ(viewerState().value(QStringLiteral("cursor")).toString(), QStringLiteral("Cross"));
        const qint64 nRegion = harness().mark();
        click(0, 100, 100);
        click(0, 300, 200);
        settle();
        const QList<viewertest::LoggedBody> cameras = harness().receivedBodies(QStringLiteral("SetCameraDataMessage"), nRegion);
        ASSERT_EQ(cameras.size(), 1);
        EXPECT_EQ(cameras.first().structAt(3, 0).number(0, 6), 200.0);
        EXPECT_EQ(viewerState().value(QStringLiteral("cursor")).toString(), QStringLiteral("Default"));
    }
    EXPECT_TRUE(s_unexpectedDialogs.isEmpty()) << s_unexpectedDialogs.join(QLatin1Char('\n')).toStdString();
}

// The mode test: for every ordered pair of the controller's modes, the first is entered and its
// gesture started half-way, the second is taken and the view goes back to plain navigation (the
// modes still on are left). Then the scene is as it was, the pointer is reported as the read-outs
// need it, a pointer move gives the position read-out or nothing, a click on the user object does
// only what a click in plain navigation does, and the planning and user-object modes taken again
// hold nothing of the first. Once with the position read-out on, once with the read-outs off.
TEST_F(ModeRoadsTest, EveryOrderedPairOfModesEndsInPlainNavigation)
{
    for (const bool bReadouts : {true, false}) {
        SCOPED_TRACE(bReadouts ? "position read-out on" : "read-outs off");
        prepareModes(bReadouts);
        const std::vector<Mode> aModes = modes();
        std::map<QString, QString> before = scene();
        int nPair = 0;
        for (const Mode& first : aModes) {
            for (const Mode& second : aModes) {
                if (&first == &second)
                    continue;
                SCOPED_TRACE(std::string(first.szName) + ", then " + second.szName);
                ++nPair;
                first.enter();
                first.startGesture();
                settle();
                second.enter();
                second.leave();
                if (first.isOn())
                    first.leave();
                settle();

                expectPlainNavigation(1000 + nPair, bReadouts);
                const std::map<QString, QString> after = scene();
                EXPECT_EQ(after, before) << "the view holds what it held before";
                // One pair's leftovers fail that pair only.
                before = after;
            }
        }
        EXPECT_EQ(nPair, 21 * 20);
        QObject::disconnect(m_reported);
    }
}

// A viewer server lost in the middle of a gesture: for every mode, its gesture is started
// half-way, the server is killed and a new one started. On the new server the mode is on as the
// operator set it and its gesture is gone: a pointer move gives the read-out, picks on the plan
// line's vertex and on the user object change neither, a measurement is measured. Left, the mode
// ends in plain navigation with the scene the mode leaves without a restart.
TEST_F(ModeRoadsTest, EveryModeAcrossAViewerRestartEndsInPlainNavigation)
{
    prepareModes();
    int nCase = 0;
    for (const Mode& mode : modes()) {
        SCOPED_TRACE(mode.szName);
        ++nCase;
        mode.enter();
        mode.leave();
        settle();
        expectPlainNavigation(2000 + nCase);
        const QStringList before = viewertest::sceneDump(harness().control());

        mode.enter();
        mode.startGesture();
        settle();
        // The new server comes at once: the test waits for no pipe.
        ASSERT_TRUE(harness().replaceServer(s_pViewer, false));
        s_nViewerId = viewerState().value(QStringLiteral("id")).toInt();

        const QJsonObject viewer = viewerState();
        EXPECT_EQ(viewer.value(QStringLiteral("interactionMode")).toInt(), mode.nInteractionMode);
        EXPECT_EQ(viewer.value(QStringLiteral("cursor")).toString(), QString::fromLatin1(mode.szCursor));
        EXPECT_EQ(viewer.value(QStringLiteral("configuration")).toObject().value(QStringLiteral("NotifyMouseMove")).toString(),
                  QStringLiteral("true"));
        EXPECT_EQ(modeLabelShown(), QString::fromLatin1(mode.szLabel));
        expectReadoutOnMove(3000 + nCase);
        // In user-object mode the first pick on the object selects it, the second unselects it.
        for (const quint64 nId : {m_nVertex, quint64{m_nObject}, quint64{m_nObject}})
            pick(nId, 100, 0);
        settle();
        expectPlanAndObjectsKept();
        if (mode.worksOnNewServer)
            mode.worksOnNewServer();

        if (mode.isOn())
            mode.leave();
        settle();
        expectPlainNavigation(4000 + nCase);
        const QStringList after = viewertest::sceneDump(harness().control());
        EXPECT_EQ(viewertest::missingFrom(before, after), QStringList()) << "shown before the restart only";
        EXPECT_EQ(viewertest::missingFrom(after, before), QStringList()) << "shown after the restart only";
    }
}

} // namespace
