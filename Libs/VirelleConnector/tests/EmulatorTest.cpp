// The land emulators with real sockets on loopback: acknowledgements and reassembly of the
// command stream, the parameter XML, telnet events, status broadcasts and forwarded sentences.
#include "HttpPeer.h"
#include "QelRecord/QelData.h"
#include "VirelleConnector/EdgeConnector.h"
#include "VirelleConnector/PuLandEmulator.h"
#include "VirelleConnector/QelLandEmulator.h"
#include "VirelleConnector/VirelleConnector.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Reads a little-endian 32-bit field, the layout these datagrams use for their length and count
// fields.
quint32 u32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// Builds a zeroed 20-byte header plus body, with the total length at offset 0 and the 4-character
// type at offset 4. For example, "#X01" with "abc" gives 23 bytes with length 23.
QByteArray commandDatagram(const char* type, const QByteArray& body = {})
{
    QByteArray baOut(20, '\0');
    baOut.append(body);
    qToLittleEndian<quint32>(quint32(baOut.size()), baOut.data());
    baOut.replace(4, 4, type);
    return baOut;
}

// A 40-byte "#SBC" with the command port at offset 24; the values put at bytes 9 and 10 are
// checked later in the emulator's acknowledgement, so they must be carried over.
QByteArray broadcastBinary(quint16 port)
{
    char aBytes[40] = {};
    memcpy(aBytes + 4, "#SBC", 4);
    aBytes[9] = char(7);
    qToLittleEndian<quint16>(quint16(1234), aBytes + 10);
    qToLittleEndian<quint16>(port, aBytes + 24);
    return QByteArray(aBytes, sizeof(aBytes));
}

// A port free at the moment of asking.
quint16 freePort()
{
    // Port 0 lets the system choose; the server closes when it leaves scope, so the port is free
    // only at that moment.
    QTcpServer oServer;
    oServer.listen(QHostAddress::Any, 0);
    return oServer.serverPort();
}

// Reads whole datagrams (length-prefixed) from a command connection.
class CommandClient {
public:
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a constructor.
    explicit CommandClient(quint16 port)
    {
        m_oSocket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(m_oSocket.waitForConnected(5000));
    }
    QTcpSocket& socket() { return m_oSocket; }
    // Bytes collect in m_baBuffer across polls and are split off only as whole datagrams by their
    // length prefix. For example, 30 buffered bytes with a leading length of 20 give one datagram
    // and keep 10 bytes for the next poll.
    bool waitFor(int count)
    {
        return corvtest::waitUntil([&] {
            m_baBuffer += m_oSocket.readAll();
            while (m_baBuffer.size() >= 4 && m_baBuffer.size() >= int(u32(m_baBuffer, 0))) {
                const int nLength = int(u32(m_baBuffer, 0));
                received.append(m_baBuffer.left(nLength));
                m_baBuffer.remove(0, nLength);
            }
            return received.size() >= count;
        });
    }
    // Whole datagrams in order of arrival; tests clear the list between phases.
    QList<QByteArray> received;

private:
    QTcpSocket m_oSocket;
    QByteArray m_baBuffer;
};

// The uploader sends through the client to the peer, and its vessel id "V1" shows up as the "/V1"
// prefix of remote-command topics.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvtest::prepareScratch();
        m_oClient.setHostPort(m_oPeer.port());
        m_oUploader.setEdgeConnector(&m_oClient);
        m_oUploader.setVesselId("V1");
    }

    // Decodes each recorded request in the order the peer received it.
    QList<HttpPeer::Upload> uploads() const
    {
        QList<HttpPeer::Upload> lstOut;
        for (const HttpPeer::Request& oRequest : m_oPeer.requests)
            lstOut.append(HttpPeer::decode(oRequest.body));
        return lstOut;
    }

    HttpPeer m_oPeer;
    CEdgeConnector m_oClient;
    CVirelleConnector m_oUploader;
};

