// The main station a remote station follows, on every road to the vessel slots and the link:
// positions and GGA sentences on the control port, positions on their own port, depth datagrams
// and the remote-station link. Pinned in gui.ini, only the pinned station counts; without a pin
// the first sender is followed until it falls silent.
#include "RemoteStationLink.h"

#include "QtAppFramework/PeerLineGate.h"

#include "test_wait.h"

#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using corvtest::depthOf;
using corvtest::fixAt;

constexpr int PortAdd = 1740;
constexpr quint16 PositionPort = 25125 + PortAdd;
constexpr quint16 DepthPort = 25130 + PortAdd;
constexpr quint16 ControlPort = 25135 + PortAdd;
constexpr quint16 LinkPort = 16655;

// The runtime link's log lines that contain a word, while it lives.
class LogLines {
public:
    explicit LogLines(const char* szWord) : m_poAppender(new Appender(szWord)) { logger().addAppender(m_poAppender); }
    ~LogLines() { logger().removeAppender(m_poAppender); }
    QStringList lines() const { return static_cast<Appender*>(m_poAppender.get())->lines(); }

private:
    struct Appender : log4cplus::Appender {
        explicit Appender(const char* szWord) : strWord(QLatin1String(szWord)) {}
        ~Appender() override { destructorImpl(); }
        void close() override {}
        void append(const log4cplus::spi::InternalLoggingEvent& oEvent) override
        {
            const QString strLine = QString::fromStdString(oEvent.getMessage());
            const std::lock_guard<std::mutex> oLock(oMutex);
            if (strLine.contains(strWord))
                lstLines << strLine;
        }
        QStringList lines()
        {
            const std::lock_guard<std::mutex> oLock(oMutex);
            return lstLines;
        }
        const QString strWord;
        std::mutex oMutex;
        QStringList lstLines;
    };
    static log4cplus::Logger logger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime")); }
    log4cplus::SharedAppenderPtr m_poAppender;
};

// A remote-station server's listening port at one station's address: counts the link's connections.
class LinkListener {
public:
    explicit LinkListener(const char* szAddress) { m_bListening = m_oServer.listen(QHostAddress(QLatin1String(szAddress)), LinkPort); }
    bool listening() const { return m_bListening; }
    int connections()
    {
        while (QTcpSocket* poSocket = m_oServer.nextPendingConnection()) {
            ++m_nConnections;
            poSocket->deleteLater();
        }
        return m_nConnections;
    }

private:
    QTcpServer m_oServer;
    bool m_bListening = false;
    int m_nConnections = 0;
};

class StationPin : public corvtest::RemoteStationLink {
protected:
    StationPin() : RemoteStationLink(PortAdd) {}

    void startLink()
    {
        makeLink(std::make_shared<RecordingGuiSink>());
        m_poRuntime->setClock([this] { return m_nNow.load(); });
        m_poRelays = std::make_unique<QSignalSpy>(m_poRuntime.get(), &CUlmaRuntime::relayToMapView);
        runLink();
    }

    void TearDown() override
    {
        stopLink();
        m_poRelays.reset();
    }

    int movesOf(const QString& strLabel) const
    {
        const QStringList lstCalls = m_poSink->calls();
        return static_cast<int>(std::count_if(lstCalls.begin(), lstCalls.end(), [&](const QString& strCall) {
            return strCall.startsWith(QLatin1String("updateVessel")) && strCall.contains(strLabel);
        }));
    }

    QStringList takeTailNames()
    {
        QStringList lstNames;
        for (const RecordingGuiSink::Tail& oTail : m_poSink->takeTails())
            lstNames << oTail.name;
        return lstNames;
    }

    // The texts relayed with that code.
    QStringList relayed(int nCode) const
    {
        QStringList lstTexts;
        for (const QList<QVariant>& lstArgs : *m_poRelays)
            if (lstArgs.at(0).toInt() == nCode)
                lstTexts << lstArgs.at(1).toString();
        return lstTexts;
    }

    QStringList sendersRelayed() const
    {
        QStringList lstSenders;
        for (const QList<QVariant>& lstArgs : *m_poRelays)
            if (lstArgs.at(0).toInt() == 22)
                lstSenders << lstArgs.at(1).toString();
        return lstSenders;
    }

