// Display settings of the 3-D view: background, graticule, light, vessel, course vector, track,
// depth tail, logging label, the selected-points buffer, a grid of lines and the label style.
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"

#include "OrlexProtocol/codec/Color.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "OrlexObjs.h"
#include "PlanningLib.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace O = ::Tavrin::Dremm::Orlex;
namespace Q = ::Tavrin::Dremm::Orlex::Extensions::Quennet;
using Dremm::Orlex::QtClient::MessageDispatcher;
using Dremm::Orlex::QtClient::objectIdAllocator;
using orlex_viewer_detail::viewerLogger;

namespace {

// Capacity of the selected-points buffer when MAXPOINTS is unset or rejected by maxPoints.
constexpr std::int64_t kDefaultMaxPoints = 10000000;
// Points per AddToPointBufferMessage: a large point set goes out in messages of a few megabytes.
constexpr std::size_t kPointsPerMessage = 100000;
// Selected points wait while the link holds more than this for the server (a few of those
// messages), and are looked at again this often.
constexpr std::size_t kPointPacingBytes = 8 * 1024 * 1024;
// Delay before sendPendingPoints tries again once the dispatcher's queue is above
// kPointPacingBytes.
constexpr int kPointPacingMs = 5;
// Id of the tail legend, at namespace scope and so one for every viewer in the process; zero means
// no legend.
std::uint64_t s_nTailLegendId = 0;

// The alpha of oColor is dropped: the result is always opaque.
O::Color bytesColor(const QColor& oColor)
{
    return O::makeColorFromBytes(oColor.red(), oColor.green(), oColor.blue(), 255);
}

// The capacity of the selected-points buffer: MAXPOINTS when it lies in 1,000,000 to 20,000,000.
std::int64_t maxPoints()
{
    // Reads the variable afresh on each call. " 5000000 " is trimmed and accepted; "500000" lies
    // below the range and "abc" fails to parse, so both log a warning and give 10,000,000.
    if (!qEnvironmentVariableIsSet("MAXPOINTS"))
        return kDefaultMaxPoints;
    bool bOk = false;
    const qlonglong nValue = qgetenv("MAXPOINTS").trimmed().toLongLong(&bOk);
    if (bOk && nValue >= 1000000 && nValue <= 20000000)
        return nValue;
    qWarning().noquote() << "Illegal maxpoint value set. Default value set: " << kDefaultMaxPoints;
    return kDefaultMaxPoints;
}

// Presets 0 to 3 give the four diagonal directions, each tilted downward by -0.5 in z; any other
// preset gives a light straight down. The text goes into the viewer settings as it stands.
const char* lightDirection(int nPreset)
{
    switch (nPreset) {
    case 0:
        return "1, -1, -0.5";
    case 1:
        return "-1, -1, -0.5";
    case 2:
        return "-1, 1, -0.5";
    case 3:
        return "1, 1, -0.5";
    default:
        return "0,0,-1";
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Background, graticule and light

void COrlexViewer::set2DBackgroundColor(const QColor& oColor)
{
    // The setting holds the colour as three components from 0 to 1 separated by spaces, six
    // significant digits each: QColor(255, 128, 0) becomes "1 0.501961 0".
    const QString strColor = QStringLiteral("%1 %2 %3")
                                 .arg(static_cast<double>(oColor.redF()), 0, 'g', 6)
                                 .arg(static_cast<double>(oColor.greenF()), 0, 'g', 6)
                                 .arg(static_cast<double>(oColor.blueF()), 0, 'g', 6);
    m_viewerSettings["graphics.backgroundColor"] = strColor.toStdString();
    sendViewerSettings();
    // Stored before the call below, which reads m_backgroundColor for the graticule's label
    // background; swapping the two lines would send the old background.
    m_backgroundColor = oColor;
    // Resends the graticule with its current label colour so that its label background follows the
    // new background.
    setGraticuleColor(m_labelColor);
}

void COrlexViewer::setGraticuleColor(const QColor& oColor)
{
    m_labelColor = oColor;
    // Lines and labels share the given colour; the label background comes from the background
    // colour, which set2DBackgroundColor stores first.
    m_graticuleColor1 = bytesColor(oColor);
    m_graticuleColor2 = bytesColor(oColor);
    m_graticuleColor3 = bytesColor(m_backgroundColor);
    sendGraticuleSettings();
    // The grids' legend takes the new label colours (nothing while there is none).
    COrlexGrid::updateLegendColors();
}

// Format 3 switches to graticule type 1 and keeps the last label unit; any other value means type
// 0 with that value as the unit. Setting 2 then 3 sends type 0 unit 2, then type 1 still with unit
// 2.
void COrlexViewer::setGraticuleFormat(int nFormat)
{
    if (nFormat == 3) {
        m_nGraticuleFormat = 1;
    } else {
        m_nGraticuleFormat = 0;
        m_nGraticuleUnit = nFormat;
    }
    sendGraticuleSettings();
}

void COrlexViewer::sendGraticuleSettings()
{
    // Before a graticule exists nothing is sent; the members keep the values for a later call once
    // the id is set.
    if (m_nGraticuleId == 0)
        return;
    Q::UpdateGraticuleMessage message;
    message.Id = m_nGraticuleId;
    message.Settings.GraticuleType = m_nGraticuleFormat;
    message.Settings.LabelFormat = m_nGraticuleUnit;
    // With no path, or an empty one, the projection field stays unset.
    if (m_graticuleProj && !m_graticuleProj->empty())
        message.Settings.ProjectionPath.set(*m_graticuleProj);
    message.Settings.LineColor = m_graticuleColor1;
    message.Settings.LabelColor = m_graticuleColor2;
    message.Settings.LabelBackgroundColor = m_graticuleColor3;
    send(message);
}

void COrlexViewer::setGraticuleVisibility(bool bVisible)
{
    // Kept for the graticule made later and for the roads that show it again.
    m_bGraticuleVisible = bVisible;
    // The object's visibility is whatever graticuleShown() gives, not bVisible directly.
    if (m_nGraticuleId != 0)
        setObjectVisibility(m_nGraticuleId, graticuleShown());
}

void COrlexViewer::setLightDirection(int nPreset)
{
    // Replaces one entry and sends the whole settings map again.
    m_viewerSettings["environment.directionalLightDirection"] = lightDirection(nPreset);
    sendViewerSettings();
}

void COrlexViewer::setHighlightColor(const QColor& oColor)
{
    m_highlightColor = oColor;
    // Selected plan lines and polygons are drawn in it (the planning library's colour 0).
    if (m_pPlanning)
        if (const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib())
            pLib->setColor(0, oColor);
}

void COrlexViewer::setPlanColor(int nIndex, const QColor& oColor)
{
    qDebug("Set plan color");
    if (!m_pPlanning)
        return;
    // Colours below 8 are the planning library's; the user-object library takes the others.
    if (nIndex < 8) {
        if (const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib())
            pLib->setColor(nIndex, oColor);
    } else if (m_pObjects) {
        m_pObjects->setColor(nIndex, oColor);
    }
}

// ---------------------------------------------------------------------------------------------
// Vessel, course vector, track and depth tail

// The ship model keeps each setting for the vessels, vector and anchors it makes later (the first
// vessel comes with its first position, and a new viewer server gets them all again).
void COrlexViewer::setShipColor(const QColor& oColor)
{
    if (!m_pShipModel)
        return;
    // One colour for every vessel: a vessel made later takes it too.
    for (int n = 0; n < CShipModel::kMaxVessels; ++n)
        m_pShipModel->setShipColor(n, oColor);
}

void COrlexViewer::setCogVectorColor(const QColor& oColor)
{
    if (m_pShipModel)
        m_pShipModel->setCogVectorColor(oColor);
}

void COrlexViewer::setRealtimeTrackColor(const QColor& oColor)
{
    if (m_pShipModel)
        m_pShipModel->setTrackColor(oColor);
}

void COrlexViewer::setCogVectorVisLen(bool bVisible, int nMinutes, bool bLengthOnly)
{
    if (!m_pShipModel)
        return;
    // With bLengthOnly only the vector length changes, in seconds and at least one minute: 0 or -3
    // gives 60, 5 gives 300. Otherwise only visibility changes and nMinutes is ignored.
    if (bLengthOnly)
        m_pShipModel->setVectorLength(std::max(nMinutes, 1) * 60);
    else
        m_pShipModel->setCogVectorVisible(bVisible);
}

void COrlexViewer::setShowTrack(bool bOn)
{
    if (m_pShipModel)
        m_pShipModel->setShowTrack(bOn);
}

void COrlexViewer::setDepthTailCount(int nCount)
{
    if (m_pShipModel)
        m_pShipModel->setDepthTailCount(nCount);
}

void COrlexViewer::setDepthTailPntSize(int nSize)
{
    // Kept for the next selected-points buffer, whose settings copy it; an existing buffer gets it
    // at once through the stored settings.
    m_nPointSize = nSize;
    if (m_pShipModel)
        m_pShipModel->setTailPointSize(nSize);
    if (m_nPointBufferId != 0) {
        m_pointBufferSettings.PointSize = static_cast<float>(nSize);
        Q::UpdatePointBufferMessage message;
        message.Id = m_nPointBufferId;
        message.Settings = m_pointBufferSettings;
        send(message);
    }
}

void COrlexViewer::setDepthTailVisibility(int nMode, bool bApply)
{
    if (!m_pShipModel)
        return;
    m_pShipModel->setTailColorMode(nMode, bApply);
    const std::uint64_t nId = m_pShipModel->getTailBufferId(QString());
    // No tail buffer yet (id 0): only the colour mode is set.
    if (nId == 0)
        return;
    // Mode 2 shows the tail buffer; every other mode hides it.
    if (nMode == 2) {
        setObjectVisibility(nId, true);
    } else {
        setObjectVisibility(nId, false);
        m_pShipModel->setTailColorMode(nMode, bApply);
    }
}

void COrlexViewer::toggleTailColor(bool bOn)
{
    if (!m_pShipModel)
        return;
    // While the tail shows its own colours it is unlinked from the active grid; turning them off
    // links it again.
    m_pShipModel->linkTailToActiveGrid(!bOn);
    m_bTailLegendShown = bOn;
    // The tail's legend and the grids' legend take turns.
    const std::uint64_t nGridLegendId = COrlexGrid::legendId();
    // Turning off shows the grid legend and hides the tail legend; turning on hides the grid
    // legend and shows the tail legend, creating it on first use.
    if (!bOn) {
        if (nGridLegendId != 0)
            setObjectVisibility(nGridLegendId, true);
        if (s_nTailLegendId != 0)
            setObjectVisibility(s_nTailLegendId, false);
        return;
    }
    if (nGridLegendId != 0)
        setObjectVisibility(nGridLegendId, false);
    if (s_nTailLegendId != 0) {
        setObjectVisibility(s_nTailLegendId, true);
        return;
    }
    createTailLegend();
}

void COrlexViewer::createTailLegend()
{
    Q::CreateLegendMessage legend;
    legend.Id = objectIdAllocator()->allocate();
    legend.Visible = m_bTailLegendShown;
    // The source is remembered so onTailBufferCreated can tell when the ship model has made a new
    // tail buffer; with no ship model or no buffer it is 0.
    m_nTailLegendSource = m_pShipModel ? m_pShipModel->getTailBufferId(QString()) : 0;
    legend.SourceId = m_nTailLegendSource;
    legend.Settings.Title.set(std::string("Tail"));
    legend.Settings.UnitName.set(std::string("meters"));
    legend.Settings.DisplayValueScale = 1.0f;
    // Values are shown negated, in meters, with the graticule's label colour and the background
    // colour.
    legend.Settings.NegateValues = true;
    legend.Settings.LabelColor = bytesColor(m_labelColor);
    legend.Settings.LabelBackgroundColor = bytesColor(m_backgroundColor);
    send(legend);
    s_nTailLegendId = legend.Id;
}

bool COrlexViewer::releaseTailLegend()
{
    // Returns false when there is no legend, true after destroying it and forgetting its source.
    if (s_nTailLegendId == 0)
        return false;
    destroyOwnObject(s_nTailLegendId);
    m_nTailLegendSource = 0;
    return true;
}

void COrlexViewer::onTailBufferCreated()
{
    // A legend names its source once: a new tail buffer needs a new legend.
    if (s_nTailLegendId == 0 || !m_pShipModel)
        return;
    const std::uint64_t nSource = m_pShipModel->getTailBufferId(QString());
    // The legend stays while there is no tail buffer or while it still names the current one.
    if (nSource == 0 || nSource == m_nTailLegendSource)
        return;
    destroyOwnObject(s_nTailLegendId);
    createTailLegend();
}

// ---------------------------------------------------------------------------------------------
// Logging label and display stations

void COrlexViewer::sendLoggingLabel(bool bCreate)
{
    O::LabelStyle style;
    // Green text while logging, gold otherwise, outlined in black.
    style.TextColor = m_bLoggingOn ? O::makeColorFromBytes(99, 176, 15, 255) : O::makeColorFromBytes(255, 215, 0, 255);
    style.OutlineColor = O::makeColor(0, 0, 0, 1);
    style.AnchorPosition = 8;
    O::LabelData data;
    data.Text = m_bLoggingOn ? "Logging On" : "Logging Off";
    data.ShowAnchor = false;
    O::OverlayPosition position;
    position.X = 0;
    // 80 pixels above the host window's bottom edge; without a host window Y is -80.
    position.Y = m_pHostWindow ? m_pHostWindow->height() - 80 : -80;
    // Create and update carry the same position, style and text; both need m_nLoggingLabelId
    // already allocated.
    if (bCreate) {
        O::CreateOverlayLabelMessage message;
        message.Id = m_nLoggingLabelId;
        message.OverlayData = position;
        message.LabelStyle = style;
        message.LabelData = data;
        send(message);
    } else {
        O::UpdateOverlayLabelMessage message;
        message.Id = m_nLoggingLabelId;
        message.OverlayData = position;
        message.LabelStyle = style;
        message.LabelData = data;
        send(message);
    }
}

void COrlexViewer::setLoggingLabelVisibility(bool bVisible)
{
    // The label is created on the first show only; hiding it before then just records the flag.
    if (m_nLoggingLabelId != 0) {
        setObjectVisibility(m_nLoggingLabelId, bVisible);
    } else if (bVisible) {
        m_nLoggingLabelId = objectIdAllocator()->allocate();
        sendLoggingLabel(true);
    }
    m_bLoggingLabelVisible = bVisible;
}

void COrlexViewer::setLoggingState(bool bOn)
{
    m_bLoggingOn = bOn;
    // Only an existing, visible label is resent with the new text and colour.
    if (m_nLoggingLabelId != 0 && m_bLoggingLabelVisible)
        sendLoggingLabel(false);
    // In mode 0 the planning link also gets the log-state sentence ending in 1 or 0.
    if (m_nMode == 0 && m_pPlanning)
        m_pPlanning->sendToCorv(QStringLiteral("$PQQEL,CVN_LOGSTATE,%1").arg(bOn ? 1 : 0));
}

void COrlexViewer::updateCorvAddr(const QString& strAddress)
{
    if (m_pPlanning)
        m_pPlanning->updateCorvAddr(strAddress);
}

// ---------------------------------------------------------------------------------------------
// Selected points, grid lines, label colours

void COrlexViewer::showPointData(const std::vector<double>& points, bool bNewBuffer)
{
    showPointData(std::make_shared<const std::vector<double>>(points), bNewBuffer);
}

void COrlexViewer::showPointData(std::shared_ptr<const std::vector<double>> pPoints, bool bNewBuffer)
{
    // A new buffer starts from nothing: queued sends stop, the old buffer is destroyed and the
    // kept sets cleared; with no active survey no buffer is made here.
    if (bNewBuffer) {
        dropPendingPoints();
        destroyOwnObject(m_nPointBufferId);
        m_selectedPoints.clear();
        m_nSelectedValues = 0;
        const COrlexGrid* pActive = m_pDataManager ? m_pDataManager->getActiveSurvey() : nullptr;
        if (!pActive)
            return;
        const std::int64_t nCapacity = maxPoints();
        Q::PointBufferSettings settings;
        settings.Capacity = nCapacity;
        // Sub-buffers hold a tenth of the capacity: 10,000,000 gives 1,000,000.
        settings.PointsPerSubBuffer = static_cast<std::int32_t>(nCapacity / 10);
        settings.PointSize = static_cast<float>(m_nPointSize);
        settings.ColorMap = pActive->colorMapData();
        settings.IncludeInRangeCalculation = false;
        m_pointBufferSettings = settings;
        createPointBuffer();
    }
    // Fewer than three values hold no whole point.
    if (m_nPointBufferId == 0 || !pPoints || pPoints->size() < 3)
        return;
    // Kept for a new viewer server (the lists are shared, not copied): the newest sets, as many
    // points as the buffer holds.
    m_selectedPoints.push_back(pPoints);
    m_nSelectedValues += pPoints->size();
    // nKept counts values, three per point. The oldest set goes only while another set remains and
    // the rest still hold at least nKept: with capacity 1,000,000 and sets of 2,000,000 values, a
    // third set makes 6,000,000, one drop leaves 4,000,000, and a second would fall below
    // 3,000,000.
    const auto nKept = static_cast<std::size_t>(std::max<std::int64_t>(m_pointBufferSettings.Capacity, 0)) * 3;
    while (m_selectedPoints.size() > 1 && m_nSelectedValues - m_selectedPoints.front()->size() >= nKept) {
        m_nSelectedValues -= m_selectedPoints.front()->size();
        m_selectedPoints.pop_front();
    }
    m_pendingPoints.push_back(std::move(pPoints));
    // Sends what the link can take now; the rest follows from the pacing timer.
    sendPendingPoints();
}

void COrlexViewer::createPointBuffer()
{
    Q::CreatePointBufferMessage create;
    create.Id = objectIdAllocator()->allocate();
    create.Layer.set(std::string("SelectedPoints"));
    create.Settings = m_pointBufferSettings;
    send(create);
    m_nPointBufferId = create.Id;
}

void COrlexViewer::sendPendingPoints()
{
    const std::shared_ptr<MessageDispatcher> pDispatcher = getDispatcher();
    // Without a dispatcher or with a failed link the queue is dropped, not kept for later.
    if (!pDispatcher || linkFailed()) {
        dropPendingPoints();
        return;
    }
    while (!m_pendingPoints.empty()) {
        if (pDispatcher->queuedBytes() > kPointPacingBytes) {
            // The timer is made once, owned by the viewer, and calls back into this method.
            if (!m_pPointPacer) {
                m_pPointPacer = new QTimer(this);
                m_pPointPacer->setSingleShot(true);
                connect(m_pPointPacer, &QTimer::timeout, this, &COrlexViewer::sendPendingPoints);
            }
            m_pPointPacer->start(kPointPacingMs);
            return;
        }
        // Whole points only; a trailing partial point is dropped.
        const std::vector<double>& points = *m_pendingPoints.front();
        const std::size_t nValues = points.size() - points.size() % 3;
        // Each message covers at most 300,000 values from where the last one ended: a set of
        // 700,001 values sends 0 to 300,000, 300,000 to 600,000 and 600,000 to 699,999, then
        // leaves the queue.
        const std::size_t nEnd = std::min(nValues, m_nPendingPointsSent + kPointsPerMessage * 3);
        Q::AddToPointBufferMessage add;
        add.Id = m_nPointBufferId;
        add.Positions.assign(points.begin() + static_cast<std::ptrdiff_t>(m_nPendingPointsSent),
                             points.begin() + static_cast<std::ptrdiff_t>(nEnd));
        pDispatcher->sendMessage(std::move(add));
        // The offset belongs to the front set and restarts at 0 for the next one.
        m_nPendingPointsSent = nEnd;
        if (m_nPendingPointsSent >= nValues) {
            m_pendingPoints.pop_front();
            m_nPendingPointsSent = 0;
        }
    }
}

void COrlexViewer::dropPendingPoints()
{
    m_pendingPoints.clear();
    m_nPendingPointsSent = 0;
    if (m_pPointPacer)
        m_pPointPacer->stop();
}

// Builds one line object: a polyline along each north value through every east value, then one
// along each east value through every north value, each ended by -1. North {0, 10} and east {0, 5,
// 10} give 12 vertices and indices 0 1 2 -1 3 4 5 -1 6 7 -1 8 9 -1 10 11 -1.
void COrlexViewer::showGridLines(std::vector<float> northPoints, std::vector<float> eastPoints)
{
    O::CreateLineMessage line;
    line.Id = objectIdAllocator()->allocate();
    std::vector<float>& positions = line.LineData.Positions;
    std::vector<std::int32_t>& indices = line.LineData.Indices;
    std::int32_t nVertex = 0;
    auto addVertex = [&](float fNorth, float fEast) {
        positions.push_back(fNorth);
        positions.push_back(fEast);
        positions.push_back(0.0f);
        indices.push_back(nVertex++);
    };
    for (float fNorth : northPoints) {
        for (float fEast : eastPoints)
            addVertex(fNorth, fEast);
        indices.push_back(-1);
    }
    for (float fEast : eastPoints) {
        for (float fNorth : northPoints)
            addVertex(fNorth, fEast);
        indices.push_back(-1);
    }
    // A fixed reddish colour and width 1 override the material; every vertex lies at z 0.
    line.MaterialData.OverrideColor = true;
    line.MaterialData.OverrideAlpha = true;
    line.MaterialData.Material.EmissiveColor.set(O::makeColor(0.9f, 0.1f, 0.1f, 1.0f));
    line.MaterialData.Material.LineWidth.set(1.0f);
    send(line);
}

void COrlexViewer::getLabelColors(QColor& oText, QColor& oBackground) const
{
    // Text is the graticule's label colour, background the 2-D background colour.
    oText = m_labelColor;
    oBackground = m_backgroundColor;
}

void COrlexViewer::getLabelStyle(O::LabelStyle& oStyle) const
{
    // Starts from a default style, then sets fixed values: the stored label and background colours
    // are not used.
    oStyle = O::LabelStyle();
    oStyle.TextSize = 24.0;
    oStyle.Font = "Lato";
    oStyle.TextColor = O::makeColor(0.8f, 0.8f, 0.8f, 1.0f);
    oStyle.BackgroundColor = O::makeColor(0.2f, 0.2f, 0.2f, 0.5f);
    oStyle.OutlineColor = O::makeColor(0, 0, 0, 1);
    oStyle.EnableBackground = true;
}
