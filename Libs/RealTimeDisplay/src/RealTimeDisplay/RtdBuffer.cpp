/*
 * Implements the base buffer: little-endian readers for datagram fields, a private copy of the
 * name, and a store count and last time guarded by a recursive mutex. It also formats text to a
 * sink it does not own, and provides frame checks over a raw datagram. Derived buffers run the
 * checks before they take the lock and copy fields. The base store only counts calls. logData and
 * print format into fixed stack arrays and hand the finished text to the sink in one write.
 */
#include "RealTimeDisplay/RtdBuffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rtd {

std::uint16_t readU16(const char* pData, unsigned nOffset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(pData) + nOffset;
    // Byte 0 is the low byte: bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t readU32(const char* pData, unsigned nOffset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(pData) + nOffset;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t readI32(const char* pData, unsigned nOffset)
{
    // The same four bytes read as signed: FF FF FF FF gives -1, which hasValueAt8 compares
    // against.
    return static_cast<std::int32_t>(readU32(pData, nOffset));
}

} // namespace rtd

namespace {

constexpr std::size_t kLogDataSize = 1024;
constexpr std::size_t kTextSize = 256;

} // namespace

CRtdBuffer::CRtdBuffer(const char* szName, IRtdTextSink* pSink, int nFlags) : m_pSink(pSink), m_nFlags(nFlags)
{
    // A null name leaves m_pName empty, so name() prints an empty string.
    if (szName) {
        const std::size_t nLength = std::strlen(szName);
        m_pName = std::make_unique<char[]>(nLength + 1);
        // Copies the terminator as well, so the buffer holds nLength + 1 bytes.
        std::memcpy(m_pName.get(), szName, nLength + 1);
    }
}

CRtdBuffer::~CRtdBuffer() = default;

void CRtdBuffer::clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only the counters are reset; the base keeps no records.
    m_nLastTime = 0;
    m_nStoreCount = 0;
}

void CRtdBuffer::dump()
{
}

bool CRtdBuffer::isDirty(unsigned nCount)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return nCount != m_nStoreCount;
}

// Ignores the datagram, even a null one, and only counts the call.
bool CRtdBuffer::store(const void*, long)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_nStoreCount;
    return true;
}

void CRtdBuffer::logData(const char* szFormat, ...)
{
    // Returns without writing when the flag is off, there is no sink or there is no format.
    if (!(m_nFlags & RTD_LOG_DATA) || !m_pSink || !szFormat)
        return;
    char szText[kLogDataSize];
    // The name is padded or cut to 12 characters, so the prefix is always 32 characters and szText
    // + nPrefix stays inside the array.
    const int nPrefix = std::snprintf(szText, sizeof szText, "\n*RTD: %-12.12s::logData(): ", name());
    if (nPrefix < 0)
        return;
    std::va_list args;
    va_start(args, szFormat);
    // vsnprintf cuts an overlong text at the end of the buffer.
    std::vsnprintf(szText + nPrefix, sizeof szText - static_cast<std::size_t>(nPrefix), szFormat, args);
    va_end(args);
    m_pSink->write(szText);
}

void CRtdBuffer::print(const char* szFormat, ...) const
{
    if (!m_pSink)
        return;
    char szText[kTextSize];
    std::va_list args;
    va_start(args, szFormat);
    // Text longer than 255 characters is cut.
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    m_pSink->write(szText);
}

bool CRtdBuffer::isType(char cType, const char* pData, unsigned nLength) const
{
    // Needs more than 16 bytes, STX (0x02) in byte 0 and the type in byte 1.
    return nLength > 16 && pData && pData[0] == 0x02 && pData[1] == cType;
}

bool CRtdBuffer::isNamed(const char* szName, const char* pData, unsigned nLength) const
{
    if (nLength <= 20 || !pData || !szName)
        return false;
    char name[4] = {0, 0, 0, 0};
    // Uses at most the first four characters of szName, padded with zeros: "SONRX" compares as
    // "SONR", and "SO" as "SO\0\0".
    std::memcpy(name, szName, strnlen(szName, sizeof name));
    return std::memcmp(pData + 4, name, sizeof name) == 0;
}

bool CRtdBuffer::hasValueAt8(int nValue, const char* pData, unsigned nLength) const
{
    return nLength > 20 && pData && rtd::readI32(pData, 8) == nValue;
}

bool CRtdBuffer::checkSum16(const char* pData, int nLength) const
{
    if (!pData || nLength < 4)
        return false;
    std::uint16_t nSum = 0;
    // The sum wraps modulo 65536. For nLength 40 it adds bytes 1 to 36 and compares the result
    // with the value in bytes 38 and 39.
    for (int i = 1; i < nLength - 3; ++i)
        nSum = static_cast<std::uint16_t>(nSum + static_cast<unsigned char>(pData[i]));
    return rtd::readU16(pData, static_cast<unsigned>(nLength - 2)) == nSum;
}

bool CRtdBuffer::checkLengthTrailer(const char* pData, int nLength) const
{
    if (!pData || nLength < 4)
        return false;
    // With {1,2,3,4,1,2,3,4} and length 8 both reads give the same value. With length 7 the
    // trailer read starts at byte 3 and gives 4,1,2,3, so the check fails.
    return rtd::readU32(pData, static_cast<unsigned>(nLength - 4)) == rtd::readU32(pData, 0);
}

std::uint32_t CRtdBuffer::lastTime() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nLastTime;
}

std::uint32_t CRtdBuffer::storeCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nStoreCount;
}
