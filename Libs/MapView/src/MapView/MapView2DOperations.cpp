// What the map view's actions and the calls of the main window, the map windows and the runtime
// link do.
#include "MapView/MapView2D.h"

#include "MapView/QaSurveyManager.h"
#include "MapView/ZoomDlg.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "Projection/Projection.h"
#include "QtAppFramework/SettingsGroup.h"
#include "QtAppFramework/SettingsManager.h"
#include "QtAppFramework/TypedNumbers.h"
#include "platform/paths.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>
#include <exception>

namespace {

// Name under which the shared viewer is looked up on every call to viewer(). No other name is used
// in this file.
const char* const s_szViewerName = "dremm";
// Start folder for the save and load dialogs, turned into the platform's native path form before
// use.
const char* const s_szDefaultDataDir = "C:/qeldata";
// Keys in the Survey settings group that the inspection mode overwrites while on and restores when
// off.
constexpr int GridLodSetting = 7;
constexpr int GridOperationSetting = 8;
// How long the status line says why a button did nothing.
constexpr int kRefusalStatusMs = 5000;

// Returns whatever the registry holds at call time, which may be null, so every caller here checks
// the result before use.
COrlexViewer* viewer()
{
    return COrlexViewer::instance(QLatin1String(s_szViewerName));
}

// Survey settings kept while the inspection mode is on.
int s_nKeptGridLod = 0;
int s_nKeptGridOperation = 0;

// Set on the first showWCDPing call that finds a viewer, so the extension load and the water
// column setup happen once; nothing here resets it.
bool s_bWcdInitialised = false;

} // namespace

// Both coordinates are written fixed-point with ten decimals, so 59.5 becomes 59.5000000000. The
// sentence ends in newline then carriage return.
QString splitSurveyLineSentence(double dLatitude, double dLongitude)
{
    return QStringLiteral("$PQQEL,SURVEY_LINE_OPERATION,SPLIT,POSITION_LATITUDE=%1;POSITION_LONGITUDE=%2\n\r")
        .arg(dLatitude, 0, 'f', 10)
        .arg(dLongitude, 0, 'f', 10);
}

// Both offsets are ignored and the viewer always gets 0. With follow on, or on a click, the camera
// moves, and the follow flag is passed through. Any call that is not a click also refreshes the
// rotation. So with follow off, a click only moves and a non-click only rotates.
void CMapView2D::moveToVessel(bool bMoveClicked, int nNorthOffset, int nEastOffset)
{
    Q_UNUSED(nNorthOffset)
    Q_UNUSED(nEastOffset)
    if (m_bFollowShip || bMoveClicked) {
        if (COrlexViewer* poViewer = viewer())
            poViewer->moveToVessel(m_bFollowShip, 0);
    }
    if (!bMoveClicked) {
        if (COrlexViewer* poViewer = viewer())
            poViewer->updateViewRotation();
    }
}

// Both shorter overloads forward with zero offsets, which the full overload ignores anyway.
void CMapView2D::moveToVessel(bool bMoveClicked, int nNorthOffset)
{
    moveToVessel(bMoveClicked, nNorthOffset, 0);
}

void CMapView2D::moveToVessel(bool bMoveClicked)
{
    moveToVessel(bMoveClicked, 0, 0);
}

void CMapView2D::onActionRotateView(bool)
{
    // Held by a guard and looked up again: the angle dialog's loop runs other jobs.
    const QPointer<QAction> poAction = qobject_cast<QAction*>(sender());
    if (!viewer() || !poAction)
        return;
    // The mode comes from the action's data; only mode 3 asks for an angle, from 0 to 359 in steps
    // of 1.
    const int nMode = poAction->data().toInt();
    int nAngle = 0;
    if (nMode == 3 && !CPrompter::current().getInt(this, tr("Set rotation angle"), tr("Degrees:"), 0, 0, 359, 1, nAngle)) {
        // Cancelled: the view keeps the rotation it had, and the menu says which.
        if (m_poRotateEntry)
            m_poRotateEntry->setChecked(true);
        return;
    }
    COrlexViewer* poViewer = viewer();
    if (!poViewer || !poAction)
        return;
    // Kept so that a later cancelled angle prompt can re-check the entry whose rotation is still
    // in effect.
    m_poRotateEntry = poAction;
    // Modes other than 3 always pass an angle of 0.
    poViewer->rotateView(nMode, nAngle);
}

