// The remote-station link on loopback: framing as the client sees it, the server's station set,
// and reconnecting.
#include "cvnsocktcp/client.h"
#include "cvnsocktcp/connection.h"
#include "cvnsocktcp/framing.h"
#include "cvnsocktcp/io_thread.h"
#include "cvnsocktcp/server.h"

#include "test_wait.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace link = ua::cvnsocktcp;
using boost::asio::ip::tcp;
using namespace std::chrono_literals;

// Thread-safe record of what the callbacks saw.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> payloads;
    std::vector<std::string> logs;
    std::vector<std::vector<std::string>> subscribers;

    std::size_t payloadCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return payloads.size();
    }
    bool logged(const std::string& start)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& text : logs)
            if (text.rfind(start, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> lastSubscribers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return subscribers.empty() ? std::vector<std::string>{"none"} : subscribers.back();
    }
};

link::client_limits quickLimits()
{
    link::client_limits limits;
    limits.reconnect_period = 100ms;
    return limits;
}

std::unique_ptr<link::client_handle> makeClient(link::io_thread& io, Seen& seen, unsigned short port,
                                                const link::client_limits& limits = quickLimits())
{
    auto handle = link::client_handle::make(io.context(), limits);
    handle->set_log_callback([&seen](std::string text) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.logs.push_back(std::move(text));
    });
    handle->set_data_callback([&seen](std::string* payload) {
        std::unique_ptr<std::string> owned(payload);
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.payloads.push_back(*owned);
    });
    handle->connect("127.0.0.1:" + std::to_string(port));
    return handle;
}

// A raw stream on the sending side, so that the test decides every byte and segment.
class RawSender {
public:
    RawSender() : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}
    unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    tcp::socket accept()
    {
        tcp::socket socket(m_io);
        m_acceptor.accept(socket);
        socket.set_option(tcp::no_delay(true));
        return socket;
    }

private:
    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
};

TEST(RemoteLink, ClientDeliversPayloadsExactlyAsFramed)
{
    const std::string frameA = link::make_frame("first payload");
    const std::string frameB = link::make_frame(std::string(100000, 'b'));
    const std::string frameEmpty = link::make_frame("");
    EXPECT_EQ(frameEmpty, std::string(4, '\0'));
    EXPECT_EQ(link::make_frame("abc").substr(0, 4), std::string("\x03\x00\x00\x00", 4));

    struct Case {
        const char* what;
        std::vector<std::string> segments;
        std::vector<std::string> expected;
    } const cases[] = {
        {"two frames in one segment", {frameA + frameB}, {"first payload", std::string(100000, 'b')}},
        {"one frame split byte by byte", [&] {
             std::vector<std::string> bytes;
             for (char c : frameA)
                 bytes.emplace_back(1, c);
             return bytes;
         }(), {"first payload"}},
        {"a frame cut inside its length word", {frameA.substr(0, 2), frameA.substr(2) + frameB.substr(0, 7), frameB.substr(7)},
         {"first payload", std::string(100000, 'b')}},
        {"a zero length frame between two others", {frameA + frameEmpty + frameA}, {"first payload", "", "first payload"}},
    };
    link::io_thread io;
    io.start();
    for (const Case& test : cases) {
        RawSender sender;
        Seen seen;
        auto client = makeClient(io, seen, sender.port());
        tcp::socket socket = sender.accept();
        for (const std::string& segment : test.segments) {
            boost::asio::write(socket, boost::asio::buffer(segment));
            std::this_thread::yield();
        }
        ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() >= test.expected.size(); })) << test.what;
        client.reset();
        EXPECT_EQ(seen.payloads, test.expected) << test.what;
    }
}

TEST(RemoteLink, OversizedLengthDropsTheConnectionAndTheWatchdogReconnects)
{
    link::io_thread io;
    io.start();
    RawSender sender;
    Seen seen;
    auto client = makeClient(io, seen, sender.port());
    {
        tcp::socket socket = sender.accept();
        // 10,485,761 bytes announced: one more than the receive buffer holds.
        const std::string tooLong("\x01\x00\xA0\x00", 4);
        boost::asio::write(socket, boost::asio::buffer(tooLong + "some bytes that follow"));
        ASSERT_TRUE(corvtest::waitUntil([&] { return seen.logged("Client: Error in do_read_header"); }));
        // The client closed its end (with unread bytes: a reset or the end of the stream).
        char byte = 0;
        boost::system::error_code error;
        socket.read_some(boost::asio::buffer(&byte, 1), error);
        EXPECT_TRUE(error == boost::asio::error::eof || error == boost::asio::error::connection_reset)
            << error.message();
    }
    // The largest allowed frame still goes through on the next connection.
    tcp::socket again = sender.accept();
    EXPECT_TRUE(seen.logged("Reconnecting to server: 127.0.0.1:" + std::to_string(sender.port())));
    const std::string largest(link::max_frame_body, 'x');
    boost::asio::write(again, boost::asio::buffer(link::make_frame(largest)));
    ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() == 1; }));
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.payloads[0].size(), link::max_frame_body);
}

