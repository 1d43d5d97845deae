// The map view without a viewer server: its tool bar, the mode rule, the zoom dialog and its
// checks, the status countdown and the map windows' relays.
#include "MapView/MapView2D.h"
#include "MapView/QaMapView2D.h"
#include "MapView/QaMapViewManager.h"
#include "MapView/QaMapViewer.h"
#include "MapView/ZoomDlg.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "QtAppFramework/QtLogger.h"
#include "QtAppFramework/SettingsGroup.h"
#include "QtAppFramework/SettingsManager.h"
#include "test_desktop_locale.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

#include <climits>
#include <QToolBar>
#include <QToolButton>
#include <QValidator>
#include <QWidgetAction>

#include <functional>
#include <memory>

namespace {

// The controller is gone for this process: every view is built without one.
class NoViewerEnvironment : public ::testing::Environment {
public:
    // SetUp runs once, before the first test of the process. It drops the controller singleton, so
    // each CMapView2D built in this file comes up with no controller to find or embed.
    void SetUp() override { COrlexViewer::destroyInstance(); }
};
// A namespace-scope initializer registers the environment before main runs tests. gtest takes
// ownership of it; the returned pointer is kept only so the call is made.
const auto* const s_poEnvironment = ::testing::AddGlobalTestEnvironment(new NoViewerEnvironment);

// The tool bar as a list: action texts, "|" for separators, "[tool tip]" for tool buttons.
QStringList toolBarEntries(const CMapView2D& oView)
{
    QStringList lstEntries;
    // Each tool bar action becomes one entry, in tool bar order. A QToolButton whose default
    // action is not this action is a widget held by the action, so it is named by its tool tip in
    // brackets. An action with empty text falls back to its objectName, which is how
    // "actionFollowShip" appears in the expected lists.
    for (QAction* poAction : oView.toolBar()->actions()) {
        if (poAction->isSeparator())
            lstEntries << QStringLiteral("|");
        else if (auto* poButton = qobject_cast<QToolButton*>(oView.toolBar()->widgetForAction(poAction));
                 poButton && poButton->defaultAction() != poAction)
            lstEntries << QLatin1Char('[') + poButton->toolTip() + QLatin1Char(']');
        else
            lstEntries << (poAction->text().isEmpty() ? poAction->objectName() : poAction->text());
    }
    return lstEntries;
}

QAction* actionNamed(const CMapView2D& oView, const QString& strText)
{
    // The search covers every QAction below the view, not just the tool bar, and returns the first
    // whose visible text matches, or nullptr. Tests therefore look entries up by the same text the
    // tool bar list shows.
    for (QAction* poAction : oView.findChildren<QAction*>())
        if (poAction->text() == strText)
            return poAction;
    return nullptr;
}

QMenu* buttonMenu(const CMapView2D& oView, const QString& strToolTip)
{
    // The tool bar is searched for a tool button by tool tip, and that button's own menu is
    // returned. The result is nullptr when no button carries the tip.
    for (QToolButton* poButton : oView.toolBar()->findChildren<QToolButton*>())
        if (poButton->toolTip() == strToolTip)
            return poButton->menu();
    return nullptr;
}

TEST(MapViewToolBar, EntriesInOrderForEachToolSet)
{
    // The bracketed strings are tool tips of the widget buttons, written the way toolBarEntries
    // renders them.
    const QString strRotate = QStringLiteral("[Rotate mode]");
    const QString strTerrain = QStringLiteral("[Select the Terrain propery to view]");
    const QStringList lstZoom = {QStringLiteral("Zoom to World"), QStringLiteral("Zoom to Region"),
                                 QStringLiteral("Zoom to Area"), QStringLiteral("|"),
                                 QStringLiteral("Measure Distance"), QStringLiteral("Toggle Depth Under Cursor"),
                                 QStringLiteral("Toggle Position Under Cursor"), QStringLiteral("|")};
    const QStringList lstVessel = {QStringLiteral("actionFollowShip"), QStringLiteral("Move to Vessel"), strRotate};
    const QStringList lstTail = {QStringLiteral("Show/Hide depth tail"), QStringLiteral("RT"),
                                 QStringLiteral("Save position")};
    const QStringList lstModes = {QStringLiteral("Toggle Planning mode"), QStringLiteral("Toggle User Objects mode"),
                                  QStringLiteral("Toggle Point Selection mode")};
    const QStringList lstQa = {
        QStringLiteral("Toggle Point Selection mode"), QStringLiteral("Cross Line"),
        QStringLiteral("Load Process Points From File"), QStringLiteral("Save Process Points To File"),
        QStringLiteral("|"), QStringLiteral("Select Position Lines"), QStringLiteral("Select Position Points"),
        QStringLiteral("Select Position Rectangle"), QStringLiteral("Select Position Polygon"), QStringLiteral("|"),
        QStringLiteral("Select Depth Points Rectangle"), QStringLiteral("Select Depth Points Polygon"),
        QStringLiteral("|")};
    const QString str3D = QStringLiteral("Enable 3D mode");
    // Each case pairs a view id with the full entry list its tool bar must show, separators
    // included.
    const struct {
        int nViewId;
        QStringList lstExpected;
    } aCases[] = {
        {2, lstVessel + lstZoom + QStringList{strTerrain, str3D} + lstTail},
        {1, lstVessel + lstZoom + QStringList{strTerrain, str3D} + lstModes + lstTail},
        {0, lstZoom + lstQa + QStringList{str3D}},
        {7, lstZoom + QStringList{strTerrain, str3D}},
    };
    // View id 2 shows vessel, zoom, terrain, 3D and tail entries. Id 1 adds the three mode toggles
    // before the tail. Id 0 drops vessel, terrain and tail and puts the QA block between zoom and
    // 3D. Id 7 keeps only zoom, terrain and 3D. In every case the bar is shown and named "2dBar".
    for (const auto& oCase : aCases) {
        CMapView2D oView(oCase.nViewId);
        EXPECT_EQ(toolBarEntries(oView), oCase.lstExpected) << "view id " << oCase.nViewId;
        EXPECT_FALSE(oView.toolBar()->isHidden());
        EXPECT_EQ(oView.toolBar()->objectName(), QStringLiteral("2dBar"));
    }
}

TEST(MapViewToolBar, QaSelectionEntriesStartHidden)
{
    CMapView2D oView(0);
    for (const char* szName : {"actionLoadProcessPoints", "actionSaveProcessPoints", "actionSelectPositionLineMode",
                               "actionSelectPositionPointMode", "actionSelectPositionRectangle",
                               "actionSelectPositoniPolygon", "actionSelectDepthPointsRectangle",
                               "actionSelectDepthPointsPolygon"}) {
        // Each listed name must exist under the view and start invisible, since view id 0 lists
        // them on its bar.
        auto* poAction = oView.findChild<QAction*>(QLatin1String(szName));
        ASSERT_NE(poAction, nullptr) << szName;
        EXPECT_FALSE(poAction->isVisible()) << szName;
    }
    // The last separator of the selection entries goes with them.
    const QList<QAction*> lstEntries = oView.toolBar()->actions();
    // The guard keeps index size()-2 in range. For view id 0 the bar ends with the QA block's
    // closing separator and then "Enable 3D mode", so size()-2 is that separator.
    ASSERT_GE(lstEntries.size(), 2);
    EXPECT_TRUE(lstEntries[lstEntries.size() - 2]->isSeparator());
    EXPECT_FALSE(lstEntries[lstEntries.size() - 2]->isVisible());
}

TEST(MapViewToolBar, RotateMenuIsExclusiveAndStartsNorthUp)
{
    CMapView2D oView(2);
    // The rotate button is found by its tool tip without brackets.
    QMenu* poMenu = buttonMenu(oView, QStringLiteral("Rotate mode"));
    ASSERT_NE(poMenu, nullptr);
    EXPECT_EQ(poMenu->title(), QStringLiteral("Rotate"));
    const QList<QAction*> lstEntries = poMenu->actions();
    ASSERT_EQ(lstEntries.size(), 4);
    // The first of the four rotate entries starts checked. Triggering entry 2 moves the check to
    // it, so the entries behave as one exclusive set, and entry 2 carries data 2.
    EXPECT_TRUE(lstEntries[0]->isChecked());
    lstEntries[2]->trigger();
    EXPECT_FALSE(lstEntries[0]->isChecked());
    EXPECT_TRUE(lstEntries[2]->isChecked());
    EXPECT_EQ(lstEntries[2]->data().toInt(), 2);
}

// The Application group with only the setting that shapes the terrain menu.
class CApplicationStub : public CSettingsGroup {
public:
    // The stub registers as the Application group and holds one value chosen per case.
    explicit CApplicationStub(const QVariant& vExportPath)
        : CSettingsGroup(Application, QStringLiteral("Application"), nullptr), m_vExportPath(vExportPath)
    {
    }
    // keyName reports no key name for any id.
    void keyName(int, const char** pszOut) override { *pszOut = nullptr; }
    void getValue(int id, QVariant& vOut, bool) override
    {
        // Only id 29 is answered. For every other id vOut is left exactly as the caller passed it.
        if (id == 29)
            vOut = m_vExportPath;
    }
    // get and set do nothing, so the stub never stores anything.
    void get(int, QVariant&) override {}
    void set(int, const QVariant&) override {}

private:
    QVariant m_vExportPath;
};

TEST(MapViewToolBar, TerrainMenuExtendedOnlyWithoutExportPath)
{
    const struct {
        QVariant vExportPath;
        QStringList lstEntries;
    } aCases[] = {
        {QStringLiteral("c:/temp"), {QStringLiteral("Depth"), QStringLiteral("Backscatter")}},
        {QStringLiteral("false"),
         {QStringLiteral("Depth"), QStringLiteral("Backscatter"), QStringLiteral("Depth Diff"),
          QStringLiteral("Cell Points"), QStringLiteral("Std Dev")}},
        {QString(),
         {QStringLiteral("Depth"), QStringLiteral("Backscatter"), QStringLiteral("Depth Diff"),
          QStringLiteral("Cell Points"), QStringLiteral("Std Dev")}},
    };
    for (const auto& oCase : aCases) {
        CApplicationStub oGroup(oCase.vExportPath);
        // The stub is added before the view is built, and each case builds a fresh view, so the
        // menu read back reflects that case's stub.
        CSettingsManager::instance()->addGroup(&oGroup);
        CMapView2D oView(2);
        QMenu* poMenu = buttonMenu(oView, QStringLiteral("Select the Terrain propery to view"));
        ASSERT_NE(poMenu, nullptr);
        QStringList lstTexts;
        for (QAction* poEntry : poMenu->actions())
            lstTexts << poEntry->text();
        EXPECT_EQ(lstTexts, oCase.lstEntries) << oCase.vExportPath.toString().toStdString();
        // hasExtendedColourMenu must agree with the menu actually built: true exactly when there
        // are five entries.
        EXPECT_EQ(oView.hasExtendedColourMenu(), lstTexts.size() == 5);

        // Each entry names its colour map.
        QSignalSpy oSpy(&oView, &CMapView2D::changeColormap);
        // The last entry must emit changeColormap once with its index: 1 for the two-entry menu, 4
        // for the five-entry one.
        poMenu->actions().last()->trigger();
        ASSERT_EQ(oSpy.size(), 1);
        EXPECT_EQ(oSpy.at(0).at(0).toInt(), lstTexts.size() - 1);
    }
}

TEST(MapViewModes, TurningAModeOnTurnsTheOthersOff)
{
    CMapView2D oView(1);
    QAction* poPlan = actionNamed(oView, QStringLiteral("Toggle Planning mode"));
    QAction* poUser = actionNamed(oView, QStringLiteral("Toggle User Objects mode"));
    QAction* poMeasure = actionNamed(oView, QStringLiteral("Measure Distance"));
    QAction* poPoints = actionNamed(oView, QStringLiteral("Toggle Point Selection mode"));
    QAction* poRegion = actionNamed(oView, QStringLiteral("Zoom to Region"));
    ASSERT_TRUE(poPlan && poUser && poMeasure && poPoints && poRegion);
    // The group is not exclusive, so the one-mode-at-a-time rule comes from the view's handlers.
    // Checking Measure after Planning unchecks Planning.
    EXPECT_FALSE(oView.modeGroup()->isExclusive());

    poPlan->setChecked(true);
    poMeasure->setChecked(true);
    EXPECT_FALSE(poPlan->isChecked());
    EXPECT_TRUE(poMeasure->isChecked());

    // Point selection is outside the group: it turns the group's modes off, they leave it on.
    poPoints->setChecked(true);
    EXPECT_FALSE(poMeasure->isChecked());
    // User objects coming on leaves Point selection on, so the turn-off runs in one direction
    // only.
    poUser->setChecked(true);
    EXPECT_TRUE(poPoints->isChecked());
    EXPECT_TRUE(poUser->isChecked());

    // Zoom to region is a plain action: it stays unchecked and leaves the modes alone.
    poRegion->trigger();
    // The action is not checkable, so triggering it cannot check it.
    EXPECT_FALSE(poRegion->isCheckable());
    EXPECT_FALSE(poRegion->isChecked());
    EXPECT_TRUE(poUser->isChecked());

    // Unchecking leaves no mode checked.
    poPlan->setChecked(true);
    poPlan->setChecked(false);
    // After Planning goes on and off again, every action in the mode group must be unchecked, User
    // objects included.
    for (QAction* poMode : oView.modeGroup()->actions())
        EXPECT_FALSE(poMode->isChecked()) << poMode->text().toStdString();
}

TEST(MapViewModes, PlanObjectPolygonSelectionTurnsTheOtherModesOff)
{
    CMapView2D oView(1);
    QAction* poMeasure = actionNamed(oView, QStringLiteral("Measure Distance"));
    ASSERT_NE(poMeasure, nullptr);
    // The slot is public, so it is driven from a local checkable action connected to it.
    QAction oSelect(QStringLiteral("Select plan objects"), nullptr);
    oSelect.setCheckable(true);
    QObject::connect(&oSelect, &QAction::toggled, &oView, &CMapView2D::onActionSelectTvgplPolygonToggled);
    poMeasure->setChecked(true);
    oSelect.setChecked(true);
    // Turning selection on unchecks Measure, while the selecting action itself stays checked.
    EXPECT_FALSE(poMeasure->isChecked());
    EXPECT_TRUE(oSelect.isChecked());
    // Off again: nothing else changes.
    oSelect.setChecked(false);
    EXPECT_FALSE(poMeasure->isChecked());
}

TEST(MapViewModes, CrossLineDisablesDrawingModes)
{
    CMapView2D oView(0);
    QAction* poCross = actionNamed(oView, QStringLiteral("Cross Line"));
    QAction* poMeasure = actionNamed(oView, QStringLiteral("Measure Distance"));
    ASSERT_TRUE(poCross && poMeasure);
    // Cross line on must uncheck Measure and also disable it. Off again must re-enable it.
    poMeasure->setChecked(true);
    poCross->setChecked(true);
    EXPECT_TRUE(oView.isCrossLineOn());
    EXPECT_FALSE(poMeasure->isChecked());
    EXPECT_FALSE(poMeasure->isEnabled());
    poCross->setChecked(false);
    EXPECT_FALSE(oView.isCrossLineOn());
    EXPECT_TRUE(poMeasure->isEnabled());
}

// The point is the decimal mark on every desktop, the comma too on a desktop that writes one.
TEST(ZoomDialog, FieldsRefuseWhatIsNoPosition)
{
    CZoomDlg oDialog;
    EXPECT_EQ(oDialog.windowTitle(), QStringLiteral("Zoom To Area"));
    // The rules read from the cases are these. Latitude magnitude is at most 90 and longitude at
    // most 180. At most six decimals and one mark are allowed, and no exponent. A trailing mark is
    // acceptable ("10,"). The comma counts only under nb_NO and de_DE, not under C or en_US.
    const struct {
        const char* szDesktop;
        QLineEdit* poEdit;
        const char* szText;
        QValidator::State eState;
    } aCases[] = {
        {"C", oDialog.edtLat, "-59.123456", QValidator::Acceptable},
        {"C", oDialog.edtLat, "90", QValidator::Acceptable},
        {"C", oDialog.edtLat, "91", QValidator::Invalid},
        {"C", oDialog.edtLat, "59,1", QValidator::Invalid},
        {"C", oDialog.edtLat, "59.1234567", QValidator::Invalid},
        {"C", oDialog.edtLat, "1e1", QValidator::Invalid},
        {"C", oDialog.edtLon, "-180", QValidator::Acceptable},
        {"C", oDialog.edtLon, "10.25", QValidator::Acceptable},
        {"C", oDialog.edtLon, "180.5", QValidator::Invalid},
        {"nb_NO", oDialog.edtLat, "59,1", QValidator::Acceptable},
        {"nb_NO", oDialog.edtLat, "-59.123456", QValidator::Acceptable},
        {"nb_NO", oDialog.edtLat, "59,1234567", QValidator::Invalid},
        {"nb_NO", oDialog.edtLat, "90,5", QValidator::Invalid},
        {"nb_NO", oDialog.edtLat, "59,1,2", QValidator::Invalid},
        {"nb_NO", oDialog.edtLon, "10,", QValidator::Acceptable},
        {"de_DE", oDialog.edtLon, "-10,25", QValidator::Acceptable},
        {"en_US", oDialog.edtLon, "10,25", QValidator::Invalid},
    };
    for (const auto& oCase : aCases) {
        // The desktop locale is set per case and undone at the end of the iteration, so each
        // validate call sees that case's decimal mark.
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        QString strText = QLatin1String(oCase.szText);
        int nPos = 0;
        EXPECT_EQ(oCase.poEdit->validator()->validate(strText, nPos), oCase.eState) << oCase.szDesktop << " " << oCase.szText;
        // validate must leave the typed text as it was: a comma is never rewritten into a point.
        EXPECT_EQ(strText, QLatin1String(oCase.szText)) << "the text keeps the mark typed";
    }
    // The scale spin box starts at 10000 and clamps to 10..1000000, so 5 becomes 10 and 2000000
    // becomes 1000000.
    EXPECT_EQ(oDialog.spnScale->value(), 10000);
    oDialog.spnScale->setValue(5);
    EXPECT_EQ(oDialog.spnScale->value(), 10);
    oDialog.spnScale->setValue(2000000);
    EXPECT_EQ(oDialog.spnScale->value(), 1000000);
}

// Empty fields show the format they take: a number the field accepts.
TEST(ZoomDialog, EmptyFieldsShowTheirFormat)
{
    CZoomDlg oDialog;
    for (QLineEdit* poEdit : {oDialog.edtLat, oDialog.edtLon}) {
        const QString strHint = poEdit->placeholderText();
        ASSERT_FALSE(strHint.isEmpty());
        // The hint's first space-separated word is taken as its example number. It must pass the
        // field's own validator, which keeps hint and validator in step.
        QString strNumber = strHint.section(QLatin1Char(' '), 0, 0);
        int nPos = 0;
        EXPECT_EQ(poEdit->validator()->validate(strNumber, nPos), QValidator::Acceptable) << qPrintable(strHint);
    }
}

// Answers the view's dialogs and counts its warnings.
class CScriptedPrompter : public CPrompter {
public:
    int execDialog(QDialog& dialog) override
    {
        // dynamic_cast on a reference throws std::bad_cast for any other dialog type, so this
        // prompter serves only the zoom dialog.
        auto& oZoom = dynamic_cast<CZoomDlg&>(dialog);
        oZoom.edtLat->setText(m_strLat);
        oZoom.edtLon->setText(m_strLon);
        // The dialog is never shown. The fields are filled and the scripted result is returned as
        // if the user closed it.
        return m_nResult;
    }
    QMessageBox::StandardButton warning(QWidget*, const QString& strTitle, const QString&,
                                        QMessageBox::StandardButtons) override
    {
        // Only the title is recorded, and Ok is always returned, so the view carries on as after a
        // dismissed warning.
        m_lstWarnings << strTitle;
        return QMessageBox::Ok;
    }

