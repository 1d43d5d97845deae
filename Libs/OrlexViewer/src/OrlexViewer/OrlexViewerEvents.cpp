// What the viewer server reports: survey, raster and error messages, and the host window's
// message signals.
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"

#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"

#include <QDateTime>
#include <QDebug>
#include <QKeySequence>
#include <QMessageBox>
#include <QTimer>

#include <climits>
#include <cmath>
#include <exception>

namespace O = ::Tavrin::Dremm::Orlex;
namespace Q = ::Tavrin::Dremm::Orlex::Extensions::Quennet;
using Dremm::Orlex::QtClient::IMessage;
using Dremm::Orlex::QtClient::Message;
using Dremm::Orlex::QtClient::objectIdAllocator;
using orlex_viewer_detail::position;
using orlex_viewer_detail::viewerLogger;

namespace {

// Set by the first survey meta information and the first survey extent of the process.
bool s_bGridCameraMoved = false;
bool s_bExtentCameraMoved = false;

constexpr int kTailColorIntervalMs = 5000;

// The key the server names, with its modifiers; empty for a code it has no name for.
QKeySequence viewerKey(std::int32_t nKeyCode, std::int32_t nModifiers)
{
    // Windows virtual-key codes: F1 to F24 from 0x70, letters and digits as their characters.
    constexpr std::int32_t kVirtualKeyF1 = 0x70;
    constexpr std::int32_t kVirtualKeyF24 = 0x87;
    int nKey = 0;
    if (nKeyCode >= kVirtualKeyF1 && nKeyCode <= kVirtualKeyF24)
        nKey = Qt::Key_F1 + (nKeyCode - kVirtualKeyF1);
    else if ((nKeyCode >= '0' && nKeyCode <= '9') || (nKeyCode >= 'A' && nKeyCode <= 'Z'))
        nKey = nKeyCode;
    else if (nKeyCode >= Qt::Key_Escape && nKeyCode < Qt::Key_unknown)
        nKey = nKeyCode;
    if (nKey == 0)
        return QKeySequence();
    // The server's modifiers: 1 Shift, 2 Control, 4 Alt.
    if (nModifiers & 1)
        nKey |= Qt::SHIFT;
    if (nModifiers & 2)
        nKey |= Qt::CTRL;
    if (nModifiers & 4)
        nKey |= Qt::ALT;
    return QKeySequence(nKey);
}

// Escape or Return, by Windows virtual-key code or by Qt's.
bool endsDrawing(std::int32_t nKeyCode)
{
    constexpr std::int32_t kVirtualKeyReturn = 0x0D;
    constexpr std::int32_t kVirtualKeyEscape = 0x1B;
    return nKeyCode == kVirtualKeyReturn || nKeyCode == kVirtualKeyEscape || nKeyCode == Qt::Key_Escape
           || nKeyCode == Qt::Key_Return || nKeyCode == Qt::Key_Enter;
}

template <typename T>
const T* messageAs(const std::shared_ptr<const IMessage>& message)
{
    return dynamic_cast<const Message<T>*>(message.get());
}

// The file name of a path in either separator style.
std::string fileNameOf(const std::string& strPath)
{
    const std::size_t nCut = strPath.find_last_of("/\\");
    return nCut == std::string::npos ? strPath : strPath.substr(nCut + 1);
}

QString now()
{
    return QDateTime::currentDateTime().toString();
}

} // namespace

void COrlexViewer::messageReceived(std::shared_ptr<const IMessage> message)
{
    emit messageReceivedSignal(std::move(message));
}

