/*
 * Keeps the vessels named in labelled position reports in a fixed number of slots and mirrors each
 * one as viewer objects, sent through a dispatcher that is held only weakly. Slot n owns a block
 * of ids: symbol at symbolId(n), anchor at +1, course vector at +2 and spear at +3. updateVessel
 * maps a label to a slot with vesselIndex, which can take over the longest-silent slot. It makes
 * the slot's objects the first time (createShipMesh, then switchVesselSymbol, then markers or a
 * boat outline or model), then sends position, rotation, the course vector and, once, the camera.
 * Flags in processState outlive any one instance; they and the members are guarded by one
 * recursive mutex, so locked methods can call one another. Position and rotation updates go out
 * only after the "#INIT#" label has arrived, and showOnNewViewer rebuilds every shown vessel for a
 * new dispatcher.
 */
#include "OrlexViewer/ShipModel.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ShipModelPrivate.h"
#include "OrlexViewer/ShipPositionHistory.h"

#include "Common/GetToken.h"
#include "OrlexProtocol/codec/Color.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace O = ::Tavrin::Dremm::Orlex;
using Dremm::Orlex::QtClient::MessageDispatcher;
using ship_model_detail::colourOf;
using ship_model_detail::shipMutex;
using ship_model_detail::shipLogger;

namespace {

// A label that marks start-up: updateVessel takes it as a signal and gives it no slot.
const QString kInitLabel = QStringLiteral("#INIT#");
const std::string kVesselLayer = "Vessel";
// Used halved in createBoatModel, as the half-angle of a quarter-turn quaternion.
constexpr float kQuarterTurn = 1.570795f;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// The hull outline in a unit frame, bow at (0, 0), round from the bow down the port side.
constexpr std::array<std::array<float, 2>, 42> kHullOutline{{
    {0.0f, 0.0f},      {-0.10f, -0.07f},  {-0.20f, -0.16f},  {-0.30f, -0.25f}, {-0.40f, -0.36f}, {-0.51f, -0.50f},
    {-0.60f, -0.63f},  {-0.69f, -0.80f},  {-0.73f, -0.90f},  {-0.80f, -1.10f}, {-0.84f, -1.20f}, {-0.87f, -1.40f},
    {-0.89f, -1.50f},  {-0.90f, -1.60f},  {-0.91f, -1.80f},  {-0.93f, -2.20f}, {-0.935f, -2.50f}, {-0.94f, -3.00f},
    {-0.94f, -4.00f},  {-0.935f, -4.60f}, {-0.93f, -5.10f},  {0.93f, -5.10f},  {0.935f, -4.60f}, {0.94f, -4.00f},
    {0.94f, -3.00f},   {0.935f, -2.50f},  {0.93f, -2.20f},   {0.91f, -1.80f},  {0.90f, -1.60f},  {0.89f, -1.50f},
    {0.87f, -1.40f},   {0.84f, -1.20f},   {0.80f, -1.10f},   {0.73f, -0.90f},  {0.69f, -0.80f},  {0.60f, -0.63f},
    {0.51f, -0.50f},   {0.40f, -0.36f},   {0.30f, -0.25f},   {0.20f, -0.16f},  {0.10f, -0.07f},  {0.0f, 0.0f},
}};

// Process-wide: what has been made, once per process whatever the instance.
struct ProcessState
{
    // Indexed by slot. anchorCreated marks a slot whose anchor cube was sent to the current
    // server; symbolMade and symbolIsMarker record whether a symbol exists and of which kind;
    // showOnNewViewer clears all three.
    std::array<bool, CShipModel::kMaxVessels> anchorCreated{};
    std::array<bool, CShipModel::kMaxVessels> symbolMade{};
    std::array<bool, CShipModel::kMaxVessels> symbolIsMarker{};
    // Each flag is set once: bInitialised by "#INIT#", bCameraPlaced by the first camera message,
    // and bControllerTold by the first report with a nonzero east.
    bool bInitialised = false;
    bool bCameraPlaced = false;
    bool bControllerTold = false;
};

ProcessState& processState()
{
    // A function-local static, made on first use and shared by every CShipModel in the process.
    static ProcessState s_state;
    return s_state;
}

std::uint64_t symbolId(int n)
{
    // Slot 2 gets base + 2 * step, with anchor, vector and spear at +1, +2 and +3; the blocks of
    // neighbouring slots stay apart only while kVesselIdStep is at least 4.
    return CShipModel::kVesselIdBase + CShipModel::kVesselIdStep * static_cast<std::uint64_t>(n);
}
std::uint64_t anchorId(int n)
{
    return symbolId(n) + 1;
}
std::uint64_t vectorId(int n)
{
    return symbolId(n) + 2;
}
std::uint64_t spearId(int n)
{
    return symbolId(n) + 3;
}

bool isVesselIndex(int n)
{
    return n >= 0 && n < CShipModel::kMaxVessels;
}

O::PositionData position(double dX, double dY, double dZ)
{
    O::PositionData p;
    p.X = dX;
    p.Y = dY;
    p.Z = dZ;
    return p;
}

// The rotation about the vertical axis by minus the angle (degrees clockwise from north).
O::RotationData rotationFromNorth(double dDegrees)
{
    // The quaternion of a turn about z uses the half angle; the negative sine makes the turn
    // clockwise seen from above. For 90 degrees, Z is about -0.7071 and W about 0.7071.
    const double h = dDegrees * kDegToRad;
    O::RotationData r;
    r.X = 0;
    r.Y = 0;
    r.Z = static_cast<float>(-std::sin(h / 2));
    r.W = static_cast<float>(std::cos(h / 2));
    return r;
}

// positions holds x, y, z triples, and each whole triple gets its own index, followed by -1 to end
// the strip. Six floats give {0, 1, -1}; floats left over that do not make a whole triple stay in
// Positions without an index.
O::LineData line(std::vector<float> positions)
{
    O::LineData data;
    data.Indices.reserve(positions.size() / 3 + 1);
    for (std::size_t n = 0; n < positions.size() / 3; ++n)
        data.Indices.push_back(static_cast<std::int32_t>(n));
    data.Indices.push_back(-1);
    data.Positions = std::move(positions);
    return data;
}

// "r,g,b,0.8" with the colour's fractions in single precision, six significant digits.
std::string historyColour(const QColor& colour)
{
    // 255 gives "1" and 128 gives "0.501961", so the colour (255, 128, 0) becomes
    // "1,0.501961,0,0.8".
    const auto fraction = [](int n) { return QString::number(static_cast<float>(n) / 255.0f, 'g', 6); };
    return QStringLiteral("%1,%2,%3,0.8").arg(fraction(colour.red()), fraction(colour.green()), fraction(colour.blue())).toStdString();
}

O::MaterialData materialOf(const QColor& colour, std::optional<float> lineWidth)
{
    // The colour and alpha overrides are set and material 0 is used. A width is sent only when one
    // is given, so a call without one leaves the object's line width unset in the message.
    O::MaterialData material;
    material.MaterialId.set(0);
    material.Override = false;
    material.OverrideColor = true;
    material.OverrideAlpha = true;
    material.Material.DiffuseColor = colourOf(colour);
    if (lineWidth)
        material.Material.LineWidth.set(*lineWidth);
    return material;
}

} // namespace

