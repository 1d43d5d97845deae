// The map view's own decisions against a live controller and the stand-in viewer server: moving
// to and following the vessel, the rotate menu, zoom to a typed area, the inspection mode, new
// plan objects asked for by the runtime link, splitting a survey line and the pointer read-out.
// The view holds the controller: one view for the suite, the tests run in the order written.
#include "ControllerHarness.h"
#include "LiveMapView.h"
#include "ViewerEvents.h"

#include "MapView/MapView2D.h"
#include "MapView/QaSurveyManager.h"
#include "MapView/SettingsSurvey.h"
#include "MapView/ZoomDlg.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"
#include "QtAppFramework/SettingsManager.h"
#include "test_desktop_locale.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using viewertest::bodyOf;
using viewertest::LoggedBody;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The survey setting of the grids' level of detail.
constexpr int kGridLod = 7;

// Answers the view's dialogs and counts what it asked.
class ScriptedPrompter : public CPrompter {
public:
    bool getInt(QWidget*, const QString& strTitle, const QString& strLabel, int nValue, int nMin, int nMax, int nStep,
                int& nOut) override
    {
        m_lstAsked << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(strTitle, strLabel).arg(nValue).arg(nMin).arg(nMax).arg(nStep);
        if (m_nAngle < 0)
            return false;
        nOut = m_nAngle;
        return true;
    }
    int execDialog(QDialog& dialog) override
    {
        auto& oZoom = dynamic_cast<CZoomDlg&>(dialog);
        oZoom.edtLat->setText(m_strLatitude);
        oZoom.edtLon->setText(m_strLongitude);
        oZoom.spnScale->setValue(m_nScale);
        return m_bAccept ? QDialog::Accepted : QDialog::Rejected;
    }
    QMessageBox::StandardButton warning(QWidget*, const QString& strTitle, const QString& strText,
                                        QMessageBox::StandardButtons) override
    {
        m_lstWarnings << strTitle + QLatin1Char('|') + strText;
        return QMessageBox::Ok;
    }

    int m_nAngle = -1; // below 0: cancelled
    QString m_strLatitude;
    QString m_strLongitude;
    int m_nScale = 10000;
    bool m_bAccept = true;
    QStringList m_lstAsked;
    QStringList m_lstWarnings;
};

class MapViewLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        viewertest::LiveMapView live;
        const bool bStarted = viewertest::startLiveMapView(live);
        s_pHarness = live.pHarness;
        s_pViewer = live.pViewer;
        s_pHost = live.pHost;
        s_pView = live.pView;
        s_nViewerId = live.nViewerId;
        ASSERT_TRUE(bStarted);

        s_poSettings = new CSettingsSurvey(1, QStringLiteral("Survey"), nullptr);
        CSettingsManager::instance()->addGroup(s_poSettings);
        s_pPrevious = CPrompter::install(&s_prompter);

        // The vessel at (5100 m, 3000 m), heading east; the camera near it.
        s_pViewer->getShipModel()->updateVessel(510000, 300000, 9000, QStringLiteral("GPS1:2040_1"));
        s_pViewer->setVesselPositionArrived();
        s_pHarness->sync();
    }
    static void TearDownTestSuite()
    {
        CPrompter::install(s_pPrevious);
        // The view takes the controller with it.
        delete s_pHost;
        s_pHost = nullptr;
        delete s_poSettings;
        delete s_pHarness;
    }

    viewertest::ControllerHarness& harness() { return *s_pHarness; }
    CMapView2D& view() { return *s_pView; }

    qint64 markNow()
    {
        harness().sync();
        return harness().mark();
    }

    QList<LoggedBody> sent(const char* szType, qint64 nFrom) { return harness().receivedBodies(QLatin1String(szType), nFrom); }

    // Sends a navigation answer and waits until the controller has taken it.
    void answer(double dViewportHeight, double dX, double dY)
    {
        const double dUniqueX = dX + 1e-6 * ++s_nAnswers;
        ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("QueryNavigationStateResponseMessage"),
                                           viewertest::navigationAnswer(s_nViewerId, dUniqueX, dY, 1000, 500, dViewportHeight, 0.8)));
        ASSERT_TRUE(viewertest::waitUntil([&] {
            double dCx = 0, dCy = 0;
            s_pViewer->getCenter(dCx, dCy);
            return dCx == dUniqueX;
        }));
    }

    QAction* viewAction(const QString& strNameOrText)
    {
        for (QAction* pAction : view().findChildren<QAction*>())
            if (pAction->objectName() == strNameOrText || pAction->text() == strNameOrText)
                return pAction;
        return nullptr;
    }

    QString configuration(const char* szKey)
    {
        harness().sync();
        return harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(
            QStringLiteral("configuration")).toObject().value(QLatin1String(szKey)).toString();
    }

    static QList<int> interactionModes(const QList<LoggedBody>& lstModes)
    {
        QList<int> lstValues;
        for (const LoggedBody& oMode : lstModes)
            lstValues << static_cast<int>(oMode.number(oMode.ownLevel(), 0, 1.0)); // 1, the default, is left out
        return lstValues;
    }

    // The z part of the orientation of a camera or preset's camera data: -sin(heading / 2).
    static double turn(const LoggedBody& oCameraData) { return oCameraData.structAt(0, 4).number(0, 2); }

    static viewertest::ControllerHarness* s_pHarness;
    static COrlexViewer* s_pViewer;
    static QWidget* s_pHost;
    static CMapView2D* s_pView;
    static int s_nViewerId;
    static int s_nAnswers;
    static CSettingsSurvey* s_poSettings;
    static ScriptedPrompter s_prompter;
    static CPrompter* s_pPrevious;
};

