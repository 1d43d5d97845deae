// The runtime link's side of the remote-station link: the server and file senders of a main
// station, the client and file receiver of a remote station.
#include "TqelRuntime/UlmaRuntime.h"

#include "Common/CorvPaths.h"
#include "MapView/QaSurveyManager.h"
#include "QelRecord/FileCollector.h"
#include "QelRecord/QelData.h"
#include "QtAppFramework/PeerLineGate.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "cvnsocktcp/client.h"
#include "cvnsocktcp/framing.h"
#include "cvnsocktcp/io_thread.h"
#include "cvnsocktcp/server.h"
#include "TqelRuntime/PositionFix.h"
#include "TqelRuntime/ReceivedFolders.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/UlmaRuntimeLive.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/steady_clock.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QHash>
#include <QSet>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>
#include <array>
#include <deque>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

using runtime_text::isStorableName;

namespace {

const char* const s_szListenText = "0.0.0.0:16655";
const char* const s_szServerPort = "16655";
const char* const s_szConverter = ".\\Converter\\Tavrin.Quennet.Converter.exe";
const char* const s_szConverterFolder = ".\\Converter";
const char* const s_szVessel = "default";

// Largest record of a frame: tiles fill the 10,485,760-byte frame buffer; projection files,
// grid indexes and plans go through the 102,400-byte buffer.
constexpr int s_nMaxTileRecord = 10485756;
constexpr int s_nMaxFileRecord = 102396;
constexpr int s_nGridInterval = 10000;
// Received frames waiting for the runtime thread to store them; beyond this they are dropped.
// Each frame is charged its bytes and its keeping (names, queue entry, the file's own block),
// so that a flood of tiny files is bounded in number as well.
constexpr qint64 s_nMaxWaitingBytes = 64 * 1024 * 1024;
constexpr qint64 s_nWaitingFrameCost = 1024;
// Time the runtime thread spends storing files before its sockets get a turn.
constexpr int s_nStoreTurnMs = 20;
// Received files (tiles and grid files) kept per survey, and the surveys a run takes files for.
constexpr qint64 s_nDefaultTileQuotaBytes = Q_INT64_C(2) * 1024 * 1024 * 1024;
constexpr int s_nDefaultTileQuotaFiles = 100000;
constexpr int s_nMaxReceivedSurveys = 64;
// Received plans kept in the plans folder.
constexpr qint64 s_nDefaultPlanQuotaBytes = Q_INT64_C(256) * 1024 * 1024;
constexpr int s_nDefaultPlanQuotaFiles = 10000;

// Grid converters: at most this many run at once, this many more wait their turn.
constexpr std::size_t s_nMaxConverters = 2;
constexpr std::size_t s_nMaxWaitingConverters = 32;
constexpr int s_nConverterPollMs = 1000;
// At the end of the link a converter gets this long to end after it was asked to.
constexpr int s_nConverterEndWaitMs = 3000;
// A failed write of a received file shows a box at most this often.
constexpr qint64 s_nStoreWarningIntervalMs = 60000;

log4cplus::Logger runtimeLogger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
}

void logInfo(const QString& strText)
{
    LOG4CPLUS_INFO(runtimeLogger(), strText.toLocal8Bit().constData());
}

void logError(const QString& strText)
{
    LOG4CPLUS_ERROR(runtimeLogger(), strText.toLocal8Bit().constData());
}

// A line about what the main station sent on the link (a file, a frame): within the bound of
// the link's lines. The text is made (fnText) only for a line that is written.
template <typename MakeText>
void logFileLineWith(bool bError, const MakeText& fnText)
{
    const log4cplus::LogLevel nLevel = bError ? log4cplus::ERROR_LOG_LEVEL : log4cplus::INFO_LOG_LEVEL;
    const log4cplus::Logger oLogger = runtimeLogger();
    if (oLogger.isEnabledFor(nLevel) && peerLineAllowed(PeerRoad::Link, PeerSender::Followed))
        oLogger.forcedLog(nLevel, QString(fnText()).toLocal8Bit().toStdString());
}

void logFileLine(bool bError, const QString& strText)
{
    logFileLineWith(bError, [&strText] { return strText; });
}

QString gridFolderOf(const QString& strVessel, const QString& strSurvey)
{
    return QStringLiteral("%1%2/%3/").arg(QLatin1String(runtime_text::kReceivedGridRoot), strVessel, strSurvey);
}

} // namespace

// Received files kept below one folder (a survey's, the plans'), counted against their quota.
struct CReceivedFiles {
    qint64 nBytes = 0;
    int nFiles = 0;
    bool bQuotaReported = false;

    // The files the folders hold already.
    static CReceivedFiles counted(const QStringList& lstFolders)
    {
        CReceivedFiles oFiles;
        for (const QString& strFolder : lstFolders) {
            const QFileInfoList lstStored = QDir(platform::toNativePath(strFolder)).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QFileInfo& oStored : lstStored) {
                oFiles.nBytes += oStored.size();
                ++oFiles.nFiles;
            }
        }
        return oFiles;
    }
};