namespace ship_model_detail {

log4cplus::Logger shipLogger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CShipModel"));
}

O::Color colourOf(const QColor& colour)
{
    // Alpha is always full; only the red, green and blue bytes are taken.
    return O::makeColorFromBytes(colour.red(), colour.green(), colour.blue(), 255);
}

COrlexViewer* controller()
{
    // Callers test the result for null before using it.
    return COrlexViewer::existingInstance();
}

std::recursive_mutex& shipMutex()
{
    // Recursive, so a method holding the lock may call others that take it again on the same
    // thread.
    static std::recursive_mutex s_mutex;
    return s_mutex;
}

void onGuiThread(std::function<void()> fnCall)
{
    // With no application object, or on its thread, the call runs at once. Otherwise it is queued
    // to the application's thread and runs after the caller returns.
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pApp || QThread::currentThread() == pApp->thread())
        fnCall();
    else
        QMetaObject::invokeMethod(pApp, std::move(fnCall), Qt::QueuedConnection);
}

} // namespace ship_model_detail

template <typename T>
void CShipModel::send(const T& payload) const
{
    // A dispatcher that is gone makes every send a silent no-op.
    if (const std::shared_ptr<MessageDispatcher> pDispatcher = m_pDispatcher.lock())
        pDispatcher->sendMessage(payload);
}

CShipModel::CShipModel(std::shared_ptr<MessageDispatcher> pDispatcher)
    : m_pDispatcher(std::move(pDispatcher)), m_pHistory(std::make_unique<CShipPositionHistory>())
{
    // A steady millisecond clock by default; setClock replaces it, and vesselIndex and
    // logRefusedLabel read it.
    m_fnNowMs = [] {
        using namespace std::chrono;
        return static_cast<qint64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    // Each update message is sized once here and reused for every send, with only its first entry
    // rewritten.
    m_positionUpdate.ObjectIds.resize(1);
    m_positionUpdate.Positions.resize(1);
    m_rotationUpdate.ObjectIds.resize(1);
    m_rotationUpdate.Rotations.resize(1);
    // Two points, six floats, from the anchor's origin; resendVectorMotion sets only the second
    // point's y.
    m_vectorUpdate.LineData.Positions.resize(6);
    m_vectorUpdate.LineData.Indices = {0, 1, -1};
}

CShipModel::~CShipModel() = default;

// ---------------------------------------------------------------------------------------------
// Position updates

void CShipModel::setClock(std::function<qint64()> fnNowMs)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    m_fnNowMs = std::move(fnNowMs);
}

