/*
 * Keeps one outgoing TCP link to a server alive and turns its byte stream into frame payloads for
 * the data callback. All socket and timer work runs on the I/O context: start opens the socket and
 * arms a periodic watchdog, connect resolves the target and posts the first attempt, and each
 * watchdog tick retries only while m_disconnected is set. Reads feed a frame_assembler. A
 * completed frame is copied out to the data callback, while a stalled or oversized frame ends the
 * connection through fail. fail bumps the serials so that pending reads and frame checks from that
 * connection do nothing. client_handle owns the client and shares the callback table with it under
 * one mutex.
 */
#include "cvnsocktcp/client.h"
#include "cvnsocktcp/server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <future>
#include <stdexcept>

namespace ua::cvnsocktcp {

namespace {

// Size asked for both the send and the receive buffer of the socket, in bytes.
constexpr int socket_buffer_bytes = 67108864;

} // namespace

client::client(boost::asio::io_context& io, std::shared_ptr<client_callbacks> callbacks, const client_limits& limits)
    : m_io(io), m_socket(io), m_callbacks(std::move(callbacks)), m_reconnect_timer(io), m_limits(limits),
      m_frame_timer(io)
{
}

void client::start()
{
    // Posted so that the socket and timer are touched only from the I/O thread; the captured
    // shared pointer keeps the client alive until the handler runs.
    boost::asio::post(m_io, [self = shared_from_this()]() {
        self->open_socket();
        self->arm_timer();
    });
}

void client::connect(const std::string& host_port)
{
    // Only pieces[0] and pieces[1] are used, trimmed, as host and port; a text with a single piece
    // throws before anything is resolved.
    const auto pieces = splitString(host_port, ':');
    if (pieces.size() < 2)
        throw std::invalid_argument("connect text without host and port: " + host_port);
    boost::asio::ip::tcp::resolver resolver(m_io);
    auto endpoints = resolver.resolve(trim(pieces[0]), trim(pieces[1])); // throws when unknown
    // The target and endpoints are stored on the I/O thread, so reconnect and handle_connect read
    // them without a lock.
    boost::asio::post(m_io, [self = shared_from_this(), host_port, endpoints]() {
        self->m_target = host_port;
        self->m_endpoints = endpoints;
        self->do_connect();
    });
}

void client::set_data_callback(data_callback callback)
{
    std::lock_guard<std::mutex> lock(m_callbacks->mutex);
    m_callbacks->data = std::move(callback);
}

void client::stop()
{
    // Every handler checks m_stopped first, so completions that still arrive after the cancel and
    // close do nothing.
    m_stopped = true;
    boost::system::error_code ignored;
    m_socket.cancel(ignored);
    m_socket.close(ignored);
    m_reconnect_timer.cancel();
    m_frame_timer.cancel();
}

void client::open_socket()
{
    // Reopening is only needed after handle_connect or fail closed the socket; an open socket is
    // left as is.
    if (m_stopped || m_socket.is_open())
        return;
    // Failures are only logged; the watchdog tick retries later.
    try {
        m_socket.open(boost::asio::ip::tcp::v4());
        close_on_exec(m_socket.native_handle());
        set_options();
    } catch (const std::exception& e) {
        log(std::string("Exception: ") + e.what());
    }
}

void client::set_options()
{
    // set_option throws on failure; both callers catch it and log.
    m_socket.set_option(boost::asio::socket_base::send_buffer_size(socket_buffer_bytes));
    m_socket.set_option(boost::asio::socket_base::receive_buffer_size(socket_buffer_bytes));
    m_socket.set_option(boost::asio::socket_base::reuse_address(true));
    m_socket.set_option(boost::asio::socket_base::keep_alive(true));
    using keepalive_idle = boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;
    using keepalive_interval = boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>;
    using keepalive_count = boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>;
    // The kernel takes these in seconds; with the defaults a silent peer is noticed about 20 + 3 ×
    // 10 = 50 seconds after the last traffic.
    m_socket.set_option(keepalive_idle(static_cast<int>(m_limits.keepalive_idle.count())));
    m_socket.set_option(keepalive_interval(static_cast<int>(m_limits.keepalive_interval.count())));
    m_socket.set_option(keepalive_count(m_limits.keepalive_count));
}

void client::arm_timer()
{
    if (m_stopped)
        return;
    // Fires every reconnect_period (5 seconds by default) while the client runs; reconnect rearms
    // it, so each tick starts at most one connect attempt.
    m_reconnect_timer.expires_after(m_limits.reconnect_period);
    m_reconnect_timer.async_wait(
        [self = shared_from_this()](const boost::system::error_code& error) { self->reconnect(error); });
}

void client::reconnect(const boost::system::error_code& error)
{
    // The operation_aborted from stop's cancel lands here and ends the timer chain.
    if (error || m_stopped)
        return;
    // Nothing happens before connect has stored endpoints; only the first endpoint is logged,
    // though async_connect tries them all.
    if (m_disconnected && !m_endpoints.empty()) {
        const auto endpoint = m_endpoints.begin()->endpoint();
        log("Reconnecting to server: " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()));
        open_socket();
        do_connect();
    }
    arm_timer();
}

