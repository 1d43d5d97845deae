// Drives the stand-in server process as the client would, with hand-written bytes on the pipes.
#include "proc_status.h"
#include "client_bytes.h"
#include "test_wait.h"

#include "orlex_standin/control.h"
#include "platform/pipes.h"
#include "platform/socket_io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/paths.h"

using namespace std::chrono_literals;
using clientbytes::Bytes;
using clientbytes::message;
using orlex_standin::StandinControl;
using orlex_standin::StandinProcess;

namespace {

// Every expected navigation answer carries this value twice, once in CameraState and once in
// CameraData; no message a test here sends changes it.
constexpr double kDefaultFov = 0.785398;

// The navigation answer as the protocol's rules spell it, for viewer 0 with an identity orientation.
QByteArray navigationAnswer(double x, double y, double z, double tx, double ty, double focal, double height)
{
    // Writes only the coordinates that are not zero, each behind its own leading byte, then the
    // closing byte, so (0, 0, 1000) yields just the third coordinate and an all-zero position is
    // the closing byte alone.
    auto position = [](Bytes& b, double px, double py, double pz) {
        if (px != 0)
            b.hex("08").f64(px);
        if (py != 0)
            b.hex("28").f64(py);
        if (pz != 0)
            b.hex("48").f64(pz);
        b.hex("00");
    };
    Bytes body;
    body.hex("01 01");                         // Message, ViewerMessage (viewer 0, confirmation 1)
    body.hex("2A 0A");                         // CameraState { Position
    position(body, x, y, z);
    body.hex("2A 00");                         //   Orientation (identity)
    // Focal length, height and the default value follow, each behind its own byte, closing
    // CameraState.
    body.hex("48").f64(focal).hex("68").f64(height).hex("88").f64(kDefaultFov).hex("00");
    body.hex("4A 2B 0A 01");                   // CameraData { TargetPosition
    // The target's height is always passed as 0, so at most its first two coordinates appear.
    position(body, tx, ty, 0);
    body.hex("6B 0A 01");                      //   CameraPosition
    position(body, x, y, z);
    body.hex("8B 0A 01 00");                   //   Orientation
    // CameraData repeats the same focal length, height and default value that CameraState holds.
    body.hex("AB 08 01").f64(focal).hex("CB 06 08 01").f64(height).hex("CB 07 08 01").f64(kDefaultFov);
    body.hex("00 00");
    // The body is handed with its short type name to clientbytes::message, which builds the whole
    // message the server is expected to send.
    return message("QueryNavigationStateResponseMessage", body);
}

// The Message and ViewerMessage parts of a body for a viewer (Confirmation 1 is left out).
Bytes viewerBases(int viewerId)
{
    // Each caller appends to the returned Bytes, so the bases end without a closing byte of their
    // own.
    Bytes bases;
    bases.hex("01");
    // Viewer 0 leaves its id out entirely; any other id is written as the one byte viewerId * 2,
    // so viewer 2 gives 04.
    if (viewerId)
        bases.hex("10").raw(QByteArray(1, static_cast<char>(viewerId * 2)));
    return bases.hex("01");
}

QByteArray createViewer(int viewerId)
{
    // Carries one configuration entry, NotifyMouseMove set to "false", which the first test later
    // finds in the server's viewer state and in the log's field tree.
    return message("CreateViewerMessage", viewerBases(viewerId).hex("4D 09 09 01").text("NotifyMouseMove").text("false").hex("00"));
}

QByteArray viewerCreated(int viewerId)
{
    // The expected confirmation holds only the viewer's base parts.
    return message("ViewerCreatedMessage", viewerBases(viewerId).hex("00"));
}

// A query for viewer 0 with confirmation 1; several tests send these same bytes again and again
// and compare each answer with the first.
const QByteArray kQueryNavigation = message("QueryNavigationStateMessage", Bytes().hex("01 01 00"));

// Each test starts its own server process, talks to it through its control socket, and plays the
// client on the two pipes; bytes read beyond what one read call asked for wait in pending for the
// next call.
class StandinServerTest : public ::testing::Test {
protected:
    QString pipeName;
    std::unique_ptr<StandinProcess> server;
    StandinControl control;
    platform::UniqueFd toServer;
    platform::UniqueFd fromServer;
    QByteArray pending;