// The caller holds the lock. The result is the slot, or -1 when the label is refused. bNew is set
// when the label was just given a slot, and bReused when it took that slot from another label. A
// known label only has its time refreshed.
int CShipModel::vesselIndex(const QString& strName, bool& bNew, bool& bReused)
{
    bNew = false;
    bReused = false;
    const qint64 nNow = m_fnNowMs();
    const int nKnown = m_labels.indexOf(strName);
    if (nKnown >= 0) {
        m_lastUpdateMs[static_cast<std::size_t>(nKnown)] = nNow;
        return nKnown;
    }
    // A label that is too long is refused before it can take or displace a slot.
    if (strName.size() > kMaxLabelLength) {
        logRefusedLabel(strName, nNow);
        return -1;
    }
    // With three labels held and room for more, the new label is appended and gets slot 3.
    int n = static_cast<int>(m_labels.size());
    if (n < kMaxVessels) {
        m_labels.append(strName);
    } else {
        // All slots taken: the one silent longest goes, once it has been silent for a while.
        n = static_cast<int>(std::min_element(m_lastUpdateMs.begin(), m_lastUpdateMs.end()) - m_lastUpdateMs.begin());
        if (nNow - m_lastUpdateMs[static_cast<std::size_t>(n)] < kSlotSilenceMs) {
            logRefusedLabel(strName, nNow);
            return -1;
        }
        QString& strOldSource = m_sources[static_cast<std::size_t>(n)];
        LOG4CPLUS_INFO(shipLogger(), LOG4CPLUS_TEXT("CShipModel::updateVessel - vessel ") << m_labels.at(n).toStdString()
                                         << LOG4CPLUS_TEXT(" silent, its slot goes to ") << strName.toStdString());
        const QString strGone = strOldSource;
        // The slot's source is cleared before the search, so the search sees only the other slots;
        // the per-source positions go only when no other slot still has that source.
        strOldSource = QString();
        if (!strGone.isNull() && std::find(m_sources.begin(), m_sources.end(), strGone) == m_sources.end()) {
            m_eastBySource.remove(strGone);
            m_northBySource.remove(strGone);
        }
        m_labels[n] = strName;
        bReused = true;
    }
    m_lastUpdateMs[static_cast<std::size_t>(n)] = nNow;
    // Kept per source only when the label has exactly one colon.
    const int nColon = strName.indexOf(QLatin1Char(':'));
    if (nColon >= 0 && strName.indexOf(QLatin1Char(':'), nColon + 1) < 0)
        m_sources[static_cast<std::size_t>(n)] = strName.left(nColon);
    bNew = true;
    return n;
}

void CShipModel::logRefusedLabel(const QString& strName, qint64 nNow)
{
    // Counted; one line now and then, not one per datagram.
    ++m_nRefusedSinceLog;
    // The first refusal is always logged; after that, at most one line is written per
    // kRefusalLogIntervalMs, carrying the count of refusals since the last line.
    if (m_bRefusalLogged && nNow - m_nLastRefusalLogMs < kRefusalLogIntervalMs)
        return;
    LOG4CPLUS_WARN(shipLogger(), LOG4CPLUS_TEXT("CShipModel::updateVessel - vessel labels refused (")
                                     << m_labels.size() << LOG4CPLUS_TEXT(" vessels shown and active, or label too long): ")
                                     << m_nRefusedSinceLog << LOG4CPLUS_TEXT(" since the last such line, the latest ")
                                     << strName.left(kMaxLabelLength).toStdString());
    m_bRefusalLogged = true;
    m_nLastRefusalLogMs = nNow;
    m_nRefusedSinceLog = 0;
}

void CShipModel::updateVessel(int nEast, int nNorth, int nHeading, const QString& strName)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // The start-up call places nothing: no vessel is shown before its first position.
    if (strName == kInitLabel) {
        processState().bInitialised = true;
        return;
    }
    bool bNew = false;
    bool bReused = false;
    const int n = vesselIndex(strName, bNew, bReused);
    if (n < 0)
        return;
    // Read before createShipMesh can set it. True means the slot already has objects on the
    // server, so a label new to it needs its symbol made again under the new name. A slot made
    // fresh gets its name when it is created.
    const bool bMade = processState().anchorCreated[static_cast<std::size_t>(n)];
    if (bReused)
        restartVessel(n, nEast, nNorth);
    else if (bNew)
        createShipMesh(n, nEast, nNorth);
    if (bNew && bMade)
        renameSymbol(n, nEast, nNorth);
    // Before start-up a slot can be given and its objects made, but nothing is moved and neither
    // the fix nor the last position is recorded.
    if (!processState().bInitialised)
        return;

    // Positions arrive in hundredths: 12345 gives 123.45.
    const double dEast = nEast / 100.0;
    const double dNorth = nNorth / 100.0;
    m_positionUpdate.ObjectIds[0] = symbolId(n);
    m_positionUpdate.Positions[0] = position(dEast, dNorth, 0);
    send(m_positionUpdate);
    m_positionUpdate.ObjectIds[0] = anchorId(n);
    // The same message moves both the symbol and the anchor; only the id changes between the two
    // sends.
    send(m_positionUpdate);

    // The controller is told once per process. Through onGuiThread the call runs on the
    // application's thread, even when this report arrived on another thread.
    if (!processState().bControllerTold && nEast != 0) {
        processState().bControllerTold = true;
        ship_model_detail::onGuiThread([] {
            if (COrlexViewer* pViewer = ship_model_detail::controller())
                pViewer->setVesselPositionArrived();
        });
    }

    m_rotationUpdate.ObjectIds[0] = symbolId(n);
    // Headings are in hundredths of a degree: 9000 gives 90 degrees.
    m_rotationUpdate.Rotations[0] = rotationFromNorth(nHeading / 100.0);
    send(m_rotationUpdate);

    // Only the vessel whose course vector exists has one to update.
    if (m_nVectorId != 0 && static_cast<std::uint64_t>(m_nVectorId) == vectorId(n))
        sendVectorMotion(n);

    // Sent once per process, at the first vessel position reported after start-up: the target is
    // at the vessel and the camera 100 units above it.
    if (!processState().bCameraPlaced) {
        O::SetCameraDataMessage camera;
        camera.ViewerId = m_nViewerId;
        camera.CameraData.TargetPosition.set(position(dEast, dNorth, 0));
        camera.CameraData.CameraPosition.set(position(dEast, dNorth, 100));
        send(camera);
        processState().bCameraPlaced = true;
    }

    // These hold whichever vessel reported last, not a fixed one.
    m_nLastEast = nEast;
    m_nLastNorth = nNorth;
    m_nLastHeading = nHeading;
    // placeSymbol, showOnNewViewer and getCameraVessel read this fix.
    m_fixes[static_cast<std::size_t>(n)] = Fix{nEast, nNorth, nHeading, true};

    // The source name was taken from the label when the vessel was made.
    const QString& strSource = m_sources[static_cast<std::size_t>(n)];
    if (!strSource.isNull()) {
        m_eastBySource[strSource] = nEast;
        m_northBySource[strSource] = nNorth;
    }
}

