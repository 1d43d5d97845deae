// The upload client against a real HTTP peer on loopback: request format, record round trip,
// tile and batch numbering, the error gate and the status levels.
#include "HttpPeer.h"
#include "QelRecord/QelData.h"
#include "VirelleConnector/EdgeConnector.h"
#include "test_messages.h"
#include "test_wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Uploaded = HttpPeer::Upload;

// Returns the record and topic that the peer decodes from a posted JSON body; every test asserts
// that the record is present before reading its fields.
Uploaded decode(const QByteArray& body)
{
    return HttpPeer::decode(body);
}

// Each test gets a fresh loopback HTTP peer and a fresh client, so requests, counters and the
// error gate never carry over from one test to the next.
class EdgeConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the port needs setting: the client's host already defaults to the loopback address
        // the peer listens on, which the Host header check relies on.
        m_oClient.setHostPort(m_oPeer.port());
    }

    // The peer records a request only once its whole body has arrived; this returns false if the
    // wait gives up before `count` requests exist.
    bool waitRequests(int count) { return corvtest::waitUntil([&] { return m_oPeer.requests.size() >= count; }); }

    HttpPeer m_oPeer;
    CEdgeConnector m_oClient;
};

TEST_F(EdgeConnectorTest, PostsRecordWithExactBody)
{
    QSignalSpy oTransfered(&m_oClient, &CEdgeConnector::edgeFileTransfered);
    QSignalSpy oFinished(&m_oClient, &CEdgeConnector::edgeUploadFinished);
    // iSeek 5 plus 3 data bytes makes the progress value 8 in edgeFileTransfered.
    ASSERT_TRUE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc", 5));
    ASSERT_TRUE(waitRequests(1));
    const HttpPeer::Request& oRequest = m_oPeer.requests.first();
    EXPECT_EQ(oRequest.method, "POST");
    EXPECT_EQ(oRequest.path, "/api/Collector/Binary");
    EXPECT_EQ(oRequest.headers.value("host"), "127.0.0.1:" + QByteArray::number(m_oPeer.port()));
    EXPECT_EQ(oRequest.headers.value("content-type"), "application/json");

    // The body is compared byte for byte, including the indented JSON layout and the final
    // newline; "a.dat" with no vessel maps to an empty topic.
    const QByteArray baBase64 = CQelData::packForEdge("a.dat", "", "abc").toBase64();
    EXPECT_EQ(oRequest.body, "{\n    \"data\": \"" + baBase64 + "\",\n    \"properties\": {\n        \"Topic\": \"\"\n    }\n}\n");
    const Uploaded oUp = decode(oRequest.body);
    ASSERT_TRUE(oUp.record);
    EXPECT_EQ(oUp.record->MessageType, "a.dat");
    EXPECT_EQ(oUp.record->SourcePath, "");
    EXPECT_EQ(oUp.record->VesselID, "");
    EXPECT_EQ(oUp.record->Data, "abc");

    // edgeFileTransfered is already emitted when sendDataToVirelle returns, whereas
    // edgeUploadFinished needs the peer's answer and so is waited for.
    ASSERT_EQ(oTransfered.size(), 1);
    EXPECT_EQ(oTransfered.at(0).at(1).toLongLong(), 8); // iSeek + size
    ASSERT_TRUE(corvtest::waitUntil([&] { return oFinished.size() == 1; }));
    EXPECT_EQ(oFinished.at(0).at(0).toString(), "a.dat");
}

TEST_F(EdgeConnectorTest, SendFileReadsFromOffsetAndReportsResult)
{
    QTemporaryDir oDir;
    const QString strPath = oDir.filePath("track_V1.shipstrack");
    QFile oFile(strPath);
    ASSERT_TRUE(oFile.open(QIODevice::WriteOnly));
    oFile.write("0123456789");
    oFile.close();

    // The data argument is not used here: the bytes come from the file, starting at offset 4, so
    // "0123456789" yields "456789".
    EXPECT_TRUE(m_oClient.sendFileToVirelle(strPath, "V1", "ignored", 4));
    ASSERT_TRUE(waitRequests(1));
    const Uploaded oUp = decode(m_oPeer.requests.first().body);
    ASSERT_TRUE(oUp.record);
    EXPECT_EQ(oUp.record->Data, "456789");
    EXPECT_EQ(oUp.record->MessageType, strPath); // no drive in a local path: the whole name
    EXPECT_EQ(oUp.record->SourcePath, "");
    EXPECT_EQ(oUp.record->VesselID, "V1");
    // The topic comes from the ".shipstrack" extension; the vessel id does not prefix this topic.
    EXPECT_EQ(oUp.topic, "/QELBinary/shiptrack");

    // Nothing left past the end, a missing file: refused, nothing posted.
    EXPECT_FALSE(m_oClient.sendFileToVirelle(strPath, "V1", {}, 10));
    // A missing file is refused just like an offset at the end of the file.
    EXPECT_FALSE(m_oClient.sendFileToVirelle(oDir.filePath("missing.dat"), "V1", {}, 0));
    // Lets any request that might have been queued go out, so the count of 1 shows that neither
    // refused call posted anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_oPeer.requests.size(), 1);
}