// The layout is a 26-byte header, the text, a NUL and the total length again: "Now;G" gives 26 + 5
// + 1 + 4 = 36.
TEST(CPuLandEmulatorText, MakeDatagram)
{
    CPuLandEmulator oEmulator;
    const qint64 nBefore = QDateTime::currentSecsSinceEpoch();
    const QByteArray baAge = oEmulator.makeDatagram("#AGE", "Now;G");
    const qint64 nAfter = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(baAge.size(), 36);
    EXPECT_EQ(u32(baAge, 0), 36u);
    EXPECT_EQ(baAge.mid(4, 4), "#AGE");
    EXPECT_EQ(baAge.mid(26, 5), "Now;G");
    EXPECT_EQ(baAge.at(31), '\0');
    EXPECT_EQ(u32(baAge, 32), 36u);
    // Offset 12 carries the current time in seconds since the epoch, bracketed by readings taken
    // before and after the call.
    EXPECT_GE(qint64(u32(baAge, 12)), nBefore);
    EXPECT_LE(qint64(u32(baAge, 12)), nAfter);

    // A type that is not a 4-character "#" code is replaced by "#PXX".
    EXPECT_EQ(oEmulator.makeDatagram("ab", "x").mid(4, 4), "#PXX");
    // Multi-byte text is carried whole.
    const QByteArray baUtf8 = oEmulator.makeDatagram("#P40", QString::fromUtf8("d\xC3\xA9p"));
    ASSERT_EQ(baUtf8.size(), 35);
    EXPECT_EQ(baUtf8.mid(26, 4), "d\xC3\xA9p");
    EXPECT_EQ(u32(baUtf8, 31), 35u);
}

TEST(CPuLandEmulatorText, AgeText)
{
    const struct {
        int ms;
        bool green;
        const char* text;
    } aCases[] = {{0, false, "Now;G"},           {1999, false, "Now;G"},          {31999, false, "31 seconds;G"},
                  {32001, false, "32 seconds;Y"}, {120000, false, "2 minutes;Y"},  {200000, false, "3 minutes;R;Y"},
                  {200000, true, "3 minutes;G"},  {7200000, false, "2 hours;R;Y"}};
    // The cases show "Now" below 2 s, seconds up to 31999 ms with G, and Y from 32001 ms on.
    // Minutes and hours are rounded down, so 200000 ms gives 3 minutes. From 200000 ms "R;Y"
    // appears, unless green is set, which gives G.
    for (const auto& c : aCases)
        EXPECT_EQ(CPuLandEmulator::ageText(c.ms, c.green), QString::fromUtf8(c.text)) << c.ms;
}

TEST_F(EmulatorTest, BroadcastBinaryPicksCommandAndTelnetPorts)
{
    const quint16 nPort = freePort();
    QTcpServer oBusy; // the asked port is taken: the next free one is used
    // The asked port is already taken, so the emulator must pick a higher free one; telnet always
    // sits 1300 above the command port.
    ASSERT_TRUE(oBusy.listen(QHostAddress::Any, nPort));
    CPuLandEmulator oEmulator;
    oEmulator.setBroadcastBinary(broadcastBinary(nPort));
    EXPECT_GT(oEmulator.commandPort(), nPort);
    EXPECT_EQ(oEmulator.telnetPort(), quint16(oEmulator.commandPort() + 1300));

    CPuLandEmulator oDefault;
    // A port of 0 in the broadcast gives a command port of at least 2012.
    oDefault.setBroadcastBinary(broadcastBinary(0));
    EXPECT_GE(oDefault.commandPort(), 2012);
}