std::shared_ptr<link::server> makeServer(link::io_thread& io, Seen& seen, const std::string& listen)
{
    auto server = link::make_server(io.context());
    server->set_log_callback([&seen](std::string text) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.logs.push_back(std::move(text));
    });
    server->set_subscriber_callback([&seen](std::vector<std::string> list) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.subscribers.push_back(std::move(list));
    });
    server->listen(listen);
    return server;
}

TEST(RemoteLink, ServerWritesToEveryStationAndDropsOnesThatWentAway)
{
    link::io_thread io;
    io.start();
    Seen serverSeen;
    auto server = makeServer(io, serverSeen, " 127.0.0.1 : 0 ");
    ASSERT_TRUE(corvtest::waitUntil([&] { return server->local_port() != 0; }));
    EXPECT_TRUE(serverSeen.logged("Server listening on:  127.0.0.1 : 0 "));

    Seen first;
    Seen second;
    auto clientA = makeClient(io, first, server->local_port());
    ASSERT_TRUE(corvtest::waitUntil([&] { return server->connection_count() == 1; }));
    const auto one = serverSeen.lastSubscribers();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].rfind("127.0.0.1:", 0), 0u) << one[0];
    auto clientB = makeClient(io, second, server->local_port());
    ASSERT_TRUE(corvtest::waitUntil([&] { return server->connection_count() == 2; }));
    EXPECT_EQ(serverSeen.lastSubscribers().size(), 2u);

    EXPECT_THROW(server->write(std::string()), std::runtime_error);
    server->write(link::make_frame("to all"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return first.payloadCount() == 1 && second.payloadCount() == 1; }));

    // A station that has gone is noticed at the next write that fails.
    clientB.reset();
    ASSERT_TRUE(corvtest::waitUntil([&] {
        server->write(link::make_frame(std::string(70000, 'y')));
        return server->connection_count() == 1;
    }));
    EXPECT_TRUE(serverSeen.logged("Error in interface write: "));
    EXPECT_EQ(serverSeen.lastSubscribers().size(), 1u);

    server->stop();
    ASSERT_TRUE(corvtest::waitUntil([&] { return serverSeen.lastSubscribers().empty(); }));
    EXPECT_EQ(server->connection_count(), 0u);
}

// A station connected with the buffers the server asks for (64 MiB, as much as the system
// gives), reading with a small buffer of its own, at its own pace; the frames it was sent.
class PacedStation {
public:
    PacedStation(unsigned short port, std::size_t readBytes, std::size_t chunk, std::chrono::milliseconds pause)
        : m_socket(m_io)
    {
        m_socket.open(tcp::v4());
        m_socket.set_option(boost::asio::socket_base::receive_buffer_size(64 * 1024));
        m_socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
        m_reader = std::thread([this, readBytes, chunk, pause] {
            std::vector<char> buffer(chunk);
            while (m_read < readBytes) {
                boost::system::error_code error;
                const std::size_t n = m_socket.read_some(boost::asio::buffer(buffer.data(), std::min(chunk, readBytes - m_read)), error);
                if (error)
                    return;
                m_read += n;
                std::this_thread::sleep_for(pause);
            }
        });
    }
    ~PacedStation()
    {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        if (m_reader.joinable())
            m_reader.join();
    }
    // Waits until the station has read everything it reads.
    void join() { m_reader.join(); }
    std::size_t read() const { return m_read; }

private:
    boost::asio::io_context m_io;
    tcp::socket m_socket;
    std::atomic<std::size_t> m_read{0};
    std::thread m_reader;
};

