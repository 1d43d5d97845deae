/*
 * Opens and drives the client ends of the viewer's pipe pair through the platform socket layer.
 * PipeReader feeds BufferedReader's receive with up to 64 KiB per read into its own buffer and
 * turns the end of the stream and read errors into Exception. PipeWriter writes whole blocks
 * within its write limit or what fits at once, and reports how much the server has not yet read.
 */
#include "OrlexQtClient/Pipes.h"

#include "OrlexQtClient/Exception.h"

#include "platform/pipes.h"

#include <QString>

#include <cstring>
#include <thread>
#include <utility>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace Dremm::Orlex::QtClient {

namespace {

constexpr int kOpenTries = 10;
constexpr std::chrono::milliseconds kOpenPause{200};

// Up to ten connect attempts with a 200 ms sleep after each failure, so about two seconds when no
// server listens; an empty path only sleeps. The fd returned then is invalid.
platform::UniqueFd openPipe(const std::string& strPath)
{
    const QString path = platform::pipePath(QString::fromStdString(strPath));
    for (int nTry = 0; nTry < kOpenTries; ++nTry) {
        if (!path.isEmpty()) {
            platform::UniqueFd fd = platform::connectSocket(path);
            if (fd.valid())
                return fd;
        }
        std::this_thread::sleep_for(kOpenPause);
    }
    return platform::UniqueFd();
}

} // namespace

PipeReader::PipeReader(const std::string& strPath) : m_strPath(strPath), m_fd(openPipe(strPath)) {}

PipeReader::PipeReader(platform::UniqueFd fd, std::string strPath)
    : m_strPath(std::move(strPath)), m_fd(std::move(fd))
{
}

BufferedReader::Window PipeReader::receive()
{
    if (!m_fd.valid())
        throw Exception("Pipe " + m_strPath + " is not open");
    // Counted before the read, so a failed read counts too.
    m_nFills.fetch_add(1, std::memory_order_relaxed);
    const platform::IoResult result = platform::readSome(m_fd.get(), m_pBuffer.get(), kBufferSize);
    switch (result.status) {
    case platform::IoStatus::Ok:
        // The window points into m_pBuffer and covers what this read returned.
        return {m_pBuffer.get(), m_pBuffer.get() + result.bytes};
    case platform::IoStatus::Closed:
        throw Exception("Pipe " + m_strPath + " closed by the server");
    default:
        throw Exception("Pipe " + m_strPath + " read failed: " + std::strerror(result.error));
    }
}

void PipeReader::interrupt()
{
    platform::wakeBlockedIo(m_fd.get());
}

PipeWriter::PipeWriter(const std::string& strPath, std::chrono::milliseconds writeLimit)
    : m_strPath(strPath), m_fd(openPipe(strPath)), m_writeLimit(writeLimit)
{
}

PipeWriter::PipeWriter(platform::UniqueFd fd, std::string strPath, std::chrono::milliseconds writeLimit)
    : m_strPath(std::move(strPath)), m_fd(std::move(fd)), m_writeLimit(writeLimit)
{
}

bool PipeWriter::write(const void* pBytes, std::size_t nCount)
{
    if (!m_fd.valid())
        return false;
    // writeAll gets a pointer to m_nAccepted, which accepted() reads.
    return platform::writeAll(m_fd.get(), pBytes, nCount, m_writeLimit, &m_nAccepted).status == platform::IoStatus::Ok;
}

std::size_t PipeWriter::writeNow(const void* pBytes, std::size_t nCount)
{
    if (!m_fd.valid())
        return 0;
    // A zero limit; the result is the count of bytes taken, which can be fewer than nCount.
    return platform::writeAll(m_fd.get(), pBytes, nCount, std::chrono::milliseconds(0), &m_nAccepted).bytes;
}

void PipeWriter::interrupt()
{
    platform::wakeBlockedIo(m_fd.get());
}

std::size_t PipeWriter::untaken() const
{
    if (!m_fd.valid())
        return 0;
    // A negative count means the platform cannot tell; SIOCOUTQ then gives the bytes still in this
    // socket's send queue, and a failed call or a negative result reports 0.
    if (const long long nUnread = platform::unreadByPeer(m_fd.get()); nUnread >= 0)
        return static_cast<std::size_t>(nUnread);
    int nBytes = 0;
    if (::ioctl(m_fd.get(), SIOCOUTQ, &nBytes) != 0 || nBytes < 0)
        return 0;
    return static_cast<std::size_t>(nBytes);
}

} // namespace Dremm::Orlex::QtClient
