/*
 * Represents one survey grid in the 3-D view and drives it through viewer messages. init resolves
 * the survey folder, builds default colour maps and creates a grid-engine terrain coloured by one
 * slot; setColorMap copies a caller's map into the grid, re-sends the colours and recreates the
 * terrain through updateLegend and createTerrain. One colour legend shared by every grid lives in
 * a function-local static: sendLegend replaces it, hasLegend and takeLegend test and claim it, and
 * removeTerrain hands the ship model's depth tails to the grid holding it. Property range reports
 * move the automatic map ends, and track and coverage lines are replaced by name when a track is
 * drawn again.
 */
#include "OrlexViewer/OrlexGrid.h"

#include "OrlexViewer/ColorMap.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexProtocol/codec/Color.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ShipModel.h"

#include "Common/GetToken.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <cmath>

namespace O = ::Tavrin::Dremm::Orlex;
namespace Q = ::Tavrin::Dremm::Orlex::Extensions::Quennet;
using Dremm::Orlex::QtClient::objectIdAllocator;

namespace {

// The view holds one colour legend for every grid.
struct SharedLegend
{
    // Viewer object id of the legend; 0 means no legend exists and the next terrain created makes
    // one.
    std::uint64_t nId = 0;
    // Terrain id the legend was made for; hasLegend compares it with a grid's own terrain id.
    std::uint64_t nTerrainId = 0;
    // Settings last sent, the base for every later update and for the legend that replaces this
    // one.
    Q::LegendSettings settings;
};

// Function-local static, so every COrlexGrid reads and writes the same legend.
SharedLegend& sharedLegend()
{
    static SharedLegend s_legend;
    return s_legend;
}

// The height scale of the last setScale without level-of-detail bias; a bias change before any
// such call keeps the terrain's created scale.
float s_fLastScale = 1.0f;

// Slot 5 is the highest one the colour-mapping tree addresses; more is a wrong index.
constexpr int MaxSlots = 64;

// One row per colour slot; a slot is index + 1 for kind 1 and 0 for any other kind.
struct SlotInfo
{
    const char* szProperty; // viewer property that colours the terrain; null for none
    const char* szTitle;    // legend title on a range report; null for none
    const char* szUnit;
};

// Six rows. For example kind 1 with index 0 is slot 1: property "reflection", legend "Backscatter"
// in dB. Slot 4 colours by nothing and is skipped wherever a property is looked up.
const SlotInfo s_aSlots[] = {
    {"Height", nullptr, nullptr},
    {"reflection", "Backscatter", "dB"},
    {"maxDepthDiff", "Depth diff", "meters"},
    {"pointsInCell", "Points in cell", "points"},
    {nullptr, nullptr, nullptr},
    {"standardDeviation", "Std dev", "meters"},
};

// Alpha is always 1, whatever the QColor holds.
O::Color toColor(const QColor& oColour)
{
    return O::makeColor(static_cast<float>(oColour.redF()), static_cast<float>(oColour.greenF()),
                        static_cast<float>(oColour.blueF()), 1.0f);
}

// Label colours go out as bytes divided by 255.
O::Color byteColor(const QColor& oColour)
{
    // For example red 128 gives 128 / 255, about 0.502.
    O::Color colour;
    colour.R = static_cast<float>(oColour.red()) / 255.0f;
    colour.G = static_cast<float>(oColour.green()) / 255.0f;
    colour.B = static_cast<float>(oColour.blue()) / 255.0f;
    colour.A = 1.0f;
    return colour;
}

// The returned unique_ptr owns whatever copy() hands back and deletes it with the grid's map.
std::unique_ptr<ColorMap> copyOf(const ColorMap& oMap)
{
    return std::unique_ptr<ColorMap>(oMap.copy());
}

// The source's colours into the grid's own map, which keeps its address for those who hold it.
void assignMap(std::unique_ptr<ColorMap>& poTarget, const ColorMap& oSource)
{
    // Assigning in place keeps the pointer that getColorMap returned valid; only an empty target
    // gets a new map.
    if (!poTarget)
        poTarget = copyOf(oSource);
    else
        poTarget->assign(oSource);
}

// A survey folder on another drive when the station keeps its grids there.
QString applyDriveRule(const QString& strPath)
{
    // The path stays as it is unless that registry value is set, equals 1, and the path is not
    // empty.
    const QVariant mode = platform::machineRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\T-Qel"), QStringLiteral("T-Qel_Mode"));
    if (mode.isNull() || mode.toInt() != 1 || strPath.isEmpty())
        return strPath;
    // The token must be exactly one character; it replaces the first character of the path, so
    // token "E" turns "D:/Surveys/A" into "E:/Surveys/A".
    const std::string strDrive = g_getToken.getTokValueStr("CORV_GRID_PATH");
    if (strDrive.size() != 1)
        return strPath;
    QString strResult = strPath;
    strResult[0] = QLatin1Char(strDrive[0]);
    return strResult;
}

} // namespace

// A snapshot of a grid's colour settings: colours() fills it and init reads it back, so the maps
// are the snapshot's own copies.
struct GridColours
{
    std::unique_ptr<ColorMap> poTarget0Map;
    std::vector<std::unique_ptr<ColorMap>> slotMaps;
    std::unique_ptr<ColorMap> poTarget1Map;
    std::unique_ptr<ColorMap> poTarget2Map;
    // Per target 0 to 2, the kind and index last given to setColorMap.
    int anTargetKind[3] = {0, 0, 0};
    int anTargetIndex[3] = {0, 0, 0};
    // The slot the terrain is created with when init reads this snapshot.
    int nSlot = 0;
    QString strPropertyName;
};