    void SetUp() override
    {
        // The pipes are named after the current test, so each test's sockets differ from the
        // others'.
        pipeName = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // connectTimeoutMs is how long the server waits for a client; the time-out test passes 200.
    // The ASSERTs only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void startServer(int connectTimeoutMs = 20000)
    {
        StandinProcess::Options options;
        options.pipeName = pipeName;
        options.connectTimeoutMs = connectTimeoutMs;
        server = std::make_unique<StandinProcess>(options);
        ASSERT_TRUE(server->start()) << server->errorOutput().toStdString();
        ASSERT_TRUE(control.connectTo(server->controlPath()));
    }

    void connectClient()
    {
        toServer = platform::connectPipe(QStringLiteral("\\\\.\\pipe\\") + pipeName);
        fromServer = platform::connectPipe(pipeName + QStringLiteral("Out"));
        ASSERT_TRUE(toServer.valid());
        ASSERT_TRUE(fromServer.valid());
    }

    void startConnected()
    {
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_NO_FATAL_FAILURE(connectClient());
        // The version message goes first, since the violation test shows any other first message
        // is logged as a breach.
        write(clientbytes::versionMessage());
    }

    void write(const QByteArray& bytes)
    {
        // Fails the test when the bytes cannot all be written within five seconds.
        ASSERT_EQ(platform::writeAll(toServer.get(), bytes.constData(), bytes.size(), 5000ms).status, platform::IoStatus::Ok);
    }

    QByteArray read(int count, std::chrono::milliseconds limit = 10000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Keeps reading until count bytes are buffered, the deadline passes or a read is not Ok,
        // so on a time-out or a closed pipe it returns fewer bytes than asked.
        while (pending.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || platform::readAvailable(fromServer.get(), pending, left).status != platform::IoStatus::Ok)
                break;
        }
        const QByteArray got = pending.left(count);
        // Only the bytes handed back are removed; anything beyond count stays in pending for the
        // next read.
        pending.remove(0, got.size());
        return got;
    }

    void expectReply(const QByteArray& expected)
    {
        // Compared as space-separated hex strings, so a mismatch prints both byte sequences
        // readably; a short read shows up as a shorter string.
        EXPECT_EQ(read(expected.size()).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
    }

    bool socketsGone() const
    {
        // True only when neither pipe path nor the control path exists on disk any longer.
        for (const QString& path : {platform::pipePath(pipeName), platform::pipePath(pipeName + QStringLiteral("Out")), server->controlPath()})
            if (QFileInfo::exists(path))
                return false;
        return true;
    }

    QString lastLogText()
    {
        const QList<QJsonObject> log = orlex_standin::readLog(server->logPath());
        // Empty when the log holds no records yet.
        return log.isEmpty() ? QString() : log.last().value(QStringLiteral("text")).toString();
    }
};

TEST_F(StandinServerTest, VersionFirstThenViewersAreCreatedAndConfirmed)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    write(createViewer(0));
    expectReply(viewerCreated(0));
    write(createViewer(2));
    expectReply(viewerCreated(2));

    const QJsonArray in = control.entries(QStringLiteral("in"));
    // The version message and the two CreateViewer messages make three inbound records.
    ASSERT_EQ(in.size(), 3);
    EXPECT_EQ(in.at(0).toObject().value("type").toString(), orlex_standin::coreType("OrlexVersionMessage"));
    EXPECT_EQ(in.at(0).toObject().value("length").toInt(), 43);
    // The version message is 43 bytes long, so the first CreateViewer record starts at offset 43.
    EXPECT_EQ(in.at(1).toObject().value("offset").toInt(), 43);
    EXPECT_TRUE(control.entries(QStringLiteral("violation")).isEmpty());
    EXPECT_EQ(control.entries(QStringLiteral("out"), orlex_standin::coreType("ViewerCreatedMessage")).size(), 2);

    const QJsonArray viewers = control.state().value("viewers").toArray();
    ASSERT_EQ(viewers.size(), 2);
    // The second viewer listed is the one created with id 2.
    EXPECT_EQ(viewers.at(1).toObject().value("id").toInt(), 2);
    EXPECT_EQ(viewers.at(0).toObject().value("configuration").toObject().value("NotifyMouseMove").toString(), QStringLiteral("false"));

