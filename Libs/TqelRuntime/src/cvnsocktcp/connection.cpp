/*
 * Holds the stations a server has accepted and writes frames to them asynchronously.
 * connection_manager keeps the set under a recursive mutex, queues one shared frame per station
 * within a per-station byte cap, and gives the subscriber callback the current names after each
 * change. Each client_connection keeps its own queue under its own mutex. send starts a chain on
 * the I/O thread in which write_more gathers up to 64 frames into one write and handle_write
 * consumes what the socket took. A progress timer runs beside the chain and fails the station when
 * neither writes nor acknowledged bytes advance within the manager's write timeout, and fail
 * removes it through drop.
 */
#include "cvnsocktcp/connection.h"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <iostream>

namespace ua::cvnsocktcp {

namespace {

// Frames gathered into one write at most.
constexpr std::size_t max_gathered = 64;

// Bytes the socket holds that the station has not acknowledged; -1 where the kernel does not tell.
long long untaken(int native_handle)
{
    // A failed ioctl gives -1, which watch_progress treats as an unknown reading.
    int bytes = 0;
    return ::ioctl(native_handle, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

} // namespace

void close_on_exec(int native_handle)
{
    // Only the close-on-exec bit is added; a failed F_GETFD leaves the descriptor unchanged.
    const int flags = ::fcntl(native_handle, F_GETFD);
    if (flags >= 0)
        ::fcntl(native_handle, F_SETFD, flags | FD_CLOEXEC);
}

void connection_manager::start(const std::shared_ptr<connection>& conn)
{
    // Recursive because notify_subscribers, and the log and queue helpers, run while the same lock
    // is already held.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_connections.insert(conn);
    notify_subscribers();
}

void connection_manager::stop_all()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& conn : m_connections)
        conn->stop();
    m_connections.clear();
    notify_subscribers();
}

bool connection_manager::queue(connection& conn, const shared_frame& frame)
{
    // Only client_connection has a queue; any other connection kind takes no frame.
    auto* station = dynamic_cast<client_connection*>(&conn);
    if (!station)
        return false;
    // With the 128 MiB default, 120 MiB waiting plus a 10 MiB frame exceeds the cap, so this frame
    // is skipped and logged while the station stays connected.
    if (station->queued_bytes() + frame->size() > m_max_queued) {
        log("Station " + station->remote_address() + ":" + station->remote_port() + " has "
            + std::to_string(station->queued_bytes()) + " bytes waiting; a frame of " + std::to_string(frame->size())
            + " bytes is not queued for it\n");
        return false;
    }
    return station->send(frame);
}

void connection_manager::write_all(const shared_frame& frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The result is ignored: a station that refuses the frame simply misses it.
    for (const auto& conn : m_connections)
        queue(*conn, frame);
}

std::vector<std::string> connection_manager::write_to(const shared_frame& frame, const std::vector<std::string>& stations)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::string> taken;
    for (const auto& conn : m_connections) {
        // Names compare as "address:port", the same text the subscriber callback receives.
        std::string name = conn->remote_address() + ":" + conn->remote_port();
        if (std::find(stations.begin(), stations.end(), name) != stations.end() && queue(*conn, frame))
            taken.push_back(std::move(name));
    }
    return taken;
}

std::vector<station_state> connection_manager::stations() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<station_state> list;
    for (const auto& conn : m_connections) {
        // Connections of any other kind are left out of the list.
        if (const auto* station = dynamic_cast<const client_connection*>(conn.get()))
            list.push_back({conn->remote_address() + ":" + conn->remote_port(), station->queued_bytes()});
    }
    return list;
}

void connection_manager::drop(const std::shared_ptr<connection>& conn, const boost::system::error_code& error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A station already removed, by stop_all or an earlier drop, is neither logged nor announced
    // again.
    if (m_connections.erase(conn) == 0)
        return;
    log("Error in interface write: " + error.message() + ". Code: " + error.category().name() + ":"
        + std::to_string(error.value()) + "\n");
    notify_subscribers();
}

