// The main station a remote station follows, on every road to the vessel slots and the link:
// positions and GGA sentences on the control port, positions on their own port, depth datagrams
// and the remote-station link. Pinned in gui.ini, only the pinned station counts; without a pin
// the first sender is followed until it falls silent.
#include "RemoteStationLink.h"

#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using corvtest::fixAt;

constexpr int PortAdd = 1740;
constexpr quint16 PositionPort = 25125 + PortAdd;
constexpr quint16 DepthPort = 25130 + PortAdd;
constexpr quint16 ControlPort = 25135 + PortAdd;
constexpr quint16 LinkPort = 16655;

// A depth datagram of the projected form with one sounding, for the tail "<name>:2".
QByteArray depthOf(const char* szName)
{
    QByteArray baBytes = "$TVQEL,30," + QByteArray(szName) + ",1,1,0,1,";
    for (const qint32 nValue : {100, -250, 1234, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}) {
        char acBytes[4];
        qToLittleEndian(nValue, acBytes);
        baBytes.append(acBytes, 4);
    }
    return baBytes;
}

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
// the vessel slots, nor the depth tail, nor the link; the pinned station gets all three.
TEST_F(StationPin, PinnedStationHoldsEveryRoad)
{
    corvtest::setRuntimeKey("MainStationAddress", "127.0.0.7");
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

} // namespace
