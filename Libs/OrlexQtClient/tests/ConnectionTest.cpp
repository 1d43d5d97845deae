// The connection against an in-process peer on socket pairs: the reader and writer threads, the
// dispatcher and its handshakes, awaited replies and the extension loader.
#include "TestPeer.h"

#include "OrlexProtocol/codec/CompactBinaryWriter.h"
#include "OrlexQtClient/Exception.h"
#include "OrlexQtClient/MessageClient.h"
#include "OrlexQtClient/MessageWaitFor.h"
#include "OrlexQtClient/MessageWriterThread.h"

#include "platform/pipes.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace clienttest;
namespace Q = Tavrin::Dremm::Orlex::Extensions::Quennet;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

template <typename T>
std::shared_ptr<const QC::IMessage> incoming(const T& payload)
{
    return std::make_shared<QC::Message<T>>(payload);
}

// A reader with its receivers on the client ends of a peer.
struct ReaderFixture
{
    TestPeer peer;
    std::shared_ptr<QC::PipeReader> pipe = peer.clientReader();
    CollectingReceiver messages;
    CollectingReceiver errors;
    std::unique_ptr<QC::MessageReader> reader;

    ReaderFixture()
    {
        reader = std::make_unique<QC::MessageReader>(pipe, 1);
        reader->addMessageReceiver(&messages);
        reader->addErrorReceiver(&errors);
    }
};

} // namespace

TEST(MessageDispatcher, VersionMessageIsTheFirstMessageOnTheRequestPipe)
{
    TestPeer peer;
    auto client = peer.connect();
    auto version = peer.waitFor<O::OrlexVersionMessage>();
    ASSERT_TRUE(version);
    EXPECT_EQ(peer.received().front().type, "Tavrin.Dremm.Orlex.OrlexVersionMessage");
    EXPECT_EQ(version->bytes, concat(headerBytes("Tavrin.Dremm.Orlex.OrlexVersionMessage"), hexBytes("01 00")));
}

TEST(MessageDispatcher, QueuedMessagesKeepEachThreadsOrderAndArriveWhole)
{
    TestPeer peer;
    auto client = peer.connect();
    client->dispatcher()->enableWriterThread();

    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int n = 0; n < kPerThread; ++n) {
                O::DestroyObjectMessage message;
                message.Id = static_cast<std::uint64_t>(t * 100000 + n);
                client->dispatcher()->sendMessage(message);
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();

    ASSERT_TRUE(peer.waitForCount(1 + kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const ReceivedMessage& message : peer.received()) {
        if (message.type != QC::schemaTypeName<O::DestroyObjectMessage>())
            continue;
        const auto id = static_cast<int>(message.as<O::DestroyObjectMessage>().Id);
        const int thread = id / 100000;
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(id % 100000, next[thread]++) << "thread " << thread;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kPerThread);
}

TEST(MessageDispatcher, PayloadIsCopiedAtTheSend)
{
    TestPeer peer;
    auto client = peer.connect();
    client->dispatcher()->enableWriterThread();
    {
        O::UpdateConfigurationMessage message;
        message.Configuration["NotifyMouseMove"] = "true";
        client->dispatcher()->sendMessage(message);
        message.Configuration["NotifyMouseMove"] = "false";
    }
    auto written = peer.waitFor<O::UpdateConfigurationMessage>();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->as<O::UpdateConfigurationMessage>().Configuration.at("NotifyMouseMove"), "true");
}

TEST(MessageDispatcher, CloseHandshakeWritesTheQueueFirstAndEndsAtTheServersAnswer)
{
    TestPeer peer;
    auto client = peer.connect();
    client->dispatcher()->enableWriterThread();
    for (std::uint64_t id : {1, 2, 3}) {
        O::DestroyObjectMessage message;
        message.Id = id;
        client->dispatcher()->sendMessage(message);
    }
    const auto start = Clock::now();
    client.reset();
    EXPECT_LT(msSince(start), 1900) << "ended at the answer, not at the give-up after two seconds";

    const std::vector<std::string> expected{
        "Tavrin.Dremm.Orlex.OrlexVersionMessage", "Tavrin.Dremm.Orlex.DestroyObjectMessage",
        "Tavrin.Dremm.Orlex.DestroyObjectMessage", "Tavrin.Dremm.Orlex.DestroyObjectMessage",
        "Tavrin.Dremm.Orlex.TerminateMessage", "Tavrin.Dremm.Orlex.TerminatedMessage"};
    ASSERT_TRUE(peer.waitForClose());
    EXPECT_EQ(peer.receivedTypes(), expected);
}

TEST(MessageDispatcher, CloseHandshakeGivesUpAfterTwoSecondsWithoutAnswer)
{
    TestPeer peer;
    peer.setAnswerTerminate(false);
    auto client = peer.connect();
    const auto start = Clock::now();
    client.reset();
    const long long elapsed = msSince(start);
    EXPECT_GE(elapsed, 1950);
    EXPECT_LT(elapsed, 30000) << "gave up";
    ASSERT_TRUE(peer.waitForClose());
    EXPECT_EQ(peer.receivedTypes().back(), "Tavrin.Dremm.Orlex.TerminatedMessage");
}

// A connection whose write failed cannot get a request to the server: the close handshake does
// not wait for an answer.
TEST(MessageDispatcher, CloseHandshakeDoesNotWaitWhenAWriteHasFailed)
{
    TestPeer peer;
    auto client = peer.connect();
    client->dispatcher()->enableWriterThread();
    peer.closeRequests();
    client->dispatcher()->sendMessage(O::DestroyObjectMessage{});
    ASSERT_TRUE(corvtest::waitUntil([&] { return client->dispatcher()->writeFailed(); }));
    const auto start = Clock::now();
    client.reset();
    EXPECT_LT(msSince(start), 1000) << "waited for an answer to a request that never went out";
}

TEST(MessageWriter, BrokenPipeIsReportedOnceAndLaterMessagesAreDropped)
{
    TestPeer peer;
    auto writer = std::make_shared<QC::MessageWriter>(peer.clientWriter(), 1);
    CollectingReceiver errors;
    writer->addErrorReceiver(&errors);
    peer.closeRequests();
    {
        QC::MessageWriterThread thread(writer);
        for (std::uint64_t id = 0; id < 5; ++id) {
            O::DestroyObjectMessage message;
            message.Id = id;
            thread.post(std::make_unique<QC::OutputMessage<O::DestroyObjectMessage>>(
                QC::schemaTypeName<O::DestroyObjectMessage>(), message));
        }
    } // joined: all five were tried
    const std::uint8_t byte = 0;
    writer->writeBytes(&byte, 1); // the direct path drops too

    ASSERT_EQ(errors.messages().size(), 1u);
    const auto* error = dynamic_cast<const O::ErrorMessage*>(errors.messages().front().get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Message, "Fatal: Failed to write message to server - timeout.");
    EXPECT_EQ(error->Code, 999);
    EXPECT_FALSE(error->Fatal);
    EXPECT_EQ(errors.messages().front()->typeName(), "Tavrin.Dremm.Orlex.ErrorMessage");
    EXPECT_TRUE(writer->hasFailed());
}