// With numFiles 3, each .tiff name gets a tile number and "@index:count"; the directory goes to
// SourcePath and the name keeps only the file part.
TEST_F(EdgeConnectorTest, BatchOfTilesIsNumbered)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_oClient.sendDataToVirelle(QStringLiteral("D:/grids/t%1.tiff").arg(i), 3, "V", "x"));
    ASSERT_TRUE(waitRequests(3));
    QMap<QString, Uploaded> mapByName;
    for (const HttpPeer::Request& oRequest : m_oPeer.requests) {
        Uploaded oUp = decode(oRequest.body);
        ASSERT_TRUE(oUp.record);
        // Requests may reach the peer out of order, so they are keyed by the first two characters
        // of the name ("t0", "t1", "t2").
        mapByName.insert(oUp.record->MessageType.left(2), oUp);
    }
    // The client's tile counter does not start at a value the test fixes, so the first tile number
    // is read from t0's topic, e.g. "/QELBinary/Terrain/p17" gives 17.
    const int nFirst = mapByName.value("t0").topic.section("/p", -1).toInt();
    for (int i = 0; i < 3; ++i) {
        const Uploaded oUp = mapByName.value(QStringLiteral("t%1").arg(i));
        // Tile numbers follow on modulo 512: with nFirst 511, t1 gets 0 and t2 gets 1.
        const int nTile = (nFirst + i) % 512;
        // For example, i 1 and tile 8 give "t1_8.tiff@2:3".
        EXPECT_EQ(oUp.record->MessageType, QStringLiteral("t%1_%2.tiff@%3:3").arg(i).arg(nTile).arg(i + 1));
        EXPECT_EQ(oUp.record->SourcePath, "D:/grids");
        EXPECT_EQ(oUp.topic, QStringLiteral("/QELBinary/Terrain/p%1").arg(nTile));
    }
    // The batch counter is back at 0: the next batch starts at 1 again.
    ASSERT_TRUE(m_oClient.sendDataToVirelle("n.dat", 2, "V", "x"));
    ASSERT_TRUE(waitRequests(4));
    // A ".dat" name gets no tile number, only the batch suffix, and the index restarts at 1.
    EXPECT_EQ(decode(m_oPeer.requests.last().body).record->MessageType, "n.dat@1:2");
}

TEST_F(EdgeConnectorTest, TileNumberWrapsAfter511)
{
    QSet<int> setSeen;
    int nLast = -1;
    for (int i = 0; i < 513; ++i) {
        // A fresh spy on each pass makes at(0) this call's signal, which is emitted before the
        // call returns.
        QSignalSpy oTransfered(&m_oClient, &CEdgeConnector::edgeFileTransfered);
        ASSERT_TRUE(m_oClient.sendDataToVirelle("t.tiff", 0, "", {}));
        // The tile number is read from the transferred name, e.g. "t_37.tiff" gives 37; numFiles 0
        // adds no "@" suffix.
        const int nTile = oTransfered.at(0).at(0).toString().section('_', 1).section('.', 0, 0).toInt();
        if (nLast >= 0) {
            EXPECT_EQ(nTile, nLast == 511 ? 0 : nLast + 1);
        }
        setSeen.insert(nTile);
        nLast = nTile;
    }
    // 513 uploads give exactly 512 distinct numbers, 0 to 511, so the wrap from 511 to 0 happened
    // once.
    EXPECT_EQ(setSeen.size(), 512);
    EXPECT_TRUE(waitRequests(513));
}

TEST_F(EdgeConnectorTest, ErrorsCloseTheGateAndRaiseTheLevel)
{
    // The peer answers every request with 500, so each accepted upload counts as an error.
    m_oPeer.status = 500;
    QSignalSpy oStatus(&m_oClient, &CEdgeConnector::edgeConnectorStatus);
    QSignalSpy oFailed(&m_oClient, &CEdgeConnector::edgeUploadFailed);
    // The first four errors report level 2, and the fifth and every later one report level 3.
    const int aLevels[] = {2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc")) << i;
        // One status is emitted for each reply, so waiting for i + 1 statuses ties each level to
        // its own upload.
        ASSERT_TRUE(corvtest::waitUntil([&] { return oStatus.size() == i + 1; })) << i;
        EXPECT_EQ(oStatus.last().at(1).toInt(), aLevels[i]) << i;
        // The gate stays closed until the next tick of the reset timer.
        EXPECT_FALSE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc"));
        // sendFileToVirelle is also refused while the gate is closed; __FILE__ serves as a file
        // that exists.
        EXPECT_FALSE(m_oClient.sendFileToVirelle(__FILE__, "", {}));
        // Reopens the gate without waiting for the reset timer; the error counter is left as it
        // is, which the rising level depends on.
        m_oClient.resetHasError();
    }
    EXPECT_TRUE(oStatus.last().at(0).toString().contains("Latest error."));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oFailed.size() == 11; }));
    // Only the 11 accepted uploads reached the peer; the 22 refused calls posted nothing.
    EXPECT_EQ(m_oPeer.requests.size(), 11);

    // Counter at 10; one confirmed upload brings it to 9, still level 3.
    m_oPeer.status = 200;
    // With the counter at 10, this confirmed upload lowers it by one but the level stays at 3.
    ASSERT_TRUE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oStatus.size() == 12; }));
    EXPECT_EQ(oStatus.last().at(1).toInt(), 3);
}

