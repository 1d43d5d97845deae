/*
 * Runs one hand-off at a time through the stages Indexing, Generating and Reading. start picks the
 * raw folder and either reuses a finished coverage index or runs the index tool; afterIndexTool
 * writes the list of matching raw files and the crop polygon; startGenerator launches the
 * generator once replaced ones have ended; gePointData polls until it exits; readBack reads its
 * output files on a worker thread. Each run is numbered by m_nRun, and every queued callback,
 * timer and process handler compares its captured number (and the stage), so work belonging to a
 * replaced run is dropped. finish returns to Idle, clears the wait cursor and emits finished.
 */
#include "MapView/PointCloudHandOff.h"

#include "MapView/PointCloudFiles.h"
#include "MapView/PointCloudProjection.h"
#include "MapView/QaSurveyManager.h"

#include "Common/GuiIni.h"
#include "OrlexViewer/Prompter.h"
#include "Projection/Projection.h"
#include "SurveyUtils/QelGeoJSON.h"
#include "SurveyUtils/SurveyData.h"
#include "SurveyUtils/UserObjs.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Shared by every hand-off: start empties its files, the process list and crop polygon are written
// into it, and the generator is given it with -d.
const QString s_strWorkFolder = QStringLiteral("C:/TEMP/QXPoint");
const QString s_strOutputFolder = s_strWorkFolder + QStringLiteral("/output");
const QString s_strProcessList = s_strWorkFolder + QStringLiteral("/Processfiles.txt");
const QString s_strCropPolygon = s_strWorkFolder + QStringLiteral("/cropPolygon.json");
const QString s_strIndexTool = QStringLiteral("CovTrackIdx.exe");
const QString s_strGenerator = QStringLiteral("QxallPointCloudGenerator.exe");
const QString s_strLoading = QStringLiteral("Loading point data. Please wait....");

// Paths are built with forward slashes and turned into the platform form only where a file or a
// process sees them.
QString native(const QString& strPath)
{
    return platform::toNativePath(strPath);
}

bool folderExists(const QString& strPath)
{
    return !strPath.isEmpty() && QFileInfo(native(strPath)).isDir();
}

QString indexFolder(const QString& strRawFolder)
{
    return strRawFolder + QStringLiteral("/index");
}

// The marker of an index whose tool finished.
QString indexFinishedMarker(const QString& strRawFolder)
{
    return indexFolder(strRawFolder) + QLatin1Char('/') + QLatin1String(pointcloud::kIndexFinishedMarker);
}

// Deletes the files (not the folders) of a folder whose names hold a dot.
void removeFiles(const QString& strFolder)
{
    // Hidden files are listed too; the result of remove is not checked, so a file that cannot be
    // deleted simply stays.
    QDir oDir(native(strFolder));
    for (const QString& strName : oDir.entryList({QStringLiteral("*.*")}, QDir::Files | QDir::Hidden))
        oDir.remove(strName);
}

// How often and how long a new generator waits for the ones it replaces to end.
constexpr int kEarlierPollMs = 50;
// Once the new generator has waited this long, end() is asked of every earlier one on each 50 ms
// poll, not just once.
constexpr qint64 kEarlierSoftEndMs = 5000;

// The process-wide projection, many points under one lock.
pointcloud::Projector processProjection()
{
    // The projection is looked up on each call, so the current one is used; with none, -1 reports
    // that no point was converted at all.
    return [](std::size_t nCount, const double* pdLatitudes, const double* pdLongitudes, double* pdNorths,
              double* pdEasts) {
        CProjection* poProjection = CProjection::instance();
        return poProjection ? poProjection->toProjectedBatch(nCount, pdLatitudes, pdLongitudes, pdNorths, pdEasts) : -1;
    };
}

} // namespace

// Kept across hand-offs and instances; rawFolder falls back on it when the survey's own folder is
// missing.
QString CPointCloudHandOff::s_strRememberedRawFolder;