TEST(MessageWriter, WriteThatTimesOutTakesTheFailurePath)
{
    TestPeer peer; // never reads
    QC::MessageWriter writer(peer.clientWriter(std::chrono::milliseconds(200)), 1);
    CollectingReceiver errors;
    writer.addErrorReceiver(&errors);
    const std::vector<std::uint8_t> block(16 * 1024 * 1024, 0x55); // more than the socket holds
    const auto start = Clock::now();
    writer.writeBytes(block.data(), block.size());
    EXPECT_GE(msSince(start), 190);
    EXPECT_EQ(errors.errorTexts(), std::vector<std::string>{"Fatal: Failed to write message to server - timeout."});
}

namespace {

// Keeps the errors delivered to it and the threads that delivered them.
class ThreadNotingReceiver : public CollectingReceiver
{
public:
    void messageReceived(std::shared_ptr<const QC::IMessage> message) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.push_back(std::this_thread::get_id());
        }
        CollectingReceiver::messageReceived(std::move(message));
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};

// A server that takes nothing until it is let go, then takes everything.
class GateWriter : public QC::IWriter
{
public:
    bool write(const void* pBytes, std::size_t nCount) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bEntered = true;
        m_changed.wait(lock, [&] { return m_bOpen || m_bInterrupted; });
        if (m_bInterrupted)
            return false;
        m_nTaken += nCount;
        m_taken.insert(m_taken.end(), static_cast<const std::uint8_t*>(pBytes), static_cast<const std::uint8_t*>(pBytes) + nCount);
        return true;
    }
    bool isValid() const override { return true; }
    void interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInterrupted = true;
        m_changed.notify_all();
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }
    std::size_t taken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nTaken;
    }
    Bytes takenBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    // A write has been offered.
    bool entered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bEntered;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bOpen = false;
    bool m_bInterrupted = false;
    bool m_bEntered = false;
    std::size_t m_nTaken = 0;
    Bytes m_taken;
};

} // namespace

// A server that stops reading never holds up a sender: every post returns at once, the queue
// stays within its bound, and the loss is reported once, on the worker, through the writer's
// failure path. Either the server takes nothing for the write limit, or it lets the queue pass
// its bound.
TEST(MessageWriterThread, SendersNeverWaitForAServerThatStopsReadingAndItsLossIsReportedByTheWorker)
{
    constexpr std::size_t kBound = 1024 * 1024;
    Q::AddToPointBufferMessage ping; // about the size of a depth-tail ping
    ping.Id = 1;
    ping.Positions.assign(3600, 1.5);
    const std::size_t nPing = encode(ping).size();
    struct Case {
        const char* what;
        bool gate; // the server takes nothing until let go; otherwise a pipe nobody reads
        int posts;
    };
    // 30 pings are more than the socket holds and less than the bound; 200 are far more than both.
    for (const Case& c : {Case{"the server takes nothing for the write limit", false, 30},
                          Case{"the server lets the queue pass its bound", true, 200}}) {
        SCOPED_TRACE(c.what);
        TestPeer peer; // never reads
        auto gate = std::make_shared<GateWriter>();
        std::shared_ptr<QC::IWriter> pipe = gate;
        if (!c.gate)
            pipe = peer.clientWriter(std::chrono::milliseconds(500));
        auto writer = std::make_shared<QC::MessageWriter>(pipe, 1);
        ThreadNotingReceiver errors;
        writer->addErrorReceiver(&errors);
        Clock::duration longestPost{};
        std::size_t largestQueue = 0;
        {
            QC::MessageWriterThread thread(writer, kBound);
            auto post = [&] {
                const auto start = Clock::now();
                thread.post(std::make_unique<QC::OutputMessage<Q::AddToPointBufferMessage>>(
                    QC::schemaTypeName<Q::AddToPointBufferMessage>(), ping));
                longestPost = std::max(longestPost, Clock::now() - start);
                largestQueue = std::max(largestQueue, thread.queuedBytes());
            };
            for (int n = 0; n < c.posts; ++n)
                post();
            if (c.gate)
                gate->open(); // a worker held in its write tells the loss once the write returns
            ASSERT_TRUE(errors.waitForCount(1));
            for (int n = 0; n < 50; ++n) // dropped without a word
                post();
        }
        // A post costs microseconds (a page fault or a preemption on a loaded machine up to tens of
        // milliseconds); waiting for the server would cost the write limit (500 ms) or more.
        EXPECT_LT(longestPost, std::chrono::milliseconds(400));
        EXPECT_LE(largestQueue, kBound + nPing);
        EXPECT_EQ(errors.errorTexts(), std::vector<std::string>{"Fatal: Failed to write message to server - timeout."});
        ASSERT_EQ(errors.threads().size(), 1u);
        EXPECT_NE(errors.threads().front(), std::this_thread::get_id());
        if (c.gate) {
            EXPECT_LE(gate->taken(), QC::MessageWriterThread::kBlockBytes + nPing); // the queue was dropped
        }
    }
}

namespace {

// Reads what the client writes in pieces of 'chunk' bytes, 'pause' apart, until 'total' bytes
// have come or the reading is interrupted (TestPeer::interruptRaw); the bytes read.
std::size_t readSteadily(TestPeer& peer, std::size_t total, std::size_t chunk, std::chrono::milliseconds pause)
{
    std::size_t read = 0;
    try {
        while (read < total) {
            const std::size_t n = std::min(chunk, total - read);
            peer.readRaw(n);
            read += n;
            std::this_thread::sleep_for(pause);
        }
    } catch (const std::exception&) {
    }
    return read;
}

template <typename T>
std::unique_ptr<QC::IMessageSerialize> outgoing(const T& payload)
{
    return std::make_unique<QC::OutputMessage<T>>(QC::schemaTypeName<T>(), payload);
}

} // namespace

