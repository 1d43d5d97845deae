/*
 * Tracks which surveys are open, which one is current and which projection is loaded, by driving
 * the viewer's data manager and the shared projection. surveyLoadGrid and surveyGridOpen ask the
 * data manager to open a survey and remember its path. When the data manager signals completion,
 * openSurveyCompleted picks the active survey, applies the survey display settings and reads the
 * projection file; differsFromLoadedProjection later compares against that file's text hash and
 * CRS pair. surveyGridClose and closeAllSurveys close surveys and clear that projection state
 * through forgetSurveys. The manager also keeps flag and sensor colour tables, builds
 * shared-memory keys and turns region requests into QA command lines, which sendQaDatagram only
 * logs.
 */
#include "MapView/QaSurveyManager.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "Projection/Projection.h"
#include "QtAppFramework/LoggingManager.h"
#include "QtAppFramework/SettingsGroup.h"
#include "QtAppFramework/SettingsManager.h"
#include "platform/paths.h"

#include "OrlexViewer/Prompter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

// These are the colours the getters give for flags or sensors that have no table entry.
constexpr int DefaultFlagColour = static_cast<int>(0xFFFFFF00u);
constexpr int DefaultSensorColour = 0x00FFFF00;
// This sender id goes with each line routed through the logging manager.
constexpr int SurveyManagerSender = 4;
// These are the ids within the Survey settings group that gridLayerName reads.
constexpr int GridOperationSetting = 8;
constexpr int GridVariableSetting = 10;

// Null when the viewer instance or its data manager is missing; every caller here checks for null.
COrlexDataManager* dataManager()
{
    COrlexViewer* poViewer = COrlexViewer::instance(QStringLiteral("dremm"));
    return poViewer ? poViewer->getDataManager() : nullptr;
}

// A folder path as one text: forward slashes, no trailing slash.
QString normalisedFolder(QString strPath)
{
    // For example, "C:\\data\\S1\\" becomes "C:/data/S1". A lone "/" is kept, because the loop
    // stops at one character.
    strPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (strPath.size() > 1 && strPath.endsWith(QLatin1Char('/')))
        strPath.chop(1);
    return strPath;
}

// Whether the text names that survey folder: the whole path, or its whole last folder name.
bool namesSurvey(const QString& strFolder, const QString& strName)
{
    const QString strPath = normalisedFolder(strFolder);
    const QString strGiven = normalisedFolder(strName);
    // An empty name matches nothing.
    if (strGiven.isEmpty())
        return false;
    // A bare name is compared with the last folder only: "S1" matches "C:/data/S1", but "data/S1"
    // matches only a full path equal to it.
    return strPath == strGiven || (!strGiven.contains(QLatin1Char('/')) && strPath.section(QLatin1Char('/'), -1) == strGiven);
}

QString projectionFileOf(const QString& strSurvey)
{
    // The projection file sits inside the survey folder and is joined with a forward slash.
    return strSurvey + QLatin1Char('/') + QLatin1String(projectionFileName);
}

// The terrain layer of the survey display settings: variable, then operation ("zMedian").
QString gridLayerName()
{
    QVariant vOperation;
    QVariant vVariable;
    if (CSettingsManager* poManager = CSettingsManager::instance()) {
        poManager->getValue(Survey, GridOperationSetting, vOperation, false);
        poManager->getValue(Survey, GridVariableSetting, vVariable, false);
    }
    // With no settings manager, or with missing or out-of-range values, that part is dropped.
    // Variable 3 with operation 0 gives "zGMin", operation 1 alone gives "Median", and neither
    // gives an empty name.
    static const char* const s_aVariables[] = {"z", "zT", "zV", "zG", "zR"};
    static const char* const s_aOperations[] = {"Min", "Median"};
    QString strName;
    const int nVariable = vVariable.isValid() ? vVariable.toInt() : -1;
    const int nOperation = vOperation.isValid() ? vOperation.toInt() : -1;
    if (nVariable >= 0 && nVariable < 5)
        strName += QLatin1String(s_aVariables[nVariable]);
    if (nOperation >= 0 && nOperation < 2)
        strName += QLatin1String(s_aOperations[nOperation]);
    return strName;
}

} // namespace

