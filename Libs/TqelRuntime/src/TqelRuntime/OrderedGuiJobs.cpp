#include "TqelRuntime/OrderedGuiJobs.h"

#include "QtAppFramework/PeerLineGate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <utility>

namespace {

using JobClock = std::chrono::steady_clock;

int perSecond(OrderedKind eKind)
{
    switch (eKind) {
    case OrderedKind::SurveyOpen:
    case OrderedKind::SurveysClose:
    case OrderedKind::Plan:
    case OrderedKind::PlanLine:
        return 2;
    default:
        return 4;
    }
}

// Kinds whose jobs keep their order among each other: surveys, opens and closes with the
// projections (which close the surveys of another projection); plans with their lines; each
// setting alone. A job of one group does not wait for another group's.
int groupOf(OrderedKind eKind)
{
    switch (eKind) {
    case OrderedKind::SurveyOpen:
    case OrderedKind::SurveysClose:
    case OrderedKind::SurveyProjection:
    case OrderedKind::ViewProjection:
        return 0;
    case OrderedKind::Plan:
    case OrderedKind::PlanLine:
        return 1;
    default:
        return 2 + static_cast<int>(eKind);
    }
}
constexpr int kGroups = 2 + static_cast<int>(OrderedKind::PlanningSelection) + 1;

bool closesSurveys(OrderedKind eKind)
{
    return eKind == OrderedKind::SurveysClose || eKind == OrderedKind::SurveyProjection || eKind == OrderedKind::ViewProjection;
}

// So many runs of a kind at once, then perSecond a second.
struct Budget {
    Budget(int nBurst, int nPerSecond, JobClock::time_point tNow) : dTokens(nBurst), dBurst(nBurst), dPerSecond(nPerSecond), tLast(tNow) {}
    double dTokens;
    double dBurst;
    double dPerSecond;
    JobClock::time_point tLast;

    void refill(JobClock::time_point tNow)
    {
        const double dSeconds = std::chrono::duration<double>(tNow - tLast).count();
        tLast = tNow;
        dTokens = std::min(dBurst, dTokens + dSeconds * dPerSecond);
    }
    bool admit(JobClock::time_point tNow)
    {
        refill(tNow);
        if (dTokens < 1)
            return false;
        dTokens -= 1;
        return true;
    }
    int msLeft(JobClock::time_point tNow)
    {
        refill(tNow);
        return dTokens >= 1 ? 0 : static_cast<int>((1 - dTokens) / dPerSecond * 1000) + 1;
    }
};

struct WaitingJob {
    OrderedKind eKind;
    QString strKey;
    COrderedGuiJobs::Job fnRun;
    QStringList lstReplaced;
    QString strSender; // empty: the program's own work
};

// A kind's budgets: the followed station's, and all other hosts' together.
struct Budgets {
    explicit Budgets(int nBurst) : nBurst(nBurst) {}
    const int nBurst; // 0: the kind's pace
    std::map<OrderedKind, Budget> mapBudgets;

    Budget& of(OrderedKind eKind, JobClock::time_point tNow)
    {
        auto it = mapBudgets.find(eKind);
        if (it == mapBudgets.end())
            it = mapBudgets.emplace(eKind, Budget(nBurst > 0 ? nBurst : perSecond(eKind), perSecond(eKind), tNow)).first;
        return it->second;
    }
};

struct Lane {
    QString strSender;
    bool bFollowed = false;
    std::list<WaitingJob> lstWaiting;
    quint64 nDropped = 0;
    JobClock::time_point tLastPost{};
};

} // namespace

struct COrderedGuiJobs::State {
    explicit State(std::atomic<int>* pnWaitingIn) : pnWaiting(pnWaitingIn) { oFollowed.bFollowed = true; }

    std::atomic<int>* pnWaiting;
    mutable std::mutex oMutex;
    // The followed station's lane (its address in strSender) with the program's own work.
    Lane oFollowed;
    // GUI thread.
    Budgets oFollowedBudgets{COrderedGuiJobs::kFollowedBurst};
    Budgets oOthersBudgets{0};
    // The other hosts' lanes, the next one to be served first.
    std::list<Lane> lstOthers;
    bool bPosted = false;
    bool bTimerArmed = false;
    JobClock::time_point tTimerDue{};
    bool bClosed = false;

    void erase(Lane& oLane, std::list<WaitingJob>::iterator it)
    {
        oLane.lstWaiting.erase(it);
        --*pnWaiting;
    }