void COrlexViewer::onMessageReceived(std::shared_ptr<const IMessage> message)
{
    if (!message)
        return;
    try {
        if (const auto* pMeta = messageAs<Q::SurveyStaticMetaInfoMessage>(message))
            HandleStaticMethoInfoMessage(*pMeta);
        if (const auto* pExtent = messageAs<Q::SurveyExtentUpdatedMessage>(message))
            HandleExtentUpdatedMessage(*pExtent);
        if (const auto* pRange = messageAs<Q::SurveyPropertyRangeUpdatedMessage>(message)) {
            qDebug("COrlexViewer::HandlePropertyRangeUpdatedMessage()");
            m_pDataManager->onPropertyRangeUpdated(pRange->Id, pRange->Range.Min, pRange->Range.Max, pRange->PropertyName);
        }
        if (const auto* pZRange = messageAs<Q::SurveyZRangeUpdatedMessage>(message)) {
            qDebug("COrlexViewer::HandleZRangeUpdatedMessage()");
            // A range over unsounded cells only (NaN) or an overflow, of a bound or of the span
            // between two finite ones, is no range: the 3-D camera's target and the grid keep the
            // last usable one.
            const float fHalf = (pZRange->Range.Min - pZRange->Range.Max) * 0.5f;
            if (std::isfinite(pZRange->Range.Min) && std::isfinite(pZRange->Range.Max) && std::isfinite(fHalf)) {
                m_dZRangeHalf = static_cast<double>(fHalf);
                m_pDataManager->onZRangeUpdated(pZRange->Id, pZRange->Range.Min, pZRange->Range.Max);
            } else {
                LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::HandleZRangeUpdatedMessage - WARNING unusable range of terrain ")
                                                   << pZRange->Id);
            }
        }
        if (const auto* pDepth = messageAs<O::QueryTerrainElevationsResponseMessage>(message))
            onDepthAnswer(*pDepth);
        if (const auto* pRaster = messageAs<O::RasterCreatedMessage>(message)) {
            qDebug("Raster created");
            HandleRasterCreatedMessage(*pRaster);
        }
        if (messageAs<O::ErrorMessage>(message))
            qDebug("Error msg rcved");
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::onMessageReceived - ERROR ")
                                            << message->typeName() << LOG4CPLUS_TEXT(": ") << e.what());
    }
}

void COrlexViewer::HandleStaticMethoInfoMessage(const Q::SurveyStaticMetaInfoMessage& message)
{
    qDebug("COrlexViewer::HandleStaticMethoInfoMessage()");
    qDebug().noquote() << now() + QStringLiteral(" GridLoaded done");

    // Terrain ids are handed out from 100 up; one beyond int cannot name an open grid.
    m_pCurrentGrid = message.Id <= static_cast<std::uint64_t>(INT_MAX) ? m_pDataManager->getSurvey(static_cast<int>(message.Id))
                                                                       : nullptr;
    if (!m_pCurrentGrid) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::HandleStaticMethoInfoMessage - WARNING no open survey has terrain ")
                                           << message.Id);
        return;
    }
    sayProgress(QStringLiteral("Loading grid. Please wait...."), 2000);

    if (!s_bGridCameraMoved && m_pCurrentGrid->isNotRealTime()) {
        s_bGridCameraMoved = true;
        if (message.RefX != m_dLastGridRefX || message.RefY != m_dLastGridRefY)
            sendCameraOver(message.RefX, message.RefY, 1000.0, viewerId());
        m_dLastGridRefX = message.RefX;
        m_dLastGridRefY = message.RefY;
    }

    const QString strSurvey = m_pDataManager->findSurvey(m_pCurrentGrid->getPath());
    emit openSurveyCompletedSig(true, strSurvey == m_pDataManager->getOpeningSurvey(), strSurvey);
    if (m_pShipModel)
        m_pShipModel->linkTailToActiveGrid(true);
    qDebug().noquote() << now() + QStringLiteral(" GridLoaded done");

    // One repeating refresh serves every survey.
    if (!m_pTailColorTimer) {
        m_pTailColorTimer = new QTimer(this);
        connect(m_pTailColorTimer, &QTimer::timeout, this, &COrlexViewer::refreshTailColors);
    }
    m_pTailColorTimer->start(kTailColorIntervalMs);
}

void COrlexViewer::refreshTailColors()
{
    COrlexGrid* pGrid = m_pDataManager ? m_pDataManager->getActiveSurvey() : nullptr;
    if (!pGrid)
        return;
    ColorMap* pMap = pGrid->getColorMap(0, 0, 0);
    if (pMap && m_pShipModel)
        m_pShipModel->applyTailColorMap(pMap, 0);
}

void COrlexViewer::HandleExtentUpdatedMessage(const Q::SurveyExtentUpdatedMessage& message)
{
    // An extent that is not a box cannot place the camera: the last usable one stays.
    const bool bBox = std::isfinite(message.MinX) && std::isfinite(message.MinY) && std::isfinite(message.MaxX)
                      && std::isfinite(message.MaxY) && message.MinX <= message.MaxX && message.MinY <= message.MaxY;
    if (!bBox) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::HandleExtentUpdatedMessage - WARNING unusable extent of terrain ")
                                           << message.Id);
        sayProgress(QStringLiteral("Grid loaded successfully!"), 2000);
        return;
    }
    const double dCenterX = (message.MinX + message.MaxX) * 0.5;
    const double dCenterY = (message.MinY + message.MaxY) * 0.5;
    m_dExtentCenterX = dCenterX;
    m_dExtentCenterY = dCenterY;
    m_surveyExtents[message.Id] = {message.MinX, message.MinY, message.MaxX, message.MaxY};
    if (!s_bExtentCameraMoved) {
        s_bExtentCameraMoved = true;
        const double dHeightY = message.MaxY - message.MinY;
        const double dWidthX = message.MaxX - message.MinX;
        m_dExtentHeight = 1.1 * (dHeightY > dWidthX ? dHeightY : dWidthX);
        // The first view shows the vessel where there is one, else the survey whole.
        if (!m_bVesselPositionArrived)
            sendCameraOver(dCenterX, dCenterY, m_dExtentHeight, viewerId(), m_dExtentHeight);
    }
    sayProgress(QStringLiteral("Grid loaded successfully!"), 2000);
}