void CShipModel::sendVectorMotion(int n)
{
    // getMotion fills course and length, and the speed is dropped. bSent lets showOnNewViewer draw
    // the same vector again on a new server.
    float fSpeed = 0;
    m_pHistory->getMotion(m_vectorMotion.fCourse, fSpeed, m_vectorMotion.fLength);
    m_vectorMotion.bSent = true;
    resendVectorMotion(n);
}

void CShipModel::resendVectorMotion(int n)
{
    // The stored course and length are used, so a resend after a server change draws the vector as
    // it was last sent. The line runs from the anchor's origin to (0, length, 0) and is then
    // turned by the course.
    const float fCourse = m_vectorMotion.fCourse;
    const float fLength = m_vectorMotion.fLength;
    m_vectorUpdate.Id = vectorId(n);
    std::fill(m_vectorUpdate.LineData.Positions.begin(), m_vectorUpdate.LineData.Positions.end(), 0.0f);
    m_vectorUpdate.LineData.Positions[4] = fLength;
    send(m_vectorUpdate);
    m_rotationUpdate.ObjectIds[0] = vectorId(n);
    m_rotationUpdate.Rotations[0] = rotationFromNorth(fCourse);
    send(m_rotationUpdate);
}

void CShipModel::restartVessel(int n, int nEast, int nNorth)
{
    // The anchor goes to the new vessel before its history is emptied: the silent vessel's trail
    // goes, and no line joins the two.
    if (processState().bInitialised) {
        // The anchor is moved only after start-up, as in updateVessel. The history message that
        // follows carries only the id, and the fix is marked unknown until the next report after
        // start-up.
        m_positionUpdate.ObjectIds[0] = anchorId(n);
        m_positionUpdate.Positions[0] = position(nEast / 100.0, nNorth / 100.0, 0);
        send(m_positionUpdate);
    }
    O::UpdatePositionHistoryMessage history;
    history.Id = anchorId(n);
    send(history);
    m_fixes[static_cast<std::size_t>(n)] = Fix{nEast, nNorth, 0, false};
}

void CShipModel::renameSymbol(int n, int nEast, int nNorth)
{
    // Nothing is remade when the slot has no symbol or no ids. The new symbol takes its name from
    // m_labels, which already holds the new label, in the kind last made.
    if (!processState().symbolMade[static_cast<std::size_t>(n)] || m_vesselIds[static_cast<std::size_t>(n)] == 0)
        return;
    // The spear is the symbol's child and goes with it.
    O::DestroyObjectMessage destroy;
    destroy.Id = symbolId(n);
    send(destroy);
    if (m_bMarkerShown)
        createPositionMarkers(n);
    else
        createBoatModel(n, nEast, nNorth);
}

void CShipModel::placeSymbol(O::CreateObjectMessage& symbol, int n) const
{
    // A symbol made again (another vessel came, the zoom changed) stays where its vessel is.
    const Fix& fix = m_fixes[static_cast<std::size_t>(n)];
    // Before a fix is known, createShipMesh seeds it with the position the slot was created at.
    symbol.PositionData = position(fix.nEast / 100.0, fix.nNorth / 100.0, 0);
    symbol.RotationData = rotationFromNorth(fix.nHeading / 100.0);
}

void CShipModel::nameSymbol(::bond::nullable<std::string>& name, int n) const
{
    // A slot with no label leaves the name unset.
    if (n >= 0 && n < m_labels.size())
        name.set(m_labels.at(n).toStdString());
}

void CShipModel::addPositionDatagram(const char* pDatagram, int nLength)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (!m_pHistory || !pDatagram || nLength <= 0)
        return;
    // A datagram of the control road carries two more bytes after its trailer.
    const bool bEndsWithTrailer = nLength >= 3 && pDatagram[nLength - 3] == 0x03;
    const long nStored = bEndsWithTrailer ? nLength : nLength - 2;
    if (nStored > 0)
        m_pHistory->store(pDatagram, nStored);
    // Speed and course are worked out again after each datagram, even when nothing was stored.
    m_pHistory->updateSpeedAndCourse();
}

