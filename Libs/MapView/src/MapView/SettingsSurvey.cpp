/*
 * Keeps the survey settings group as one QVariant per setting id, with its keys in s_aKeys and its
 * defaults from initDefaults. get and set send the quality-flag colour rows and each position
 * system's colour and show-flag rows to the survey manager's tables instead of the local store,
 * using the sensor held in that system's sensor-id row. set stores the value, writes it through,
 * reloads the rows that depend on it, and then passes the id to applyToGrid for each survey open
 * in the 3-D view's registry. applyToGrid turns one id into calls on a grid, the viewer or the
 * manager, and ids it does not name are only stored.
 */
#include "MapView/SettingsSurvey.h"

#include "MapView/QaSurveyManager.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"

#include <QColor>

namespace {

// Indexed by setting id, so its order must match the enum: position system n has its group row at
// 42 + 4n, followed by its sensor id, line colour and show flags.
const char* const s_aKeys[CSettingsSurvey::SettingCount] = {
    "GridGroup", "GridVisibility", "GridColor", "GridColorMap", "GridDrawStyle",
    "GridLineWidth", "GridPointSize", "GridLod", "GridOperation", "DepthFactor",
    "GridVariable", "GridMaxCells", "GridCacheSize", "LightDirection", "AutoReloadGrids",
    "AutoReloadInterval", "LodOverride", "PointsGroup", "PointsVisibility", "PointsColor",
    // Id 21 keeps the key both ids once shared: the value files hold under it is id 21's.
    "PointsColorMapColor", "PointsColorMap", "PointsPointSize", "PointsPointType", "PointsMaxPoints",
    "TrackLineGroup", "TrackLineVisibility", "TrackLineColor", "TrackLineWidth", "TrackLineTrackVisibility",
    "TrackLineCoverageVisibility", "PositionLineGroup", "PositionLineVisibility", "PositionLineWidth",
    "PositionLinePointSize", "PositionLineColorSetup", "PositionLineSetup", "PositionFlagGroup",
    "PositionLineColorFlag1", "PositionLineColorFlag2", "PositionLineColorFlag3", "PositionSystemGroup",
    "PositionSystemGroupSensor0", "PositionSystemSensorId0", "PositionSystemLineColor0", "PositionSystemShowFlags0",
    "PositionSystemGroupSensor1", "PositionSystemSensorId1", "PositionSystemLineColor1", "PositionSystemShowFlags1",
    "PositionSystemGroupSensor2", "PositionSystemSensorId2", "PositionSystemLineColor2", "PositionSystemShowFlags2",
    "PositionSystemGroupSensor3", "PositionSystemSensorId3", "PositionSystemLineColor3", "PositionSystemShowFlags3",
    "PositionSystemGroupSensor4", "PositionSystemSensorId4", "PositionSystemLineColor4", "PositionSystemShowFlags4",
    "DepthLabelsGroup", "DepthLabelsVisibility", "DepthLabelsColor", "DepthLabelsColorMap", "DepthLabelsFont",
    "DepthLabelsFontSize", "ContourLineGroup", "ContourLineVisibility", "ContourLineColor", "ContourLineWidth",
    "OverlayGroup", "MiscGroup", "FloatingImagesVisibility", "HightlightColor", "TailGroup", "PlanningGroup",
};

// First sensor-id setting of the five position systems; the colour and show flag follow it.
constexpr int s_aSensorIdSettings[] = {43, 47, 51, 55, 59};

// The quality flags whose colours PositionLineColorFlag1 to 3 (ids 38 to 40) show; the last two
// show one flag.
constexpr int s_aQualityFlags[] = {0, 255, 255};
// Ids 38 to 40 map by offset into s_aQualityFlags: 38 goes to flag 0, and 39 and 40 both go to
// flag 255.
constexpr int FirstFlagSetting = 38;

// The height layers of GridVariable and the statistics of GridOperation.
const char* const s_aGridVariables[] = {"z", "zT", "zV", "zG", "zR"};
// Indexed by the stored GridOperation and GridVariable values; applyToGrid ignores values outside
// 0 to 1 and 0 to 4.
const char* const s_aGridOperations[] = {"Min", "Median"};

// Settings whose value has no effect yet: a warning for each open survey.
bool isNotImplemented(int id)
{
    switch (id) {
    case CSettingsSurvey::GridGroup:
    case CSettingsSurvey::GridColor:
    case CSettingsSurvey::GridColorMap:
    case CSettingsSurvey::AutoReloadGrids:
    case CSettingsSurvey::AutoReloadInterval:
    case CSettingsSurvey::TrackLineGroup:
    case CSettingsSurvey::TrackLineVisibility:
    case CSettingsSurvey::MiscGroup:
    case CSettingsSurvey::FloatingImagesVisibility:
        return true;
    default:
        return false;
    }
}

// A colour as the manager's tables keep it: 0xRRGGBB00.
int tableColour(const QColor& oColour)
{
    // Red goes in the top byte and the low byte stays zero, so QColor(0x12, 0x34, 0x56) gives
    // 0x12345600; alpha is dropped.
    return static_cast<int>((static_cast<unsigned>(oColour.red()) << 24) | (static_cast<unsigned>(oColour.green()) << 16)
                            | (static_cast<unsigned>(oColour.blue()) << 8));
}

// The survey registry of the 3-D view controller; null while there is none.
COrlexDataManager* surveyRegistry()
{
    COrlexViewer* poViewer = COrlexViewer::existingInstance();
    // Also null when the viewer exists but gives no data manager.
    return poViewer ? poViewer->getDataManager() : nullptr;
}

bool isValidId(int id)
{
    // Guards every index into s_aKeys and m_aValues in keyName, get and set.
    return id >= 0 && id < CSettingsSurvey::SettingCount;
}

} // namespace