// Everything of the remote-station link that one runtime link holds.
class CRemoteLinkState {
public:
    std::unique_ptr<ua::cvnsocktcp::io_thread> poIo; // created on first need, shared by server and client
    std::shared_ptr<ua::cvnsocktcp::server> poServer;
    std::unique_ptr<ua::cvnsocktcp::client_handle> poClient;
    QTimer* poGridTimer = nullptr; // child of the runtime link

    // Sender (runtime thread): the files each station was sent, by the station's name
    // ("address:port"); a station's record goes with it. The record of getAllFileData.
    std::map<std::string, CFileCollector> mapStationsSent;
    CFileCollector oCollected;

    // The survey manager's current survey, written on the manager's thread. Shared with the
    // connection that writes it, so an emission still running after the link went writes into
    // memory that still exists.
    struct CurrentSurvey {
        std::mutex oMutex;
        QString strPath;
    };
    std::shared_ptr<CurrentSurvey> poCurrentSurvey = std::make_shared<CurrentSurvey>();
    QMetaObject::Connection oSurveyConnection;

    // Receiver (runtime thread).
    QStringList lstConvertersStarted; // surveys ("vessel-survey") that got their grid index
    QStringList lstConvertersFailed;  // surveys whose converter did not start: not tried again
    QStringList lstConvertersAnnounced; // surveys the main window was told of (relay 494)
    struct Converter {
        QString strKey;
        QString strVessel;
        QString strSurvey;
        platform::ProcessHandle oProcess; // null once it has ended or when it ended at once
    };
    std::vector<Converter> vecConverters;   // running, in the order started
    std::deque<Converter> queWaitingConverters;
    quint64 nConvertersRefused = 0;
    QTimer* poConverterTimer = nullptr; // child of the runtime link
    // Failed writes per folder: when the last box was shown, and the failures since.
    struct StoreWarnings {
        qint64 nLastMs = 0;
        quint64 nHeld = 0;
    };
    QHash<QString, StoreWarnings> mapStoreWarnings;
    // Receiver (runtime thread): the received files kept per survey, and the plans.
    QHash<QString, CReceivedFiles> mapSurveyTiles;
    bool bSurveyLimitReported = false;
    bool bOversizedPlanReported = false;
    qint64 nTileQuotaBytes = s_nDefaultTileQuotaBytes;
    int nTileQuotaFiles = s_nDefaultTileQuotaFiles;
    std::optional<CReceivedFiles> oPlans; // counted from the folder on the first plan
    CReceivedFolders oFolders;              // where the received files go
    qint64 nPlanQuotaBytes = s_nDefaultPlanQuotaBytes;
    int nPlanQuotaFiles = s_nDefaultPlanQuotaFiles;
    // Frames handed from the I/O thread and not yet stored (their cost together, and whether a
    // turn of storing is posted); frames dropped for want of room.
    struct WaitingFile {
        QString strName;
        QString strFolder;
        QByteArray baData;
        qint64 nCost = 0;
    };
    std::mutex oWaitingMutex;
    std::deque<WaitingFile> queWaitingFiles;
    qint64 nWaitingCost = 0;
    bool bStoreTurnPosted = false;
    quint64 nDroppedFrames = 0;

    ua::cvnsocktcp::io_thread& io()
    {
        if (!poIo)
            poIo = std::make_unique<ua::cvnsocktcp::io_thread>();
        return *poIo;
    }

    QString currentSurvey()
    {
        std::lock_guard<std::mutex> oLock(poCurrentSurvey->oMutex);
        return poCurrentSurvey->strPath;
    }

    bool hasConverter(const QString& strKey) const
    {
        const auto isKey = [&strKey](const Converter& oRun) { return oRun.strKey == strKey; };
        return std::any_of(vecConverters.begin(), vecConverters.end(), isKey)
               || std::any_of(queWaitingConverters.begin(), queWaitingConverters.end(), isKey);
    }

    // Asks the running converters to end, waits a little for them, then ends the rest; the
    // waiting ones are not started.
    void endConverters()
    {
        queWaitingConverters.clear();
        for (const Converter& oRun : vecConverters)
            oRun.oProcess.end(true);
        QElapsedTimer oWait;
        oWait.start();
        const auto anyRunning = [this] {
            return std::any_of(vecConverters.begin(), vecConverters.end(),
                               [](const Converter& oRun) { return oRun.oProcess.isRunning(); });
        };
        while (anyRunning() && oWait.elapsed() < s_nConverterEndWaitMs)
            QThread::msleep(20);
        for (const Converter& oRun : vecConverters)
            oRun.oProcess.end();
        vecConverters.clear();
    }
};

void CRemoteLinkDeleter::operator()(CRemoteLinkState* poState) const
{
    if (!poState)
        return;
    QObject::disconnect(poState->oSurveyConnection);
    // With the I/O thread ended no callback is running or can start; the rest goes quietly.
    if (poState->poIo)
        poState->poIo->stop();
    poState->endConverters();
    poState->poClient.reset();
    if (poState->poServer)
        poState->poServer->stop();
    delete poState;
}

