// The planning interface against the planning library stand-in: request texts, job requests,
// library notifications, display-station datagrams on loopback and plan sharing.
// Display datagrams go to 127.0.0.1 port 25135 + 1610 = 26745 (CorvNoMCAST, CorvPortAdd 1610).
#include "PlanningTestSupport.h"

#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "test_log_lines.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTimer>


#include <mutex>

using plantest::loggedRequests;

namespace {

// 25135 plus the CorvPortAdd of 1610 written in SetUp gives 26745, where the receivers below
// listen.
constexpr quint16 kDisplayPort = 25135 + 1610;
// kLines ends in "_", so kLines plus "__newLine__" gives "/planning___newLine__", and kJobs plus
// "___saveas__" ends the same way; a bare kJobs is also a request the job tests expect.
const QString kLines = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_");
const QString kJobs = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning");

class PlanningInterfTest : public ::testing::Test
{
protected:
    // Runtime keys and tokens are written before the interface is built; the address test below
    // changes keys and then builds a new interface for them to count.
    void SetUp() override
    {
        platform::ensureWindowsEnvironment();
        plantest::startRequestLog();
        plantest::setRuntimeKey(QStringLiteral("CorvNoMCAST"), true);
        plantest::setRuntimeKey(QStringLiteral("CorvPortAdd"), 1610);
        plantest::setRuntimeKey(QStringLiteral("SendIP"), QStringLiteral("127.0.0.1"));
        // The corridor tokens that the activate-line request carries: enabled, 50 to port and 75
        // to starboard, hence ",CORR,50,75".
        plantest::writeTokens({plantest::intToken("CORRIDOR_ENABLE", 1), plantest::intToken("CORRIDOR_WIDTH_PORT", 50),
                               plantest::intToken("CORRIDOR_WIDTH_STARB", 75)});
        // The scripted prompter answers message boxes and dialogs for the tests; install returns
        // the previous prompter, which TearDown puts back.
        m_pPrevious = CPrompter::install(&m_prompter);
        // Each test starts from an empty plan: the library opens the working plan an earlier one saved.
        QDir(platform::toNativePath(programDataPath() + QStringLiteral("/plans"))).removeRecursively();
        m_pInterf = std::make_unique<CPlanningInterf>(0);
        // Cleared after construction, so requests the interface makes while starting are not
        // counted.
        plantest::clearRequestLog();
    }
    void TearDown() override
    {
        // The interface goes first, so it never outlives the scripted prompter it may call.
        m_pInterf.reset();
        CPrompter::install(m_pPrevious);
    }

