// The link to the sounder runtime and the other stations of the installation; one object per
// process, living on the main window's runtime thread.
#pragma once

#include "QtAppFramework/PeerLineGate.h" // PeerSender

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLiveLinkState;
class CPuMsgModel;
class CQtLogger;
class CRemoteLinkState;
struct CReceivedFiles;
class CTvqelDatagram;
class CRuntimeGuiSink;
class CWaypointSentenceSender;
class QHostAddress;
class QTimer;
class QUdpSocket;
namespace QelProj {
class CProjection;
}
namespace live_detail {
class DatagramBatch;
struct BoundedWork;
struct ControlLane;
struct SenderCache;
}

Q_DECLARE_METATYPE(std::string)

// Frees the remote-station link state (defined beside it).
struct CRemoteLinkDeleter {
    void operator()(CRemoteLinkState* poState) const;
};
// Frees the state of the live survey handlers (defined beside it).
struct CLiveLinkDeleter {
    void operator()(CLiveLinkState* poState) const;
};

class CUlmaRuntime : public QObject {
    Q_OBJECT
public:
    // The one runtime link. The first call creates it with that station mode; later calls
    // ignore the mode. Null once the link has been destroyed.
    static CUlmaRuntime* instance(int nMode);
    // Gives the 3-D view controller the followed vessel and the sends to the remote stations,
    // through the one runtime link.
    static void plugIntoController();
    // A link of its own, outside the process-wide one (tests and tools); a null sink gives the
    // sink that posts to the GUI thread. The program uses instance().
    explicit CUlmaRuntime(int nMode, std::shared_ptr<CRuntimeGuiSink> poGuiSink = {});
    ~CUlmaRuntime() override;
    CUlmaRuntime(const CUlmaRuntime&) = delete;
    CUlmaRuntime& operator=(const CUlmaRuntime&) = delete;

    // The address of the owner's logger pointer; lines go through the logger it points to.
    void setLogger(CQtLogger** ppoLogger);

    int stationMode() const { return m_nMode; }
    // The multicast group of a sounder model code: "225.1.13." and a number.
    static QString multicastGroupForModel(int nModel);
    // The group of the remote-station link in use. Any thread.
    QString multicastGroup() const;

    // The current vessel id, "default" until the runtime names one. Any thread.
    QString getVesselId() const;
    // The survey grid folder recorded for the vessel; a vessel not recorded gets an empty
    // entry. Any thread.
    QString getVesselGridPath(const QString& strVessel);
    // Records the survey grid folder of a vessel (trimmed), as the survey-start replies and the
    // main station's configuration name it. Outside remote-station mode (where it is the main
    // station's folder, named for its last part) a folder not below this station's grid folders
    // is refused: false and a log line. Any thread.
    bool setVesselGridPath(const QString& strVessel, const QString& strPath);
    // The sounder the requests name; empty until one is chosen. Any thread.
    QString activeSounder() const;
    // The runtime link's own projection (never null).
    QelProj::CProjection* projection() const { return m_poProjection.get(); }
    // The projection file written from a main station's "CVN_PROJECTION" text; empty while no
    // usable text came. Any thread.
    QString mainStationProjection() const;

