/*
 * Runs the process-wide runtime link: creating and tearing down the one instance, startup by
 * station mode, projection loading and distance measurement. instance() creates the single object
 * under a mutex. The destructor clears the instance pointer and marks it destroyed, so later calls
 * get null. plugIntoController installs callbacks that look the link up on each call and do
 * nothing when it is gone. The constructor fills in defaults and calls init, which binds sockets
 * or rebuilds the remote-station sockets depending on the mode and may start the data server.
 * shutdown closes the sockets once, writes pending gui.ini values and stops the remote link.
 */
#include "TqelRuntime/UlmaRuntime.h"

#include "Common/GuiIni.h"
#include "OrlexViewer/ControllerLinks.h"
#include "Projection/QelProjection.h"
#include "QtAppFramework/DBoperations.h"
#include "QtAppFramework/QtLogger.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntimeLive.h"
#include "SurveyUtils/Navigation.h"
#include "SurveyUtils/WaypointSentenceSender.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <utility>

#include <mutex>

namespace {

const log4cplus::Logger& runtimeLogger()
{
    // A function-local static creates the logger on first use, and its initialisation is
    // thread-safe.
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

std::mutex g_oInstanceMutex;
CUlmaRuntime* g_poInstance = nullptr;
// g_bDestroyed stays set after the instance is deleted, so instance() never builds a second link
// during teardown.
bool g_bDestroyed = false;

const char* const s_szMulticastPrefix = "225.1.13.";

} // namespace

// The runtime link's database-operations object; nothing opens it.
CDBoperations g_oQelExtDb("QelExt");

CUlmaRuntime* CUlmaRuntime::instance(int nMode)
{
    std::lock_guard<std::mutex> oLock(g_oInstanceMutex);
    if (!g_poInstance && !g_bDestroyed) {
        qRegisterMetaType<std::string>("std::string");
        g_poInstance = new CUlmaRuntime(nMode);
    }
    return g_poInstance;
}

void CUlmaRuntime::plugIntoController()
{
    CControllerLinks& oLinks = CControllerLinks::current();
    // Each callback looks the link up when it runs instead of capturing it. If no link exists yet
    // and none was destroyed, this call creates one in mode 0.
    oLinks.vesselId = [] {
        CUlmaRuntime* poRuntime = instance(0);
        return poRuntime ? poRuntime->getVesselId() : QStringLiteral("default");
    };
    oLinks.postProjectionFiles = [] {
        if (CUlmaRuntime* poRuntime = instance(0))
            poRuntime->postProjectionFiles();
    };
    oLinks.postFileToRemoteStations = [](const QString& strPath) {
        if (CUlmaRuntime* poRuntime = instance(0))
            poRuntime->postFileToRemoteStations(strPath);
    };
    oLinks.mainStationProjection = [] {
        CUlmaRuntime* poRuntime = instance(0);
        return poRuntime ? poRuntime->mainStationProjection() : QString();
    };
    oLinks.followViewProjection = [](const QString& strPath) {
        CUlmaRuntime* poRuntime = instance(0);
        if (!poRuntime)
            return;
        // The path is copied into a std::string that the lambda captures by value, and the queued
        // call runs setProjFile on the runtime object's thread.
        const std::string strFile = strPath.toUtf8().toStdString();
        QMetaObject::invokeMethod(poRuntime, [poRuntime, strFile] { poRuntime->setProjFile(strFile); }, Qt::QueuedConnection);
    };
}

CUlmaRuntime::CUlmaRuntime(int nMode, std::shared_ptr<CRuntimeGuiSink> poGuiSink)
    : QObject(nullptr), m_poProjection(std::make_unique<QelProj::CProjection>()), m_poGuiSink(std::move(poGuiSink)),
      m_poLive(new CLiveLinkState)
{
    qRegisterMetaType<int*>("int*");
    qRegisterMetaType<std::string>("std::string");
    if (!m_poGuiSink)
        m_poGuiSink = std::make_shared<CPostingGuiSink>();
    // There are seven pulsor names, matching the seven entries of m_anPulsorStatus.
    for (int i = 0; i < 7; ++i)
        m_lstPulsorNames << QStringLiteral("Not in use");
    init(nMode);
}

CUlmaRuntime::~CUlmaRuntime()
{
    std::lock_guard<std::mutex> oLock(g_oInstanceMutex);
    // Only the process-wide instance clears the global pointer; a link built separately leaves it
    // alone.
    if (g_poInstance == this) {
        g_poInstance = nullptr;
        g_bDestroyed = true;
    }
}

void CUlmaRuntime::init(int nMode)
{
    LOG4CPLUS_INFO(runtimeLogger(), LOG4CPLUS_TEXT("CUlmaRuntime::init 1"));
    m_nMode = nMode;
    LOG4CPLUS_INFO(runtimeLogger(), LOG4CPLUS_TEXT("CUlmaRuntime::init 1.3"));
    // Modes 0 to 2 bind the depth socket (25030) and the control socket (25035) directly. A socket
    // that fails to open gets no connections and stays null. Other modes apart from 4 open no
    // sockets here.
    if (nMode >= 0 && nMode <= 2) {
        LOG4CPLUS_INFO(runtimeLogger(), LOG4CPLUS_TEXT("CUlmaRuntime::init 2"));
        m_poDepthSocket = openSocket(25030, false, QStringLiteral("Failed to open RT Depth socket 25030 "));
        if (m_poDepthSocket) {
            connect(m_poDepthSocket, &QUdpSocket::readyRead, this, &CUlmaRuntime::readRTDepthDatagram);
            connect(m_poDepthSocket, &QAbstractSocket::errorOccurred, this,
                    &CUlmaRuntime::onSocketError);
        }
        m_poCtrlSocket = openSocket(25035, false, QStringLiteral("Failed to open UlmaExec socket 25035 "));
        if (m_poCtrlSocket)
            connect(m_poCtrlSocket, &QUdpSocket::readyRead, this, &CUlmaRuntime::readCtrlDatagram);
    } else if (nMode == 4) {
        LOG4CPLUS_INFO(runtimeLogger(), LOG4CPLUS_TEXT("CUlmaRuntime::init 4"));
        reconnectCorvSocks();
    }
    LOG4CPLUS_INFO(runtimeLogger(), LOG4CPLUS_TEXT("CUlmaRuntime::init 5"));
    // The remote-station TCP server of modes 0 and 2 belongs to the remote-station link.
    if (nMode == 0 || nMode == 2)
        startRemoteDataServer();
    LOG4CPLUS_INFO(runtimeLogger(), LOG4CPLUS_TEXT("CUlmaRuntime::init 6"));
}

QString CUlmaRuntime::multicastGroupForModel(int nModel)
{
    int nGroup = 37;
    switch (nModel) {
    case 110:
        nGroup = 14;
        break;
    case 330:
        nGroup = 34;
        break;
    case 770:
        nGroup = 71;
        break;
    case 2200:
    case 2201:
    case 2202:
    case 2205:
        nGroup = 24;
        break;
    default:
        break;
    }
    return QLatin1String(s_szMulticastPrefix) + QString::number(nGroup);
}

void CUlmaRuntime::setLogger(CQtLogger** ppoLogger)
{
    m_ppoLogger = ppoLogger;
}

void CUlmaRuntime::log(const QString& strText, unsigned nType)
{
    // Both the owner's pointer slot and the logger it holds are checked on each call, so a logger
    // the owner later replaces or clears is followed.
    if (m_ppoLogger && *m_ppoLogger)
        (*m_ppoLogger)->log(strText, nType);
}

QString CUlmaRuntime::multicastGroup() const
{
    QMutexLocker oLock(&m_oMutex);
    return m_strMulticastGroup;
}

QString CUlmaRuntime::getVesselId() const
{
    QMutexLocker oLock(&m_oMutex);
    return m_strVesselId;
}

QString CUlmaRuntime::getVesselGridPath(const QString& strVessel)
{
    QMutexLocker oLock(&m_oMutex);
    // operator[] records the vessel with an empty path when it is new.
    return m_mapSurveyFolders[strVessel];
}

void CUlmaRuntime::shutdown()
{
    // m_bShutDown makes a second call do nothing.
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    LOG4CPLUS_INFO(runtimeLogger(), LOG4CPLUS_TEXT("CUlmaRuntime::shutdown"));
    m_poWaypointSender.reset();
    m_poServiceSocket.reset();
    // abort closes each existing socket at once and discards anything queued, before closeSocket
    // handles the pointers.
    for (QUdpSocket* poSocket : {m_poDepthSocket, m_poUlmaExecSocket, m_poPosSocket, m_poCtrlSocket})
        if (poSocket)
            poSocket->abort();
    closeSocket(m_poUlmaExecSocket);
    closeSocket(m_poPosSocket);
    closeSocket(m_poDepthSocket);
    closeSocket(m_poCtrlSocket);
    // The depth flush timer is destroyed here, so it cannot fire after the sockets are gone.
    m_poLive->depth.poFlushTimer.reset();
    // What the network set last reaches gui.ini even when its interval had not ended.
    writeWaitingGuiIniValues();
    stopRemoteLink();
}

void CUlmaRuntime::setProjFile(std::string strFile)
{
    // Clearing the accepted text lets a projection text be tried again after a file set here.
    m_baAcceptedProjection.clear();
    // Another projection in use: the next start of a survey hands its projection on again.
    live_detail::ControlState& oControl = m_poLive->control;
    if (QString::fromStdString(strFile) != oControl.strSurveyProjection) {
        oControl.strSurveyProjection.clear();
        oControl.baSurveyProjectionText.clear();
    }
    // Only a non-zero result from createTransformation after a successful load is logged, as a
    // level-2 warning; a failed load is not logged here.
    if (m_poProjection->loadProjectionFile(strFile) && m_poProjection->createTransformation() != 0)
        log(QStringLiteral("CUlmaRuntime::setProjFile - WARNING : no transformation from %1")
                .arg(QString::fromStdString(strFile)),
            2);
}

QString CUlmaRuntime::mainStationProjection() const
{
    QMutexLocker oLock(&m_oMutex);
    return m_strMainStationProjection;
}

void CUlmaRuntime::noteMainStationProjection(const QString& strPath)
{
    QMutexLocker oLock(&m_oMutex);
    m_strMainStationProjection = strPath;
}

void CUlmaRuntime::measureDistance(QPoint oFrom, QPoint oTo)
{
    qDebug() << "Measure distance from " << oFrom << " to " << oTo;
    // The waypoint sender is created on the first measurement and kept for later ones;
    // measureFromVessel relies on it existing.
    if (!m_poWaypointSender)
        m_poWaypointSender = std::make_unique<CWaypointSentenceSender>();
    // isNull is true only for (0, 0), which asks for a measurement from the vessel's last
    // position.
    if (oTo.isNull()) {
        measureFromVessel(oFrom);
        return;
    }
    double dDistance = 0;
    double dHeading = 0;
    // Map points are x east and y north, so y goes first as the northing, both for the distance
    // and for the geographic conversion.
    computeDistanceHeading(oFrom.y(), oFrom.x(), oTo.y(), oTo.x(), &dDistance, &dHeading);
    double dFromLat = 0;
    double dFromLon = 0;
    double dToLat = 0;
    double dToLon = 0;
    m_poProjection->toGeographic(oFrom.y(), oFrom.x(), dFromLat, dFromLon);
    m_poProjection->toGeographic(oTo.y(), oTo.x(), dToLat, dToLon);
    m_poWaypointSender->sendWaypointLocation(dFromLat, dFromLon);
    const quint32 nNow = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    // The distance is in centimetres: dividing by 100 gives metres and by 1852 nautical miles, so
    // 185200 cm becomes 1.0.
    m_poWaypointSender->sendBearingToWaypoint(nNow, dToLat, dToLon, dHeading, dDistance / 100.0 / 1852.0, "WP1");
}

void CUlmaRuntime::measureFromVessel(QPoint oFrom)
{
    const QByteArray& baLast = m_poLive->position.baLastPosition;
    if (baLast.isEmpty())
        return; // no position datagram yet: no vessel to measure from
    // Time, latitude and longitude are read little-endian at byte offsets 8, 16 and 20 of the last
    // position datagram, and each integer is scaled by its own divisor.
    const quint32 nTime = qFromLittleEndian<quint32>(baLast.constData() + 8);
    const double dLatitude = qFromLittleEndian<qint32>(baLast.constData() + 16) / 20000000.0;
    const double dLongitude = qFromLittleEndian<qint32>(baLast.constData() + 20) / 10000000.0;
    double dNorth = 0;
    double dEast = 0;
    // When the vessel position cannot be projected, nothing is sent.
    if (m_poProjection->toProjected(dLatitude, dLongitude, dNorth, dEast, true) != 0)
        return;
    double dDistance = 0;
    double dHeading = 0;
    // Here the vessel is the start and the map point the target, and the bearing sentence carries
    // the datagram's own time rather than the current clock.
    computeDistanceHeading(dNorth, dEast, oFrom.y(), oFrom.x(), &dDistance, &dHeading);
    m_poWaypointSender->sendBearingToWaypoint(nTime, dLatitude, dLongitude, dHeading, dDistance / 100.0 / 1852.0, "");
}
