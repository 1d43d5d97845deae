/*
 * Runs the one view controller of the process: it makes and tears down the singleton, opens the
 * message link to the viewer server and starts the 3-D view on it. The constructor opens the link
 * and attaches this controller as receiver; setViewerParent then runs initScenario once, which
 * creates the host window from the settings map and sends the layers; initViewer afterwards sets
 * up camera, start cube, vessel, graticule and the camera poll. File-scope state is shared by all
 * calls: the instance pointer, a destroyed flag that is never cleared, a once-only scenario flag
 * and a weak ship-model pointer guarded by a mutex for other threads. Every object made in the
 * view is kept in a registry whose entries removeObject destroys in the view and releases back to
 * the id allocator.
 */
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/CalLinesDlg.h"
#include "OrlexViewer/ColorMapDialog.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"

#include "Common/CorvPaths.h"
#include "OrlexQtClient/MessageClient.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "Projection/Projection.h"
#include "platform/paths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <exception>
#include <stdexcept>

namespace O = ::Tavrin::Dremm::Orlex;
namespace Q = ::Tavrin::Dremm::Orlex::Extensions::Quennet;
using Dremm::Orlex::QtClient::IMessage;
using Dremm::Orlex::QtClient::MessageClient;
using Dremm::Orlex::QtClient::MessageDispatcher;
using Dremm::Orlex::QtClient::objectIdAllocator;
using Dremm::Orlex::QtClient::OrlexHostWindow;
using orlex_viewer_detail::position;
using orlex_viewer_detail::viewerLogger;

namespace {

// The controller instance() makes on first use; destroyInstance deletes it.
COrlexViewer* s_pInstance = nullptr;
// Set by destroyInstance and never cleared here, so after teardown instance() and
// existingInstance() keep returning null and no second controller is made.
bool s_bDestroyed = false;
// Keeps initScenario to one run per process, however often setViewerParent is called.
bool s_bScenarioBuilt = false;

// The ship model as other threads find it (liveShipModel); the controller owns it.
std::mutex s_liveShipMutex;
// Weak, so other threads never keep the ship alive: liveShipModel gets null once the controller
// has dropped its shared pointer or published null.
std::weak_ptr<CShipModel> s_pLiveShip;

// Publishing null is how the destructor hides the ship before tearing down.
void publishShipModel(const std::shared_ptr<CShipModel>& pShip)
{
    const std::lock_guard<std::mutex> lock(s_liveShipMutex);
    s_pLiveShip = pShip;
}

constexpr int kDefaultCameraIntervalMs = 1000;

// The camera poll interval: CAMTIMER in milliseconds, else 1000. A value that is not a positive
// number would make the poll spin, so it counts as unset.
int cameraInterval()
{
    const QByteArray value = qgetenv("CAMTIMER");
    if (value.isEmpty())
        return kDefaultCameraIntervalMs;
    bool bOk = false;
    // Trimmed first, so " 500 " gives 500; "abc" fails to parse and "0" or "-5" are not positive,
    // and all three give 1000.
    const int nMs = value.trimmed().toInt(&bOk);
    if (!bOk || nMs <= 0) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("CAMTIMER \"") << value.constData()
                                           << LOG4CPLUS_TEXT("\" is not a positive number of milliseconds; using 1000"));
        return kDefaultCameraIntervalMs;
    }
    return nMs;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

COrlexViewer* COrlexViewer::instance(const QString& strName)
{
    // After destroyInstance no new controller is made; the call is logged and returns null.
    if (s_bDestroyed) {
        LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer: Attemt to access COrlexViewer instance after destruction!"));
        return nullptr;
    }
    // Made without a parent; strName only names the pipe on this first call, later calls ignore
    // it.
    if (!s_pInstance)
        s_pInstance = new COrlexViewer(nullptr, strName);
    return s_pInstance;
}

COrlexViewer* COrlexViewer::existingInstance()
{
    return s_bDestroyed ? nullptr : s_pInstance;
}

std::shared_ptr<CShipModel> COrlexViewer::liveShipModel()
{
    const std::lock_guard<std::mutex> lock(s_liveShipMutex);
    return s_pLiveShip.lock();
}