    // Remote-station link and file exchange (UlmaRuntimeRemote.cpp).
    // The server's subscriber callback (I/O thread): each new station gets the projection files.
    void onSubscribersChanged(std::vector<std::string> lstSubscribers);
    // Stations connected to this main station's link (modes 0 and 2); a station that went away
    // counts until a write to it fails. Any thread.
    std::size_t remoteStationCount() const;
    // Mode 4: connects once per process to the main station at 'strHost', port 16655.
    void startRemoteDataClient(QString strHost);
    // Mode 4: ends the client, as before the first position: the next position or choice of the
    // followed station starts it again, and the main station's grid and plan names are followed
    // meanwhile. Runtime thread.
    void endRemoteDataClient();
    // The files below 'strFolder' due to be sent, by absolute path; each is recorded as sent with
    // its last-modified time.
    QMap<QString, QByteArray> getAllFileData(QString strFolder, QString strNameFilter, bool bOnlyChanged,
                                             bool bTerrainOnly, unsigned nMinutes);
    // The client's data callback (I/O thread); takes ownership of the payload.
    void handlePUDataTCP(std::string* pPayload);
    // Store a received tile or grid file below "C:/qeldata/Grids/"; runtime thread.
    bool writeTiffFile(QString strVessel, QString strPath, QByteArray baData);
    bool storeRemoteGridFile(QString strVessel, QString strPath, QByteArray baData);
    // The received files (tiles and grid files) a survey may hold (bytes, files); new ones
    // beyond either are dropped with one message per survey. Runtime thread.
    void setReceivedTileQuota(qint64 nBytes, int nFiles);
    // The received plans the plans folder may hold (bytes, files), in the same way.
    void setReceivedPlanQuota(qint64 nBytes, int nFiles);
    // The ports of the remote-station sockets as bound (0 where a socket is missing).
    struct SocketPorts {
        quint16 position = 0;
        quint16 depth = 0;
        quint16 control = 0;
    };
    SocketPorts boundPorts() const;
    // The main station's commands and bounded work (projections, plans) still to run on the
    // runtime thread; any thread.
    int controlWorkWaiting() const;

    // Control datagrams: one received datagram with "\n\r" appended, and its sender's address.
    void processCtrlDatagrams(QByteArray& baDatagram, const QString& strSender);
    void processPulsorStatus(QByteArray& baDatagram);
    void processGgaSentence(QByteArray& baDatagram);
    void processSimulatedSingleBeam(QByteArray& baDatagram);
    // The main station's display-station configuration ("$GUICONF").
    void processGUISetup(const QByteArray& baDatagram);
    // Adds sounder records for a ":"-separated list of names of the vessel.
    void addSounders(const QString& strNames, const QString& strVessel);
    // Runtime replies and events, position datagrams and real-time depths.
    void processUlmaExecDatagrams(QByteArray& baDatagram, const QString& strSender);
    void processShipPosition(QByteArray& baDatagram, const QString& strSender);
    void processRTDepths(QByteArray& baDatagram);
    // Hands the soundings still waiting to the depth tail (the flush timer's slot).
    void flushPendingDepths();
    // A processing-unit message ("$TVQEL,470,..."): into the message table, cache and relays.
    void processTVQEL470(const QByteArray& baSentence);
    // The coverage-angle reply ("$TVQEL,401,..."): a JSON array of id/value objects.
    void processCoverageAngles(const QByteArray& baSentence);
    // The processing units' message table; created with the first message.
    CPuMsgModel* puMsgModel();
    // The clock of the depth, relay, follow-vessel and sender-silence schedules, in ms; a
    // monotonic one unless a test sets its own.
    void setClock(std::function<qint64()> fnNowMs);
    // The main station whose position datagrams are taken (gui.ini RUNTIME "MainStationAddress");
    // empty while the sender of the first datagram is followed. Any thread.
    QString followedStation() const;

