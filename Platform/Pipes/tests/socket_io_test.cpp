/*
 * Tests of the socket read and write helpers on a connected local socket pair, with no files
 * involved. readAvailable appends what is there, up to a limit, and reports time-outs and end of
 * stream; writeAll reports how far it got when the peer closes or stops reading, and can add to a
 * shared counter as it goes. unreadByPeer gives what the other end has still to read, and
 * wakeBlockedIo ends a read blocked on another thread, along with every later read and write on
 * that socket.
 */
#include "platform/pipes.h"
#include "platform/socket_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

// A connected pair of stream sockets, like one pipe after accept.
struct SocketPair {
    platform::UniqueFd a;
    platform::UniqueFd b;
    // If socketpair fails, both ends stay empty.
    SocketPair()
    {
        int fds[2];
        // SOCK_CLOEXEC keeps the ends from leaking into any process the test starts.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            a.reset(fds[0]);
            b.reset(fds[1]);
        }
    }
};

TEST(SocketIo, ReadTimesOutWithoutInput)
{
    SocketPair pair;
    // Filled in advance to show that a read that times out leaves the buffer as it was.
    QByteArray buffer("kept");
    const auto start = std::chrono::steady_clock::now();
    const platform::IoResult result = platform::readAvailable(pair.b.get(), buffer, 50ms);
    EXPECT_EQ(result.status, platform::IoStatus::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(buffer, QByteArray("kept"));
}

TEST(SocketIo, ReadTakesWhatIsThereUpToTheLimitAndAppends)
{
    SocketPair pair;
    ASSERT_EQ(platform::writeAll(pair.a.get(), "abcdef", 6).status, platform::IoStatus::Ok);
    QByteArray buffer("x");
    // A limit of 4 takes "abcd" of the 6 bytes sent; the next call takes "ef", and both are
    // appended after "x".
    platform::IoResult result = platform::readAvailable(pair.b.get(), buffer, 1000ms, 4);
    EXPECT_EQ(result.status, platform::IoStatus::Ok);
    EXPECT_EQ(result.bytes, 4u);
    result = platform::readAvailable(pair.b.get(), buffer, 1000ms);
    EXPECT_EQ(result.bytes, 2u);
    EXPECT_EQ(buffer, QByteArray("xabcdef"));
}

TEST(SocketIo, ClosedPeerReadsAsEndOfStreamAfterItsLastBytes)
{
    SocketPair pair;
    ASSERT_EQ(platform::writeAll(pair.a.get(), "tail", 4).status, platform::IoStatus::Ok);
    // Closing one end: the bytes already sent are still delivered first, and only then does the
    // read report Closed.
    pair.a.reset();
    QByteArray buffer;
    EXPECT_EQ(platform::readAvailable(pair.b.get(), buffer).status, platform::IoStatus::Ok);
    EXPECT_EQ(buffer, QByteArray("tail"));
    EXPECT_EQ(platform::readAvailable(pair.b.get(), buffer).status, platform::IoStatus::Closed);
    // A zero timeout still reports Closed, since end of stream is there at once.
    EXPECT_EQ(platform::readAvailable(pair.b.get(), buffer, 0ms).status, platform::IoStatus::Closed);
}

TEST(SocketIo, WriteToAClosedPeerFailsWithoutSignal)
{
    SocketPair pair;
    pair.b.reset();
    // With the peer gone the write reports Closed, and the test process is not ended by a
    // broken-pipe signal.
    const platform::IoResult result = platform::writeAll(pair.a.get(), "lost", 4);
    EXPECT_EQ(result.status, platform::IoStatus::Closed);
    EXPECT_EQ(result.bytes, 0u);
}

TEST(SocketIo, WriteTimesOutWhenThePeerNeverReads)
{
    SocketPair pair;
    // 8 MiB is more than the socket buffers take, so with no reader the write has to stop part
    // way.
    const QByteArray block(8 * 1024 * 1024, 'z');
    const auto start = std::chrono::steady_clock::now();
    const platform::IoResult result = platform::writeAll(pair.a.get(), block.constData(), block.size(), 200ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, platform::IoStatus::TimedOut);
    EXPECT_GT(result.bytes, 0u);
    EXPECT_LT(result.bytes, static_cast<std::size_t>(block.size()));
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5000ms);
}