void COrlexViewer::destroyInstance()
{
    // A second call does nothing, and deleting works also when no controller was ever made, as the
    // pointer is then null.
    if (s_bDestroyed)
        return;
    // Marked first: what the destructor tears down must not reach a controller half gone.
    COrlexViewer* pViewer = s_pInstance;
    s_bDestroyed = true;
    delete pViewer;
    s_pInstance = nullptr;
}

COrlexViewer::COrlexViewer(QWidget* pParent, const QString& strPipeName) : QObject(pParent)
{
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::COrlexViewer ctror"));
    m_strPipeName = strPipeName;
    // Registering the shared-pointer type lets messageReceivedSignal carry messages through queued
    // connections; with AutoConnection the call is queued when the signal is emitted from another
    // thread and direct otherwise.
    qRegisterMetaType<std::shared_ptr<const IMessage>>("std::shared_ptr<const Dremm::Orlex::QtClient::IMessage>");
    connect(this, &COrlexViewer::messageReceivedSignal, this, &COrlexViewer::onMessageReceived, Qt::AutoConnection);
    m_pClient = std::make_shared<MessageClient>(strPipeName.toLatin1().toStdString());
    // Only a valid writer together with a dispatcher and reader attaches the client; otherwise
    // createViewer later makes no host window and initScenario ends the process.
    if (m_pClient->writer() && m_pClient->writer()->isValid() && m_pClient->dispatcher() && m_pClient->reader())
        attachClient();
    else
        qDebug("CMapView2D - Failed to connect to Orlex server");

    m_pColorMappingModel = new QStandardItemModel(this);
    // The dialog has no parent and its close button is removed from its window flags.
    m_pColorMapDialog = new ColorMapDialog(nullptr);
    connect(m_pColorMapDialog, &ColorMapDialog::openButtonClicked, this, &COrlexViewer::loadColorMap);
    connect(m_pColorMapDialog, &ColorMapDialog::saveButtonClicked, this, &COrlexViewer::saveColorMap);
    m_pColorMapDialog->setWindowFlags(m_pColorMapDialog->windowFlags() & ~Qt::WindowCloseButtonHint);

    m_pDataManager = new COrlexDataManager(nullptr);
    // Each new planning connection gets the graticule's projection path through sendProj.
    connect(m_pDataManager, &COrlexDataManager::onNewTGPLConn, this, &COrlexViewer::sendProj);

    CProjection::instance();
    // The planning flag is true only for the pipe name "dremmCorv".
    initPlanning(strPipeName == QLatin1String("dremmCorv"));
}