    // The log file holds the same records, the decoded field tree included.
    const QList<QJsonObject> log = orlex_standin::readLog(server->logPath());
    ASSERT_FALSE(log.isEmpty());
    bool foundMap = false;
    for (const QJsonObject& record : log) {
        if (record.value("type").toString() != orlex_standin::coreType("CreateViewerMessage"))
            continue;
        // Walks to the first field of the body's third level, which must be a map field with id 2
        // whose first key is NotifyMouseMove.
        const QJsonObject map = record.value("body").toObject().value("levels").toArray().at(2).toArray().at(0).toObject();
        foundMap = map.value("t").toString() == QStringLiteral("map") && map.value("id").toInt() == 2
                   && map.value("v").toArray().at(0).toArray().at(0).toString() == QStringLiteral("NotifyMouseMove");
        // Only the first CreateViewer record in the log is checked.
        break;
    }
    EXPECT_TRUE(foundMap);
}

TEST_F(StandinServerTest, NavigationQueryIsAnsweredFromTheCameraTheClientSet)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    write(createViewer(0));
    expectReply(viewerCreated(0));
    write(kQueryNavigation);
    // Before the client sets a camera the answer is position (0, 0, 1000), target (0, 0), focal
    // length 1000 and height 1000.
    expectReply(navigationAnswer(0, 0, 1000, 0, 0, 1000, 1000));

    // Target (100, 200), camera at (100, 200, 1500) and viewport height 500; the answer then
    // reports focal length 1500, the camera's height above the target, and height 500.
    Bytes camera;
    camera.hex("01 01 01 0A");                                        // bases; CameraData {
    camera.hex("2B 0A 01 08").f64(100).hex("28").f64(200).hex("00");  //   TargetPosition
    camera.hex("6B 0A 01 08").f64(100).hex("28").f64(200).hex("48").f64(1500).hex("00"); // CameraPosition
    camera.hex("CB 06 08 01").f64(500);                               //   ViewportHeight
    camera.hex("00 00");
    write(message("SetCameraDataMessage", camera));
    write(kQueryNavigation);
    expectReply(navigationAnswer(100, 200, 1500, 100, 200, 1500, 500));
    EXPECT_TRUE(control.entries(QStringLiteral("violation")).isEmpty());

    // Each camera the viewer takes is recorded once, so that a run can be followed in the log.
    const QString first = QStringLiteral("viewer 0: camera centre 0.0 / 0.0, 1000.0 m high");
    // The event text prints the centre and the viewport height with one decimal; exactly two such
    // events must exist, one per camera.
    const QString second = QStringLiteral("viewer 0: camera centre 100.0 / 200.0, 500.0 m high");
    std::vector<QString> records;
    for (const QJsonValue& entry : control.entries(QStringLiteral("event")))
        if (entry.toObject().value(QStringLiteral("text")).toString().contains(QStringLiteral("camera centre")))
            records.push_back(entry.toObject().value(QStringLiteral("text")).toString());
    EXPECT_EQ(records, (std::vector<QString>{first, second}));
}

TEST_F(StandinServerTest, ProtocolViolationsAreLoggedAndTheStreamGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(connectClient());
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expected;
    };
    // Each case names a breach and a piece of the violation text that must appear for it; the
    // first case works only because the stream starts without a version message.
    const Case cases[] = {
        {"first message", message("ResizeViewerMessage", Bytes().hex("01 01 00")), "first message is not OrlexVersionMessage"},
        {"descending ids", message("ResizeViewerMessage", Bytes().hex("01 01 50 04 30 02 00")), "field id 1 after 2"},
        {"server-only type", message("ViewerCreatedMessage", Bytes().hex("01 01 00")), "never sends"},
        {"missing base part", message("SetCursorMessage", Bytes().hex("01 00")), "1 base parts where the type has 2"},
        {"trailing byte", message("ResizeViewerMessage", Bytes().hex("01 01 00 00")), "1 bytes outside any message"},
        {"body cut short", message("DestroyObjectMessage", Bytes().hex("01 06 05")), "cut short"},
    };
    // A cursor on the record sequence number, so each wait only sees violations logged after the
    // previous case's match.
    qint64 from = 0;
    for (const Case& c : cases) {
        // A well-formed version message follows each broken message.
        write(c.bytes + clientbytes::versionMessage());
        const auto found = control.waitFor(QStringLiteral("violation"), QString(), from, 10000, QLatin1String(c.expected));
        ASSERT_TRUE(found) << c.name;
        from = static_cast<qint64>(found->value("seq").toDouble()) + 1;
    }
    // After all that the stream is still in step.
    write(createViewer(0));
    expectReply(viewerCreated(0));
}