viewertest::ControllerHarness* MapViewLiveTest::s_pHarness = nullptr;
COrlexViewer* MapViewLiveTest::s_pViewer = nullptr;
QWidget* MapViewLiveTest::s_pHost = nullptr;
CMapView2D* MapViewLiveTest::s_pView = nullptr;
int MapViewLiveTest::s_nViewerId = 0;
int MapViewLiveTest::s_nAnswers = 0;
CSettingsSurvey* MapViewLiveTest::s_poSettings = nullptr;
ScriptedPrompter MapViewLiveTest::s_prompter;
CPrompter* MapViewLiveTest::s_pPrevious = nullptr;

// A move asked for moves the camera to the vessel; a move not asked for (the runtime link's tick)
// only turns the view, unless the vessel is followed: then it moves the camera, turned as the
// rotation mode says. The offsets of the longer forms change nothing.
TEST_F(MapViewLiveTest, MovesToTheVesselFollowTheFollowRule)
{
    answer(400, 5000, 2950);
    s_pViewer->rotateView(3, 30);
    const double dTurned = -std::sin(kPi / 12);
    struct Case {
        const char* szCall;
        std::function<void(CMapView2D&)> call;
        int nMoves;
        int nTurns;
    };
    const Case aCases[] = {
        {"moveToVessel(true)", [](CMapView2D& v) { v.moveToVessel(true); }, 1, 0},
        {"moveToVessel(true, 50)", [](CMapView2D& v) { v.moveToVessel(true, 50); }, 1, 0},
        {"moveToVessel(true, 50, -70)", [](CMapView2D& v) { v.moveToVessel(true, 50, -70); }, 1, 0},
        {"moveToVessel(false)", [](CMapView2D& v) { v.moveToVessel(false); }, 0, 1},
        {"moveToVessel(false, 50)", [](CMapView2D& v) { v.moveToVessel(false, 50); }, 0, 1},
        {"moveToVessel(false, 50, -70)", [](CMapView2D& v) { v.moveToVessel(false, 50, -70); }, 0, 1},
    };
    const auto check = [&](const Case& oCase, const char* szFollowing) -> QList<LoggedBody> {
        SCOPED_TRACE(std::string(oCase.szCall) + szFollowing);
        const qint64 nFrom = markNow();
        oCase.call(view());
        const QList<LoggedBody> lstMoves = sent("SetNavigationPresetMessage", nFrom);
        const QList<LoggedBody> lstTurns = sent("SetCameraDataMessage", nFrom);
        EXPECT_EQ(lstMoves.size(), oCase.nMoves);
        EXPECT_EQ(lstTurns.size(), oCase.nTurns);
        for (const LoggedBody& oMove : lstMoves)
            EXPECT_NEAR(turn(oMove.structAt(3, 1)), dTurned, 1e-6);
        for (const LoggedBody& oTurn : lstTurns)
            EXPECT_NEAR(turn(oTurn.structAt(3, 0)), dTurned, 1e-6);
        return lstMoves;
    };

    ASSERT_FALSE(view().isFollowingShip());
    for (const Case& oCase : aCases) {
        const QList<LoggedBody> lstMoves = check(oCase, " not following");
        // Not following: the vessel is centred.
        for (const LoggedBody& oMove : lstMoves)
            EXPECT_EQ(oMove.structAt(3, 1).position(0, 3), (std::array<double, 3>{5100, 3000, 1000}));
    }

    // Follow Vessel on (the main window's toggle checks the action): the next answer places the
    // camera, and from then on every move keeps the vessel where the operator had it.
    QAction* pFollow = viewAction(QStringLiteral("actionFollowShip"));
    ASSERT_NE(pFollow, nullptr);
    qint64 nFrom = markNow();
    view().toggleFollowShip(true);
    EXPECT_TRUE(pFollow->isChecked());
    EXPECT_TRUE(view().isFollowingShip());
    answer(400, 5000, 2950);
    EXPECT_EQ(sent("SetNavigationPresetMessage", nFrom).size(), 1);
    for (const Case& oCase : aCases)
        check({oCase.szCall, oCase.call, 1, 0}, " following");

    // Off through the action: nothing moves, and the ticks only turn the view again.
    nFrom = markNow();
    pFollow->setChecked(false);
    EXPECT_FALSE(view().isFollowingShip());
    EXPECT_TRUE(sent("SetNavigationPresetMessage", nFrom).isEmpty());
    check(aCases[3], " after following");
    s_pViewer->rotateView(0, 0);
}