CPointCloudHandOff::CPointCloudHandOff(QObject* poParent) : QObject(poParent)
{
    // Lets PointList travel through queued connections of pointsReady.
    qRegisterMetaType<PointList>();
    m_poIndexTimer = new QTimer(this);
    m_poIndexTimer->setSingleShot(true);
    // A tool that outlives its limit is killed and the hand-off goes on with whatever index
    // exists. afterIndexTool switches the stage to Generating, so the finished signal caused by
    // the kill is ignored by runIndexTool's handler.
    connect(m_poIndexTimer, &QTimer::timeout, this, [this] {
        qWarning().noquote() << QStringLiteral("%1 did not end within %2 s; going on without it")
                                    .arg(s_strIndexTool)
                                    .arg(m_nIndexToolLimitMs / 1000);
        if (m_poIndexTool)
            m_poIndexTool->kill();
        afterIndexTool();
    });
    m_poPollTimer = new QTimer(this);
    m_poPollTimer->setSingleShot(true);
    // Single-shot and restarted by gePointData itself, so a poll never overlaps the previous one.
    connect(m_poPollTimer, &QTimer::timeout, this, &CPointCloudHandOff::gePointData);
}

CPointCloudHandOff::~CPointCloudHandOff()
{
    // The worker thread uses this object, so it is cancelled and joined before anything else is
    // torn down.
    stopWorker();
    if (m_poIndexTool) {
        // Disconnected before the kill, so the finished signal of the dying tool reaches no
        // handler of an object being destroyed.
        m_poIndexTool->disconnect(this);
        m_poIndexTool->kill();
        m_poIndexTool->waitForFinished(1000);
    }
    if (m_bWaitCursor)
        QGuiApplication::restoreOverrideCursor();
}

void CPointCloudHandOff::stopWorker()
{
    // The worker checks the flag only between files, so join waits for the file being read. The
    // flag is cleared afterwards so the next worker does not stop at once.
    m_bCancel = true;
    if (m_oWorker.joinable())
        m_oWorker.join();
    m_bCancel = false;
}

void CPointCloudHandOff::start(const QRectF& oSelection)
{
    qDebug() << "Starting CMapView2D::getPointsFromGrid";
    // The folder is asked for first: cancelled, the hand-off still running goes on.
    const QString strRawFolder = rawFolder();
    if (strRawFolder.isEmpty())
        return;
    // A new selection replaces the one still running.
    ++m_nRun;
    // With m_nRun raised, callbacks already queued for the old run find a different number and do
    // nothing; its worker, timers and index tool are then stopped in turn.
    stopWorker();
    m_poIndexTimer->stop();
    m_poPollTimer->stop();
    if (m_poIndexTool) {
        m_poIndexTool->disconnect(this);
        m_poIndexTool->kill();
        m_poIndexTool->waitForFinished(1000);
        m_poIndexTool.reset();
    }
    if (m_bWaitCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_bWaitCursor = false;
    }
    // Idle until the index step sets Indexing or Generating, so a late callback of the old run
    // also finds the wrong stage.
    m_nStage = Stage::Idle;
    // The generator of the hand-off given up would write into the folders of this one.
    if (m_oGenerator.end(true))
        m_lstEarlierGenerators.push_back(std::move(m_oGenerator));
    m_oGenerator = platform::ProcessHandle();
    m_nEarlierWaitStartMs = 0;

    // normalized makes width and height non-negative, so topLeft holds the smaller x and y
    // whichever corner the drag started from.
    m_oSelection = oSelection.normalized();
    m_strRawFolder = strRawFolder;

    emit statusText(s_strLoading, 10000);
    // Clearing the work folder removes the previous process list and crop polygon before new ones
    // are written.
    removeFiles(s_strWorkFolder);
    // An index counts once its tool has finished; one ended half-way is built again.
    if (QFileInfo(native(indexFinishedMarker(m_strRawFolder))).isFile())
        afterIndexTool();
    else
        runIndexTool();
}