void CShipModel::setVectorLength(int nSeconds)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (m_pHistory)
        m_pHistory->setVectorTimeSpan(nSeconds);
}

void CShipModel::getVesselPosition(int& nEast, int& nNorth) const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // The vessel that reported last, whichever it was.
    nEast = m_nLastEast;
    nNorth = m_nLastNorth;
}

bool CShipModel::getCameraVessel(const QString& strSource, bool bFirstElse, int& nEast, int& nNorth, int& nHeading) const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    int nFound = -1;
    // The lowest slot with a known fix and this source wins. A null source never matches. The
    // second loop, run only when bFirstElse is set, falls back to the lowest slot with any known
    // fix.
    for (int n = 0; n < kMaxVessels && nFound < 0; ++n) {
        const auto k = static_cast<std::size_t>(n);
        if (m_fixes[k].bKnown && !m_sources[k].isNull() && m_sources[k] == strSource)
            nFound = n;
    }
    for (int n = 0; n < kMaxVessels && nFound < 0 && bFirstElse; ++n)
        if (m_fixes[static_cast<std::size_t>(n)].bKnown)
            nFound = n;
    if (nFound < 0)
        return false;
    const Fix& fix = m_fixes[static_cast<std::size_t>(nFound)];
    nEast = fix.nEast;
    nNorth = fix.nNorth;
    nHeading = fix.nHeading;
    return true;
}

int CShipModel::getVesselHeading() const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    return m_nLastHeading;
}

bool CShipModel::isVesselCreated() const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    return m_bVesselCreated;
}

int CShipModel::vesselCount() const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // Never less than 1, even before any label.
    return std::max(1, static_cast<int>(m_labels.size()));
}

void CShipModel::setShowTrack(bool bShow)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // Kept so that slot 0's anchor, made later, takes this setting. Only slot 0's anchor is shown
    // or hidden.
    m_showTrack = bShow;
    if (!processState().anchorCreated[0])
        return;
    O::UpdateVisibilityMessage visibility;
    visibility.Id = anchorId(0);
    visibility.Visible = bShow;
    send(visibility);
}

std::uint64_t CShipModel::getCogVectorId() const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // 0 while no course vector exists.
    return static_cast<std::uint64_t>(m_nVectorId);
}

bool CShipModel::isMarkerShown() const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    return m_bMarkerShown;
}

void CShipModel::getVesselPositionByName(const QString& strSourceName, int& nEast, int& nNorth) const
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // The text before the first colon: "SRC:Boat" gives "SRC", and a name with no colon is used
    // whole. An unknown source gives 0, 0.
    const QString strSource = strSourceName.section(QLatin1Char(':'), 0, 0);
    nEast = m_eastBySource.value(strSource, 0);
    nNorth = m_northBySource.value(strSource, 0);
}

// ---------------------------------------------------------------------------------------------
// Vessel objects

void CShipModel::showOnNewViewer(std::shared_ptr<MessageDispatcher> pDispatcher)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // The made-flags and ids are cleared so that createShipMesh passes its guard again. Labels,
    // fixes, colours and m_vectorMotion are kept, and with m_nVectorId at 0 createShipMesh can
    // make slot 0's vector again when it is wanted.
    m_pDispatcher = pDispatcher;
    ProcessState& state = processState();
    const std::array<bool, kMaxVessels> shown = state.anchorCreated;
    // The new server holds none of the vessel objects: they are all made again, in the colours
    // and with the course vector and history setting as they were.
    state.anchorCreated = {};
    state.symbolMade = {};
    state.symbolIsMarker = {};
    m_vesselIds = {};
    m_nVectorId = 0;
    m_tailIds.clear();
    for (int n = 0; n < kMaxVessels; ++n) {
        if (!shown[static_cast<std::size_t>(n)])
            continue;
        // A copy, taken before createShipMesh runs; a known fix is left unchanged by it.
        const Fix fix = m_fixes[static_cast<std::size_t>(n)];
        createShipMesh(n, fix.nEast, fix.nNorth);
        m_positionUpdate.ObjectIds[0] = symbolId(n);
        m_positionUpdate.Positions[0] = position(fix.nEast / 100.0, fix.nNorth / 100.0, 0);
        send(m_positionUpdate);
        m_positionUpdate.ObjectIds[0] = anchorId(n);
        send(m_positionUpdate);
        m_rotationUpdate.ObjectIds[0] = symbolId(n);
        m_rotationUpdate.Rotations[0] = rotationFromNorth(fix.nHeading / 100.0);
        send(m_rotationUpdate);
        // The vector as it was last drawn, not as the history has it now.
        if (m_nVectorId != 0 && static_cast<std::uint64_t>(m_nVectorId) == vectorId(n) && m_vectorMotion.bSent)
            resendVectorMotion(n);
    }
}