    std::unique_ptr<QSignalSpy> m_poRelays;
    std::atomic<qint64> m_nNow{QDateTime::currentMSecsSinceEpoch()};
};

const QByteArray s_baGga = "$GPGGA,123519,6000.000,N,00500.000,E,1,08,0.9,545.4,M,46.9,M,,";

// Pinned: another host that sends first, on the control port and the depth port, gets neither
// the vessel slots, nor the depth tail, nor the link; the pinned station gets all three. The
// lines' gate has the pinned station as the station followed from the first datagram on (its
// lines name no host, the other host's do).
TEST_F(StationPin, PinnedStationHoldsEveryRoad)
{
    corvtest::setRuntimeKey("MainStationAddress", "127.0.0.7");
    peerLineGate().setFollowedStation(QString());
    LinkListener oHostileLink("127.0.0.3");
    LinkListener oMainLink("127.0.0.7");
    ASSERT_TRUE(oHostileLink.listening() && oMainLink.listening());
    startLink();
    const corvtest::LoopbackSender oHostile("127.0.0.3", PositionPort);
    const corvtest::LoopbackSender oMain("127.0.0.7", PositionPort);
    ASSERT_TRUE(oHostile.bound() && oMain.bound());
    for (int n = 0; n < 20; ++n) {
        ASSERT_TRUE(oHostile.sendTo(fixAt(3000 + n, "HOSTILE"), ControlPort));
        ASSERT_TRUE(oHostile.sendTo(s_baGga, ControlPort));
        ASSERT_TRUE(oHostile.sendTo(depthOf("H"), DepthPort));
    }
    ASSERT_TRUE(oHostile.sendTo(fixAt(4000, "HOSTILE"), PositionPort));
    EXPECT_TRUE(corvtest::waitUntil([] { return peerLineGate().followedStation() == QLatin1String("127.0.0.7"); }));
    ASSERT_TRUE(oMain.sendTo(fixAt(7000, "MAIN"), ControlPort));
    ASSERT_TRUE(oMain.sendTo(depthOf("M"), DepthPort));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("MAIN:")) == 1 && oMainLink.connections() == 1; }));
    ASSERT_TRUE(corvtest::waitUntil([&] { return takeTailNames().contains(QStringLiteral("M:2")); }));
    EXPECT_EQ(movesOf(QStringLiteral("HOSTILE:")), 0);
    EXPECT_EQ(movesOf(QStringLiteral("|127.0.0.1)")), 0); // the GGA sentence's vessel
    EXPECT_EQ(oHostileLink.connections(), 0);
    // A depth datagram of the hostile host sent after the main station's is not taken either.
    ASSERT_TRUE(oHostile.sendTo(depthOf("H"), DepthPort));
    ASSERT_TRUE(oMain.sendTo(depthOf("M2"), DepthPort));
    QStringList lstTails;
    ASSERT_TRUE(corvtest::waitUntil([&] {
        lstTails << takeTailNames();
        return lstTails.contains(QStringLiteral("M2:2"));
    }));
    EXPECT_FALSE(lstTails.contains(QStringLiteral("H:2")));
}

// The pin read first by a road that is not the control lanes' (a position, a depth datagram) is
// the station followed for the lines as for the lanes: clearing it then stops following it at
// once, before any other station's position; choosing another follows that one.
TEST_F(StationPin, ClearingThePinAfterItsFirstReadStopsFollowingItAtOnce)
{
    struct Case {
        const char* szName;
        const char* szFirstPort; // the road that reads the pin first
        const char* szChosen;    // the station chosen after
    };
    const Case aCases[] = {
        {"a position, then the pin cleared", "position", ""},
        {"a depth datagram, then the pin cleared", "depth", ""},
        {"a position, then another station chosen", "position", "127.0.0.9"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        corvtest::setRuntimeKey("MainStationAddress", "127.0.0.7");
        peerLineGate().setFollowedStation(QString());
        startLink();
        const corvtest::LoopbackSender oMain("127.0.0.7", PositionPort);
        ASSERT_TRUE(oMain.bound());
        if (QLatin1String(oCase.szFirstPort) == QLatin1String("position")) {
            ASSERT_TRUE(oMain.sendTo(fixAt(7000, "MAIN"), PositionPort));
            ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("MAIN:")) == 1; }));
        } else {
            ASSERT_TRUE(oMain.sendTo(depthOf("M"), DepthPort));
            ASSERT_TRUE(corvtest::waitUntil([&] { return takeTailNames().contains(QStringLiteral("M:2")); }));
        }
        ASSERT_EQ(peerLineGate().followedStation(), QStringLiteral("127.0.0.7"));
        ASSERT_TRUE(QMetaObject::invokeMethod(m_poRuntime.get(), "followStation", Qt::BlockingQueuedConnection,
                                              Q_ARG(QString, QLatin1String(oCase.szChosen))));
        EXPECT_EQ(m_poRuntime->followedStation(), QLatin1String(oCase.szChosen));
        EXPECT_EQ(peerLineGate().followedStation(), QLatin1String(oCase.szChosen));
        stopLink();
    }
}