void CUlmaRuntime::startRemoteDataServer()
{
    logInfo(QStringLiteral("Start TCP Server for RemCorv..."));
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    CRemoteLinkState* poRemote = m_poRemote.get();
    try {
        // The survey manager's current survey, read here and kept up to date on its own thread.
        if (CQaSurveyManager* poManager = CQaSurveyManager::instance()) {
            std::shared_ptr<CRemoteLinkState::CurrentSurvey> poSurvey = poRemote->poCurrentSurvey;
            {
                std::lock_guard<std::mutex> oLock(poSurvey->oMutex);
                poSurvey->strPath = poManager->getCurrentSurvey();
            }
            QObject::disconnect(poRemote->oSurveyConnection);
            poRemote->oSurveyConnection = connect(
                poManager, &CQaSurveyManager::signalCurrentSurveyChanged, this,
                [poSurvey](QString strPath) {
                    std::lock_guard<std::mutex> oLock(poSurvey->oMutex);
                    poSurvey->strPath = strPath;
                },
                Qt::DirectConnection);
        }
        auto poServer = ua::cvnsocktcp::make_server(poRemote->io().context());
        poServer->set_subscriber_callback([this](std::vector<std::string> lstStations) {
            onSubscribersChanged(std::move(lstStations));
        });
        poServer->set_log_callback(
            [](std::string strText) { qDebug().noquote() << "Corv connection message:" << QString::fromStdString(strText); });
        poServer->listen(s_szListenText);
        poRemote->poServer = poServer;
        poRemote->io().start();
        poRemote->poGridTimer = new QTimer(this);
        connect(poRemote->poGridTimer, &QTimer::timeout, this, &CUlmaRuntime::sendGrids);
        poRemote->poGridTimer->start(s_nGridInterval);
    } catch (const std::exception& oError) {
        std::cerr << oError.what() << std::endl;
    }
}

void CUlmaRuntime::stopRemoteLink()
{
    if (!m_poRemote)
        return;
    QObject::disconnect(m_poRemote->oSurveyConnection);
    delete m_poRemote->poGridTimer;
    delete m_poRemote->poConverterTimer;
    m_poRemote->endConverters();
    // The I/O thread reads m_poRemote: end it before the pointer goes.
    if (m_poRemote->poIo)
        m_poRemote->poIo->stop();
    m_poRemote.reset();
}

void CUlmaRuntime::onSubscribersChanged(std::vector<std::string> lstSubscribers)
{
    if (!m_poRemote)
        return;
    if (lstSubscribers.empty()) {
        qDebug() << "No more connections to Corv data";
        return;
    }
    // A station that joins gets the tiles sent before it came with the next round: its record of
    // sent files starts empty (sendGrids); the others keep theirs.
    QString strTrace = QStringLiteral("New subscribers for Corv data: ");
    for (const std::string& strStation : lstSubscribers) {
        const QString strSubscriber = QString::fromStdString(strStation);
        QMetaObject::invokeMethod(
            this, [this, strSubscriber]() { sendProjectionFiles(strSubscriber); }, Qt::QueuedConnection);
        strTrace += strSubscriber + QStringLiteral("  ");
    }
    qDebug().noquote() << strTrace;
}

std::size_t CUlmaRuntime::remoteStationCount() const
{
    return m_poRemote && m_poRemote->poServer ? m_poRemote->poServer->connection_count() : 0;
}

QMap<QString, QByteArray> CUlmaRuntime::getAllFileData(QString strFolder, QString strNameFilter, bool bOnlyChanged,
                                                       bool bTerrainOnly, unsigned nMinutes)
{
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    CFileCollector& oCollector = m_poRemote->oCollected;
    oCollector.info = logInfo;
    // Each file collected counts as sent with the time it was last modified then.
    const CFileCollector::Collected oFiles = oCollector.collect(strFolder, strNameFilter, bOnlyChanged, bTerrainOnly, nMinutes);
    oCollector.markAllSent(oFiles);
    return oFiles.files;
}

std::shared_ptr<const std::string> CUlmaRuntime::fileFrame(const QString& strPath, const QByteArray& baData, int nMaxRecord)
{
    const QByteArray baRecord = CQelData::packDefaultVessel(strPath, baData);
    if (baRecord.isEmpty())
        return nullptr;
    if (baRecord.size() > nMaxRecord) {
        logInfo(QStringLiteral("Not sending %1: its record of %2 bytes exceeds %3").arg(strPath).arg(baRecord.size()).arg(nMaxRecord));
        return nullptr;
    }
    return std::make_shared<const std::string>(
        ua::cvnsocktcp::make_frame(std::string_view(baRecord.constData(), static_cast<std::size_t>(baRecord.size()))));
}

