// What the pointer does in the 3-D view: position and depth read-outs, the dragged and the left
// distance labels of a measurement, drawn calibration lines and their corridor, point selection
// and drawn objects.
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexObjs.h"
#include "OrlexViewer/Prompter.h"

#include "Common/GuiIni.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "Projection/Projection.h"
#include "SurveyUtils/Navigation.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace O = ::Tavrin::Dremm::Orlex;
using Dremm::Orlex::QtClient::objectIdAllocator;

namespace {

constexpr float kDefaultCorridorWidth = 2.0f;

// Metres to projected centimetres, cut toward zero.
int centimetres(double dMetres)
{
    return static_cast<int>(dMetres * 100.0);
}

// The points of a drawn line or polygon; one within dSameWithin (view metres) of the one before it
// is that point placed again (the last point clicked, then double-clicked a pixel off to end the
// drawing) and is not taken.
std::vector<O::PositionData> drawnPoints(const std::vector<O::PositionData>& positions, double dSameWithin)
{
    std::vector<O::PositionData> points;
    for (const O::PositionData& p : positions)
        if (points.empty() || std::hypot(p.X - points.back().X, p.Y - points.back().Y) > dSameWithin)
            points.push_back(p);
    return points;
}

// The corridor width of gui.ini; the default when the key is absent or not a number.
float corridorWidthSetting()
{
    const QVariant value = GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("CORR_WIDTH"), QVariant());
    if (!value.isValid())
        return kDefaultCorridorWidth;
    bool bOk = false;
    const float fWidth = value.toString().trimmed().toFloat(&bOk);
    if (!bOk || !std::isfinite(fWidth)) {
        qDebug().noquote() << QStringLiteral("CORR_WIDTH \"%1\" is not a number; using 2").arg(value.toString());
        return kDefaultCorridorWidth;
    }
    return fWidth;
}

// What the pointer rests on for the depth read-out: a survey's terrain (its height is the depth),
// something else drawn there (a track, a plan or user object, an image: the terrains are asked
// for their height), or nothing (off the grid, an unsounded cell).
enum class DepthSource { Terrain, Other, None };

DepthSource depthSource(const O::MouseMovedMessage& message, COrlexDataManager* pSurveys)
{
    if (!message.ObjectId.hasvalue() || message.ObjectId.value() == 0 || !pSurveys)
        return DepthSource::None;
    const std::uint64_t nId = message.ObjectId.value();
    for (const QString& strSurvey : pSurveys->getSurveys()) {
        const COrlexGrid* pGrid = pSurveys->getSurvey(strSurvey);
        if (pGrid && pGrid->getTerrainId() == nId)
            return std::isfinite(message.Position.value().Z) ? DepthSource::Terrain : DepthSource::None;
    }
    return DepthSource::Other;
}