    // One sounder of the sounder table: started flag, position in the vessel's list, text.
    struct SounderRecord {
        quint8 started = 0;
        int index = 0;
        QString text;
    };
    // Runtime thread only.
    const QMap<QString, SounderRecord>& sounderTable() const { return m_mapSounders; }
    QStringList sounderListA(const QString& strVessel) const { return m_mapSoundersA.value(strVessel); }
    QStringList sounderListB(const QString& strVessel) const { return m_mapSoundersB.value(strVessel); }
    int activeModelCode() const { return m_nActiveModelCode; }
    int activeSerialNumber() const { return m_nActiveSerial; }
    const QStringList& pulsorNames() const { return m_lstPulsorNames; }
    const int* pulsorStatus() const { return m_anPulsorStatus; }

signals:
    void relayToMapView(int nCode, QString strText);
    // Mode 4: the link to the main station is made, the first time or again after a loss; from
    // the link's I/O thread.
    void remoteLinkConnected();
    void configureSonarDisp(uint nValue);
    void configureWCDisp(bool bOn);
    void sigToggleFollowShip();
    void sigUpdatePulsor(QStringList lstNames, int* pnStatus);
    void signalSetPortCoverage(int nValue);
    void signalSetStarbCoverage(int nValue);

public slots:
    // Read the datagrams waiting on their socket.
    void readUlmaExecDatagram();
    void readShipDatagram();
    void readRTDepthDatagram();
    void readCtrlDatagram();
    void onSocketError(QAbstractSocket::SocketError eSocketError);