// The write limit counts from the last byte the server took: a server that reads slowly but
// without a pause is kept however long a 256 KiB piece takes it; one that stops is lost.
TEST(MessageWriterThread, AServerReadingSlowlyButSteadilyIsKept)
{
    // The pipe shows what the server took only a whole piece of the kernel's buffer at a time,
    // several reads of this server: the limit leaves room for a loaded machine.
    constexpr auto kLimit = 1000ms;
    Q::AddToPointBufferMessage ping; // a depth-tail ping of 1,200 soundings
    ping.Id = 1;
    ping.Positions.assign(3 * 1200, 1.5);
    constexpr int kPings = 40;
    const std::size_t nTotal = kPings * encode(ping).size(); // about 1.2 MB
    struct Case {
        const char* what;
        std::size_t readBytes;
        bool kept;
    };
    for (const Case& c : {Case{"takes everything, 4 KiB every 10 ms", nTotal, true},
                          Case{"stops after 256 KiB", 256 * 1024, false}}) {
        SCOPED_TRACE(c.what);
        TestPeer peer;
        auto writer = std::make_shared<QC::MessageWriter>(peer.clientWriter(kLimit), 1);
        CollectingReceiver errors;
        writer->addErrorReceiver(&errors);
        std::size_t nRead = 0;
        peer.readRaw(0); // the raw reader exists before it may be interrupted
        std::thread reader([&] { nRead = readSteadily(peer, c.readBytes, 4096, 10ms); });
        const auto start = Clock::now();
        long long tookMs = 0;
        {
            QC::MessageWriterThread thread(writer);
            for (int n = 0; n < kPings; ++n)
                thread.post(outgoing(ping));
            if (c.kept) {
                // Taken whole before the end, which drops what the server has not taken in seconds.
                EXPECT_TRUE(corvtest::waitUntil([&] { return thread.queuedBytes() == 0 || !errors.messages().empty(); }, 60000));
            } else {
                EXPECT_TRUE(errors.waitForCount(1, 20s));
            }
        } // the queue written out, or dropped after the loss
        tookMs = msSince(start);
        if (!errors.messages().empty())
            peer.interruptRaw(); // lost: nothing more comes
        reader.join();
        if (c.kept) {
            EXPECT_TRUE(errors.messages().empty());
            EXPECT_EQ(nRead, nTotal);
            EXPECT_GT(tookMs, 2 * kLimit.count()); // far longer than the limit: it counts from the last byte
        } else {
            EXPECT_EQ(errors.errorTexts(), std::vector<std::string>{"Fatal: Failed to write message to server - timeout."});
        }
    }
}

// A server that reads is never lost for what the program sends at once: a million five-object
// vessel updates posted at full speed from one thread all reach a server reading a fraction as
// fast, though the queue grows far beyond a few seconds of live traffic.
TEST(MessageWriterThread, AMillionVesselUpdatesAllReachAServerReadingSlowerThanTheyArePosted)
{
    O::PositionUpdateMessage update; // 207 bytes, as the ship model sends it
    for (int n = 0; n < 5; ++n) {
        update.ObjectIds.push_back(40000 + static_cast<std::uint64_t>(n));
        O::PositionData position;
        position.X = 512345.25 + n;
        position.Y = 6543210.5 - n;
        position.Z = -3.5;
        update.Positions.push_back(position);
    }
    constexpr std::size_t kUpdates = 1000000;
    const std::size_t nTotal = kUpdates * encode(update).size();
    TestPeer peer;
    auto writer = std::make_shared<QC::MessageWriter>(peer.clientWriter(), 1);
    CollectingReceiver errors;
    writer->addErrorReceiver(&errors);
    std::size_t nRead = 0;
    peer.readRaw(0);
    std::thread reader([&] { nRead = readSteadily(peer, nTotal, 256 * 1024, 4ms); }); // 64 MB/s at most
    std::size_t largestQueue = 0;
    {
        QC::MessageWriterThread thread(writer);
        for (std::size_t n = 0; n < kUpdates; ++n) {
            thread.post(outgoing(update));
            if (n % 1000 == 0)
                largestQueue = std::max(largestQueue, thread.queuedBytes());
        }
        // Taken whole before the end, which drops what the server has not taken in seconds.
        EXPECT_TRUE(corvtest::waitUntil([&] { return thread.queuedBytes() == 0 || !errors.messages().empty(); }, 120000));
    }
    if (!errors.messages().empty())
        peer.interruptRaw();
    reader.join();
    EXPECT_TRUE(errors.messages().empty());
    EXPECT_EQ(nRead, nTotal);
    EXPECT_GT(largestQueue, 64u * 1024 * 1024) << "the server kept up; the test shows nothing";
}

TEST(MessageReader, DeliversDecodedMessagesInArrivalOrder)
{
    ReaderFixture f;
    O::ViewerCreatedMessage created;
    created.ViewerId = 3;
    created.StatusCode = 7;
    f.peer.send(O::HandshakeMessage{});
    f.peer.send(created);
    ASSERT_TRUE(f.messages.waitForCount(2));
    const auto messages = f.messages.messages();
    EXPECT_EQ(messages[0]->typeName(), "Tavrin.Dremm.Orlex.HandshakeMessage");
    const auto* received = dynamic_cast<const O::ViewerCreatedMessage*>(messages[1].get());
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->ViewerId, 3);
    EXPECT_EQ(received->StatusCode, 7);
    EXPECT_EQ(received, messages[1]->data());
    EXPECT_TRUE(f.errors.messages().empty());
}

// Each case ends the reading with one error report of exactly this text.
struct ReadFailure
{
    const char* name;
    Bytes bytes;
    std::string text;
};

class MessageReaderFailure : public ::testing::TestWithParam<ReadFailure>
{
};