// The count of a write that times out is what the socket took of it, as it took it.
TEST(SocketIo, WriteCountsWhatTheSocketTakesAsItTakesIt)
{
    SocketPair pair;
    const QByteArray block(8 * 1024 * 1024, 'c');
    // Starts at 5 to show the write adds to the counter: it must end at 5 plus the bytes written.
    std::atomic<std::uint64_t> sent{5};
    const platform::IoResult result = platform::writeAll(pair.a.get(), block.constData(), block.size(), 100ms, &sent);
    EXPECT_EQ(result.status, platform::IoStatus::TimedOut);
    EXPECT_GT(result.bytes, 0u);
    EXPECT_EQ(sent.load(), 5 + result.bytes);
}

// Bytes the other end has not read, to the byte, also after many small writes (for which the
// socket's own count, the memory they hold, is several times larger) and a partly read one.
TEST(SocketIo, UnreadByPeerIsTheBytesTheOtherEndHasNotRead)
{
    SocketPair pair;
    EXPECT_EQ(platform::unreadByPeer(pair.a.get()), 0);
    // 100 writes of 100 bytes queue 10000; after a 150-byte read, 9850 remain unread.
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ(platform::writeAll(pair.a.get(), QByteArray(100, 'u').constData(), 100).status, platform::IoStatus::Ok);
    char buffer[150];
    ASSERT_EQ(platform::readSome(pair.b.get(), buffer, sizeof buffer, 1000ms).bytes, sizeof buffer);
    EXPECT_EQ(platform::unreadByPeer(pair.a.get()), 100 * 100 - 150);
    // Nothing went from b to a, so a has nothing to read.
    EXPECT_EQ(platform::unreadByPeer(pair.b.get()), 0);
    // Not a connected local socket.
    EXPECT_EQ(platform::unreadByPeer(-1), -1);
    pair.b.reset();
    // With the peer closed the socket is no longer connected, so the count is -1.
    EXPECT_EQ(platform::unreadByPeer(pair.a.get()), -1);
}

TEST(SocketIo, LargeWriteCompletesWhileThePeerReads)
{
    SocketPair pair;
    const QByteArray block(4 * 1024 * 1024, 'q');
    // A second thread drains the socket while this one writes, so a write larger than the buffers
    // can complete.
    auto reader = std::async(std::launch::async, [&] {
        QByteArray got;
        while (got.size() < block.size())
            if (platform::readAvailable(pair.b.get(), got, 10000ms).status != platform::IoStatus::Ok)
                break;
        return got;
    });
    EXPECT_EQ(platform::writeAll(pair.a.get(), block.constData(), block.size(), 10000ms).status, platform::IoStatus::Ok);
    EXPECT_EQ(reader.get(), block);
}

TEST(SocketIo, WakeUpEndsABlockedReadAndEveryLaterOne)
{
    SocketPair pair;
    auto reader = std::async(std::launch::async, [&] {
        QByteArray buffer;
        // Without a time limit this read blocks until the wake-up below.
        return platform::readAvailable(pair.b.get(), buffer).status; // no time limit
    });
    // Still blocked after 50 ms, so the wake-up below is what ends the read.
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    platform::wakeBlockedIo(pair.b.get());
    ASSERT_EQ(reader.wait_for(5000ms), std::future_status::ready);
    EXPECT_EQ(reader.get(), platform::IoStatus::Closed);
    QByteArray buffer;
    // The wake-up is lasting: later reads report Closed and writes fail.
    EXPECT_EQ(platform::readAvailable(pair.b.get(), buffer).status, platform::IoStatus::Closed);
    EXPECT_NE(platform::writeAll(pair.b.get(), "x", 1).status, platform::IoStatus::Ok);
}

} // namespace