// A write never holds its caller, and the write limit counts from the last byte a station took:
// a station that takes 12 MB steadily, far more than the socket's buffer, over many times the
// limit is kept; one that stops taking is dropped once it took nothing for the limit. With the
// server's 8 MiB buffer the kernel wakes a waiting write only after 2.8 MB have drained, later
// than the limit at this pace.
TEST(RemoteLink, AStationReadingSteadilyIsKeptAndOneThatStopsIsDropped)
{
    constexpr auto kLimit = 1000ms;
    constexpr std::size_t kFrames = 3;
    const std::string frame = link::make_frame(std::string(4000000, 's'));
    struct Case {
        const char* what;
        std::size_t readBytes; // what the station takes before it stops
        bool kept;
    };
    for (const Case& c : {Case{"takes 16 KiB every 10 ms", kFrames * frame.size(), true},
                          Case{"stops after 1 MB", 1000000, false}}) {
        SCOPED_TRACE(c.what);
        link::io_thread io;
        io.start();
        Seen serverSeen;
        auto server = makeServer(io, serverSeen, "127.0.0.1:0");
        server->set_write_timeout(kLimit);
        ASSERT_TRUE(corvtest::waitUntil([&] { return server->local_port() != 0; }));
        PacedStation station(server->local_port(), c.readBytes, 16 * 1024, 10ms);
        ASSERT_TRUE(corvtest::waitUntil([&] { return server->connection_count() == 1; }));

        const auto start = std::chrono::steady_clock::now();
        for (std::size_t n = 0; n < kFrames; ++n)
            server->write(frame);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit) << "the write waited for the station";
        if (c.kept) {
            station.join();
            EXPECT_EQ(station.read(), kFrames * frame.size());
            EXPECT_GT(std::chrono::steady_clock::now() - start, 4 * kLimit); // it took many times the limit
            EXPECT_EQ(server->connection_count(), 1u);
            EXPECT_FALSE(serverSeen.logged("Error in interface write: "));
        } else {
            ASSERT_TRUE(corvtest::waitUntil([&] { return server->connection_count() == 0; }, 20 * 1000));
            EXPECT_TRUE(serverSeen.logged("Error in interface write: Connection timed out"));
            EXPECT_EQ(serverSeen.lastSubscribers(), std::vector<std::string>());
        }
        server->stop();
    }
}

TEST(RemoteLink, ClientReconnectsAfterAServerRestart)
{
    link::io_thread io;
    io.start();
    Seen serverSeen;
    auto server = makeServer(io, serverSeen, "127.0.0.1:0");
    ASSERT_TRUE(corvtest::waitUntil([&] { return server->local_port() != 0; }));
    const unsigned short port = server->local_port();
    Seen seen;
    auto client = makeClient(io, seen, port);
    ASSERT_TRUE(corvtest::waitUntil([&] { return server->connection_count() == 1; }));
    server->write(link::make_frame("before"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() == 1; }));

    server->stop();
    server.reset();
    ASSERT_TRUE(corvtest::waitUntil([&] { return seen.logged("Client: Error in do_read_header"); }));
    // While nothing listens, attempts fail and are repeated.
    ASSERT_TRUE(corvtest::waitUntil([&] { return seen.logged("Client: Failed to connect to 127.0.0.1:"); }));

    Seen restartSeen;
    auto restarted = makeServer(io, restartSeen, "127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(corvtest::waitUntil([&] { return restarted->connection_count() == 1; }));
    restarted->write(link::make_frame("after"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() == 2; }));
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.payloads[1], "after");
}

// Whether the client closed its end: the stream ends, or is reset for the bytes it left unread.
bool closedByPeer(tcp::socket& socket)
{
    char byte = 0;
    boost::system::error_code error;
    socket.read_some(boost::asio::buffer(&byte, 1), error);
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
}

