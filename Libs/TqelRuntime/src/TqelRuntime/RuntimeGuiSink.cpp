/*
 * Carries calls of the runtime thread to objects of the GUI thread. The base class gives two
 * default methods. CPostingGuiSink picks one of four routes per call. Ship-model calls go straight
 * to the live ship model when no ship job is queued, and otherwise behind the queued ones. Plan,
 * view and survey commands go to the ordered queue under a kind and key. Map moves and
 * dynamic-object batches go through postLatest, which keeps the newest request per kind and limits
 * its rate, and warnings go through a bounded post. All counters and queues are shared_ptr state
 * that posted lambdas copy.
 */
#include "TqelRuntime/RuntimeGuiSink.h"

#include "Common/CorvPaths.h"
#include "MapView/MapView2D.h"
#include "MapView/QaMapViewManager.h"
#include "MapView/QaSurveyManager.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"

#include "QtAppFramework/PeerLineGate.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/UlmaRuntimeLive.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include "platform/paths.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <utility>

namespace {

// The name every COrlexViewer::instance call in this file looks the 3-D view up by.
const char* const s_szViewerName = "dremm";

template <typename F>
void post(F&& fnCall)
{
    // A queued call on the application object runs the functor from that object's event loop; with
    // no application object the call is dropped unrun.
    if (QCoreApplication* poApp = QCoreApplication::instance())
        QMetaObject::invokeMethod(poApp, std::forward<F>(fnCall), Qt::QueuedConnection);
}

// Warning boxes of the runtime link still open (GUI thread), and the warnings not shown since the
// last box opened.
struct OpenWarnings {
    // A QPointer turns null when its box deletes itself on close, which the pruning below relies
    // on.
    QList<QPointer<QMessageBox>> lstBoxes;
    // Reset when a new box opens, so it counts only warnings suppressed since then.
    quint64 nNotShown = 0;
};

OpenWarnings& openWarnings()
{
    // Built on first use and touched only from the GUI thread.
    static OpenWarnings s_oOpen;
    return s_oOpen;
}

void showBoundedWarning(const QString& strTitle, const QString& strText)
{
    OpenWarnings& oOpen = openWarnings();
    // Boxes already deleted or hidden no longer count toward the limit or match duplicates.
    oOpen.lstBoxes.erase(std::remove_if(oOpen.lstBoxes.begin(), oOpen.lstBoxes.end(),
                                        [](const QPointer<QMessageBox>& poBox) { return !poBox || !poBox->isVisible(); }),
                         oOpen.lstBoxes.end());
    for (const QPointer<QMessageBox>& poBox : qAsConst(oOpen.lstBoxes)) {
        // The same title and text raises the open box instead of stacking a copy.
        if (poBox->windowTitle() == strTitle && poBox->text() == strText) {
            poBox->raise();
            return;
        }
    }
    // The list is not empty here, so last() is the newest box; with 4 boxes open, two more
    // warnings make it read "2 more warnings were not shown".
    if (oOpen.lstBoxes.size() >= CPostingGuiSink::kMaxOpenWarnings) {
        // The text is in the log already; the newest box counts what was not shown.
        ++oOpen.nNotShown;
        oOpen.lstBoxes.last()->setInformativeText(
            QStringLiteral("%1 more warnings were not shown (see the log).").arg(oOpen.nNotShown));
        return;
    }
    oOpen.nNotShown = 0;
    // Not modal: the GUI goes on while the box is open.
    auto* poBox = new QMessageBox(QMessageBox::Warning, strTitle, strText, QMessageBox::Ok);
    // A message box is application modal unless told otherwise, and would then keep the main
    // window from closing.
    poBox->setWindowModality(Qt::NonModal);
    // Markup characters in the text are shown as they are, not read as rich text.
    poBox->setTextFormat(Qt::PlainText);
    // The box deletes itself once closed; nothing here deletes it.
    poBox->setAttribute(Qt::WA_DeleteOnClose);
    CPrompter::fitToTitle(*poBox);
    oOpen.lstBoxes.append(poBox);
    poBox->show();
}

} // namespace

CRuntimeGuiSink::~CRuntimeGuiSink() = default;

void CRuntimeGuiSink::followedStationChanged(const QString&) {}

// In this default, fnTaken runs right after updateProj returns, on the calling thread.
void CRuntimeGuiSink::updateProjTaken(const QString& strPath, std::function<void()> fnTaken)
{
    updateProj(strPath);
    fnTaken();
}