void CUlmaRuntime::sendGrids()
{
    if (!m_poRemote || !m_poRemote->poServer)
        return;
    // Records of stations that have gone go with them.
    const std::vector<ua::cvnsocktcp::station_state> lstStations = m_poRemote->poServer->stations();
    auto& mapSent = m_poRemote->mapStationsSent;
    for (auto it = mapSent.begin(); it != mapSent.end();) {
        const bool bThere = std::any_of(lstStations.begin(), lstStations.end(),
                                        [&it](const ua::cvnsocktcp::station_state& oStation) { return oStation.name == it->first; });
        it = bThere ? std::next(it) : mapSent.erase(it);
    }
    const QString strSurvey = m_poRemote->currentSurvey();
    // Nothing is collected, and so nothing counts as sent, while no station listens.
    if (strSurvey.isEmpty() || lstStations.empty())
        return;
    QString strFolder = platform::toNativePath(strSurvey + QStringLiteral("\\Terrain\\zMedian\\"));
    unsigned nFinest = 0;
    const QStringList lstLevels =
        QDir(strFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& strLevel : lstLevels)
        nFinest = std::max(nFinest, strLevel.toUInt()); // a name that is not a number counts 0
    if (!strFolder.endsWith(QLatin1Char('/')))
        strFolder += QLatin1Char('/');
    strFolder += QString::number(nFinest);
    if (!QFileInfo(strFolder).isDir())
        return;

    // A station still taking what it was given gets the next round once it has taken it: what
    // waits for a slow station stays at one round. The frames of a round are shared.
    QHash<QString, std::shared_ptr<const std::string>> mapFrames;
    for (const ua::cvnsocktcp::station_state& oStation : lstStations) {
        if (oStation.queued_bytes > 0)
            continue;
        CFileCollector& oCollector = mapSent[oStation.name];
        oCollector.info = logInfo;
        const CFileCollector::Collected oFiles = oCollector.collect(strFolder, QStringLiteral("*.tiff"), true, false, 0);
        for (auto it = oFiles.files.cbegin(); it != oFiles.files.cend(); ++it) {
            const qint64 nModified = oFiles.modified.value(it.key());
            const QString strKey = it.key() + QLatin1Char('@') + QString::number(nModified);
            auto itFrame = mapFrames.find(strKey);
            if (itFrame == mapFrames.end())
                itFrame = mapFrames.insert(strKey, fileFrame(it.key(), it.value(), s_nMaxTileRecord));
            if (*itFrame && !m_poRemote->poServer->write_to(*itFrame, {oStation.name}).empty())
                oCollector.markSent(it.key(), nModified);
        }
    }
}

void CUlmaRuntime::sendProjectionFiles(QString strSubscriber)
{
    Q_UNUSED(strSubscriber)
    if (!m_poRemote || !m_poRemote->poServer || m_poRemote->poServer->connection_count() == 0)
        return;
    const QString strFolder = m_poRemote->currentSurvey();
    if (strFolder.isEmpty())
        return;
    QFile oProjection(platform::toNativePath(strFolder + QStringLiteral("/qel_projv6.txt")));
    if (!oProjection.open(QIODevice::ReadOnly))
        return;
    const auto poProjection = fileFrame(QFileInfo(oProjection).absoluteFilePath(), oProjection.readAll(), s_nMaxFileRecord);
    if (!poProjection)
        return;
    m_poRemote->poServer->write(poProjection);
    QFile oIndex(platform::toNativePath(strFolder + QStringLiteral("/GridIndex.properties")));
    if (!oIndex.open(QIODevice::ReadOnly))
        return;
    if (const auto poIndex = fileFrame(QFileInfo(oIndex).absoluteFilePath(), oIndex.readAll(), s_nMaxFileRecord))
        m_poRemote->poServer->write(poIndex);
}

void CUlmaRuntime::sendFileToRemoteStations(QString strPath)
{
    if (!m_poRemote || !m_poRemote->poServer || m_poRemote->poServer->connection_count() == 0)
        return;
    QFile oFile(platform::toNativePath(strPath));
    if (!oFile.open(QIODevice::ReadOnly))
        return;
    if (const auto poFrame = fileFrame(strPath, oFile.readAll(), s_nMaxFileRecord))
        m_poRemote->poServer->write(poFrame);
}

void CUlmaRuntime::postProjectionFiles()
{
    QMetaObject::invokeMethod(
        this, [this]() { sendProjectionFiles(QStringLiteral("NA")); }, Qt::QueuedConnection);
}

void CUlmaRuntime::postFileToRemoteStations(const QString& strPath)
{
    QMetaObject::invokeMethod(
        this, [this, strPath]() { sendFileToRemoteStations(strPath); }, Qt::QueuedConnection);
}

void CUlmaRuntime::startRemoteDataClient(QString strHost)
{
    if (std::exchange(m_bRemoteClientTried, true))
        return;
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    ua::cvnsocktcp::io_thread& oIo = m_poRemote->io();
    m_poRemote->poClient = ua::cvnsocktcp::client_handle::make(oIo.context());
    try {
        m_poRemote->poClient->connect(strHost.toUtf8().toStdString() + ":" + s_szServerPort);
    } catch (const std::exception& oError) {
        // Tried once per runtime link, as the link is started by the first position only.
        linkLine(QStringLiteral("Remote data client: cannot connect to %1: %2").arg(strHost, cutForLog(QString::fromUtf8(oError.what()))), true);
        m_poRemote->poClient.reset();
        return;
    }
    m_poRemote->poClient->set_data_callback([this](std::string* pPayload) { handlePUDataTCP(pPayload); });
    // Lost and made connections, damaged or oversized frames: a few lines each time the client
    // tries again (every few seconds), for the operator too.
    m_poRemote->poClient->set_log_callback(
        [this](std::string strText) { linkLine(QStringLiteral("Remote data client: ") + cutForLog(QString::fromStdString(strText))); });
    m_poRemote->poClient->set_connected_callback([this] { emit remoteLinkConnected(); });
    oIo.start();
}