void COrlexViewer::HandleRasterCreatedMessage(const O::RasterCreatedMessage& message)
{
    if (!message.CommonData.Extents.hasvalue())
        return;
    // A report for an image unloaded since draws nothing: its frame and name would belong to none.
    const TiffOverlay* pOverlay = m_pDataManager->getTiffOfRaster(message.Id);
    if (!pOverlay) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::HandleRasterCreatedMessage - no image of raster ")
                                           << message.Id);
        return;
    }
    // A second report draws the image's frame and name again in place of the first ones.
    std::uint64_t nOldLine = pOverlay->lineId;
    std::uint64_t nOldLabel = pOverlay->labelId;
    const std::string strName = fileNameOf(pOverlay->path.toUtf8().toStdString());
    destroyOwnObject(nOldLine);
    destroyOwnObject(nOldLabel);
    const O::Extents& extents = message.CommonData.Extents.value();
    const double dWidth = extents.MaxX - extents.MinX;
    const double dHeight = extents.MaxY - extents.MinY;
    const double dCenterX = (extents.MinX + extents.MaxX) * 0.5;
    const double dCenterY = (extents.MinY + extents.MaxY) * 0.5;

    O::CreateLineMessage outline;
    outline.Id = objectIdAllocator()->allocate();
    outline.ParentId.set(message.Id);
    outline.Layer.set(std::string("TIFF"));
    outline.PositionData = position(extents.MinX, extents.MinY, 0.1);
    O::Color edge;
    edge.R = 0.5f;
    edge.G = 0.5f;
    edge.B = 1.0f;
    edge.A = 1.0f;
    outline.MaterialData.Material.EmissiveColor.set(edge);
    outline.MaterialData.Material.LineWidth.set(3.0f);
    const auto fW = static_cast<float>(dWidth);
    const auto fH = static_cast<float>(dHeight);
    outline.LineData.Positions = {0, 0, 0, fW, 0, 0, fW, fH, 0, 0, fH, 0};
    outline.LineData.Indices = {0, 1, 2, 3, 0, -1};
    send(outline);

    O::CreateLabelMessage label;
    label.Id = objectIdAllocator()->allocate();
    label.ParentId.set(message.Id);
    label.Layer.set(std::string("TIFF"));
    label.PositionData = position(dCenterX, dCenterY, -12101.0);
    label.LabelStyle.TextSize = 18.0;
    label.LabelStyle.TextColor.R = label.LabelStyle.TextColor.G = label.LabelStyle.TextColor.B = 1.0f;
    label.LabelStyle.TextColor.A = 1.0f;
    label.LabelStyle.OutlineColor.R = label.LabelStyle.OutlineColor.G = label.LabelStyle.OutlineColor.B = 0.0f;
    label.LabelStyle.OutlineColor.A = 1.0f;
    label.LabelStyle.AlwaysOnTop = false;
    label.LabelData.Text = strName;
    label.LabelData.ShowAnchor = true;
    send(label);

    m_pDataManager->setTiffMarkerIds(message.Id, label.Id, outline.Id);

    if (m_bTiffAskMove) {
        const std::uint64_t nRaster = message.Id;
        const QMessageBox::StandardButton answer =
            CPrompter::current().question(nullptr, tr("Move to TIFF"), tr("Move camera to TIFF location?"),
                                          QMessageBox::Yes | QMessageBox::No);
        // An image unloaded while the question was open is no place to go.
        if (answer == QMessageBox::Yes && m_pDataManager->getTiffOfRaster(nRaster))
            sendCameraOver(dCenterX, dCenterY, m_dExtentHeight, viewerId());
    }
}

// ---------------------------------------------------------------------------------------------
// Host window signals