// One write of more messages than the reader hands over at a time, then bytes that are no message,
// a message and the start of one: every message and breach is logged once, in the stream's order.
TEST_F(StandinServerTest, MessagesAndBreachesAreLoggedInStreamOrder)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // A complete DestroyObjectMessage; the stream is 5,000 of them, three zero bytes, one more,
    // and the first 20 bytes of another.
    const QByteArray destroy = message("DestroyObjectMessage", Bytes().hex("01 06 05 00"));
    const int count = 5000;
    QByteArray stream;
    for (int n = 0; n < count; ++n)
        stream += destroy;
    stream += QByteArray(3, '\0') + destroy + destroy.left(20);
    write(stream);
    // Closing both pipes ends the server, so the log is complete before it is read.
    toServer.reset();
    fromServer.reset();
    ASSERT_TRUE(server->waitForExit());

    // Offsets count from the start of the stream, where the version message comes first.
    const qint64 start = clientbytes::versionMessage().size();
    // Worked offset of the three zero bytes: the version length plus 5,000 whole DestroyObject
    // messages.
    const qint64 junk = start + count * destroy.size();
    struct Expected {
        const char* dir;
        qint64 offset;
        const char* text;
    };
    std::vector<Expected> expected;
    for (int n = 0; n < count; ++n)
        expected.push_back({"in", start + n * destroy.size(), nullptr});
    expected.push_back({"violation", junk, "looking for the next message header"});
    expected.push_back({"violation", junk + 3, "3 bytes outside any message were skipped"});
    expected.push_back({"in", junk + 3, nullptr});
    // The cut-off message is reported at its own start, junk + 3 + one message, holding the 20
    // bytes written.
    expected.push_back({"violation", junk + 3 + destroy.size(), "the stream ended inside a message (20 bytes)"});
    std::size_t next = 0;
    for (const QJsonObject& record : orlex_standin::readLog(server->logPath())) {
        const QString dir = record.value("dir").toString();
        // Skips the version message's record and every record that is neither inbound nor a
        // violation.
        if ((dir != QLatin1String("in") && dir != QLatin1String("violation")) || record.value("offset").toDouble() < start)
            continue;
        // A record beyond the expected list stops the test and prints the extra record.
        ASSERT_LT(next, expected.size()) << QJsonDocument(record).toJson().toStdString();
        const Expected& want = expected[next++];
        EXPECT_EQ(dir, QLatin1String(want.dir)) << next;
        EXPECT_EQ(record.value("offset").toDouble(), want.offset) << next;
        if (want.text) {
            EXPECT_TRUE(record.value("text").toString().contains(QLatin1String(want.text))) << record.value("text").toString().toStdString();
        }
    }
    // Every expected record must have been met, in this order.
    EXPECT_EQ(next, expected.size());
}

TEST_F(StandinServerTest, LargeMessageArrivingInPiecesIsHandledOnceWhole)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    Bytes body;
    body.hex("01 06 2C 01 0B 08 A0 8D 06"); // bases (object 22); 100,000 doubles
    for (int n = 0; n < 100000; ++n)
        body.f64(0.5 * n);
    body.hex("00");
    // About 800 KB of doubles, far larger than one 4 KiB piece.
    const QByteArray points = message("Extensions.Quennet.AddToPointBufferMessage", body);
    // In pieces of 4 KiB, the last one followed by the next message.
    const QByteArray stream = points + createViewer(0);
    // The time just before the last piece is written, in microseconds on the same steady clock.
    double lastWriteUs = 0;
    for (int at = 0; at < stream.size(); at += 4096) {
        lastWriteUs = static_cast<double>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
        write(stream.mid(at, 4096));
    }
    // The answer to the CreateViewer behind the large message shows the large one was taken in
    // full before it.
    expectReply(viewerCreated(0));

    const QJsonArray in = control.entries(QStringLiteral("in"), QStringLiteral("Tavrin.Dremm.Orlex.Extensions.Quennet.AddToPointBufferMessage"));
    ASSERT_EQ(in.size(), 1);
    const QJsonObject entry = in.at(0).toObject();
    // Logged once with the whole message's length, not per piece.
    EXPECT_EQ(entry.value("length").toDouble(), points.size());
    const QJsonObject list = entry.value("body").toObject().value("levels").toArray().at(2).toArray().at(0).toObject();
    EXPECT_EQ(list.value("n").toDouble(), 100000);
    // Element 999 is 0.5 * 999 = 499.5.
    EXPECT_EQ(list.value("v").toArray().at(999).toDouble(), 499.5);
    // Read when its last piece was read, not when the first one was, and before it was logged.
    EXPECT_GE(entry.value("readUs").toDouble(), lastWriteUs);
    // readUs may not be later than monoUs, the time the record was logged.
    EXPECT_LE(entry.value("readUs").toDouble(), entry.value("monoUs").toDouble());
    EXPECT_TRUE(control.entries(QStringLiteral("violation")).isEmpty());
}