    // Under the lock. Drops the jobs of the lane the new one makes obsolete; false when the new
    // one is obsolete itself. What runs ends as if every job had run in the order asked for.
    bool coalesce(Lane& oLane, WaitingJob& oNew)
    {
        std::list<WaitingJob>& lstWaiting = oLane.lstWaiting;
        // The last waiting job of one of the kinds; end() when none waits.
        const auto lastOf = [&lstWaiting](std::initializer_list<OrderedKind> lstKinds) {
            for (auto it = lstWaiting.end(); it != lstWaiting.begin();) {
                --it;
                if (std::find(lstKinds.begin(), lstKinds.end(), it->eKind) != lstKinds.end())
                    return it;
            }
            return lstWaiting.end();
        };
        // Opens, closes and projections (which close the surveys of another projection) keep
        // their order among each other.
        const auto lastSurveyJob = [&lastOf] {
            return lastOf({OrderedKind::SurveyOpen, OrderedKind::SurveysClose, OrderedKind::SurveyProjection, OrderedKind::ViewProjection});
        };
        switch (oNew.eKind) {
        case OrderedKind::SurveyOpen:
            // An open of a survey open by then does nothing: the same folder waits to be opened,
            // and nothing after it may close it.
            for (auto it = lstWaiting.rbegin(); it != lstWaiting.rend() && !closesSurveys(it->eKind); ++it)
                if (it->eKind == OrderedKind::SurveyOpen && it->strKey == oNew.strKey)
                    return false;
            return true;
        case OrderedKind::SurveysClose: {
            // The close ends whatever the opens before it open; the projection the last of them
            // would have set, it sets first.
            for (auto it = lstWaiting.begin(); it != lstWaiting.end();) {
                const auto itNext = std::next(it);
                if (it->eKind == OrderedKind::SurveyOpen) {
                    oNew.lstReplaced = QStringList{it->strKey};
                    erase(oLane, it);
                }
                it = itNext;
            }
            // A close right after a close has nothing left to close; the opens' projection goes
            // to the waiting close.
            const auto itLast = lastSurveyJob();
            if (itLast != lstWaiting.end() && itLast->eKind == OrderedKind::SurveysClose) {
                if (!oNew.lstReplaced.isEmpty())
                    itLast->lstReplaced = oNew.lstReplaced;
                return false;
            }
            return true;
        }
        case OrderedKind::SurveyProjection: {
            // Two survey projections in a row: the later one is taken, and the surveys are closed
            // when either would have closed them (their projection differs from the loaded one).
            const auto itLast = lastSurveyJob();
            if (itLast != lstWaiting.end() && itLast->eKind == OrderedKind::SurveyProjection) {
                QStringList lstReplaced = itLast->lstReplaced;
                lstReplaced << itLast->strKey;
                lstReplaced.removeDuplicates();
                lstReplaced.removeAll(oNew.strKey);
                oNew.lstReplaced = lstReplaced.mid(0, COrderedGuiJobs::kMaxReplacedKeys);
                erase(oLane, itLast);
            }
            return true;
        }
        case OrderedKind::ViewProjection: {
            // The view reads the file when the job runs: the same file twice in a row is read once.
            const auto itLast = lastSurveyJob();
            if (itLast != lstWaiting.end() && itLast->eKind == OrderedKind::ViewProjection && itLast->strKey == oNew.strKey)
                erase(oLane, itLast);
            return true;
        }
        case OrderedKind::Plan:
        case OrderedKind::PlanLine: {
            // A plan shown right before the next plan; a line activated right before the next
            // line of the same plan.
            const auto itLast = lastOf({OrderedKind::Plan, OrderedKind::PlanLine});
            if (itLast != lstWaiting.end() && itLast->eKind == oNew.eKind)
                erase(oLane, itLast);
            return true;
        }
        default:
            // A setting of its own: its newest value counts.
            for (auto it = lstWaiting.begin(); it != lstWaiting.end();) {
                const auto itNext = std::next(it);
                if (it->eKind == oNew.eKind)
                    erase(oLane, it);
                it = itNext;
            }
            return true;
        }
    }

    // Under the lock: the jobs waiting in the other hosts' lanes.
    int othersWaiting() const
    {
        int nWaiting = 0;
        for (const Lane& oLane : lstOthers)
            nWaiting += static_cast<int>(oLane.lstWaiting.size());
        return nWaiting;
    }