void CShipModel::createShipMesh(int n, int nEast, int nNorth)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // Runs once per slot for each server; later calls return at once.
    if (!isVesselIndex(n) || processState().anchorCreated[static_cast<std::size_t>(n)])
        return;
    processState().anchorCreated[static_cast<std::size_t>(n)] = true;
    m_bVesselCreated = true;
    // Cyan until the operator chooses a colour; a new vessel keeps the chosen one.
    if (!m_vesselColor.isValid())
        m_vesselColor = QColor(0, 255, 255);
    // The sizes and the model file are read again each time a vessel is made.
    readViewParameters();
    // A nonzero entry marks a slot whose objects exist; other methods test it for 0.
    m_vesselIds[static_cast<std::size_t>(n)] = static_cast<int>(anchorId(n));
    Fix& fix = m_fixes[static_cast<std::size_t>(n)];
    if (!fix.bKnown) {
        fix.nEast = nEast;
        fix.nNorth = nNorth;
    }

    O::CreateCubeMessage cube;
    cube.Id = anchorId(n);
    cube.PositionData = position(nEast / 100.0, nNorth / 100.0, 0);
    cube.Layer.set(kVesselLayer);
    cube.Size = 0.1f;
    // The first vessel's anchor carries the history line the operator shows or hides.
    if (n == 0 && m_showTrack)
        cube.Visible = *m_showTrack;
    send(cube);
    LOG4CPLUS_DEBUG(shipLogger(), LOG4CPLUS_TEXT("Created ship mesh id ") << cube.Id);

    // This remakes the symbol of every slot with ids, not only slot n, in the kind last asked for.
    switchVesselSymbol(n, m_bMarkersWanted, nEast, nNorth);

    O::UpdatePositionHistoryMessage history;
    history.Id = anchorId(n);
    send(history);

    O::UpdatePropertiesMessage properties;
    properties.Id = anchorId(n);
    // The colour follows m_trackColor in historyColour's format; the other values are fixed
    // strings.
    properties.Properties = {
        {"PositionHistoryColor", historyColour(m_trackColor)},
        {"PositionHistoryDisplayWidth", "2.0"},
        {"PositionHistoryFilterPoints", "true"},
        {"PositionHistoryLimit", "1000"},
        {"PositionHistoryPointDisplayLimit", "10"},
        {"PositionHistoryPointFilterDistance", "50.0"},
        {"PositionHistoryPointSize", "1.5"},
    };
    send(properties);

    // Only slot 0 gets a course vector by itself, and only once it has been asked for.
    if (n == 0 && m_bVectorWanted)
        createCogVector(0);
}

void CShipModel::switchVesselSymbol(int n, bool bAsMarkers, int nEast, int nNorth)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (!isVesselIndex(n))
        return;
    ProcessState& state = processState();
    const auto nIndex = static_cast<std::size_t>(n);
    // Kept for the vessels still to come: a vessel is made in the kind the zoom asks for.
    m_bMarkersWanted = bAsMarkers;
    if (m_vesselIds[nIndex] == 0)
        return;
    // Nothing changes when slot n already shows the kind asked for.
    if (state.symbolMade[nIndex] && state.symbolIsMarker[nIndex] == bAsMarkers)
        return;
    // A 3-D model has no spear to destroy.
    const bool bKeepSpear = !state.symbolIsMarker[nIndex] && m_bModelAvailable;
    // Each made symbol is destroyed, and each slot with ids is made again in the new kind, but
    // only slot n's flags are updated. createBoatModel ignores the position it is given; placement
    // comes from m_fixes.
    for (int i = 0; i < kMaxVessels; ++i) {
        if (state.symbolMade[static_cast<std::size_t>(i)]) {
            // The spear before the symbol: it is the symbol's child and would go with it.
            O::DestroyObjectMessage destroy;
            if (!bKeepSpear) {
                destroy.Id = spearId(i);
                send(destroy);
            }
            destroy.Id = symbolId(i);
            send(destroy);
        }
        if (m_vesselIds[static_cast<std::size_t>(i)] != 0) {
            if (bAsMarkers)
                createPositionMarkers(i);
            else
                createBoatModel(i, nEast, nNorth);
        }
    }
    state.symbolMade[nIndex] = true;
    state.symbolIsMarker[nIndex] = bAsMarkers;
}

void CShipModel::createPositionMarkers(int i)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (!isVesselIndex(i))
        return;
    // Records the kind last made, for the whole model, not per slot.
    m_bMarkerShown = true;
    // The triangle's tip is at the origin and its base lies 10s behind, 15s wide: with s = 2, the
    // base corners are at (-15, -20) and (15, -20).
    const float s = m_fMarkerBodyLength;
    const O::Color colour = colourOf(m_vesselColor);

    O::CreateMeshMessage mesh;
    mesh.Id = symbolId(i);
    nameSymbol(mesh.Name, i);
    placeSymbol(mesh, i);
    mesh.MaterialData.Material.DiffuseColor = colour;
    mesh.MeshData.Positions = {0, 0, 0, -7.5f * s, -10 * s, 0, 7.5f * s, -10 * s, 0};
    mesh.MeshData.Indices = {0, 1, 2, -1};
    mesh.MeshData.PrimitiveType = 0;
    send(mesh);
    LOG4CPLUS_DEBUG(shipLogger(), LOG4CPLUS_TEXT("Create posmarker id ") << mesh.Id);

    O::CreateLineMessage spear;
    spear.Id = spearId(i);
    spear.ParentId.set(symbolId(i));
    spear.MaterialData.Material.DiffuseColor = colour;
    spear.MaterialData.Material.LineWidth.set(2.0f);
    // A child of the symbol, so it moves and turns with it; it points ahead, 3 *
    // m_fMarkerSpearLength long.
    spear.LineData = line({0, 0, 0, 0, 3 * m_fMarkerSpearLength, 0});
    send(spear);
    LOG4CPLUS_DEBUG(shipLogger(), LOG4CPLUS_TEXT("Create Spear id ") << spear.Id);
}

