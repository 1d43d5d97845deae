/*
 * Keeps the open surveys as COrlexGrid objects keyed by the path each was opened with, along with
 * the names of the active and real-time surveys and a list of opens still awaiting completion.
 * Paths are compared exactly and then by folder identity, so one folder spelled two ways is found
 * as the same survey. Closing a survey first hands the active role and the legend to another open
 * survey, then takes the grid out of the registry before deleting it. It also keeps the loaded
 * TIFF overlays, whose paths are saved to lastTiffs.txt after every unload and on destruction.
 */
#include "OrlexViewer/OrlexDataManager.h"

#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"

#include "Common/CorvPaths.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "platform/paths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <utility>

using Dremm::Orlex::QtClient::objectIdAllocator;

namespace {

// One text per folder: the mapped path with links resolved where the folder exists.
QString folderIdentity(const QString& strPath)
{
    // Example: "D:/data/./s1/" and "D:/data/s1" clean to the same path; links are resolved only
    // where the folder exists, otherwise the cleaned native path stands.
    const QString strNative = QDir::cleanPath(platform::toNativePath(strPath));
    const QString strCanonical = QFileInfo(strNative).canonicalFilePath();
    return strCanonical.isEmpty() ? strNative : strCanonical;
}

} // namespace

COrlexDataManager::COrlexDataManager(QObject* poParent) : QObject(poParent) {}

COrlexDataManager::~COrlexDataManager()
{
    // The overlay list is saved before anything is torn down.
    writeTiffList();
    // Out of the registry before it goes: a grid going looks the others up.
    while (!m_surveys.isEmpty())
        delete m_surveys.take(m_surveys.begin().key());
}

COrlexGrid* COrlexDataManager::getActiveSurvey()
{
    // The active name is always a stored key: a survey closed since is no longer found, quietly.
    return m_strActiveSurvey.isEmpty() ? nullptr : m_surveys.value(m_strActiveSurvey, nullptr);
}

COrlexGrid* COrlexDataManager::getSurvey(const QString& strId)
{
    if (m_surveys.isEmpty() || strId.isEmpty())
        return nullptr;
    // The exact key first, then a differently spelled path to the same folder.
    COrlexGrid* poGrid = m_surveys.value(strId, nullptr);
    if (!poGrid)
        poGrid = m_surveys.value(findSurvey(strId), nullptr);
    if (!poGrid)
        emit msgToFile(QStringLiteral("OrlexDataManager::getSurvey - WARNING : Survey %1 NOT found, returning NULL").arg(strId));
    return poGrid;
}

COrlexGrid* COrlexDataManager::getSurvey(int nId)
{
    // Sign-extended first: -1 becomes 0xFFFFFFFFFFFFFFFF, so it matches a terrain id with all bits
    // set, not 4294967295.
    const auto nTerrainId = static_cast<std::uint64_t>(static_cast<std::int64_t>(nId));
    // The first grid with that terrain id wins; null when none has it.
    for (COrlexGrid* poGrid : qAsConst(m_surveys))
        if (poGrid->getTerrainId() == nTerrainId)
            return poGrid;
    return nullptr;
}

std::uint64_t COrlexDataManager::getActiveTerrainId()
{
    // 0 when no survey is active or the active one has been closed.
    if (m_strActiveSurvey.isEmpty())
        return 0;
    const COrlexGrid* poGrid = m_surveys.value(m_strActiveSurvey, nullptr);
    return poGrid ? poGrid->getTerrainId() : 0;
}

QStringList COrlexDataManager::getSurveys() const
{
    return m_surveys.keys();
}

QString COrlexDataManager::findSurvey(const QString& strPath) const
{
    if (strPath.isEmpty() || m_surveys.isEmpty())
        return QString();
    // The exact key is cheap and returns the stored spelling at once; otherwise every key is
    // resolved on the file system and compared.
    if (m_surveys.contains(strPath))
        return strPath;
    const QString strIdentity = folderIdentity(strPath);
    for (auto it = m_surveys.cbegin(); it != m_surveys.cend(); ++it)
        if (folderIdentity(it.key()) == strIdentity)
            return it.key();
    return QString();
}