QString CPointCloudHandOff::rawFolder()
{
    // Candidates in order: the survey's folder under the raw data root, then the folder remembered
    // from earlier, then a folder the operator picks in a dialog.
    CQaSurveyManager* poManager = CQaSurveyManager::instance();
    const QString strSurveyName = QLatin1Char('/') + poManager->getSurveyName();
    qDebug().noquote() << "getPointsFromGrid survey name: " + strSurveyName;
    const QString strCandidate = QString::fromStdString(CSurveyData().getRawDataRoot()) + strSurveyName;
    qDebug().noquote() << "getPointsFromGrid raw path: " + strCandidate;
    if (folderExists(strCandidate))
        return strCandidate;
    if (folderExists(s_strRememberedRawFolder))
        return s_strRememberedRawFolder;

    const QString strGroup = QLatin1String(GuiIni::GroupGeneralDefs);
    const QString strSetting = GuiIni::value(strGroup, QStringLiteral("RawPath"), QStringLiteral("C:/qeldata")).toString();
    // Remembered before the dialog: when the setting names an existing folder, the next call
    // returns it without asking, even if this dialog is cancelled.
    s_strRememberedRawFolder = strSetting;
    QString strStart = strSetting;
    // The dialog opens one level above an existing folder, so folders beside it can be picked; a
    // folder that does not exist is offered as it stands.
    if (folderExists(strSetting)) {
        QDir oDir(native(strSetting));
        oDir.cdUp();
        strStart = oDir.path();
    } else {
        strStart = native(strSetting);
    }
    const QString strChosen =
        CPrompter::current().existingDirectory(nullptr, QStringLiteral("Select Rawdata Directory"), strStart);
    if (strChosen.isEmpty())
        return QString();
    GuiIni::setValue(strGroup, QStringLiteral("RawPath"), strChosen);
    // The operator's choice is the one to fall back on next time.
    s_strRememberedRawFolder = strChosen;
    return strChosen;
}

void CPointCloudHandOff::runIndexTool()
{
    m_nStage = Stage::Indexing;
    const QString strProgram = QDir::current().filePath(s_strIndexTool);
    // The tool gets the raw folder, the current survey and the word notrack; strCommand only
    // serves the log messages.
    const QStringList lstArguments{native(m_strRawFolder),
                                   native(CQaSurveyManager::instance()->getCurrentSurvey()), QStringLiteral("notrack")};
    const QString strCommand = QStringLiteral("./") + s_strIndexTool + QLatin1Char(' ') + lstArguments.join(QLatin1Char(' '));
    // Waited for without blocking the window: the rest follows when it ends.
    m_poIndexTool = std::make_unique<QProcess>();
    m_poIndexTool->setProgram(strProgram);
    m_poIndexTool->setArguments(lstArguments);
    m_poIndexTool->setProcessChannelMode(QProcess::ForwardedChannels);
    // Captured so that a tool of a replaced run, finishing late, is ignored.
    const int nRun = m_nRun;
    connect(m_poIndexTool.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, nRun, strCommand](int nCode, QProcess::ExitStatus eStatus) {
                if (nRun != m_nRun || m_nStage != Stage::Indexing)
                    return;
                // Only a normal exit with code 0 writes the marker; otherwise the index is used as
                // it is for this run and built again next time.
                if (eStatus != QProcess::NormalExit || nCode != 0)
                    qDebug().noquote() << "Failed to launch " + strCommand;
                else
                    markIndexFinished();
                afterIndexTool();
            });
    connect(m_poIndexTool.get(), &QProcess::errorOccurred, this, [this, nRun, strCommand](QProcess::ProcessError eError) {
        // Only FailedToStart is handled here, since no finished signal follows it; a crash still
        // arrives through finished, and a hang through the index timer.
        if (eError != QProcess::FailedToStart || nRun != m_nRun || m_nStage != Stage::Indexing)
            return;
        qDebug().noquote() << "Failed to launch " + strCommand;
        afterIndexTool();
    });
    // Started before the process, so a start that hangs is covered too.
    m_poIndexTimer->start(m_nIndexToolLimitMs);
    platform::closeOpenFilesOnExec();
    m_poIndexTool->start();
}

void CPointCloudHandOff::markIndexFinished()
{
    // A tool that made no index folder is run again next time.
    if (!folderExists(indexFolder(m_strRawFolder)))
        return;
    // The line holds the tool name and the UTC time; start only checks that the marker file
    // exists.
    const QByteArray baLine =
        QStringLiteral("%1 finished %2\n").arg(s_strIndexTool, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)).toUtf8();
    QFile oMarker(native(indexFinishedMarker(m_strRawFolder)));
    if (!oMarker.open(QIODevice::WriteOnly | QIODevice::Truncate) || oMarker.write(baLine) != baLine.size())
        qWarning().noquote() << "CMapView2D::getPointsFromGrid(): Unable to write " + oMarker.fileName()
                                    + "; the coverage index is built again next time";
}