// The rotate menu's entries: the manual entry asks for the angle and takes 0 when cancelled.
TEST_F(MapViewLiveTest, TheRotateMenuTurnsTheViewByItsMode)
{
    QMenu* pMenu = nullptr;
    for (QToolButton* pButton : view().toolBar()->findChildren<QToolButton*>())
        if (pButton->toolTip() == QLatin1String("Rotate mode"))
            pMenu = pButton->menu();
    ASSERT_NE(pMenu, nullptr);
    ASSERT_EQ(pMenu->actions().size(), 4);
    answer(400, 5000, 2950);
    struct Case {
        int nEntry;
        int nAngle; // the operator's answer; below 0 cancels
        bool bAsked;
        int nTurns; // the next tick's turns: none while the view stays north up
        double dTurn; // of the next tick's turn
    };
    // Cancel leaves the rotation as it was.
    const Case aCases[] = {
        {3, -1, true, 0, 0.0},
        {3, 45, true, 1, -std::sin(kPi / 8)},
        {3, -1, true, 1, -std::sin(kPi / 8)},
        {3, 0, true, 1, 0.0},
        {1, 45, false, 1, -std::sin(kPi / 4)}, // the vessel's heading, 90 degrees
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(QStringLiteral("entry %1, answer %2").arg(oCase.nEntry).arg(oCase.nAngle).toStdString());
        s_prompter.m_lstAsked.clear();
        s_prompter.m_nAngle = oCase.nAngle;
        pMenu->actions().at(oCase.nEntry)->trigger();
        EXPECT_EQ(s_prompter.m_lstAsked,
                  oCase.bAsked ? QStringList{QStringLiteral("Set rotation angle|Degrees:|0|0|359|1")} : QStringList());
        const qint64 nFrom = markNow();
        view().moveToVessel(false);
        const QList<LoggedBody> lstTurns = sent("SetCameraDataMessage", nFrom);
        ASSERT_EQ(lstTurns.size(), oCase.nTurns);
        if (!lstTurns.isEmpty()) {
            EXPECT_NEAR(turn(lstTurns.first().structAt(3, 0)), oCase.dTurn, 1e-6);
        }
    }
    // North up turns the view back at once; the ticks leave it so.
    qint64 nFrom = markNow();
    pMenu->actions().at(0)->trigger();
    const QList<LoggedBody> lstNorth = sent("SetCameraDataMessage", nFrom);
    ASSERT_EQ(lstNorth.size(), 1);
    EXPECT_EQ(turn(lstNorth.first().structAt(3, 0)), 0.0);
    nFrom = markNow();
    view().moveToVessel(false);
    EXPECT_TRUE(sent("SetCameraDataMessage", nFrom).isEmpty());
}

