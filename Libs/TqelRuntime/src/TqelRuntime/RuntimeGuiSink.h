// What the runtime link does to objects of the GUI thread (3-D view controller, ship model, 2-D
// map view, survey manager, message boxes). The runtime thread calls it; the posting sink hands
// every call, with copies of its arguments, to the GUI thread.
// Keeps: the commands that change what the view shows in the ordered queue (OrderedGuiJobs.h, by
// sender); the newest request of a move to the vessel and of each dynamic object (1,024 names of
// each source), 4 batches a second; up to 4,096 warning boxes and ship-model jobs waiting, at most
// 4 boxes open. Drops: what is beyond those, counted in a line.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "TqelRuntime/OrderedGuiJobs.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CRuntimeGuiSink {
public:
    virtual ~CRuntimeGuiSink();

    virtual void showWarning(const QString& strTitle, const QString& strText) = 0;

    // The 3-D view controller and its ship model.
    virtual void updateVessel(int nEast, int nNorth, int nHeading, const QString& strName) = 0;
    // Gets why the view did not carry out a plan call, on the GUI thread (not called when it did).
    using Refusal = std::function<void(const QString& strWhy)>;
    // An empty name clears the plan.
    virtual void openPlanJob(const QString& strFile, Refusal fnRefused) = 0;
    // -1 deactivates the active line.
    virtual void activatePlanLine(int nLine, Refusal fnRefused) = 0;
    virtual void setLoggingState(bool bOn) = 0;
    // The main station's dynamic object (DYN_OBJ).
    virtual void addDynamicObject(const QString& strName, const QString& strCsv) = 0;
    // A single-beam sounding's object ("$PSIMSSB"): never in the place of the main station's.
    virtual void addSoundingObject(const QString& strName, const QString& strCsv) = 0;
    virtual void setCorridorWidth(float fWidth) = 0;
    virtual void updateProj(const QString& strPath) = 0;
    // updateProj; fnTaken runs once the view has read the file, or the request was dropped.
    virtual void updateProjTaken(const QString& strPath, std::function<void()> fnTaken);
    virtual void updateCorvAddr(const QString& strGroup) = 0;

    // The 2-D map view.
    virtual void moveToVessel(bool bFollow, int nX, int nY) = 0;
    virtual void addTvgplObject(const QString& strKind) = 0;
    virtual void selectTvgplObjects(const QString& strDatagram) = 0;

    // The survey manager.
    virtual void surveyLoadGrid(const QString& strFolder, bool bRealTime) = 0;
    virtual void closeAllSurveys() = 0;

    // The live survey: the ship model's depth tail (x, y, z per point, metres) and position
    // history (a whole position datagram).
    virtual void pushDepthTail(std::vector<double>&& adPoints, const QString& strTailName) = 0;
    virtual void addPositionDatagram(const QByteArray& baDatagram) = 0;
    // A started survey's projection file: open surveys of another projection are closed, the
    // file is checked and becomes the data folder's projection; fnUse then gets the file.
    virtual void applySurveyProjection(const QString& strProjFile, const QString& strSurveyFolder,
                                       std::function<void(const QString&)> fnUse) = 0;
    // The followed station is now the one at that address (empty: none): its commands that wait
    // go first from now on, in the order it sent them.
    virtual void followedStationChanged(const QString& strStation);
};

