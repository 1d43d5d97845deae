/*
 * Writes and reads the feed's recording of sent datagrams. RecordingWriter writes the file header
 * on open() and one record per write(), and it latches the first write failure so later writes and
 * close() report it. parseRecording checks the header and then each record in turn, keeping every
 * datagram before the first bad record. readRecording loads the whole file into memory and hands
 * it to parseRecording.
 */
#include "recording.h"

#include <cstring>
#include <memory>

namespace livefeed {

namespace {

const char kMagic[8] = {'C', 'O', 'R', 'V', 'F', 'E', 'E', 'D'};
constexpr std::uint32_t kVersion = 1;

// Writes little-endian: byte n takes bits 8n to 8n+7, so 0x01020304 is stored as 04 03 02 01.
void put32(std::uint8_t* out, std::uint32_t v)
{
    for (int n = 0; n < 4; ++n)
        out[n] = static_cast<std::uint8_t>(v >> (8 * n));
}

std::uint32_t get32(const std::uint8_t* in)
{
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8
           | static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// Lets the unique_ptr in readRecording close the file on every return path.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

RecordingWriter::~RecordingWriter()
{
    close();
}

// Reopening closes any earlier file and clears the failure flag, so the new file starts unfailed.
// When fopen() fails, the result is false while m_failed stays false.
bool RecordingWriter::open(const std::string& path)
{
    close();
    m_failed = false;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    std::uint8_t head[12];
    std::memcpy(head, kMagic, 8);
    put32(head + 8, kVersion);
    if (std::fwrite(head, 1, sizeof head, m_file) != sizeof head)
        m_failed = true;
    return !m_failed;
}

// Each record head is 4 bytes of time, 1 channel byte and 4 bytes of length. An oversize datagram
// is refused before anything is written and does not set m_failed, so the file stays usable.
bool RecordingWriter::write(std::uint32_t timeMs, Channel channel, const std::uint8_t* data, std::size_t size)
{
    if (!m_file || m_failed || size > kMaxDatagram)
        return false;
    std::uint8_t head[9];
    put32(head, timeMs);
    head[4] = static_cast<std::uint8_t>(channel);
    put32(head + 5, static_cast<std::uint32_t>(size));
    if (std::fwrite(head, 1, sizeof head, m_file) != sizeof head || std::fwrite(data, 1, size, m_file) != size)
        m_failed = true;
    return !m_failed;
}

bool RecordingWriter::close()
{
    if (!m_file)
        return !m_failed;
    // Returns false when fclose() fails or an earlier write failed. A second close() with no open
    // file repeats the latched result until the next open().
    const bool ok = std::fclose(m_file) == 0 && !m_failed;
    m_file = nullptr;
    return ok;
}

RecordingContents parseRecording(const std::uint8_t* data, std::size_t size)
{
    RecordingContents contents;
    if (size < 12 || std::memcmp(data, kMagic, 8) != 0) {
        contents.error = "not a recording of the live feed";
        return contents;
    }
    if (get32(data + 8) != kVersion) {
        contents.error = "recording version " + std::to_string(get32(data + 8)) + " is not known";
        return contents;
    }
    std::size_t offset = 12;
    std::uint32_t lastTime = 0;
    // A record must have a full 9-byte head, a channel from 0 to 2, a length of at most
    // kMaxDatagram, a time no earlier than the previous record's, and its whole body present. At
    // the first failure the error names the byte offset, and the datagrams read so far stay in
    // contents.
    while (offset < size) {
        if (size - offset < 9) {
            contents.error = "truncated record head at byte " + std::to_string(offset);
            return contents;
        }
        RecordedDatagram datagram;
        datagram.timeMs = get32(data + offset);
        const std::uint8_t channel = data[offset + 4];
        const std::uint32_t length = get32(data + offset + 5);
        if (channel > 2) {
            contents.error = "unknown channel " + std::to_string(channel) + " at byte " + std::to_string(offset);
            return contents;
        }
        if (length > kMaxDatagram) {
            contents.error = "datagram of " + std::to_string(length) + " bytes at byte " + std::to_string(offset);
            return contents;
        }
        if (datagram.timeMs < lastTime) {
            contents.error = "time goes back at byte " + std::to_string(offset);
            return contents;
        }
        offset += 9;
        // Compares size - offset instead of offset + length, so a large length cannot overflow.
        // offset never exceeds size here.
        if (size - offset < length) {
            contents.error = "truncated datagram at byte " + std::to_string(offset);
            return contents;
        }
        datagram.channel = static_cast<Channel>(channel);
        datagram.bytes.assign(data + offset, data + offset + length);
        offset += length;
        lastTime = datagram.timeMs;
        contents.datagrams.push_back(std::move(datagram));
    }
    return contents;
}

RecordingContents readRecording(const std::string& path)
{
    RecordingContents contents;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        contents.error = "cannot open " + path;
        return contents;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    // Reads in 64 KiB pieces and gives up once the total passes 1 GiB. A read error ends the loop
    // the same way end of file does.
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > (std::size_t(1) << 30)) {
            contents.error = path + " is larger than 1 GiB";
            return contents;
        }
    }
    return parseRecording(bytes.data(), bytes.size());
}

} // namespace livefeed