COrlexViewer::~COrlexViewer()
{
    // Other threads stop finding the ship model before anything it reaches goes.
    if (m_pShipModel)
        publishShipModel(nullptr);
    delete m_pCalLinesDlg;
    m_pCalLinesDlg = nullptr;
    // The reader stops calling this controller before the client goes, so no message or error
    // reaches a half-destroyed object.
    if (m_pClient && m_pClient->reader()) {
        m_pClient->reader()->removeMessageReceiver(this);
        m_pClient->reader()->removeErrorReceiver(this);
    }
    if (m_pClient && m_pClient->dispatcher() && m_pWriteFailureWatch)
        m_pClient->dispatcher()->removeErrorReceiver(m_pWriteFailureWatch.get());
    disconnect(this, &COrlexViewer::messageReceivedSignal, this, &COrlexViewer::onMessageReceived);
    // The library holds the connection's dispatcher: it goes first.
    m_pObjects.reset();
    m_pClient.reset();
    // The timers are children of this object; stopping them keeps them from firing during the rest
    // of the teardown.
    if (m_pCameraTimer)
        m_pCameraTimer->stop();
    if (m_pTailColorTimer)
        m_pTailColorTimer->stop();
    delete m_pPlanning;
    m_pPlanning = nullptr;
    delete m_pDataManager;
    m_pDataManager = nullptr;
    m_pCurrentGrid = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void COrlexViewer::setViewerParent(QWidget* pParent, QVBoxLayout* pLayout)
{
    m_pParentWidget = pParent;
    m_pParentLayout = pLayout;
    // The flag is set before initScenario runs, so even a start-up that fails part way is not
    // repeated.
    if (!s_bScenarioBuilt) {
        s_bScenarioBuilt = true;
        initScenario();
    }
}

void COrlexViewer::initScenario()
{
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::initScenario"));
    // Every setting is a string, as the viewer configuration map takes them.
    m_viewerSettings["CreateDefaultScene"] = "false";
    m_viewerSettings["SetDefaultCamera"] = "true";
    m_viewerSettings["CreateDefaultGrid"] = "false";
    m_viewerSettings["NotifyMouseMove"] = "false";
    m_viewerSettings["NotifyMouseMoveMinIntervalMs"] = "100";
    m_viewerSettings["graphics.backgroundColor"] = "0.9333 0.9412 0.9569 0";
    m_viewerSettings["ShowLineMeasurementLabel"] = "false";
    m_viewerSettings["LineMeasurementColor"] = "0.9, 0.9, 0.9, 1";
    m_viewerSettings["ShowLineMeasurementLabel"] = "false";
    m_viewerSettings["environment.ProjectionMode "] = "Orthographic";
    m_viewerSettings["environment.headlightEnabled"] = "false";
    m_viewerSettings["environment.directionalLightEnabled"] = "true";
    m_viewerSettings["environment.directionalLightDirection"] = "1, -1, -0.5";
    m_viewerSettings["environment.EnableAutomaticClippingPlaneAdjustment"] = "true";
    m_viewerSettings["graphics.enableShadows"] = "true";
    m_viewerSettings["scene.rayPick.size.x"] = "20";
    m_viewerSettings["scene.rayPick.size.y"] = "20";
    // Any non-empty ORLEXMENU value turns the context menu on.
    if (!qgetenv("ORLEXMENU").isEmpty())
        m_viewerSettings["ContextMenuEnabled"] = "true";

    // The settings are passed by value, so m_viewerSettings stays whole for later
    // sendViewerSettings calls.
    createViewer(m_viewerSettings, m_pParentWidget, m_pParentLayout);

    // Rebuilt from scratch in this order; tracks and coverage start hidden, every other layer
    // visible.
    m_layers.clear();
    for (const auto& [pName, bVisible] : {std::pair<const char*, bool>{"Vessel", true},
                                          {"Grids", true},
                                          {"Tracks", false},
                                          {"Coverage", false},
                                          {"Tail", true},
                                          {"SelectedPoints", true},
                                          {"GriddingPoints", true},
                                          {"TIFF", true},
                                          {"MAPS", true},
                                          {"Planning", true}}) {
        O::LayerData layer;
        layer.Name = pName;
        layer.Visible = bVisible;
        m_layers.push_back(layer);
    }

    // Both a failed link and a viewer the server never confirmed leave the host window null, and
    // the process then exits with code -2.
    if (!m_pHostWindow) {
        const QString strText = QStringLiteral("Orlex Window is NULL, terminating");
        QMessageBox::critical(nullptr, QStringLiteral("Orlex Error"), strText, QMessageBox::Ok);
        qDebug().noquote() << strText;
        std::exit(-2);
    }

    sendLayers();
}

void COrlexViewer::attachClient()
{
    // Made once and running every 500 ms; later attachments reuse it.
    if (!m_pLinkDelayTimer) {
        m_pLinkDelayTimer = new QTimer(this);
        m_pLinkDelayTimer->setObjectName(QStringLiteral("linkDelayPoll"));
        connect(m_pLinkDelayTimer, &QTimer::timeout, this, &COrlexViewer::onLinkDelayTimer);
        m_pLinkDelayTimer->start(500);
    }
    // A new link: no query of the last one is answered on it.
    m_nQueriesUnanswered = 0;
    m_nAnswersOfOlderView = 0;
    m_pClient->dispatcher()->enableWriterThread();
    // The watch collects write errors of the dispatcher, which linkFailed reads.
    m_pWriteFailureWatch = std::make_unique<CWriteFailureWatch>();
    m_pClient->dispatcher()->addErrorReceiver(m_pWriteFailureWatch.get());
    Dremm::Orlex::QtClient::loadQuennetExtension(*m_pClient);
    // This controller is registered as message and error receiver last, after the writer thread,
    // the failure watch and the extension are set up.
    m_pClient->reader()->addMessageReceiver(this);
    m_pClient->reader()->addErrorReceiver(this);
}

bool COrlexViewer::linkFailed() const
{
    if (!m_pClient || !m_pClient->reader())
        return true;
    // The link counts as failed with no client or reader, once the reader has ended, or after any
    // write failed.
    return m_pClient->reader()->hasEnded() || (m_pWriteFailureWatch && m_pWriteFailureWatch->hasFailed());
}

void COrlexViewer::sendLayers()
{
    O::CreateLayersMessage layers;
    layers.ViewerId = viewerId();
    // Confirmation 1 is set on this and the other view-wide messages sent here.
    layers.Confirmation = 1;
    layers.Layers = layersShown();
    send(layers);
}

void COrlexViewer::createViewer(ViewerSettings settings, QWidget* pParent, QLayout* pLayout)
{
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::createViewer"));
    // Nothing is created and the host window pointer keeps its old value, which is null on the
    // start-up path.
    if (!m_pClient || !m_pClient->writer() || !m_pClient->writer()->isValid() || !m_pClient->dispatcher()) {
        LOG4CPLUS_ERROR(viewerLogger(), LOG4CPLUS_TEXT("m_pClient is invalid!"));
        LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::createViewer done"));
        return;
    }
    // Parented to the given widget and added to the layout only when one is given.
    m_pHostWindow = new OrlexHostWindow(pParent);
    if (pLayout)
        pLayout->addWidget(m_pHostWindow);
    try {
        m_pHostWindow->initialize(m_pClient, std::move(settings));
    } catch (const std::exception& e) {
        // The server never confirmed the viewer: the start-up ends as without a host window.
        LOG4CPLUS_ERROR(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::createViewer - ERROR ") << e.what());
        delete m_pHostWindow;
        m_pHostWindow = nullptr;
        LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::createViewer done"));
        return;
    }
    // From here the host window passes every message on, and the signals connected below reach
    // this controller.
    m_pHostWindow->setReceiveAllMessages(true);

    // Each connection only when the one before it was made.
    bool bConnected = true;
    // The chain stops at the first failed connect: the remaining signals stay unconnected, one
    // error without the signal's name is logged, and viewerCreated is still emitted.
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::ErrorMessageReceived, this,
                                       &COrlexViewer::onErrorMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::HandshakeMessageReceived, this,
                                       &COrlexViewer::onHandshakeMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::ListObjectsResponseMessageReceived, this,
                                       &COrlexViewer::onListObjectsResponseMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::MeasurementMessageReceived, this,
                                       &COrlexViewer::onMeasurementMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::ObjectPickedMessageReceived, this,
                                       &COrlexViewer::onObjectPickedMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::QueryObjectDistanceResponseMessageReceived, this,
                                       &COrlexViewer::onQueryObjectDistanceResponseMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::ShowContextMenuMessageReceived, this,
                                       &COrlexViewer::onShowContextMenuMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::TerminatedMessageReceived, this,
                                       &COrlexViewer::onTerminatedMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::MouseMovedMessageReceived, this,
                                       &COrlexViewer::onMouseMovedMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::QueryNavigationStateResponseMessageReceived, this,
                                       &COrlexViewer::onQueryNavigationRespMsgRcvd);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::MouseEventMessageReceived, this,
                                       &COrlexViewer::MouseEventMessageReceived);
    bConnected = bConnected && connect(m_pHostWindow, &OrlexHostWindow::KeyboardEventMessageReceived, this,
                                       &COrlexViewer::KeyboardEventMessageReceived);
    // The last link runs from this controller's own signal to the data manager, not from the host
    // window.
    bConnected = bConnected && connect(this, &COrlexViewer::openSurveyCompletedSig, m_pDataManager,
                                       &COrlexDataManager::openSurveyCompleted);
    if (!bConnected)
        LOG4CPLUS_ERROR(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::createViewer - ERROR a host window signal could not be connected"));
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::createViewer done"));
    emit viewerCreated();
}

void COrlexViewer::initViewer(int nMode)
{
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::initViewer"));
    // Without a host window nothing of the view is set up: no camera, vessel or timers.
    if (!m_pHostWindow)
        return;
    initObjects();
    m_nMode = nMode;

    const QDesktopWidget* pDesktop = QApplication::desktop();
    m_nScreenHeightPx = pDesktop->height();
    m_nScreenWidthPx = pDesktop->width();
    // The desktop reports millimetres, divided by 10 for centimetres: 340 mm gives 34.0 cm.
    m_fScreenHeightCm = static_cast<float>(pDesktop->heightMM()) / 10.0f;
    m_fScreenWidthCm = static_cast<float>(pDesktop->widthMM()) / 10.0f;

    double dNorth = 0;
    double dEast = 0;
    // Projecting (0, 0) checks the projection; -1 means it is missing or invalid, and the event
    // loop is told to exit with code 1 before anything else is sent.
    if (CProjection::instance()->toProjected(0.0, 0.0, dNorth, dEast) == -1) {
        QMessageBox::warning(nullptr, QStringLiteral("Projection error"), QStringLiteral("Projection is missing or invalid!"),
                             QMessageBox::Ok);
        QCoreApplication::exit(1);
        return;
    }

    // A survey opened before the view started keeps the camera on it.
    double dCenterX = 0;
    double dCenterY = 0;
    double dHeight = 0;
    if (openSurveysFrame(dCenterX, dCenterY, dHeight)) {
        // The frame's height goes in both as camera height and as the last argument.
        sendCameraOver(dCenterX, dCenterY, dHeight, viewerId(), dHeight);
    } else {
        O::SetCameraDataMessage camera;
        camera.ViewerId = viewerId();
        camera.Confirmation = 1;
        // The camera stands above the projected origin scaled down by 100 at height 10000 and
        // looks at (0, 0, 0); dEast 500000 gives x 5000.
        camera.CameraData.CameraPosition.set(position(dEast / 100.0, dNorth / 100.0, 10000.0));
        camera.CameraData.TargetPosition.set(position(0, 0, 0));
        send(camera);
    }

    // Only modes 0 and 3 get the start cube and the vessel.
    const bool bWithVessel = nMode == 0 || nMode == 3;
    if (bWithVessel) {
        // Id and position are kept so sendStartCube can send the same cube again.
        m_nStartCubeId = objectIdAllocator()->allocate();
        m_startCubePosition = position(dEast / 100.0, dNorth / 100.0, 0);
        sendStartCube();
    }

    // Bound to this object, the delayed graticule creation does not fire once the controller is
    // destroyed.
    QTimer::singleShot(3000, this, [this] { createGraticule(); });

    O::EnableDoubleClickMessage doubleClick;
    doubleClick.ViewerId = viewerId();
    doubleClick.Confirmation = 1;
    doubleClick.Enabled = false;
    send(doubleClick);

    setInteractionActions(false);

    if (bWithVessel) {
        // The ship model is made and published once; later calls only give it the current viewer
        // id and the projected origin, cut to whole numbers, as its position.
        if (!m_pShipModel) {
            m_pShipModel = std::make_shared<CShipModel>(getDispatcher());
            publishShipModel(m_pShipModel);
        }
        m_pShipModel->setViewerId(viewerId());
        m_pShipModel->updateVessel(static_cast<int>(dEast), static_cast<int>(dNorth), 0, QStringLiteral("#INIT#"));
    }

    m_pCameraTimer = new QTimer(this);
    m_pCameraTimer->setObjectName(QStringLiteral("cameraPoll"));
    connect(m_pCameraTimer, &QTimer::timeout, this, &COrlexViewer::onCameraTimer);
    // The poll interval comes from CAMTIMER, else 1000 ms.
    m_pCameraTimer->start(cameraInterval());

    m_nGraticuleFormat = 0;
    m_nGraticuleUnit = 1;
    LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::initViewer done"));
}

void COrlexViewer::sendStartCube()
{
    // A 0.1-sized cube in the "Vessel" layer at the kept start position and id.
    O::CreateCubeMessage cube;
    cube.Id = m_nStartCubeId;
    cube.Layer.set(std::string("Vessel"));
    cube.PositionData = m_startCubePosition;
    cube.Size = 0.1f;
    send(cube);
}

std::string COrlexViewer::viewerResourcePath()
{
    std::string strBase = "..\\Orlex";
    // TovtOrlexServerPath wins whenever it is set, even when empty: then the default stays and
    // ORLEXSDIR is not read. With only ORLEXSDIR set to "C:\\Srv" the result is
    // "C:\\Srv\\Resources\\".
    if (qEnvironmentVariableIsSet("TovtOrlexServerPath")) {
        const QByteArray value = qgetenv("TovtOrlexServerPath");
        if (!value.isEmpty())
            strBase = value.toStdString();
    } else if (qEnvironmentVariableIsSet("ORLEXSDIR")) {
        const QByteArray value = qgetenv("ORLEXSDIR");
        if (!value.isEmpty())
            strBase = value.toStdString();
    }
    return strBase + "\\Resources" + "\\";
}

void COrlexViewer::loadExtension(const QString& strName)
{
    O::LoadExtensionMessage message;
    // The extension name is sent as UTF-8.
    message.Name = strName.toUtf8().toStdString();
    send(message);
}

std::shared_ptr<MessageDispatcher> COrlexViewer::getDispatcher() const
{
    return m_pClient ? m_pClient->dispatcher() : nullptr;
}

std::int32_t COrlexViewer::viewerId() const
{
    // 0 until the host window exists.
    return m_pHostWindow ? m_pHostWindow->viewerId() : 0;
}

void COrlexViewer::sendViewerSettings()
{
    O::UpdateConfigurationMessage message;
    message.ViewerId = viewerId();
    message.Confirmation = 1;
    // The whole settings map is sent, not just the entries changed.
    message.Configuration = m_viewerSettings;
    send(message);
}

void COrlexViewer::setObjectVisibility(std::uint64_t nObjectId, bool bVisible)
{
    O::UpdateVisibilityMessage message;
    message.Id = nObjectId;
    message.Visible = bVisible;
    send(message);
}

// ---------------------------------------------------------------------------------------------
// Graticule and projection file

void COrlexViewer::createGraticule()
{
    m_nGraticuleId = objectIdAllocator()->allocate();
    // Registered as kind 4 with no name, so removeObject can destroy it later like any other
    // object.
    addObject(m_nGraticuleId, ViewerObjectInfo{4, QString(), false});

    const QString strMain = programDataPath() + QStringLiteral("qel_projv6.txt");
    QString strFile = strMain;
    // Mode 3 falls back to the corv file only when the qel file is missing; when neither file
    // exists the previous path, if any, is kept.
    if (m_nMode == 3 && !QFileInfo::exists(platform::toNativePath(strMain)))
        strFile = programDataPath() + QStringLiteral("corv_projv6.txt");
    if (QFileInfo::exists(platform::toNativePath(strFile))) {
        m_graticuleProj = strFile.toStdString();
        qDebug().noquote() << "Set ProjectionPath to " + strFile;
    }

    Q::CreateGraticuleMessage message;
    message.Id = m_nGraticuleId;
    message.Visible = graticuleShown();
    message.Settings.GraticuleType = m_nGraticuleFormat;
    message.Settings.LabelFormat = m_nGraticuleUnit;
    // The message carries a projection path only when one is set and non-empty.
    if (m_graticuleProj && !m_graticuleProj->empty())
        message.Settings.ProjectionPath.set(*m_graticuleProj);
    message.Settings.LineColor = m_graticuleColor1;
    message.Settings.LabelColor = m_graticuleColor2;
    message.Settings.LabelBackgroundColor = m_graticuleColor3;
    send(message);
}

void COrlexViewer::sendProj()
{
    // Nothing is sent to planning until a non-empty projection path is known.
    if (m_graticuleProj && !m_graticuleProj->empty())
        m_pDataManager->sendToPlanning(
            QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(QString::fromLatin1(m_graticuleProj->c_str())));
}

// ---------------------------------------------------------------------------------------------
// Object registry

void COrlexViewer::addObject(std::uint64_t nObjectId, ViewerObjectInfo info)
{
    // Kind and name are read before info is moved into the registry, as the move may leave info's
    // name empty.
    const bool bTrack = info.kind == 2;
    const QString strSurvey = info.name;
    m_objects.emplace(nObjectId, std::move(info));
    // A track entering the registry gets a pending highlight back only while highlights are
    // waiting.
    if (bTrack && !m_pendingTrackHighlights.isEmpty())
        restoreTrackHighlight(nObjectId, strSurvey);
}

void COrlexViewer::removeObject(std::uint64_t nObjectId)
{
    O::DestroyObjectMessage message;
    message.Id = nObjectId;
    // The view is told to destroy the object before its id is released, so a reused id never meets
    // a still-living object.
    send(message);
    try {
        objectIdAllocator()->release(nObjectId);
    } catch (const std::exception& e) {
        // An id the allocator never gave out, or gave back already: nothing to release.
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::removeObject - WARNING id ")
                                           << nObjectId << LOG4CPLUS_TEXT(" not released: ") << e.what());
    }
    // The registry entry goes even when releasing the id failed.
    m_objects.erase(nObjectId);
    // The id may come back for another terrain.
    m_surveyExtents.erase(nObjectId);
}