// Pinned: what only the main station says on the control port (runtime replies, the display
// configuration, QA commands and projection texts, the plan notice, the active vessel) is taken
// from the pinned station alone; another host's is refused, said in the log a bounded number
// of times.
TEST_F(StationPin, PinnedStationAloneSaysWhatOnlyTheMainStationSays)
{
    corvtest::setRuntimeKey("MainStationAddress", "127.0.0.7");
    ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("/plans/_remote.asciiplan"), "plan"));
    const auto guiConf = [](const char* szSounder) {
        return QByteArray("$GUICONF,default,") + szSounder + "," + szSounder + "," + szSounder
               + ",f5,f6,f7,10,20,30,42,f12,a:b,,f15,f16";
    };
    const auto projection = [](int nZone) {
        return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=" + QByteArray::number(nZone)
               + " +datum=WGS84 +units=cm\r\n";
    };
    struct Case {
        QByteArray baHostile;
        QByteArray baMain;
        QString strEffect; // a call of the sink, or "relay <code>:<text>"
    };
    const Case aCases[] = {
        {"$PQQEL,CVN_CLOSE_GRID", "$PQQEL,CVN_CLOSE_GRID", QStringLiteral("closeAllSurveys()")},
        {projection(33), projection(32), QStringLiteral("updateProj")},
        {"$PQQEL,DYN_OBJ,hostile,1,2,3,G", "$PQQEL,DYN_OBJ,main,1,2,3,G", QStringLiteral("addDynamicObject(main|1,2,3,G)")},
        {"$TVQEL,1,hostile", "$TVQEL,1,main", QStringLiteral("relay 1000:main")},
        {guiConf("H_1"), guiConf("M_1"), QStringLiteral("relay 450:M_1;M_1")},
        {"$QELPLANFILE", "$QELPLANFILE", QStringLiteral("openPlanJob")},
        {"$ACTVESS,hostile", "$ACTVESS,main", QStringLiteral("relay 499:$ACTVESS,main\n\r")},
    };
    const LogLines oRefusals("refused");
    startLink();
    const corvtest::LoopbackSender oHostile("127.0.0.3", ControlPort);
    const corvtest::LoopbackSender oMain("127.0.0.7", ControlPort);
    ASSERT_TRUE(oHostile.bound() && oMain.bound());
    // All of the other host's first, on the same socket: once the main station's effects are
    // seen, the other host's datagrams have been handled.
    for (const Case& c : aCases)
        ASSERT_TRUE(oHostile.send(c.baHostile));
    for (const Case& c : aCases)
        ASSERT_TRUE(oMain.send(c.baMain));

    const auto effects = [this](const QString& strEffect) {
        if (strEffect.startsWith(QLatin1String("relay "))) {
            const int nColon = strEffect.indexOf(QLatin1Char(':'));
            const int nCode = strEffect.mid(6, nColon - 6).toInt();
            return static_cast<int>(relayed(nCode).count(strEffect.mid(nColon + 1)));
        }
        const QStringList lstCalls = m_poSink->calls();
        return static_cast<int>(std::count_if(lstCalls.begin(), lstCalls.end(),
                                              [&](const QString& strCall) { return strCall.startsWith(strEffect); }));
    };
    ASSERT_TRUE(corvtest::waitUntil([&] {
        return std::all_of(std::begin(aCases), std::end(aCases), [&](const Case& c) { return effects(c.strEffect) > 0; });
    }));
    for (const Case& c : aCases)
        EXPECT_EQ(effects(c.strEffect), 1) << c.strEffect.toStdString();
    const QString strCalls = m_poSink->calls().join(QLatin1Char('\n'));
    EXPECT_FALSE(strCalls.contains(QLatin1String("hostile"))) << strCalls.toStdString();
    for (const int nCode : {1000, 450, 499})
        for (const QString& strText : relayed(nCode))
            EXPECT_FALSE(strText.contains(QLatin1String("hostile")) || strText.contains(QLatin1String("H_1"))) << strText.toStdString();

    // A flood of them: each refused, the log says so a few times with a count.
    for (int n = 0; n < 300; ++n)
        ASSERT_TRUE(oHostile.send("$PQQEL,CVN_CLOSE_GRID"));
    ASSERT_TRUE(oMain.send("$PQQEL,CVN_DEACT_LINE"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return effects(QStringLiteral("activatePlanLine(-1)")) == 1; }));
    EXPECT_EQ(effects(QStringLiteral("closeAllSurveys()")), 1);
    const QStringList lstRefusals = oRefusals.lines();
    ASSERT_FALSE(lstRefusals.isEmpty());
    EXPECT_TRUE(lstRefusals.first().contains(QLatin1String("127.0.0.3"))) << lstRefusals.first().toStdString();
    EXPECT_LT(lstRefusals.size(), 30) << lstRefusals.join(QLatin1Char('\n')).toStdString();

    // A datagram of one word is named without the line end the reader appends to it (once the
    // bound of refusal lines lets the next line through).
    ASSERT_TRUE(corvtest::waitUntil(
        [&] { return oHostile.send("$QELPLANFILE") && oRefusals.lines().last().contains(QLatin1String("QELPLANFILE")); }));
    EXPECT_TRUE(oRefusals.lines().last().startsWith(QLatin1String("Control datagram $QELPLANFILE from 127.0.0.3 refused")))
        << oRefusals.lines().last().toStdString();
}