    // The runtime keeps no database: nothing to open.
    void initDB() {}
    // Closes the sockets and stops the runtime services; nothing is read afterwards.
    void shutdown();
    // Stores a new sounder model in gui.ini and takes its multicast group; in the remote-station
    // mode with multicast the sockets leave the old group and close, and are rebuilt a second
    // after the last change.
    void setCorvGrp(int nTyp);
    // Reads a projection file into the runtime's own projection; an unchanged file is skipped.
    void setProjFile(std::string strFile);
    // Distance and bearing between two map points (projected centimetres, x east, y north),
    // sent as waypoint sentences; 'to' (0, 0) measures from the vessel's last position.
    void measureDistance(QPoint oFrom, QPoint oTo);
    // Sends one request sentence to the sounder runtime (local host, UDP port 4002); type 480
    // with ";"-joined survey names deletes those surveys. The flag changes nothing.
    void sendRequestToUlmaexec(int nType, const QString& strArgs, bool bUnused);
    // The newest tiles of the current survey to every station (10 s timer, modes 0 and 2): each
    // station gets what its own record of sent tiles lacks, once it has taken what was queued
    // for it before. Frames are queued; the link's thread writes them.
    void sendGrids();
    // The current survey's projection file and grid index to every station.
    void sendProjectionFiles(QString strSubscriber);
    // One file (a published plan) to every station.
    void sendFileToRemoteStations(QString strPath);
    // The two senders above, called from any thread: posted to the runtime thread, which
    // writes every frame.
    void postProjectionFiles();
    void postFileToRemoteStations(const QString& strPath);
    // Asks the runtime for the coverage of a sounder, which becomes the active one.
    void requestCoverage(const QString& strSounder);
    // Requests of the water-column, stave and scope displays and of the coverage.
    void wcolVisible(int nIsVisible);
    void staveVisible(bool bIsVisible);
    void onWcolDepthPicked(double dDepth);
    void onWcolBeamPicked(int nBeam);
    void onStaveLogging(bool bLog);
    void scopeVisible(bool bIsVisible);
    void requestDefaultCoverage();
    void userSetCoverage(int nPort, int nStarboard);
    void onDropSounder();
    void onAlive();
    // Moves the 2-D map view to the vessel.
    void onMoveTimer();
    // Takes position datagrams only from the station at that address from now on and keeps it in
    // gui.ini; an empty text takes them from any sender again. A remote station's link follows
    // (an empty text ends it: the first station that sends positions then gets it).
    void followStation(QString strAddress);

private:
    void init(int nMode);
    // Binds a datagram socket of this object; a failure is reported and gives null.
    QUdpSocket* openSocket(int nPort, bool bShared, const QString& strWhat);
    // The remote-station sockets from the gui.ini keys (first start and after a model change).
    void reconnectCorvSocks();
    void joinGroup(QUdpSocket* poSocket, const QString& strGroup);
    void leaveGroup(QUdpSocket* poSocket, const QString& strGroup);
    void closeSocket(QUdpSocket*& poSocket);
    // Closes the remote-station sockets that are open, leaving the group they joined.
    void closeCorvSocks(const QString& strJoinedGroup);
    // Reads the datagrams waiting on a socket, a bounded number or for a bounded time; fnTake
    // gets each one in baDatagram, its sender in oSender. Under a flood the other sockets and the
    // thread's timers get their turn; the socket's notifier calls again for the rest.
    void readBounded(QUdpSocket*& poSocket, live_detail::DatagramBatch& oBatch, QByteArray& baDatagram,
                     live_detail::SenderCache& oSender, int nRounds, int nTurnMs, const std::function<void()>& fnTake);
    // Does fnRun now when the work's bound allows, else once when its interval ends (fnRun
    // then takes the newest request); the work of a sender's lane then runs the lane's held
    // commands.
    void runBounded(live_detail::BoundedWork& oWork, const std::function<void()>& fnRun, live_detail::ControlLane* poLane = nullptr);
    // The lane of the sender this thread handles now: the followed station's, or another host's
    // of its own (null when every other host's lane holds commands).
    live_detail::ControlLane* controlLane();
    // Whether the address is the followed station's (the pinned one, else the one whose
    // positions are followed); false while none is.
    bool isFollowedStation(const QString& strPlain);
    // At a change of the followed station: its lanes (here and in the GUI's ordered queue) go
    // first from now on, with what they hold in the order sent.
    void noteFollowedStation();
    // Other hosts' projections that wait as the last of their group: the followed station's newer
    // one makes them obsolete.
    void dropOlderProjections();
    // A QA command or plan notice, run now or held behind the projection or plan of its sender
    // that waits for its bound.
    void takeInOrder(const QByteArray& baDatagram);
    void runControlCommand(live_detail::ControlLane& oLane, const QByteArray& baDatagram);
    // Runs the lane's held commands in order until one waits for its bound again.
    void runHeldControl(live_detail::ControlLane& oLane);
    void noteControlWaiting();
    void takeProjectionText(live_detail::ControlLane& oLane, const QByteArray& baText);
    // A projection text of a sender's lane tried, and passed on when PROJ can use it.
    void applyProjectionText(const QByteArray& baText, bool bFollowed);
    void noteMainStationProjection(const QString& strPath);
    // The main station's plan file "_remote.asciiplan" to the view; without the file the notice
    // is refused with a line.
    void openRemotePlan();
    // What the view could not carry out of the command this thread handles now (strCommand: what
    // the line calls it) is refused with a line naming it and its sender, back on this thread.
    std::function<void(const QString&)> refusalOf(const QString& strCommand);
    // "$GUICONF" waiting (the first of the process, or beyond the bound): bounded, the current
    // vessel's kept first.
    void queueGuiConf(const QByteArray& baDatagram);
    void processWaitingGuiConf();
    // Keeps the configuration tables within their bound of vessels: the one least recently
    // configured (never the current vessel, and another host's before the followed station's)
    // is forgotten for a new one.
    void noteConfiguredVessel(const QString& strVessel);
    // Handles the position datagrams already waiting: a depth step of this thread (projection,
    // tail hand-over) would otherwise hold them back.
    void readWaitingPositions();
    // The distance and bearing from the vessel's last position to a map point.
    void measureFromVessel(QPoint oFrom);
    void processQaDatagram(live_detail::ControlLane& oLane, const QByteArray& baDatagram);
    // The action of a valid QA datagram's command id.
    void processQaCommand(const QByteArray& baDatagram);
    // True while the remote-station TCP client runs (grid and plan names from the main station
    // are then not followed).
    bool hasRemoteStationClient() const;
    // The line of a grid or plan name not followed while the client runs.
    void ignoredWhileLinked(const char* szWord, const QString& strPath);
    void log(const QString& strText, unsigned nType = 1);
    // Runtime replies (UlmaRuntimeReplies.cpp): the text relayed for a reply code, empty for none.
    QString replyText(int nReply, CTvqelDatagram& oSentence);
    QString replySounderLists(const QString& strField4, const QString& strField5);
    QString replyStart(CTvqelDatagram& oSentence);
    // False for the survey projection file handed on last time, unchanged since (or unreadable).
    bool isNewSurveyProjection(const QString& strProjFile);
    // A value of gui.ini's RUNTIME group that peers' datagrams set: written only when it changes,
    // a few times a second at most (then the newest value once the interval ends).
    void keepInGuiIni(const QString& strKey, const QString& strValue);
    void writeWaitingGuiIniValues();
    // Requests to the local runtime service (port 14002).
    void sendToRuntimeService(const QString& strText);
    void sendCoverageRequest(const QString& strSounder);
    // Request 463: a source's cached message is forgotten and the next cached one shown again.
    void forgetPuSource(const QString& strArgs);
    // Position and depth steps (UlmaRuntimePosition.cpp, UlmaRuntimeDepths.cpp).
    void decideRemoteClient(const QString& strSender);
    // One position datagram read into the read slot's buffer, from the slot's last sender.
    void takePositionDatagram();
    // False for a sender other than the followed main station (logged once per sender): the
    // pinned one, or without a pin the first sender until it has been silent a while.
    bool takesPositionsFrom(const QString& strSender, const QString& strPlain);
    // False for depth datagrams of a sender other than the pinned main station.
    bool takesDepthsFrom(const QString& strPlain);
    // False, with a bounded log line, for a control datagram of the main station's kind from
    // another sender than the pinned main station; true without a pin.
    bool takesControlFrom(const QString& strSender, const QByteArray& baDatagram);
    // The control road's sender text made plain (kept for the next datagram of that sender).
    const QString& controlSenderPlain(const QString& strSender);
    // The station whose depth-tail names come first: the pinned one, else the one followed.
    const QString& followedDepthSender();
    // The pinned main station (read from gui.ini once); empty without a pin.
    const QString& pinnedStation();
    // Whose lines a sender's are, for their bound: the followed station's (the pinned one, else
    // the one whose positions are followed) or another host's.
    PeerSender peerSenderOf(const QString& strPlain);
    // A request of the main station not carried out, said in the log and, for the followed
    // station, in the Output pane: within the bound of refusals of the thread's sender.
    void refused(const QString& strText);
    // The link's own lines (connected, lost, reconnecting, followed): the log and the Output
    // pane, never held back. Any thread.
    void linkLine(const QString& strText, bool bError = false);
    // Relays code 22 for a new position sender, at most a few times a second.
    void notePositionSender(const QString& strSender);
    void relayPositionSender();
    void forwardPosition(QByteArray& baDatagram);
    void followVessel();
    void relayDepths(const QByteArray& baDatagram, qint64 nNow);
    void projectPendingSoundings(qint64 nNow);
    void scheduleDepthFlush(qint64 nNow, qint64 nInterval);
    // Whether soundings may go to the named depth tail (a bounded number of names, the silent
    // ones forgotten).
    bool acceptTailName(const QString& strName);
    // Remote-station link (UlmaRuntimeRemote.cpp): the server of modes 0 and 2, and the end of
    // the link and of the converters at shut-down.
    void startRemoteDataServer();
    void stopRemoteLink();
    // The frame of one file's record; empty when the record is too large or cannot be made.
    std::shared_ptr<const std::string> fileFrame(const QString& strPath, const QByteArray& baData, int nMaxRecord);
    // Mode 4: the link's client goes to that main station instead (after the operator's choice).
    void retargetRemoteDataClient(const QString& strHost);
    // Stores the received files waiting, for a short turn; posts the next turn while any wait.
    void storeWaitingFiles();
    void storeReceivedFile(const QString& strName, const QString& strFolder, const QByteArray& baData);
    // Writes a received file of a survey within the run's survey cap and the survey's quota
    // (tiles and grid files together); false when refused or not written.
    bool storeSurveyFile(const QString& strVessel, const QString& strSurvey, const QString& strFile, const QByteArray& baData);
    // Writes a received file below a root folder (Windows paths both) within the quota of its
    // tallies; reaching the quota is said once (log and box, the text from fnFull). False when
    // refused or not written.
    bool storeWithinQuota(CReceivedFiles& oFiles, qint64 nMaxBytes, int nMaxFiles, const std::function<QString()>& fnFull,
                          const QString& strRoot, const QString& strFile, const QByteArray& baData);
    // A received plan, into the data folder's "plans" under its own name, within the plans' quota.
    bool storeReceivedPlan(const QString& strName, const QByteArray& baData);
    // A received file that could not be written, in a warning box (not more than one a minute).
    void warnStoreFailed(const QString& strFile, const QString& strError);
    // Grid converters: one per survey at a time, a few at once, the rest waiting in turn.
    bool queueConverter(const QString& strVessel, const QString& strSurvey);
    void startWaitingConverters();
    void onConverterTimer();