TEST_P(MessageReaderFailure, EndsReadingWithOneErrorReport)
{
    ReaderFixture f;
    f.peer.sendRaw(GetParam().bytes);
    ASSERT_TRUE(f.errors.waitForCount(1));
    f.reader.reset(); // joins the ended thread: no second report
    ASSERT_EQ(f.errors.messages().size(), 1u);
    const auto* error = dynamic_cast<const O::ErrorMessage*>(f.errors.messages().front().get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Message, "Fatal: Got exception reading from server: " + GetParam().text);
    EXPECT_EQ(error->Code, 999);
    EXPECT_FALSE(error->Fatal);
    EXPECT_FALSE(error->Viewer.hasvalue());
    EXPECT_FALSE(error->Source.hasvalue());
    EXPECT_TRUE(f.messages.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageReaderFailure,
    ::testing::Values(
        ReadFailure{"TypeWithoutDecoder",
                    concat(headerBytes("Tavrin.Dremm.Orlex.CreateCubeMessage"), hexBytes("01 00")),
                    "Serialization failure. Does not handle message: Tavrin.Dremm.Orlex.CreateCubeMessage"},
        ReadFailure{"LookupIsCaseSensitive",
                    concat(headerBytes("tavrin.dremm.orlex.HandshakeMessage"), hexBytes("01 01 00")),
                    "Serialization failure. Does not handle message: tavrin.dremm.orlex.HandshakeMessage"},
        ReadFailure{"ExtensionMessageBeforeTheLoader",
                    concat(headerBytes("Tavrin.Dremm.Orlex.Extensions.Quennet.SurveyZRangeUpdatedMessage"),
                           hexBytes("01 06 05 00")),
                    "Serialization failure. Does not handle message: "
                    "Tavrin.Dremm.Orlex.Extensions.Quennet.SurveyZRangeUpdatedMessage"},
        ReadFailure{"BasePartClosedByStructStop",
                    concat(headerBytes("Tavrin.Dremm.Orlex.ExtensionLoadedMessage"), hexBytes("00")),
                    "De-serialization failed: unexpected struct stop encountered for "
                    "Tavrin.Dremm.Orlex.ExtensionLoadedMessage"},
        // Refused at the declared size, without waiting for (or allocating) the bytes announced.
        ReadFailure{"TextLongerThanAMessage",
                    concat(headerBytes("Tavrin.Dremm.Orlex.ErrorMessage"), hexBytes("01 09 FF FF FF FF 0F 41")),
                    "De-serialization failed: text of 4294967295 bytes, more than a message may hold"},
        ReadFailure{"ListLongerThanAMessage",
                    concat(headerBytes("Tavrin.Dremm.Orlex.ListObjectsResponseMessage"),
                           hexBytes("01 01 2B 06 FF FF FF FF 0F 01")),
                    "De-serialization failed: 4294967295 list elements, more than a message may hold"}),
    [](const ::testing::TestParamInfo<ReadFailure>& info) { return std::string(info.param.name); });

TEST(MessageReader, ServerClosingItsPipeIsReportedOnce)
{
    ReaderFixture f;
    f.peer.send(O::HandshakeMessage{});
    f.peer.closeEvents();
    ASSERT_TRUE(f.errors.waitForCount(1));
    f.reader.reset();
    EXPECT_EQ(f.messages.messages().size(), 1u);
    ASSERT_EQ(f.errors.errorTexts().size(), 1u);
    EXPECT_EQ(f.errors.errorTexts().front(),
              "Fatal: Got exception reading from server: Pipe peerOut closed by the server");
}

TEST(MessageReader, TerminatedMessageIsDeliveredAndEndsReadingQuietly)
{
    ReaderFixture f;
    f.peer.send(O::TerminatedMessage{});
    f.peer.send(O::HandshakeMessage{});
    ASSERT_TRUE(f.messages.waitForCount(1));
    f.reader.reset();
    ASSERT_EQ(f.messages.messages().size(), 1u);
    EXPECT_EQ(f.messages.messages().front()->typeName(), "Tavrin.Dremm.Orlex.TerminatedMessage");
    EXPECT_TRUE(f.errors.messages().empty());
}

TEST(MessageReader, ReceiverThatThrowsDoesNotEndReadingOrCostOthersTheirMessages)
{
    struct Throwing : QC::IMessageReceiver
    {
        void messageReceived(std::shared_ptr<const QC::IMessage>) override { throw std::runtime_error("receiver"); }
    } throwing;
    CollectingReceiver messages;
    CollectingReceiver errors;
    TestPeer peer;
    QC::MessageReader reader(peer.clientReader(), 1);
    reader.addMessageReceiver(&throwing);
    reader.addMessageReceiver(&messages);
    reader.addErrorReceiver(&errors);
    peer.send(O::HandshakeMessage{});
    peer.send(O::HandshakeMessage{});
    ASSERT_TRUE(messages.waitForCount(2));
    EXPECT_TRUE(errors.messages().empty());
}

TEST(MessageReader, ReceiverListHoldsEachReceiverOnce)
{
    ReaderFixture f;
    CollectingReceiver never;
    f.reader->addMessageReceiver(&f.messages); // already there
    f.reader->removeMessageReceiver(&never);   // never added
    f.peer.send(O::HandshakeMessage{});
    f.peer.send(O::TerminatedMessage{});
    ASSERT_TRUE(f.messages.waitForCount(2));
    f.reader.reset();
    EXPECT_EQ(f.messages.messages().size(), 2u);
}

TEST(MessageReader, MessageIsDeliveredWhenItsLastByteArrives)
{
    ReaderFixture f;
    O::ViewerCreatedMessage created;
    created.ViewerId = 9;
    const Bytes first = encode(O::HandshakeMessage{});
    const Bytes second = encode(created);
    const std::size_t half = second.size() / 2;

    f.peer.sendRaw(concat(first, Bytes(second.begin(), second.begin() + half)));
    ASSERT_TRUE(f.messages.waitForCount(1)); // not held back by the partial second one
    EXPECT_EQ(f.messages.messages().size(), 1u);
    f.peer.sendRaw(Bytes(second.begin() + half, second.end()));
    ASSERT_TRUE(f.messages.waitForCount(2));
    EXPECT_EQ(dynamic_cast<const O::ViewerCreatedMessage*>(f.messages.messages()[1].get())->ViewerId, 9);
}

TEST(MessageReader, ReadsWhatHasArrivedInOneCallNotByteByByte)
{
    ReaderFixture f;
    Bytes batch;
    for (int n = 0; n < 200; ++n) {
        O::ViewerCreatedMessage created;
        created.ViewerId = n;
        batch = concat(batch, encode(created));
    }
    f.peer.sendRaw(batch); // about 9 KB, one write
    ASSERT_TRUE(f.messages.waitForCount(200));
    EXPECT_LE(f.pipe->fillCount(), 10u);
}

TEST(MessageReader, DestructionWakesABlockedReadWithoutAnErrorReport)
{
    ReaderFixture f;
    f.peer.send(O::HandshakeMessage{});
    ASSERT_TRUE(f.messages.waitForCount(1)); // the thread now waits for more
    const auto start = Clock::now();
    f.reader.reset();
    EXPECT_LT(msSince(start), 1000);
    EXPECT_TRUE(f.errors.messages().empty());
}

// Keeps a copy of each list message and the room its list had, not the message itself.
class CopyingReceiver : public QC::IMessageReceiver
{
public:
    void messageReceived(std::shared_ptr<const QC::IMessage> message) override
    {
        const auto* list = dynamic_cast<const O::ListObjectsResponseMessage*>(message.get());
        if (!list)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_capacities.push_back(list->Objects.capacity());
        m_copies.push_back(*list);
    }
    std::vector<std::size_t> capacities()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_capacities;
    }
    std::vector<O::ListObjectsResponseMessage> copies()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_copies;
    }

private:
    std::mutex m_mutex;
    std::vector<std::size_t> m_capacities;
    std::vector<O::ListObjectsResponseMessage> m_copies;
};