// The defaults are in m_aValues before createSettings makes the SettingCount settings objects that
// deleteSettings removes in the destructor.
CSettingsSurvey::CSettingsSurvey(int id, const QString& name, QObject* parent) : CSettingsGroup(id, name, parent)
{
    initDefaults();
    createSettings(this, SettingCount);
}

CSettingsSurvey::~CSettingsSurvey()
{
    deleteSettings();
}

void CSettingsSurvey::initDefaults()
{
    m_bPending = false;
    // Ids left out here, such as 12, 13 and 31 to 61, stay invalid QVariants.
    const auto set = [this](int id, const QVariant& vValue) { m_aValues[static_cast<std::size_t>(id)] = vValue; };
    set(0, true);
    set(1, true);
    set(2, QColor(255, 255, 255));
    set(3, 0);
    set(4, 0);
    set(5, 1);
    set(6, 3);
    set(7, 0);
    set(8, 1);
    set(9, 0);
    set(10, 0);
    set(11, 1000000.0);
    set(14, false);
    set(15, 10);
    set(16, 0);
    set(17, false);
    set(18, true);
    set(19, QColor(255, 0, 255));
    set(20, QColor(255, 0, 0));
    set(21, 0);
    set(22, 1);
    set(23, 0);
    set(24, 10000000);
    set(25, false);
    set(26, true);
    set(27, QColor(160, 160, 164));
    set(28, 2);
    set(29, true);
    set(30, false);
    set(62, false);
    set(63, false);
    set(64, QColor(255, 255, 255));
    set(65, 0);
    set(68, false);
    set(69, false);
    set(70, QColor(0, 0, 0));
    set(71, 2);
    set(73, false);
    set(74, false);
    set(75, QColor(255, 255, 0));
    set(77, false);
}

// Writes null for an id outside 0 to SettingCount - 1, so callers must test the key before using
// it.
void CSettingsSurvey::keyName(int id, const char** pszOut)
{
    *pszOut = isValidId(id) ? s_aKeys[id] : nullptr;
}

void CSettingsSurvey::afterApply()
{
    if (m_bPending)
        m_bPending = false;
}

