/*
 * Runs a TCP listener that accepts stations and hands each one to a shared connection manager,
 * which queues frames for them and writes them out. listen and stop post their work to the I/O
 * context, so the acceptor, the retry timer and m_stopped are touched only on the I/O thread. A
 * bind that fails is retried on the timer until stop is called. Each accepted socket becomes a
 * client_connection that gets the callbacks current at accept time. Handlers capture
 * shared_from_this, so the server must be owned by a shared_ptr, as make_server creates it.
 */
#include "cvnsocktcp/server.h"

#include <boost/asio/post.hpp>

#include <stdexcept>

namespace ua::cvnsocktcp {

namespace {

// Applied as both the send and the receive buffer size of the acceptor before bind.
constexpr int socket_buffer_bytes = 67108864;
constexpr auto retry_period = std::chrono::seconds(5);

} // namespace

// Each separator ends a piece, so "a::b" gives "a", "", "b", and "" gives one empty piece.
std::vector<std::string> splitString(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        // When no separator is left, npos takes the rest of the text as the last piece.
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + 1;
    }
}

std::string trim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // For "  80 ", first is 2 and last is 3, so the length is 2 and the result is "80"; an
    // all-blank text returned early above.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::shared_ptr<server> make_server(boost::asio::io_context& io)
{
    return std::make_shared<server>(io);
}

server::server(boost::asio::io_context& io) : m_io(io), m_acceptor(io), m_retry_timer(io) {}

void server::set_subscriber_callback(subscriber_callback callback)
{
    m_subscriber_callback = std::move(callback);
}

void server::set_log_callback(log_callback callback)
{
    m_log_callback = std::move(callback);
}

void server::log(const std::string& text)
{
    if (m_log_callback)
        m_log_callback(text);
}

// Returns at once; the posted job stores the text and starts listening on the I/O thread.
void server::listen(const std::string& host_port)
{
    // The program's own signal handling stays with the program: the server is ended by stop().
    boost::asio::post(m_io, [self = shared_from_this(), host_port]() {
        self->m_listen_text = host_port;
        self->do_listen();
    });
}

void server::do_listen()
{
    if (m_stopped)
        return;
    // On failure the timer fires after 5 s and calls do_listen again through handle_retry_timer;
    // stop cancels this loop.
    if (!try_listen()) {
        m_retry_timer.expires_after(retry_period);
        m_retry_timer.async_wait(
            [self = shared_from_this()](const boost::system::error_code& error) { self->handle_retry_timer(error); });
        return;
    }
    start_accept();
    log("Server listening on: " + m_listen_text);
    boost::system::error_code error;
    // Read after listen, so a port of 0 in the text reports the port actually bound; if the query
    // fails, this stays 0.
    m_local_port = m_acceptor.local_endpoint(error).port();
}

bool server::try_listen()
{
    using boost::asio::ip::tcp;
    try {
        // Only the first two pieces are used, as host and service.
        const auto pieces = splitString(m_listen_text, ':');
        if (pieces.size() < 2)
            throw std::invalid_argument("listen text without host and port: " + m_listen_text);
        tcp::resolver resolver(m_io);
        const auto endpoints = resolver.resolve(trim(pieces[0]), trim(pieces[1]));
        if (endpoints.empty())
            throw std::runtime_error("resolve: no endpoint for " + m_listen_text);
        // Only the first resolved endpoint is bound.
        const tcp::endpoint endpoint = *endpoints.begin();
        // A retry reuses an acceptor that is already open, so it is opened and marked
        // close-on-exec only once.
        if (!m_acceptor.is_open()) {
            m_acceptor.open(endpoint.protocol());
            close_on_exec(m_acceptor.native_handle());
        }
        m_acceptor.set_option(boost::asio::socket_base::send_buffer_size(socket_buffer_bytes));
        m_acceptor.set_option(boost::asio::socket_base::receive_buffer_size(socket_buffer_bytes));
        m_acceptor.set_option(boost::asio::socket_base::reuse_address(true));
        m_acceptor.set_option(boost::asio::socket_base::keep_alive(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
        return true;
    } catch (const std::exception& e) {
        log(std::string("Server try to listen: ") + e.what());
        return false;
    }
}

void server::handle_retry_timer(const boost::system::error_code& error)
{
    // A cancelled wait, as stop causes, ends the retry loop.
    if (!error)
        do_listen();
}

void server::start_accept()
{
    m_acceptor.async_accept([self = shared_from_this()](const boost::system::error_code& error,
                                                        boost::asio::ip::tcp::socket socket) {
        self->handle_accept(error, std::move(socket));
    });
}

void server::handle_accept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket)
{
    // After stop closes the acceptor, the pending accept completes here and is not re-armed.
    if (!m_acceptor.is_open()) {
        log("Server: Stopped");
        return;
    }
    // A failed accept while the acceptor is still open drops only that socket; accepting goes on.
    if (!error) {
        close_on_exec(socket.native_handle());
        auto station = std::make_shared<client_connection>(std::move(socket), m_connections, m_listen_text);
        station->set_subscriber_callback(m_subscriber_callback);
        station->set_log_callback(m_log_callback);
        m_connections->start(station);
    }
    start_accept();
}

void server::write(std::string_view frame)
{
    if (frame.empty())
        throw std::runtime_error("Invalid datagram in client_connection::write()");
    // One shared const string serves the queues of every station.
    write(std::make_shared<const std::string>(frame));
}

void server::write(const shared_frame& frame)
{
    if (!frame || frame->empty())
        throw std::runtime_error("Invalid datagram in client_connection::write()");
    // Write failures are logged, not thrown; only an invalid frame throws.
    try {
        m_connections->write_all(frame);
    } catch (const std::exception& e) {
        log(std::string("Exception in write datagram: ") + e.what());
    }
}

std::vector<std::string> server::write_to(const shared_frame& frame, const std::vector<std::string>& stations)
{
    if (!frame || frame->empty())
        throw std::runtime_error("Invalid datagram in client_connection::write()");
    try {
        return m_connections->write_to(frame, stations);
    } catch (const std::exception& e) {
        log(std::string("Exception in write datagram: ") + e.what());
        // After an exception, no station is reported as having taken the frame.
        return {};
    }
}

void server::stop()
{
    boost::asio::post(m_io, [self = shared_from_this()]() {
        self->m_stopped = true;
        boost::system::error_code ignored;
        self->m_retry_timer.cancel();
        self->m_acceptor.close(ignored);
    });
    // Stations are dropped from the calling thread, without waiting for the posted close.
    m_connections->stop_all();
}

} // namespace ua::cvnsocktcp