// Without a pin, depth-tail names of other senders never keep the followed station's tail out:
// not 16 names sent before it and resent every 10 s, nor a new name in every datagram.
TEST_F(StationPin, WithoutAPinOtherSendersNamesNeverKeepTheFollowedTailOut)
{
    struct Squatter {
        const char* szWhat;
        std::function<QByteArray(int nRound, int n)> fnName; // the n-th name of a round
        int nPerRound;
    };
    const Squatter aSquatters[] = {
        {"16 names resent", [](int, int n) { return "S" + QByteArray::number(n); }, 16},
        {"a new name per datagram", [](int nRound, int n) { return "N" + QByteArray::number(nRound * 1000 + n); }, 200},
    };
    for (const Squatter& oSquatter : aSquatters) {
        SCOPED_TRACE(oSquatter.szWhat);
        startLink();
        const corvtest::LoopbackSender oSquat("127.0.0.3", DepthPort);
        const corvtest::LoopbackSender oMain("127.0.0.7", PositionPort);
        ASSERT_TRUE(oSquat.bound() && oMain.bound());
        ASSERT_TRUE(oMain.send(fixAt(7000, "MAIN")));
        ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("MAIN:")) == 1; }));
        // Rounds 10 s apart, beyond the 30 s after which a silent name is forgotten.
        for (int nRound = 0; nRound < 5; ++nRound) {
            m_nNow += 10000;
            for (int n = 0; n < oSquatter.nPerRound; ++n)
                ASSERT_TRUE(oSquat.send(depthOf(oSquatter.fnName(nRound, n).constData())));
            ASSERT_TRUE(oMain.sendTo(depthOf("M"), DepthPort));
            QStringList lstTails;
            ASSERT_TRUE(corvtest::waitUntil([&] {
                lstTails << takeTailNames();
                return lstTails.contains(QStringLiteral("M:2"));
            })) << "round " << nRound;
        }
        stopLink();
    }
}