    // Under the lock: the lane of another host, made when there is room; null when every lane
    // holds commands.
    Lane* otherLane(const QString& strSender)
    {
        for (Lane& oLane : lstOthers)
            if (oLane.strSender == strSender)
                return &oLane;
        if (static_cast<int>(lstOthers.size()) >= COrderedGuiJobs::kMaxOtherSenders) {
            // The host heard from least recently whose lane is empty makes room.
            auto itOldest = lstOthers.end();
            for (auto it = lstOthers.begin(); it != lstOthers.end(); ++it)
                if (it->lstWaiting.empty() && (itOldest == lstOthers.end() || it->tLastPost < itOldest->tLastPost))
                    itOldest = it;
            if (itOldest == lstOthers.end())
                return nullptr;
            lstOthers.erase(itOldest);
        }
        lstOthers.emplace_back();
        lstOthers.back().strSender = strSender;
        return &lstOthers.back();
    }

    // Under the lock: a run posted to the GUI thread, unless one is.
    static void schedule(const std::shared_ptr<State>& poState);
    // GUI thread: the first job that may run (the followed station's lane first, then the other
    // hosts' in turn), now or when its kind's budget allows; then the next.
    static void run(const std::shared_ptr<State>& poState);
};

void COrderedGuiJobs::State::schedule(const std::shared_ptr<State>& poState)
{
    if (poState->bPosted || poState->bClosed)
        return;
    if (QCoreApplication* poApp = QCoreApplication::instance()) {
        poState->bPosted = true;
        QMetaObject::invokeMethod(poApp, [poState] { run(poState); }, Qt::QueuedConnection);
    }
}

void COrderedGuiJobs::State::run(const std::shared_ptr<State>& poState)
{
    WaitingJob oJob;
    PeerSender eSender = PeerSender::Other;
    {
        const std::lock_guard<std::mutex> oLock(poState->oMutex);
        poState->bPosted = false;
        if (poState->bClosed)
            return;
        const auto tNow = JobClock::now();
        int nWaitMs = 0;
        // The lane's first job that may run: the first of its group whose kind's budget allows
        // (the jobs of its group behind a job that waits for its budget wait too: their order
        // holds).
        std::list<WaitingJob>::iterator itTaken;
        const auto consider = [&](Lane& oLane) {
            bool abBlocked[kGroups] = {};
            int nBlocked = 0;
            for (auto it = oLane.lstWaiting.begin(); it != oLane.lstWaiting.end() && nBlocked < kGroups; ++it) {
                const int nGroup = groupOf(it->eKind);
                if (abBlocked[nGroup])
                    continue;
                Budget& oBudget = (oLane.bFollowed ? poState->oFollowedBudgets : poState->oOthersBudgets).of(it->eKind, tNow);
                if (oBudget.admit(tNow)) {
                    itTaken = it;
                    return true;
                }
                abBlocked[nGroup] = true;
                ++nBlocked;
                const int nMs = oBudget.msLeft(tNow);
                nWaitMs = nWaitMs == 0 ? nMs : std::min(nWaitMs, nMs);
            }
            return false;
        };
        Lane* poLane = nullptr;
        if (consider(poState->oFollowed)) {
            poLane = &poState->oFollowed;
        } else {
            for (auto it = poState->lstOthers.begin(); it != poState->lstOthers.end(); ++it)
                if (consider(*it)) {
                    poLane = &*it;
                    // The others' lanes in turn: this one goes to the back.
                    poState->lstOthers.splice(poState->lstOthers.end(), poState->lstOthers, it);
                    break;
                }
        }
        if (!poLane) {
            if (nWaitMs > 0) {
                const auto tDue = tNow + std::chrono::milliseconds(nWaitMs);
                if (!poState->bTimerArmed || tDue < poState->tTimerDue) {
                    poState->bTimerArmed = true;
                    poState->tTimerDue = tDue;
                    QTimer::singleShot(nWaitMs, Qt::PreciseTimer, QCoreApplication::instance(), [poState, tDue] {
                        {
                            const std::lock_guard<std::mutex> oTimerLock(poState->oMutex);
                            if (poState->tTimerDue == tDue)
                                poState->bTimerArmed = false;
                        }
                        run(poState);
                    });
                }
            }
            return;
        }
        oJob = std::move(*itTaken);
        poLane->lstWaiting.erase(itTaken);
        eSender = poLane->bFollowed ? PeerSender::Followed : PeerSender::Other;
    }
    {
        // What the job writes is bounded like its sender's lines, however fast the jobs run.
        const CPeerWorkScope oScope(eSender);
        oJob.fnRun(oJob.lstReplaced);
    }
    --*poState->pnWaiting;
    // The next one after the events that came meanwhile.
    const std::lock_guard<std::mutex> oLock(poState->oMutex);
    if (!poState->oFollowed.lstWaiting.empty()
        || std::any_of(poState->lstOthers.begin(), poState->lstOthers.end(), [](const Lane& oLane) { return !oLane.lstWaiting.empty(); }))
        schedule(poState);
}

