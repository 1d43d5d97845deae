#include "platform/socket_io.h"

#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until 'deadline' for poll(); -1 without a limit, 0 once it has passed.
int pollWait(bool limited, Clock::time_point deadline)
{
    if (!limited)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

bool peerGone(int error)
{
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ESHUTDOWN;
}

// Bytes written to the socket that the peer has not taken yet; -1 where the kernel does not tell.
long long untaken(int fd)
{
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// What the socket diagnostics tell of one local socket.
struct LocalSocketInfo {
    std::uint32_t peer = 0;   // the other end's inode, 0 when not asked or unknown
    long long unread = -1;    // bytes in its receive queue, -1 when not asked or unknown
};

// Asks the kernel about the local socket of that inode; false when it does not answer.
bool askLocalSocket(int diag, std::uint32_t inode, std::uint32_t show, LocalSocketInfo& info)
{
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_ino = inode;
    message.request.udiag_show = show;
    message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0u; // any socket of that inode
    if (::send(diag, &message, sizeof message, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof message))
        return false;
    alignas(nlmsghdr) char reply[4096];
    const ssize_t got = ::recv(diag, reply, sizeof reply, 0);
    if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(unix_diag_msg))))
        return false;
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(header, static_cast<unsigned>(got)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return false;
    const auto* found = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    if (found->udiag_ino != inode)
        return false;
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(found + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
            std::memcpy(&info.peer, RTA_DATA(attribute), sizeof(std::uint32_t));
        if (attribute->rta_type == UNIX_DIAG_RQLEN && RTA_PAYLOAD(attribute) >= sizeof(unix_diag_rqlen)) {
            unix_diag_rqlen queues{};
            std::memcpy(&queues, RTA_DATA(attribute), sizeof queues);
            info.unread = queues.udiag_rqueue;
        }
    }
    return true;
}

} // namespace

long long unreadByPeer(int fd)
{
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return -1;
    const UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag.valid())
        return -1;
    // The kernel answers at once; a bound keeps a kernel that does not from holding the caller.
    const timeval wait{0, 200000};
    ::setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    LocalSocketInfo own;
    if (!askLocalSocket(diag.get(), static_cast<std::uint32_t>(status.st_ino), UDIAG_SHOW_PEER, own) || own.peer == 0)
        return -1;
    LocalSocketInfo peer;
    if (!askLocalSocket(diag.get(), own.peer, UDIAG_SHOW_RQLEN, peer))
        return -1;
    return peer.unread;
}

IoResult writeAll(int fd, const void* data, std::size_t size, std::chrono::milliseconds limit,
                  std::atomic<std::uint64_t>* taken)
{
    IoResult result;
    const bool limited = limit.count() >= 0;
    // The limit counts from the last byte the peer took. The kernel reports room for more only
    // once a good part of the socket's buffer has drained, so the queue is looked at in between.
    const auto probe = std::clamp<std::chrono::milliseconds>(limit / 8, std::chrono::milliseconds(5),
                                                            std::chrono::milliseconds(1000));
    auto deadline = Clock::now() + limit;
    long long lastUntaken = -1;
    const char* bytes = static_cast<const char*>(data);
    while (result.bytes < size) {
        const ssize_t sent = ::send(fd, bytes + result.bytes, size - result.bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            result.bytes += static_cast<std::size_t>(sent);
            if (taken)
                taken->fetch_add(static_cast<std::uint64_t>(sent), std::memory_order_relaxed);
            deadline = Clock::now() + limit;
            lastUntaken = -1;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result.error = errno;
            result.status = peerGone(errno) ? IoStatus::Closed : IoStatus::Failed;
            return result;
        }
        const bool probing = limited && limit.count() > 0;
        if (probing && lastUntaken < 0)
            lastUntaken = untaken(fd);
        int wait = pollWait(limited, deadline);
        if (probing)
            wait = std::min(wait, static_cast<int>(probe.count()));
        pollfd entry = {fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno != EINTR) {
            result.error = errno;
            result.status = IoStatus::Failed;
            return result;
        }
        if (ready != 0)
            continue; // room, or POLLERR / POLLHUP: the next send tells
        if (probing) {
            const long long now = untaken(fd);
            if (now >= 0 && lastUntaken >= 0 && now < lastUntaken)
                deadline = Clock::now() + limit;
            lastUntaken = now;
        }
        if (Clock::now() >= deadline) {
            result.error = ETIMEDOUT;
            result.status = IoStatus::TimedOut;
            return result;
        }
    }
    result.status = IoStatus::Ok;
    return result;
}

IoResult readSome(int fd, void* into, std::size_t room, std::chrono::milliseconds timeout)
{
    IoResult result;
    const bool limited = timeout.count() >= 0;
    const auto deadline = Clock::now() + timeout;
    room = std::clamp<std::size_t>(room, 1, 1 << 30);
    for (;;) {
        // Bytes already there are taken without waiting; poll only when there are none.
        const ssize_t got = ::recv(fd, into, room, MSG_DONTWAIT);
        if (got > 0) {
            result.bytes = static_cast<std::size_t>(got);
            result.status = IoStatus::Ok;
            return result;
        }
        if (got == 0) {
            result.status = IoStatus::Closed;
            return result;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            result.error = errno;
            result.status = peerGone(errno) ? IoStatus::Closed : IoStatus::Failed;
            return result;
        }
        pollfd entry = {fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, pollWait(limited, deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            return result;
        }
        if (ready == 0) {
            result.error = ETIMEDOUT;
            result.status = IoStatus::TimedOut;
            return result;
        }
    }
}

IoResult readAvailable(int fd, QByteArray& buffer, std::chrono::milliseconds timeout, std::size_t maxBytes)
{
    maxBytes = std::clamp<std::size_t>(maxBytes, 1, 1 << 30);
    const int oldSize = buffer.size();
    buffer.resize(oldSize + static_cast<int>(maxBytes));
    const IoResult result = readSome(fd, buffer.data() + oldSize, maxBytes, timeout);
    buffer.resize(oldSize + static_cast<int>(result.bytes));
    return result;
}

void wakeBlockedIo(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace platform