// A frame begun must keep coming: a half frame ends the connection once nothing came for the
// limit, and the next connection carries frames again; a tile of 9 MB that arrives steadily over
// many times the limit is received whole. A quiet link between frames stays.
TEST(RemoteLink, AFrameThatStopsComingEndsTheConnectionAndOneThatKeepsComingArrives)
{
    link::io_thread io;
    io.start();
    link::client_limits limits = quickLimits();
    limits.frame_stall_limit = 400ms;
    const std::string frame = link::make_frame(std::string(100, 'f'));
    const std::string tile(9000000, 't');
    const std::string tileFrame = link::make_frame(tile);
    struct Case {
        const char* what;
        std::function<void(tcp::socket&)> send;
        bool ends;
    } const cases[] = {
        {"half a frame", [&](tcp::socket& socket) { boost::asio::write(socket, boost::asio::buffer(frame.substr(0, 50))); }, true},
        {"half a length word", [&](tcp::socket& socket) { boost::asio::write(socket, boost::asio::buffer(frame.substr(0, 2))); }, true},
        {"a 9 MB tile, 128 KiB every 30 ms", [&](tcp::socket& socket) {
             for (std::size_t n = 0; n < tileFrame.size(); n += 128 * 1024) {
                 boost::system::error_code error;
                 boost::asio::write(socket, boost::asio::buffer(tileFrame.data() + n, std::min<std::size_t>(128 * 1024, tileFrame.size() - n)), error);
                 if (error)
                     return;
                 std::this_thread::sleep_for(30ms); // the peer's own pace
             }
         }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        RawSender sender;
        Seen seen;
        auto client = makeClient(io, seen, sender.port(), limits);
        tcp::socket socket = sender.accept();
        const auto start = std::chrono::steady_clock::now();
        test.send(socket);
        if (test.ends) {
            ASSERT_TRUE(corvtest::waitUntil([&] { return seen.logged("Client: nothing of a frame received for 400 ms"); }, 5000));
            EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms);
            EXPECT_TRUE(closedByPeer(socket));
            socket = sender.accept(); // the client comes again
        } else {
            ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() == 1; }, 10000));
            EXPECT_GT(std::chrono::steady_clock::now() - start, 4 * 400ms); // far longer than the limit
            EXPECT_FALSE(seen.logged("Client: nothing of a frame"));
            std::lock_guard<std::mutex> lock(seen.mutex);
            EXPECT_TRUE(seen.payloads.front() == tile);
            seen.payloads.clear();
        }
        // Quiet between frames is no fault.
        boost::asio::write(socket, boost::asio::buffer(frame));
        std::this_thread::sleep_for(1s);
        boost::asio::write(socket, boost::asio::buffer(frame));
        ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() == 2; }));
        EXPECT_FALSE(seen.logged("Client: Error in"));
        client.reset();
        EXPECT_EQ(seen.payloads, std::vector<std::string>(2, std::string(100, 'f')));
    }
}

// Sets the loopback interface of this test's network namespace up or down.
bool setLoopbackUp(bool up)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (done) {
        request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
        done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return done;
}

// Whether this process runs in the network namespace the test runner made for it (which
// cmake/run_in_netns.sh names in CORV_TEST_NETNS_ID), holding the loopback interface only.
bool ownNetworkNamespace()
{
    const char* made = std::getenv("CORV_TEST_NETNS_ID");
    char own[64] = {};
    if (!made || ::readlink("/proc/self/ns/net", own, sizeof own - 1) <= 0 || std::strcmp(own, made) != 0)
        return false;
    struct if_nameindex* names = ::if_nameindex();
    if (!names)
        return false;
    int count = 0;
    bool onlyLoopback = true;
    for (const struct if_nameindex* name = names; name->if_index != 0; ++name, ++count)
        onlyLoopback = onlyLoopback && std::strcmp(name->if_name, "lo") == 0;
    ::if_freenameindex(names);
    return onlyLoopback && count == 1;
}

// A main station whose host goes silent (here: the loopback taken down, so nothing answers the
// keep-alive probes) is noticed after the probes, and the link comes back with the network.
TEST(RemoteLink, ASilentMainStationIsNoticedByKeepAlive)
{
    if (!ownNetworkNamespace())
        GTEST_SKIP() << "needs a network namespace of its own to take its loopback down";
    link::io_thread io;
    io.start();
    link::client_limits limits = quickLimits();
    limits.keepalive_idle = 1s;
    limits.keepalive_interval = 1s;
    limits.keepalive_count = 2;
    RawSender sender;
    Seen seen;
    auto client = makeClient(io, seen, sender.port(), limits);
    tcp::socket socket = sender.accept();
    boost::asio::write(socket, boost::asio::buffer(link::make_frame("before")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() == 1; }));

    ASSERT_TRUE(setLoopbackUp(false)) << std::strerror(errno);
    const auto start = std::chrono::steady_clock::now();
    const bool noticed = corvtest::waitUntil([&] { return seen.logged("Client: Error in do_read_header"); }, 40000);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(setLoopbackUp(true));
    ASSERT_TRUE(noticed) << "the silent peer was not noticed within 40 s";
    // The probes end it after about 3 s, long before the frame limit would.
    EXPECT_LT(took, 30s);

    tcp::socket again = sender.accept();
    boost::asio::write(again, boost::asio::buffer(link::make_frame("after")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return seen.payloadCount() == 2; }));
}

TEST(RemoteLink, BadAddressTexts)
{
    link::io_thread io;
    io.start();
    auto handle = link::client_handle::make(io.context());
    EXPECT_THROW(handle->connect("127.0.0.1"), std::exception);
    EXPECT_THROW(handle->connect("no-such-host.invalid:16655"), std::exception);

    Seen serverSeen;
    auto server = makeServer(io, serverSeen, "no port here");
    ASSERT_TRUE(corvtest::waitUntil([&] { return serverSeen.logged("Server try to listen: "); }));
    EXPECT_EQ(server->local_port(), 0);
    server->stop();
}

} // namespace