// Hashes the text as decoded by QTextStream and re-encoded as UTF-8, not the raw bytes. Each byte
// is XORed into a 64-bit state, which is then multiplied by a fixed constant. The low 32 bits are
// returned as an int, which may be negative. An unreadable file gives -1.
int hashFileText(const QString& strPath)
{
    QFile oFile(platform::toNativePath(strPath));
    if (!oFile.open(QIODevice::ReadOnly))
        return -1;
    QTextStream oStream(&oFile);
    const QByteArray baText = oStream.readAll().toUtf8();
    quint64 nHash = 0xCBF29CE484222325ull;
    for (const char c : baText) {
        nHash ^= static_cast<unsigned char>(c);
        nHash *= 0x100000001B3ull;
    }
    return static_cast<int>(static_cast<quint32>(nHash & 0xFFFFFFFFu));
}

// Static local: the first call creates the manager with that call's parent, and later calls ignore
// the argument.
CQaSurveyManager* CQaSurveyManager::instance(QObject* poParent)
{
    // Never destroyed: other parts keep reaching it until the process ends.
    static CQaSurveyManager* s_poInstance = new CQaSurveyManager(poParent);
    return s_poInstance;
}

CQaSurveyManager::CQaSurveyManager(QObject* poParent) : QObject(poParent)
{
    // Default tables: flags 0 and 255 get their own colours, and sensors 1 to 4 start with a
    // colour and flag display off.
    m_mapFlagColors.insert(0, 0x0000FF00);
    m_mapFlagColors.insert(255, static_cast<int>(0xFF000000u));
    for (int nSensor = 1; nSensor <= 3; ++nSensor)
        m_mapSensors.insert(nSensor, qMakePair(0x00FFFF00, false));
    m_mapSensors.insert(4, qMakePair(0x00FF0000, false));
}

// Returns true when the flag has no entry, in which case nColour gets DefaultFlagColour; false
// means a stored colour was found.
bool CQaSurveyManager::getFlagColor(int nFlag, int& nColour) const
{
    const auto it = m_mapFlagColors.constFind(nFlag);
    nColour = it == m_mapFlagColors.cend() ? DefaultFlagColour : it.value();
    return it == m_mapFlagColors.cend();
}

// Same rule for sensors: true means there is no entry and nColour holds the default.
bool CQaSurveyManager::getSensorColor(int nSensorId, int& nColour) const
{
    const auto it = m_mapSensors.constFind(nSensorId);
    nColour = it == m_mapSensors.cend() ? DefaultSensorColour : it.value().first;
    return it == m_mapSensors.cend();
}

// A sensor with no entry gives bShow false and returns true.
bool CQaSurveyManager::getSensorShowFlags(int nSensorId, bool& bShow) const
{
    const auto it = m_mapSensors.constFind(nSensorId);
    bShow = it == m_mapSensors.cend() ? false : it.value().second;
    return it == m_mapSensors.cend();
}

void CQaSurveyManager::setFlagColor(int nFlag, int nColour)
{
    // An existing colour for the flag is replaced.
    m_mapFlagColors.insert(nFlag, nColour);
}

// An unknown sensor is added with display off; a known one keeps its display flag.
void CQaSurveyManager::setSensorColor(int nSensorId, int nColour)
{
    auto it = m_mapSensors.find(nSensorId);
    if (it == m_mapSensors.end())
        m_mapSensors.insert(nSensorId, qMakePair(nColour, false));
    else
        it.value().first = nColour;
}

// An unknown sensor gets DefaultSensorColour; a known one keeps its colour.
void CQaSurveyManager::setSensorShowFlags(int nSensorId, bool bShow)
{
    auto it = m_mapSensors.find(nSensorId);
    if (it == m_mapSensors.end())
        m_mapSensors.insert(nSensorId, qMakePair(DefaultSensorColour, bShow));
    else
        it.value().second = bShow;
}