// Fills the dialog with the view's centre, then moves the camera to the typed position and scale.
// The projection works in units 100 times the viewer's, and takes north (y) before east (x). For
// example, a centre of x = 1234.5, y = 678.9 goes in as north 67890 and east 123450. A centre of
// exactly (0, 0), a non-zero return or a non-finite result leaves the fields as the dialog made
// them.
void CMapView2D::zoomToArea()
{
    CZoomDlg oDialog(this);
    // The fields start at the centre of the view, in the format they take.
    if (COrlexViewer* poViewer = viewer()) {
        double dX = 0.0;
        double dY = 0.0;
        poViewer->getCenter(dX, dY);
        double dLatitude = 0.0;
        double dLongitude = 0.0;
        CProjection* poProjection = CProjection::instance();
        if ((dX != 0.0 || dY != 0.0) && poProjection && poProjection->toGeographic(dY * 100.0, dX * 100.0, dLatitude, dLongitude) == 0
            && std::isfinite(dLatitude) && std::isfinite(dLongitude)) {
            oDialog.edtLat->setText(QString::number(dLatitude, 'f', 6));
            oDialog.edtLon->setText(QString::number(dLongitude, 'f', 6));
        }
    }
    if (CPrompter::current().execDialog(oDialog) != QDialog::Accepted)
        return;
    try {
        double dLatitude = 0.0;
        double dLongitude = 0.0;
        // The scale is read before the checks and reaches moveToArea negated, so 500 becomes -500.
        const int nScale = oDialog.spnScale->value();
        // An empty field or no number is no position (never 0).
        if (!typedDecimal(oDialog.edtLat->text(), dLatitude) || !typedDecimal(oDialog.edtLon->text(), dLongitude)) {
            CPrompter::current().warning(this, tr("Invalid position"),
                                         tr("Give the latitude and longitude in decimal degrees, as 59.1 and 10.25.\n Use '-' for S and W"),
                                         QMessageBox::Ok);
            return;
        }
        // The bounds are inclusive: -90 and 180 pass, while 90.0001 is refused.
        if (std::fabs(dLatitude) > 90.0 || std::fabs(dLongitude) > 180.0) {
            CPrompter::current().warning(
                this, tr("Invalid position"),
                tr("Position must be within 0.0-90.0 deg N/S and 0.0-180.0 deg E/W.\n Use '-' for S and W"),
                QMessageBox::Ok);
            return;
        }
        CProjection* poProjection = CProjection::instance();
        if (!poProjection)
            return;
        double dNorth = 0.0;
        double dEast = 0.0;
        // A failed projection leaves infinite coordinates: the camera stays where it is.
        if (poProjection->toProjected(dLatitude, dLongitude, dNorth, dEast) != 0 || !std::isfinite(dNorth)
            || !std::isfinite(dEast)) {
            qDebug() << "CMapView2D::zoomToArea - position cannot be projected";
            return;
        }
        // This undoes the scaling used to fill the fields: projected values are divided by 100,
        // and east is passed first as x.
        if (COrlexViewer* poViewer = viewer())
            poViewer->moveToArea(dEast / 100.0, dNorth / 100.0, -nScale);
    } catch (const std::exception&) {
        qDebug() << "Exeption in CMapView2D::zoomToArea()";
    }
}

void CMapView2D::onActionZoomToArea(bool)
{
    // Acts only when a QAction sent the signal, so a direct call with no sender does nothing; the
    // handlers below do the same.
    if (qobject_cast<QAction*>(sender()))
        zoomToArea();
}

void CMapView2D::onActionZoomToVessel(bool)
{
    if (!qobject_cast<QAction*>(sender()))
        return;
    if (COrlexViewer* poViewer = viewer())
        poViewer->zoomToVessel();
}

void CMapView2D::onActionViewAllToggled(bool)
{
    if (!qobject_cast<QAction*>(sender()))
        return;
    viewAll();
}

void CMapView2D::viewAll()
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->resetView();
}