bool CUlmaRuntime::hasRemoteStationClient() const
{
    return m_poRemote && m_poRemote->poClient;
}

void CUlmaRuntime::endRemoteDataClient()
{
    if (hasRemoteStationClient()) {
        m_poRemote->poClient.reset();
        linkLine(QStringLiteral("Remote data client: the link ended"));
    }
    m_bRemoteClientTried = false;
    m_poLive->position.bRemoteClientDecided = false;
}

void CUlmaRuntime::linkLine(const QString& strText, bool bError)
{
    // Never held back, nor summarised when it repeats.
    const CPeerWorkScope oEveryLine;
    if (bError)
        logError(strText);
    else
        logInfo(strText);
    log(strText, bError ? 4 : 1);
}

void CUlmaRuntime::retargetRemoteDataClient(const QString& strHost)
{
    const QString strTarget = position_datagram::remoteClientTarget(strHost, QNetworkInterface::allAddresses());
    if (m_poRemote)
        m_poRemote->poClient.reset();
    m_bRemoteClientTried = false;
    if (strTarget.isEmpty()) {
        linkLine(QStringLiteral("Remote data client: %1 is this computer, no link").arg(strHost));
        return;
    }
    linkLine(QStringLiteral("Remote data client: following the main station %1").arg(strTarget));
    startRemoteDataClient(strTarget);
}

void CUlmaRuntime::setReceivedTileQuota(qint64 nBytes, int nFiles)
{
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    m_poRemote->nTileQuotaBytes = nBytes;
    m_poRemote->nTileQuotaFiles = nFiles;
}

void CUlmaRuntime::setReceivedPlanQuota(qint64 nBytes, int nFiles)
{
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    m_poRemote->nPlanQuotaBytes = nBytes;
    m_poRemote->nPlanQuotaFiles = nFiles;
}

void CUlmaRuntime::handlePUDataTCP(std::string* pPayload)
{
    const std::unique_ptr<std::string> poPayload(pPayload);
    if (!poPayload || !m_poRemote)
        return;
    QString strWarning;
    const std::shared_ptr<CQelData> poRecord = CQelData::deserialize(poPayload->data(), poPayload->size(), &strWarning);
    if (!poRecord || poRecord->MessageType.isEmpty()) {
        // One line for the frame: the reader's warning, if any, goes with it.
        logFileLine(true, QStringLiteral("Remote data: a frame of %1 bytes holds no file record, dropped").arg(poPayload->size())
                              + (strWarning.isEmpty() ? QString() : QStringLiteral(" (") + cutForLog(strWarning) + QLatin1Char(')')));
        return;
    }
    CRemoteLinkState::WaitingFile oFile{poRecord->MessageType, poRecord->SourcePath, poRecord->Data, 0};
    oFile.nCost = oFile.baData.size() + 2 * (oFile.strName.size() + oFile.strFolder.size()) + s_nWaitingFrameCost;
    // The runtime thread stores what arrives, a turn at a time; a peer faster than the disk
    // meets a bound here.
    CRemoteLinkState& oRemote = *m_poRemote;
    bool bPost = false;
    {
        std::lock_guard<std::mutex> oLock(oRemote.oWaitingMutex);
        if (oRemote.nWaitingCost + oFile.nCost > s_nMaxWaitingBytes) {
            if (oRemote.nDroppedFrames++ % 1000 == 0)
                logFileLine(true, QStringLiteral("Remote data: files arrive faster than they are stored; %1 dropped so far")
                                      .arg(oRemote.nDroppedFrames));
            return;
        }
        oRemote.nWaitingCost += oFile.nCost;
        oRemote.queWaitingFiles.push_back(std::move(oFile));
        bPost = !oRemote.bStoreTurnPosted;
        oRemote.bStoreTurnPosted = true;
    }
    if (bPost)
        QMetaObject::invokeMethod(this, &CUlmaRuntime::storeWaitingFiles, Qt::QueuedConnection);
}

void CUlmaRuntime::storeWaitingFiles()
{
    const auto tTurnEnd = platform::steadyNow() + std::chrono::milliseconds(s_nStoreTurnMs);
    while (m_poRemote) {
        CRemoteLinkState& oRemote = *m_poRemote;
        CRemoteLinkState::WaitingFile oFile;
        {
            std::lock_guard<std::mutex> oLock(oRemote.oWaitingMutex);
            if (oRemote.queWaitingFiles.empty()) {
                oRemote.bStoreTurnPosted = false;
                return;
            }
            if (platform::steadyNow() >= tTurnEnd)
                break;
            oFile = std::move(oRemote.queWaitingFiles.front());
            oRemote.queWaitingFiles.pop_front();
            oRemote.nWaitingCost -= oFile.nCost;
        }
        storeReceivedFile(oFile.strName, oFile.strFolder, oFile.baData);
    }
    // Positions and control datagrams are read before the next turn.
    if (m_poRemote)
        QMetaObject::invokeMethod(this, &CUlmaRuntime::storeWaitingFiles, Qt::QueuedConnection);
}

