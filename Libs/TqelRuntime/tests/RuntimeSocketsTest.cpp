// The runtime link's sockets on loopback: ports and groups from gui.ini, input on each socket,
// the rebuild after a model change, bind failures and shut-down.
#include "RecordingGuiSink.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "OrlexViewer/PlanningInterf.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <vector>

namespace {

QString runtimeGroup()
{
    return QLatin1String(GuiIni::GroupRuntime);
}

void setKey(const char* szKey, const QVariant& vValue)
{
    ASSERT_TRUE(GuiIni::setValue(runtimeGroup(), QLatin1String(szKey), vValue));
}

void send(const QByteArray& baDatagram, quint16 nPort)
{
    QUdpSocket oSocket;
    oSocket.writeDatagram(baDatagram, QHostAddress(QHostAddress::LocalHost), nPort);
}

int countRelays(const QSignalSpy& oSpy, int nCode)
{
    int nCount = 0;
    for (const QList<QVariant>& lstArgs : oSpy)
        nCount += lstArgs.at(0).toInt() == nCode ? 1 : 0;
    return nCount;
}

class RuntimeSockets : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvtest::prepareScratch();
        platform::ensureWindowsEnvironment();
        // Loopback has no multicast; every test moves its ports by its own offset.
        setKey("CorvNoMCAST", true);
        m_poSink = std::make_shared<RecordingGuiSink>();
    }
    // The thread of startLink ends (and its link goes) also when an assertion left early.
    void TearDown() override
    {
        m_oThread.quit();
        m_oThread.wait(10000);
    }

    // A remote-station link on a thread of its own, as the main window runs it.
    CUlmaRuntime* startLink()
    {
        auto* poRuntime = new CUlmaRuntime(4, m_poSink);
        poRuntime->moveToThread(&m_oThread);
        QObject::connect(&m_oThread, &QThread::finished, poRuntime, &QObject::deleteLater);
        m_oThread.start();
        return poRuntime;
    }

    std::shared_ptr<RecordingGuiSink> m_poSink;
    QThread m_oThread;
};

TEST_F(RuntimeSockets, PortsAndGroupFromTheSettings)
{
    struct Case {
        int add;
        QVariant posPort;
        QVariant tailPort;
        QVariant group;
        QVariant model;
        quint16 position;
        quint16 depth;
        const char* expectedGroup;
    };
    const Case aCases[] = {
        {710, {}, {}, {}, {}, 25835, 25840, "225.1.13.24"},
        {720, {}, {}, {}, 330, 25845, 25850, "225.1.13.34"},
        {730, {}, {}, {}, 2203, 25855, 25860, "225.1.13.37"},
        {740, 25871, 25872, {}, 110, 25871, 25872, "225.1.13.14"},
        {750, {}, {}, QString("239.1.1.1"), 770, 25875, 25880, "239.1.1.1"},
        {760, {}, {}, QString(), 770, 25885, 25890, "225.1.13.71"},
    };
    for (const Case& oCase : aCases) {
        corvtest::prepareScratch();
        setKey("CorvNoMCAST", true);
        setKey("CorvPortAdd", oCase.add);
        const std::pair<const char*, QVariant> aKeys[] = {
            {"CorvPosPort", oCase.posPort}, {"CorvTailPort", oCase.tailPort}, {"CorvMcastGrp", oCase.group}, {"CorvModel", oCase.model}};
        for (const auto& oKey : aKeys)
            if (oKey.second.isValid())
                setKey(oKey.first, oKey.second);
        CUlmaRuntime oRuntime(4, m_poSink);
        const CUlmaRuntime::SocketPorts oPorts = oRuntime.boundPorts();
        EXPECT_EQ(oPorts.position, oCase.position) << oCase.add;
        EXPECT_EQ(oPorts.depth, oCase.depth) << oCase.add;
        EXPECT_EQ(oPorts.control, 25135 + oCase.add) << oCase.add;
        EXPECT_EQ(oRuntime.multicastGroup(), QLatin1String(oCase.expectedGroup)) << oCase.add;
    }
    EXPECT_TRUE(m_poSink->calls().isEmpty());
    // Mode 3 opens nothing.
    CUlmaRuntime oQuiet(3, m_poSink);
    EXPECT_EQ(oQuiet.boundPorts().control, 0);
}