// The address space a process holds, in bytes (0 once it has gone).
std::size_t mappedBytes(qint64 pid)
{
    // VmSize is given in kB; a missing process yields a negative value that is clamped to 0.
    return static_cast<std::size_t>(std::max<qint64>(0, corvtest::processStatusKb("VmSize", pid))) * 1024;
}

TEST_F(StandinServerTest, BytesWaitingInManySmallReadsTakeNoMoreThanTheirSize)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // Waits until the version message is logged, so the baseline is taken after start-up.
    ASSERT_TRUE(control.waitFor(QStringLiteral("in"), orlex_standin::coreType("OrlexVersionMessage")));
    const std::size_t before = mappedBytes(server->pid());
    std::atomic<bool> done{false};
    std::size_t peak = 0;
    // Samples the server's address space every millisecond; peak is only read after join.
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, mappedBytes(server->pid()));
            std::this_thread::sleep_for(1ms);
        }
    });
    // Large messages keep the event loop busy logging while the reader thread takes the small
    // writes behind them, paced so that each is a read of its own: a thousand reads wait.
    Bytes body;
    body.hex("01 06 2C 01 0B 08 A0 8D 06"); // bases (object 22); 100,000 doubles
    for (int n = 0; n < 100000; ++n)
        body.f64(0.5 * n);
    body.hex("00");
    const QByteArray points = message("Extensions.Quennet.AddToPointBufferMessage", body);
    // Eight large messages keep the server busy while the small writes below pile up.
    for (int n = 0; n < 8; ++n)
        write(points);
    QByteArray queries;
    for (int n = 0; n < 200; ++n)
        queries += kQueryNavigation;
    // Eight bytes at a time with a pause of 100 µs between writes.
    for (int at = 0; at < queries.size(); at += 8) {
        write(queries.mid(at, 8));
        std::this_thread::sleep_for(100us);
    }
    // All 200 queries must be logged within 60 seconds before the peak is judged.
    const bool all = corvtest::waitUntil([&] {
        return control.entries(QStringLiteral("in"), orlex_standin::coreType("QueryNavigationStateMessage")).size() == 200;
    }, 60000);
    done = true;
    sampler.join();
    ASSERT_TRUE(all);
    // Pieces that kept their whole 1 MB read buffer for 8 bytes took over 300 MB more here.
    EXPECT_LT(peak, before + (std::size_t(160) << 20)) << (peak - before) / 1e6 << " MB more";
}

