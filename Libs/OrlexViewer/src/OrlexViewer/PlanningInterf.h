// The application's side of the survey-line planning library: line and job requests, the active
// plan line and plan sharing with the display stations.
#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CPlanningLib;
class QHostAddress;
class QTimer;
class QUdpSocket;
class QWebSocket;

class CPlanningInterf : public QObject
{
    Q_OBJECT
public:
    explicit CPlanningInterf(int nMode);
    ~CPlanningInterf() override;

    std::shared_ptr<CPlanningLib> getPlanningLib() const { return m_pPlanningLib; }
    // Heading of the active plan line in hundredths of a degree; -1 without a planning library.
    int getActiveLineHeading() const;

    // A plan-line command by planning-menu number; true when the selection should be reset.
    bool lineCommand(int nAction, int nFlags = 0);
    // Routes one command text to the library; always true.
    bool sendPlanningCommand(const QString& strCommand, int nFlags = 0);
    // A job request by menu number (20 to 26). Returns why it was not carried out: the library's
    // refusal of the job (of a job the operator chose, said in a box too), a name that cannot be a
    // job's (21), no library; empty when it was, or the operator cancelled.
    QString jobRequest(int nAction, QString strJobName);
    // Counts the requests that may add, delete, replace or renumber plan objects (plan numbers
    // are reused): a menu or dialog opened on plan objects acts only when none came meanwhile.
    // Saving the plan is not one.
    std::uint64_t planRevision() const { return m_nPlanRevision; }
    void notePlanChange() { ++m_nPlanRevision; }
    // Counts the plans the library held: a job opened or the plan cleared makes another (edits
    // do not). A gesture begun on one plan is not applied to another.
    std::uint64_t planGeneration() const { return m_nPlanGeneration; }
    // Counts the Save Job and Save Job As requests the library carried out (not those cancelled
    // in their dialog or refused).
    std::uint64_t jobSaves() const { return m_nJobSaves; }
    // Whether the plan's lines and polygons differ from what the last job opened, saved or cleared
    // left (a plan the program found at its start is in no job it knows of). The library's
    // conversion into another projection is no change.
    bool planChangedSinceJob() const;
    // Names the projection file the plan's numbers are to be in ("$NEW_PROJECTION_PATH").
    void projectionRequest(const QString& strPath);
    void exportPlan();
    // Saves "_current.asciiplan" when bSaveCurrentOnly, else shares the plan now.
    void publishPlan(bool bResendActiveLine, bool bSaveCurrentOnly);
    void setSharePlan(bool bOn) { m_bSharePlan = bOn; }
    // When sharing is on: the plan is shared 2000 ms later.
    void schedulePlanShare();
    void sharePlanNow();

    // Display stations.
    void sendToCorv(const QString& strText);
    void updateCorvAddr(const QString& strGroup);
    // -1 deactivates; notifyPlanning also tells the library.
    void activateLine(int nLine, bool bNotifyPlanning);
    int activeLine() const { return m_nActiveLine; }
    quint16 displayPort() const { return m_nCorvPort; }
    // Whether a datagram from this sender came from the display socket of this program: its own
    // plan share, line activation and grid commands, which reach its own runtime link too (on
    // loopback, or through the multicast group the link joined). Any thread.
    static bool isOwnDisplayDatagram(const QHostAddress& oSender, quint16 nSenderPort);
    QString currentJobFile() const { return m_strCurrentJobFile; }

    // Who hands a shared plan file to the remote stations; the default is the runtime link.
    using RemoteSender = std::function<void(const QString&)>;
    static void setRemoteSender(RemoteSender sender);

    // The folder that receives the shared plan "corv.asciiplan"; set by the controller.
    QString m_strShareFolder;

signals:
    void sigPlanToVessel(QString strPlanFile);
    void sigPlanToMain(QString strText);
    void sendWsMessage(QString strText);

public slots:
    void slotMsgFromPlanning(QString strMessage);
    void connectToPlanning();
    // For a socket's connected signal: its text messages go to processWebSocketMessage, and
    // onSendWsMessage sends on it.
    void planSocketConnection();
    void processWebSocketMessage(QString strText);
    void webSocketDisconnected();
    // A refused connection is counted for the process; the sixth refusal tells the operator.
    // A socket of the planning service's port 8189 tries again a second later.
    void webSocketError(QAbstractSocket::SocketError error);
    void onSendWsMessage(QString strText);

private:
    // Creates the display socket on first use.
    void setUpSocket();
    void sendDatagram(const QString& strText);
    void finishShare();
    QString plansFolder() const;
    QString activateCommand() const;
    // The library's request fn, after which the stations are told the line the plan holds active
    // when the request changed it (a plan replaced or cleared, the active line ended or deleted):
    // the line repeated till then is not sent again, and what is sent instead goes once the
    // requests in hand are done (tellActiveLine).
    template <typename F>
    void requestFollowingActiveLine(F fn);
    void tellActiveLine();
    // The plan's lines and polygons as a text: number, kind, runtime text and points of each.
    QString planObjectsText() const;

    std::shared_ptr<CPlanningLib> m_pPlanningLib;
    // Not owned; made by no part of this program (the one that connects is taken).
    QPointer<QWebSocket> m_pWebSocket;
    bool m_bWebSocketConnected = false;
    int m_nMode = 0;
    QString m_strCurrentJobFile;
    // The library's note on the current job file when it opened it in part or converted; empty
    // when the file holds the plan as the library read it whole in the plan's projection, or as
    // this program wrote it: only then does Save Job write it without asking.
    QString m_strJobNote;
    // planObjectsText as the last job opened, saved or cleared left the plan.
    QString m_strJobPlan;
    std::uint64_t m_nPlanRevision = 0;
    std::uint64_t m_nPlanGeneration = 0;
    std::uint64_t m_nJobSaves = 0;
    std::unique_ptr<QUdpSocket> m_pCorvSocket;
    std::unique_ptr<QHostAddress> m_pCorvAddress;
    quint16 m_nCorvPort = 25135;
    // The first sendToCorv reads the destination settings (one interface per run).
    bool m_bCorvSettingsRead = false;
    bool m_bSharePlan = false;
    QTimer* m_pActiveLineTimer = nullptr;
    QString m_strActiveLineDatagram;
    int m_nActiveLine = 0;
    // tellActiveLine is queued; the repetition was stopped as the plan's active line went.
    bool m_bActiveLineToTell = false;
    bool m_bActiveLineStopped = false;
    // A share waits this long for the library's saved file.
    QTimer* m_pShareTimer = nullptr;
    QTimer* m_pScheduleTimer = nullptr;
};