// On its own thread, as the main window runs it.
TEST_F(RuntimeSockets, InputOnEachSocketAndModelChange)
{
    setKey("CorvPortAdd", 800);
    auto* poRuntime = new CUlmaRuntime(4, m_poSink);
    std::atomic<qint64> nNow{QDateTime::currentMSecsSinceEpoch()};
    poRuntime->setClock([&nNow] { return nNow.load(); });
    QSignalSpy oRelays(poRuntime, &CUlmaRuntime::relayToMapView);
    QThread oThread;
    poRuntime->moveToThread(&oThread);
    QObject::connect(&oThread, &QThread::finished, poRuntime, &QObject::deleteLater);
    oThread.start();

    send("$ACTVESS,7", 25935);
    send("$PQQEL,CVN_CLOSE_GRID", 25935);
    ASSERT_TRUE(corvtest::waitUntil([&] { return countRelays(oRelays, 499) == 1 && m_poSink->calls().size() == 1; }));
    EXPECT_EQ(oRelays.at(0).at(1).toString(), QStringLiteral("$ACTVESS,7\n\r"));
    EXPECT_EQ(m_poSink->take(), QStringList{QStringLiteral("closeAllSurveys()")});

    // The sender of the position datagrams is announced once, and again when it changes: another
    // sender is followed once the first has been silent for 30 s.
    send(QByteArray("\x02Q", 2) + QByteArray(60, '\0'), 25925);
    send(QByteArray("\x02Q", 2) + QByteArray(60, '\0'), 25925);
    ASSERT_TRUE(corvtest::waitUntil([&] { return countRelays(oRelays, 22) == 1; }));
    QUdpSocket oOther;
    ASSERT_TRUE(oOther.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    ASSERT_TRUE(corvtest::waitUntil([&] {
        // Each try 30 s later, also when the first sender's second datagram was read late.
        nNow += 30000;
        oOther.writeDatagram(QByteArray("\x02Q", 2), QHostAddress(QHostAddress::LocalHost), 25925);
        return countRelays(oRelays, 22) == 2;
    }));
    QStringList lstSenders;
    for (const QList<QVariant>& lstArgs : oRelays)
        if (lstArgs.at(0).toInt() == 22)
            lstSenders << lstArgs.at(1).toString();
    EXPECT_EQ(lstSenders, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));

    // Without multicast a new model changes the group text only: the sockets stay.
    ASSERT_TRUE(QMetaObject::invokeMethod(poRuntime, "setCorvGrp", Qt::BlockingQueuedConnection, Q_ARG(int, 330)));
    EXPECT_EQ(GuiIni::value(runtimeGroup(), QStringLiteral("CorvModel"), 0).toInt(), 330);
    EXPECT_EQ(poRuntime->multicastGroup(), QStringLiteral("225.1.13.34"));
    send("$ACTVESS,8", 25935);
    ASSERT_TRUE(corvtest::waitUntil([&] { return countRelays(oRelays, 499) == 2; }));

    // With multicast the sockets are rebuilt a second later and read again.
    setKey("CorvNoMCAST", false);
    ASSERT_TRUE(QMetaObject::invokeMethod(poRuntime, "setCorvGrp", Qt::BlockingQueuedConnection, Q_ARG(int, 770)));
    EXPECT_EQ(poRuntime->multicastGroup(), QStringLiteral("225.1.13.71"));
    CUlmaRuntime::SocketPorts oPorts;
    ASSERT_TRUE(corvtest::waitUntil([&] {
        QMetaObject::invokeMethod(poRuntime, [&] { oPorts = poRuntime->boundPorts(); }, Qt::BlockingQueuedConnection);
        return oPorts.control == 25935;
    }));
    EXPECT_EQ(oPorts.position, 25925);
    EXPECT_EQ(oPorts.depth, 25930);
    send("$ACTVESS,9", 25935);
    ASSERT_TRUE(corvtest::waitUntil([&] { return countRelays(oRelays, 499) == 3; }));

    // Shut down: nothing is read any more, and no late rebuild opens the sockets again.
    ASSERT_TRUE(QMetaObject::invokeMethod(poRuntime, "setCorvGrp", Qt::BlockingQueuedConnection, Q_ARG(int, 110)));
    ASSERT_TRUE(QMetaObject::invokeMethod(poRuntime, "shutdown", Qt::BlockingQueuedConnection));
    QThread::msleep(1300);
    QMetaObject::invokeMethod(poRuntime, [&] { oPorts = poRuntime->boundPorts(); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(oPorts.control, 0);
    EXPECT_EQ(oPorts.position, 0);
    send("$ACTVESS,10", 25935);
    QThread::msleep(100);
    EXPECT_EQ(countRelays(oRelays, 499), 3);

    oThread.quit();
    ASSERT_TRUE(oThread.wait(10000));
}

// Sounder models picked within a second: the sockets are rebuilt once, after the last pick, and
// the control port reads again (an earlier rebuild kept its sockets bound and the later one could
// not bind the control port).
TEST_F(RuntimeSockets, ModelChangesInARowEndInOneWorkingRebuild)
{
    setKey("CorvPortAdd", 850);
    setKey("CorvNoMCAST", false);
    const quint16 nControl = 25135 + 850;
    CUlmaRuntime* poRuntime = startLink();
    QSignalSpy oRelays(poRuntime, &CUlmaRuntime::relayToMapView);

    struct Case {
        std::vector<int> models;
        const char* group;
    };
    const Case aCases[] = {{{330, 770}, "225.1.13.71"}, {{110, 2200, 330}, "225.1.13.34"}};
    int nHandled = 0;
    for (const Case& oCase : aCases) {
        for (const int nModel : oCase.models)
            ASSERT_TRUE(QMetaObject::invokeMethod(poRuntime, "setCorvGrp", Qt::BlockingQueuedConnection, Q_ARG(int, nModel)));
        CUlmaRuntime::SocketPorts oPorts;
        ASSERT_TRUE(corvtest::waitUntil([&] {
            QMetaObject::invokeMethod(poRuntime, [&] { oPorts = poRuntime->boundPorts(); }, Qt::BlockingQueuedConnection);
            return oPorts.control == nControl;
        }));
        EXPECT_EQ(oPorts.position, 25125 + 850);
        EXPECT_EQ(oPorts.depth, 25130 + 850);
        EXPECT_EQ(poRuntime->multicastGroup(), QLatin1String(oCase.group));
        // Each datagram is read, one after the other.
        for (int n = 0; n < 2; ++n) {
            send("$ACTVESS," + QByteArray::number(nHandled), nControl);
            ASSERT_TRUE(corvtest::waitUntil([&] { return countRelays(oRelays, 499) == nHandled + 1; }))
                << oCase.models.size() << " changes, datagram " << n;
            ++nHandled;
        }
    }
    EXPECT_TRUE(m_poSink->calls().isEmpty()) << m_poSink->calls().join(QLatin1Char('\n')).toStdString();
}

// What the program sends the display stations itself (the shared plan, the active line, the plan
// and grid commands) reaches its own control port too: on loopback, as here, or through the
// multicast group the link joined. It is no station's word and is not taken: the shared plan came
// back as a station's plan (a job opened, edits since the share lost), and an activated line was
// activated again and again, each time sending itself once more. The same texts from a station
// are taken.
TEST_F(RuntimeSockets, TheProgramsOwnDisplayDatagramsAreNotTaken)
{
    setKey("CorvPortAdd", 870);
    const quint16 nControl = 25135 + 870;
    startLink();

    // The program's display sender; the plan is shared beside the plans folder.
    CPlanningInterf oPlanning(0);
    oPlanning.m_strShareFolder = programDataPath() + QStringLiteral("plans");
    ASSERT_TRUE(QDir().mkpath(platform::toNativePath(oPlanning.m_strShareFolder)));
    QSignalSpy oShared(&oPlanning, &CPlanningInterf::sigPlanToVessel);
    oPlanning.sendToCorv(QStringLiteral("$PQQEL,CVN_HIDE_PLAN"));
    oPlanning.activateLine(3, false);
    oPlanning.activateLine(-1, false);
    oPlanning.sharePlanNow();
    ASSERT_TRUE(corvtest::waitUntil([&] { return !oShared.isEmpty(); }));

    // A station says the same after it.
    QUdpSocket oStation;
    for (const QString& strText : {QStringLiteral("$PQQEL,CVN_HIDE_PLAN"), QStringLiteral("$PQQEL,CVN_ACT_LINE,3,"),
                                   QStringLiteral("$PQQEL,CVN_DEACT_LINE"),
                                   QStringLiteral("$PQQEL,CVN_SHOW_PLAN,") + oShared.first().first().toString()})
        oStation.writeDatagram(strText.toLatin1(), QHostAddress(QHostAddress::LocalHost), nControl);
    // The program's own came first on the same port: once the station's are taken, so would they be.
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_poSink->calls().filter(QStringLiteral("openPlanJob(")).size() >= 2; }));
    const QStringList lstCalls = m_poSink->take();
    ASSERT_EQ(lstCalls.size(), 4) << lstCalls.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lstCalls.mid(0, 3), (QStringList{QStringLiteral("openPlanJob()"), QStringLiteral("activatePlanLine(3)"),
                                               QStringLiteral("activatePlanLine(-1)")}));
    EXPECT_TRUE(lstCalls.at(3).startsWith(QLatin1String("openPlanJob(")) && lstCalls.at(3).endsWith(QLatin1String("corv.asciiplan)")))
        << lstCalls.at(3).toStdString();
}