namespace {

// Jobs of every posting sink that wait for the GUI thread.
std::atomic<int> s_nJobsWaiting{0};

} // namespace

int CPostingGuiSink::jobsWaiting()
{
    // Counts postLatest kinds with a request waiting; the ordered queue holds a pointer to the
    // same counter.
    return s_nJobsWaiting.load();
}

// The waiting request of each kind of postLatest, and how often the kind ran in its interval.
struct CPostingGuiSink::LatestJobs {
    struct Kind {
        explicit Kind(int nPerSecond) : oWork(nPerSecond, 1000) {}
        // Admits at most nPerSecond runs per 1000 ms.
        live_detail::BoundedWork oWork; // GUI thread
        std::function<void()> fnWaiting;
        // Set from the post of a run until that run takes the request, so each kind has at most
        // one run queued or scheduled.
        bool bPosted = false;
    };
    std::mutex oMutex;
    std::map<std::string, Kind> mapKinds;

    // GUI thread: the kind's newest request, now or when its interval is over.
    static void run(const std::shared_ptr<LatestJobs>& poJobs, const std::string& strKind)
    {
        // The job is taken under the lock and run after it is released, so the job may call
        // postLatest without locking the mutex again.
        std::function<void()> fnJob;
        {
            const std::lock_guard<std::mutex> oLock(poJobs->oMutex);
            // The kind exists: postLatest inserts it before its first post and kinds are never
            // erased.
            Kind& oKind = poJobs->mapKinds.at(strKind);
            if (!oKind.oWork.admit()) {
                // Over the rate, the run is scheduled again when the interval frees; bPosted stays
                // set, so later requests only replace fnWaiting.
                QTimer::singleShot(oKind.oWork.msLeft(), QCoreApplication::instance(), [poJobs, strKind] { run(poJobs, strKind); });
                return;
            }
            // Clearing both lets the next request count itself and post a new run.
            fnJob = std::exchange(oKind.fnWaiting, nullptr);
            oKind.bPosted = false;
        }
        if (fnJob) {
            fnJob();
            // Decremented only after the job has returned, so jobsWaiting stays above zero while
            // it runs.
            --s_nJobsWaiting;
        }
    }
};

// Each lambda posted from this sink copies the shared_ptr it uses, so jobs already queued keep
// their counters and queues after the sink is destroyed.
CPostingGuiSink::CPostingGuiSink()
    : m_pnShipJobsWaiting(std::make_shared<std::atomic<int>>(0)),
      m_pnJobsWaiting(std::make_shared<std::atomic<int>>(0)),
      m_pnJobsDropped(std::make_shared<std::atomic<quint64>>(0)),
      m_poDynamic(std::make_shared<WaitingDynamicObjects>()),
      m_poLatest(std::make_shared<LatestJobs>()),
      m_poOrdered(std::make_shared<COrderedGuiJobs>(&s_nJobsWaiting))
{
}

void CPostingGuiSink::postLatest(const char* szKind, int nPerSecond, std::function<void()> fnJob)
{
    // Without an application object nothing could run the job, so it is neither stored nor
    // counted.
    if (!QCoreApplication::instance())
        return;
    const std::shared_ptr<LatestJobs> poJobs = m_poLatest;
    const std::string strKind(szKind);
    {
        const std::lock_guard<std::mutex> oLock(poJobs->oMutex);
        // nPerSecond counts only on a kind's first request; later values for that kind are
        // ignored.
        LatestJobs::Kind& oKind = poJobs->mapKinds.try_emplace(strKind, nPerSecond).first->second;
        // A waiting kind is counted once however often its request is replaced: three calls before
        // the run give one increment, and the run executes the third job.
        if (!oKind.fnWaiting)
            ++s_nJobsWaiting;
        oKind.fnWaiting = std::move(fnJob);
        // A run already posted or scheduled picks up the newest fnWaiting, so no second post.
        if (std::exchange(oKind.bPosted, true))
            return;
    }
    post([poJobs, strKind] { LatestJobs::run(poJobs, strKind); });
}

void CPostingGuiSink::postInOrder(OrderedKind eKind, const QString& strKey, std::function<void()> fnJob)
{
    // The list the ordered queue passes is dropped by this adapter.
    postInOrder(eKind, strKey, [fnJob = std::move(fnJob)](const QStringList&) { fnJob(); });
}