// Without a pin the first sender is followed; a station sending later is not locked out for
// ever: once the followed one has been silent for 30 s it takes over the slots and the link.
TEST_F(StationPin, WithoutAPinASilentStationIsReplaced)
{
    LinkListener oMainLink("127.0.0.7");
    ASSERT_TRUE(oMainLink.listening());
    startLink();
    const corvtest::LoopbackSender oFirst("127.0.0.3", PositionPort);
    const corvtest::LoopbackSender oMain("127.0.0.7", PositionPort);
    ASSERT_TRUE(oFirst.bound() && oMain.bound());
    ASSERT_TRUE(oFirst.sendTo(fixAt(3000, "FIRST"), PositionPort));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("FIRST:")) == 1; }));
    // Each datagram of the main station is followed by one of the first on the same socket, so
    // that it has been read once the first's move arrived.
    ASSERT_TRUE(oMain.sendTo(fixAt(7000, "MAIN"), PositionPort));
    ASSERT_TRUE(oFirst.sendTo(fixAt(3001, "FIRST"), PositionPort));
    ASSERT_TRUE(oMain.sendTo(fixAt(7001, "MAIN"), ControlPort));
    ASSERT_TRUE(oFirst.sendTo(fixAt(3002, "FIRST"), ControlPort));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("FIRST:")) == 3; }));
    EXPECT_EQ(movesOf(QStringLiteral("MAIN:")), 0);
    EXPECT_EQ(sendersRelayed(), QStringList{QStringLiteral("127.0.0.3")});

    m_nNow += 30000;
    ASSERT_TRUE(oMain.sendTo(fixAt(7002, "MAIN"), PositionPort));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("MAIN:")) == 1 && oMainLink.connections() == 1; }));
    ASSERT_TRUE(corvtest::waitUntil([&] { return sendersRelayed().size() == 2; }));
    EXPECT_EQ(sendersRelayed().last(), QStringLiteral("127.0.0.7"));
    // The station followed before is now the one left out.
    ASSERT_TRUE(oFirst.sendTo(fixAt(3003, "FIRST"), PositionPort));
    ASSERT_TRUE(oMain.sendTo(fixAt(7003, "MAIN"), PositionPort));
    ASSERT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("MAIN:")) == 2; }));
    EXPECT_EQ(movesOf(QStringLiteral("FIRST:")), 3);
}

// The operator's choice to follow the first station that sends positions ends the link to the
// station followed before: the first station to send positions then gets it, and meanwhile the
// stations' grid and plan names are followed. Before, the link stayed with the station followed
// before, whichever station was followed next.
TEST_F(StationPin, FollowingAnyStationEndsTheLinkTillOneSends)
{
    corvtest::setRuntimeKey("MainStationAddress", "127.0.0.7");
    LinkListener oMainLink("127.0.0.7");
    LinkListener oNextLink("127.0.0.3");
    ASSERT_TRUE(oMainLink.listening() && oNextLink.listening());
    const LogLines oNotTaken("not taken while the station's link runs");
    startLink();
    const corvtest::LoopbackSender oMain("127.0.0.7", PositionPort);
    const corvtest::LoopbackSender oNext("127.0.0.3", PositionPort);
    ASSERT_TRUE(oMain.bound() && oNext.bound());
    const QByteArray baShowPlan = "$PQQEL,CVN_SHOW_PLAN,C:/qeldata/grids/V/p.asciiplan";
    const auto plansOpened = [this] { return m_poSink->calls().filter(QStringLiteral("openPlanJob(")).size(); };
    ASSERT_TRUE(oMain.send(fixAt(7000, "MAIN")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oMainLink.connections() == 1; }));
    ASSERT_TRUE(oMain.sendTo(baShowPlan, ControlPort));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oNotTaken.lines().size() == 1; }));
    EXPECT_EQ(plansOpened(), 0);

    QMetaObject::invokeMethod(m_poRuntime.get(), [this] { m_poRuntime->followStation(QString()); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(oNext.sendTo(baShowPlan, ControlPort));
    EXPECT_TRUE(corvtest::waitUntil([&] { return plansOpened() == 1; })) << "the plan name was not followed";
    ASSERT_TRUE(oNext.send(fixAt(3000, "NEXT")));
    EXPECT_TRUE(corvtest::waitUntil([&] { return movesOf(QStringLiteral("NEXT:")) == 1 && oNextLink.connections() == 1; }));
    EXPECT_EQ(oMainLink.connections(), 1);
}

} // namespace