TEST_F(RuntimeSockets, PortTakenGivesOneWarningAndTheRestWorks)
{
    setKey("CorvPortAdd", 900);
    QUdpSocket oSquatter;
    ASSERT_TRUE(oSquatter.bind(QHostAddress::AnyIPv4, 26030, QAbstractSocket::DontShareAddress));
    CUlmaRuntime oRuntime(4, m_poSink);
    QSignalSpy oRelays(&oRuntime, &CUlmaRuntime::relayToMapView);
    const QStringList lstCalls = m_poSink->take();
    ASSERT_EQ(lstCalls.size(), 1);
    EXPECT_TRUE(lstCalls.at(0).startsWith(QLatin1String("showWarning(Error opening socket|Failed to open RT Depth socket 26030 ")))
        << lstCalls.at(0).toStdString();
    EXPECT_EQ(oRuntime.boundPorts().depth, 0);
    send("$ACTVESS,1", 26035);
    send(QByteArray("\x02Q", 2), 26025);
    EXPECT_TRUE(corvtest::waitUntil([&] { return countRelays(oRelays, 499) == 1 && countRelays(oRelays, 22) == 1; }));

    // A port outside the port range is reported the same way, never wrapped onto another port.
    setKey("CorvPortAdd", 950);
    setKey("CorvPosPort", 25075 + 65536);
    CUlmaRuntime oWrapped(4, m_poSink);
    const QStringList lstWrapped = m_poSink->take();
    ASSERT_EQ(lstWrapped.size(), 1);
    EXPECT_TRUE(lstWrapped.at(0).contains(QLatin1String("Failed to open position socket 90611 (no such port)")))
        << lstWrapped.at(0).toStdString();
    EXPECT_EQ(oWrapped.boundPorts().position, 0);
    EXPECT_EQ(oWrapped.boundPorts().control, 26085);
}

// The station modes use the installation's fixed ports.
TEST_F(RuntimeSockets, StationModeWithTheControlPortTaken)
{
    QUdpSocket oSquatter;
    ASSERT_TRUE(oSquatter.bind(QHostAddress::AnyIPv4, 25035, QAbstractSocket::DontShareAddress));
    CUlmaRuntime oRuntime(1, m_poSink);
    const QStringList lstCalls = m_poSink->take();
    ASSERT_EQ(lstCalls.size(), 1);
    EXPECT_TRUE(lstCalls.at(0).startsWith(QLatin1String("showWarning(Error opening socket|Failed to open UlmaExec socket 25035 ")))
        << lstCalls.at(0).toStdString();
    EXPECT_EQ(oRuntime.boundPorts().control, 0);
    EXPECT_EQ(oRuntime.boundPorts().depth, 25030);
    EXPECT_EQ(oRuntime.boundPorts().position, 0);
    EXPECT_EQ(oRuntime.multicastGroup(), QString());
}

} // namespace