COrderedGuiJobs::COrderedGuiJobs(std::atomic<int>* pnWaiting) : m_poState(std::make_shared<State>(pnWaiting)) {}

COrderedGuiJobs::~COrderedGuiJobs()
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    m_poState->bClosed = true;
    int nWaiting = static_cast<int>(m_poState->oFollowed.lstWaiting.size());
    for (const Lane& oLane : m_poState->lstOthers)
        nWaiting += static_cast<int>(oLane.lstWaiting.size());
    *m_poState->pnWaiting -= nWaiting;
    m_poState->oFollowed.lstWaiting.clear();
    m_poState->lstOthers.clear();
}

void COrderedGuiJobs::post(OrderedKind eKind, const QString& strKey, Job fnJob, bool bFollowed, const QString& strSender)
{
    if (!QCoreApplication::instance())
        return;
    const std::shared_ptr<State>& poState = m_poState;
    QString strDropped;
    {
        const std::lock_guard<std::mutex> oLock(poState->oMutex);
        if (poState->bClosed)
            return;
        const QString strLaneSender = strSender.isEmpty() ? QStringLiteral("another host") : strSender;
        Lane* poLane = bFollowed ? &poState->oFollowed : poState->otherLane(strLaneSender);
        WaitingJob oJob{eKind, strKey, std::move(fnJob), {}, strSender};
        if (poLane && !poState->coalesce(*poLane, oJob))
            return;
        // Other hosts' lanes hold as many jobs in all as one host's would.
        const int nWaiting = !poLane ? 0 : bFollowed ? static_cast<int>(poLane->lstWaiting.size()) : poState->othersWaiting();
        if (!poLane || nWaiting >= (bFollowed ? kMaxFollowedJobs : kMaxOtherJobs)) {
            const quint64 nDropped = poLane ? ++poLane->nDropped : 1;
            // A line names the sender, for the first drop and then every thousandth.
            if (nDropped % 1000 == 1)
                strDropped = QStringLiteral("Command of %1 dropped: %2 (%3 dropped so far)")
                                 .arg(bFollowed ? QStringLiteral("the main station") + (strSender.isEmpty() ? QString() : QLatin1Char(' ') + strSender)
                                                : strLaneSender,
                                      !poLane    ? QStringLiteral("%1 other hosts' commands wait").arg(kMaxOtherSenders)
                                      : bFollowed ? QStringLiteral("%1 of its commands wait for the GUI thread").arg(nWaiting)
                                                  : QStringLiteral("%1 commands of other hosts wait for the GUI thread").arg(nWaiting))
                                 .arg(nDropped);
        } else {
            poLane->tLastPost = JobClock::now();
            poLane->lstWaiting.push_back(std::move(oJob));
            ++*poState->pnWaiting;
            State::schedule(poState);
        }
    }
    if (!strDropped.isEmpty() && peerLineAllowed(PeerRoad::Refusals, bFollowed ? PeerSender::Followed : PeerSender::Other))
        qWarning().noquote() << strDropped;
}

void COrderedGuiJobs::follow(const QString& strStation)
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    State& oState = *m_poState;
    if (oState.bClosed || oState.oFollowed.strSender == strStation)
        return;
    oState.oFollowed.strSender = strStation;
    // What another sender left in the followed lane waits in that sender's lane, behind the
    // station (kept where no lane is free).
    std::list<WaitingJob>& lstFollowed = oState.oFollowed.lstWaiting;
    for (auto it = lstFollowed.begin(); it != lstFollowed.end();) {
        const auto itNext = std::next(it);
        if (!it->strSender.isEmpty() && it->strSender != strStation) {
            if (Lane* poLane = oState.otherLane(it->strSender))
                poLane->lstWaiting.splice(poLane->lstWaiting.end(), lstFollowed, it);
        }
        it = itNext;
    }
    // The station's jobs waiting as another host's join the followed lane in the order it sent
    // them.
    for (auto it = oState.lstOthers.begin(); it != oState.lstOthers.end(); ++it)
        if (!strStation.isEmpty() && it->strSender == strStation) {
            lstFollowed.splice(lstFollowed.end(), it->lstWaiting);
            oState.lstOthers.erase(it);
            break;
        }
    if (!lstFollowed.empty())
        State::schedule(m_poState);
}

int COrderedGuiJobs::followedWaiting() const
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return static_cast<int>(m_poState->oFollowed.lstWaiting.size());
}

int COrderedGuiJobs::othersWaiting() const
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->othersWaiting();
}