TEST(MessageReader, MessageReleasedByEveryReceiverIsReadIntoAgainAndHeldOnesStayIntact)
{
    auto list = [](std::int32_t code, std::size_t count) {
        O::ListObjectsResponseMessage m;
        m.ResponseCode = code;
        for (std::size_t i = 0; i < count; ++i)
            m.Objects.push_back((1ull << 50) + i); // 8 bytes each
        return m;
    };
    const std::vector<O::ListObjectsResponseMessage> sent = {list(1, 40), list(2, 3), list(0, 0), list(4, 20000), list(5, 2)};

    // Only the copying receiver: every message is released once delivered.
    {
        ReaderFixture f;
        CopyingReceiver copying;
        f.reader->removeMessageReceiver(&f.messages);
        f.reader->addMessageReceiver(&copying);
        for (const auto& m : sent)
            f.peer.send(m);
        ASSERT_TRUE(corvtest::waitUntil([&] { return copying.copies().size() == sent.size(); }));
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_TRUE(copying.copies()[i] == sent[i]) << "message " << i;
        // A list read into a new message has room for its own elements only.
        EXPECT_EQ(copying.capacities(), (std::vector<std::size_t>{40, 40, 40, 20000, 2}))
            << "read into the released message, except after one of 160 KB";
    }
    // A receiver that keeps them: each message has its own object, unchanged by later ones.
    {
        ReaderFixture f;
        for (const auto& m : sent)
            f.peer.send(m);
        ASSERT_TRUE(f.messages.waitForCount(sent.size()));
        const auto messages = f.messages.messages();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const auto* held = dynamic_cast<const O::ListObjectsResponseMessage*>(messages[i].get());
            ASSERT_NE(held, nullptr);
            EXPECT_TRUE(*held == sent[i]) << "message " << i;
        }
    }
}

TEST(MessageReader, SecondFactoryUnderANameReplacesTheFirst)
{
    struct Counting : QC::MessageReader::IFactory
    {
        std::atomic<int>* created;
        explicit Counting(std::atomic<int>* counter) : created(counter) {}
        std::shared_ptr<QC::IMessage> create(QC::CompactBinaryReader& reader) override
        {
            ++*created;
            return QC::MessageReader::Factory<O::HandshakeMessage>().create(reader);
        }
    };
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    ReaderFixture f;
    const std::string name = QC::schemaTypeName<O::HandshakeMessage>();
    f.reader->registerFactory(name, std::make_unique<Counting>(&first));
    f.reader->registerFactory(name, std::make_unique<Counting>(&second));
    f.peer.send(O::HandshakeMessage{});
    ASSERT_TRUE(f.messages.waitForCount(1));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(MessageWaitFor, KeepsOnlyAwaitedMessagesAndHandsThemOutOldestFirst)
{
    O::TerminatedMessage terminated;
    terminated.Code = 1;
    QC::MessageWaitFor wait(nullptr, std::vector<std::string>{QC::schemaTypeName<O::TerminatedMessage>()});
    wait.messageReceived(incoming(O::HandshakeMessage{}));
    wait.messageReceived(incoming(terminated));
    terminated.Code = 2;
    wait.messageReceived(incoming(terminated));

    const auto start = Clock::now();
    auto first = wait.waitFor(0);
    auto second = wait.waitFor(5000); // stored before the call: no wait
    EXPECT_LT(msSince(start), 100);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(dynamic_cast<const O::TerminatedMessage*>(first.get())->Code, 1);
    EXPECT_EQ(dynamic_cast<const O::TerminatedMessage*>(second.get())->Code, 2);
    EXPECT_EQ(wait.waitFor(0), nullptr);
}

TEST(MessageWaitFor, PredicateFormWaitsForTheMatchingReplyOrTimesOut)
{
    QC::MessageWaitFor wait(nullptr, [](const QC::IMessage* message) {
        const auto* created = dynamic_cast<const O::ViewerCreatedMessage*>(message);
        return created && created->ViewerId == 4;
    });
    O::ViewerCreatedMessage other;
    other.ViewerId = 5;
    wait.messageReceived(incoming(other));

    auto start = Clock::now();
    EXPECT_EQ(wait.waitFor(100), nullptr);
    EXPECT_GE(msSince(start), 95);

    std::thread deliver([&] {
        O::ViewerCreatedMessage mine;
        mine.ViewerId = 4;
        wait.messageReceived(incoming(mine));
    });
    start = Clock::now();
    auto reply = wait.waitFor(5000);
    deliver.join();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(dynamic_cast<const O::ViewerCreatedMessage*>(reply.get())->ViewerId, 4);
    EXPECT_LT(msSince(start), 2000);
}

TEST(MessageWaitFor, ReplyThatArrivesBeforeTheWaitIsNotMissed)
{
    TestPeer peer;
    auto client = peer.connect();
    QC::MessageWaitFor wait(client->reader(), std::vector<std::string>{QC::schemaTypeName<O::ViewerCreatedMessage>()});
    peer.send(O::HandshakeMessage{});
    peer.send(O::ViewerCreatedMessage{});
    ASSERT_NE(wait.waitFor(5000), nullptr);
}

TEST(QuennetExtension, RequestGoesOutAndTheExtensionMessagesAreDecoded)
{
    CollectingReceiver messages; // outlive the connection that delivers to them
    CollectingReceiver errors;
    TestPeer peer;
    auto client = peer.connect();
    client->reader()->addMessageReceiver(&messages);
    client->reader()->addErrorReceiver(&errors);
    QC::loadQuennetExtension(*client);

    auto request = peer.waitFor<O::LoadExtensionMessage>();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, concat(headerBytes("Tavrin.Dremm.Orlex.LoadExtensionMessage"),
                                     concat(hexBytes("01 09 07"), concat(Bytes{'Q', 'u', 'e', 'n', 'n', 'e', 't'},
                                                                          hexBytes("00")))));

    peer.sendRaw(concat(headerBytes("Tavrin.Dremm.Orlex.Extensions.Quennet.SurveyZRangeUpdatedMessage"),
                        hexBytes("01 06 05 2A 07 00 00 48 C1 27 00 00 40 40 00 00")));
    peer.sendRaw(concat(headerBytes("Tavrin.Dremm.Orlex.Extensions.Quennet.SurveyStaticMetaInfoMessage"),
                        hexBytes("01 06 07 00")));
    ASSERT_TRUE(messages.waitForCount(2));
    const auto* range = dynamic_cast<const Q::SurveyZRangeUpdatedMessage*>(messages.messages()[0].get());
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->Id, 5u);
    EXPECT_FLOAT_EQ(range->Range.Min, -12.5f);
    EXPECT_FLOAT_EQ(range->Range.Max, 3.0f);
    EXPECT_EQ(messages.messages()[1]->typeName(),
              "Tavrin.Dremm.Orlex.Extensions.Quennet.SurveyStaticMetaInfoMessage");
    EXPECT_TRUE(errors.messages().empty());

}