void CPostingGuiSink::postInOrder(OrderedKind eKind, const QString& strKey, std::function<void(const QStringList&)> fnJob)
{
    // Lane and address come from runtime_text::LineScope for the line the calling thread is
    // handling.
    m_poOrdered->post(eKind, strKey, std::move(fnJob), runtime_text::LineScope::followedLane(), runtime_text::LineScope::address());
}

bool CPostingGuiSink::admitJob(std::atomic<int>& nWaiting, const char* szWhat)
{
    // fetch_add returns the count before this job: with 4,095 waiting the job is admitted as the
    // 4,096th; with 4,096 the increment is undone and the job dropped.
    if (nWaiting.fetch_add(1) < kMaxWaitingJobs)
        return true;
    nWaiting.fetch_sub(1);
    noteDropped(szWhat);
    return false;
}

void CPostingGuiSink::noteDropped(const char* szWhat)
{
    // Logs the 1st drop and every 10,000th after it, giving totals 1, 10,001, 20,001, and only
    // when peerLineAllowed allows a control line of the followed sender.
    const quint64 nDropped = m_pnJobsDropped->fetch_add(1);
    if (nDropped % 10000 == 0 && peerLineAllowed(PeerRoad::Control, PeerSender::Followed))
        qWarning().noquote() << QStringLiteral("The GUI thread is behind the network: %1 dropped (%2 jobs dropped so far)")
                                    .arg(QLatin1String(szWhat))
                                    .arg(nDropped + 1);
}

template <typename F>
void CPostingGuiSink::postBounded(const char* szWhat, F&& fnJob)
{
    if (!QCoreApplication::instance() || !admitJob(*m_pnJobsWaiting, szWhat))
        return;
    post([pnWaiting = m_pnJobsWaiting, fnJob = std::forward<F>(fnJob)]() mutable {
        // The slot is released before the job runs; only the bound reads this counter.
        pnWaiting->fetch_sub(1);
        fnJob();
    });
}

template <typename F>
void CPostingGuiSink::postShipJob(F&& fnJob)
{
    // A GUI thread that cannot keep up loses vessel jobs beyond the bound, not its memory.
    if (!QCoreApplication::instance() || !admitJob(*m_pnShipJobsWaiting, "a vessel job"))
        return;
    post([pnWaiting = m_pnShipJobsWaiting, fnJob = std::forward<F>(fnJob)]() mutable {
        fnJob();
        // Released only after the job ran: the direct paths check this counter for zero, so a
        // direct call never overtakes a queued or running ship job.
        pnWaiting->fetch_sub(1);
    });
}

void CPostingGuiSink::showWarning(const QString& strTitle, const QString& strText)
{
    // A program without widgets logs it only.
    const QCoreApplication* poApp = QCoreApplication::instance();
    // A core application without QApplication cannot show a box.
    if (!poApp || !poApp->inherits("QApplication")) {
        qWarning().noquote() << strTitle + QStringLiteral(": ") + strText;
        return;
    }
    // Counted against kMaxWaitingJobs; on the GUI thread the number of open boxes is limited
    // again.
    postBounded("showWarning", [strTitle, strText] { showBoundedWarning(strTitle, strText); });
}

void CPostingGuiSink::updateVessel(int nEast, int nNorth, int nHeading, const QString& strName)
{
    // The call goes direct only when no ship job is queued and a live ship model exists, keeping
    // the ship model's messages in call order.
    if (m_pnShipJobsWaiting->load() == 0) {
        if (const std::shared_ptr<CShipModel> poShip = COrlexViewer::liveShipModel()) {
            poShip->updateVessel(nEast, nNorth, nHeading, strName);
            return;
        }
    }
    // The viewer is looked up when the job runs, as it may have closed meanwhile.
    postShipJob([nEast, nNorth, nHeading, strName] {
        COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName));
        if (CShipModel* poShip = poViewer ? poViewer->getShipModel() : nullptr)
            poShip->updateVessel(nEast, nNorth, nHeading, strName);
    });
}

namespace {

// A plan call of the view; what it did not carry out goes to fnRefused.
template <typename F>
void callViewOrSay(const CRuntimeGuiSink::Refusal& fnRefused, F&& fnCall)
{
    COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName));
    // An empty answer from the view means the call was carried out; any other is the reason passed
    // to fnRefused, if one was given.
    const QString strWhy = poViewer ? fnCall(*poViewer) : QStringLiteral("the 3-D view is closed");
    if (!strWhy.isEmpty() && fnRefused)
        fnRefused(strWhy);
}

} // namespace