void COrlexDataManager::onPropertyRangeUpdated(std::uint64_t nTerrainId, float fMin, float fMax, const std::string& strProperty)
{
    // Only the first grid with that terrain id is updated; an unknown id is ignored.
    for (COrlexGrid* poGrid : qAsConst(m_surveys)) {
        if (poGrid->getTerrainId() == nTerrainId) {
            poGrid->onPropertyRangeUpdated(fMin, fMax, strProperty);
            return;
        }
    }
}

void COrlexDataManager::onZRangeUpdated(std::uint64_t nTerrainId, double dZMin, double dZMax)
{
    // As above: only the first matching grid changes.
    for (COrlexGrid* poGrid : qAsConst(m_surveys)) {
        if (poGrid->getTerrainId() == nTerrainId) {
            poGrid->setZRange(dZMin, dZMax);
            return;
        }
    }
}

void COrlexDataManager::addTiff(const TiffOverlay& overlay)
{
    // No duplicate check: an overlay added twice is kept twice, and the lookups below find the
    // first.
    m_tiffOverlays.append(overlay);
}

const TiffOverlay* COrlexDataManager::getTiffOfRaster(std::uint64_t nRasterId) const
{
    for (const TiffOverlay& overlay : m_tiffOverlays)
        if (overlay.rasterSourceId == nRasterId)
            return &overlay;
    return nullptr;
}

void COrlexDataManager::setTiffMarkerIds(std::uint64_t nRasterId, std::uint64_t nLabelId, std::uint64_t nLineId)
{
    // Ids handed out again follow no order: the raster source names its overlay.
    for (TiffOverlay& overlay : m_tiffOverlays) {
        if (overlay.rasterSourceId == nRasterId) {
            overlay.labelId = nLabelId;
            overlay.lineId = nLineId;
            return;
        }
    }
}

bool COrlexDataManager::sendToPlanning(const QString& strText)
{
    m_strPlanningText = strText;
    return false;
}

void COrlexDataManager::setColoursForOpen(const QString& strPath, std::shared_ptr<const GridColours> poColours)
{
    // A later call for the same path replaces the earlier colours; openSurvey takes them out, so
    // each set serves only one open.
    m_coloursForOpen.insert(strPath, std::move(poColours));
}

void COrlexDataManager::openSurvey(QString strPath, bool bMoveCamera, bool bRealTimeGrid, bool bRealTimeMode, QString strOpVar)
{
    // Taken before the already-loaded check, so colours set for an open that is then ignored are
    // dropped as well.
    const std::shared_ptr<const GridColours> poColours = m_coloursForOpen.take(strPath);
    if (!findSurvey(strPath).isEmpty()) {
        emit msgToFile(QStringLiteral("OrlexDataManager::openSurvey - WARNING : Survey %1 was already loaded, ignoring").arg(strPath));
        qDebug("Warning: QelSurvey already loaded and ignored.\n");
        return;
    }
    // Remembered even if the open later fails; handOverActive checks this name against the
    // registry before using it.
    if (bRealTimeGrid)
        m_strRealTimeSurvey = strPath;
    // The active survey, closed and opened again under another spelling, stays the active one.
    if (!m_strActiveSurvey.isEmpty() && !m_surveys.contains(m_strActiveSurvey)
        && folderIdentity(m_strActiveSurvey) == folderIdentity(strPath))
        m_strActiveSurvey = strPath;
    COrlexViewer* poViewer = COrlexViewer::instance(QStringLiteral("dremm"));
    // Without a viewer the grid gets a null dispatcher.
    auto* poGrid = new COrlexGrid(poViewer ? poViewer->getDispatcher() : nullptr);
    // Registered before init, so a completion or lookup that arrives during init already finds the
    // grid under this path.
    m_surveys.insert(strPath, poGrid);
    m_strOpeningSurvey = strPath;
    // m_strOpeningSurvey and the camera flag follow only the latest open; the pending list keeps
    // every open in order for openSurveyCompleted.
    m_lstPendingOpens.append(strPath);
    m_bMoveCameraOnCompletion = bMoveCamera;
    if (!bRealTimeMode && poViewer)
        poViewer->hideLayer(QStringLiteral("GriddingPoints"));
    // The colours are null when none were set for this exact path.
    poGrid->init(strPath, strOpVar, !bRealTimeGrid, poColours.get());
}