void CShipModel::createBoatModel(int i, int /*nEast*/, int /*nNorth*/)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (!isVesselIndex(i))
        return;
    m_bMarkerShown = false;
    // Whether the model file exists is checked again on each call; the message's path is the
    // resource path with the file name appended directly.
    const std::string strResources = COrlexViewer::viewerResourcePath();
    m_bModelAvailable = false;
    if (!m_strModelFile.isEmpty()) {
        const QString strFolder = QFileInfo(platform::toNativePath(QString::fromStdString(strResources))).absoluteFilePath();
        m_bModelAvailable = QFileInfo::exists(strFolder + QLatin1Char('/') + platform::toNativePath(m_strModelFile));
    }
    const O::Color colour = colourOf(m_vesselColor);

    if (m_bModelAvailable) {
        O::CreateModelMessage model;
        model.Id = symbolId(i);
        nameSymbol(model.Name, i);
        placeSymbol(model, i);
        model.Layer.set(kVesselLayer);
        model.ModelData.Path = strResources + m_strModelFile.toStdString();
        // A quarter turn about z by -90 degrees after a quarter turn about x by +90 degrees.
        const float c = std::cos(kQuarterTurn / 2);
        const float s = std::sin(kQuarterTurn / 2);
        model.ModelData.UnitRotation.X = c * s;
        model.ModelData.UnitRotation.Y = -s * s;
        model.ModelData.UnitRotation.Z = -s * c;
        model.ModelData.UnitRotation.W = c * c;
        send(model);
        // The controller is told about a model symbol only, not about an outline.
        if (COrlexViewer* pViewer = ship_model_detail::controller())
            pViewer->addObject(model.Id, ViewerObjectInfo{0, QString(), false});
        return;
    }

    // The outline spans from "aft" behind to "fore" ahead and from "port" to "starboard".
    float fMinX = 0;
    float fMaxX = 0;
    float fMinY = 0;
    float fMaxY = 0;
    for (const auto& point : kHullOutline) {
        fMinX = std::min(fMinX, point[0]);
        fMaxX = std::max(fMaxX, point[0]);
        fMinY = std::min(fMinY, point[1]);
        fMaxY = std::max(fMaxY, point[1]);
    }
    const float fWidth = fMaxX - fMinX;
    const float fLength = fMaxY - fMinY;
    std::vector<float> positions;
    positions.reserve(kHullOutline.size() * 3);
    for (const auto& point : kHullOutline) {
        // Width is scaled to port + starboard and moved over by half their difference; length is
        // scaled to fore + aft with the bow at fore ahead. With fore 30 and aft 10, the bow sits
        // at y = 30 and the stern at -10; with port 4 and starboard 6, x runs from -4 to 6.
        positions.push_back(point[0] * (m_fPortDist + m_fStbdDist) / fWidth + (m_fStbdDist - m_fPortDist) / 2);
        positions.push_back(point[1] * (m_fForeDist + m_fAftDist) / fLength + m_fForeDist);
        positions.push_back(0);
    }
    // The outline's first point is the bow, where the spear starts.
    const float fBowX = positions[0];
    const float fBowY = positions[1];
    LOG4CPLUS_DEBUG(shipLogger(), LOG4CPLUS_TEXT("Create boatid ") << symbolId(i));

    O::CreateLineMessage outline;
    outline.Id = symbolId(i);
    nameSymbol(outline.Name, i);
    placeSymbol(outline, i);
    outline.Layer.set(kVesselLayer);
    outline.MaterialData.Material.DiffuseColor = colour;
    outline.MaterialData.Material.LineWidth.set(3.0f);
    outline.LineData = line(std::move(positions));
    send(outline);

    O::CreateLineMessage spear;
    spear.Id = spearId(i);
    spear.ParentId.set(symbolId(i));
    spear.Layer.set(kVesselLayer);
    spear.MaterialData.Material.DiffuseColor = colour;
    spear.MaterialData.Material.LineWidth.set(3.0f);
    // The spear runs straight ahead of the bow, m_fSpearLength long.
    spear.LineData = line({fBowX, fBowY, 0, fBowX, fBowY + m_fSpearLength, 0});
    send(spear);
}

void CShipModel::createCogVector(int n)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (!isVesselIndex(n))
        return;
    // The first vessel's vector comes with that vessel when it is not there yet.
    if (n == 0)
        m_bVectorWanted = true;
    // The wish for slot 0's vector is kept even when its anchor is missing, so createShipMesh
    // makes the vector later. Only one vector exists at a time.
    if (m_nVectorId != 0 || !processState().anchorCreated[static_cast<std::size_t>(n)])
        return;
    // The vector of vessel n hangs from that vessel's anchor.
    O::CreateLineMessage vector;
    vector.Id = vectorId(n);
    vector.ParentId.set(anchorId(n));
    vector.Visible = m_bVectorVisible;
    vector.MaterialData.Material.DiffuseColor = colourOf(m_vectorColor);
    vector.MaterialData.Material.LineWidth.set(2.0f);
    // A placeholder length of 10; resendVectorMotion sets the real one.
    vector.LineData = line({0, 0, 0, 0, 10, 0});
    send(vector);
    m_nVectorId = static_cast<std::int64_t>(vectorId(n));
}