namespace {

// An absent slot stays null in the copy instead of failing on a dereference.
std::unique_ptr<ColorMap> copyOrNull(const std::unique_ptr<ColorMap>& poMap)
{
    return poMap ? copyOf(*poMap) : nullptr;
}

} // namespace

// With no dispatcher every message is silently dropped.
template <typename T>
void COrlexGrid::send(const T& payload) const
{
    if (m_pDispatcher)
        m_pDispatcher->sendMessage(payload);
}

// The viewer may be null; every use below checks it.
COrlexGrid::COrlexGrid(std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher)
    : m_pDispatcher(std::move(pDispatcher)), m_poViewer(COrlexViewer::instance(QStringLiteral("dremm")))
{
    // Both ends stay default-constructed colours until the first sendColorMap overwrites them.
    O::Color grey;
    m_lastColorMapData.StartColor = grey;
    m_lastColorMapData.EndColor = grey;
}

// Only the terrain goes here; track and coverage lines are removed by removeViewerObjects.
COrlexGrid::~COrlexGrid()
{
    removeTerrain();
}

void COrlexGrid::init(const QString& strPath, const QString& strTerrainName, bool bNotRealTime, const GridColours* poColours)
{
    m_bNotRealTime = bNotRealTime;
    // The drive rule applies before anything else uses the path, so the terrain path and the
    // survey name come from the rewritten folder.
    m_strPath = applyDriveRule(strPath);
    m_strTerrainName = strTerrainName;
    m_strPropertyName = QStringLiteral("Height");
    // The survey name is the last path component: "D:/S/Alpha/" trims to "D:/S/Alpha" and gives
    // "Alpha"; with no separator lastIndexOf is -1, so the whole string is kept.
    QString strTrimmed = m_strPath;
    while (strTrimmed.endsWith(QLatin1Char('/')) || strTrimmed.endsWith(QLatin1Char('\\')))
        strTrimmed.chop(1);
    m_strSurveyName = strTrimmed.mid(std::max(strTrimmed.lastIndexOf(QLatin1Char('/')), strTrimmed.lastIndexOf(QLatin1Char('\\'))) + 1);

    // The default height map runs from HSV hue 0 to hue 0.8, takes both ends from the data and
    // clamps outside them.
    m_poTarget0Map = std::make_unique<ColorMap>();
    m_poTarget0Map->setStartColor(QColor::fromHsvF(0.0, 1.0, 1.0, 1.0));
    m_poTarget0Map->setStopColor(QColor::fromHsvF(0.8, 1.0, 1.0, 1.0));
    m_poTarget0Map->setAutoMin(true);
    m_poTarget0Map->setAutoMax(true);
    m_poTarget0Map->setEndMode(ColorMap::CLAMP);

    // The limits -50..0 are set but both ends are automatic, so a reported range replaces them.
    ColorMap backscatter;
    backscatter.setStartColor(QColor(Qt::black));
    backscatter.setStopColor(QColor(Qt::white));
    backscatter.setAutoMin(true);
    backscatter.setAutoMax(true);
    backscatter.setMax(0);
    backscatter.setMin(-50);

    ColorMap difference;
    difference.setStartColor(QColor(Qt::blue));
    difference.setStopColor(QColor(Qt::red));
    difference.setDirection(ColorMap::CCW);
    difference.setAutoMin(true);
    difference.setAutoMax(true);
    difference.setEndMode(ColorMap::CLAMP);

    // Default slots: 0 is a copy of the target-0 map, 1 backscatter, 2 to 4 difference. Slot 5 is
    // absent until getColorMap makes it.
    m_slotMaps.clear();
    m_slotMaps.push_back(copyOf(*m_poTarget0Map));
    m_slotMaps.push_back(copyOf(backscatter));
    for (int i = 0; i < 3; ++i)
        m_slotMaps.push_back(copyOf(difference));

    // Without a snapshot, or with one lacking a target-0 map, the defaults stand and the terrain
    // is coloured by slot 0.
    if (!poColours || !poColours->poTarget0Map) {
        createTerrain(0);
        return;
    }
    // A snapshot replaces every default: the slot list takes the snapshot's length, null entries
    // included.
    m_poTarget0Map = copyOf(*poColours->poTarget0Map);
    m_slotMaps.clear();
    for (const std::unique_ptr<ColorMap>& poMap : poColours->slotMaps)
        m_slotMaps.push_back(copyOrNull(poMap));
    m_poTarget1Map = copyOrNull(poColours->poTarget1Map);
    m_poTarget2Map = copyOrNull(poColours->poTarget2Map);
    std::copy(std::begin(poColours->anTargetKind), std::end(poColours->anTargetKind), std::begin(m_anTargetKind));
    std::copy(std::begin(poColours->anTargetIndex), std::end(poColours->anTargetIndex), std::begin(m_anTargetIndex));
    m_strPropertyName = poColours->strPropertyName;
    createTerrain(poColours->nSlot);
}

std::shared_ptr<const GridColours> COrlexGrid::colours() const
{
    auto poColours = std::make_shared<GridColours>();
    poColours->poTarget0Map = copyOrNull(m_poTarget0Map);
    for (const std::unique_ptr<ColorMap>& poMap : m_slotMaps)
        poColours->slotMaps.push_back(copyOrNull(poMap));
    poColours->poTarget1Map = copyOrNull(m_poTarget1Map);
    poColours->poTarget2Map = copyOrNull(m_poTarget2Map);
    std::copy(std::begin(m_anTargetKind), std::end(m_anTargetKind), std::begin(poColours->anTargetKind));
    std::copy(std::begin(m_anTargetIndex), std::end(m_anTargetIndex), std::begin(poColours->anTargetIndex));
    // A negative current slot is stored as 0, so init never asks for a negative slot.
    poColours->nSlot = std::max(m_nColourSlot, 0);
    poColours->strPropertyName = m_strPropertyName;
    return poColours;
}