    QString m_strLat;
    QString m_strLon;
    int m_nResult = QDialog::Accepted;
    QStringList m_lstWarnings;
};

TEST(ZoomToArea, PositionOutsideTheGlobeIsRefusedWithAWarning)
{
    CScriptedPrompter oPrompter;
    CPrompter* poPrevious = CPrompter::install(&oPrompter);
    CMapView2D oView(2);
    const struct {
        const char* szDesktop;
        const char* szLat;
        const char* szLon;
        int nResult;
        bool bWarned;
    } aCases[] = {
        {"C", "90.5", "10", QDialog::Accepted, true},
        {"C", "10", "-180.01", QDialog::Accepted, true},
        {"C", "90", "-180", QDialog::Accepted, false},
        {"C", "-59.123456", "10.25", QDialog::Accepted, false},
        {"C", "90.5", "10", QDialog::Rejected, false},
        // No number is no position: never latitude 0.
        {"C", "", "10", QDialog::Accepted, true},
        {"C", "59,5", "10", QDialog::Accepted, true},
        {"nb_NO", "59,5", "10,25", QDialog::Accepted, false},
        {"nb_NO", "90,5", "10", QDialog::Accepted, true},
        {"nb_NO", "59 5", "10", QDialog::Accepted, true},
    };
    // The cases show that no warning comes on Rejected even with bad input, so the check runs only
    // on accept. An empty latitude warns rather than becoming 0. A comma or space warns where the
    // desktop does not write it.
    for (const auto& oCase : aCases) {
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        oPrompter.m_strLat = QLatin1String(oCase.szLat);
        oPrompter.m_strLon = QLatin1String(oCase.szLon);
        oPrompter.m_nResult = oCase.nResult;
        // Warnings are cleared before each call, so each case sees only its own.
        oPrompter.m_lstWarnings.clear();
        // zoomToArea shows the dialog through the installed prompter and checks the position only
        // after it comes back accepted.
        oView.zoomToArea();
        EXPECT_EQ(oPrompter.m_lstWarnings,
                  oCase.bWarned ? QStringList{QStringLiteral("Invalid position")} : QStringList())
            << oCase.szDesktop << " " << oCase.szLat << " " << oCase.szLon;
    }
    CPrompter::install(poPrevious);
}

TEST(SplitSurveyLine, SentenceHoldsBothAnglesWithTenDecimals)
{
    // Both angles are written fixed with ten decimals, so 59.5 becomes 59.5000000000. The sentence
    // ends with "\n\r" in that order.
    EXPECT_EQ(splitSurveyLineSentence(59.5, -10.25),
              QStringLiteral("$PQQEL,SURVEY_LINE_OPERATION,SPLIT,POSITION_LATITUDE=59.5000000000;"
                             "POSITION_LONGITUDE=-10.2500000000\n\r"));
}

TEST(MapViewReadOuts, PointerPositionAndWaterColumnOfAnUnknownFile)
{
    CMapView2D oView(2);
    QWidget oHost;
    QLabel oLabel(&oHost);
    QProgressBar oProgress(&oHost);
    // The label and progress bar receive the read-outs and live on a separate host, outside the
    // view.
    oView.setStatusWidgets(&oLabel, &oProgress);
    oView.updatePositionUnderCursor(QPoint(123456, -5));
    // Each coordinate is shown over 100 with two decimals: 123456 gives 1234.56 and -5 gives
    // -0.05.
    EXPECT_EQ(oLabel.text(), QStringLiteral("1234.56 -0.05"));

    int nPings = -1;
    // nPings starts at -1, so the expected 0 proves an unknown file sets the count.
    oView.getWCDInformation(QStringLiteral("never.wcd"), &nPings);
    EXPECT_EQ(nPings, 0);
    // An empty table is never read, whatever window of pings is asked for.
    for (const auto& oWindow : {std::pair<int, int>{0, 0}, {0, 1}, {-1, 1}, {3, -3}, {INT_MAX, 1}}) {
        // The list starts with the value 7, so any write into it by showWCDPing would show.
        QList<int> lstStatistic{7};
        oView.showWCDPing(oWindow.first, oWindow.second, {}, 0, QStringLiteral("never.wcd"), lstStatistic);
        EXPECT_EQ(lstStatistic, QList<int>{7});
    }
    // For 0xFF000000 R gives 1.0 and A gives 0.0, so the top byte feeds R, not A.
    EXPECT_FLOAT_EQ(CMapView2D::R(0xFF000000u), 1.0f);
    EXPECT_FLOAT_EQ(CMapView2D::A(0xFF000000u), 0.0f);
}

TEST(MapPaneStatus, WhenWorkCountsAsDone)
{
    const struct {
        const char* szText;
        int nCompleted;
        int nTotal;
        bool bCountdown;
    } aCases[] = {
        {"Loading", 3, 10, false}, {"Loading", 10, 10, true}, {"Loading", 11, 10, true},
        {"Loading", 0, 0, true},   {"Loading", 5, -1, true},  {" READY ", 1, 10, true},
        {"ready", 1, 10, true},    {"Ready", 10, 10, false},
    };
    for (const auto& oCase : aCases) {
        CMapViewPane oPane;
        oPane.updateStatus(QLatin1String(oCase.szText), oCase.nCompleted, oCase.nTotal);
        // findChild returns the first QTimer child. A missing timer counts the same as a stopped
        // one.
        auto* poTimer = oPane.findChild<QTimer*>();
        EXPECT_EQ(poTimer && poTimer->isActive(), oCase.bCountdown) << oCase.szText << " " << oCase.nCompleted;
    }
}

class MapWindowsTest : public ::testing::Test {
protected:
    // The map view is reached through the viewer's 2D window.
    CMapView2D* mapView() const { return m_oViewer.mapView2D()->mapView(); }