    plantest::ScriptedPrompter m_prompter;
    CPrompter* m_pPrevious = nullptr;
    std::unique_ptr<CPlanningInterf> m_pInterf;
};

TEST_F(PlanningInterfTest, LineCommandsBecomeRequestsAndSayWhetherToReset)
{
    EXPECT_EQ(m_pInterf->displayPort(), kDisplayPort) << "the port offset of group RUNTIME is used";
    struct Case {
        int nAction;
        const char* szCommand; // null: no request
        bool bReset;
    };
    // Each action with the request it should send (null: none) and whether lineCommand returns
    // true for a reset. Actions 13, 17 and 18 all delete the selection; 8, 9, 12, 15 and 16 send
    // nothing and return false.
    const Case aCases[] = {
        {1, "__newLine__", false},          {2, "__newPolygon__", false},      {4, "__extendLine__", true},
        {5, "__reverseLine__", true},       {6, "__activateLine__,CORR,50,75", true},
        {7, "__deactivateLine__", true},    {10, "__keepInside__", true},      {11, "__keepOutside__", true},
        {13, "__deleteSelection__", false}, {17, "__deleteSelection__", false}, {18, "__deleteSelection__", false},
        {14, "__resetSelection__", true},   {19, "__selectCrossings__", false}, {8, nullptr, false},
        {9, nullptr, false},                {12, nullptr, false},          {15, nullptr, false},
        {16, nullptr, false},
    };
    for (const Case& c : aCases) {
        // Cleared per case, so each comparison sees only that action's requests.
        plantest::clearRequestLog();
        EXPECT_EQ(m_pInterf->lineCommand(c.nAction, 0), c.bReset) << c.nAction;
        const QStringList expected = c.szCommand ? QStringList{kLines + QLatin1String(c.szCommand)} : QStringList();
        EXPECT_EQ(loggedRequests(), expected) << c.nAction;
    }

    // Disabling the corridor takes effect without a new interface, because the tokens are read
    // when the command runs; action 6 then sends the bare activate.
    plantest::writeTokens({plantest::intToken("CORRIDOR_ENABLE", 0)});
    plantest::clearRequestLog();
    m_pInterf->lineCommand(6, 0);
    EXPECT_EQ(loggedRequests(), QStringList{kLines + QStringLiteral("__activateLine__")});

    // Action 3 shows the edit dialog for two empty points and sends nothing.
    plantest::clearRequestLog();
    // The prompter rejects the dialog, so lineCommand returns false and nothing is sent.
    m_prompter.acceptDialog = false;
    EXPECT_FALSE(m_pInterf->lineCommand(3, 0));
    EXPECT_EQ(m_prompter.dialogsShown, 1);
    EXPECT_TRUE(loggedRequests().isEmpty());
}

TEST_F(PlanningInterfTest, NewObjectTextsGoToTheirOwnLibraryCalls)
{
    // The two $TVGPL texts are handed to the library's new-line and new-polygon calls instead of
    // becoming request texts; anything else, here __makeParallels__, is sent as a request under
    // kLines.
    m_pInterf->sendPlanningCommand(QStringLiteral("$TVGPL_NEW_LINE,0,0,10,10"));
    m_pInterf->sendPlanningCommand(QStringLiteral("$TVGPL_NEW_POLYGON,0,0,10,0,10,10"));
    m_pInterf->sendPlanningCommand(QStringLiteral("__makeParallels__,x=1"));
    EXPECT_EQ(plantest::loggedCalls(QStringLiteral("newLineArrived")).size(), 1);
    EXPECT_EQ(plantest::loggedCalls(QStringLiteral("newPolygonArrived")).size(), 1);
    EXPECT_EQ(loggedRequests(), QStringList{kLines + QStringLiteral("__makeParallels__,x=1")});
    EXPECT_EQ(m_pInterf->getPlanningLib()->isPlanObject(1), 0);
    EXPECT_EQ(m_pInterf->getPlanningLib()->isPlanObject(2), 5);
}

TEST_F(PlanningInterfTest, JobRequests)
{
    // A job the library reads: only then is it the one Save Job writes.
    QDir().mkpath(plantest::scratch(QStringLiteral("jobs")));
    const QString strJob = plantest::writeScratchFile(QStringLiteral("jobs/survey.asciiplan"), "ASCIIPLAN 1\n");
    ASSERT_FALSE(strJob.isEmpty());
    // Request paths use the plans folder with forward slashes, while dialog folders are compared
    // in native, cleaned form.
    const QString strPlans = programDataPath() + QStringLiteral("/plans/");
    // The dialogs open in folders of this machine: the data folder while the plans folder is not
    // made yet, the plans folder once a save made it.
    const QString strDataFolder = QDir::cleanPath(platform::toNativePath(programDataPath()));
    const QString strPlansFolder = QDir::cleanPath(platform::toNativePath(strPlans));
    ASSERT_TRUE(QDir(strDataFolder).exists());
    // Removing the plans folder makes the first dialogs open in the data folder.
    QDir(strPlansFolder).removeRecursively();
    struct Case {
        int nAction;
        QString strName;
        QString strDialogAnswer;
        QString strExpected; // empty: nothing sent
        QString strDialog;   // the dialog shown, empty when none
    };
    // Action 20 shows Open Job: a cancel (empty answer) sends nothing, an answer sends
    // __openjob__. Action 22 then saves under that file without a dialog, and 23 asks in its
    // folder. Action 21 opens a given name with surrounding whitespace trimmed, but refuses a path
    // with ".." or a line break. Actions 24 and 25 save _default and _current, 26 clears the job
    // and 19 sends the bare kJobs request.
    const Case aCases[] = {
        {20, QString(), QString(), QString(), QStringLiteral("Open Job|") + strDataFolder},
        {20, QString(), strJob, kJobs + QStringLiteral("__openjob__,JOBNAME=") + strJob,
         QStringLiteral("Open Job|") + strDataFolder},
        // Saved under the opened file without asking.
        {22, QString(), QString(), kJobs + QStringLiteral("___saveas__,JOBNAME=") + strJob, QString()},
        // "PlanDir" now holds the opened file's folder.
        {23, QString(), QString(), QString(), QStringLiteral("Save Job|") + QFileInfo(strJob).absolutePath()},
        {21, QStringLiteral("  job7.asciiplan \t"), QString(), kJobs + QStringLiteral("__openjob__,JOBNAME=job7.asciiplan"), QString()},
        {21, QStringLiteral("../../etc/job.asciiplan"), QString(), QString(), QString()},
        {21, QStringLiteral("job\n2.asciiplan"), QString(), QString(), QString()},
        {24, QString(), QString(), kJobs + QStringLiteral("___saveas__,JOBNAME=") + strPlans + QStringLiteral("_default.asciiplan"), QString()},
        {25, QString(), QString(), kJobs + QStringLiteral("___saveas__,JOBNAME=") + strPlans + QStringLiteral("_current.asciiplan"), QString()},
        {26, QString(), QString(), kJobs + QStringLiteral("___clearJob__"), QString()},
        {19, QString(), QString(), kJobs, QString()},
        // After the clear there is no current job: save asks, in the plans folder.
        {22, QString(), QString(), QString(), QStringLiteral("Save Job|") + strPlansFolder},
    };
    for (const Case& c : aCases) {
        plantest::clearRequestLog();
        // fileDialogs records "title|folder" for each file dialog; fileAnswer is the path the
        // dialog returns, and empty means cancelled.
        m_prompter.fileDialogs.clear();
        m_prompter.fileAnswer = c.strDialogAnswer;
        m_pInterf->jobRequest(c.nAction, c.strName);
        const QStringList expected = c.strExpected.isEmpty() ? QStringList() : QStringList{c.strExpected};
        EXPECT_EQ(loggedRequests(), expected) << c.nAction << " " << c.strName.toStdString();
        const QStringList dialogs = c.strDialog.isEmpty() ? QStringList() : QStringList{c.strDialog};
        EXPECT_EQ(m_prompter.fileDialogs, dialogs) << c.nAction;
    }
    // The clear leaves no current job file.
    EXPECT_TRUE(m_pInterf->currentJobFile().isEmpty());
}

// Open Job's dialog, with the filter it is given, lists the plan's own jobs, the GeoJSON jobs of
// other tools (".json" and ".geojson") and, under its last filter, any file.
TEST_F(PlanningInterfTest, OpenJobListsGeoJsonJobsAndAnyFile)
{
    const QString strFolder = plantest::scratch(QStringLiteral("offered"));
    QDir(strFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(strFolder));
    for (const char* szName : {"shift.asciiplan", "export.json", "survey.geojson", "notes.txt"})
        ASSERT_FALSE(plantest::writeScratchFile(QStringLiteral("offered/") + QLatin1String(szName), "{}").isEmpty());
    // Only the filter string handed to the prompter's open dialog is needed here.
    m_pInterf->jobRequest(20, QString());
    ASSERT_EQ(m_prompter.fileFilters.size(), 1);

    // The dialog itself (Qt's own, as on a desktop without a platform dialog) under each filter.
    QFileDialog dialog(nullptr, QStringLiteral("Open Job"), strFolder, m_prompter.fileFilters.first());
    // The non-native dialog is Qt's own widget, whose file list is found under the name
    // "listView".
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* pList = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_NE(pList, nullptr);
    // Names shown under the list's root, sorted so that the order in which the model fills them in
    // does not matter.
    const auto listed = [&] {
        QStringList names;
        const QModelIndex root = pList->rootIndex();
        for (int i = 0; i < pList->model()->rowCount(root); ++i)
            names << pList->model()->index(i, 0, root).data().toString();
        names.sort();
        return names;
    };
    const QStringList expected[] = {
        {"shift.asciiplan"},
        {"export.json", "survey.geojson"},
        {"export.json", "notes.txt", "shift.asciiplan", "survey.geojson"},
    };
    const QStringList filters = dialog.nameFilters();
    ASSERT_EQ(filters.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < filters.size(); ++i) {
        SCOPED_TRACE(filters[i].toStdString());
        dialog.selectNameFilter(filters[i]);
        // The file model fills in the background, so the list is polled for up to 10 s after each
        // filter change.
        EXPECT_TRUE(corvtest::waitUntil([&] { return listed() == expected[i]; }, 10000)) << listed().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(PlanningInterfTest, DisplayDatagramsOnLoopback)
{
    plantest::DatagramReceiver receiver;
    // Bound before any send, so no datagram is missed.
    ASSERT_TRUE(receiver.bind(kDisplayPort));

    // Before any sendToCorv there is no socket: nothing goes out, though the repetition runs.
    m_pInterf->activateLine(4, false);
    // 200 ms pass with nothing received.
    EXPECT_TRUE(receiver.collect(200).isEmpty());

    m_pInterf->sendToCorv(QStringLiteral("$PQQEL,CVN_HIDE_PLAN"));
    EXPECT_EQ(receiver.next(), QByteArray("$PQQEL,CVN_HIDE_PLAN"));
    // The text goes out byte for byte, trailing "\n\r" included.
    m_pInterf->sendToCorv(QStringLiteral("$PQQEL,CVN_PROJECTION,+proj=utm\n\r"));
    EXPECT_EQ(receiver.next(), QByteArray("$PQQEL,CVN_PROJECTION,+proj=utm\n\r"));

    plantest::clearRequestLog();
    // true also sends the library request; the datagram carries the line number followed by a
    // comma.
    m_pInterf->activateLine(7, true);
    EXPECT_EQ(receiver.next(), QByteArray("$PQQEL,CVN_ACT_LINE,7,"));
    EXPECT_EQ(loggedRequests(), QStringList{kLines + QStringLiteral("__activateLine__,CORR,50,75")});
    const QList<QTimer*> timers = m_pInterf->findChildren<QTimer*>();
    // The repeat timer is found by its 20 s interval; it must be running and repeating after an
    // activation.
    const auto itRepeat = std::find_if(timers.begin(), timers.end(), [](QTimer* t) { return t->interval() == 20000; });
    ASSERT_NE(itRepeat, timers.end());
    EXPECT_TRUE((*itRepeat)->isActive());
    EXPECT_FALSE((*itRepeat)->isSingleShot());

    plantest::clearRequestLog();
    // Deactivating twice sends the datagram twice and sends nothing to the library when the flag
    // is false. It also stops the repeat, and activeLine reads 0.
    m_pInterf->activateLine(-1, false);
    m_pInterf->activateLine(-1, false);
    EXPECT_EQ(receiver.collect(300), (QList<QByteArray>{"$PQQEL,CVN_DEACT_LINE", "$PQQEL,CVN_DEACT_LINE"}));
    EXPECT_TRUE(loggedRequests().isEmpty());
    EXPECT_FALSE((*itRepeat)->isActive());
    EXPECT_EQ(m_pInterf->activeLine(), 0);

    m_pInterf->activateLine(-1, true);
    // Drains the deactivation datagram, so only the library request is checked.
    receiver.next();
    EXPECT_EQ(loggedRequests(), QStringList{kLines + QStringLiteral("__deactivateLine__")});
}

// Refusals of the planning service's web socket are counted for the process: the sixth one tells
// the operator, once; other socket errors do not count.
TEST_F(PlanningInterfTest, TheSixthRefusedWebSocketConnectionIsReported)
{
    QTcpServer probe;
    // Port 0 yields a free port; closing the server right away leaves that port refusing
    // connections.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();

    // A host-not-found error comes first and must not count toward the six.
    m_pInterf->webSocketError(QAbstractSocket::HostNotFoundError);
    QWebSocket socket;
    const auto errorSignal = QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error);
    QObject::connect(&socket, errorSignal, m_pInterf.get(), &CPlanningInterf::webSocketError);
    QList<int> boxesAfterEach;
    for (int i = 0; i < 7; ++i) {
        // A fresh spy per attempt, so each wait sees only this attempt's error.
        QSignalSpy refused(&socket, errorSignal);
        socket.open(url);
        ASSERT_TRUE(corvtest::waitUntil([&] { return !refused.isEmpty(); }));
        ASSERT_EQ(refused.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::ConnectionRefusedError);
        boxesAfterEach << m_prompter.boxes.size();
    }
    // The box appears after the sixth refusal and not again on the seventh.
    EXPECT_EQ(boxesAfterEach, (QList<int>{0, 0, 0, 0, 0, 1, 1}));
    // The prompter records a box as "title|text".
    EXPECT_EQ(m_prompter.boxes.value(0), QStringLiteral("Connection failed|Failed to connect to Planning module"));
}

// The lines the interface's logger "CPlanIF" writes while it lives.
class PlanIfLines : public corvtest::LoggerLines
{
public:
    PlanIfLines() : LoggerLines("CPlanIF", log4cplus::INFO_LOG_LEVEL) {}
};

// The texts of Qt's debug output while it lives.
class DebugLines
{
public:
    // Installs the recorder and keeps the previous handler to put back. The static pointer lets
    // the plain-function handler reach this instance, so only one instance may live at a time.
    DebugLines() : m_previous(qInstallMessageHandler(&DebugLines::record)) { s_pLines = &m_lines; }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        s_pLines = nullptr;
    }
    bool contains(const QString& strLine) const { return m_lines.contains(strLine); }

private:
    // Every message type is recorded; nothing is kept when no instance lives.
    static void record(QtMsgType, const QMessageLogContext&, const QString& strText)
    {
        if (s_pLines)
            s_pLines->append(strText);
    }
    static inline QStringList* s_pLines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous;
};

// A planning service's web socket connected to the interface: its text messages reach
// processWebSocketMessage, onSendWsMessage sends on it, and its close is logged.
TEST_F(PlanningInterfTest, AConnectedWebSocketIsReadSentOnAndItsCloseLogged)
{
    const PlanIfLines log;
    const DebugLines debug;

    QWebSocketServer service(QStringLiteral("planning"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost, 0));
    QWebSocket socket;
    // connected and disconnected are wired to the interface, which then reads from and sends on
    // this socket.
    QObject::connect(&socket, &QWebSocket::connected, m_pInterf.get(), &CPlanningInterf::planSocketConnection);
    QObject::connect(&socket, &QWebSocket::disconnected, m_pInterf.get(), &CPlanningInterf::webSocketDisconnected);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/plans").arg(service.serverPort())));
    // Waits until the client is connected and the server holds the matching connection.
    ASSERT_TRUE(corvtest::waitUntil([&] { return service.hasPendingConnections() && socket.state() == QAbstractSocket::ConnectedState; }));
    std::unique_ptr<QWebSocket> peer(service.nextPendingConnection());
    QSignalSpy received(peer.get(), &QWebSocket::textMessageReceived);

    peer->sendTextMessage(QStringLiteral("line 4 done"));
    // The interface writes each received text to Qt's debug output, prefixed with its method name.
    EXPECT_TRUE(corvtest::waitUntil([&] { return debug.contains(QStringLiteral("CPlanningInterf::processWebSocketMessage: line 4 done")); }));
    m_pInterf->onSendWsMessage(QStringLiteral("hello"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first().first().toString(), QStringLiteral("hello"));
    // "hello" is 5 bytes, the count the log line gives.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("CPlanningInterf::onSendWsMessage() Sendt 5 bytes of data")))
        << log.lines().join('\n').toStdString();

    // A close from the service side reaches webSocketDisconnected, which logs the socket's path
    // "/plans".
    peer->close();
    EXPECT_TRUE(corvtest::waitUntil([&] {
        return log.lines().contains(QStringLiteral("CPlanningInterf::webSocketDisconnected() - INFO - WEBSOCKET/plans is closing."));
    })) << log.lines().join('\n').toStdString();
}

TEST_F(PlanningInterfTest, AnAddressFromTheConfigurationBeforeTheFirstSendIsKept)
{
    // The interface is rebuilt so that the multicast keys below take effect.
    m_pInterf.reset();
    plantest::setRuntimeKey(QStringLiteral("CorvNoMCAST"), false);
    plantest::setRuntimeKey(QStringLiteral("CorvMcastGrpActive"), QStringLiteral("127.0.0.2"));
    m_pInterf = std::make_unique<CPlanningInterf>(0);
    plantest::DatagramReceiver receiver;
    ASSERT_TRUE(receiver.bind(kDisplayPort));
    // The address is changed before the first send; the datagram must still arrive on the display
    // port.
    m_pInterf->updateCorvAddr(QStringLiteral("127.0.0.1"));
    m_pInterf->sendToCorv(QStringLiteral("$PQQEL,CVN_LOGSTATE,1"));
    EXPECT_EQ(receiver.next(), QByteArray("$PQQEL,CVN_LOGSTATE,1"));
}

TEST_F(PlanningInterfTest, LibraryNotifications)
{
    plantest::DatagramReceiver receiver;
    ASSERT_TRUE(receiver.bind(kDisplayPort));
    // A first send opens the socket, so later notifications can produce datagrams.
    m_pInterf->sendToCorv(QStringLiteral("hello"));
    ASSERT_EQ(receiver.next(), QByteArray("hello"));
    QSignalSpy toMain(m_pInterf.get(), &CPlanningInterf::sigPlanToMain);

    struct Case {
        const char* szText;
        const char* szDatagram; // null: none
        const char* szToMain;   // null: none
    };
    // Only an upper-case "ACTIVATE:" followed by a number becomes a datagram. LOG_ON, LOG_OFF and
    // RUNTIME texts go unchanged through sigPlanToMain, and lower-case texts are ignored.
    const Case aCases[] = {
        {"ACTIVATE:12", "$PQQEL,CVN_ACT_LINE,12,", nullptr},
        {"ACTIVATE:", nullptr, nullptr},
        {"ACTIVATE", nullptr, nullptr},
        {"activate:3", nullptr, nullptr},
        {"LOG_ON:1", nullptr, "LOG_ON:1"},
        {"LOG_OFF:0:x", nullptr, "LOG_OFF:0:x"},
        {"RUNTIME:speed=4", nullptr, "RUNTIME:speed=4"},
        {"log_on:1", nullptr, nullptr},
    };
    for (const Case& c : aCases) {
        plantest::clearRequestLog();
        toMain.clear();
        m_pInterf->slotMsgFromPlanning(QLatin1String(c.szText));
        // Waits 150 ms to catch any datagram the text causes.
        const QList<QByteArray> datagrams = receiver.collect(150);
        EXPECT_EQ(datagrams, c.szDatagram ? QList<QByteArray>{c.szDatagram} : QList<QByteArray>()) << c.szText;
        // Unlike activateLine with true, an activation that comes from the library sends no
        // request back.
        EXPECT_TRUE(loggedRequests().isEmpty()) << c.szText << ": nothing goes back to the library";
        ASSERT_EQ(toMain.size(), c.szToMain ? 1 : 0) << c.szText;
        if (c.szToMain) {
            EXPECT_EQ(toMain.front().front().toString(), QLatin1String(c.szToMain));
        }
    }
}

TEST_F(PlanningInterfTest, SharingCopiesThePlanForTheStations)
{
    plantest::DatagramReceiver receiver;
    ASSERT_TRUE(receiver.bind(kDisplayPort));
    QStringList handedOver;
    // The sender hook records the paths handed to it. It captures a local list by reference, so it
    // is removed at the end.
    CPlanningInterf::setRemoteSender([&handedOver](const QString& strPath) { handedOver << strPath; });
    QSignalSpy toVessel(m_pInterf.get(), &CPlanningInterf::sigPlanToVessel);
    m_pInterf->sendToCorv(QStringLiteral("hello"));
    receiver.next();
    // A line object gives the plan some content.
    m_pInterf->getPlanningLib()->newDremmLine({0, 0, 0, 100, 0, 0}, 0);

    // Before sharing is on, an edit only saves the current plan.
    plantest::clearRequestLog();
    // With sharing off, publishing and scheduling save only _current and send no datagram within
    // 2.5 s.
    m_pInterf->publishPlan(false, true);
    m_pInterf->schedulePlanShare();
    EXPECT_TRUE(receiver.collect(2500).isEmpty());
    const QString strPlans = programDataPath() + QStringLiteral("/plans/");
    EXPECT_EQ(loggedRequests(), QStringList{kJobs + QStringLiteral("___saveas__,JOBNAME=") + strPlans + QStringLiteral("_current.asciiplan")});

    const QString strShare = plantest::scratch(QStringLiteral("share"));
    QDir().mkpath(strShare);
    m_pInterf->setSharePlan(true);
    // The share folder is set directly on the member.
    m_pInterf->m_strShareFolder = strShare;
    m_pInterf->schedulePlanShare();
    const QString strTarget = strShare + QStringLiteral("\\corv.asciiplan");
    // Within 6 s a show-plan datagram names the copy, with a backslash before the file name.
    EXPECT_EQ(receiver.next(6000), QStringLiteral("$PQQEL,CVN_SHOW_PLAN,%1").arg(strTarget).toLatin1());
    QFile copy(strShare + QStringLiteral("/corv.asciiplan"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile original(platform::toNativePath(strPlans + QStringLiteral("_default.asciiplan")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The copy in the share folder has the same bytes as _default.asciiplan, not _current.
    EXPECT_EQ(copy.readAll(), original.readAll());
    EXPECT_EQ(handedOver, QStringList{programDataPath() + QStringLiteral("plans\\_default.asciiplan")});
    ASSERT_EQ(toVessel.size(), 1);
    EXPECT_EQ(toVessel.front().front().toString(), strTarget);
    // Removes the hook, so no later test calls into the destroyed local list.
    CPlanningInterf::setRemoteSender({});
}

} // namespace