void CMapView2D::onActionZoomToRegionToggled(bool)
{
    qDebug() << "CMapView2D::onActionZoomToRegionToggled";
    // Uses the member viewer rather than the registry lookup, so this does nothing while that
    // member is null.
    if (!m_poViewer)
        return;
    // A region starts only in plain navigation: under another mode its first click would be
    // that mode's, so nothing changes and the status line says why.
    const QString strMode = m_poViewer->heldMode();
    // An empty held mode is the plain navigation case, the only one in which a region is started.
    if (strMode.isEmpty()) {
        m_poViewer->toggleZoomToRegion(true);
        return;
    }
    // The system's view has no Planning button: the station's request starts planning.
    const QString strHow = strMode == QLatin1String("Planning") ? tr(" (Measure Distance on and off ends it)") : QString();
    // The hint is shown for kRefusalStatusMs. For Planning it reads "... leave the Planning mode
    // first (Measure Distance on and off ends it).".
    emit sigSetStatusText(tr("Zoom to Region works in plain navigation only: leave the %1 mode first%2.").arg(strMode, strHow),
                          kRefusalStatusMs);
}

// Turning on saves both survey values and writes 1 to each; turning off writes the saved values
// back. An off with no earlier on writes back the initial 0s.
void CMapView2D::onActionInspModeToggled(bool isChecked)
{
    CSettingsManager* poSettings = CSettingsManager::instance();
    if (isChecked) {
        QVariant vLod;
        QVariant vOperation;
        poSettings->getValue(Survey, GridLodSetting, vLod, false);
        poSettings->getValue(Survey, GridOperationSetting, vOperation, false);
        s_nKeptGridLod = vLod.toInt();
        s_nKeptGridOperation = vOperation.toInt();
        poSettings->setValue(Survey, GridLodSetting, 1, true);
        poSettings->setValue(Survey, GridOperationSetting, 1, true);
    } else {
        poSettings->setValue(Survey, GridLodSetting, s_nKeptGridLod, true);
        poSettings->setValue(Survey, GridOperationSetting, s_nKeptGridOperation, true);
    }
}

// Calibration goes off first. The Plan action is checked only when it is unchecked, and Qt then
// emits its toggled signal before the viewer call below.
void CMapView2D::addTvgplObject(QString strType)
{
    COrlexViewer* poViewer = viewer();
    if (!poViewer)
        return;
    poViewer->toggleCalibMode(false);
    // Planning as its button turns it on, the other modes left by the mode rule, so that the
    // operator sees it and leaves it the usual way.
    if (m_poActionPlanMode && !m_poActionPlanMode->isChecked())
        m_poActionPlanMode->setChecked(true);
    // Any type other than exactly "LINE", including "POLYGON", selects 1.
    poViewer->togglePlanMode(true, strType == QLatin1String("LINE") ? 0 : 1);
}

void CMapView2D::selectTvgplObjects(QString strNames)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->selectTvgplObjects(strNames);
}

void CMapView2D::onActionSelectTvgplPolygonToggled(bool isChecked)
{
    if (isChecked)
        uncheckOtherModeActions(qobject_cast<QAction*>(sender()));
    if (COrlexViewer* poViewer = viewer())
        poViewer->setSelectTvgplPolygon(isChecked);
}

void CMapView2D::onActionPlanningNewLine()
{
    addTvgplObject(QStringLiteral("LINE"));
}

void CMapView2D::onActionPlanningNewPoly()
{
    addTvgplObject(QStringLiteral("POLYGON"));
}

void CMapView2D::onActionCalibModeToggled(bool isChecked)
{
    // While calibration is on, the planning, measuring and user-mode actions are disabled; turning
    // it off enables them again.
    m_bCrossLine = isChecked;
    for (QAction* poAction : {m_poActionPlanMode, m_poActionMeasureDistance, m_poActionUserMode})
        if (poAction)
            poAction->setEnabled(!isChecked);
    if (isChecked)
        uncheckOtherModeActions(m_poActionCrossLine);
}

void CMapView2D::onActionCrossLine(bool isChecked)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->toggleCalibMode(isChecked);
}