// A read waits for every byte it asks for, however the peer cuts them; a peer that goes first
// ends the read with the client runtime's exception.
TEST(PipeReader, ReadWaitsForTheWholeCountAndFailsWhenThePeerGoesFirst)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::UniqueFd peer(fds[1]);
    QC::PipeReader reader{platform::UniqueFd(fds[0]), "pair"};
    reader.read(nullptr, 0);

    char buffer[8] = {};
    platform::writeAll(peer.get(), "abc", 3);
    std::thread blocked([&] { reader.read(buffer, 6); });
    // The first receive took "abc"; the second waits for the rest.
    EXPECT_TRUE(corvtest::waitUntil([&] { return reader.fillCount() >= 2; }));
    platform::writeAll(peer.get(), "defg", 4);
    blocked.join();
    EXPECT_EQ(std::string(buffer, 6), "abcdef");

    peer.reset();
    EXPECT_THROW(reader.read(buffer, 2), QC::Exception) << "one byte was left, two were asked for";

    QC::PipeReader closed(platform::UniqueFd(), "never opened");
    EXPECT_NO_THROW(closed.read(buffer, 0));
    EXPECT_THROW(closed.read(buffer, 1), QC::Exception);
}

TEST(MessageClient, WithoutServerTheConnectionStaysEmptyAfterItsTries)
{
    const auto start = Clock::now();
    QC::MessageClient client("nobodyHere");
    const long long elapsed = msSince(start);
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 30000) << "gave up";
    EXPECT_FALSE(client.writer()->isValid());
    EXPECT_EQ(client.dispatcher(), nullptr);
    EXPECT_EQ(client.reader(), nullptr);
}

TEST(MessageClient, OpensBothPipesOfItsNameAndSendsTheVersion)
{
    ASSERT_TRUE(platform::ensurePipeDirectory());
    platform::PipeListener requests;
    platform::PipeListener events;
    ASSERT_TRUE(requests.listen(platform::pipePath("clientTest")));
    ASSERT_TRUE(events.listen(platform::pipePath("clientTestOut")));

    auto client = std::make_unique<QC::MessageClient>("clientTest");
    ASSERT_TRUE(client->writer()->isValid());
    ASSERT_NE(client->dispatcher(), nullptr);
    platform::UniqueFd request = requests.accept(std::chrono::milliseconds(5000));
    platform::UniqueFd event = events.accept(std::chrono::milliseconds(5000));
    ASSERT_TRUE(request.valid() && event.valid());

    QC::PipeReader serverSide(std::move(request), "server");
    const Bytes expected = concat(headerBytes("Tavrin.Dremm.Orlex.OrlexVersionMessage"), hexBytes("01 00"));
    Bytes first(expected.size());
    serverSide.read(first.data(), first.size());
    EXPECT_EQ(first, expected);

    // The server answers the close handshake at once.
    const Bytes terminated = encode(O::TerminatedMessage{});
    std::thread answer([&] {
        Bytes terminate(encode(O::TerminateMessage{}).size());
        serverSide.read(terminate.data(), terminate.size());
        platform::writeAll(event.get(), terminated.data(), terminated.size());
    });
    client.reset();
    answer.join();
}

namespace {

// A message of about 32 KB whose id tells where it stands in a sequence.
Q::AddToPointBufferMessage numberedPoints(std::uint64_t nId)
{
    Q::AddToPointBufferMessage points;
    points.Id = nId;
    points.Positions.assign(3 * 1333, 0.25);
    return points;
}

// The bytes of messages 0 .. nCount-1 of the sequence, as the server gets them.
Bytes numberedStream(std::size_t nCount)
{
    Bytes stream;
    for (std::size_t n = 0; n < nCount; ++n)
        stream = concat(std::move(stream), encode(numberedPoints(n)));
    return stream;
}

constexpr std::size_t kTwentyMegabytes = 640; // messages of the sequence in 20 MB

} // namespace

// Ending the writer thread takes seconds whatever the server does: what a server that stopped
// reading, or reads slowly, has not taken within the end limit is dropped. A server that reads
// gets the whole queue in order.
TEST(MessageWriterThread, EndingTakesSecondsWhateverTheServerDoesAndAReadingServerGetsEverythingInOrder)
{
    struct Case {
        const char* what;
        std::size_t readChunk; // 0: the server never reads
        std::chrono::milliseconds pause;
        bool whole;
        std::size_t messages;
    };
    // The reading server's queue is 2 MB: on a loaded machine 20 MB did not always pass within
    // the end limit (17 MB did), and the case is about order and wholeness, not speed.
    for (const Case& c : {Case{"the server stopped reading", 0, 0ms, false, kTwentyMegabytes},
                          Case{"the server reads 320 KB a second", 32 * 1024, 100ms, false, kTwentyMegabytes},
                          Case{"the server reads at full speed", 256 * 1024, 0ms, true, kTwentyMegabytes / 10}}) {
        SCOPED_TRACE(c.what);
        const Bytes expected = numberedStream(c.messages);
        TestPeer peer;
        // Far longer than the end limit: without it, the end would wait for the server.
        auto writer = std::make_shared<QC::MessageWriter>(peer.clientWriter(60s), 1);
        Bytes received;
        std::thread reader;
        if (c.readChunk > 0) {
            peer.readRaw(0); // the raw reader exists before it may be interrupted
            reader = std::thread([&] {
                try {
                    while (received.size() < expected.size()) {
                        const Bytes piece = peer.readRaw(std::min(c.readChunk, expected.size() - received.size()));
                        received.insert(received.end(), piece.begin(), piece.end());
                        std::this_thread::sleep_for(c.pause);
                    }
                } catch (const std::exception&) {
                }
            });
        }
        Clock::time_point start;
        {
            QC::MessageWriterThread thread(writer);
            for (std::size_t n = 0; n < c.messages; ++n)
                thread.post(outgoing(numberedPoints(n)));
            start = Clock::now();
        }
        const long long endedMs = msSince(start);
        if (c.readChunk > 0) {
            if (!c.whole)
                peer.interruptRaw();
            reader.join();
        }
        if (c.whole) {
            EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes, or out of order";
        } else {
            // 60 s for a server that stopped, about a minute for one reading 320 KB a second.
            EXPECT_LT(endedMs, 10 * QC::MessageWriterThread::kEndLimit.count());
            EXPECT_GE(endedMs, QC::MessageWriterThread::kEndLimit.count() - 100) << "the server was given its time";
            EXPECT_LT(received.size(), expected.size());
        }
    }
}