void COrlexDataManager::openSurveyCompleted(bool bValue, bool bIsRT, QString strNamed)
{
    // Each completion belongs to its own open: the survey the viewer reported, else the oldest
    // open still awaited, else the survey opened last.
    QString strSurvey = findSurvey(strNamed);
    // Example: A then B opened and a completion naming neither: A, the oldest still pending, is
    // taken; with nothing pending, the latest open is used.
    if (!strSurvey.isEmpty())
        m_lstPendingOpens.removeAll(strSurvey);
    else if (!m_lstPendingOpens.isEmpty())
        strSurvey = m_lstPendingOpens.takeFirst();
    else
        strSurvey = m_strOpeningSurvey;

    if (bValue) {
        // The grid may have been closed since its open; then the success is reported as a failure.
        COrlexGrid* poGrid = m_surveys.value(strSurvey, nullptr);
        if (!poGrid) {
            emit msgToFile(QStringLiteral("OrlexDataManager::openSurveyCompleted - ERROR : Survey %1 not found").arg(strSurvey));
            // Whoever waits for the completion learns that it failed.
            emit openSurveyCompletedSig(false, bIsRT, strSurvey);
            return;
        }
        poGrid->buildPropertyLists();
    } else {
        emit msgToFile(QStringLiteral("OrlexDataManager::openSurveyCompleted - ERROR : Survey %1 couldn't be loaded loaded").arg(strSurvey));
        emit msgToFile(QStringLiteral("OrlexDataManager::closeSurvey - Closing survey %1").arg(strSurvey));
        // Same teardown order as closeSurvey: active role and legend are handed on while the grid
        // is still registered.
        if (COrlexGrid* poGrid = m_surveys.value(strSurvey, nullptr)) {
            handOverActive(strSurvey);
            handOverLegend(poGrid);
            m_surveys.remove(strSurvey);
            poGrid->removeViewerObjects();
            delete poGrid;
        }
        if (strSurvey == m_strOpeningSurvey)
            m_strOpeningSurvey.clear();
    }
    emit openSurveyCompletedSig(bValue, bIsRT, strSurvey);
}

void COrlexDataManager::setActiveSurvey(QString strId)
{
    // A differently spelled path to an open survey is replaced by its stored key.
    if (const QString strOpen = findSurvey(strId); !strOpen.isEmpty())
        strId = strOpen;
    const bool bKnown = m_surveys.contains(strId);
    // Every grid is told whether it is active; for an unknown id all become inactive while
    // m_strActiveSurvey keeps its old name.
    for (auto it = m_surveys.begin(); it != m_surveys.end(); ++it)
        it.value()->setActive(bKnown && it.key() == strId);
    if (bKnown) {
        m_strActiveSurvey = strId;
        // The newly active survey takes the legend.
        m_surveys.value(strId)->takeLegend();
    }
}

void COrlexDataManager::closeSurvey(QString strPath)
{
    if (const QString strOpen = findSurvey(strPath); !strOpen.isEmpty())
        strPath = strOpen;
    emit msgToFile(QStringLiteral("OrlexDataManager::closeSurvey - Closing survey %1").arg(strPath));
    // Also dropped from the pending opens, so a late completion is not matched to it.
    m_lstPendingOpens.removeAll(strPath);
    if (COrlexGrid* poGrid = m_surveys.value(strPath, nullptr)) {
        // handOverActive runs first because handOverLegend prefers the active survey as heir,
        // which by then is the new one.
        handOverActive(strPath);
        handOverLegend(poGrid);
        m_surveys.remove(strPath);
        poGrid->removeViewerObjects();
        delete poGrid;
    }
}

void COrlexDataManager::closeAllSurveys()
{
    // The legend goes before the terrains it could describe.
    if (!m_surveys.isEmpty())
        COrlexGrid::removeLegend();
    // One at a time, out of the registry first: a grid going looks the others up.
    while (!m_surveys.isEmpty()) {
        COrlexGrid* poGrid = m_surveys.take(m_surveys.begin().key());
        poGrid->removeViewerObjects();
        delete poGrid;
    }
    // m_strActiveSurvey is left as it is: getActiveSurvey then finds nothing, and a later open of
    // the same folder becomes active again.
    m_lstPendingOpens.clear();
}