// Zoom to Area: the camera goes to the typed position with the scale's viewport; a position off
// the globe or a cancelled dialog leaves it.
TEST_F(MapViewLiveTest, ZoomToAreaMovesTheCameraToThePositionAtTheScale)
{
    CProjection* pProjection = CProjection::instance();
    ASSERT_NE(pProjection, nullptr);
    const QDesktopWidget* pDesktop = QApplication::desktop();
    // Metres of the world per screen height of the map pane at scale 1.
    const double dHeight = static_cast<float>(pDesktop->heightMM()) / 10.0f / pDesktop->height() * view().frame()->height() / 100.0;
    ASSERT_GT(dHeight, 0.0);
    // The controller takes the view's height with a navigation answer (the first after a
    // toolbar scale only updates the camera).
    for (int n = 0; n < 2; ++n)
        ASSERT_NO_FATAL_FAILURE(answer(400, 5000, 3000));
    const QString strOutside = QStringLiteral("Invalid position|Position must be within 0.0-90.0 deg N/S and "
                                              "0.0-180.0 deg E/W.\n Use '-' for S and W");
    const QString strNoNumber = QStringLiteral("Invalid position|Give the latitude and longitude in decimal degrees, as 59.1 "
                                               "and 10.25.\n Use '-' for S and W");
    struct Case {
        const char* szDesktop;
        const char* szLatitude;
        const char* szLongitude;
        int nScale;
        bool bAccept;
        double dLatitude; // where the camera goes; NAN: nowhere
        double dLongitude;
        const QString* pstrWarned;
    };
    const Case aCases[] = {
        {"C", "59.5", "10.25", 5000, true, 59.5, 10.25, nullptr},
        {"C", "-33.5", "-70.25", 20000, true, -33.5, -70.25, nullptr},
        {"C", "90.5", "10", 5000, true, NAN, NAN, &strOutside},
        {"C", "10", "-180.5", 5000, true, NAN, NAN, &strOutside},
        {"C", "59.5", "10.25", 5000, false, NAN, NAN, nullptr},
        // As typed on a desktop that writes a decimal comma: never 59 or 595.
        {"nb_NO", "59,5", "10,25", 5000, true, 59.5, 10.25, nullptr},
        {"nb_NO", "-33.5", "-70,25", 20000, true, -33.5, -70.25, nullptr},
        {"C", "59,5", "10.25", 5000, true, NAN, NAN, &strNoNumber},
        {"C", "", "10.25", 5000, true, NAN, NAN, &strNoNumber},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(std::string(oCase.szDesktop) + ": " + oCase.szLatitude + " " + oCase.szLongitude + (oCase.bAccept ? "" : " cancelled"));
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        s_prompter.m_strLatitude = QLatin1String(oCase.szLatitude);
        s_prompter.m_strLongitude = QLatin1String(oCase.szLongitude);
        s_prompter.m_nScale = oCase.nScale;
        s_prompter.m_bAccept = oCase.bAccept;
        s_prompter.m_lstWarnings.clear();
        const qint64 nFrom = markNow();
        viewAction(QStringLiteral("Zoom to Area"))->trigger();
        const QList<LoggedBody> lstMoves = sent("SetCameraDataMessage", nFrom);
        EXPECT_EQ(s_prompter.m_lstWarnings, oCase.pstrWarned ? QStringList{*oCase.pstrWarned} : QStringList());
        const bool bMoves = !std::isnan(oCase.dLatitude);
        ASSERT_EQ(lstMoves.size(), bMoves ? 1 : 0);
        if (!bMoves)
            continue;
        double dNorth = 0;
        double dEast = 0;
        ASSERT_EQ(pProjection->toProjected(oCase.dLatitude, oCase.dLongitude, dNorth, dEast), 0);
        const LoggedBody oData = lstMoves.first().structAt(3, 0);
        EXPECT_NEAR(oData.position(0, 1)[0], dEast / 100.0, 0.01);
        EXPECT_NEAR(oData.position(0, 1)[1], dNorth / 100.0, 0.01);
        EXPECT_NEAR(oData.number(0, 6), dHeight * oCase.nScale, 1e-6 * dHeight * oCase.nScale);
    }
    s_prompter.m_bAccept = true;
}