void CQaSurveyManager::log(const QString& strText, int nType)
{
    // Each line goes to the logging manager when there is one, and is emitted as msgToFile in
    // every case.
    if (CLoggingManager* poRouter = CLoggingManager::instance())
        poRouter->log(strText, static_cast<uint>(nType), SurveyManagerSender);
    emit msgToFile(strText);
}

// Emits signalCurrentSurveyChanged even for an unchanged or empty path; forgetSurveys calls it
// with an empty path.
void CQaSurveyManager::setCurrentSurvey(QString strPath)
{
    m_strCurrentSurvey = strPath;
    emit signalCurrentSurveyChanged(strPath);
    log(QStringLiteral("CQaSurveyManager::setCurrentSurvey - Current survey set"), 1);
}

QString CQaSurveyManager::getSurveyName()
{
    // Unlike normalisedFolder, this strips every trailing slash before taking the last section.
    // "C:\\data\\S1\\" gives "S1", and an empty current survey gives an empty name.
    QString strPath = m_strCurrentSurvey;
    strPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (strPath.endsWith(QLatin1Char('/')))
        strPath.chop(1);
    const QString strName = strPath.section(QLatin1Char('/'), -1);
    log(QStringLiteral("CQaSurveyManager::getSurveyName - Returning %1").arg(strName), 1);
    return strName;
}

QStringList CQaSurveyManager::getSurveyList() const
{
    COrlexDataManager* poData = dataManager();
    return poData ? poData->getSurveys() : QStringList();
}

bool CQaSurveyManager::surveyLoadGrid(QString strGridPath, bool bRealTimeGrid)
{
    qDebug().noquote() << QStringLiteral("Try to open grid at ") + strGridPath;
    COrlexDataManager* poData = dataManager();
    // One survey, one entry, whichever way its folder is written.
    if (poData && !poData->findSurvey(strGridPath).isEmpty()) {
        log(QStringLiteral("CQaSurveyManager::surveyLoadGrid - %1 is open already").arg(strGridPath), 1);
        return true;
    }
    // A real-time grid becomes current before its projection is read, so it stays current even if
    // the projection step below fails.
    if (bRealTimeGrid)
        setCurrentSurvey(strGridPath);
    // initProjection returns true on failure. The projection is read here before opening, and
    // again on completion.
    if (initProjection(projectionFileOf(strGridPath), QStringLiteral("QEL_Projection"), strGridPath)) {
        log(QStringLiteral("CQaSurveyManager::surveyLoadGrid - WARNING : initProjection failed"), 2);
        qDebug() << "CQaSurveyManager::surveyLoadGrid - Error in projection";
        return false;
    }
    // Checked after the projection step, so without a data manager the projection may already be
    // loaded when false is returned.
    if (!poData)
        return false;
    // Kept for openSurveyCompleted, which uses it when the completion carries no survey name.
    m_strOpeningSurvey = strGridPath;
    connectCompletion(poData);
    // The grid opens with the layer named by the survey display settings, while surveyGridOpen
    // always asks for "zMin".
    poData->openSurvey(strGridPath, false, bRealTimeGrid, m_bRealTime, gridLayerName());
    return true;
}

// Opens without reading the projection first, and reports true even when there is no data manager.
bool CQaSurveyManager::surveyGridOpen(QString strSurvey)
{
    m_strOpeningSurvey = strSurvey;
    if (COrlexDataManager* poData = dataManager()) {
        connectCompletion(poData);
        poData->openSurvey(strSurvey, false, false, m_bRealTime, QStringLiteral("zMin"));
    }
    return true;
}

void CQaSurveyManager::connectCompletion(COrlexDataManager* poData)
{
    // Connecting only once keeps openSurveyCompleted from running several times for one completion
    // signal when many surveys are opened.
    if (m_bCompletionConnected)
        return;
    connect(poData, &COrlexDataManager::openSurveyCompletedSig, this, &CQaSurveyManager::openSurveyCompleted);
    m_bCompletionConnected = true;
}

void CQaSurveyManager::onShowGrid(QString strGridPath)
{
    surveyLoadGrid(strGridPath, false);
}