// Posts each call to the thread of the application object; the ship model's vessel moves,
// position history and soundings of existing depth tails are handed to it on the calling thread
// (it is thread-safe), so that they reach the viewer without waiting for the GUI thread.
class CPostingGuiSink : public CRuntimeGuiSink {
public:
    CPostingGuiSink();
    void showWarning(const QString& strTitle, const QString& strText) override;
    void updateVessel(int nEast, int nNorth, int nHeading, const QString& strName) override;
    void openPlanJob(const QString& strFile, Refusal fnRefused) override;
    void activatePlanLine(int nLine, Refusal fnRefused) override;
    void setLoggingState(bool bOn) override;
    void addDynamicObject(const QString& strName, const QString& strCsv) override;
    void addSoundingObject(const QString& strName, const QString& strCsv) override;
    void setCorridorWidth(float fWidth) override;
    void updateProj(const QString& strPath) override;
    void updateProjTaken(const QString& strPath, std::function<void()> fnTaken) override;
    void updateCorvAddr(const QString& strGroup) override;
    void moveToVessel(bool bFollow, int nX, int nY) override;
    void addTvgplObject(const QString& strKind) override;
    void selectTvgplObjects(const QString& strDatagram) override;
    void surveyLoadGrid(const QString& strFolder, bool bRealTime) override;
    void closeAllSurveys() override;
    void pushDepthTail(std::vector<double>&& adPoints, const QString& strTailName) override;
    void addPositionDatagram(const QByteArray& baDatagram) override;
    void applySurveyProjection(const QString& strProjFile, const QString& strSurveyFolder,
                               std::function<void(const QString&)> fnUse) override;
    void followedStationChanged(const QString& strStation) override;

    // Warning boxes open at once; a warning beyond them is counted in the newest box (its text
    // is in the log), one equal to an open box raises that box.
    static constexpr int kMaxOpenWarnings = 4;
    // Jobs fed from the network that may wait for the GUI thread at once; more are dropped.
    static constexpr int kMaxWaitingJobs = 4096;
    // Dynamic objects waiting for the GUI thread, the newest state per name, of each source.
    static constexpr int kMaxWaitingDynamicObjects = 1024;
    // Jobs the network asked for that have not yet run on the GUI thread, in every posting sink
    // of the process (tests wait for them).
    static int jobsWaiting();

private:
    // Ship-model jobs posted to the GUI thread and not yet run: while there are any, later ones
    // are posted behind them, so that the viewer gets the ship model's messages in call order.
    std::shared_ptr<std::atomic<int>> m_pnShipJobsWaiting;
    template <typename F>
    void postShipJob(F&& fnJob);
    // Counts a job in unless kMaxWaitingJobs are waiting already; else counts it dropped.
    bool admitJob(std::atomic<int>& nWaiting, const char* szWhat);
    void noteDropped(const char* szWhat);
    // Posts a job unless kMaxWaitingJobs are waiting already (the job is then dropped, counted).
    template <typename F>
    void postBounded(const char* szWhat, F&& fnJob);
    // A job whose newest request is all that counts (moves of the map, batches of dynamic
    // objects): the newest request of the kind waits, as one job, and the GUI thread runs at most
    // nPerSecond of the kind a second (a request beyond them runs when the second is over).
    void postLatest(const char* szKind, int nPerSecond, std::function<void()> fnJob);
    // The commands that change what the view shows run on the GUI thread in the order their
    // sender asked for them (COrderedGuiJobs); the sender and its lane are the ones the runtime
    // thread handles now (runtime_text::LineScope).
    void postInOrder(OrderedKind eKind, const QString& strKey, std::function<void()> fnJob);
    void postInOrder(OrderedKind eKind, const QString& strKey, std::function<void(const QStringList&)> fnJob);
    std::shared_ptr<std::atomic<int>> m_pnJobsWaiting;
    std::shared_ptr<std::atomic<quint64>> m_pnJobsDropped;
    struct WaitingDynamicObjects {
        struct Object {
            QString strName;
            QString strText;
            bool bSounding = false;
        };
        std::mutex oMutex;
        std::vector<Object> lstObjects; // in order of arrival
        int anWaiting[2] = {0, 0};      // the main station's, the soundings'
        bool bPosted = false;
        quint64 anDropped[2] = {0, 0};
    };
    // A dynamic object's newest state waits for the GUI thread, apart from the other source's.
    void postDynamicObject(const QString& strName, const QString& strCsv, bool bSounding);
    std::shared_ptr<WaitingDynamicObjects> m_poDynamic;
    struct LatestJobs;
    std::shared_ptr<LatestJobs> m_poLatest;
    std::shared_ptr<COrderedGuiJobs> m_poOrdered;
};
