// The commands of the network that change what the view shows (surveys, projections, plans and
// their lines, logging state, corridor, display group, planning objects), waiting for the GUI
// thread. Keeps: each sender's commands in the order it sent them; the followed station's in a
// lane that goes first (4,096 at most), each other host's in a lane of its own (16 hosts, 256 jobs
// in all), the others' lanes taken in turn. The followed station's bursts run as fast as the GUI
// thread takes them (32 of each kind); beyond a burst a kind runs a few times a second (survey
// opens and closes, plans and plan lines 2, the others 4), and so do all other hosts' together,
// however many send (before any station is followed, every sender is another host); only the jobs
// whose order depends on the one that waits for its kind's pace wait with it (surveys with
// projections, plans with their lines, each setting alone). The lines a job writes are bounded
// as its sender's (CPeerWorkScope), not by its pace.
// Drops: only what a later command of the same sender makes obsolete (an open of a survey that
// waits to be opened, a close right after a close, a projection right before the next one, a plan
// or line right before the next one, a setting before its next value); the opens before a close
// of all surveys go, and the close first sets the projection the last of them would have set.
// Beyond the bounds a command is dropped, and a line names its sender. At a change of the followed
// station its jobs waiting in its other lane join the followed lane in the order sent, and what
// another sender left in the followed lane waits in that sender's lane, behind it.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

enum class OrderedKind : int {
    SurveyOpen,
    SurveysClose,
    SurveyProjection,
    ViewProjection,
    Plan,
    PlanLine,
    LoggingState,
    CorridorWidth,
    DisplayGroup,
    PlanningObject,
    PlanningSelection,
};

class COrderedGuiJobs {
public:
    // Gets the keys of the waiting jobs of its kind that it took the place of.
    using Job = std::function<void(const QStringList& lstReplaced)>;
    static constexpr int kMaxFollowedJobs = 4096;
    // The followed station's jobs of a kind that run at once, before its pace: its ordinary
    // bursts run as fast as the GUI thread takes them; a flood of its own gets the kind's pace.
    static constexpr int kFollowedBurst = 32;
    // Jobs of all other hosts together.
    static constexpr int kMaxOtherJobs = 256;
    static constexpr int kMaxOtherSenders = 16;
    // Keys a job keeps of the jobs it took the place of.
    static constexpr int kMaxReplacedKeys = 64;

    // pnWaiting counts the jobs that wait, with those of other queues (tests wait for it).
    explicit COrderedGuiJobs(std::atomic<int>* pnWaiting);
    ~COrderedGuiJobs();
    COrderedGuiJobs(const COrderedGuiJobs&) = delete;
    COrderedGuiJobs& operator=(const COrderedGuiJobs&) = delete;

    // Any thread: the job waits in its sender's lane (strSender tells other hosts apart; the
    // followed station has one lane whatever its address). strKey tells jobs of a kind apart (the
    // survey folder, the projection file).
    void post(OrderedKind eKind, const QString& strKey, Job fnJob, bool bFollowed, const QString& strSender);
    // Any thread: the followed station is now the one at that address (empty: none).
    void follow(const QString& strStation);
    // Jobs waiting in the followed station's lane and in the other hosts' lanes.
    int followedWaiting() const;
    int othersWaiting() const;

    struct State; // defined in the source

private:
    std::shared_ptr<State> m_poState;
};