// The armed flag is set before the dialog opens. A cancelled dialog clears the flag and unchecks
// the action under a signal blocker, so this slot does not run again. Any earlier target path is
// kept.
void CMapView2D::onActionSaveProcessPointsRegionToggled(bool bVal)
{
    m_bSaveRegionArmed = bVal;
    if (!bVal)
        return;
    const QString strPath = CPrompter::current().saveFileName(
        this, tr("Choose existing-, or define new download target file"), platform::toNativePath(QLatin1String(s_szDefaultDataDir)),
        tr("ASCII files (*.txt)"));
    if (!strPath.isEmpty()) {
        m_strSaveRegionTarget = strPath;
        return;
    }
    m_bSaveRegionArmed = false;
    if (m_poActionSaveProcessPoints) {
        const QSignalBlocker oBlock(m_poActionSaveProcessPoints);
        m_poActionSaveProcessPoints->setChecked(false);
    }
}

void CMapView2D::onActionLoadProcessPointsRegionToggled(bool)
{
    const QDir oTargetDir = QFileInfo(m_strSaveRegionTarget).dir();
    // Starts in the folder of the last save target when one is set and that folder exists,
    // otherwise in the default data folder.
    const QString strStart = !m_strSaveRegionTarget.isEmpty() && oTargetDir.exists() ? oTargetDir.path()
                                                                                      : platform::toNativePath(QLatin1String(s_szDefaultDataDir));
    const QString strPath = CPrompter::current().openFileName(this, tr("Select file to load"), strStart, QString());
    // Emits only for a path that names an existing file; a cancelled dialog gives an empty path
    // and emits nothing.
    if (!strPath.isEmpty() && QFileInfo::exists(strPath))
        emit fileToRegion(strPath);
}

void CMapView2D::onActionGetProcessPointsRegionToggled(bool isChecked)
{
    // While the save region is armed, checking this action leaves the other mode actions as they
    // are; the half-region handler below follows the same rule.
    if (!m_bSaveRegionArmed && isChecked)
        uncheckOtherModeActions(qobject_cast<QAction*>(sender()));
}

void CMapView2D::onActionGetProcessPointsHalfRegionToggled(bool isChecked)
{
    if (!m_bSaveRegionArmed && isChecked)
        uncheckOtherModeActions(qobject_cast<QAction*>(sender()));
}

// Only logs an init line; the polygon is not used. The half-region variant below does the same.
void CMapView2D::getProcessPoints(QPolygon)
{
    emit msgToFile(QStringLiteral("CMapView2D::getProcessPoints - Init"));
}

void CMapView2D::getProcessPointsForHalfRegion(QPolygon)
{
    emit msgToFile(QStringLiteral("CMapView2D::getProcessPointsForHalfRegion - Init"));
}

void CMapView2D::reloadSelection()
{
    emit msgToFile(QStringLiteral("CMapView2D::reloadSelection - Init"));
    // At least two rubberband points are needed; with fewer, only a warning is logged and the mode
    // actions stay as they are.
    if (m_lstLastRubberband.size() < 2) {
        emit msgToFile(QStringLiteral("CMapView2D::reloadSelection - WARNING : Invalid lastRubberband"));
        return;
    }
    emit msgToFile(QStringLiteral("CMapView2D::getProcessPoints - Init"));
    checkDefaultModeAction();
}

void CMapView2D::rubberBandRequested()
{
    emit hereIsTheRubberband(m_lstLastRubberband);
}

void CMapView2D::splitSurveyLine()
{
    COrlexViewer* poViewer = viewer();
    if (!poViewer)
        return;
    // UniqueConnection keeps repeated split requests from connecting twice, so one picked position
    // triggers one split.
    connect(poViewer, &COrlexViewer::selectedPosition, this, &CMapView2D::selectedPosition, Qt::UniqueConnection);
    poViewer->togglePositionSelect(true);
}