void CPostingGuiSink::openPlanJob(const QString& strJobName, Refusal fnRefused)
{
    postInOrder(OrderedKind::Plan, QString(), [strJobName, fnRefused] {
        callViewOrSay(fnRefused, [&strJobName](COrlexViewer& oViewer) { return oViewer.openPlanJob(strJobName); });
    });
}

void CPostingGuiSink::activatePlanLine(int nLineId, Refusal fnRefused)
{
    postInOrder(OrderedKind::PlanLine, QString(), [nLineId, fnRefused] {
        callViewOrSay(fnRefused, [nLineId](COrlexViewer& oViewer) { return oViewer.activatePlanLine(nLineId); });
    });
}

void CPostingGuiSink::setLoggingState(bool bOn)
{
    postInOrder(OrderedKind::LoggingState, QString(), [bOn] {
        if (COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName)))
            poViewer->setLoggingState(bOn);
    });
}

void CPostingGuiSink::addDynamicObject(const QString& strName, const QString& strCsv)
{
    postDynamicObject(strName, strCsv, false);
}

void CPostingGuiSink::addSoundingObject(const QString& strName, const QString& strCsv)
{
    postDynamicObject(strName, strCsv, true);
}

void CPostingGuiSink::postDynamicObject(const QString& strName, const QString& strCsv, bool bSounding)
{
    // The GUI thread gets the newest state of each name and source, in one job for all that
    // wait; a flood of one source's names leaves room for the other's.
    const std::shared_ptr<WaitingDynamicObjects> poWaiting = m_poDynamic;
    // Index 0 is the main station, 1 the soundings, in anWaiting and anDropped.
    const int nSource = bSounding ? 1 : 0;
    {
        const std::lock_guard<std::mutex> oLock(poWaiting->oMutex);
        auto it = std::find_if(poWaiting->lstObjects.begin(), poWaiting->lstObjects.end(),
                               [&](const WaitingDynamicObjects::Object& oObject) {
                                   return oObject.bSounding == bSounding && oObject.strName == strName;
                               });
        // A waiting object of the same name and source only has its text replaced, keeping its
        // place and its count.
        if (it != poWaiting->lstObjects.end()) {
            it->strText = strCsv;
        } else if (poWaiting->anWaiting[nSource] >= kMaxWaitingDynamicObjects) {
            // A new name is dropped when its own source already has 1,024 waiting, even if the
            // other source has room.
            const PeerSender eSender = bSounding ? PeerSender::Other : PeerSender::Followed;
            // Postfix increment: the test sees the old count and the line the new one, so lines
            // report 1, 10,001, 20,001 drops.
            if (poWaiting->anDropped[nSource]++ % 10000 == 0 && peerLineAllowed(PeerRoad::Objects, eSender))
                qWarning().noquote() << QStringLiteral("Dynamic objects of %1 arrive faster than they are shown: %2 dropped so far")
                                            .arg(bSounding ? QStringLiteral("soundings") : QStringLiteral("the main station"))
                                            .arg(poWaiting->anDropped[nSource]);
            return;
        } else {
            poWaiting->lstObjects.push_back({strName, strCsv, bSounding});
            ++poWaiting->anWaiting[nSource];
        }
        // A batch already pending takes this object too.
        if (poWaiting->bPosted)
            return;
        poWaiting->bPosted = true;
    }
    // Each batch costs the view a message per object: a few batches a second.
    postLatest("addDynamicObject", 4, [poWaiting] {
        std::vector<WaitingDynamicObjects::Object> lstObjects;
        {
            const std::lock_guard<std::mutex> oLock(poWaiting->oMutex);
            // The whole list is swapped out and counts and flag reset under the lock, so objects
            // arriving during the view calls start the next batch.
            lstObjects.swap(poWaiting->lstObjects);
            poWaiting->anWaiting[0] = poWaiting->anWaiting[1] = 0;
            poWaiting->bPosted = false;
        }
        // Objects reach the view in arrival order, with the lock released.
        if (COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName)))
            for (const WaitingDynamicObjects::Object& oObject : lstObjects)
                poViewer->addDynamicObject(oObject.strName, oObject.strText,
                                           oObject.bSounding ? COrlexViewer::DynamicSource::Sounding : COrlexViewer::DynamicSource::Station);
    });
}

void CPostingGuiSink::setCorridorWidth(float fWidth)
{
    postInOrder(OrderedKind::CorridorWidth, QString(), [fWidth] {
        if (COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName)))
            poViewer->setCorridorWidth(fWidth);
    });
}