// Builds the viewer's colour-map payload from one map; bHeight flips it into depth space and
// bAutoRange lets the view pick the range itself.
COrlexGrid::ColorMapData COrlexGrid::makeColorMapData(const ColorMap& oMap, bool bHeight, bool bAutoRange) const
{
    ColorMapData data;
    if (bHeight) {
        // Heights are shown as depths: the range and the gradient are turned round.
        data.StartColor = toColor(oMap.stopColor());
        data.EndColor = toColor(oMap.startColor());
        data.ClockWise = oMap.direction() == ColorMap::CCW;
        // For example a map from 10 to 200 sends -200..-10, its colours swapped and its direction
        // flag inverted so the gradient keeps its look.
        data.Range.Min = static_cast<float>(-oMap.getMax());
        data.Range.Max = static_cast<float>(-oMap.getMin());
    } else {
        data.StartColor = toColor(oMap.startColor());
        data.EndColor = toColor(oMap.stopColor());
        data.ClockWise = oMap.direction() == ColorMap::CW;
        data.Range.Min = static_cast<float>(oMap.getMin());
        data.Range.Max = static_cast<float>(oMap.getMax());
    }
    data.AutoRange = bAutoRange;
    // The end mode goes out as its integer value.
    data.Wrap = static_cast<std::int32_t>(oMap.endMode());
    // The fixed bands always come from the target-0 map.
    if (m_poTarget0Map) {
        const QVariantList starts = m_poTarget0Map->startList();
        const QVariantList stops = m_poTarget0Map->stopList();
        const QVariantList colours = m_poTarget0Map->colorList();
        // Bands stop at the shortest of the three lists; each is negated and swapped like heights,
        // so start 0 and stop 50 give -50..0, even for a non-height map.
        const int nBands = std::min({starts.size(), stops.size(), colours.size()});
        for (int i = 0; i < nBands; ++i) {
            Q::StaticColorRange band;
            band.Color = toColor(colours.at(i).value<QColor>());
            band.Range.Min = static_cast<float>(-stops.at(i).toDouble());
            band.Range.Max = static_cast<float>(-starts.at(i).toDouble());
            data.StaticColorRanges.push_back(band);
        }
    }
    return data;
}

// Recreates the terrain for a colour slot; asking for the current slot does nothing, which is why
// callers pass 10 to force a rebuild.
void COrlexGrid::createTerrain(int nSlot)
{
    if (nSlot == m_nColourSlot)
        return;
    removeTerrain();
    // Slot 10 is stored as 0, so a later 10 never equals the stored slot and always rebuilds.
    m_nColourSlot = nSlot == 10 ? 0 : nSlot;
    const bool bHeight = m_nColourSlot == 0;
    // Without a path or target-0 map the old terrain is still removed and the slot still recorded,
    // but nothing new is made.
    if (!m_strPath.isEmpty() && m_poTarget0Map) {
        // Each creation takes a fresh id; the old one was released by removeTerrain.
        m_nTerrainId = objectIdAllocator()->allocate();
        m_bTerrainCreated = true;

        Q::CreateGridEngineTerrainMessage terrain;
        terrain.Id = m_nTerrainId;
        terrain.Layer.set(std::string("Grids"));
        // The terrain loads from the survey folder's "Terrain" subfolder.
        terrain.Path = (m_strPath + QStringLiteral("/Terrain")).toStdString();
        if (!m_strTerrainName.isEmpty())
            terrain.TerrainName.set(m_strTerrainName.toStdString());
        if (!m_strPropertyName.isEmpty())
            terrain.PropertyName.set(m_strPropertyName.toStdString());
        terrain.HeightScale = 1.0f;
        terrain.LodBias = 0.0f;
        send(terrain);

        // An absent or out-of-range slot, including 10 while the list is shorter, falls back to
        // the target-0 map.
        const bool bInSlots = nSlot >= 0 && static_cast<std::size_t>(nSlot) < m_slotMaps.size() && m_slotMaps[static_cast<std::size_t>(nSlot)];
        const ColorMap& oMap = bInSlots ? *m_slotMaps[static_cast<std::size_t>(nSlot)] : *m_poTarget0Map;
        // Height colouring follows the property name, not the slot, and only a height terrain with
        // an automatic maximum lets the view choose its range.
        const bool bByHeight = m_strPropertyName == QLatin1String("Height");
        ColorMapData data = makeColorMapData(oMap, bByHeight, bByHeight && oMap.autoMax());
        if (bByHeight) {
            // The gradient of a height terrain is the target-0 map's.
            data.StartColor = toColor(m_poTarget0Map->stopColor());
            data.EndColor = toColor(m_poTarget0Map->startColor());
        }
        sendColorMap(data);

        // Registered under the survey name so the viewer can map the terrain id back to this
        // survey.
        if (m_poViewer)
            m_poViewer->addObject(m_nTerrainId, ViewerObjectInfo{1, m_strSurveyName, false});

        // Slot 0 titles the legend with the terrain name in metres, negated; slot 1 adds dB; other
        // slots use the property name without a unit.
        QString strTitle = m_strPropertyName;
        QString strUnit;
        bool bNegate = false;
        if (nSlot == 0) {
            strTitle = m_strTerrainName;
            strUnit = QStringLiteral("meters");
            bNegate = true;
        } else if (nSlot == 1) {
            strUnit = QStringLiteral("dB");
        }
        // A released terrain id handed out again names the legend's source once more.
        const SharedLegend& legend = sharedLegend();
        // A legend that belongs to another grid's terrain is left to it.
        if (legend.nId == 0 || legend.nTerrainId == m_nTerrainId)
            sendLegend(strTitle, strUnit, bNegate);

        // Cleared so that removeTerrain acts on this new id.
        m_bTerrainRemoved = false;
        // The tail follows this terrain, told whether it is coloured by height.
        if (CShipModel* poShip = m_poViewer ? m_poViewer->getShipModel() : nullptr)
            poShip->linkTailToActiveGrid(bHeight);
    }
    qDebug().noquote() << QDateTime::currentDateTime().toString() + QStringLiteral(" endCreateTerrain");
}