    // Each test gets a fresh viewer with sender 64, no logger and the other two arguments as
    // given, so no state passes between tests.
    CQaMapViewer m_oViewer{64, 128, nullptr, 0};
};

// The map view's logger (sender 64, "MapView") gets the map windows' lines: the window's own
// log and the trace lines, warnings as warnings.
TEST(MapWindowsLog, TheMapViewLoggerGetsTheWindowsLines)
{
    CQtLogger oLogger(64);
    // The Gui flag lets the logger's lines come out on its msg signal, where the spy reads them.
    oLogger.setFlags(CLogger::Gui);
    CQtLogger* poLogger = &oLogger;
    QSignalSpy lines(&oLogger, &CQtLogger::msg);
    // The viewer gets the address of the logger pointer, so its windows log through this logger.
    CQaMapViewer oViewer(64, 128, &poLogger, 0);
    oViewer.onActionSelectAll();
    QStringList lstLines;
    for (const QList<QVariant>& line : lines) {
        // Each line must carry sender 64 in argument 2, the map view logger's number.
        EXPECT_EQ(line[2].toUInt(), 64u);
        // Lines are rendered as "level text". In the expected list, level 1 marks plain lines and
        // level 2 the warning.
        lstLines << QStringLiteral("%1 %2").arg(line[1].toUInt()).arg(line[0].toString());
    }
    // The construction lines from the 2D and 3D windows come before the select-all lines, in this
    // order.
    EXPECT_EQ(lstLines, (QStringList{"1 CQaMapView2D constructed...", "1 CQaMapViewer::constrMainWidget - OK : CQaMapView2D constructed",
                                     "1 CQaMapViewer::constrMainWidget - OK : CQaMapView3D constructed",
                                     "1 CQaMapView2D::onActionSelectAll - Init",
                                     "2 CQaMapView2D::onActionSelectAll - WARNING : Mode is Undefined, selecting positions AND depths"}));
}

TEST_F(MapWindowsTest, ManagerHoldsTheMapView)
{
    ASSERT_NE(mapView(), nullptr);
    // The manager singleton must return the same map view that the viewer holds.
    EXPECT_EQ(CQaMapViewManager::instance()->getMapView2D(), mapView());
}

TEST_F(MapWindowsTest, MapSignalsReachTheViewer)
{
    CMapView2D* poMap = mapView();
    QPoint oFrom(1, 2);
    QPoint oTo(3, 4);
    const struct {
        const char* szName;
        std::function<void()> emitOnMap;
        // Each relay names a map signal, a lambda that emits it, and a factory for a spy on the
        // matching viewer signal. enablePingDisplays1 on the map pairs with enablePingDisplays on
        // the viewer.
        std::function<std::unique_ptr<QSignalSpy>()> spyOnViewer;
    } aRelays[] = {
        {"regionToFile", [&] { emit poMap->regionToFile(QRect(), QStringLiteral("p")); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::regionToFile); }},
        {"fileToRegion", [&] { emit poMap->fileToRegion(QStringLiteral("p")); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::fileToRegion); }},
        {"hereIsTheRubberband", [&] { emit poMap->hereIsTheRubberband({1, 2}); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::hereIsTheRubberband); }},
        {"corridorLine", [&] { emit poMap->corridorLine({1}); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::corridorLine); }},
        {"enablePingDisplays", [&] { emit poMap->enablePingDisplays1(); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::enablePingDisplays); }},
        {"openAllFile", [&] { emit poMap->openAllFile(QString()); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::openAllFile); }},
        {"openAllFileWithTimeSeries", [&] { emit poMap->openAllFileWithTimeSeries(QString()); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::openAllFileWithTimeSeries); }},
        {"zoomTimeSeries", [&] { emit poMap->zoomTimeSeries(1, 2); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::zoomTimeSeries); }},
        {"changeColormap", [&] { emit poMap->changeColormap(3); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::changeColormap); }},
        {"safetyCorrEnabled", [&] { emit poMap->safetyCorrEnabled(true); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::safetyCorrEnabled); }},
        {"calibTriggered", [&] { emit poMap->calibTriggered(true); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::calibTriggered); }},
        {"measureDistance", [&] { emit poMap->measureDistance(oFrom, oTo); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::measureDistance); }},
        {"msgToFile", [&] { emit poMap->msgToFile(QStringLiteral("m")); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::msgToFile); }},
        {"sigSetStatusText with delay", [&] { emit poMap->sigSetStatusText(QStringLiteral("s"), 2); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::sigSetStatusText); }},
        {"sigSetStatusText", [&] { emit poMap->sigSetStatusText(QStringLiteral("s")); },
         [&] { return std::make_unique<QSignalSpy>(&m_oViewer, &CQaMapViewer::sigSetStatusText); }},
    };
    for (const auto& oRelay : aRelays) {
        // The spy is made just before its emit, so it counts only this relay's emission.
        auto poSpy = oRelay.spyOnViewer();
        oRelay.emitOnMap();
        // Exactly one arrival is expected: a relay connected twice would count 2. Both forms of
        // sigSetStatusText must pass.
        EXPECT_EQ(poSpy->size(), 1) << oRelay.szName;
    }
}

