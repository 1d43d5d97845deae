// The loss of the viewer server and its replacement: the map pane says that the view is gone and
// offers a new server, which is embedded and shown what the lost one showed. A server that reads
// slower than the messages come: the map pane says how far the view is behind.
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"

#include "OrlexObjs.h"
#include "OrlexQtClient/MessageClient.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "PlanningLib.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace O = ::Tavrin::Dremm::Orlex;
using Dremm::Orlex::QtClient::MessageClient;
using Dremm::Orlex::QtClient::objectIdAllocator;
using orlex_viewer_detail::viewerLogger;

namespace {

std::function<bool()>& serverStarter()
{
    static std::function<bool()> s_starter;
    return s_starter;
}

// How long a new server may take to open its pipes.
constexpr int kConnectWaitMs = 15000;
// While the view is behind, the log gets a line at least this often.
constexpr qint64 kBehindLogEveryMs = 10000;

// A line about the view's lag: the log file, where a shift's log shows when the view fell behind,
// and the Debug pane.
void lagLine(log4cplus::LogLevel nLevel, const QString& strText)
{
    viewerLogger().log(nLevel, LOG4CPLUS_STRING_TO_TSTRING(strText.toStdString()));
    qDebug().noquote() << strText;
}

} // namespace

void COrlexViewer::setServerStarter(std::function<bool()> starter)
{
    serverStarter() = std::move(starter);
}

void COrlexViewer::onViewerLinkLost(const QString& strReason)
{
    if (m_bViewerLost || !m_pHostWindow)
        return;
    m_bViewerLost = true;
    LOG4CPLUS_ERROR(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer - the viewer link was lost: ") << strReason.toStdString());
    if (m_pCameraTimer)
        m_pCameraTimer->stop();
    dropPendingPoints();
    showLostPanel(tr("The 3-D viewer has stopped. The map is not drawn and not updated.\nReason: %1").arg(strReason), true);
}

void COrlexViewer::showLostPanel(const QString& strText, bool bOfferRestart)
{
    if (!m_pLostPanel) {
        m_pLostPanel = new QWidget(m_pParentWidget);
        m_pLostPanel->setObjectName(QStringLiteral("viewerLostPanel"));
        auto* pLayout = new QVBoxLayout(m_pLostPanel);
        pLayout->addStretch(1);
        m_pLostText = new QLabel(m_pLostPanel);
        m_pLostText->setObjectName(QStringLiteral("viewerLostText"));
        m_pLostText->setTextFormat(Qt::PlainText);
        m_pLostText->setWordWrap(true);
        m_pLostText->setAlignment(Qt::AlignCenter);
        pLayout->addWidget(m_pLostText);
        m_pRestartButton = new QPushButton(tr("Start the 3-D viewer again"), m_pLostPanel);
        m_pRestartButton->setObjectName(QStringLiteral("viewerRestartButton"));
        pLayout->addWidget(m_pRestartButton, 0, Qt::AlignHCenter);
        pLayout->addStretch(1);
        connect(m_pRestartButton, &QPushButton::clicked, this, [this] { restartViewer(); });
        if (m_pParentLayout)
            m_pParentLayout->addWidget(m_pLostPanel);
    }
    hideBehindBar();
    m_pLostText->setText(strText);
    m_pRestartButton->setEnabled(bOfferRestart);
    if (m_pHostWindow)
        m_pHostWindow->hide();
    if (!m_pParentLayout && m_pParentWidget)
        m_pLostPanel->setGeometry(m_pParentWidget->rect());
    m_pLostPanel->show();
}

void COrlexViewer::onLinkDelayTimer()
{
    const std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher = getDispatcher();
    if (!pDispatcher || m_bViewerLost || !m_pParentWidget) {
        hideBehindBar();
        return;
    }
    const qint64 nDelayMs = pDispatcher->delay().count();
    if (nDelayMs < (m_bBehindShown ? kBehindHiddenBelowMs : kBehindShownAfterMs)) {
        if (m_bBehindShown)
            lagLine(log4cplus::INFO_LOG_LEVEL, QStringLiteral("The map has caught up with the live data"));
        hideBehindBar();
        return;
    }
    if (!m_pBehindBar) {
        m_pBehindBar = new QLabel(m_pParentWidget);
        m_pBehindBar->setObjectName(QStringLiteral("viewerBehindText"));
        m_pBehindBar->setTextFormat(Qt::PlainText);
        m_pBehindBar->setAlignment(Qt::AlignCenter);
        m_pBehindBar->setWordWrap(true);
        // The warning colour of the Debug pane, in every palette.
        m_pBehindBar->setStyleSheet(QStringLiteral("QLabel { background-color: #FF7F00; color: black; font-weight: bold; padding: 4px; }"));
        // Over the viewer's window, which is a native window of its own.
        m_pBehindBar->setAttribute(Qt::WA_NativeWindow);
        m_pParentWidget->installEventFilter(this);
    }
    // The nearest whole second.
    const qint64 nDelaySeconds = (nDelayMs + 500) / 1000;
    m_pBehindBar->setText(tr("The map is %1 s behind the live data: the 3-D viewer takes the data slower than it comes.")
                              .arg(nDelaySeconds));
    placeBehindBar();
    if (!m_bBehindShown || nDelayMs - m_nBehindLoggedMs >= kBehindLogEveryMs) {
        lagLine(log4cplus::WARN_LOG_LEVEL, QStringLiteral("The map is %1 s behind the live data (%2 MB wait for the 3-D viewer)")
                                               .arg(nDelaySeconds)
                                               .arg(static_cast<double>(pDispatcher->queuedBytes()) / 1e6, 0, 'f', 1));
        m_nBehindLoggedMs = nDelayMs;
    }
    m_bBehindShown = true;
    m_pBehindBar->show();
    m_pBehindBar->raise();
}

void COrlexViewer::hideBehindBar()
{
    m_bBehindShown = false;
    m_nBehindLoggedMs = 0;
    if (m_pBehindBar)
        m_pBehindBar->hide();
}

bool COrlexViewer::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (m_pBehindBar && pWatched == m_pParentWidget && pEvent->type() == QEvent::Resize)
        placeBehindBar();
    return QObject::eventFilter(pWatched, pEvent);
}