void COrlexGrid::removeTerrain()
{
    // Runs once per creation: a terrain never created, or already removed, is skipped.
    if (!m_bTerrainCreated || m_bTerrainRemoved)
        return;
    if (m_poViewer) {
        m_poViewer->removeObject(m_nTerrainId);
        // The depth tails must not keep a terrain that is gone (its id is handed out again).
        if (CShipModel* poShip = m_poViewer->getShipModel()) {
            // The heir is an open grid other than this one whose live terrain holds the shared
            // legend; the last such one in getSurveys order wins.
            COrlexGrid* poHeir = nullptr;
            if (COrlexDataManager* poSurveys = m_poViewer->getDataManager()) {
                for (const QString& strPath : poSurveys->getSurveys()) {
                    COrlexGrid* poGrid = poSurveys->getSurvey(strPath);
                    if (poGrid && poGrid != this && poGrid->hasLegend() && poGrid->m_bTerrainCreated && !poGrid->m_bTerrainRemoved)
                        poHeir = poGrid;
                }
            }
            // The ship model gets the heir's height map (slot 0, made if missing) and terrain id,
            // or null and 0 when there is no heir.
            poShip->onTerrainRemoved(m_nTerrainId, poHeir ? poHeir->getColorMap(0, 0, 0) : nullptr, poHeir ? poHeir->m_nTerrainId : 0);
        }
    }
    m_bTerrainRemoved = true;
}

void COrlexGrid::removeViewerObjects()
{
    removeTerrain();
    // The terrain first, then every track and coverage line, after which both lists are emptied.
    for (const std::vector<TrackLineInfo>* pLines : {&m_trackLines, &m_coverageLines}) {
        for (const TrackLineInfo& line : *pLines)
            removeLine(line.objectId);
    }
    m_trackLines.clear();
    m_coverageLines.clear();
}

void COrlexGrid::removeLine(std::uint64_t nObjectId)
{
    // Through the viewer when there is one; otherwise a destroy message goes straight to the
    // dispatcher.
    if (m_poViewer) {
        m_poViewer->removeObject(nObjectId);
        return;
    }
    O::DestroyObjectMessage message;
    message.Id = nObjectId;
    send(message);
}

// ---------------------------------------------------------------------------------------------
// Colour maps and the legend

ColorMap* COrlexGrid::getColorMap(int nTarget, int nKind, int nIndex)
{
    // Only target 0 keeps its maps here; targets 1 and 2 give null.
    if (nTarget != 0 || !m_poTarget0Map)
        return nullptr;
    const int nSlot = nKind == 1 ? nIndex + 1 : 0;
    if (nSlot < 0 || nSlot >= MaxSlots) {
        qDebug() << "COrlexGrid::getColorMap - no colour slot" << nSlot;
        return nullptr;
    }
    // The list grows to index + 2 entries at least, so kind 1 with index 4 is slot 5 and size 6; a
    // new slot begins as a copy of the target-0 map and the grid keeps owning it.
    const auto nSize = static_cast<std::size_t>(std::max(nIndex + 2, nSlot + 1));
    if (m_slotMaps.size() < nSize)
        m_slotMaps.resize(nSize);
    std::unique_ptr<ColorMap>& poSlot = m_slotMaps[static_cast<std::size_t>(nSlot)];
    if (!poSlot)
        poSlot = copyOf(*m_poTarget0Map);
    return poSlot.get();
}

void COrlexGrid::setColorMap(ColorMap* poMap, int nKind, int nTarget, int nIndex)
{
    // Takes a caller's map as the colours of one target and slot; for targets 0 and 1 the terrain
    // is re-coloured and its property and legend follow the slot.
    const int nSlot = nKind == 1 ? nIndex + 1 : 0;
    // A null map, a target outside 0..2 or a slot outside 0..63 is refused with a warning and
    // changes nothing.
    if (!poMap || nTarget < 0 || nTarget > 2 || nSlot < 0 || nSlot >= MaxSlots) {
        qWarning() << "COrlexGrid::setColorMap - Unknown color target" << nTarget << "slot" << nSlot;
        return;
    }
    // The grid keeps its own maps: the caller's map is copied in, never kept.
    if (nTarget == 0) {
        // Target 0 writes both the slot map and the target-0 map, which sendColorMap and the fixed
        // bands use.
        if (m_slotMaps.size() <= static_cast<std::size_t>(nSlot))
            m_slotMaps.resize(static_cast<std::size_t>(nSlot) + 1);
        assignMap(m_slotMaps[static_cast<std::size_t>(nSlot)], *poMap);
        assignMap(m_poTarget0Map, *poMap);
    } else {
        assignMap(nTarget == 1 ? m_poTarget1Map : m_poTarget2Map, *poMap);
    }
    m_anTargetKind[nTarget] = nKind;
    m_anTargetIndex[nTarget] = nIndex;
    // Target 2 is only stored; nothing goes to the view.
    if (nTarget == 2)
        return;
    // Colours go to the current terrain first; updateLegend may then rebuild the terrain under a
    // new id, which sends its colours again.
    applyColorMap(nSlot);
    // A slot past the table, or slot 4, leaves the property name empty, so createTerrain then
    // sends no property.
    const bool bKnown = nSlot < static_cast<int>(std::size(s_aSlots));
    const char* szProperty = bKnown ? s_aSlots[nSlot].szProperty : nullptr;
    m_strPropertyName = szProperty ? QString::fromLatin1(szProperty) : QString();
    updateLegend(nSlot);
}