void COrlexViewer::onErrorMessageReceived(const O::ErrorMessage* pMessage)
{
    m_pHostWindow->beginDelayServerMessages();
    LOG4CPLUS_WARN(viewerLogger(), pMessage->Message.c_str());
    emit viewerError(QString::fromStdString(pMessage->Message), pMessage->Code);
    m_pHostWindow->endDelayServerMessages();
    // The link's own failure report: the server is gone or no longer reachable. The server may
    // send that code itself while the link works.
    if (pMessage->Code == kLinkFailureCode && linkFailed())
        onViewerLinkLost(QString::fromStdString(pMessage->Message));
}

void COrlexViewer::onHandshakeMessageReceived(const O::HandshakeMessage* pMessage)
{
    qDebug() << "Got HandshakeMessage Code=" << pMessage->Code;
}

void COrlexViewer::onListObjectsResponseMessageReceived(const O::ListObjectsResponseMessage* pMessage)
{
    qDebug() << "Got ListObjectsResponseMessage count=" << pMessage->Objects.size();
}

void COrlexViewer::onQueryObjectDistanceResponseMessageReceived(const O::QueryObjectDistanceResponseMessage* pMessage)
{
    qDebug() << "Got QueryObjectDistanceResponseMessageReceived Dist=" << pMessage->Distance;
}

void COrlexViewer::onTerminatedMessageReceived(const O::TerminatedMessage* pMessage)
{
    qDebug() << "Got TerminatedMessage Code=" << pMessage->Code;
}

void COrlexViewer::onViewerDestroyedMessageReceived(const O::ViewerDestroyedMessage* pMessage)
{
    qDebug() << "Got onViewerDestroyedMessage Id:" << pMessage->ViewerId;
}

void COrlexViewer::KeyboardEventMessageReceived(const O::KeyboardEventMessage* pMessage)
{
    // Keys that go to the viewer's window (the pointer rests over it, or it has the focus) never
    // reach the main window's shortcuts: the server reports them instead, by Windows virtual-key
    // code (F1 0x70) or by Qt's.
    if (!pMessage->KeyDown)
        return;
    // Escape drops a line or polygon being drawn, as Return does one without its second point:
    // the server reports no end of it, only the key. Following held for the drawing goes on.
    if (m_nGestureLineId != 0 && m_nInteractionMode == 3 && endsDrawing(pMessage->KeyCode)) {
        m_nGestureLineId = 0;
        resumeCameraAfterDrawing();
    }
    const QKeySequence oKey = viewerKey(pMessage->KeyCode, pMessage->Modifiers);
    if (oKey.isEmpty())
        return;
    if (oKey == QKeySequence(Qt::Key_F1))
        emit helpRequested();
    emit viewerKeyPressed(oKey);
}

void COrlexViewer::MouseEventMessageReceived(const O::MouseEventMessage* pMessage)
{
    // Farther than this between press and release the server takes a drag, which it neither picks
    // nor reports otherwise.
    constexpr double kDragSlopPixels = 4.0;
    const bool bNoMode = heldMode().isEmpty();
    // A press (or double click) is answered by a pick, a menu request or a drawing's report.
    if (pMessage->MouseEvent == 1 || pMessage->MouseEvent == 6) {
        m_bPressUnanswered = true;
        m_bPressOfModeLeft = false;
    }
    if (bNoMode && pMessage->MouseEvent == 1) {
        m_zoomPressAt = QPointF(pMessage->X, pMessage->Y);
        m_bZoomRectPressed = m_bZoomToRegion && !m_bZoomRectStarted;
        if (m_bZoomRectPressed)
            zoomRectStart();
    } else if (pMessage->MouseEvent == 3 && m_bZoomRectPressed) {
        // A drag moved the map instead of clicking the first corner: no rectangle is left behind
        // for the next click to finish; the region is still framed by click, move, click.
        m_bZoomRectPressed = false;
        const QPointF oMoved = QPointF(pMessage->X, pMessage->Y) - m_zoomPressAt;
        if (m_bZoomRectActive && std::hypot(oMoved.x(), oMoved.y()) > kDragSlopPixels) {
            m_bZoomRectActive = false;
            m_bZoomRectStarted = false;
            destroyOwnObject(m_nZoomRectId);
            setNotifyMouseMove(false);
        }
    } else if (pMessage->MouseEvent == 6 && bNoMode && !m_bPointSelection) {
        if (pMessage->Buttons == 1)
            setScale(-1);
        else if (pMessage->Buttons == 4)
            setScale(1);
    }
}