TEST_F(EdgeConnectorTest, ConnectionClosedWithoutAnswerIsAFailure)
{
    // The peer closes the connection without answering; the 200000-byte body gives the upload more
    // than one write.
    m_oPeer.answer = HttpPeer::Answer::CloseEarly;
    QSignalSpy oStatus(&m_oClient, &CEdgeConnector::edgeConnectorStatus);
    QSignalSpy oFailed(&m_oClient, &CEdgeConnector::edgeUploadFailed);
    QSignalSpy oFinished(&m_oClient, &CEdgeConnector::edgeUploadFinished);
    ASSERT_TRUE(m_oClient.sendDataToVirelle("a.dat", 0, "", QByteArray(200000, 'x')));
    // edgeUploadFinished still fires once, together with edgeUploadFailed, so listeners waiting on
    // it are not left hanging.
    ASSERT_TRUE(corvtest::waitUntil([&] { return oFinished.size() == 1; }));
    EXPECT_EQ(oFailed.size(), 1);
    ASSERT_GE(oStatus.size(), 1);
    EXPECT_EQ(oStatus.last().at(1).toInt(), 2);
    // A lost connection closes the gate just as an error reply does.
    EXPECT_FALSE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc"));
}

TEST_F(EdgeConnectorTest, SuccessCountsOnTheAnswerNotOnTheLastByte)
{
    // The peer waits 400 ms after the full body before it answers, which leaves time to see that
    // no status has been reported yet.
    m_oPeer.delayMs = 400;
    QSignalSpy oStatus(&m_oClient, &CEdgeConnector::edgeConnectorStatus);
    QSignalSpy oProgress(&m_oClient, &CEdgeConnector::edgeTransferProgress);
    QSignalSpy oFinished(&m_oClient, &CEdgeConnector::edgeUploadFinished);
    ASSERT_TRUE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc"));
    ASSERT_TRUE(waitRequests(1)); // the whole body has arrived; the answer is still to come
    EXPECT_TRUE(oStatus.isEmpty());
    EXPECT_TRUE(oFinished.isEmpty());
    ASSERT_TRUE(corvtest::waitUntil([&] { return oFinished.size() == 1; }));
    ASSERT_EQ(oStatus.size(), 1);
    // Level 1 with the connected text is reported only once the answer has come.
    EXPECT_EQ(oStatus.last().at(1).toInt(), 1);
    EXPECT_EQ(oStatus.last().at(0).toString(), "Connected and sending data to Virelle Connector.");
    ASSERT_FALSE(oProgress.isEmpty());
    // The last progress report has sent equal to total, for the file's own name.
    EXPECT_EQ(oProgress.last().at(0), oProgress.last().at(1));
    EXPECT_EQ(oProgress.last().at(2).toString(), "a.dat");
}