void COrlexGrid::applyColorMap(int nSlot)
{
    if (!m_poTarget0Map)
        return;
    // Slots 0 and 10 are sent as heights, the range left to the view when the map's maximum is
    // automatic.
    sendColorMap(makeColorMapData(*m_poTarget0Map, nSlot == 0 || nSlot == 10, m_poTarget0Map->autoMax()));
}

void COrlexGrid::sendColorMap(const ColorMapData& data)
{
    Q::SetColorMapRangeMessage message;
    message.Id = m_nTerrainId;
    message.ColorMap = data;
    send(message);
    // Kept as the view has it: the selected points take these colours.
    m_lastColorMapData = data;
}

// Rebuilds the terrain for the slot; only height slots retitle an existing shared legend,
// whichever terrain it belongs to.
void COrlexGrid::updateLegend(int nSlot)
{
    createTerrain(nSlot);
    if (nSlot != 0 && nSlot != 10)
        return;
    SharedLegend& legend = sharedLegend();
    if (legend.nId == 0)
        return;
    Q::UpdateLegendMessage message;
    message.Id = legend.nId;
    message.Settings = legend.settings;
    message.Settings.Title.set(m_strTerrainName.toStdString());
    message.Settings.UnitName.set(std::string("meters"));
    message.Settings.NegateValues = true;
    send(message);
    // Stored back so later updates start from these settings.
    legend.settings = message.Settings;
}

// The shared legend, made for this grid's terrain in place of the one there was.
void COrlexGrid::sendLegend(const QString& strTitle, const QString& strUnit, bool bNegate)
{
    // Any old legend is removed and its settings carried over; only the first legend reads its
    // label colours from the viewer.
    SharedLegend& legend = sharedLegend();
    Q::LegendSettings settings;
    if (legend.nId != 0) {
        settings = legend.settings;
        if (m_poViewer)
            m_poViewer->removeObject(legend.nId);
    } else if (m_poViewer) {
        QColor oText;
        QColor oBackground;
        m_poViewer->getLabelColors(oText, oBackground);
        settings.LabelColor = byteColor(oText);
        settings.LabelBackgroundColor = byteColor(oBackground);
    }
    settings.Title.set(strTitle.toStdString());
    settings.UnitName.set(strUnit.toStdString());
    settings.NegateValues = bNegate;
    Q::CreateLegendMessage create;
    // Every legend takes a new id, so holders of the old id must not reuse it.
    create.Id = objectIdAllocator()->allocate();
    create.SourceId = m_nTerrainId;
    create.Settings = settings;
    // It takes turns with the depth tail's legend.
    create.Visible = !(m_poViewer && m_poViewer->isTailLegendShown());
    // Recorded before sending, so hasLegend sees this terrain as holder at once.
    legend.nId = create.Id;
    legend.nTerrainId = m_nTerrainId;
    send(create);
    legend.settings = settings;
}

bool COrlexGrid::hasLegend() const
{
    const SharedLegend& legend = sharedLegend();
    // True only for a live terrain whose id the legend was made for.
    return legend.nId != 0 && m_bTerrainCreated && !m_bTerrainRemoved && legend.nTerrainId == m_nTerrainId;
}

void COrlexGrid::takeLegend()
{
    // A grid without a live terrain, or already holding the legend, does nothing.
    if (!m_bTerrainCreated || m_bTerrainRemoved || hasLegend())
        return;
    // The legend describes what this terrain is coloured by.
    if (m_nColourSlot == 0)
        sendLegend(m_strTerrainName, QStringLiteral("meters"), true);
    else
        sendLegend(m_strPropertyName, m_nColourSlot == 1 ? QStringLiteral("dB") : QString(), false);
}

// Shared by every grid; 0 when no legend exists.
std::uint64_t COrlexGrid::legendId()
{
    return sharedLegend().nId;
}

void COrlexGrid::removeLegend()
{
    // No legend, nothing to do; otherwise the ids are cleared even when no viewer exists to remove
    // the object.
    SharedLegend& legend = sharedLegend();
    if (legend.nId == 0)
        return;
    if (COrlexViewer* poViewer = COrlexViewer::existingInstance())
        poViewer->removeObject(legend.nId);
    legend.nId = 0;
    legend.nTerrainId = 0;
}

void COrlexGrid::updateLegendColors()
{
    SharedLegend& legend = sharedLegend();
    // Never makes a controller: the controller itself calls this while it changes colours.
    COrlexViewer* poViewer = legend.nId != 0 ? COrlexViewer::existingInstance() : nullptr;
    if (!poViewer)
        return;
    QColor oText;
    QColor oBackground;
    poViewer->getLabelColors(oText, oBackground);
    Q::UpdateLegendMessage message;
    message.Id = legend.nId;
    message.Settings = legend.settings;
    message.Settings.LabelColor = byteColor(oText);
    message.Settings.LabelBackgroundColor = byteColor(oBackground);
    if (const auto pDispatcher = poViewer->getDispatcher())
        pDispatcher->sendMessage(message);
    // Stored so later legends and updates keep the new label colours.
    legend.settings = message.Settings;
}