void COrlexDataManager::handOverLegend(const COrlexGrid* poLeaving)
{
    // Before the terrain goes: the legend of a closed terrain would describe nothing shown.
    if (!poLeaving->hasLegend())
        return;
    COrlexGrid* poHeir = getActiveSurvey();
    // The heir is the active survey unless that is the one leaving; otherwise the first other grid
    // in iteration order, and the loop stops once one is found.
    for (auto it = m_surveys.cbegin(); (!poHeir || poHeir == poLeaving) && it != m_surveys.cend(); ++it)
        poHeir = it.value() != poLeaving ? it.value() : nullptr;
    if (poHeir)
        poHeir->takeLegend();
    // With no heir, or an heir left without a legend, the shared legend is removed.
    if (!poHeir || !poHeir->hasLegend())
        COrlexGrid::removeLegend();
}

void COrlexDataManager::handOverActive(const QString& strLeaving)
{
    if (strLeaving != m_strActiveSurvey)
        return;
    QString strHeir;
    // The real-time survey is preferred while it is open and is not the one leaving, else the
    // first other key. With no heir the active name stays and is no longer found once the grid is
    // gone.
    if (m_strRealTimeSurvey != strLeaving && m_surveys.contains(m_strRealTimeSurvey))
        strHeir = m_strRealTimeSurvey;
    for (auto it = m_surveys.cbegin(); strHeir.isEmpty() && it != m_surveys.cend(); ++it)
        if (it.key() != strLeaving)
            strHeir = it.key();
    if (!strHeir.isEmpty())
        setActiveSurvey(strHeir);
}

void COrlexDataManager::getTiffPaths(QStringList& lstOut) const
{
    for (const TiffOverlay& overlay : m_tiffOverlays)
        lstOut << overlay.path;
}

void COrlexDataManager::unloadTiff(const QString& strPath)
{
    // Only the first overlay with this path is unloaded.
    for (int i = 0; i < m_tiffOverlays.size(); ++i) {
        if (m_tiffOverlays.at(i).path != strPath)
            continue;
        const TiffOverlay overlay = m_tiffOverlays.takeAt(i);
        COrlexViewer* poViewer = COrlexViewer::instance(QStringLiteral("dremm"));
        const auto pDispatcher = poViewer ? poViewer->getDispatcher() : nullptr;
        // The name and outline first: they are children of the raster, which takes them along.
        for (const quint64 nId : {overlay.labelId, overlay.lineId, overlay.terrainId, overlay.rasterSourceId}) {
            // An id of 0 is skipped, neither destroyed nor released.
            if (nId == 0)
                continue;
            // Without a viewer nothing is destroyed in the view, but the id is still released.
            if (pDispatcher) {
                ::Tavrin::Dremm::Orlex::DestroyObjectMessage message;
                message.Id = nId;
                pDispatcher->sendMessage(message);
            }
            // The ids go back to the allocator, so they are not lost for good.
            try {
                objectIdAllocator()->release(nId);
            } catch (const std::exception& e) {
                // A failed release is only logged; the remaining ids are still handled.
                qWarning() << "OrlexDataManager::unloadTiff - id" << nId << "not released:" << e.what();
            }
        }
        break;
    }
    // The list is rewritten even when no overlay had this path.
    writeTiffList();
}

void COrlexDataManager::writeTiffList() const
{
    // QSaveFile replaces the list only on commit, so a file that cannot be opened or a failed
    // write leaves the previous list; one path per line in the local 8-bit encoding.
    QSaveFile oFile(platform::toNativePath(programDataPath() + QStringLiteral("/lastTiffs.txt")));
    if (!oFile.open(QIODevice::WriteOnly))
        return;
    for (const TiffOverlay& overlay : m_tiffOverlays)
        oFile.write(overlay.path.toLocal8Bit() + '\n');
    oFile.commit();
}