// A collector that answers without end, or not at all, makes a failed upload within the limits:
// the endless body is cut at the size limit (the client's memory does not follow it), so is a long
// body that arrives at once and stops, the silent collector at the time limit.
TEST_F(EdgeConnectorTest, EndlessOrMissingAnswersFailWithinTheLimits)
{
    // Each case leaves only its own limit within reach of the wait.
    const struct {
        // Which misbehaviour the peer shows.
        HttpPeer::Answer eAnswer;
        // The reply time limit for this case; it is large for the size cases, so only the size
        // limit can fire within the wait.
        int nTimeLimitMs;
        // Text that the log must contain to show which limit ended the upload.
        const char* szLimit;
    } aCases[] = {
        {HttpPeer::Answer::EndlessBody, 120000, "is longer than 65536 bytes: aborted"},
        {HttpPeer::Answer::LongBodyThenSilent, 120000, "is longer than 65536 bytes: aborted"},
        {HttpPeer::Answer::Silent, 1500, "no complete answer 1500 ms after the upload"},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szLimit);
        // A size limit of 64 * 1024 matches the "65536 bytes" in the expected messages.
        m_oClient.setReplyLimits(64 * 1024, oCase.nTimeLimitMs);
        m_oPeer.answer = oCase.eAnswer;
        // The previous case's failure closed the gate, so it is reopened before the next upload.
        m_oClient.resetHasError();
        QSignalSpy oFailed(&m_oClient, &CEdgeConnector::edgeUploadFailed);
        QSignalSpy oFinished(&m_oClient, &CEdgeConnector::edgeUploadFinished);
        // Collects the log lines that are written during this case, so the cause of the failure
        // can be checked.
        corvtest::MessageCapture oMessages;
        ASSERT_TRUE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc"));
        // The 60 s wait sits well above the 1500 ms time limit but far below the 120000 ms limit
        // of the size cases.
        ASSERT_TRUE(corvtest::waitUntil([&] { return oFinished.size() == 1; }, 60000));
        EXPECT_EQ(oFailed.size(), 1);
        EXPECT_TRUE(oMessages.contains(QString::fromLatin1(oCase.szLimit))) << oMessages.lines().join('\n').toStdString();
    }
}

TEST_F(EdgeConnectorTest, KillTrafficSendsNothing)
{
    // With traffic killed, both calls still report success, but nothing connects and no signal is
    // emitted.
    m_oClient.setKillNetworkTraffic(true);
    QSignalSpy oTransfered(&m_oClient, &CEdgeConnector::edgeFileTransfered);
    QSignalSpy oStatus(&m_oClient, &CEdgeConnector::edgeConnectorStatus);
    EXPECT_TRUE(m_oClient.sendDataToVirelle("a.dat", 0, "", "abc"));
    EXPECT_TRUE(m_oClient.sendFileToVirelle(__FILE__, "", {}));
    // A predicate that is never true turns this into a 200 ms pause, so that any stray connection
    // would have time to show up.
    corvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(m_oPeer.connections, 0);
    EXPECT_TRUE(oTransfered.isEmpty());
    EXPECT_TRUE(oStatus.isEmpty());
}

// One row of the topic table: file name, vessel id and expected topic, where an empty topic means
// none matched.
struct TopicCase {
    const char* name;
    const char* vessel;
    const char* topic;
};

class EdgeTopic : public ::testing::TestWithParam<TopicCase> {};

// topicForFile is static, so no client or peer is needed.
TEST_P(EdgeTopic, FromFileName)
{
    EXPECT_EQ(CEdgeConnector::topicForFile(GetParam().name, GetParam().vessel), QString::fromUtf8(GetParam().topic))
        << GetParam().name;
}

// The rows show these rules: "edge…" names map by their prefix and other names by their extension,
// and "edgeMainApp31" matches nothing. The extension match is case-sensitive, and "tiff" without a
// dot matches nothing. Either slash may separate directories. Only the remote-command topics shown
// (QEL_REMOTE_CMD, and TVCON_REMOTE_CMD in the emulator tests) get a "/vessel" prefix; PU_Status
// and NUM_DISP_D with vessel "V" stay unprefixed.
INSTANTIATE_TEST_SUITE_P(Table, EdgeTopic, ::testing::Values(
    TopicCase{"a.dat", "", ""},
    TopicCase{"C:/x/edgePUStatus_S1.dat", "V", "/QELBinary/PU_Status"},
    TopicCase{"edgeNumDispDdsEx_S1.dat", "V", "/QELBinary/NUM_DISP_D"},
    TopicCase{"edgeMainApp31_S1.dat", "V", ""},
    TopicCase{"edgeSidescan_S1.dat", "", "/QELBinary/PING_DISP"},
    TopicCase{"edgeUlmaExec_S1.dat", "V7", "/V7/QELBinary/QEL_REMOTE_CMD"},
    TopicCase{"edgeCopyParams_S1.dat", "", "/QELBinary/TVCON_REMOTE_CMD"},
    TopicCase{"C:\\plans\\line_1.asciiplan", "V7", "/V7/QELBinary/QEL_REMOTE_CMD"},
    TopicCase{"line.asciiplan", "", "/QELBinary/QEL_REMOTE_CMD"},
    TopicCase{"D:/g/qel_projv6.txt", "", "/QELBinary/Terrain_Proj"},
    TopicCase{"GridIndex.properties", "", "/QELBinary/Terrain_Prop"},
    TopicCase{"tile_5.tiff", "", "/QELBinary/Terrain"},
    TopicCase{"a_b.7z", "", "/QELBinary/XYZ7z"},
    TopicCase{"x_y.asvp", "", "/QELBinary/asvp"},
    TopicCase{"s_1.shipstrack", "", "/QELBinary/shiptrack"},
    TopicCase{"s_1.SHIPSTRACK", "", ""},
    TopicCase{"tiff", "", ""}));

} // namespace