TEST_F(EmulatorTest, CommandStreamIsAcknowledgedAndAnswered)
{
    CPuLandEmulator oEmulator;
    oEmulator.setObjectName("S1");
    oEmulator.setBroadcastBinary(broadcastBinary(freePort()));
    oEmulator.setXml("<PARAMS><TOKEN><ID>Gain</ID><VALUE>3</VALUE></TOKEN></PARAMS>");
    CommandClient oFirst(oEmulator.commandPort());
    CommandClient oSecond(oEmulator.commandPort());
    // Each client's #NOP gets one answer, which shows that both connections are served; the
    // answers are then dropped.
    for (CommandClient* poClient : {&oFirst, &oSecond}) { // both accepted
        poClient->socket().write(commandDatagram("#NOP"));
        ASSERT_TRUE(poClient->waitFor(1));
        poClient->received.clear();
    }

    // #P22 arrives in two pieces, its tail together with a whole #X01.
    const QByteArray baStream = commandDatagram("#P22") + commandDatagram("#X01", "abc");
    // The first 7 bytes hold only the length and part of the type of #P22; the rest arrives with
    // the whole #X01, which checks reassembly across reads.
    oFirst.socket().write(baStream.left(7));
    oFirst.socket().flush();
    // The 100 ms pause lets the first piece arrive on its own.
    corvtest::waitUntil([] { return false; }, 100);
    oFirst.socket().write(baStream.mid(7));
    // Three datagrams follow: the #IAR acknowledgement, the parameter XML as #P40, and the answer
    // to #X01.
    ASSERT_TRUE(oFirst.waitFor(3));
    const QByteArray& baAck = oFirst.received.at(0);
    // The acknowledgement is 40 bytes. It carries bytes 9 and 10 over from the broadcast, the
    // value 1 at offset 20, the acknowledged type at 24 and its own length at 36.
    ASSERT_EQ(baAck.size(), 40);
    EXPECT_EQ(baAck.mid(4, 4), "#IAR");
    EXPECT_EQ(quint8(baAck.at(9)), 7);
    EXPECT_EQ(qFromLittleEndian<quint16>(baAck.constData() + 10), 1234);
    EXPECT_EQ(u32(baAck, 20), 1u);
    EXPECT_EQ(baAck.mid(24, 4), "#P22");
    EXPECT_EQ(u32(baAck, 36), 40u);
    EXPECT_EQ(oFirst.received.at(1).mid(4, 4), "#P40");
    EXPECT_TRUE(oFirst.received.at(1).contains("<ID>Gain</ID>"));
    EXPECT_EQ(oFirst.received.at(2).mid(24, 4), "#X01");
    // The second client never sent #P22 but still receives the #P40.
    ASSERT_TRUE(oSecond.waitFor(1)); // the parameter XML goes to every command client
    EXPECT_EQ(oSecond.received.at(0).mid(4, 4), "#P40");

    // A length that cannot be right closes that client only.
    QByteArray baBad(8, '\0');
    // A declared length near 4 GiB cannot be buffered, so the emulator drops that connection.
    qToLittleEndian<quint32>(0xFFFFFFF0u, baBad.data());
    oSecond.socket().write(baBad);
    ASSERT_TRUE(corvtest::waitUntil([&] { return oSecond.socket().state() == QAbstractSocket::UnconnectedState; }));
    oFirst.received.clear();
    // The first client is still served after the second one was closed.
    oFirst.socket().write(commandDatagram("#X02"));
    ASSERT_TRUE(oFirst.waitFor(1));
    EXPECT_EQ(oFirst.received.at(0).mid(24, 4), "#X02");
}

TEST_F(EmulatorTest, XmlUpdatesGoToClientsAndBadOnesChangeNothing)
{
    CPuLandEmulator oEmulator;
    oEmulator.setBroadcastBinary(broadcastBinary(freePort()));
    oEmulator.setXml("<PARAMS><TOKEN><ID>Gain</ID><VALUE>3</VALUE></TOKEN></PARAMS>");
    CommandClient oClient(oEmulator.commandPort());
    oClient.socket().write(commandDatagram("#NOP"));
    ASSERT_TRUE(oClient.waitFor(1));
    oClient.received.clear();
    // An empty BIST string gives -1.
    EXPECT_EQ(oEmulator.setBist(""), -1);

    const QString strUpdate = "<U><TOKEN><ID>gain</ID><VALUE>5</VALUE></TOKEN></U>";
    oEmulator.updateXml(strUpdate);
    ASSERT_TRUE(oClient.waitFor(1));
    // The update text goes to command clients unchanged, starting at offset 26 of the datagram.
    EXPECT_EQ(oClient.received.at(0).mid(26, strUpdate.size()), strUpdate.toUtf8());
    const QString strBefore = oEmulator.parameterXml().toString();
    // A value that spans a newline and a malformed document are both rejected, so the stored XML
    // keeps the earlier update's value 5.
    oEmulator.updateXml("<U><TOKEN><ID>Gain</ID><VALUE>1\n2</VALUE></TOKEN></U>");
    oEmulator.setXml("<broken");
    EXPECT_EQ(oEmulator.parameterXml().toString(), strBefore);
    EXPECT_TRUE(strBefore.contains("<VALUE>5</VALUE>"));
}