    CQtLogger** m_ppoLogger = nullptr;
    int m_nMode = 0;
    mutable QMutex m_oMutex; // guards the texts that other threads read
    QString m_strVesselId = QStringLiteral("default");
    QMap<QString, QString> m_mapSurveyFolders;
    QString m_strMulticastGroup;
    QString m_strActiveSounder;
    int m_nActiveModelCode = 0;
    bool m_bShutDown = false;
    std::unique_ptr<QelProj::CProjection> m_poProjection;
    // The projection text last taken into "tmpProj.txt" and the projection (empty when another
    // projection was set since): a repeat of it is not tried again.
    QByteArray m_baAcceptedProjection;
    QString m_strMainStationProjection; // under m_oMutex
    std::unique_ptr<CWaypointSentenceSender> m_poWaypointSender;
    // The socket of the coverage requests to the local runtime service, made on first use.
    std::unique_ptr<QUdpSocket> m_poServiceSocket;

    // Sockets and control dispatch.
    std::shared_ptr<CRuntimeGuiSink> m_poGuiSink;
    QUdpSocket* m_poUlmaExecSocket = nullptr; // never created: replies come on the control socket
    QUdpSocket* m_poPosSocket = nullptr;
    QUdpSocket* m_poDepthSocket = nullptr;
    QUdpSocket* m_poCtrlSocket = nullptr;
    QTimer* m_poCorvRebuildTimer = nullptr; // the pending rebuild after a model change
    bool m_bNoMulticast = false;
    // The client is tried once (the first position starts it; a change of the followed station
    // tries it again): a failed start is not repeated.
    bool m_bRemoteClientTried = false;
    QString m_strFollowedStation; // under m_oMutex
    QByteArray m_baDepthDatagram;
    int m_anPulsorStatus[7] = {-1, -1, -1, -1, -1, -1, -1};
    QStringList m_lstPulsorNames;
    // The first "$GUICONF" of the process waits; those that come meanwhile queue behind it.
    bool m_bGuiConfSeen = false;
    bool m_bGuiConfWaiting = false;
    // A waiting "$GUICONF" with who sent it.
    struct WaitingGuiConf {
        QByteArray baDatagram;
        bool bFollowed = true;
        QString strSender;
    };
    QList<WaitingGuiConf> m_lstWaitingGuiConf;

    // Display-station configuration.
    QMap<QString, SounderRecord> m_mapSounders;
    QMap<QString, QStringList> m_mapSoundersA;
    QMap<QString, QStringList> m_mapSoundersB;
    int m_nActiveSerial = 0;
    bool m_bConfigReceived = true;
    std::unique_ptr<CLiveLinkState, CLiveLinkDeleter> m_poLive;
    // Last member: the remote-station link goes first, while the rest still stands.
    std::unique_ptr<CRemoteLinkState, CRemoteLinkDeleter> m_poRemote;
};