// "<position>\nDepth: <depth>" with the position read-out, else "Depth: <depth>m"; without a
// depth "no data", or nothing at all without the position.
QString readoutText(const QString& strPosition, std::optional<double> depth)
{
    if (!strPosition.isEmpty())
        return strPosition + (depth ? QStringLiteral("\nDepth: %1").arg(*depth, 0, 'g', 6) : QStringLiteral("\nDepth: no data"));
    return depth ? QStringLiteral("Depth: %1m").arg(*depth, 0, 'f', *depth > 10 ? 0 : 1) : QString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pointer moves

void COrlexViewer::onMouseMovedMessageReceived(const O::MouseMovedMessage* pMessage)
{
    if (!m_bPositionUnderCursor && !m_bDepthUnderCursor && !m_bZoomRectActive && !m_bMoveLinePending
        && !m_bMovePointPending && !m_bDeletePointPending && !m_bMeasActive)
        return;
    if (!pMessage || !pMessage->Position.hasvalue())
        return;
    // An edit of a plan the library no longer holds follows the pointer no more, nor one of a line
    // the menu would not offer it now.
    if (endGesturesOfReplacedPlan(tr("the plan was replaced")) || endPlanEditNoLongerOffered())
        return;
    const PositionData& oPos = pMessage->Position.value();
    // A depth asked for at an earlier place is no longer wanted.
    m_depthAsked = DepthAsked();

    if (m_bMeasActive && m_bMeasuring) {
        destroyOwnObject(m_nMeasureLabelId);
        m_nMeasureLabelId = createDistanceLabel(m_measureStart, oPos);
    } else if (m_bZoomRectActive) {
        if (m_bZoomRectStarted) {
            O::UpdateScaleMessage scale;
            scale.Id = m_nZoomRectId;
            scale.Scale.X = oPos.X - m_zoomRectStart.X;
            scale.Scale.Y = oPos.Y - m_zoomRectStart.Y;
            scale.Scale.Z = 1;
            send(scale);
        } else {
            placeZoomRectCorner(oPos);
        }
    } else if (m_bMoveLinePending) {
        moveLine(oPos.X, oPos.Y);
    } else if (m_bMovePointPending && m_nSelectedPointId > 0) {
        movePoint(oPos.X, oPos.Y);
    } else {
        showReadout(*pMessage);
    }
}

void COrlexViewer::showReadout(const O::MouseMovedMessage& message)
{
    CPrompter& prompter = CPrompter::current();
    const QPoint oCursor = QCursor::pos();
    prompter.toolTip(oCursor, QString(), m_pHostWindow);

    const PositionData& oPos = message.Position.value();
    const QString strPosition =
        m_bPositionUnderCursor ? getPositionString(static_cast<int>(oPos.X), static_cast<int>(oPos.Y)) : QString();
    QString strText = strPosition;
    if (m_bDepthUnderCursor) {
        switch (depthSource(message, m_pDataManager)) {
        case DepthSource::Terrain:
            strText = readoutText(strPosition, -oPos.Z);
            break;
        case DepthSource::Other:
            // Whatever lies over the grid there, the read-out gives the grid's depth: the
            // position shows at once, the depth with the terrains' answer.
            if (askDepth(oPos)) {
                m_depthAsked.strPosition = strPosition;
                m_depthAsked.oCursor = oCursor;
                break;
            }
            strText = readoutText(strPosition, std::nullopt);
            break;
        case DepthSource::None:
            strText = readoutText(strPosition, std::nullopt);
            break;
        }
    }
    if (!strText.isEmpty())
        prompter.toolTip(oCursor, strText, m_pHostWindow);
}

bool COrlexViewer::askDepth(const PositionData& oPos)
{
    std::vector<std::uint64_t> terrains;
    if (m_pDataManager)
        for (const QString& strSurvey : m_pDataManager->getSurveys())
            if (const COrlexGrid* pGrid = m_pDataManager->getSurvey(strSurvey); pGrid && pGrid->getTerrainId() != 0)
                terrains.push_back(pGrid->getTerrainId());
    if (terrains.empty())
        return false;
    m_depthAsked.nQuery = ++m_nDepthQueries;
    m_depthAsked.nOpen = static_cast<int>(terrains.size());
    for (const std::uint64_t nTerrain : terrains) {
        O::QueryTerrainElevationsMessage query;
        query.TerrainId = nTerrain;
        query.QueryId = m_depthAsked.nQuery;
        query.Positions = {oPos.X, oPos.Y};
        send(query);
    }
    return true;
}

void COrlexViewer::onDepthAnswer(const O::QueryTerrainElevationsResponseMessage& answer)
{
    if (m_depthAsked.nQuery == 0 || answer.Query.QueryId != m_depthAsked.nQuery || !m_bDepthUnderCursor)
        return;
    // The first terrain with a height there gives the depth; none of them: no data.
    const double dHeight = answer.Results.empty() ? std::numeric_limits<double>::quiet_NaN() : answer.Results.front();
    --m_depthAsked.nOpen;
    if (!std::isfinite(dHeight) && m_depthAsked.nOpen > 0)
        return;
    const QString strText =
        readoutText(m_depthAsked.strPosition, std::isfinite(dHeight) ? std::optional<double>(-dHeight) : std::nullopt);
    if (!strText.isEmpty())
        CPrompter::current().toolTip(m_depthAsked.oCursor, strText, m_pHostWindow);
    m_depthAsked = DepthAsked();
}

QString COrlexViewer::getPositionString(int nEast, int nNorth)
{
    if (m_nGraticuleFormat == 1)
        return QStringLiteral("East/North: %1, %2").arg(nEast).arg(nNorth);

    double dLatitude = 0;
    double dLongitude = 0;
    CProjection::instance()->toGeographic(static_cast<double>(nNorth) * 100.0, static_cast<double>(nEast) * 100.0,
                                          dLatitude, dLongitude);
    const QString strLat = dLatitude > 0 ? QStringLiteral("N") : QStringLiteral("S");
    const QString strLon = dLongitude > 0 ? QStringLiteral("E") : QStringLiteral("W");
    dLatitude = std::fabs(dLatitude);
    dLongitude = std::fabs(dLongitude);
    const QString strFormat = QStringLiteral("Lat/Lon: %1%2, %3%4");
    switch (m_nGraticuleUnit) {
    case 0:
        return strFormat.arg(strLat).arg(dLatitude, 0, 'f', 6).arg(strLon).arg(dLongitude, 0, 'f', 6);
    case 1: {
        double dLat = 0;
        double dLon = 0;
        degreesToDdmm(dLatitude, dLongitude, &dLat, &dLon);
        return strFormat.arg(strLat).arg(dLat, 0, 'f', 4).arg(strLon).arg(dLon, 0, 'f', 4);
    }
    case 2: {
        double dLat = 0;
        double dLon = 0;
        degreesToDdmmss(dLatitude, dLongitude, &dLat, &dLon);
        return strFormat.arg(strLat).arg(dLat, 0, 'g', 6).arg(strLon).arg(dLon, 0, 'g', 6);
    }
    default:
        return QString();
    }
}

std::uint64_t COrlexViewer::createDistanceLabel(const PositionData& oFrom, const PositionData& oTo)
{
    double dDistance = 0;
    double dHeading = 0;
    computeDistanceHeading(centimetres(oFrom.Y), centimetres(oFrom.X), centimetres(oTo.Y), centimetres(oTo.X), &dDistance,
                           &dHeading);

    O::CreateLabelMessage label;
    label.Id = objectIdAllocator()->allocate();
    label.PositionData.X = static_cast<int>((oFrom.X + oTo.X) / 2);
    label.PositionData.Y = static_cast<int>((oFrom.Y + oTo.Y) / 2);
    label.PositionData.Z = 1.0;
    getLabelStyle(label.LabelStyle);
    label.LabelData.Text = QStringLiteral("%1m %2deg")
                               .arg(dDistance / 100.0, 0, 'f', 1)
                               .arg(dHeading, 0, 'f', 1)
                               .toStdString();
    label.LabelData.ShowAnchor = false;
    send(label);
    return label.Id;
}

// ---------------------------------------------------------------------------------------------
// Measurements

void COrlexViewer::onMeasurementMessageReceived(const O::MeasurementMessage* pMessage)
{
    if (!pMessage || pMessage->Positions.empty())
        return;
    const std::uint64_t nLine = pMessage->ObjectId;
    if (pMessage->Active) {
        // Begun by a press made before the last mode change: the mode left's gesture.
        if (answersPressOfModeLeft()) {
            m_dropped = DroppedGesture{nLine, false, false};
            return;
        }
        // A dropped gesture going on stays dropped; another one is new, and the dropped one's
        // reports have all come before it.
        if (nLine == m_dropped.nLine && !m_dropped.bOnLostServer)
            return;
        if (nLine != m_nGestureLineId) {
            m_dropped = DroppedGesture();
            m_nGestureLineId = nLine;
            noteGestureProjection();
            m_nGesturePlan = planGeneration();
        }
        if (!m_bMeasActive)
            return;
        // The earlier measurements' lines stay until measuring goes off or the next pick.
        if (m_nMeasureObjectId != 0 && m_nMeasureObjectId != pMessage->ObjectId)
            m_measuredLineIds.push_back(m_nMeasureObjectId);
        m_nMeasureObjectId = pMessage->ObjectId;
        m_bMeasuring = true;
        setNotifyMouseMove(true);
        m_measureStart = pMessage->Positions.front();
        destroyOwnObject(m_nMeasureResultLabelId);
        return;
    }
    endMeasurement(*pMessage);
}

double COrlexViewer::viewMetresPerPixel() const
{
    // The view's scale: its viewport height over the height of the window the server draws in.
    const QWidget* pWindow = m_pHostWindow ? static_cast<const QWidget*>(m_pHostWindow) : m_pParentWidget;
    const int nHeight = pWindow ? pWindow->height() : 0;
    if (nHeight <= 0 || !(m_cameraState.ViewportHeight > 0) || !std::isfinite(m_cameraState.ViewportHeight))
        return 0;
    return m_cameraState.ViewportHeight / nHeight;
}

double COrlexViewer::doubleClickDistanceInView() const
{
    return QGuiApplication::styleHints()->mouseDoubleClickDistance() * viewMetresPerPixel();
}

bool COrlexViewer::answersPressOfModeLeft()
{
    const bool bOfModeLeft = m_bPressOfModeLeft;
    m_bPressUnanswered = false;
    m_bPressOfModeLeft = false;
    return bOfModeLeft;
}

void COrlexViewer::endMeasurement(const O::MeasurementMessage& message)
{
    // A plan line or polygon begun on a plan the library no longer holds is dropped here.
    endGesturesOfReplacedPlan(tr("the plan was replaced"));
    // The end of a gesture that a mode change dropped half-way is no work for the mode now on.
    const bool bDropped = message.ObjectId != 0 && message.ObjectId == m_dropped.nLine;
    if (answersPressOfModeLeft() || bDropped) {
        qDebug() << "COrlexViewer::endMeasurement - the end of a dropped gesture ignored";
        // The server finished its line before it took the change: the line goes as a measured
        // one does, with the next pick or with measuring. A measurement's line went with
        // measuring or still goes with it; a lost server's line went with that server.
        const bool bGone = bDropped && (m_dropped.bMeasured || m_dropped.bOnLostServer);
        if (message.ObjectId != 0 && !bGone && message.ObjectId != m_nMeasureObjectId
            && std::find(m_measuredLineIds.begin(), m_measuredLineIds.end(), message.ObjectId) == m_measuredLineIds.end())
            m_measuredLineIds.push_back(message.ObjectId);
        if (bDropped)
            m_dropped = DroppedGesture();
        return;
    }
    if (message.ObjectId == m_nGestureLineId) {
        m_nGestureLineId = 0;
        resumeCameraAfterDrawing();
    }
    if (m_bMeasActive) {
        m_bMeasuring = false;
        destroyOwnObject(m_nMeasureLabelId);
        const PositionData& oStart = message.Positions.front();
        const PositionData& oEnd = message.Positions.back();
        // The result label replaces the one of the last measurement.
        destroyOwnObject(m_nMeasureResultLabelId);
        m_nMeasureResultLabelId = createDistanceLabel(oStart, oEnd);
        QPoint oFrom(centimetres(oStart.X), centimetres(oStart.Y));
        QPoint oTo(centimetres(oEnd.X), centimetres(oEnd.Y));
        emit measureDistance(oFrom, oTo);
        setNotifyMouseMove(false);
    } else if (m_bCalibMode) {
        removeCorridor();
        if (m_nDrawLineId != 0) {
            O::DestroyObjectMessage destroy;
            destroy.Id = m_nDrawLineId;
            send(destroy);
            m_nDrawLineId = 0;
        }
        m_planPoints = message.Positions;
        m_corridorPoints = message.Positions;
        m_nDrawLineId = message.ObjectId;
        const std::uint64_t nLine = ++m_nCalibLines;
        const bool bStart = CPrompter::current().question(nullptr, QStringLiteral("Calibration"), QStringLiteral("Start calibration now?"),
                                                          QMessageBox::Yes | QMessageBox::No)
                            == QMessageBox::Yes;
        // The viewer's reports run in the question's loop: calibration may have ended meanwhile,
        // or the line asked about given way to another (under the same server id, maybe), which
        // has its own question.
        if (!m_bCalibMode || m_nCalibLines != nLine)
            return;
        if (bStart)
            calibTriggered(true);
        buildCorridor(corridorWidthSetting());
    } else if (m_bPointSelection) {
        sendInteractionMode(1);
        m_planPoints = message.Positions;
        m_nDrawLineId = message.ObjectId;
        emit selectedPolygon(m_planPoints);
    } else if (m_nNewObjectKind != -1 && m_bPlanMode) {
        sendInteractionMode(1);
        m_planPoints = drawnPoints(message.Positions, doubleClickDistanceInView());
        sendNewPlanObject(false);
        O::DestroyObjectMessage destroy;
        destroy.Id = message.ObjectId;
        send(destroy);
        m_nDrawLineId = 0;
    } else if (m_bUserMode) {
        sendInteractionMode(1);
        m_planPoints = drawnPoints(message.Positions, doubleClickDistanceInView());
        addUserObject(true);
        O::DestroyObjectMessage destroy;
        destroy.Id = message.ObjectId;
        send(destroy);
        m_nDrawLineId = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Calibration corridor

void COrlexViewer::setCorridorWidth(float fWidth)
{
    if (m_nCorridorId == 0 || m_corridorPoints.empty())
        return;
    removeCorridor();
    m_planPoints = m_corridorPoints;
    buildCorridor(fWidth);
}

void COrlexViewer::buildCorridor(float fWidth)
{
    if (m_planPoints.empty())
        return;
    const PositionData& oFirst = m_planPoints.front();
    const PositionData& oLast = m_planPoints.back();
    const std::vector<int> line{centimetres(oFirst.X), centimetres(oFirst.Y), centimetres(oLast.X), centimetres(oLast.Y)};
    const std::vector<PositionData> measured = m_planPoints;
    std::vector<QPoint> corners;
    if (COrlexObjs::setCorridorWidth(line, fWidth, corners)) {
        m_planPoints.clear();
        for (const QPoint& oCorner : corners)
            m_planPoints.push_back(orlex_viewer_detail::position(oCorner.x() / 100.0, oCorner.y() / 100.0, 0));
    }
    m_nNewObjectKind = 1;
    m_nCorridorId = addUserObject(false);
    m_planPoints = measured;
}

void COrlexViewer::removeCorridor()
{
    if (m_nCorridorId == 0)
        return;
    // The corridor is a user object: the library that made it removes it and frees its id.
    if (m_pObjects)
        m_pObjects->deleteObj(m_nCorridorId, true, false);
    m_nCorridorId = 0;
}

void COrlexViewer::forgetRemovedCorridor()
{
    if (m_nCorridorId != 0 && m_pObjects && !m_pObjects->isPlanObject(m_nCorridorId))
        m_nCorridorId = 0;
}