void client::do_connect()
{
    if (m_stopped)
        return;
    // A connect attempt is outstanding until it completes; the watchdog waits for its result.
    m_disconnected = false;
    boost::asio::async_connect(m_socket, m_endpoints,
                               [self = shared_from_this()](const boost::system::error_code& error,
                                                           const boost::asio::ip::tcp::endpoint&) {
                                   self->handle_connect(error);
                               });
}

void client::handle_connect(const boost::system::error_code& error)
{
    if (m_stopped)
        return;
    // A failed attempt leaves m_disconnected set so the next tick retries; the closed socket is
    // reopened by open_socket then.
    if (error) {
        log("Client: Failed to connect to " + m_target);
        m_disconnected = true;
        boost::system::error_code ignored;
        m_socket.close(ignored);
        return;
    }
    // The connect may have opened the socket anew for another endpoint: set the options again.
    close_on_exec(m_socket.native_handle());
    try {
        set_options();
    } catch (const std::exception& e) {
        log(std::string("Exception: ") + e.what());
    }
    log("Client: Connected to " + m_target);
    m_disconnected = false;
    // Each connection starts with an empty assembler and no frame in progress; bumping
    // m_frame_serial makes any frame check left from the last connection stale.
    m_frames.reset();
    m_in_frame = false;
    ++m_frame_serial;
    // The read is queued before the user callback runs; the callback is copied under the mutex and
    // called outside it, so it may set callbacks itself without deadlock.
    start_read();
    connected_callback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbacks->mutex);
        callback = m_callbacks->connected;
    }
    if (callback)
        callback();
}

void client::start_read()
{
    // prepare hands out the assembler's free space as pointer and size; commit later counts what
    // the read put there.
    const auto place = m_frames.prepare();
    m_socket.async_read_some(boost::asio::buffer(place.first, place.second),
                             [self = shared_from_this(), connection = m_connection_serial](
                                 const boost::system::error_code& error, std::size_t count) {
                                 self->handle_read(error, count, connection);
                             });
}

void client::handle_read(const boost::system::error_code& error, std::size_t count, unsigned connection)
{
    // A read of a connection ended here (a frame out of time) was reported then.
    if (m_stopped || connection != m_connection_serial)
        return;
    // The message names the header or body stage according to whether the assembler was inside a
    // body when the error came.
    if (error) {
        fail(m_frames.in_body() ? "Client: Error in do_read_body(): " + error.message()
                                : "Client: Error in do_read_header " + error.message());
        return;
    }
    // more: bytes of an unfinished frame came, so the progress time moves on and the stall timer
    // is armed only at the frame's first bytes. frame: a whole frame is ready, the timer is
    // cancelled and made stale. oversized: the connection ends with no further read.
    switch (m_frames.commit(count)) {
    case frame_assembler::result::more:
        m_frame_progress = std::chrono::steady_clock::now();
        if (!m_in_frame)
            arm_frame_timer();
        break;
    case frame_assembler::result::frame:
        m_in_frame = false;
        ++m_frame_serial;
        m_frame_timer.cancel();
        deliver_data();
        break;
    case frame_assembler::result::oversized:
        fail("Client: Error in do_read_header frame length " + std::to_string(m_frames.declared_length())
             + " exceeds " + std::to_string(max_frame_body));
        return;
    }
    // Only the more and frame cases reach here, so one read stays outstanding while connected.
    start_read();
}

void client::arm_frame_timer()
{
    m_in_frame = true;
    // The serial ties this wait to the current frame; a finished frame, a new connection or fail
    // increments it.
    wait_for_frame(++m_frame_serial);
}

