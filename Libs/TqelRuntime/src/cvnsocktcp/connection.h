// The server side of the remote-station link: accepted stations and the set that holds them.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ua::cvnsocktcp {

using subscriber_callback = std::function<void(std::vector<std::string>)>;

// Keeps a socket of the link from the programs this process starts (a companion holding a copy
// would keep the port or the connection open after the program ended).
void close_on_exec(int native_handle);
using log_callback = std::function<void(std::string)>;

// One frame, shared by every station it goes to.
using shared_frame = std::shared_ptr<const std::string>;

// An accepted station.
class connection : public std::enable_shared_from_this<connection> {
public:
    virtual ~connection() = default;
    virtual void stop() = 0;
    virtual std::string remote_address() const = 0;
    virtual std::string remote_port() const = 0;
};

// A station as the subscriber callback names it ("address:port") and the bytes waiting for it.
struct station_state {
    std::string name;
    std::size_t queued_bytes = 0;
};

// The accepted stations. Frames are queued per station and written by the I/O thread; a station
// whose write fails, or that takes no byte for the write limit, is dropped.
class connection_manager {
public:
    // Bytes one station may have waiting; a frame beyond it is not queued for that station.
    static constexpr std::size_t default_max_queued = 128 * 1024 * 1024;

    void start(const std::shared_ptr<connection>& conn);
    void stop_all();
    // Queues the frame for every station; returns at once.
    void write_all(const shared_frame& frame);
    // Queues the frame for the stations named; the names of those that took it.
    std::vector<std::string> write_to(const shared_frame& frame, const std::vector<std::string>& stations);
    std::vector<station_state> stations() const;
    // Ends a station after a failed write (on the I/O thread): logged, removed, subscribers told.
    void drop(const std::shared_ptr<connection>& conn, const boost::system::error_code& error);
    void notify_subscribers();
    void set_subscriber_callback(subscriber_callback callback);
    void set_log_callback(log_callback callback);
    void set_write_timeout(std::chrono::milliseconds timeout) { m_write_timeout = timeout.count(); }
    std::chrono::milliseconds write_timeout() const { return std::chrono::milliseconds(m_write_timeout.load()); }
    void set_max_queued(std::size_t bytes) { m_max_queued = bytes; }
    std::size_t size() const;

private:
    void log(const std::string& text);
    bool queue(connection& conn, const shared_frame& frame);

    std::set<std::shared_ptr<connection>> m_connections;
    subscriber_callback m_subscriber_callback;
    log_callback m_log_callback;
    std::atomic<long long> m_write_timeout{30000};
    std::atomic<std::size_t> m_max_queued{default_max_queued};
    mutable std::recursive_mutex m_mutex;
};

// A station accepted by the server. It is only written to, never read. Frames queued from any
// thread are written in order on the I/O thread.
class client_connection : public connection {
public:
    // The manager is the server's; a connection outliving it drops its station quietly.
    client_connection(boost::asio::ip::tcp::socket socket, std::weak_ptr<connection_manager> manager, std::string name);
    ~client_connection() override;

    // Closes the socket on the I/O thread; queued frames are dropped.
    void stop() override;
    std::string remote_address() const override { return m_address; }
    std::string remote_port() const override { return m_port; }

    // Appends a frame to the station's queue. False (nothing queued) once the connection ended.
    bool send(const shared_frame& frame);
    // Bytes queued and not yet handed to the socket.
    std::size_t queued_bytes() const { return m_queued_bytes.load(); }

    // Both land in the connection manager.
    void set_subscriber_callback(subscriber_callback callback);
    void set_log_callback(log_callback callback);

private:
    std::shared_ptr<client_connection> self();
    void write_more();
    void handle_write(const boost::system::error_code& error, std::size_t count);
    void watch_progress();
    void fail(const boost::system::error_code& error);
    void close();

    boost::asio::ip::tcp::socket m_socket;
    std::weak_ptr<connection_manager> m_manager;
    std::string m_name;
    std::string m_address;
    std::string m_port;

    std::mutex m_mutex; // guards the queue and the flags below
    std::deque<shared_frame> m_frames;
    std::size_t m_front_done = 0; // bytes of the front frame in the socket
    bool m_writing = false;       // a write, or one posted, is under way
    bool m_ended = false;
    std::atomic<std::size_t> m_queued_bytes{0};

    // I/O thread only: when the station last took bytes, and what the socket held for it then.
    boost::asio::steady_timer m_progress_timer;
    std::chrono::steady_clock::time_point m_progress;
    long long m_untaken = -1;
};

} // namespace ua::cvnsocktcp