bool CSettingsSurvey::readFromSurveyManager(int id, QVariant& vOut) const
{
    CQaSurveyManager* poManager = CQaSurveyManager::instance();
    // For a flag row the result is the manager's colour for the mapped flag; when the flag has no
    // entry, the getter supplies the default itself, so its returned bool is not needed.
    if (id >= FirstFlagSetting && id < FirstFlagSetting + 3) {
        int nColour = 0;
        poManager->getFlagColor(s_aQualityFlags[id - FirstFlagSetting], nColour);
        vOut = colorVariant(static_cast<unsigned int>(nColour));
        return true;
    }
    // The sensor rows are the two after each sensor-id row, and the sensor is the one stored in
    // that row: id 48 gives the colour of the sensor held in id 47.
    for (const int nIdSetting : s_aSensorIdSettings) {
        if (id != nIdSetting + 1 && id != nIdSetting + 2)
            continue;
        const int nSensor = value(nIdSetting).toInt();
        if (id == nIdSetting + 1) {
            int nColour = 0;
            poManager->getSensorColor(nSensor, nColour);
            vOut = colorVariant(static_cast<unsigned int>(nColour));
        } else {
            bool bShow = false;
            poManager->getSensorShowFlags(nSensor, bShow);
            vOut = bShow;
        }
        // Returning true keeps get from reading m_aValues, so the manager's tables are the only
        // source for these rows.
        return true;
    }
    return false;
}

void CSettingsSurvey::writeToSurveyManager(int id, const QVariant& vValue)
{
    CQaSurveyManager* poManager = CQaSurveyManager::instance();
    if (id >= FirstFlagSetting && id < FirstFlagSetting + 3) {
        const QColor oColour = vValue.value<QColor>();
        // An invalid colour leaves the table untouched, though set has still stored the value.
        if (oColour.isValid())
            poManager->setFlagColor(s_aQualityFlags[id - FirstFlagSetting], tableColour(oColour));
        return;
    }
    // All five systems are checked, but only the one whose colour or show-flag id matches writes,
    // to the sensor in its sensor-id row at that moment.
    for (const int nIdSetting : s_aSensorIdSettings) {
        const int nSensor = value(nIdSetting).toInt();
        if (id == nIdSetting + 1) {
            const QColor oColour = vValue.value<QColor>();
            if (oColour.isValid())
                poManager->setSensorColor(nSensor, tableColour(oColour));
        } else if (id == nIdSetting + 2 && vValue.isValid()) {
            // Reached only with a valid value, so an empty QVariant does not turn the show flag
            // off.
            poManager->setSensorShowFlags(nSensor, vValue.toBool());
        }
    }
}

QVariant CSettingsSurvey::value(int id) const
{
    // No range check: callers pass enum ids or ids taken from the tables above.
    return m_aValues[static_cast<std::size_t>(id)];
}

void CSettingsSurvey::get(int id, QVariant& vOut)
{
    if (!isValidId(id))
        return;
    if (readFromSurveyManager(id, vOut))
        return;
    const QVariant& vStored = m_aValues[static_cast<std::size_t>(id)];
    // The two setup rows that initDefaults leaves unset read as 0 and 1 until something is stored
    // in them.
    if (!vStored.isValid() && id == PositionLineColorSetup)
        vOut = 0;
    else if (!vStored.isValid() && id == PositionLineSetup)
        vOut = 1;
    else
        vOut = vStored;
}

void CSettingsSurvey::set(int id, const QVariant& vValue)
{
    if (!isValidId(id))
        return;
    // Copied before the overwrite so that a change of sensor id can be told apart from a rewrite
    // of the same sensor.
    const QVariant vPrevious = m_aValues[static_cast<std::size_t>(id)];
    m_aValues[static_cast<std::size_t>(id)] = vValue;
    // Written through first, because get reads the flag and sensor rows back from the manager's
    // tables, not from m_aValues.
    writeToSurveyManager(id, vValue);
    // A row showing the same quality flag shows the new colour too, so that applying the rows
    // that follow does not write its old one back.
    if (id >= FirstFlagSetting && id < FirstFlagSetting + 3) {
        // Setting id 39 (flag 255) reloads id 40, while setting id 38 (flag 0) reloads nothing,
        // since no other row shows flag 0.
        for (int nRow = FirstFlagSetting; nRow < FirstFlagSetting + 3; ++nRow)
            if (nRow != id && s_aQualityFlags[nRow - FirstFlagSetting] == s_aQualityFlags[id - FirstFlagSetting])
                if (CSetting* poSetting = findSetting(nRow))
                    poSetting->load();
    }
    // Another sensor: its colour and show flag are that sensor's, so that applying the rows
    // that follow does not hand it the previous sensor's.
    for (const int nIdSetting : s_aSensorIdSettings) {
        // Compared as ints, so an unchanged sensor does not reload its rows; id 47 changing from 2
        // to 5 reloads ids 48 and 49.
        if (id != nIdSetting || vPrevious.toInt() == vValue.toInt())
            continue;
        for (int nRow = nIdSetting + 1; nRow <= nIdSetting + 2; ++nRow)
            if (CSetting* poSetting = findSetting(nRow))
                poSetting->load();
    }

    // Selected plan objects take the highlight colour too, also with no survey open.
    if (id == HightlightColor)
        if (COrlexViewer* poViewer = COrlexViewer::existingInstance())
            poViewer->setHighlightColor(vValue.value<QColor>());

    // Without the 3-D view controller the value is only stored and written through.
    COrlexDataManager* poRegistry = surveyRegistry();
    if (!poRegistry)
        return;
    // Every open survey gets the same id, so an effect that is viewer-wide or manager-wide repeats
    // once per survey; with no survey open, applyToGrid is never reached.
    for (const QString& strName : poRegistry->getSurveys()) {
        COrlexGrid* poGrid = poRegistry->getSurvey(strName);
        if (poGrid)
            applyToGrid(id, *poGrid);
    }
}