// The inspection mode shows the grids at level of detail 1 by their median, and puts back what
// the operator had when it ends, each time it ends.
TEST_F(MapViewLiveTest, InspectionModeKeepsAndRestoresTheGridSettings)
{
    CSettingsManager* pSettings = CSettingsManager::instance();
    const auto values = [&] {
        QVariant vLod;
        QVariant vOperation;
        pSettings->getValue(Survey, kGridLod, vLod, false);
        pSettings->getValue(Survey, CSettingsSurvey::GridOperation, vOperation, false);
        return std::make_pair(vLod.toInt(), vOperation.toInt());
    };
    pSettings->setValue(Survey, kGridLod, 3, true);
    pSettings->setValue(Survey, CSettingsSurvey::GridOperation, 0, true);

    view().onActionInspModeToggled(true);
    EXPECT_EQ(values(), std::make_pair(1, 1));
    pSettings->setValue(Survey, kGridLod, 2, true);
    view().onActionInspModeToggled(false);
    EXPECT_EQ(values(), std::make_pair(3, 0));
    pSettings->setValue(Survey, kGridLod, 2, true);
    view().onActionInspModeToggled(false);
    EXPECT_EQ(values(), std::make_pair(3, 0));
}

// The runtime link's new plan object: a line for "LINE", a polygon for anything else; the drawing
// that follows reaches the planning library as that kind. Calibration mode is left for it.
TEST_F(MapViewLiveTest, NewPlanObjectsAskedForAreDrawnIntoTheLibrary)
{
    s_pViewer->togglePlanMode(true, -1);
    const std::shared_ptr<CPlanningLib> pLib = s_pViewer->getPlanningInterf()->getPlanningLib();
    ASSERT_NE(pLib, nullptr);
    struct Case {
        const char* szWhat;
        std::function<void(CMapView2D&)> ask;
        int nClass; // 0 plan line, 5 plan polygon
    };
    const Case aCases[] = {
        {"LINE", [](CMapView2D& v) { v.addTvgplObject(QStringLiteral("LINE")); }, 0},
        {"POLYGON", [](CMapView2D& v) { v.addTvgplObject(QStringLiteral("POLYGON")); }, 5},
        {"line", [](CMapView2D& v) { v.addTvgplObject(QStringLiteral("line")); }, 5},
        {"New line", [](CMapView2D& v) { v.onActionPlanningNewLine(); }, 0},
        {"New polygon", [](CMapView2D& v) { v.onActionPlanningNewPoly(); }, 5},
    };
    quint64 nDrawn = 9000000;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        s_pViewer->toggleCalibMode(true);
        QSignalSpy stopped(s_pViewer, &COrlexViewer::stopCalib);
        qint64 nFrom = markNow();
        oCase.ask(view());
        EXPECT_EQ(stopped.size(), 1);
        // Drawing mode: points are added until the drawing ends.
        const QList<int> lstModes = interactionModes(sent("SetInteractionModeMessage", nFrom));
        ASSERT_FALSE(lstModes.isEmpty());
        EXPECT_EQ(lstModes.last(), 3);

        // The drawing ends: the points go to the library, the server's line goes.
        QList<int> lstBefore;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (pLib->isPlanObject(static_cast<std::uint64_t>(n)) >= 0)
                lstBefore << n;
        nFrom = markNow();
        plantest::sendFinishedDrawing(harness(), s_nViewerId, ++nDrawn, {QPointF(10, 20), QPointF(110, 20), QPointF(110, 120)});
        ASSERT_TRUE(harness().waitReceived(QStringLiteral("DestroyObjectMessage"), nFrom));
        EXPECT_EQ(sent("DestroyObjectMessage", nFrom).last().number(1, 0), static_cast<double>(nDrawn));
        int nNew = 0;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (pLib->isPlanObject(static_cast<std::uint64_t>(n)) >= 0 && !lstBefore.contains(n))
                nNew = n;
        ASSERT_NE(nNew, 0);
        EXPECT_EQ(pLib->isPlanObject(static_cast<std::uint64_t>(nNew)), oCase.nClass);
        std::vector<float> vPoints;
        QString strRuntime;
        pLib->getPoints(static_cast<std::uint64_t>(nNew), vPoints, strRuntime);
        EXPECT_EQ(vPoints, (std::vector<float>{10, 20, 110, 20, 110, 120}));
    }
    s_pViewer->togglePlanMode(false, -1);
}