void CQaSurveyManager::openSurveyCompleted(bool bValue, bool bIsRT, QString strSurvey)
{
    if (!COrlexViewer::instance(QStringLiteral("dremm"))) {
        log(QStringLiteral("CQaSurveyManager::openSurveyCompleted - ERROR : MapViewer not found"), 4);
        return;
    }
    COrlexDataManager* poData = dataManager();
    if (!poData) {
        log(QStringLiteral("CQaSurveyManager::openSurveyCompleted - ERROR : MapDataManager not found"), 4);
        return;
    }
    // A failed open stops here: no settings are applied and no signal is sent.
    if (!bValue)
        return;
    if (strSurvey.isEmpty())
        strSurvey = m_strOpeningSurvey;
    const QString strLatest = poData->getOpeningSurvey();
    // A non-real-time completion counts as overtaken when the data manager's opening survey is
    // another one that is already open and no longer pending. For example, if A completes while
    // getOpeningSurvey gives B, and B is open and not pending, A's completion leaves the active
    // survey, projection and current survey alone.
    const bool bOvertaken = !bIsRT && strLatest != strSurvey && !poData->findSurvey(strLatest).isEmpty()
                            && !poData->getPendingSurveys().contains(strLatest);
    // A real-time completion always takes the active survey; any other completion takes it only
    // when no survey is current yet.
    if (!bOvertaken && (bIsRT || m_strCurrentSurvey.isEmpty()))
        poData->setActiveSurvey(strSurvey);
    log(tr("Done."), 1);

    log(QStringLiteral("CQaSurveyManager::applySurveySettings - Init"), 1);
    CSettingsManager* poManager = CSettingsManager::instance();
    CSettingsGroup* poGroup = poManager ? poManager->findGroup(Survey) : nullptr;
    if (!poManager) {
        log(QStringLiteral("CQaSurveyManager::applySurveySettings - WARNING : CSettingsManager NOT found, can't continue"), 2);
    } else if (!poGroup) {
        log(QStringLiteral("CQaSurveyManager::applySurveySettings - WARNING : CSettingsGroup NOT found, can't apply settings"), 2);
    } else {
        log(QStringLiteral("CQaSurveyManager::applySurveySettings - OK : CSettingsManager found, continuing"), 1);
        log(QStringLiteral("CQaSurveyManager::applySurveySettings - OK : CSettingsGroup found, applying settings"), 1);
        // Settings are applied on every successful completion, overtaken or not.
        poGroup->applyAll(true);
    }

    if (!bOvertaken) {
        // The first opened survey fixes the projection for later ones, unless the manager is in
        // real-time mode, which moves it to each new survey.
        if (m_strProjectionSurvey.isEmpty() || m_bRealTime)
            m_strProjectionSurvey = strSurvey;
        if (initProjection(projectionFileOf(m_strProjectionSurvey), QStringLiteral("QEL_Projection"), m_strProjectionSurvey)) {
            log(QStringLiteral("CQaSurveyManager::onSurveyOpenCompleted - WARNING : initProjection failed"), 2);
            qDebug() << "CQaSurveyManager::openSurveyCompleted - Error in projection";
            // Returning here skips setCurrentSurvey and signalSurveyOpenCompleted, so listeners
            // hear nothing of this open.
            return;
        }
        log(QStringLiteral("CQaSurveyManager::onSurveyOpenCompleted - OK : initProjection finished, continuing"), 1);
        // The current survey follows the projection survey, which can differ from strSurvey.
        setCurrentSurvey(m_strProjectionSurvey);
    }
    emit signalSurveyOpenCompleted(strSurvey);
}