TEST_F(StandinServerTest, WithoutAControlSocketNoRecordsAreKeptInMemory)
{
    // As in a live run: the log file only, nothing that asks for records.
    StandinProcess::Options options;
    options.pipeName = pipeName;
    // No control socket, so records can only be checked through the log file and the pipes.
    options.control = false;
    server = std::make_unique<StandinProcess>(options);
    ASSERT_TRUE(server->start()) << server->errorOutput().toStdString();
    ASSERT_NO_FATAL_FAILURE(connectClient());
    write(clientbytes::versionMessage());
    // The answer to a navigation query comes once everything before it was handled.
    write(kQueryNavigation);
    QByteArray answer;
    // The first answer is read directly to learn its bytes and length.
    ASSERT_EQ(platform::readAvailable(fromServer.get(), answer, 10000ms).status, platform::IoStatus::Ok);
    ASSERT_FALSE(answer.isEmpty());
    // Sends one more query and expects the same answer; since answers come only after everything
    // before them is handled, a match means all earlier bytes were taken.
    auto handled = [&] {
        write(kQueryNavigation);
        return read(answer.size()) == answer;
    };
    ASSERT_TRUE(handled());
    // Resident memory in kB, taken once the server is idle.
    const qint64 before = corvtest::processStatusKb("VmRSS", server->pid());

    // About 40 MB of log lines: 4,000 messages of 1,000 doubles, 100 at a time.
    Bytes body;
    body.hex("01 06 2C 01 0B 08 E8 07"); // bases (object 22); 1,000 doubles
    for (int n = 0; n < 1000; ++n)
        body.f64(0.125 * n + 1000);
    body.hex("00");
    const QByteArray points = message("Extensions.Quennet.AddToPointBufferMessage", body);
    // Forty batches of 100 messages make the 4,000 messages, each batch confirmed handled before
    // the next.
    for (int batch = 0; batch < 40; ++batch) {
        QByteArray bytes;
        for (int n = 0; n < 100; ++n)
            bytes += points;
        write(bytes);
        ASSERT_TRUE(handled()) << "batch " << batch;
    }
    // More than 30 MiB of log must have been written, or the memory figure would mean little.
    EXPECT_GT(QFileInfo(server->logPath()).size(), 30 << 20);
    const qint64 after = corvtest::processStatusKb("VmRSS", server->pid());
    // A history of the records for a control socket that is not there took 16 MB and more. Under
    // the address checks freed memory stays held for a while, so the figure says nothing there.
    if (corvtest::kSanitizerSlowdown == 1) {
        // 8 << 10 kB is 8 MiB; checked only in builds without the sanitizer slowdown.
        EXPECT_LT(after - before, 8 << 10) << (after - before) / 1024.0 << " MB more";
    }
}

TEST_F(StandinServerTest, ClosedClientEndsTheServerWhichRemovesItsSockets)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // Only the base parts are written, so the body is cut short when the client leaves.
    write(message("DestroyObjectMessage", Bytes().hex("01 06")));
    toServer.reset();
    fromServer.reset();
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 0);
    // An orderly end removes both pipe paths and the control socket.
    EXPECT_TRUE(socketsGone());
    bool truncated = false;
    for (const QJsonObject& record : orlex_standin::readLog(server->logPath()))
        truncated |= record.value("dir").toString() == QStringLiteral("violation")
                     && record.value("text").toString().contains(QStringLiteral("stream ended inside a message"))
                     && record.value("type").toString() == orlex_standin::coreType("DestroyObjectMessage");
    EXPECT_TRUE(truncated);
    // The last log record reports the exit with code 0.
    EXPECT_TRUE(lastLogText().startsWith(QStringLiteral("exit 0")));
}

TEST_F(StandinServerTest, NoClientWithinTheTimeOutEndsTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startServer(200));
    ASSERT_TRUE(server->waitForExit());
    // Without a client the server ends with code 3 and says so in its last record.
    EXPECT_EQ(server->exitCode(), 3);
    EXPECT_TRUE(socketsGone());
    EXPECT_TRUE(lastLogText().contains(QStringLiteral("no client within 200 ms")));
}

TEST_F(StandinServerTest, SigtermEndsTheServerWhichRemovesItsSockets)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    server->terminate();
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 0);
    EXPECT_TRUE(socketsGone());
    QByteArray rest;
    // The client's answers pipe reads as closed once the server has gone.
    EXPECT_EQ(platform::readAvailable(fromServer.get(), rest, 5000ms).status, platform::IoStatus::Closed);
}

TEST_F(StandinServerTest, TerminateIsAnsweredWithTerminated)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    write(message("TerminateMessage", Bytes().hex("01 00")));
    expectReply(message("TerminatedMessage", Bytes().hex("01 00")));
    // The client's own TerminatedMessage must be logged as inbound before the client leaves.
    write(message("TerminatedMessage", Bytes().hex("01 00")));
    ASSERT_TRUE(control.waitFor(QStringLiteral("in"), orlex_standin::coreType("TerminatedMessage")));
    // Closing only the client's write end is enough to end the server with code 0.
    toServer.reset();
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 0);
}