void COrlexViewer::placeBehindBar()
{
    const int nWidth = m_pParentWidget->width();
    m_pBehindBar->setGeometry(0, 0, nWidth, m_pBehindBar->heightForWidth(nWidth));
}

void COrlexViewer::dropLostGestures()
{
    // As a mode change ends them (the messages go nowhere), a plan edit with a word; so does the
    // drawing of a new object, whose points were the lost server's. The words wait for the new
    // view: the restart's own texts would cover them.
    if (!m_heldWords)
        m_heldWords.emplace();
    dropGestures(true, tr("The view was restarted"));
    if (m_nInteractionMode == 3) {
        sendInteractionMode(1);
        if (m_nNewObjectKind == 0 || m_nNewObjectKind == 1)
            m_nNewObjectKind = -1;
    }
    // The server's own measuring lines went with it; a new server numbers its own afresh, so an
    // old id would name one of them.
    m_nMeasureObjectId = 0;
    m_measuredLineIds.clear();
    m_dropped.bOnLostServer = m_dropped.nLine != 0;
    m_nDrawLineId = 0;
    ++m_nCalibLines;
    destroyOwnObject(m_nMeasureResultLabelId);
}

COrlexViewer::SceneShown COrlexViewer::releaseLostViewer()
{
    SceneShown scene;
    dropLostGestures();
    if (m_pClient && m_pClient->reader()) {
        m_pClient->reader()->removeMessageReceiver(this);
        m_pClient->reader()->removeErrorReceiver(this);
    }
    if (m_pClient && m_pClient->dispatcher() && m_pWriteFailureWatch)
        m_pClient->dispatcher()->removeErrorReceiver(m_pWriteFailureWatch.get());
    // The window takes the lost link's queued reports with it.
    delete m_pHostWindow;
    m_pHostWindow = nullptr;

    // Its objects went with it. They are removed the usual way, whose messages reach no server,
    // so that their ids go back to the allocator.
    m_pendingTrackHighlights.clear();
    for (const auto& [nId, info] : m_objects) {
        if (info.kind != 2 || !info.highlighted)
            continue;
        int nHeading = 0;
        int nSpeed = 0;
        if (const COrlexGrid* poGrid = m_pDataManager->getSurvey(info.name))
            m_pendingTrackHighlights.insert(qMakePair(info.name, poGrid->getTrackLineInfo(nId, nHeading, nSpeed)));
    }
    const COrlexGrid* poActive = m_pDataManager->getActiveSurvey();
    for (const QString& strPath : m_pDataManager->getSurveys()) {
        const COrlexGrid* poGrid = m_pDataManager->getSurvey(strPath);
        if (!poGrid)
            continue;
        if (poGrid == poActive)
            scene.strActiveSurvey = strPath;
        scene.surveys.append(
            SceneShown::Survey{strPath, poGrid->getTerrainName(), strPath == m_pDataManager->getRealTimeSurvey(), poGrid->colours()});
    }
    // The legend first: closing the surveys one by one would hand it from one to the next.
    COrlexGrid::removeLegend();
    for (const SceneShown::Survey& survey : scene.surveys)
        m_pDataManager->closeSurvey(survey.path);
    const QList<TiffOverlay> rasters = m_pDataManager->getTiffOverlays();
    for (const TiffOverlay& raster : rasters) {
        scene.rasters.append(qMakePair(raster.path, raster.height));
        m_pDataManager->unloadTiff(raster.path);
    }
    // The user objects stay in the library, at their ids, to be shown on the new server.
    if (m_nGraticuleId != 0) {
        removeObject(m_nGraticuleId);
        m_nGraticuleId = 0;
    }
    for (const auto& earlier : qAsConst(m_earlierBackgroundMaps)) {
        scene.backgroundMaps << earlier.second;
        objectIdAllocator()->release(earlier.first);
    }
    m_earlierBackgroundMaps.clear();
    if (m_nBackgroundMapId != 0) {
        scene.backgroundMaps << m_strBackgroundMap;
        objectIdAllocator()->release(m_nBackgroundMapId);
        m_nBackgroundMapId = 0;
    }
    m_strBackgroundMap.clear();
    scene.bPointBuffer = m_nPointBufferId != 0;
    destroyOwnObject(m_nPointBufferId);
    // The overlays: the mode label, the logging label (made again while it is shown) and the
    // depth tail's legend.
    scene.bModeLabel = releaseModeLabel();
    destroyOwnObject(m_nLoggingLabelId);
    scene.bTailLegend = releaseTailLegend();
    m_pClient.reset();
    return scene;
}