void connection_manager::notify_subscribers()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::string> list;
    list.reserve(m_connections.size());
    for (const auto& conn : m_connections)
        list.push_back(conn->remote_address() + ":" + conn->remote_port());
    // The callback runs under the manager's lock, so the list it gets matches the set at that
    // moment.
    if (m_subscriber_callback)
        m_subscriber_callback(list);
}

void connection_manager::set_subscriber_callback(subscriber_callback callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_subscriber_callback = std::move(callback);
}

void connection_manager::set_log_callback(log_callback callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_log_callback = std::move(callback);
}

std::size_t connection_manager::size() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_connections.size();
}

void connection_manager::log(const std::string& text)
{
    // Each caller already holds m_mutex, which guards the callback.
    if (m_log_callback)
        m_log_callback(text);
}

client_connection::client_connection(boost::asio::ip::tcp::socket socket, std::weak_ptr<connection_manager> manager,
                                     std::string name)
    : m_socket(std::move(socket)), m_manager(std::move(manager)), m_name(std::move(name)), m_progress_timer(m_socket.get_executor())
{
    // Kept from the start: a closed socket no longer knows its peer.
    boost::system::error_code error;
    // Read with an error code so a peer already gone leaves address and port empty instead of
    // throwing.
    const auto peer = m_socket.remote_endpoint(error);
    if (!error) {
        m_address = peer.address().to_string();
        m_port = std::to_string(peer.port());
    }
}

client_connection::~client_connection()
{
    // No operation is pending: each holds the connection.
    close();
}

std::shared_ptr<client_connection> client_connection::self()
{
    // Gives the derived type so handlers can reach its private members; valid only once the
    // connection is owned by a shared_ptr.
    return std::static_pointer_cast<client_connection>(shared_from_this());
}

void client_connection::close()
{
    // A second close does nothing, since stop, fail and the destructor may each reach here.
    if (!m_socket.is_open())
        return;
    boost::system::error_code error;
    // Cancelling ends the progress watch; its handler also checks is_open.
    m_progress_timer.cancel();
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    m_socket.close(error);
    if (error)
        std::cerr << error.message() << std::endl;
}

void client_connection::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once ended, send returns false and the write chain stops at its next step; the queue
        // empties now, the socket closes later on the I/O thread.
        m_ended = true;
        m_frames.clear();
        m_queued_bytes = 0;
    }
    boost::asio::post(m_socket.get_executor(), [connection = self()]() { connection->close(); });
}

bool client_connection::send(const shared_frame& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended)
        return false;
    // The byte count grows here and shrinks in handle_write by what the socket took; queue checks
    // it against the cap.
    m_frames.push_back(frame);
    m_queued_bytes += frame->size();
    // Only a frame arriving at an idle queue starts the chain; later frames are picked up by
    // write_more as each write completes.
    if (!m_writing) {
        m_writing = true;
        boost::asio::post(m_socket.get_executor(), [connection = self()]() {
            // The station's progress is judged from the first byte of this write on.
            connection->m_progress = std::chrono::steady_clock::now();
            // -1 marks no acknowledged-bytes reading yet, so the first probe only records one.
            connection->m_untaken = -1;
            connection->watch_progress();
            connection->write_more();
        });
    }
    return true;
}

void client_connection::write_more()
{
    std::vector<boost::asio::const_buffer> buffers;
    // The frames being written are held by the write itself: a stop from another thread may
    // empty the queue meanwhile.
    std::vector<shared_frame> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ended || m_frames.empty()) {
            m_writing = false;
            return;
        }
        // The first buffer starts past the part of the front frame already written: a 1000-byte
        // frame with 600 done gives a 400-byte buffer.
        std::size_t skip = m_front_done;
        for (const shared_frame& frame : m_frames) {
            buffers.emplace_back(frame->data() + skip, frame->size() - skip);
            held.push_back(frame);
            skip = 0;
            // At most 64 buffers per write; the rest wait for the next write_more.
            if (buffers.size() == max_gathered)
                break;
        }
    }
    m_socket.async_write_some(buffers, [connection = self(), held = std::move(held)](const boost::system::error_code& error,
                                                                                  std::size_t count) {
        connection->handle_write(error, count);
    });
}