TEST_F(StandinServerTest, ScriptedMessagesAndRawBytesReachTheClient)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    using orlex_standin::body;
    // Three levels: the two base levels empty and the third one uint64 list field with id 0
    // holding 5.
    const QJsonObject moved = body(QJsonArray{QJsonArray{}, QJsonArray{}, QJsonArray{orlex_standin::listField(0, "uint64", QJsonArray{5})}});
    ASSERT_TRUE(control.send(orlex_standin::coreType("MouseMovedMessage"), moved));
    expectReply(message("MouseMovedMessage", Bytes().hex("01 01 0B 06 01 05 00")));
    // Raw bytes reach the client exactly as given, without a message frame around them.
    ASSERT_TRUE(control.sendRaw(QByteArray::fromHex("0102ff")));
    expectReply(QByteArray::fromHex("0102ff"));
    const auto logged = control.waitFor(QStringLiteral("out"), orlex_standin::coreType("MouseMovedMessage"));
    ASSERT_TRUE(logged);
    // The scripted message is logged as outbound with its full length of 46 bytes.
    EXPECT_EQ(logged->value("length").toInt(), 46);

    // A script the server cannot encode is refused, and nothing is sent.
    const auto refused = control.request({{"cmd", "send"}, {"type", "x"}, {"body", QJsonObject{{"levels", 1}}}});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->value("ok").toBool());
    EXPECT_FALSE(refused->value("error").toString().isEmpty());
}

TEST_F(StandinServerTest, RulesSuppressAndDelayReplies)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_TRUE(control.suppressReply(orlex_standin::coreType("ViewerCreatedMessage")));
    write(createViewer(0) + kQueryNavigation);
    // With the confirmation suppressed, the navigation answer is the first bytes the client gets.
    expectReply(navigationAnswer(0, 0, 1000, 0, 0, 1000, 1000)); // the confirmation never came
    EXPECT_TRUE(control.waitFor(QStringLiteral("event"), QString(), 0, 5000, QStringLiteral("suppressed by a rule")));

    ASSERT_TRUE(control.clearRules());
    ASSERT_TRUE(control.delayReply(orlex_standin::coreType("ViewerCreatedMessage"), 300));
    write(createViewer(1) + kQueryNavigation);
    // With the confirmation held back 300 ms, the navigation answer overtakes it.
    expectReply(navigationAnswer(0, 0, 1000, 0, 0, 1000, 1000));
    expectReply(viewerCreated(1));
}

// What the server read before it answered is in its log when the answer leaves: a client may end
// the server as soon as it has the answer, as the program does after the close handshake.
TEST_F(StandinServerTest, WhatWasReadBeforeAnAnswerIsLoggedWhenTheAnswerLeaves)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_TRUE(control.waitFor(QStringLiteral("in"), orlex_standin::coreType("OrlexVersionMessage")));
    // The handshake with many messages behind it, taken in one turn once reading resumes.
    ASSERT_TRUE(control.stopReading());
    QByteArray stream = message("TerminateMessage", Bytes().hex("01 00"));
    const QByteArray destroy = message("DestroyObjectMessage", Bytes().hex("01 06 05 00"));
    for (int n = 0; n < 1000; ++n)
        stream += destroy;
    write(stream);
    ASSERT_TRUE(control.resumeReading());
    QByteArray answer;
    ASSERT_EQ(platform::readAvailable(fromServer.get(), answer, 10000ms).status, platform::IoStatus::Ok);
    ::kill(static_cast<pid_t>(server->pid()), SIGKILL);
    ASSERT_TRUE(server->waitForExit());
    QFile log(server->logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("\"type\":\"Tavrin.Dremm.Orlex.TerminateMessage\""));
}