TEST_F(MapWindowsTest, RequestsReachTheMap)
{
    CMapView2D* poMap = mapView();
    QSignalSpy oRubberband(poMap, &CMapView2D::hereIsTheRubberband);
    // The viewer's request must reach the map's hereIsTheRubberband once.
    emit m_oViewer.rubberBandRequested();
    EXPECT_EQ(oRubberband.size(), 1);

    QSignalSpy oLog(&m_oViewer, &CQaMapViewer::msgToFile);
    emit m_oViewer.doReloadSelectionSig();
    EXPECT_EQ(oLog.size(), 2); // Init and the warning about the empty rubber band

    QSignalSpy oViews(&m_oViewer, &CQaMapViewer::viewChanged);
    // toggleViews(true) must emit viewChanged with 1, and toggleViews(false) with 0, in that
    // order.
    m_oViewer.toggleViews(true);
    m_oViewer.toggleViews(false);
    ASSERT_EQ(oViews.size(), 2);
    EXPECT_EQ(oViews.at(0).at(0).toInt(), 1);
    EXPECT_EQ(oViews.at(1).at(0).toInt(), 0);
}

TEST_F(MapWindowsTest, LineTogglesPassOnlyInLineProcessing)
{
    QSignalSpy oToggled(&m_oViewer, &CQaMapViewer::lineToggledSig);
    emit mapView()->lineToggledSig(1, QStringLiteral("L1"));
    // Before the mode is set, the map's line toggle is dropped by the viewer.
    EXPECT_EQ(oToggled.size(), 0);
    m_oViewer.setProcessingMode(Qa::LineProcessing);
    emit mapView()->lineToggledSig(1, QStringLiteral("L1"));
    ASSERT_EQ(oToggled.size(), 1);
    // Once in LineProcessing the toggle passes, with the line name as the second argument.
    EXPECT_EQ(oToggled.at(0).at(1).toString(), QStringLiteral("L1"));
}