void CShipModel::setCogVectorVisible(bool bVisible)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    m_bVectorVisible = bVisible;
    // An existing vector is only shown or hidden. Asking to show one when none exists makes slot
    // 0's vector, and that also records the wish for it.
    if (m_nVectorId != 0) {
        O::UpdateVisibilityMessage visibility;
        visibility.Id = static_cast<std::uint64_t>(m_nVectorId);
        visibility.Visible = bVisible;
        send(visibility);
    } else if (bVisible) {
        createCogVector(0);
    }
}

void CShipModel::readViewParameters()
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // The outline distances come in hundredths and are divided by 100; the marker sizes are read
    // as plain values.
    m_fForeDist = static_cast<float>(g_getToken.getTokValueInt("ROZOVED_BOATVIEW_FORE_DIST")) / 100.0f;
    m_fAftDist = static_cast<float>(g_getToken.getTokValueInt("ROZOVED_BOATVIEW_AFT_DIST")) / 100.0f;
    m_fPortDist = static_cast<float>(g_getToken.getTokValueInt("ROZOVED_BOATVIEW_PORT_DIST")) / 100.0f;
    m_fStbdDist = static_cast<float>(g_getToken.getTokValueInt("ROZOVED_BOATVIEW_STBD_DIST")) / 100.0f;
    m_fSpearLength = static_cast<float>(g_getToken.getTokValueInt("ROZOVED_BOATVIEW_SPEAR_LEN")) / 100.0f;
    m_fMinHullLength = static_cast<float>(g_getToken.getTokValueDouble("ROZOVED_MIN_SHIP_HULL_LEN"));
    m_fMarkerBodyLength = static_cast<float>(g_getToken.getTokValueDouble("ROZOVED_MARKER_BODY_LEN"));
    m_fMarkerSpearLength = static_cast<float>(g_getToken.getTokValueDouble("ROZOVED_MARKER_SPEAR_LEN"));
    m_nMarkerLineWidth = g_getToken.getTokValueInt("ROZOVED_MARKER_LINE_WIDTH");
    g_getToken.getTokValueInt("ROZOVED_SHIP_SYMBOL_FILLED");
    m_strModelFile = QString::fromStdString(g_getToken.getTokValueStr("ROZOVED_SHIP_FBX"));
}

void CShipModel::onNavigationState(int, int nScale, bool bAsMarkers)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (!bAsMarkers)
        return;
    // The scale is divided by 100 in integers before conversion: 250 gives 2, and 99 gives 0.
    const auto k = static_cast<float>(nScale / 100);
    const float s = m_fMarkerBodyLength;
    for (int i = 0; i < kMaxVessels; ++i) {
        if (m_vesselIds[static_cast<std::size_t>(i)] == 0)
            continue;
        O::UpdateMeshMessage mesh;
        mesh.Id = symbolId(i);
        O::MeshData& data = mesh.MeshData.set();
        // With s = 2 and k = 2, the base corners are at (-3, -4) and (3, -4). This is sent to
        // every slot with ids.
        data.Positions = {0, 0, 0, -0.75f * s * k, -s * k, 0, 0.75f * s * k, -s * k, 0};
        data.Indices = {0, 1, 2, -1};
        send(mesh);

        O::UpdateLineMessage spear;
        spear.Id = spearId(i);
        spear.LineData = line({0, 0, 0, 0, k * m_fMarkerSpearLength, 0});
        send(spear);
    }
}

// ---------------------------------------------------------------------------------------------
// Colours

void CShipModel::setShipColor(int n, const QColor& colour)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    if (!isVesselIndex(n))
        return;
    // Kept even when the slot is empty, so vessels made later take it. The line width is 2 for
    // markers and 3 for an outline.
    m_vesselColor = colour;
    if (m_vesselIds[static_cast<std::size_t>(n)] == 0)
        return;
    O::UpdateMaterialMessage material;
    material.Material = materialOf(colour, m_bMarkerShown ? 2.0f : 3.0f);
    material.Id = symbolId(n);
    send(material);
    material.Id = spearId(n);
    send(material);
}

void CShipModel::setCogVectorColor(const QColor& colour)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // The vector's own colour: the vessel symbols keep theirs.
    m_vectorColor = colour;
    // The colour is always stored, but a message is sent only when a vector exists.
    if (!m_pHistory || m_nVectorId == 0)
        return;
    O::UpdateMaterialMessage material;
    material.Id = static_cast<std::uint64_t>(m_nVectorId);
    material.Material = materialOf(colour, std::nullopt);
    send(material);
}

void CShipModel::setTrackColor(const QColor& colour)
{
    const std::lock_guard<std::recursive_mutex> lock(shipMutex());
    // Kept for anchors made later; the change is sent only to anchors on the current server.
    m_trackColor = colour;
    O::UpdatePropertiesMessage properties;
    properties.Properties = {{"PositionHistoryColor", historyColour(colour)}};
    for (int n = 0; n < kMaxVessels; ++n) {
        if (!processState().anchorCreated[static_cast<std::size_t>(n)])
            continue;
        properties.Id = anchorId(n);
        send(properties);
    }
}