void CUlmaRuntime::storeReceivedFile(const QString& strName, const QString& strFolder, const QByteArray& baData)
{
    if (!m_poRemote)
        return; // arrived after shut-down
    const QString strPath = QStringLiteral("%1/%2").arg(strFolder, strName);
    const QString strSuffix = strName.section(QLatin1Char('.'), -1);
    const QString strVessel = QLatin1String(s_szVessel);
    if (strSuffix == QLatin1String("tiff")) {
        logFileLineWith(false, [&strPath] { return QStringLiteral("Tiff %1 recevied").arg(cutForLog(strPath)); });
        writeTiffFile(strVessel, strPath, baData);
    } else if (strSuffix == QLatin1String("properties") || strName.contains(QLatin1String("qel_proj"))) {
        logFileLineWith(false, [&strPath] { return QStringLiteral("Received ") + cutForLog(strPath); });
        storeRemoteGridFile(strVessel, strPath, baData);
    } else if (strSuffix == QLatin1String("asciiplan")) {
        const QString strFile = strName.section(QLatin1Char('/'), -1);
        if (!storeReceivedPlan(strFile, baData))
            return;
        m_poGuiSink->openPlanJob(programDataPath() + QStringLiteral("plans\\") + strFile,
                                 refusalOf(QStringLiteral("Plan received over the link")));
    }
}

bool CUlmaRuntime::writeTiffFile(QString strVessel, QString strPath, QByteArray baData)
{
    // Tiles of the main station end in <survey>/Terrain/zMedian/<level>/<folder>/<file>; the
    // last three parts name the tile's place, so a tile sent again replaces the one stored.
    // The path's last six parts (split at "/", empty parts kept), the last one first.
    std::array<QStringRef, 6> aParts;
    int nParts = 0;
    for (int nEnd = strPath.size(); nParts < 6;) {
        const int nSlash = nEnd > 0 ? strPath.lastIndexOf(QLatin1Char('/'), nEnd - 1) : -1;
        aParts[std::size_t(nParts++)] = strPath.midRef(nSlash + 1, nEnd - nSlash - 1);
        if (nSlash < 0)
            break;
        nEnd = nSlash;
    }
    const QString strSurvey = nParts == 6 ? aParts[5].toString() : QString();
    const QString strPlace = nParts == 6 ? aParts[2] + QLatin1Char('_') + aParts[1] + QLatin1Char('_') + aParts[0] : QString();
    if (!isStorableName(strSurvey) || !isStorableName(strVessel) || !isStorableName(strPlace)
        || !strPlace.endsWith(QLatin1String(".tiff"))) {
        logFileLine(true, QStringLiteral("Dropped tile %1: no survey folder and tile place in its path").arg(cutForLog(strPath)));
        return false;
    }
    const QString strFile = gridFolderOf(strVessel, strSurvey) + QStringLiteral("Process/") + strPlace;
    if (!storeSurveyFile(strVessel, strSurvey, strFile, baData))
        return false;
    logFileLineWith(false, [&strFile] { return QStringLiteral("Tiff %1 stored").arg(cutForLog(strFile)); });
    // A survey whose converter has ended gets it again for the new tile.
    const QString strKey = strVessel + QLatin1Char('-') + strSurvey;
    if (m_poRemote->lstConvertersStarted.contains(strKey))
        queueConverter(strVessel, strSurvey);
    return true;
}

bool CUlmaRuntime::storeSurveyFile(const QString& strVessel, const QString& strSurvey, const QString& strFile,
                                   const QByteArray& baData)
{
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    // The survey's files as stored (counted from its folders the first time in this run).
    auto itSurvey = m_poRemote->mapSurveyTiles.find(strSurvey);
    if (itSurvey == m_poRemote->mapSurveyTiles.end()) {
        if (m_poRemote->mapSurveyTiles.size() >= s_nMaxReceivedSurveys) {
            if (!m_poRemote->bSurveyLimitReported) {
                m_poRemote->bSurveyLimitReported = true;
                logFileLine(true, QStringLiteral("Dropped files of survey %1: files of %2 surveys were received in this run already")
                                      .arg(cutForLog(strSurvey))
                                      .arg(s_nMaxReceivedSurveys));
            }
            return false;
        }
        const QString strGridFolder = gridFolderOf(strVessel, strSurvey);
        itSurvey = m_poRemote->mapSurveyTiles.insert(
            strSurvey, CReceivedFiles::counted({strGridFolder, strGridFolder + QStringLiteral("Process")}));
    }
    const CRemoteLinkState& oRemote = *m_poRemote;
    const auto fnFull = [&strSurvey, &oRemote] {
        return QStringLiteral("The received files of survey %1 reached their quota (%2 MB, %3 files): "
                              "further files of this survey are not stored.")
            .arg(strSurvey)
            .arg(oRemote.nTileQuotaBytes / (1024 * 1024))
            .arg(oRemote.nTileQuotaFiles);
    };
    return storeWithinQuota(itSurvey.value(), oRemote.nTileQuotaBytes, oRemote.nTileQuotaFiles, fnFull,
                            QLatin1String(runtime_text::kReceivedGridRoot), strFile, baData);
}