TEST_F(MapWindowsTest, ProcessingModesShowTheirSelectionEntries)
{
    // The lambda reports whether a named selection action of the map view is currently visible.
    auto visible = [this](const char* szName) {
        return mapView()->findChild<QAction*>(QLatin1String(szName))->isVisible();
    };
    const struct {
        QList<int> lstModes;
        bool bLines;
        bool bPoints;
        bool bDepth;
    } aCases[] = {
        {{2}, true, true, false},
        {{4}, true, false, false},
        {{4, 2}, true, true, false},
        {{2, 3}, false, false, true},
        {{2, 5}, false, false, false},
        // Undefined hides the position entries, the line entry among them.
        {{4, 0}, false, false, false},
    };
    for (const auto& oCase : aCases) {
        for (int nMode : oCase.lstModes)
            m_oViewer.setProcessingMode(static_cast<Qa::EProcMode>(nMode));
        EXPECT_EQ(visible("actionSelectPositionLineMode"), oCase.bLines) << oCase.lstModes.last();
        EXPECT_EQ(visible("actionSelectPositionPointMode"), oCase.bPoints) << oCase.lstModes.last();
        EXPECT_EQ(visible("actionSelectDepthPointsRectangle"), oCase.bDepth) << oCase.lstModes.last();
    }
}