void COrlexGrid::onPropertyRangeUpdated(float fMin, float fMax, const std::string& strProperty)
{
    // A range over unsounded cells only (NaN) or an overflow is no range: the maps keep theirs.
    if (!std::isfinite(fMin) || !std::isfinite(fMax)) {
        qWarning().noquote() << QStringLiteral("COrlexGrid::onPropertyRangeUpdated - %1 range %2..%3 refused")
                                    .arg(QString::fromStdString(strProperty))
                                    .arg(static_cast<double>(fMin))
                                    .arg(static_cast<double>(fMax));
        return;
    }
    // The raw range is kept per property even when no map exists; getSlotDataRange reads it.
    m_propertyRanges[strProperty] = {fMin, fMax};
    if (!m_poTarget0Map)
        return;
    // A map follows the reported range only where its range is automatic; a range the user
    // entered stays. Heights are kept as depths.
    const bool bHeight = strProperty == "Height";
    // For example heights reported as -120..-5 become depths 5..120.
    const double dMin = bHeight ? -static_cast<double>(fMax) : fMin;
    const double dMax = bHeight ? -static_cast<double>(fMin) : fMax;
    auto follow = [&](ColorMap& oMap) {
        if (oMap.autoMin())
            oMap.setMin(dMin);
        if (oMap.autoMax())
            oMap.setMax(dMax);
    };
    // The target-0 map follows only while its property is the one shown.
    const bool bShown = m_strPropertyName.toStdString() == strProperty;
    if (bShown)
        follow(*m_poTarget0Map);
    // Heights also set the data range and move slot 0 when it is a separate map, then stop; no
    // colours are sent.
    if (bHeight) {
        m_fDataMin = static_cast<float>(dMin);
        m_fDataMax = static_cast<float>(dMax);
        if (!m_slotMaps.empty() && m_slotMaps[0] && m_slotMaps[0].get() != m_poTarget0Map.get())
            follow(*m_slotMaps[0]);
        return;
    }
    // The first table row naming the property is used; a property in no row changes only the
    // stored range.
    for (int nSlot = 1; nSlot < static_cast<int>(std::size(s_aSlots)); ++nSlot) {
        const SlotInfo& info = s_aSlots[nSlot];
        if (!info.szProperty || strProperty != info.szProperty)
            continue;
        if (static_cast<std::size_t>(nSlot) >= m_slotMaps.size() || !m_slotMaps[static_cast<std::size_t>(nSlot)])
            return;
        ColorMap& oMap = *m_slotMaps[static_cast<std::size_t>(nSlot)];
        follow(oMap);
        // Only the terrain coloured by this property is sent the range.
        if (!bShown || !(oMap.autoMin() || oMap.autoMax()))
            return;
        ColorMapData colours;
        colours.StartColor = toColor(oMap.startColor());
        colours.EndColor = toColor(oMap.stopColor());
        colours.ClockWise = false;
        colours.AutoRange = false;
        colours.Range.Min = static_cast<float>(oMap.getMin());
        colours.Range.Max = static_cast<float>(oMap.getMax());
        colours.Wrap = 0;
        sendColorMap(colours);

        const SharedLegend& legend = sharedLegend();
        if (legend.nId == 0)
            return;
        Q::UpdateLegendMessage update;
        update.Id = legend.nId;
        update.Settings = legend.settings;
        // Every non-height row in the table has a title and a unit, so these strings are never
        // built from null.
        update.Settings.Title.set(std::string(info.szTitle));
        update.Settings.UnitName.set(std::string(info.szUnit));
        update.Settings.NegateValues = false;
        send(update);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Height, scale and descriptors

void COrlexGrid::setGridVariable(const QString& strVariable)
{
    // The terrain name is variable plus aggregate, so "z" and "Min" give "zMin"; an unchanged name
    // does nothing.
    m_strHeightVariable = strVariable;
    const QString strName = m_strHeightVariable + m_strHeightAggregate;
    if (strName == m_strTerrainName)
        return;
    m_strTerrainName = strName;
    // Slot 10 forces a rebuild coloured by height under the new name, and retitles the legend.
    updateLegend(10);
}

void COrlexGrid::setGridOperation(const QString& strOperation)
{
    // Same as setGridVariable, with the aggregate changed instead.
    m_strHeightAggregate = strOperation;
    const QString strName = m_strHeightVariable + m_strHeightAggregate;
    if (strName == m_strTerrainName)
        return;
    m_strTerrainName = strName;
    updateLegend(10);
}

void COrlexGrid::setScale(int nDepthFactor, int nLodBias)
{
    qDebug("Set scale");
    // Depth factor 1, 2 and 3 give 2, 5 and 10; any other value gives 1.
    float fScale = 1.0f;
    switch (nDepthFactor) {
    case 1:
        fScale = 2.0f;
        break;
    case 2:
        fScale = 5.0f;
        break;
    case 3:
        fScale = 10.0f;
        break;
    default:
        break;
    }
    // Bias 0 stores the scale; a positive bias reuses the stored one, so setScale(2, 0) then
    // setScale(0, 3) sends 5 with bias 3; a negative bias sends the computed scale without storing
    // it.
    if (nLodBias == 0)
        s_fLastScale = fScale;
    else if (nLodBias > 0)
        fScale = s_fLastScale;
    Q::UpdateGridEngineTerrainMessage message;
    // The base message's Id is zeroed apart from the terrain Id set next.
    static_cast<O::UpdateObjectMessage&>(message).Id = 0;
    message.Id = m_nTerrainId;
    message.HeightScale = fScale;
    message.LodBias = static_cast<float>(nLodBias);
    send(message);
}

void COrlexGrid::setHighlightColor(const QColor& oColour)
{
    if (m_poViewer)
        m_poViewer->setHighlightColor(oColour);
}

void COrlexGrid::buildPropertyLists()
{
    // Once per grid, however often the survey reports itself loaded.
    if (!m_gridAttributes.isEmpty() || !m_pointAttributes.isEmpty())
        return;
    // Each row takes its operation, name, unit and the two integers in that order.
    const auto row = [](const char* szOperation, const char* szName, const char* szUnit, int nScale, int nSize) {
        return GridPropertyInfo{QString::fromLatin1(szOperation), QString::fromLatin1(szName), QString::fromLatin1(szUnit), nScale, nSize};
    };
    m_gridAttributes << row("AreaAverage", "Reflect", "db", 1, 4) << row("Max", "Depth Diff", "m", 100, 4)
                     << row("Sum", "CellPoints", "1", 1, 4) << row("Max", "Distance plane", "m", 100, 4)
                     << row("StdDeviation", "StdDeviation.Zt", "m", 100, 4);
    m_pointAttributes << row("Op", "Time", "ms", 1, 8) << row("Op", "Depth Flag", "1", 1, 4) << row("Op", "Residual", "m", 100, 4)
                      << row("Op", "Reflect", "db", 1, 4) << row("Op", "Range", "ms", 1, 4) << row("Op", "Beam No", "1", 1, 4)
                      << row("Op", "Angle", "degrees", 100, 4) << row("Op", "Graze Angle", "degrees", 100, 4)
                      << row("Op", "Phase / Amplitude", "1", 1, 4) << row("Op", "Quality factor", "1", 1, 4)
                      << row("Op", "Horizontal error", "1", 1, 4) << row("Op", "Vertical Error", "1", 1, 4);
}

// ---------------------------------------------------------------------------------------------
// Track and coverage lines

void COrlexGrid::setTrackLines(const TrackSet& tracks)
{
    // Each track record becomes a line at its local points plus the record's origin, with z kept
    // as recorded, plus an optional coverage line of its secondary points.
    qDebug() << "Start COrlexGrid::setTrackLines";
    const O::Color colour = toColor(m_trackLineColour);
    for (const TrackRecord& record : tracks) {
        const QString strRecord = QString::fromLatin1(record.name);
        // Tracks are keyed by folder plus record name; coverage lines below by the record name
        // alone.
        const QString strName = m_strPath + QLatin1Char('/') + strRecord;

        O::CreateLineMessage line;
        line.Id = objectIdAllocator()->allocate();
        line.Layer.set(std::string("Tracks"));
        line.MaterialData.Material.DiffuseColor = colour;
        line.MaterialData.Material.LineWidth.set(static_cast<float>(m_nTrackLineWidth));
        const int nPoints = record.pointCount();
        line.LineData.Positions.reserve(static_cast<std::size_t>(nPoints) * 3);
        line.LineData.Indices.reserve(static_cast<std::size_t>(nPoints) + 1);
        for (int i = 0; i < nPoints; ++i) {
            const auto k = static_cast<std::size_t>(i) * 3;
            line.LineData.Positions.push_back(static_cast<float>(record.points[k] + record.originEast));
            line.LineData.Positions.push_back(static_cast<float>(record.points[k + 1] + record.originNorth));
            line.LineData.Positions.push_back(record.points[k + 2]);
            line.LineData.Indices.push_back(i);
        }
        // -1 ends the strip, so n points send indices 0..n-1 followed by -1.
        line.LineData.Indices.push_back(-1);
        send(line);

        // A track drawn again (its file has grown) takes the place of its old line.
        const TrackLineInfo info{0, line.Id, strName, record.averageHeading, record.averageSpeed};
        const auto itKnown = std::find_if(m_trackLines.begin(), m_trackLines.end(),
                                          [&](const TrackLineInfo& known) { return known.name == strName; });
        // The old line object is destroyed and its entry overwritten with the new id, heading and
        // speed.
        if (itKnown != m_trackLines.end()) {
            removeLine(itKnown->objectId);
            *itKnown = info;
        } else {
            m_trackLines.push_back(info);
        }
        if (m_poViewer)
            m_poViewer->addObject(line.Id, ViewerObjectInfo{2, m_strPath, false});

        const auto itCoverage = std::find_if(m_coverageLines.begin(), m_coverageLines.end(),
                                             [&](const TrackLineInfo& known) { return known.name == strRecord; });
        // The old coverage line goes even when the record now has no secondary points.
        if (itCoverage != m_coverageLines.end()) {
            removeLine(itCoverage->objectId);
            m_coverageLines.erase(itCoverage);
        }
        const int nSecondary = record.secondaryPointCount();
        if (nSecondary == 0)
            continue;
        O::CreateLineMessage coverage;
        coverage.Id = objectIdAllocator()->allocate();
        coverage.Layer.set(std::string("Coverage"));
        coverage.MaterialData.Material.DiffuseColor = colour;
        coverage.MaterialData.Material.LineWidth.set(2.0f);
        for (int j = 0; j < nSecondary; ++j) {
            const auto k = static_cast<std::size_t>(j) * 3;
            coverage.LineData.Positions.push_back(static_cast<float>(record.secondaryPoints[k] + record.originEast));
            coverage.LineData.Positions.push_back(static_cast<float>(record.secondaryPoints[k + 1] + record.originNorth));
            coverage.LineData.Positions.push_back(0.0f);
            coverage.LineData.Indices.push_back(j);
            // A -1 follows every even j after 0: five points give 0 1 2 -1 3 4 -1 and the closing
            // -1.
            if (j > 0 && j % 2 == 0)
                coverage.LineData.Indices.push_back(-1);
        }
        coverage.LineData.Indices.push_back(-1);
        send(coverage);
        if (m_poViewer)
            m_poViewer->addObject(coverage.Id, ViewerObjectInfo{3, m_strPath, false});
        // Coverage entries carry 1 in the first field, tracks 0, with no heading or speed.
        m_coverageLines.push_back(TrackLineInfo{1, coverage.Id, strRecord, 0, 0});
    }
    qDebug() << "Done COrlexGrid::setTrackLines";
}

void COrlexGrid::setTracksVisible(bool bVisible)
{
    // Shows or hides the whole layer, so the lines of every grid in it change together.
    if (!m_poViewer)
        return;
    if (bVisible)
        m_poViewer->showLayer(QStringLiteral("Tracks"));
    else
        m_poViewer->hideLayer(QStringLiteral("Tracks"));
}

void COrlexGrid::setCoverageVisible(bool bVisible)
{
    if (!m_poViewer)
        return;
    if (bVisible)
        m_poViewer->showLayer(QStringLiteral("Coverage"));
    else
        m_poViewer->hideLayer(QStringLiteral("Coverage"));
}

int COrlexGrid::setTrackLineWidth(int nWidth)
{
    // Colour is sent again with the width; coverage lines keep theirs. Returns the number of track
    // lines.
    m_nTrackLineWidth = nWidth;
    for (const TrackLineInfo& line : m_trackLines) {
        O::UpdateMaterialMessage message;
        message.Id = line.objectId;
        message.Material.Material.DiffuseColor = toColor(m_trackLineColour);
        message.Material.Material.LineWidth.set(static_cast<float>(nWidth));
        send(message);
    }
    return static_cast<int>(m_trackLines.size());
}

int COrlexGrid::setTrackLineColor(const QColor& oColour)
{
    // Coverage lines get the colour only, keeping their width; the return is the coverage line
    // count.
    m_trackLineColour = oColour;
    for (const TrackLineInfo& line : m_trackLines) {
        O::UpdateMaterialMessage message;
        message.Id = line.objectId;
        message.Material.Material.DiffuseColor = toColor(oColour);
        message.Material.Material.LineWidth.set(static_cast<float>(m_nTrackLineWidth));
        send(message);
    }
    for (const TrackLineInfo& line : m_coverageLines) {
        O::UpdateMaterialMessage message;
        message.Id = line.objectId;
        message.Material.Material.DiffuseColor = toColor(oColour);
        send(message);
    }
    return static_cast<int>(m_coverageLines.size());
}

std::uint64_t COrlexGrid::findTrackLineId(const QString& strText) const
{
    // The first track, in drawing order, whose folder-and-record name contains the text; 0 when
    // none.
    for (const TrackLineInfo& line : m_trackLines)
        if (line.name.contains(strText))
            return line.objectId;
    return 0;
}

QString COrlexGrid::getTrackLineInfo(std::uint64_t nObjectId, int& nHeading, int& nSpeed) const
{
    for (const TrackLineInfo& line : m_trackLines) {
        if (line.objectId == nObjectId) {
            nHeading = line.heading;
            nSpeed = line.speed;
            return line.name;
        }
    }
    // Without a match both outputs become 0 and the name is empty.
    nHeading = 0;
    nSpeed = 0;
    return QString();
}

// ---------------------------------------------------------------------------------------------
// State

void COrlexGrid::setActive(bool bActive)
{
    m_bActive = bActive;
    // Deactivating also clears the not-real-time flag that init set.
    if (!bActive)
        m_bNotRealTime = false;
}

void COrlexGrid::setZRange(double dZMin, double dZMax)
{
    m_dZMin = dZMin;
    m_dZMax = dZMax;
}

void COrlexGrid::getZRange(double& dZMin, double& dZMax) const
{
    dZMin = m_dZMin;
    dZMax = m_dZMax;
}

void COrlexGrid::getDataRange(float& fMin, float& fMax) const
{
    fMin = m_fDataMin;
    fMax = m_fDataMax;
}

bool COrlexGrid::getSlotDataRange(int nKind, int nIndex, double& dMin, double& dMax) const
{
    // Out-of-table slots and slot 4 have no property, so they have no range.
    const int nSlot = nKind == 1 ? nIndex + 1 : 0;
    if (nSlot < 0 || nSlot >= static_cast<int>(std::size(s_aSlots)) || !s_aSlots[nSlot].szProperty)
        return false;
    const auto found = m_propertyRanges.find(s_aSlots[nSlot].szProperty);
    if (found == m_propertyRanges.end()) {
        // Heights also come with the terrain's height range.
        if (nSlot != 0 || !(m_dZMax > m_dZMin))
            return false;
        dMin = -m_dZMax;
        dMax = -m_dZMin;
        return true;
    }
    if (nSlot == 0) {
        // Heights are negative depths.
        dMin = -static_cast<double>(found->second.second);
        dMax = -static_cast<double>(found->second.first);
    } else {
        dMin = found->second.first;
        dMax = found->second.second;
    }
    return true;
}