// Returns true on failure and false on success, and the second argument is unused. On success, the
// file's text hash and its source and target CRS are stored for differsFromLoadedProjection, and
// newProjection is emitted.
bool CQaSurveyManager::initProjection(QString strProjFile, QString, QString strSurveyPath)
{
    log(QStringLiteral("CQaSurveyManager::initProjection - Init"), 1);
    // A missing projection file is accepted only if convertProjectionFile succeeds on the survey's
    // qel_proj.txt.
    if (!QFile::exists(platform::toNativePath(strProjFile))
        && !convertProjectionFile((strSurveyPath + QStringLiteral("//qel_proj.txt")).toStdString())) {
        // Neither file gives a projection PROJ accepts: the survey cannot be opened.
        log(QStringLiteral("CQaSurveyManager::initProjection - WARNING : No usable projection file in %1").arg(strSurveyPath), 2);
        log(QStringLiteral("CQaSurveyManager::initProjection - WARNING : Projection was NOT initialized"), 2);
        return true;
    }
    CProjection* poProjection = CProjection::instance();
    if (!poProjection) {
        log(QStringLiteral("CQaSurveyManager::initProjection - WARNING : CProjection NOT found, can't continue"), 2);
        return true;
    }
    log(QStringLiteral("CQaSurveyManager::initProjection - OK : CProjection found, continuing"), 1);
    // projFile is set before reading, so it names the new file even when reading fails.
    poProjection->projFile = strProjFile.toStdString();
    // A file that cannot be read leaves the previous projection: it is no valid projection here.
    const bool bRead = poProjection->readProjectionFile(poProjection->projFile);
    if (!bRead || poProjection->createTransformation() != 0) {
        log(QStringLiteral("CQaSurveyManager::initProjection - WARNING : Projection was NOT initialized"), 2);
        return true;
    }
    log(QStringLiteral("CQaSurveyManager::initProjection - OK : Projection was initialized"), 1);
    projectionHash = hashFileText(strProjFile);
    m_strLoadedSourceCrs = poProjection->sourceCrs();
    m_strLoadedTargetCrs = poProjection->targetCrs();
    emit newProjection(strProjFile);
    return false;
}

bool CQaSurveyManager::surveyGridClose(QString strSurvey)
{
    COrlexDataManager* poData = dataManager();
    if (!poData) {
        qWarning() << "CQaSurveyManager::surveyGridClose - poDataManager is NULL";
        return false;
    }
    // Only the active real-time survey is refused: with none active the others still close.
    COrlexGrid* poActive = poData->getActiveSurvey();
    // No active survey with nothing open is a failure; with surveys still open, the close goes on.
    if (!poActive) {
        qWarning() << "CQaSurveyManager::surveyGridClose - surv is NULL";
        if (poData->getSurveys().isEmpty())
            return false;
    }
    // Refused only when the named survey is both the active one and the data manager's real-time
    // survey.
    if (poActive && namesSurvey(poActive->getPath(), strSurvey) && poActive->getPath() == poData->getRealTimeSurvey()) {
        CPrompter::current().information(nullptr, QStringLiteral("Cannot remove"), QStringLiteral("Cannot remove active survey"));
        return false;
    }
    // A folder name alone closes the open survey of that name.
    QString strFolder = strSurvey;
    for (const QString& strOpen : poData->getSurveys()) {
        if (namesSurvey(strOpen, strSurvey)) {
            strFolder = strOpen;
            break;
        }
    }
    const QString strClosing = poData->findSurvey(strFolder);
    // Computed before closeSurvey, so the comparison is made while the survey is still open.
    const bool bCurrentCloses = !strClosing.isEmpty() && poData->findSurvey(m_strCurrentSurvey) == strClosing;
    poData->closeSurvey(strFolder);
    // Closing the last survey clears the projection state, so a survey with any projection can be
    // opened next.
    if (poData->getSurveys().isEmpty()) {
        forgetSurveys();
    } else if (bCurrentCloses) {
        // The survey the registry made active in its place becomes the current one.
        const COrlexGrid* poNow = poData->getActiveSurvey();
        const QString strNow = poNow ? poNow->getPath() : poData->getSurveys().first();
        // The new current survey also becomes the projection survey; no projection file is read
        // here.
        m_strProjectionSurvey = strNow;
        setCurrentSurvey(strNow);
    }
    // Reports the resolved folder, which is the full open path when a bare name matched.
    emit signalSurveyCloseCompleted(strFolder);
    return true;
}