bool CUlmaRuntime::storeReceivedPlan(const QString& strName, const QByteArray& baData)
{
    // Plans land in this station's plans folder under their own name, wherever they came from.
    if (!isStorableName(strName)) {
        logFileLine(true, QStringLiteral("Dropped plan with the name %1").arg(cutForLog(strName)));
        return false;
    }
    // No main station sends a plan larger than its plan frame.
    if (baData.size() > s_nMaxFileRecord) {
        // Said once a run; the quota's box and line are not needed for these.
        if (!m_poRemote)
            m_poRemote.reset(new CRemoteLinkState);
        if (!m_poRemote->bOversizedPlanReported) {
            m_poRemote->bOversizedPlanReported = true;
            logFileLine(true, QStringLiteral("Dropped plan %1: %2 bytes, more than a plan frame holds (said once; later ones are dropped alike)")
                                  .arg(cutForLog(strName))
                                  .arg(baData.size()));
        }
        return false;
    }
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    const QString strPlans = programDataPath() + QStringLiteral("plans");
    if (!m_poRemote->oPlans)
        m_poRemote->oPlans = CReceivedFiles::counted({strPlans});
    const CRemoteLinkState& oRemote = *m_poRemote;
    const auto fnFull = [&strPlans, &oRemote] {
        return QStringLiteral("The received plans in %1 reached their quota (%2 MB, %3 files): further plans are not stored.")
            .arg(strPlans)
            .arg(oRemote.nPlanQuotaBytes / (1024 * 1024))
            .arg(oRemote.nPlanQuotaFiles);
    };
    return storeWithinQuota(*m_poRemote->oPlans, oRemote.nPlanQuotaBytes, oRemote.nPlanQuotaFiles, fnFull,
                            programDataPath(), strPlans + QLatin1Char('\\') + strName, baData);
}

bool CUlmaRuntime::storeWithinQuota(CReceivedFiles& oFiles, qint64 nMaxBytes, int nMaxFiles, const std::function<QString()>& fnFull,
                                    const QString& strRoot, const QString& strFile, const QByteArray& baData)
{
    CReceivedFolders& oFolders = m_poRemote->oFolders;
    CReceivedFolders::Target oTarget;
    QString strError = oFolders.find(strRoot, strFile, oTarget);
    const bool bReplaces = oTarget.nOldSize >= 0;
    const qint64 nBytesAfter = oFiles.nBytes - (bReplaces ? oTarget.nOldSize : 0) + baData.size();
    const int nFilesAfter = oFiles.nFiles + (bReplaces ? 0 : 1);
    if (nBytesAfter > nMaxBytes || nFilesAfter > nMaxFiles) {
        if (!oFiles.bQuotaReported) {
            oFiles.bQuotaReported = true;
            const QString strText = fnFull();
            logFileLine(true, strText);
            m_poGuiSink->showWarning(QStringLiteral("QEL Proxy warning"), strText);
        }
        return false;
    }
    if (strError.isEmpty())
        strError = oFolders.write(strRoot, oTarget, baData);
    if (!strError.isEmpty()) {
        warnStoreFailed(strFile, strError);
        return false;
    }
    oFiles.nBytes = nBytesAfter;
    oFiles.nFiles = nFilesAfter;
    return true;
}

void CUlmaRuntime::warnStoreFailed(const QString& strFile, const QString& strError)
{
    const QString strText = QStringLiteral("Failed to create file %1. Error is %2").arg(cutForLog(strFile), cutForLog(strError));
    logFileLine(true, strText);
    if (!m_poRemote)
        m_poRemote.reset(new CRemoteLinkState);
    // A full disk fails every tile: one box a minute for a folder, the others are counted in the log.
    QHash<QString, CRemoteLinkState::StoreWarnings>& mapWarnings = m_poRemote->mapStoreWarnings;
    const QString strFolder = QFileInfo(strFile).path();
    if (!mapWarnings.contains(strFolder) && mapWarnings.size() >= 256)
        mapWarnings.clear();
    CRemoteLinkState::StoreWarnings& oWarnings = mapWarnings[strFolder];
    const qint64 nNow = live_detail::monotonicMs();
    if (oWarnings.nLastMs != 0 && nNow - oWarnings.nLastMs < s_nStoreWarningIntervalMs) {
        ++oWarnings.nHeld;
        return;
    }
    if (oWarnings.nHeld)
        logFileLine(true, QStringLiteral("%1 more received files in %2 could not be written").arg(oWarnings.nHeld).arg(cutForLog(strFolder)));
    oWarnings.nHeld = 0;
    oWarnings.nLastMs = nNow;
    m_poGuiSink->showWarning(QStringLiteral("QEL Proxy warning"), strText);
}