TEST_F(StandinServerTest, StoppedReadingMakesTheClientsWriteTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_TRUE(control.waitFor(QStringLiteral("in"), orlex_standin::coreType("OrlexVersionMessage")));
    ASSERT_TRUE(control.stopReading());
    const QByteArray block(16 * 1024 * 1024, '\0');
    // With nothing read, 16 MiB cannot be written within 300 ms.
    const platform::IoResult result = platform::writeAll(toServer.get(), block.constData(), block.size(), 300ms);
    EXPECT_EQ(result.status, platform::IoStatus::TimedOut);
    ASSERT_TRUE(control.resumeReading());
    // Once reading resumes, the zero bytes are reported as having no message header.
    EXPECT_TRUE(control.waitFor(QStringLiteral("violation"), QString(), 0, 10000, QStringLiteral("no message header")));

    // A client that leaves while nothing is read still ends the server.
    ASSERT_TRUE(control.stopReading());
    toServer.reset();
    fromServer.reset();
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 0);
    EXPECT_TRUE(socketsGone());
}

TEST_F(StandinServerTest, PipesClosedByTheControlShowAsEndAndAsFailedWrite)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // Closing the answers pipe from the control side shows as end of stream to the client.
    ASSERT_TRUE(control.closePipe(QStringLiteral("out")));
    QByteArray rest;
    EXPECT_EQ(platform::readAvailable(fromServer.get(), rest, 5000ms).status, platform::IoStatus::Closed);
    ASSERT_TRUE(control.closePipe(QStringLiteral("in")));
    ASSERT_TRUE(server->waitForExit());
    // After the inbound pipe is closed and the server has ended, the client's write fails as
    // closed.
    EXPECT_EQ(platform::writeAll(toServer.get(), "x", 1, 1000ms).status, platform::IoStatus::Closed);
    EXPECT_TRUE(socketsGone());
}

TEST_F(StandinServerTest, GridEngineTerrainGetsItsSurveyReports)
{
    // The client's C:/qeldata/... path below corresponds to this folder under platform::winRoot
    // with the drive as a lower-case directory.
    const QString surveyFolder = platform::winRoot() + QStringLiteral("/c/qeldata/grids/V/S1");
    QDir().mkpath(surveyFolder + QStringLiteral("/Terrain"));
    QFile file(surveyFolder + QStringLiteral("/standin_survey.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"minX": 1000, "maxX": 1100, "minY": 2000, "maxY": 2040, "zMin": -12.5, "zMax": 3})");
    file.close();

    ASSERT_NO_FATAL_FAILURE(startConnected());
    write(message("LoadExtensionMessage", Bytes().hex("01 09").text("Quennet").hex("00")));
    // The extension must be loaded first; the server confirms it with ExtensionLoadedMessage.
    expectReply(message("ExtensionLoadedMessage", Bytes().hex("01 02 01 29").text("Quennet").hex("00")));

    Bytes terrain;
    terrain.hex("01 06 28 8A 00 AA 00 CA 06 00 CA 0A AA 2A 00 00 00 CA 0B 00 01"); // CreateObjectMessage, Id 40
    terrain.hex("09").text("C:/qeldata/grids/V/S1/Terrain");
    terrain.hex("6A 0A 00 2A 00 8A 00 00 00");                                     // ColorMap
    write(message("Extensions.Quennet.CreateGridEngineTerrainMessage", terrain));

    // The centre reported is the middle of the survey's extent: (1000 + 1100) / 2 = 1050 and (2000
    // + 2040) / 2 = 2020.
    expectReply(message("Extensions.Quennet.SurveyStaticMetaInfoMessage",
                        Bytes().hex("01 06 28 28").f64(1050).hex("48").f64(2020)
                            .hex("AB 09 01").text("Depth").hex("CB 06 09 01").text("Height").hex("00")));
    // The extent reaches the client exactly as the survey file gives it.
    expectReply(message("Extensions.Quennet.SurveyExtentUpdatedMessage",
                        Bytes().hex("01 06 28 28").f64(1000).hex("48").f64(2000).hex("68").f64(1100).hex("88").f64(2040).hex("00")));
    // The height range is sent as 32-bit floats, -12.5 and 3.
    expectReply(message("Extensions.Quennet.SurveyZRangeUpdatedMessage",
                        Bytes().hex("01 06 28 2A 07").f32(-12.5f).hex("27").f32(3.0f).hex("00 00")));
    EXPECT_TRUE(control.entries(QStringLiteral("violation")).isEmpty());
    const QJsonArray objects = control.state().value("objects").toArray();
    // The terrain is the only object the server holds, kept with kind GridEngineTerrain.
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects.at(0).toObject().value("kind").toString(), QStringLiteral("GridEngineTerrain"));
}

} // namespace