// For a server being ended the queue is dropped at once. A server that takes the message being
// written within the grace gets whole messages in order, and what is sent after the drop right
// behind them; one that stopped reading has its write cut after the grace, and the failure path
// drops everything after it. When dropQueued returns, nothing waits and the cut is reported.
TEST(MessageWriterThread, DroppingTheQueueForAServerBeingEndedKeepsTheStreamWhole)
{
    const Bytes terminate = encode(O::TerminateMessage{});
    {
        SCOPED_TRACE("the server takes the message being written");
        auto gate = std::make_shared<GateWriter>(); // holds the worker in its first write
        auto writer = std::make_shared<QC::MessageWriter>(gate, 1);
        QC::MessageWriterThread thread(writer);
        for (std::size_t n = 0; n < kTwentyMegabytes; ++n)
            thread.post(outgoing(numberedPoints(n)));
        ASSERT_TRUE(corvtest::waitUntil([&] { return gate->entered(); }));
        std::thread server([&] {
            corvtest::waitUntil([&] { return thread.queuedBytes() < QC::MessageWriterThread::kBlockBytes * 2; });
            gate->open();
        });
        thread.dropQueued(20s);
        server.join();
        EXPECT_EQ(thread.queuedBytes(), 0u);
        thread.post(outgoing(O::TerminateMessage{}));
        ASSERT_TRUE(corvtest::waitUntil([&] { return thread.queuedBytes() == 0; }));
        const Bytes taken = gate->takenBytes();
        const std::size_t nMessage = encode(numberedPoints(0)).size();
        ASSERT_GE(taken.size(), terminate.size());
        const std::size_t nWhole = (taken.size() - terminate.size()) / nMessage;
        EXPECT_GT(nWhole, 0u);
        EXPECT_LT(nWhole, kTwentyMegabytes / 2) << "nothing was dropped";
        EXPECT_TRUE(taken == concat(numberedStream(nWhole), terminate)) << "not whole messages in order and the last word";
        EXPECT_FALSE(writer->hasFailed());
    }
    {
        SCOPED_TRACE("the server stopped reading");
        TestPeer peer; // never reads
        auto writer = std::make_shared<QC::MessageWriter>(peer.clientWriter(60s), 1);
        CollectingReceiver errors;
        writer->addErrorReceiver(&errors);
        QC::MessageWriterThread thread(writer);
        for (std::size_t n = 0; n < kTwentyMegabytes; ++n)
            thread.post(outgoing(numberedPoints(n)));
        // The worker is held in a write the server does not take: what waits has stopped
        // shrinking (dropped before the worker began, the queue goes at once, unfailed).
        std::size_t nLast = thread.queuedBytes();
        auto tChanged = Clock::now();
        ASSERT_TRUE(corvtest::waitUntil([&] {
            if (const std::size_t nNow = thread.queuedBytes(); nNow != nLast) {
                nLast = nNow;
                tChanged = Clock::now();
            }
            return Clock::now() - tChanged > 300ms;
        }, 60000));
        const auto start = Clock::now();
        thread.dropQueued(500ms);
        const long long droppedMs = msSince(start);
        EXPECT_GE(droppedMs, 450);
        EXPECT_LT(droppedMs, 10 * 500) << "waited for the server";
        EXPECT_TRUE(writer->hasFailed());
        EXPECT_EQ(errors.errorTexts(), std::vector<std::string>{"Fatal: Failed to write message to server - timeout."});
        thread.post(outgoing(O::TerminateMessage{}));
        EXPECT_EQ(thread.queuedBytes(), 0u);
    }
    // Nothing queued, the message in the pipe: a server that takes none of it in the grace takes
    // nothing (a stopped process), and every later wait of the end would run out.
    for (const bool bReads : {false, true}) {
        SCOPED_TRACE(bReads ? "the server takes what the pipe holds" : "the server takes nothing the pipe holds");
        TestPeer peer;
        auto writer = std::make_shared<QC::MessageWriter>(peer.clientWriter(60s), 1);
        CollectingReceiver errors;
        writer->addErrorReceiver(&errors);
        QC::MessageWriterThread thread(writer);
        const std::size_t nMessage = encode(numberedPoints(0)).size();
        thread.post(outgoing(numberedPoints(0)));
        ASSERT_TRUE(corvtest::waitUntil([&] { return thread.queuedBytes() == 0; }));
        std::thread server;
        if (bReads)
            server = std::thread([&] { readSteadily(peer, nMessage, 4096, 1ms); });
        const auto start = Clock::now();
        thread.dropQueued(bReads ? 20s : 500ms);
        const long long droppedMs = msSince(start);
        if (server.joinable())
            server.join();
        if (bReads) {
            EXPECT_LT(droppedMs, 20000) << "waited out the grace of a server that took everything";
            EXPECT_FALSE(writer->hasFailed());
            EXPECT_TRUE(errors.messages().empty());
        } else {
            EXPECT_GE(droppedMs, 450);
            EXPECT_TRUE(writer->hasFailed());
            EXPECT_EQ(errors.errorTexts(), std::vector<std::string>{"Fatal: Failed to write message to server - timeout."});
        }
    }
}

// The delay is the age of the oldest message the server has not read, not of the newest, wherever
// it waits: in the queue, in the pipe's buffer, or in the piece the worker is writing. Each figure
// lies between the ages of the message at the two ends of the post that made it.
TEST(MessageWriterThread, DelayIsTheAgeOfTheOldestMessageTheServerHasNotTaken)
{
    TestPeer peer; // read by the test, byte by byte count
    auto writer = std::make_shared<QC::MessageWriter>(peer.clientWriter(60s), 1);
    QC::MessageWriterThread thread(writer);
    EXPECT_EQ(thread.delay(), 0ms);
    struct Posted {
        Clock::time_point tBefore, tAfter;
        std::size_t nBytes = 0;
    };
    const auto post = [&](std::uint64_t nFirst, std::size_t nCount) {
        Posted posted;
        posted.tBefore = Clock::now();
        for (std::uint64_t n = nFirst; n < nFirst + nCount; ++n) {
            thread.post(outgoing(numberedPoints(n)));
            posted.nBytes += encode(numberedPoints(n)).size();
        }
        posted.tAfter = Clock::now();
        return posted;
    };
    // The figure is the age of a message of 'posted'.
    const auto expectAgeOf = [&](const Posted& posted, const char* szWhat) {
        const auto tBefore = Clock::now();
        const auto delay = thread.delay();
        const auto tAfter = Clock::now();
        EXPECT_GE(delay, std::chrono::duration_cast<std::chrono::milliseconds>(tBefore - posted.tAfter)) << szWhat;
        EXPECT_LE(delay, std::chrono::ceil<std::chrono::milliseconds>(tAfter - posted.tBefore)) << szWhat;
    };
    const auto aged = [](const Posted& posted) {
        return corvtest::waitUntil([&] { return Clock::now() - posted.tAfter >= 300ms; }, 10000);
    };

    // One message, all of it in the pipe at once: nothing is queued, the server has read none.
    const Posted first = post(0, 1);
    EXPECT_EQ(thread.queuedBytes(), 0u);
    ASSERT_TRUE(aged(first));
    expectAgeOf(first, "a message in the pipe");
    // Far more than the pipe holds: the worker waits with a piece partly in the pipe.
    const Posted many = post(1, 60);
    ASSERT_GT(thread.queuedBytes(), 0u);
    expectAgeOf(first, "a message in the pipe before a queue");
    // The first message read and as many of the queue's as it takes for the worker to wait with
    // part of its piece in the pipe: bytes in the pipe that it still counts as its own.
    ASSERT_TRUE(aged(many));
    const std::uint64_t nPosted = first.nBytes + many.nBytes;
    const auto midPiece = [&] { return writer->accepted().value_or(0) + thread.queuedBytes() > nPosted; };
    const std::size_t nMessage = encode(numberedPoints(1)).size();
    peer.readRaw(first.nBytes);
    std::size_t nRead = 0;
    while (!corvtest::waitUntil(midPiece, 3000) && nRead + 4 * nMessage < many.nBytes) {
        peer.readRaw(nMessage);
        nRead += nMessage;
    }
    ASSERT_TRUE(midPiece());
    expectAgeOf(many, "part of the worker's piece in the pipe");
    const Posted last = post(61, 1);
    ASSERT_TRUE(aged(last));
    peer.readRaw(many.nBytes - nRead - 1);
    expectAgeOf(many, "a byte of a message unread");
    peer.readRaw(1);
    // The queue has gone into the pipe: the last message waits there.
    ASSERT_TRUE(corvtest::waitUntil([&] { return thread.queuedBytes() == 0; }, 10000));
    expectAgeOf(last, "the last message in the pipe, nothing queued");
    peer.readRaw(last.nBytes);
    EXPECT_EQ(thread.delay(), 0ms);
    // A later message waits from its own post on.
    const Posted later = post(62, 1);
    expectAgeOf(later, "a later message");
}