bool CUlmaRuntime::storeRemoteGridFile(QString strVessel, QString strPath, QByteArray baData)
{
    const QStringList lstParts = strPath.split(QLatin1Char('/'));
    const QString strFile = lstParts.last();
    const QString strSurvey = lstParts.size() >= 2 ? lstParts.at(lstParts.size() - 2) : QString();
    if (strSurvey.isEmpty())
        return false;
    if (!isStorableName(strSurvey) || !isStorableName(strFile) || !isStorableName(strVessel)) {
        logFileLine(true, QStringLiteral("Dropped grid file %1: not a plain survey and file name").arg(cutForLog(strPath)));
        return false;
    }
    if (!storeSurveyFile(strVessel, strSurvey, gridFolderOf(strVessel, strSurvey) + strFile, baData))
        return false;
    const QString strKey = strVessel + QLatin1Char('-') + strSurvey;
    if (!strPath.contains(QLatin1String("GridIndex")) || m_poRemote->lstConvertersStarted.contains(strKey))
        return false;
    m_poRemote->lstConvertersStarted << strKey;
    return queueConverter(strVessel, strSurvey);
}

bool CUlmaRuntime::queueConverter(const QString& strVessel, const QString& strSurvey)
{
    const QString strKey = strVessel + QLatin1Char('-') + strSurvey;
    if (m_poRemote->lstConvertersFailed.contains(strKey) || m_poRemote->hasConverter(strKey))
        return false;
    if (m_poRemote->queWaitingConverters.size() >= s_nMaxWaitingConverters) {
        // Said once per run of refusals; the survey's next tile asks again.
        if (m_poRemote->nConvertersRefused++ == 0)
            logFileLine(true, QStringLiteral("Too many grids waiting for the converter: %1 not converted for now").arg(cutForLog(strSurvey)));
        return false;
    }
    m_poRemote->nConvertersRefused = 0;
    m_poRemote->queWaitingConverters.push_back({strKey, strVessel, strSurvey, {}});
    startWaitingConverters();
    return true;
}

void CUlmaRuntime::startWaitingConverters()
{
    CRemoteLinkState& oRemote = *m_poRemote;
    while (oRemote.vecConverters.size() < s_nMaxConverters && !oRemote.queWaitingConverters.empty()) {
        CRemoteLinkState::Converter oRun = std::move(oRemote.queWaitingConverters.front());
        oRemote.queWaitingConverters.pop_front();
        const QString strGridFolder = gridFolderOf(oRun.strVessel, oRun.strSurvey);
        platform::StartOptions oStart;
        // Relative to this program's working folder, as the converter's own working folder is.
        oStart.program = QFileInfo(platform::toNativePath(QLatin1String(s_szConverter))).absoluteFilePath();
        oStart.arguments = QStringList{strGridFolder,
                                       strGridFolder + QStringLiteral("/Terrain"),
                                       QStringLiteral("--autostart"),
                                       QStringLiteral("--hidden"),
                                       QStringLiteral("--notifyicon"),
                                       QStringLiteral("--remote")};
        oStart.workingDirectory = QFileInfo(platform::toNativePath(QLatin1String(s_szConverterFolder))).absoluteFilePath();
        const std::optional<qint64> nPid = platform::startDetached(oStart);
        if (!nPid) {
            // Not tried again for this survey.
            oRemote.lstConvertersFailed << oRun.strKey;
            const QString strText = QStringLiteral("Could not start the grid converter %1 for %2").arg(oStart.program, cutForLog(strGridFolder));
            logFileLine(true, strText);
            // The survey never opens: the operator is told why.
            log(strText, 4);
            continue;
        }
        oRun.oProcess = platform::ProcessHandle(*nPid);
        // The first run of a survey tells the main window, which then polls for its terrain.
        if (!oRemote.lstConvertersAnnounced.contains(oRun.strKey)) {
            oRemote.lstConvertersAnnounced << oRun.strKey;
            setVesselGridPath(oRun.strVessel, strGridFolder);
            emit relayToMapView(494, QStringLiteral("%1;%2;%3;%4").arg(oRun.strVessel, QStringLiteral("CORV"), oRun.strSurvey).arg(1));
        }
        oRemote.vecConverters.push_back(std::move(oRun));
    }
    if (oRemote.vecConverters.empty())
        return;
    if (!oRemote.poConverterTimer) {
        oRemote.poConverterTimer = new QTimer(this);
        connect(oRemote.poConverterTimer, &QTimer::timeout, this, &CUlmaRuntime::onConverterTimer);
    }
    if (!oRemote.poConverterTimer->isActive())
        oRemote.poConverterTimer->start(s_nConverterPollMs);
}

void CUlmaRuntime::onConverterTimer()
{
    if (!m_poRemote)
        return;
    std::vector<CRemoteLinkState::Converter>& vecRunning = m_poRemote->vecConverters;
    vecRunning.erase(std::remove_if(vecRunning.begin(), vecRunning.end(),
                                    [](const CRemoteLinkState::Converter& oRun) { return !oRun.oProcess.isRunning(); }),
                     vecRunning.end());
    startWaitingConverters();
    if (vecRunning.empty() && m_poRemote->poConverterTimer)
        m_poRemote->poConverterTimer->stop();
}