void CMapView2D::selectedPosition(double dX, double dY)
{
    COrlexViewer* poViewer = viewer();
    if (!poViewer)
        return;
    // Disconnecting and turning selection off here means each split request handles exactly one
    // picked position.
    disconnect(poViewer, &COrlexViewer::selectedPosition, this, &CMapView2D::selectedPosition);
    poViewer->togglePositionSelect(false);
    CQaSurveyManager* poManager = CQaSurveyManager::instance();
    CProjection* poProjection = CProjection::instance();
    if (!poManager || !poProjection)
        return;
    double dLatitude = 0.0;
    double dLongitude = 0.0;
    // Uses the same times-100, north-first scaling as the zoom dialog. A failed projection drops
    // the split without sending anything.
    if (poProjection->toGeographic(100.0 * dY, 100.0 * dX, dLatitude, dLongitude) != 0)
        return;
    poManager->sendQaDatagram(splitSurveyLineSentence(dLatitude, dLongitude));
}

void CMapView2D::updatePositionUnderCursor(QPoint oPos)
{
    // The position is shown in hundredths: a cursor at (12345, -678) shows "123.45 -6.78".
    setStatusText(QStringLiteral("%0 %1").arg(oPos.x() / 100.0, 0, 'f', 2).arg(oPos.y() / 100.0, 0, 'f', 2));
}

void CMapView2D::changeColormapSlot()
{
    if (auto* poAction = qobject_cast<QAction*>(sender()))
        emit changeColormap(poAction->data().toInt());
}

void CMapView2D::onOpenAllFileFromContextMenu()
{
    // Logs the second space-separated word of the action text, or an empty string when the text
    // has no space. The file is opened whatever the sender.
    if (auto* poAction = qobject_cast<QAction*>(sender()))
        qDebug().noquote() << poAction->text().split(QLatin1Char(' ')).value(1);
    emit openAllFile(m_strFileName);
}

void CMapView2D::onOpenTimeSeriesAllFileFromContextMenu()
{
    if (auto* poAction = qobject_cast<QAction*>(sender()))
        qDebug().noquote() << poAction->text().split(QLatin1Char(' ')).value(1);
    emit openAllFileWithTimeSeries(m_strFileName);
}

void CMapView2D::processingFinished()
{
    // There is no web page to tell.
}

void CMapView2D::timeSeriesActive(bool bActive)
{
    m_bTimeSeries = bActive;
}

void CMapView2D::getWCDInformation(QString strFileName, int* pnPingsCount)
{
    // A null count pointer makes this only a lookup; otherwise it receives the number of ping
    // records for the file.
    const CWcdFileEntry& oEntry = m_mapWcd[strFileName];
    if (pnPingsCount)
        *pnPingsCount = oEntry.lstPings.size();
}

void CMapView2D::getWCDInformation(QString strFileName)
{
    getWCDInformation(strFileName, nullptr);
}

void CMapView2D::showWCDPing(int nSkipPings, int nShowPings, std::vector<float> thresholds, int nZoomToPing,
                             QString strFileName, QList<int>& lstSamplesStatistic)
{
    const CWcdFileEntry& oEntry = m_mapWcd[strFileName];
    // Only a window of pings inside the table is read.
    if (nSkipPings < 0 || nShowPings <= 0 || oEntry.lstPings.size() < qint64(nSkipPings) + nShowPings)
        return;
    COrlexViewer* poViewer = viewer();
    if (!s_bWcdInitialised && poViewer) {
        s_bWcdInitialised = true;
        poViewer->loadExtension(QStringLiteral("Multibeam"));
        poViewer->initWaterColumnDisplay();
    }
    const CWcdPingRecord& oFirst = oEntry.lstPings.at(nSkipPings);
    QList<QByteArray> lstSamples;
    if (poViewer) {
        // The stored value is divided by nSecond; a zero nSecond gives 0 instead of a division by
        // zero.
        const float fValue = oFirst.nSecond != 0 ? oFirst.fValue / oFirst.nSecond : 0.0f;
        poViewer->setWaterColumnPing(oFirst.nFirst, oFirst.nSecond, fValue, oFirst.fFurther1, oFirst.fFurther2,
                                     thresholds);
        QList<QByteArray> lstRefs;
        QList<int> lstThirds;
        for (int i = nSkipPings; i < nSkipPings + nShowPings; ++i) {
            lstRefs.append(oEntry.lstPings.at(i).baSampleRef);
            lstThirds.append(oEntry.lstPings.at(i).nThird);
        }
        // Only what this call leaves in lstSamples is counted below. Without a viewer it stays
        // empty, and all 256 counts are 0.
        poViewer->showWaterColumnPings(lstRefs, lstThirds, oFirst.nFirst, oFirst.nSecond, lstSamples, nZoomToPing);
    }
    // Cleared first, so counts from an earlier call never add up with these.
    lstSamplesStatistic.clear();
    for (int i = 0; i < 256; ++i)
        lstSamplesStatistic.append(0);
    // Each byte is read as signed and shifted by 128 into one of 256 bins: -128 goes to bin 0, 0
    // to bin 128 and 127 to bin 255.
    for (const QByteArray& baSamples : lstSamples)
        for (char cByte : baSamples)
            ++lstSamplesStatistic[static_cast<signed char>(cByte) + 128];
}