void CPostingGuiSink::updateProj(const QString& strPath)
{
    // The file path is the job's key in the ordered queue.
    postInOrder(OrderedKind::ViewProjection, strPath, [strPath] {
        if (COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName)))
            poViewer->updateProj(strPath);
    });
}

void CPostingGuiSink::updateProjTaken(const QString& strPath, std::function<void()> fnTaken)
{
    // Called when the job has run, or when it is dropped (a later one of the same file took its
    // place, or the queue closed).
    const std::shared_ptr<void> poTaken(nullptr, [fnTaken = std::move(fnTaken)](void*) { fnTaken(); });
    // The job holds a copy of poTaken; when the last copy is destroyed, after running or on being
    // dropped, the deleter calls fnTaken once, on whichever thread destroys it.
    postInOrder(OrderedKind::ViewProjection, strPath, [strPath, poTaken] {
        if (COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName)))
            poViewer->updateProj(strPath);
    });
}

void CPostingGuiSink::updateCorvAddr(const QString& strAddress)
{
    postInOrder(OrderedKind::DisplayGroup, QString(), [strAddress] {
        if (COrlexViewer* poViewer = COrlexViewer::instance(QLatin1String(s_szViewerName)))
            poViewer->updateCorvAddr(strAddress);
    });
}

void CPostingGuiSink::moveToVessel(bool bMoveClicked, int nNorthOffset, int nEastOffset)
{
    // A move asked for by a click is not replaced by a follow move.
    postLatest(bMoveClicked ? "moveToVessel(clicked)" : "moveToVessel", 4, [bMoveClicked, nNorthOffset, nEastOffset] {
        if (CMapView2D* poView = CQaMapViewManager::instance()->getMapView2D())
            poView->moveToVessel(bMoveClicked, nNorthOffset, nEastOffset);
    });
}

void CPostingGuiSink::addTvgplObject(const QString& strKind)
{
    postInOrder(OrderedKind::PlanningObject, QString(), [strKind] {
        if (CMapView2D* poMap = CQaMapViewManager::instance()->getMapView2D())
            poMap->addTvgplObject(strKind);
    });
}

void CPostingGuiSink::selectTvgplObjects(const QString& strDatagram)
{
    postInOrder(OrderedKind::PlanningSelection, QString(), [strDatagram] {
        if (CMapView2D* poMap = CQaMapViewManager::instance()->getMapView2D())
            poMap->selectTvgplObjects(strDatagram);
    });
}

void CPostingGuiSink::surveyLoadGrid(const QString& strFolder, bool bRealTime)
{
    postInOrder(OrderedKind::SurveyOpen, strFolder, [strFolder, bRealTime] {
        if (CQaSurveyManager* poManager = CQaSurveyManager::instance())
            poManager->surveyLoadGrid(strFolder, bRealTime);
    });
}

void CPostingGuiSink::closeAllSurveys()
{
    // lstOpens holds the folders of survey opens this close made obsolete.
    postInOrder(OrderedKind::SurveysClose, QString(), std::function<void(const QStringList&)>([](const QStringList& lstOpens) {
        CQaSurveyManager* poManager = CQaSurveyManager::instance();
        if (!poManager)
            return;
        // The last open this close made obsolete would have set its survey's projection.
        COrlexViewer* poViewer = COrlexViewer::existingInstance();
        COrlexDataManager* poData = poViewer ? poViewer->getDataManager() : nullptr;
        // A folder the data manager already has is skipped; without a data manager every folder
        // gets its projection.
        for (const QString& strFolder : lstOpens)
            if (!poData || poData->findSurvey(strFolder).isEmpty())
                poManager->initProjection(strFolder + QStringLiteral("/qel_projv6.txt"), QStringLiteral("QEL_Projection"), strFolder);
        poManager->closeAllSurveys();
    }));
}

// The live survey's jobs never create the controller: before it exists there is no view to feed.
void CPostingGuiSink::pushDepthTail(std::vector<double>&& adPoints, const QString& strTailName)
{
    // Making a tail's point buffer reads the controller: the GUI thread's work.
    if (m_pnShipJobsWaiting->load() == 0) {
        const std::shared_ptr<CShipModel> poShip = COrlexViewer::liveShipModel();
        // When pushToExistingTail returns false, the points go to the GUI thread instead.
        if (poShip && poShip->pushToExistingTail(adPoints, strTailName))
            return;
    }
    // adPoints is moved only here, once the direct attempt no longer needs it.
    postShipJob([adPoints = std::move(adPoints), strTailName]() mutable {
        COrlexViewer* poViewer = COrlexViewer::existingInstance();
        CShipModel* poShip = poViewer ? poViewer->getShipModel() : nullptr;
        // Tail colour mode 0 switches the depth tail off.
        if (poShip && poShip->tailColorMode() != 0)
            poShip->pushDepthTail(adPoints, strTailName);
    });
}