TEST_F(EmulatorTest, P99TextIsUploadedUnderCopyParams)
{
    CPuLandEmulator oEmulator;
    oEmulator.setObjectName("S.1");
    oEmulator.setUploader(&m_oUploader);
    oEmulator.setBroadcastBinary(broadcastBinary(freePort()));
    CommandClient oClient(oEmulator.commandPort());
    // A lowercase "#p99" is accepted. After 6 zero bytes the text runs up to the first NUL, so
    // "junk" is not uploaded.
    oClient.socket().write(commandDatagram("#p99", QByteArray(6, '\0') + "set gain 5" + '\0' + "junk"));
    ASSERT_TRUE(oClient.waitFor(1));
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_oPeer.requests.size() == 1; }));
    const HttpPeer::Upload oUp = uploads().first();
    // The emulator's name is used as it stands, dot included, in the file name.
    EXPECT_EQ(oUp.record->MessageType, "edgeCopyParams_S.1.dat");
    EXPECT_EQ(oUp.record->Data, "set gain 5");
    EXPECT_EQ(oUp.topic, "/V1/QELBinary/TVCON_REMOTE_CMD");
}

TEST_F(EmulatorTest, TelnetEventsAreUploadedAsSentences)
{
    CPuLandEmulator oEmulator;
    oEmulator.setObjectName("S1");
    oEmulator.setUploader(&m_oUploader);
    oEmulator.setBroadcastBinary(broadcastBinary(freePort()));
    ASSERT_NE(oEmulator.telnetPort(), 0);
    {
        QTcpSocket oTelnet;
        oTelnet.connectToHost(QHostAddress::LocalHost, oEmulator.telnetPort());
        ASSERT_TRUE(oTelnet.waitForConnected(5000));
        // Opening the telnet connection already uploads event 820 with the emulator's name.
        ASSERT_TRUE(corvtest::waitUntil([&] { return m_oPeer.requests.size() == 1; }));
        // Text passed to updateTelnet goes to the connected telnet client.
        oEmulator.updateTelnet("prompt> ");
        ASSERT_TRUE(corvtest::waitUntil([&] { return oTelnet.bytesAvailable() >= 8; }));
        EXPECT_EQ(oTelnet.readAll(), "prompt> ");
        // Each line received becomes event 821, with the raw text appended, CR LF included.
        oTelnet.write("gain,999*7$X\r\n");
        ASSERT_TRUE(corvtest::waitUntil([&] { return m_oPeer.requests.size() == 2; }));
    }
    // Closing the socket at the end of the block uploads event 819.
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_oPeer.requests.size() == 3; }));
    const QList<HttpPeer::Upload> lstUp = uploads();
    EXPECT_EQ(lstUp.at(0).record->MessageType, "edgeLandTelnet_S1.dat");
    EXPECT_EQ(lstUp.at(0).record->Data, "$TVQEL,820,S1");
    EXPECT_EQ(lstUp.at(1).record->Data, "$TVQEL,821,S1,gain,999*7$X\r\n"); // as sent, nothing replaced
    EXPECT_EQ(lstUp.at(2).record->Data, "$TVQEL,819,S1");
}

TEST_F(EmulatorTest, UnnamedEmulatorUploadsNothing)
{
    CPuLandEmulator oEmulator;
    oEmulator.setUploader(&m_oUploader);
    oEmulator.setBroadcastBinary(broadcastBinary(freePort()));
    QTcpSocket oTelnet;
    oTelnet.connectToHost(QHostAddress::LocalHost, oEmulator.telnetPort());
    ASSERT_TRUE(oTelnet.waitForConnected(5000));
    oTelnet.write("hello");
    // Without an object name, the command client is still answered, but neither telnet input nor
    // #P99 leads to any upload or connection.
    CommandClient oClient(oEmulator.commandPort());
    oClient.socket().write(commandDatagram("#P99", QByteArray(6, '\0') + "x"));
    ASSERT_TRUE(oClient.waitFor(1));
    corvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(m_oPeer.connections, 0);
}