void CSettingsSurvey::applyToGrid(int id, COrlexGrid& oGrid)
{
    // Reads the stored value rather than calling get, because the manager-backed rows have no case
    // below.
    const QVariant& vValue = m_aValues[static_cast<std::size_t>(id)];
    if (isNotImplemented(id)) {
        // One warning per grid, so one set with three surveys open gives three warnings.
        warnNotImplemented(id);
        return;
    }
    switch (id) {
    case GridVisibility:
        // Shows or hides the viewer's whole Grids layer, not only this grid.
        if (COrlexViewer* poViewer = COrlexViewer::existingInstance()) {
            if (vValue.toBool())
                poViewer->showLayer(QStringLiteral("Grids"));
            else
                poViewer->hideLayer(QStringLiteral("Grids"));
        }
        break;
    case GridOperation: {
        const int nOperation = vValue.toInt();
        // A value out of range leaves the grid's operation as it was.
        if (nOperation >= 0 && nOperation < 2)
            oGrid.setGridOperation(QLatin1String(s_aGridOperations[nOperation]));
        break;
    }
    case GridVariable: {
        const int nVariable = vValue.toInt();
        if (nVariable >= 0 && nVariable < 5)
            oGrid.setGridVariable(QLatin1String(s_aGridVariables[nVariable]));
        break;
    }
    // Each of the two keeps the other's value, so the exaggeration survives the group being
    // applied in id order after every open. A positive override makes the grid use the last
    // exaggeration set without one, so the exaggeration goes first on its own.
    case DepthFactor:
    case LodOverride: {
        const int nDepthFactor = value(DepthFactor).toInt();
        const int nLodOverride = value(LodOverride).toInt();
        // With depth factor 3 and override 2 this calls setScale(3, 0) and then setScale(0, 2);
        // with override 0 it makes the single call setScale(3, 0).
        if (nLodOverride > 0) {
            oGrid.setScale(nDepthFactor, 0);
            oGrid.setScale(0, nLodOverride);
        } else {
            oGrid.setScale(nDepthFactor, nLodOverride);
        }
        break;
    }
    case HightlightColor:
        oGrid.setHighlightColor(vValue.value<QColor>());
        break;
    case TrackLineWidth:
        oGrid.setTrackLineWidth(vValue.toInt());
        break;
    case TrackLineTrackVisibility:
        oGrid.setTracksVisible(vValue.toBool());
        break;
    case TrackLineCoverageVisibility:
        oGrid.setCoverageVisible(vValue.toBool());
        break;
    case TrackLineColor: {
        CQaSurveyManager* poManager = CQaSurveyManager::instance();
        // rgba() gives alpha-red-green-blue as the manager keeps the track-line colour, unlike the
        // 0xRRGGBB00 flag and sensor tables.
        poManager->setTrackLineColor(vValue.value<QColor>().rgba());
        // Recolours every open grid, so within set's loop this runs once for each open survey.
        poManager->updateTrackLineColor();
        break;
    }
    // Ids with no per-grid effect, such as the points and depth-label rows, are only stored.
    default: // kept only
        break;
    }
}