void CPointCloudHandOff::afterIndexTool()
{
    // Every way in (tool finished, failed to start, timed out, finished index reused) ends the
    // index stage, so the timer is no longer needed.
    m_poIndexTimer->stop();
    m_nStage = Stage::Generating;
    // The selection is in metres, the coverage test in centimetres: a selection from (10.5, 20) to
    // (30, 40.25) becomes (1050, 2000) to (3000, 4025).
    const QRectF oTestRect(m_oSelection.topLeft() * 100.0, m_oSelection.bottomRight() * 100.0);
    const pointcloud::Projector fnProject = processProjection();

    QString strProcessList;
    // Subfolders are searched too; a missing index folder yields no files and an empty process
    // list.
    QDirIterator oFiles(native(indexFolder(m_strRawFolder)), {QStringLiteral("*.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
    while (oFiles.hasNext()) {
        const QString strPath = oFiles.next();
        QFile oFile(strPath);
        // A file that cannot be used is passed over; the others still count.
        if (!oFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qWarning().noquote() << "CMapView2D::getPointsFromGrid(): Unable to open coveragefile: " + strPath;
            continue;
        }
        switch (pointcloud::testCoverageIndex(oFile.readAll(), oTestRect, fnProject)) {
        case pointcloud::IndexVerdict::NotAnObject:
            qWarning().noquote() << "CMapView2D::getPointsFromGrid(): Unable to create jsonDocument. " + strPath;
            continue;
        case pointcloud::IndexVerdict::EmptyObject:
            qWarning().noquote() << "CMapView2D::getPointsFromGrid(): json object is empty. " + strPath;
            continue;
        case pointcloud::IndexVerdict::Matched:
            // The name up to its first dot gives the raw file: "line12.json" adds "line12.qxall,"
            // and "a.b.json" adds "a.qxall,"; every entry, the last too, ends with a comma.
            strProcessList += QFileInfo(strPath).fileName().section(QLatin1Char('.'), 0, 0) + QStringLiteral(".qxall,");
            break;
        case pointcloud::IndexVerdict::Unmatched:
            break;
        }
    }

    QDir().mkpath(native(s_strWorkFolder));
    QFile oList(native(s_strProcessList));
    // Opened for appending, but start has emptied the work folder, so the file holds only this
    // run's list.
    if (!oList.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning().noquote() << "CMapView2D::getPointsFromGrid(): Unable to open Processfile: " + s_strProcessList;
        finish();
        return;
    }
    oList.write(strProcessList.toLocal8Bit());
    oList.close();

    // The crop polygon: the selection's corners in degrees, in the order the generator expects.
    // Without it the generator would crop with whatever polygon lies there (an earlier
    // selection's): nothing is started, and the status line says why.
    const auto refuse = [this](const QString& strWhy) {
        qWarning().noquote() << "CMapView2D::getPointsFromGrid(): " + strWhy;
        emit statusText(QStringLiteral("No point data loaded: ") + strWhy, 0);
        finish();
    };
    CProjection* poProjection = CProjection::instance();
    // Corner order: left-bottom, right-bottom, right-top, left-top, in metres.
    const QPointF aCorners[] = {{m_oSelection.left(), m_oSelection.bottom()},
                                {m_oSelection.right(), m_oSelection.bottom()},
                                {m_oSelection.right(), m_oSelection.top()},
                                {m_oSelection.left(), m_oSelection.top()}};
    CQelGeoJSON oPolygon;
    oPolygon.m_nType = CQelGeoJSON::POLYGON;
    for (const QPointF& oCorner : aCorners) {
        double dLatitude = 0;
        double dLongitude = 0;
        // toGeographic takes north then east in centimetres, hence y before x and the factor 100;
        // any non-zero result refuses the whole selection.
        if (!poProjection || poProjection->toGeographic(100.0 * oCorner.y(), 100.0 * oCorner.x(), dLatitude, dLongitude) != 0) {
            refuse(QStringLiteral("the selection cannot be converted to degrees."));
            return;
        }
        // Longitude is stored before latitude, each narrowed to float.
        oPolygon.m_vfPoints.push_back(static_cast<float>(dLongitude));
        oPolygon.m_vfPoints.push_back(static_cast<float>(dLatitude));
    }
    CUserObjs oCollection;
    oCollection.addObject(oPolygon);
    if (!oCollection.writeGeoJson(native(s_strCropPolygon))) {
        refuse(QStringLiteral("unable to write the selection to %1.").arg(native(s_strCropPolygon)));
        return;
    }

    // Only under a QGuiApplication; a plain QCoreApplication has no cursor to override.
    // m_bWaitCursor keeps one override per hand-off, so finish restores it once.
    if (!m_bWaitCursor && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_bWaitCursor = true;
    }
    startGenerator();
    qDebug() << "Finshed CMapView2D::getPointsFromGrid";
}

bool CPointCloudHandOff::earlierGeneratorsRunning()
{
    // Erase-remove keeps only handles still running, so the list empties once all earlier
    // generators have ended.
    m_lstEarlierGenerators.erase(std::remove_if(m_lstEarlierGenerators.begin(), m_lstEarlierGenerators.end(),
                                                [](const platform::ProcessHandle& oRun) { return !oRun.isRunning(); }),
                                 m_lstEarlierGenerators.end());
    return !m_lstEarlierGenerators.empty();
}

void CPointCloudHandOff::startGenerator()
{
    // The folders are emptied and the generator started once the replaced ones have ended;
    // one that does not end when asked is killed.
    if (earlierGeneratorsRunning()) {
        const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
        // The wait is timed from the first call of this run; start resets the start time to 0.
        if (m_nEarlierWaitStartMs == 0)
            m_nEarlierWaitStartMs = nNow;
        if (nNow - m_nEarlierWaitStartMs > kEarlierSoftEndMs)
            for (const platform::ProcessHandle& oRun : m_lstEarlierGenerators)
                oRun.end();
        const int nRun = m_nRun;
        // Polls again after 50 ms; the check drops the call if the run was replaced or ended
        // meanwhile.
        QTimer::singleShot(kEarlierPollMs, this, [this, nRun] {
            if (nRun == m_nRun && m_nStage == Stage::Generating)
                startGenerator();
        });
        return;
    }
    // Logged with forward slashes; the arguments actually passed below are the native forms.
    const QStringList lstShown{QStringLiteral("-f"), m_strRawFolder + QLatin1Char('/'), QStringLiteral("-o"),
                               s_strOutputFolder, QStringLiteral("-d"), s_strWorkFolder};
    qInfo().noquote() << s_strGenerator + QLatin1Char(' ') + lstShown.join(QLatin1Char(' '));
    QDir().mkpath(native(s_strOutputFolder));
    // Emptied only now that no earlier generator writes into it, so readBack sees this run's files
    // alone.
    removeFiles(s_strOutputFolder);

    platform::StartOptions oOptions;
    oOptions.program = platform::findOnPath(s_strGenerator);
    oOptions.arguments = QStringList{QStringLiteral("-f"), native(m_strRawFolder) + QLatin1Char('/'), QStringLiteral("-o"),
                          native(s_strOutputFolder), QStringLiteral("-d"), native(s_strWorkFolder)};
    // A generator not found on the path is treated like one that fails to start.
    const std::optional<qint64> nPid = oOptions.program.isEmpty() ? std::nullopt : platform::startDetached(oOptions);
    if (!nPid) {
        qWarning() << "Failed to start Point Cloud Process. Unable to continue.";
        finish();
        return;
    }
    m_oGenerator = platform::ProcessHandle(*nPid);
    // The time limit in gePointData counts from here; the default 30 minutes at a 3000 ms poll is
    // about 600 polls.
    m_nGeneratorStartMs = QDateTime::currentMSecsSinceEpoch();
    m_poPollTimer->start(m_nPollMs);
}

void CPointCloudHandOff::gePointData()
{
    // A poll left over from a run that was finished or replaced does nothing.
    if (m_nStage != Stage::Generating)
        return;
    // Every generator this hand-off started counts (those of hand-offs it replaced too), not
    // one started by anybody else.
    if (m_oGenerator.isRunning() || earlierGeneratorsRunning()) {
        if (QDateTime::currentMSecsSinceEpoch() - m_nGeneratorStartMs > m_nGeneratorLimitMs) {
            qWarning().noquote() << QStringLiteral("%1 did not finish within %2 s; no points are loaded")
                                        .arg(s_strGenerator)
                                        .arg(m_nGeneratorLimitMs / 1000);
            // Only this run's generator is ended here; earlier handles stay in their list.
            m_oGenerator.end(true);
            emit statusText(QStringLiteral("Point cloud generator did not finish."), 0);
            finish();
            return;
        }
        qDebug().noquote() << s_strGenerator + QStringLiteral(" still running. Retry in 3 secs");
        emit statusText(s_strLoading, 3000);
        m_poPollTimer->start(m_nPollMs);
        return;
    }
    readBack();
}

void CPointCloudHandOff::readBack()
{
    qDebug() << "Process all point files...";
    const QDir oOutput(native(s_strOutputFolder));
    // Sorted by name, so the alphabetically first file is the one sent with bNewBuffer true.
    const QStringList lstFiles = oOutput.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    if (lstFiles.isEmpty()) {
        qWarning() << "Warning: No point data files found!";
        emit statusText(QStringLiteral("Warning: No point data files found!"), 0);
        finish();
        return;
    }
    QString strWarning;
    // Read once per hand-off from the MAXPOINTS environment variable.
    const long long nLimit = pointcloud::pointLimit(std::getenv("MAXPOINTS"), &strWarning);
    if (!strWarning.isEmpty())
        qWarning().noquote() << strWarning;

    // Set before the projection check; finish puts the stage back to Idle on failure.
    m_nStage = Stage::Reading;
    QStringList lstPaths;
    for (const QString& strName : lstFiles)
        lstPaths << oOutput.filePath(strName);
    CProjection* poProjection = CProjection::instance();
    if (!poProjection || !poProjection->isValid()) {
        qWarning() << "No valid projection: the point data cannot be placed";
        emit statusText(QStringLiteral("No valid projection: the point data cannot be placed"), 0);
        finish();
        return;
    }
    // Built from the source and target CRS of the process projection for use on the worker thread,
    // in place of the lock-sharing processProjection.
    const pointcloud::Projector fnProject = pointcloud::copiedProjection(poProjection->sourceCrs(), poProjection->targetCrs());
    const int nRun = m_nRun;
    // Read and projected off the window's thread; each file's points come back to it.
    m_oWorker = std::thread([this, lstPaths, nLimit, nRun, fnProject] {
        // Counted over all files, so the limit applies to the whole hand-off, not to each file.
        long long nLinesRead = 0;
        bool bFirst = true;
        for (const QString& strPath : lstPaths) {
            if (m_bCancel)
                return;
            // Each file's points go to the window's thread as soon as they are read; the shared
            // pointer carries them without copying the vector.
            PointList poPoints = std::make_shared<const std::vector<double>>(
                pointcloud::readPointFile(strPath, nLinesRead, nLimit, fnProject));
            QMetaObject::invokeMethod(
                this,
                [this, nRun, bFirst, poPoints = std::move(poPoints)]() {
                    // Points of a replaced run are dropped here, on the window's thread.
                    if (nRun == m_nRun)
                        emit pointsReady(poPoints, bFirst);
                },
                Qt::QueuedConnection);
            // Only the first file starts a new buffer; later ones add to it.
            bFirst = false;
        }
        QMetaObject::invokeMethod(
            this,
            [this, nRun] {
                if (nRun != m_nRun)
                    return;
                // By now the worker has at most its return left, so the join is short; a replaced
                // run's worker is joined by stopWorker instead.
                if (m_oWorker.joinable())
                    m_oWorker.join();
                finish();
            },
            Qt::QueuedConnection);
    });
}

void CPointCloudHandOff::finish()
{
    // Idle makes any late poll or generator callback return at once.
    m_nStage = Stage::Idle;
    if (m_bWaitCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_bWaitCursor = false;
    }
    // Emitted on every end, whether points were loaded or not.
    emit finished();
}