TEST_F(EmulatorTest, StatusBroadcastAndAges)
{
    QUdpSocket oStatus;
    ASSERT_TRUE(oStatus.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const auto receive = [&] {
        QList<QByteArray> lstOut;
        // The 200 ms pause lets every datagram sent so far arrive before the queue is drained.
        corvtest::waitUntil([&] { return false; }, 200);
        while (oStatus.hasPendingDatagrams())
            lstOut.append(oStatus.receiveDatagram().data());
        return lstOut;
    };
    CPuLandEmulator oEmulator;
    oEmulator.setStatusPort(oStatus.localPort());
    oEmulator.setXml("<PARAMS/>");
    // No broadcast binary yet: the datagram is kept but the status age is not started.
    oEmulator.setIpuBinary(commandDatagram("#IPU"));
    // Without a broadcast binary only the full-XML age is sent; mid(26, size - 31) drops the
    // header and the trailing NUL and length.
    oEmulator.onBroadcastTimeout();
    QList<QByteArray> lstGot = receive();
    ASSERT_EQ(lstGot.size(), 1);
    EXPECT_EQ(lstGot.at(0).mid(4, 4), "#AGE");
    EXPECT_EQ(lstGot.at(0).mid(26, lstGot.at(0).size() - 31), "FullXml age=Now;G");

    const QByteArray baBroadcast = broadcastBinary(freePort());
    oEmulator.setBroadcastBinary(baBroadcast);
    // Once a broadcast binary is set, a new IPU datagram is answered at once with "#FRC".
    oEmulator.setIpuBinary(commandDatagram("#IPU"));
    lstGot = receive();
    ASSERT_EQ(lstGot.size(), 1);
    EXPECT_EQ(lstGot.at(0).mid(4, 4), "#FRC");
    oEmulator.onBroadcastTimeout();
    lstGot = receive();
    // Now three datagrams are sent: the broadcast with offset 24 rewritten to the command port
    // actually opened, then the status age and the full-XML age.
    ASSERT_EQ(lstGot.size(), 3);
    EXPECT_EQ(lstGot.at(0).mid(4, 4), "#SBC");
    EXPECT_EQ(qFromLittleEndian<quint16>(lstGot.at(0).constData() + 24), oEmulator.commandPort());
    EXPECT_EQ(lstGot.at(1).mid(26, lstGot.at(1).size() - 31), "Status age=Now;G");
    EXPECT_EQ(lstGot.at(2).mid(26, lstGot.at(2).size() - 31), "FullXml age=Now;G");
}

TEST_F(EmulatorTest, MainStationForwardsAllButLocalOnlySentences)
{
    QUdpSocket oInputA, oInputB, oSender;
    ASSERT_TRUE(oInputA.bind(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(oInputB.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QTcpServer oWaterColumn;
    ASSERT_TRUE(oWaterColumn.listen(QHostAddress::LocalHost, 0));
    CQelLandEmulator oEmulator;
    oEmulator.setObjectName("Ulma7");
    oEmulator.setUploader(&m_oUploader);
    // Sentences may come in on either input socket, and both feed the same forwarding.
    oEmulator.setInputSockets(&oInputA, &oInputB);
    oEmulator.setWaterColumnServer(&oWaterColumn);

    const struct {
        const char* sentence;
        bool forwarded;
    } aCases[] = {{"$TVQEL,451,479,x", false}, {"$TVQEL,451,480,x", true}, {"$TVQEL,470,a,b", true},
                  {"$TVQEL,abc", true},        {"$TVQEL,12,x", false},     {"$TVQEL,998", false},
                  {"$TVQEL,1", false},         {"$TVQEL", true}};
    QByteArrayList lstExpected;
    int i = 0;
    for (const auto& c : aCases) {
        // Sentences alternate between the two input sockets.
        oSender.writeDatagram(c.sentence, QHostAddress::LocalHost, (i++ % 2 ? oInputB : oInputA).localPort());
        if (c.forwarded)
            lstExpected << c.sentence;
    }
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_oPeer.requests.size() == lstExpected.size(); }));
    // The extra 200 ms lets any upload that should not happen show up before the comparison.
    corvtest::waitUntil([] { return false; }, 200);
    QByteArrayList lstGot;
    for (const HttpPeer::Upload& oUp : uploads()) {
        EXPECT_EQ(oUp.record->MessageType, "edgeUlmaExec_Ulma7.dat");
        EXPECT_EQ(oUp.topic, "/V1/QELBinary/QEL_REMOTE_CMD");
        lstGot << oUp.record->Data;
    }
    // The two sockets give no fixed order between them, so both lists are sorted before they are
    // compared.
    std::sort(lstGot.begin(), lstGot.end());
    std::sort(lstExpected.begin(), lstExpected.end());
    EXPECT_EQ(lstGot, lstExpected);

    QTcpSocket oWcol;
    oWcol.connectToHost(QHostAddress::LocalHost, oWaterColumn.serverPort());
    // Connecting to the water-column server makes the emulator take the socket as its client.
    ASSERT_TRUE(corvtest::waitUntil([&] { return oEmulator.waterColumnClient() != nullptr; }));
}

} // namespace