void CQaSurveyManager::closeAllSurveys()
{
    COrlexViewer* poViewer = COrlexViewer::existingInstance();
    COrlexDataManager* poData = poViewer ? poViewer->getDataManager() : nullptr;
    if (!poData)
        return;
    // Taken before closing, so each closed survey can be named in its own signal afterwards.
    const QStringList lstClosed = poData->getSurveys();
    poData->closeAllSurveys();
    // Nothing is loaded any more: a grid of another projection may come next.
    forgetSurveys();
    for (const QString& strSurvey : lstClosed)
        emit signalSurveyCloseCompleted(strSurvey);
}

bool CQaSurveyManager::differsFromLoadedProjection(const QString& strProjFile) const
{
    // A zero hash means no projection is recorded, as after forgetSurveys, so any file is reported
    // as not differing.
    if (projectionHash == 0)
        return false;
    // A hash set without a projection read through initProjection only has the text to go by.
    if (m_strLoadedTargetCrs.empty())
        return hashFileText(strProjFile) != projectionHash;
    // Otherwise projectionFileMatches decides, given the source and target CRS stored by
    // initProjection.
    return !projectionFileMatches(strProjFile.toStdString(), m_strLoadedSourceCrs, m_strLoadedTargetCrs);
}

void CQaSurveyManager::forgetSurveys()
{
    // Clears everything differsFromLoadedProjection looks at, so it reports false until the next
    // projection is read.
    projectionHash = 0;
    m_strLoadedSourceCrs.clear();
    m_strLoadedTargetCrs.clear();
    m_strProjectionSurvey.clear();
    setCurrentSurvey(QString());
}

void CQaSurveyManager::updateTrackLineColor()
{
    log(QStringLiteral("CQaSurveyManager::updateTrackLineColor - Init"), 1);
    COrlexViewer* poViewer = COrlexViewer::existingInstance();
    COrlexDataManager* poData = poViewer ? poViewer->getDataManager() : nullptr;
    if (!poData)
        return;
    // For example, m_nTrackLineColor 0x00112233 gives red 0x11, green 0x22 and blue 0x33; bits
    // above 23 are ignored. The colour goes to each grid the data manager returns.
    const QColor oColour(static_cast<int>((m_nTrackLineColor >> 16) & 0xFF), static_cast<int>((m_nTrackLineColor >> 8) & 0xFF),
                         static_cast<int>(m_nTrackLineColor & 0xFF));
    for (const QString& strName : poData->getSurveys())
        if (COrlexGrid* poGrid = poData->getSurvey(strName))
            poGrid->setTrackLineColor(oColour);
}

void CQaSurveyManager::surveyRawFiles(QStringList lstRawFiles)
{
    m_lstRawFiles = lstRawFiles;
}

void CQaSurveyManager::onSharedMemoryInfo(QString strDatagram)
{
    log(QStringLiteral("CQaSurveyManager::onSharedMemoryInfo - Received datagram %1").arg(strDatagram), 1);
    // SHIPSTRACK is tested first, so a datagram containing both words is only stored; the
    // POSITIONS branch only logs.
    if (strDatagram.contains(QLatin1String("SHIPSTRACK"))) {
        m_strLastShipTrackNotice = strDatagram;
    } else if (strDatagram.contains(QLatin1String("POSITIONS"))) {
        log(QStringLiteral("CQaSurveyManager::onSharedMemoryInfo - Proceeding to reading positions"), 1);
        log(QStringLiteral("CQaSurveyManager::onSharedMemoryInfo - handleSharedMemoryInfoPositions end"), 1);
    }
}