void client_connection::handle_write(const boost::system::error_code& error, std::size_t count)
{
    if (error) {
        fail(error);
        return;
    }
    // Any byte taken counts as progress for the watchdog.
    if (count > 0)
        m_progress = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ended)
            return;
        // Clamped so the counter cannot wrap below zero.
        m_queued_bytes -= std::min(count, m_queued_bytes.load());
        // Example: front frame of 1000 bytes with 600 done, next frame of 500; count 700 takes the
        // remaining 400 and pops the front, then 300 < 500 leaves m_front_done at 300.
        while (count > 0 && !m_frames.empty()) {
            const std::size_t rest = m_frames.front()->size() - m_front_done;
            if (count < rest) {
                m_front_done += count;
                break;
            }
            count -= rest;
            m_frames.pop_front();
            m_front_done = 0;
        }
        // With everything written the chain ends and the watch stops; the next send starts both
        // again.
        if (m_frames.empty()) {
            m_writing = false;
            m_progress_timer.cancel();
            return;
        }
    }
    write_more();
}

void client_connection::watch_progress()
{
    // The kernel wakes a waiting write only once a third of the socket's buffer (up to 8 MiB)
    // has drained; in between, the bytes the station acknowledged tell whether it reads.
    const auto manager = m_manager.lock();
    if (!manager)
        return;
    const auto limit = manager->write_timeout();
    // Probes every eighth of the limit, kept between 5 ms and 1 s: the 30 s default gives 1 s
    // probes, a 20 ms limit gives 5 ms.
    const auto probe = std::clamp<std::chrono::milliseconds>(limit / 8, std::chrono::milliseconds(5),
                                                            std::chrono::milliseconds(1000));
    m_progress_timer.expires_after(probe);
    m_progress_timer.async_wait([connection = self(), limit](const boost::system::error_code& error) {
        if (error || !connection->m_socket.is_open())
            return;
        {
            std::lock_guard<std::mutex> lock(connection->m_mutex);
            if (!connection->m_writing || connection->m_ended)
                return;
        }
        const long long now = untaken(connection->m_socket.native_handle());
        // Counts as progress only when both readings are known and the held amount fell, meaning
        // the station acknowledged bytes.
        if (now >= 0 && connection->m_untaken >= 0 && now < connection->m_untaken)
            connection->m_progress = std::chrono::steady_clock::now();
        connection->m_untaken = now;
        // With the 30 s default, 30 s without a completed write or a drop in held bytes fails the
        // station with timed_out.
        if (std::chrono::steady_clock::now() - connection->m_progress >= limit) {
            connection->fail(boost::asio::error::timed_out);
            return;
        }
        connection->watch_progress();
    });
}

void client_connection::fail(const boost::system::error_code& error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first failure wins; a later one from the timer or the write does nothing.
        if (m_ended)
            return;
        m_ended = true;
        m_frames.clear();
        m_queued_bytes = 0;
        m_writing = false;
    }
    close();
    // If the manager is gone the station is closed without being logged or reported.
    if (const auto manager = m_manager.lock())
        manager->drop(self(), error);
}

void client_connection::set_subscriber_callback(subscriber_callback callback)
{
    // Without a manager the callback is discarded.
    if (const auto manager = m_manager.lock())
        manager->set_subscriber_callback(std::move(callback));
}

void client_connection::set_log_callback(log_callback callback)
{
    if (const auto manager = m_manager.lock())
        manager->set_log_callback(std::move(callback));
}

} // namespace ua::cvnsocktcp