void client::wait_for_frame(unsigned serial)
{
    // Expires the limit after the last progress: bytes at t = 10 s with the 50 s default give an
    // expiry at t = 60 s.
    m_frame_timer.expires_at(m_frame_progress + m_limits.frame_stall_limit);
    m_frame_timer.async_wait([self = shared_from_this(), serial](const boost::system::error_code& error) {
        if (!error)
            self->check_frame(serial);
    });
}

void client::check_frame(unsigned serial)
{
    // A stale serial means the frame finished or the connection ended since the wait began.
    if (m_stopped || m_disconnected || serial != m_frame_serial)
        return;
    // The limit counts from the last bytes of the frame: a frame that keeps coming is waited for.
    if (std::chrono::steady_clock::now() < m_frame_progress + m_limits.frame_stall_limit) {
        // Bytes came while waiting, so the wait runs again to the new last-progress time plus the
        // limit.
        wait_for_frame(serial);
        return;
    }
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.frame_stall_limit);
    fail("Client: nothing of a frame received for " + std::to_string(limit.count()) + " ms");
}

void client::deliver_data()
{
    data_callback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbacks->mutex);
        callback = m_callbacks->data;
    }
    if (!callback)
        return;
    const std::string_view body = m_frames.body();
    // The payload is copied into a new string owned by the callback, so the assembler's buffer can
    // be reused by the next read.
    callback(new std::string(body.data(), body.size()));
}

void client::fail(const std::string& text)
{
    log(text);
    // m_disconnected lets the watchdog reconnect; the connection serial makes the read cancelled
    // by close complete without effect, and the frame serial does the same for a pending frame
    // check.
    m_disconnected = true;
    ++m_connection_serial;
    m_in_frame = false;
    ++m_frame_serial;
    m_frame_timer.cancel();
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

void client::log(const std::string& text)
{
    log_callback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbacks->mutex);
        callback = m_callbacks->log;
    }
    if (callback)
        callback(text);
}

// The work guard keeps run() from returning while the handle lives, even with no operation
// pending.
client_handle::client_handle(boost::asio::io_context& io, const client_limits& limits)
    : m_io(&io), m_work(boost::asio::make_work_guard(io)), m_callbacks(std::make_shared<client_callbacks>()),
      m_client(std::make_shared<client>(io, m_callbacks, limits))
{
}

std::unique_ptr<client_handle> client_handle::make(boost::asio::io_context& io, const client_limits& limits)
{
    std::unique_ptr<client_handle> handle(new client_handle(io, limits));
    // start runs only after the client is owned by a shared_ptr, as its shared_from_this calls
    // require.
    handle->m_client->start();
    return handle;
}

std::unique_ptr<client_handle> client_handle::make(boost::asio::io_context& io,
                                                   std::chrono::steady_clock::duration reconnect_period)
{
    // All other limits keep their defaults.
    client_limits limits;
    limits.reconnect_period = reconnect_period;
    return make(io, limits);
}

void client_handle::set_log_callback(log_callback callback)
{
    std::lock_guard<std::mutex> lock(m_callbacks->mutex);
    m_callbacks->log = std::move(callback);
}

void client_handle::set_connected_callback(connected_callback callback)
{
    std::lock_guard<std::mutex> lock(m_callbacks->mutex);
    m_callbacks->connected = std::move(callback);
}

client_handle::~client_handle()
{
    // No callback may run once the handle is gone: drop them, then stop on the I/O thread.
    {
        std::lock_guard<std::mutex> lock(m_callbacks->mutex);
        m_callbacks->data = nullptr;
        m_callbacks->log = nullptr;
        m_callbacks->connected = nullptr;
    }
    // Stops directly when no thread will run a posted handler, or when already on the I/O thread,
    // where waiting on the future would block the very handler it waits for.
    if (m_io->stopped() || m_io->get_executor().running_in_this_thread()) {
        m_client->stop();
    } else {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        boost::asio::post(*m_io, [client = m_client, done]() {
            client->stop();
            done->set_value();
        });
        // A context that is not being run cannot take the stop; the handlers hold their own
        // reference to the client, so it stays valid until they are gone.
        finished.wait_for(std::chrono::seconds(5));
    }
    // Releasing the guard last lets run() return once the remaining handlers finish.
    m_work.reset();
}

} // namespace ua::cvnsocktcp