bool COrlexViewer::restartViewer()
{
    if (!m_bViewerLost)
        return true;
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::restartViewer"));
    showLostPanel(tr("Starting the 3-D viewer..."), false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    const QString strFailed = tr("The 3-D viewer could not be started. The map is not drawn and not updated.");
    if (const std::function<bool()>& starter = serverStarter()) {
        if (!starter()) {
            showLostPanel(strFailed, true);
            return false;
        }
    }
    // The new server opens its pipes when it is ready.
    std::shared_ptr<MessageClient> pClient;
    QElapsedTimer oWait;
    oWait.start();
    for (;;) {
        pClient = std::make_shared<MessageClient>(m_strPipeName.toLatin1().toStdString());
        if (pClient->writer() && pClient->writer()->isValid() && pClient->dispatcher() && pClient->reader())
            break;
        pClient.reset();
        if (oWait.elapsed() > kConnectWaitMs)
            break;
        // Each try has waited for the pipes already; the pane and timers go on between tries.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!pClient) {
        LOG4CPLUS_ERROR(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::restartViewer - the new server opened no pipes"));
        showLostPanel(strFailed, true);
        return false;
    }

    const SceneShown scene = releaseLostViewer();
    m_pClient = std::move(pClient);
    attachClient();
    createViewer(m_viewerSettings, m_pParentWidget, m_pParentLayout);
    // What the restart ended is said once the restart's own texts are out (the grids' texts
    // that follow do not cover it).
    auto sayHeldWords = [this] {
        const QStringList words = m_heldWords.value_or(QStringList());
        m_heldWords.reset();
        if (!words.isEmpty())
            sayWord(words.join(QLatin1Char(' ')));
    };
    if (!m_pHostWindow) {
        // Nothing was shown on it: the next try starts from what the lost server showed.
        showLostPanel(tr("The 3-D viewer did not answer. The map is not drawn and not updated."), true);
        restoreScene(scene);
        sayHeldWords();
        return false;
    }
    m_bViewerLost = false;
    m_pLostPanel->hide();
    // The map pane is on screen already: a widget added to it now is shown by hand.
    m_pHostWindow->show();
    sendLayers();
    restoreScene(scene);
    if (m_pCameraTimer)
        m_pCameraTimer->start();
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::restartViewer done"));
    emit viewerRestarted();
    sayHeldWords();
    return true;
}

void COrlexViewer::restoreTrackHighlight(std::uint64_t nId, const QString& strSurvey)
{
    COrlexGrid* poGrid = m_pDataManager ? m_pDataManager->getSurvey(strSurvey) : nullptr;
    if (!poGrid)
        return;
    int nHeading = 0;
    int nSpeed = 0;
    if (!m_pendingTrackHighlights.remove(qMakePair(strSurvey, poGrid->getTrackLineInfo(nId, nHeading, nSpeed))))
        return;
    m_objects[nId].highlighted = true;
    setLineHighlight(nId, true, poGrid->getTrackLineColor(), poGrid->getTrackLineWidth());
}

void COrlexViewer::restoreScene(const SceneShown& scene)
{
    const std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher = getDispatcher();
    O::EnableDoubleClickMessage doubleClick;
    doubleClick.ViewerId = viewerId();
    doubleClick.Confirmation = 1;
    doubleClick.Enabled = m_b3D;
    send(doubleClick);
    setInteractionActions(m_b3D);
    if (m_b3D)
        sendProjectionMode(0);
    // The modes as the operator left them.
    sendInteractionMode(m_nInteractionMode);
    if (!m_strCursor.empty()) {
        const std::string strCursor = m_strCursor;
        sendCursor(strCursor.c_str());
    }

    if (m_pShipModel) {
        m_pShipModel->setViewerId(viewerId());
        m_pShipModel->showOnNewViewer(pDispatcher);
    }
    if (m_pPlanning) {
        if (const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib())
            pLib->setDispatcher(pDispatcher);
    }
    // The library shows every object it holds on the new connection, stored or not.
    if (m_pObjects)
        m_pObjects->setDispatcher(pDispatcher);
    if (m_pShipModel || m_pCameraTimer)
        createGraticule();
    if (scene.bModeLabel)
        remakeModeLabel();
    if (m_bLoggingLabelVisible)
        setLoggingLabelVisibility(true);
    if (scene.bTailLegend)
        createTailLegend();
    // The start-up cube keeps its id for the controller's life.
    if (m_nStartCubeId != 0)
        sendStartCube();
    for (const QString& strMap : scene.backgroundMaps)
        addTerrainFromJson(strMap);
    for (const auto& raster : scene.rasters)
        sendRaster(raster.first, raster.second);
    m_bTiffAskMove = false;
    // The active survey last: the survey manager takes the survey opened last as the one to make
    // active and current when its completion comes.
    QList<SceneShown::Survey> surveys = scene.surveys;
    std::stable_partition(surveys.begin(), surveys.end(),
                          [&scene](const SceneShown::Survey& survey) { return survey.path != scene.strActiveSurvey; });
    for (const SceneShown::Survey& survey : qAsConst(surveys)) {
        m_pDataManager->setColoursForOpen(survey.path, survey.colours);
        m_pDataManager->openSurvey(survey.path, false, survey.bRealTime, survey.bRealTime, survey.terrainName);
    }
    if (!scene.strActiveSurvey.isEmpty())
        m_pDataManager->setActiveSurvey(scene.strActiveSurvey);
    // The selected points in the buffer's settings as they were; a later camera target or point
    // set names the new buffer.
    if (scene.bPointBuffer) {
        createPointBuffer();
        m_pendingPoints.assign(m_selectedPoints.begin(), m_selectedPoints.end());
        m_nPendingPointsSent = 0;
        sendPendingPoints();
    }

    // The camera the operator had on the lost server: the last one asked for, or a later answer's
    // (in 3-D the last answer's).
    const O::CameraStateData& view = m_b3D ? m_cameraState : m_operatorView;
    if (view.ViewportHeight > 0) {
        O::SetCameraDataMessage camera;
        camera.ViewerId = viewerId();
        camera.Confirmation = 1;
        camera.CameraData.Orientation.set(view.Orientation);
        camera.CameraData.TargetPosition.set(view.Position);
        camera.CameraData.ViewportHeight.set(view.ViewportHeight);
        send(camera);
        cameraSent(camera.CameraData);
    }
}