// Splitting a survey line: the next picked position becomes the split command (which has no
// transport and is logged as dropped); the pick after it is no longer taken.
TEST_F(MapViewLiveTest, SplittingASurveyLineTakesTheNextPickedPosition)
{
    CProjection* pProjection = CProjection::instance();
    ASSERT_NE(pProjection, nullptr);
    double dNorth = 0;
    double dEast = 0;
    ASSERT_EQ(pProjection->toProjected(59.5, -10.25, dNorth, dEast), 0);
    QSignalSpy logged(CQaSurveyManager::instance(), &CQaSurveyManager::msgToFile);

    qint64 nFrom = markNow();
    view().splitSurveyLine();
    EXPECT_EQ(interactionModes(sent("SetInteractionModeMessage", nFrom)), QList<int>{1});
    nFrom = markNow();
    emit s_pViewer->selectedPosition(dEast / 100.0, dNorth / 100.0);
    EXPECT_EQ(interactionModes(sent("SetInteractionModeMessage", nFrom)), QList<int>{0});
    QStringList lstSplits;
    for (const QList<QVariant>& lstArgs : logged)
        if (lstArgs.at(0).toString().contains(QLatin1String("SURVEY_LINE_OPERATION")))
            lstSplits << lstArgs.at(0).toString();
    ASSERT_EQ(lstSplits.size(), 1);
    const QRegularExpressionMatch oMatch =
        QRegularExpression(QStringLiteral("\\$PQQEL,SURVEY_LINE_OPERATION,SPLIT,POSITION_LATITUDE=(-?\\d+\\.\\d{10});"
                                          "POSITION_LONGITUDE=(-?\\d+\\.\\d{10})$"))
            .match(lstSplits.first());
    ASSERT_TRUE(oMatch.hasMatch()) << lstSplits.first().toStdString();
    EXPECT_NEAR(oMatch.captured(1).toDouble(), 59.5, 1e-7);
    EXPECT_NEAR(oMatch.captured(2).toDouble(), -10.25, 1e-7);

    logged.clear();
    nFrom = markNow();
    emit s_pViewer->selectedPosition(dEast / 100.0, dNorth / 100.0);
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_TRUE(sent("SetInteractionModeMessage", nFrom).isEmpty());
}

// Position Under Cursor: on, the viewer reports pointer moves; off, it stops and the pane's read-out
// is cleared.
TEST_F(MapViewLiveTest, PositionUnderCursorOffClearsTheReadOut)
{
    QWidget oStatus;
    QLabel oLabel(&oStatus);
    QProgressBar oProgress(&oStatus);
    view().setStatusWidgets(&oLabel, &oProgress);
    QAction* pAction = viewAction(QStringLiteral("Toggle Position Under Cursor"));
    ASSERT_NE(pAction, nullptr);

    pAction->setChecked(true);
    EXPECT_EQ(configuration("NotifyMouseMove"), QStringLiteral("true"));
    view().updatePositionUnderCursor(QPoint(123456, -5));
    EXPECT_EQ(oLabel.text(), QStringLiteral("1234.56 -0.05"));
    pAction->setChecked(false);
    EXPECT_EQ(configuration("NotifyMouseMove"), QStringLiteral("false"));
    EXPECT_TRUE(oLabel.text().isEmpty());
    view().setStatusWidgets(nullptr, nullptr);
}

} // namespace