namespace {

// Takes 'take' bytes of what is offered at once; write() takes the rest on the caller's thread.
class TakingWriter : public QC::IWriter
{
public:
    explicit TakingWriter(std::size_t nTake) : m_nTake(nTake) {}
    bool write(const void* pBytes, std::size_t nCount) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes.append(static_cast<const char*>(pBytes), nCount);
        m_workerWrites.push_back(std::this_thread::get_id());
        return true;
    }
    std::size_t writeNow(const void* pBytes, std::size_t nCount) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t nTaken = std::min(nCount, m_nTake);
        m_bytes.append(static_cast<const char*>(pBytes), nTaken);
        m_nowThreads.push_back(std::this_thread::get_id());
        return nTaken;
    }
    bool isValid() const override { return true; }

    std::string bytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::vector<std::thread::id> workerWrites()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_workerWrites;
    }
    std::vector<std::thread::id> nowThreads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nowThreads;
    }

private:
    const std::size_t m_nTake;
    std::mutex m_mutex;
    std::string m_bytes;
    std::vector<std::thread::id> m_workerWrites;
    std::vector<std::thread::id> m_nowThreads;
};

} // namespace

TEST(MessageWriterThread, MessagePostedWhileIdleGoesOutOnTheSendersThreadAndTheWorkerWritesTheRest)
{
    O::DestroyObjectMessage first;
    first.Id = 7;
    O::DestroyObjectMessage second;
    second.Id = 8;
    ::bond::OutputBuffer expected;
    ::bond::CompactBinaryWriter encoder(expected, 1);
    for (const O::DestroyObjectMessage* message : {&first, &second})
        QC::OutputMessage<O::DestroyObjectMessage>(QC::schemaTypeName<O::DestroyObjectMessage>(), *message).serialize(encoder);
    const std::string strExpected = expected.toString();

    struct Case {
        const char* name;
        std::size_t take;
        bool workerWrites;
    };
    for (const Case& c : {Case{"the pipe takes everything", 1 << 20, false}, Case{"the pipe takes a part", 5, true},
                          Case{"the pipe takes nothing", 0, true}}) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<TakingWriter>(c.take);
        auto writer = std::make_shared<QC::MessageWriter>(sink, 1);
        {
            QC::MessageWriterThread thread(writer);
            for (const O::DestroyObjectMessage* message : {&first, &second})
                thread.post(std::make_unique<QC::OutputMessage<O::DestroyObjectMessage>>(
                    QC::schemaTypeName<O::DestroyObjectMessage>(), *message));
        } // written out
        EXPECT_EQ(sink->bytes(), strExpected);
        ASSERT_FALSE(sink->nowThreads().empty());
        EXPECT_EQ(sink->nowThreads().front(), std::this_thread::get_id());
        EXPECT_EQ(!sink->workerWrites().empty(), c.workerWrites);
        for (std::thread::id id : sink->workerWrites())
            EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(MessageWriterThread, BurstGoesToTheWorkerAfterAFewDirectWritesAndALaterLoneMessageIsWrittenDirectly)
{
    constexpr int kBurst = 2000;
    const std::string name = QC::schemaTypeName<O::DestroyObjectMessage>();
    ::bond::OutputBuffer expected;
    ::bond::CompactBinaryWriter encoder(expected, 1);
    int nPosted = 0;
    auto post = [&](QC::MessageWriterThread& thread) {
        O::DestroyObjectMessage payload;
        payload.Id = static_cast<std::uint64_t>(nPosted++);
        QC::OutputMessage<O::DestroyObjectMessage>(name, payload).serialize(encoder);
        thread.post(std::make_unique<QC::OutputMessage<O::DestroyObjectMessage>>(name, payload));
    };

    auto sink = std::make_shared<TakingWriter>(std::size_t(1) << 30);
    auto writer = std::make_shared<QC::MessageWriter>(sink, 1);
    {
        QC::MessageWriterThread thread(writer);
        for (int n = 0; n < kBurst; ++n)
            post(thread);
        // Only a pause longer than the burst gap (a preemption) lets more senders' writes in.
        const std::size_t nDirect = sink->nowThreads().size();
        EXPECT_GE(nDirect, std::size_t(QC::MessageWriterThread::kDirectInBurst));
        EXPECT_LT(nDirect, std::size_t(kBurst / 4));
        ASSERT_TRUE(corvtest::waitUntil([&] { return sink->bytes().size() == expected.size(); }));
        EXPECT_FALSE(sink->workerWrites().empty());

        // After a pause the sender writes again, once the worker has finished its last write
        // (on a loaded machine that can take long: each try waits for it).
        EXPECT_TRUE(corvtest::waitUntil([&] {
            if (thread.queuedBytes() != 0)
                return false;
            const std::size_t nBefore = sink->nowThreads().size();
            post(thread);
            return sink->nowThreads().size() == nBefore + 1;
        }, 30000));
        EXPECT_EQ(sink->nowThreads().back(), std::this_thread::get_id());
    }
    EXPECT_EQ(sink->bytes(), expected.toString());
}
