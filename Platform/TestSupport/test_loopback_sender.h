// A peer on the loopback network of a test: a UDP socket bound to one loopback address
// (127.0.0.0/8 all reach this host), sending to ports of 127.0.0.1.
#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvtest {

class LoopbackSender {
public:
    // m_nFd is -1 if socket() fails. The local port stays 0, so the kernel picks a free port,
    // while the address sets where the datagrams appear to come from.
    LoopbackSender(const char* szAddress, quint16 nPort) : m_nFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), m_nPort(nPort)
    {
        sockaddr_in oLocal{};
        oLocal.sin_family = AF_INET;
        ::inet_pton(AF_INET, szAddress, &oLocal.sin_addr);
        // bound() is true only when the socket exists and bind succeeded.
        m_bBound = m_nFd >= 0 && ::bind(m_nFd, reinterpret_cast<const sockaddr*>(&oLocal), sizeof oLocal) == 0;
    }
    ~LoopbackSender()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    bool bound() const { return m_bBound; }
    // Sends to the port given at construction.
    bool send(const QByteArray& baDatagram) const { return sendTo(baDatagram, m_nPort); }
    bool sendTo(const QByteArray& baDatagram, quint16 nPort) const
    {
        sockaddr_in oTarget{};
        oTarget.sin_family = AF_INET;
        oTarget.sin_port = htons(nPort);
        ::inet_pton(AF_INET, "127.0.0.1", &oTarget.sin_addr);
        // True only when the whole datagram went out. A failed sendto returns -1, which never
        // equals a size.
        return ::sendto(m_nFd, baDatagram.constData(), static_cast<std::size_t>(baDatagram.size()), 0,
                        reinterpret_cast<const sockaddr*>(&oTarget), sizeof oTarget)
               == baDatagram.size();
    }

private:
    // The destructor closes this descriptor only when it is 0 or more.
    const int m_nFd;
    const quint16 m_nPort;
    bool m_bBound = false;
};

} // namespace corvtest