TEST_F(MapWindowsTest, SelectionCommandsLogTheirMode)
{
    QSignalSpy oLog(&m_oViewer, &CQaMapViewer::msgToFile);
    // With no mode set, select-all logs Init and then the warning that it selects positions and
    // depths.
    m_oViewer.onActionSelectAll();
    ASSERT_EQ(oLog.size(), 2);
    EXPECT_EQ(oLog.at(1).at(0).toString(),
              QStringLiteral("CQaMapView2D::onActionSelectAll - WARNING : Mode is Undefined, selecting positions AND depths"));
    m_oViewer.setProcessingMode(Qa::SurveyDisplay);
    // The log is cleared after the mode change, so only the command's own lines are counted: three
    // for clear in SurveyDisplay.
    oLog.clear();
    m_oViewer.onActionSelectClear();
    EXPECT_EQ(oLog.size(), 3);
    m_oViewer.setProcessingMode(Qa::DepthProcessing);
    oLog.clear();
    m_oViewer.onActionSelectApply();
    ASSERT_EQ(oLog.size(), 2);
    // Under DepthProcessing, apply logs Init and then this line naming the mode and the depth
    // selection.
    EXPECT_EQ(oLog.at(1).at(0).toString(), QStringLiteral("CQaMapView2D::onActionSelectApply - OK : Processing mode "
                                                          "is DepthProcessing, applying depth selection"));
}

} // namespace