QString CQaSurveyManager::getSharedMemoryKey(ESharedMemory eKind)
{
    log(QStringLiteral("CQaSurveyManager::getSharedMemoryKey - Init"), 1);
    QString strKey;
    switch (eKind) {
    case SharedMemoryKey0:
    case SharedMemoryKey1:
        // Keys 0 and 1 come straight from the stored key array.
        strKey = m_strSharedMemoryKeys[eKind];
        break;
    case SelectedDepths:
        // The key is the last folder of the current survey plus the selection count:
        // "D:/s/Survey7/" with m_nSelectedDepths 3 gives "Survey7_SELECTED_DEPTHS_3".
        strKey = QDir(normalisedFolder(m_strCurrentSurvey)).dirName() + QStringLiteral("_SELECTED_DEPTHS")
            + QStringLiteral("_%1").arg(m_nSelectedDepths);
        break;
    default:
        log(QStringLiteral("CQaSurveyManager::getSharedMemoryKey - WARNING : Undefined key"), 2);
        // Unknown kinds give an empty key and skip the success line.
        return QString();
    }
    log(QStringLiteral("CQaSurveyManager::getSharedMemoryKey - OK : key was %1").arg(strKey), 1);
    return strKey;
}

// Logs and returns 0 whatever it is given. The write methods below do the same, so their
// no-argument overloads only choose the key.
int CQaSurveyManager::getSharedMemorySize(QString)
{
    log(QStringLiteral("CQaSurveyManager::getSharedMemorySize - Init"), 1);
    return 0;
}

int CQaSurveyManager::writeTrackLineSet(QString&)
{
    log(QStringLiteral("CQaSurveyManager::writeTrackLineSet - Init"), 1);
    return 0;
}

int CQaSurveyManager::writeTrackLineSet()
{
    // Track lines use key 0, position lines key 1, and selected depths a key built from the
    // current survey.
    QString strKey = m_strSharedMemoryKeys[SharedMemoryKey0];
    return writeTrackLineSet(strKey);
}

int CQaSurveyManager::writePositionLineSet(QString& strKey)
{
    log(QStringLiteral("CQaSurveyManager::writePositionLineSet - Init with key %1").arg(strKey), 1);
    return 0;
}

int CQaSurveyManager::writePositionLineSet()
{
    QString strKey = m_strSharedMemoryKeys[SharedMemoryKey1];
    return writePositionLineSet(strKey);
}

int CQaSurveyManager::writeSelectedDepths(QString&)
{
    log(QStringLiteral("CQaSurveyManager::writeSelectedDepths - Init"), 1);
    return 0;
}

int CQaSurveyManager::writeSelectedDepths()
{
    QString strKey = getSharedMemoryKey(SelectedDepths);
    return writeSelectedDepths(strKey);
}

void CQaSurveyManager::hereIsTheRubberband(QList<int>)
{
    // The rubberband points are ignored; only a position-line write with key 1 follows.
    writePositionLineSet();
}

void CQaSurveyManager::requestUpdatedProcPoints()
{
    emit updatePreviousRubberbandSectionSig();
}

void CQaSurveyManager::writePositionLineSetSlot()
{
    // Only emits rubberBandRequested; nothing is written here.
    emit rubberBandRequested();
}

void CQaSurveyManager::sendQaDatagram(QString strText)
{
    // No command is sent: each line is logged as a warning, with surrounding whitespace and the
    // trailing line ending trimmed.
    log(QStringLiteral("CQaSurveyManager::sendQaDatagram - WARNING : No transport for QA commands, dropped: %1")
            .arg(strText.trimmed()),
        2);
}

void CQaSurveyManager::regionToFile(QRect oArea, QString strPath)
{
    // The maxima are left plus width and top plus height: QRect(10, 20, 100, 50) gives XMIN=10,
    // XMAX=110, YMIN=20, YMAX=70.
    sendQaDatagram(QStringLiteral("$PQQEL,SAVE_PROCPOINTS,PATH=%1,XMIN=%2,XMAX=%3,YMIN=%4,YMAX=%5\n\r")
                       .arg(strPath)
                       .arg(oArea.left())
                       .arg(oArea.left() + oArea.width())
                       .arg(oArea.top())
                       .arg(oArea.top() + oArea.height()));
}

void CQaSurveyManager::fileToRegion(QString strPath)
{
    // Only the path is sent, with the same line ending as SAVE_PROCPOINTS.
    sendQaDatagram(QStringLiteral("$PQQEL,LOAD_PROCPOINTS,PATH=%1\n\r").arg(strPath));
}