void CPostingGuiSink::addPositionDatagram(const QByteArray& baDatagram)
{
    if (m_pnShipJobsWaiting->load() == 0) {
        if (const std::shared_ptr<CShipModel> poShip = COrlexViewer::liveShipModel()) {
            poShip->addPositionDatagram(baDatagram.constData(), baDatagram.size());
            return;
        }
    }
    postShipJob([baDatagram] {
        COrlexViewer* poViewer = COrlexViewer::existingInstance();
        if (CShipModel* poShip = poViewer ? poViewer->getShipModel() : nullptr)
            poShip->addPositionDatagram(baDatagram.constData(), baDatagram.size());
    });
}

void CPostingGuiSink::followedStationChanged(const QString& strStation)
{
    // The ordered queue decides from this which sender's waiting commands go first.
    m_poOrdered->follow(strStation);
}

// Runs on the GUI thread in sender order, with the projection file as its key.
void CPostingGuiSink::applySurveyProjection(const QString& strProjFile, const QString& strSurveyFolder,
                                            std::function<void(const QString&)> fnUse)
{
    // As many a second as the projection texts of the main station are tried.
    postInOrder(OrderedKind::SurveyProjection, strProjFile,
                std::function<void(const QStringList&)>([strProjFile, strSurveyFolder, fnUse = std::move(fnUse)](const QStringList& lstReplaced) {
        // The job's lines are bounded as its sender's (the ordered queue's work scope).
        const auto note = [](QtMsgType eType, const QString& strText) {
            (eType == QtInfoMsg ? qInfo() : eType == QtWarningMsg ? qWarning() : qDebug()).noquote() << strText;
        };
        // lstReplaced holds the projection files of the jobs this one took the place of.
        CQaSurveyManager* poManager = CQaSurveyManager::instance();
        // The projections this one took the place of would have closed the surveys too.
        const bool bDiffers = poManager->differsFromLoadedProjection(strProjFile)
                              || std::any_of(lstReplaced.begin(), lstReplaced.end(), [poManager](const QString& strFile) {
                                     return poManager->differsFromLoadedProjection(strFile);
                                 });
        // E.g. surveys were loaded under A; this job is for A but replaced one for B, which
        // differs, so the surveys close as B's job would have closed them.
        if (bDiffers) {
            note(QtInfoMsg, QStringLiteral("CUlmaRuntime::Proj diff, closing survey"));
            poManager->closeAllSurveys();
        }
        note(QtInfoMsg, QStringLiteral("CUlmaRuntime::Before init projection lib"));
        // initProjection returns true when the projection is invalid.
        const bool bFailed = poManager->initProjection(strProjFile, QStringLiteral("QEL_Projection"), strSurveyFolder);
        note(QtInfoMsg, QStringLiteral("CUlmaRuntime::After init projection lib"));
        if (bFailed) {
            note(QtInfoMsg, QStringLiteral("CUlmaRuntime::Projection is invalid"));
            note(QtDebugMsg, "Projection is invalid " + strProjFile);
            // A temporary sink posts the warning back to the event loop with fresh counters; fnUse
            // is not called for an invalid projection.
            CPostingGuiSink().showWarning(QStringLiteral("Invalid projection"),
                                          QStringLiteral("Survey ") + strSurveyFolder + QStringLiteral(" has an invalid projection!"));
            return;
        }
        // The data folder's file is replaced in one step: a failed copy leaves the old one.
        QFile oSource(platform::toNativePath(strProjFile));
        // QSaveFile writes into a temporary and commit moves it into place.
        QSaveFile oTarget(platform::toNativePath(programDataPath() + QStringLiteral("qel_projv6.txt")));
        if (!oSource.open(QIODevice::ReadOnly) || !oTarget.open(QIODevice::WriteOnly) || oTarget.write(oSource.readAll()) < 0
            || !oTarget.commit())
            note(QtWarningMsg, "Projection file not copied to the data folder: " + strProjFile);
        // fnUse runs even when the copy failed; only the log records that.
        fnUse(strProjFile);
    }));
}