// The colour holds one byte per channel, from red in the top byte down to alpha in the lowest,
// each scaled to 0..1. For 0xFF8000C0, R is 1.0, G is 128/255 ≈ 0.502, B is 0 and A is 192/255 ≈
// 0.753.
float CMapView2D::R(uint uColor)
{
    return ((uColor >> 24) & 0xFF) / 255.0f;
}

float CMapView2D::G(uint uColor)
{
    return ((uColor >> 16) & 0xFF) / 255.0f;
}

float CMapView2D::B(uint uColor)
{
    return ((uColor >> 8) & 0xFF) / 255.0f;
}

float CMapView2D::A(uint uColor)
{
    return (uColor & 0xFF) / 255.0f;
}

void CMapView2D::onActionMeasureDistanceToggled(bool isChecked)
{
    // Turning a mode on unchecks the other mode actions first, so only one of them stays checked.
    // The handlers below do the same.
    if (isChecked)
        uncheckOtherModeActions(m_poActionMeasureDistance);
    if (m_poViewer)
        m_poViewer->toggleMeasDist(isChecked);
}

void CMapView2D::onActionDepthUnderCursorToggled(bool isChecked)
{
    if (m_poViewer)
        m_poViewer->enableDepthUnderCursor(isChecked);
}

void CMapView2D::onActionPositionUnderCursorToggled(bool isChecked)
{
    if (!m_poViewer)
        return;
    m_poViewer->enablePositionUnderCursor(isChecked);
    // Clears the status text when turned off, so the last shown position does not linger.
    if (!isChecked)
        setStatusText(QString());
}

void CMapView2D::onActionPlanModeToggled(bool isChecked)
{
    if (isChecked)
        uncheckOtherModeActions(m_poActionPlanMode);
    // -1 is passed as the object type, unlike the 0 or 1 that addTvgplObject passes.
    if (COrlexViewer* poViewer = viewer())
        poViewer->togglePlanMode(isChecked, -1);
}

void CMapView2D::onActionUserModeToggled(bool isChecked)
{
    if (isChecked)
        uncheckOtherModeActions(m_poActionUserMode);
    if (COrlexViewer* poViewer = viewer())
        poViewer->toggleUserMode(isChecked, -1);
}

void CMapView2D::onActionPointSelectionToggled(bool isChecked)
{
    if (isChecked)
        uncheckOtherModeActions(m_poActionPointSelection);
    if (COrlexViewer* poViewer = viewer())
        poViewer->togglePointSelection(isChecked);
}

void CMapView2D::onActionManipulateToggled(bool isChecked)
{
    // Only affects the other mode actions; the viewer is not told.
    if (isChecked)
        uncheckOtherModeActions(qobject_cast<QAction*>(sender()));
}

void CMapView2D::onToggle3D(bool bChecked)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->toggle3D(bChecked);
}

void CMapView2D::onToggleTailCol(bool bChecked)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->toggleTailColor(bChecked);
}

void CMapView2D::onToggleTailVis(bool bChecked)
{
    // A checked action passes 2 and an unchecked one passes 1.
    if (COrlexViewer* poViewer = viewer())
        poViewer->setDepthTailVisibility(bChecked ? 2 : 1, false);
}

void CMapView2D::testWCD()
{
    // Turns point selection on in the member viewer without checking the Point Selection action.
    if (m_poViewer)
        m_poViewer->togglePointSelection(true);
}
