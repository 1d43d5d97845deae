/*
 * Builds the byte forms the feed sends: a checksummed binary position datagram, two binary depth
 * layouts with fixed-size zero-padded records, comma-joined text sentences with an optional XOR
 * checksum, and a CBOR map that carries a file in base64 behind a length frame. The put helpers
 * write multi-byte integers and doubles low byte first. The CBOR heads write their lengths
 * big-endian, as CBOR requires. Each encoder returns a fresh byte vector and keeps no state, so
 * calls can come in any order.
 */
#include "encoders.h"

#include <cmath>
#include <cstring>

namespace livefeed {

namespace {

void put8(Bytes& out, std::uint8_t v)
{
    out.push_back(v);
}

// Low byte first: put16(out, 0x1234) appends 0x34, then 0x12.
void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Byte n carries bits 8n to 8n+7, so the value goes out little-endian.
void put32(Bytes& out, std::uint32_t v)
{
    for (int n = 0; n < 4; ++n)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * n)));
}

void putDouble(Bytes& out, double v)
{
    std::uint64_t bits = 0;
    // memcpy copies the double's bit pattern without the undefined behaviour of a pointer cast;
    // the eight bytes then go out low first.
    std::memcpy(&bits, &v, sizeof bits);
    for (int n = 0; n < 8; ++n)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * n)));
}

// Rounds degrees times factor to the nearest integer and saturates at the int32 range instead of
// overflowing the cast; 45.5 degrees at 20000000 gives 910000000, while 120 degrees at that factor
// would be 2400000000 and returns 2147483647.
std::int32_t scaled(double degrees, double factor)
{
    const double v = std::round(degrees * factor);
    if (v >= 2147483647.0)
        return 2147483647;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int before it is
    // negated.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

// CBOR head of a major type with the shortest length form.
void cborHead(Bytes& out, std::uint8_t major, std::uint64_t length)
{
    // The major type takes the top three bits and the length form the low five.
    const std::uint8_t m = static_cast<std::uint8_t>(major << 5);
    // Lengths under 24 fit in the head byte itself: a 4-character text string (major 3) gets 0x60
    // | 4 = 0x64.
    if (length < 24) {
        out.push_back(static_cast<std::uint8_t>(m | length));
    } else if (length <= 0xFF) {
        // The values 24, 25, 26 and 27 announce 1, 2, 4 and 8 big-endian length bytes; a length of
        // 300 gives m | 25, 0x01, 0x2C.
        out.push_back(m | 24);
        out.push_back(static_cast<std::uint8_t>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(m | 25);
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length));
    } else if (length <= 0xFFFFFFFFu) {
        out.push_back(m | 26);
        for (int n = 3; n >= 0; --n)
            out.push_back(static_cast<std::uint8_t>(length >> (8 * n)));
    } else {
        out.push_back(m | 27);
        for (int n = 7; n >= 0; --n)
            out.push_back(static_cast<std::uint8_t>(length >> (8 * n)));
    }
}

void cborText(Bytes& out, const std::string& text)
{
    // Major type 3 is a text string; the characters are copied unchanged, so the result is valid
    // CBOR only when the text is UTF-8.
    cborHead(out, 3, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

Bytes encodePosition(const PositionFix& fix)
{
    Bytes out;
    // The fixed fields, the NUL, the 0x03 and the sum take 38 bytes, so 40 plus the source length
    // covers the whole datagram.
    out.reserve(40 + fix.source.size());
    put8(out, 0x02);
    put8(out, 'Q');
    put16(out, fix.model);
    put32(out, fix.date);
    put32(out, fix.timeOfDayMs);
    put16(out, fix.count);
    put16(out, fix.serial);
    // Latitude is scaled at 2e7 units per degree and longitude at 1e7, and each is sent as a
    // two's-complement int32: latitude -33.5 becomes -670000000.
    put32(out, static_cast<std::uint32_t>(scaled(fix.latitude, 20000000.0)));
    put32(out, static_cast<std::uint32_t>(scaled(fix.longitude, 10000000.0)));
    put16(out, fix.quality);
    put16(out, fix.speed);
    put16(out, fix.course);
    put16(out, fix.heading);
    put8(out, fix.descriptor);
    put8(out, 0);
    // NUL characters inside the source are dropped, so the single NUL written after it is the only
    // terminator.
    for (char c : fix.source)
        if (c != '\0')
            out.push_back(static_cast<std::uint8_t>(c));
    put8(out, 0);
    // The sum starts at offset 1, which skips the leading 0x02, and runs through the source's NUL,
    // wrapping modulo 65536; the 0x03 appended next lies outside it.
    std::uint16_t sum = 0;
    for (std::size_t n = 1; n < out.size(); ++n)
        sum = static_cast<std::uint16_t>(sum + out[n]);
    put8(out, 0x03);
    put16(out, sum);
    return out;
}

Bytes encodeGeoDepths(std::uint16_t sequence, const std::vector<GeoSounding>& soundings)
{
    Bytes out;
    out.reserve(32 + 40 * soundings.size());
    static const char head[] = "#RTD feed";
    // The text is copied without its terminating NUL and zero-padded to 24 bytes, so the sequence
    // lands at offset 24 and the count at 26; the four zero bytes after them end the 32-byte head.
    out.insert(out.end(), head, head + sizeof head - 1);
    out.resize(24, 0);
    put16(out, sequence);
    put16(out, static_cast<std::uint16_t>(soundings.size()));
    put32(out, 0);
    // Each record holds 8 + 8 + 4 bytes of data and 20 zero bytes, 40 in all, so record k starts
    // at 32 + 40k.
    for (const GeoSounding& s : soundings) {
        putDouble(out, s.latitude);
        putDouble(out, s.longitude);
        put32(out, static_cast<std::uint32_t>(s.depthCm));
        out.resize(out.size() + 20, 0);
    }
    return out;
}

Bytes encodeGridDepths(const std::string& tailName, int a, int b, int c, const std::vector<GridSounding>& soundings)
{
    // The head is text and the records are binary; tail "SIM2", values 0, 1, 0 and three soundings
    // give "$TVQEL,30,SIM2,0,1,0,3,".
    const std::string head = "$TVQEL,30," + tailName + "," + std::to_string(a) + "," + std::to_string(b) + ","
                             + std::to_string(c) + "," + std::to_string(soundings.size()) + ",";
    Bytes out(head.begin(), head.end());
    out.reserve(head.size() + 28 * soundings.size());
    // Each record is three little-endian int32 centimetre values and 16 zero bytes, 28 bytes in
    // all.
    for (const GridSounding& s : soundings) {
        put32(out, static_cast<std::uint32_t>(s.eastCm));
        put32(out, static_cast<std::uint32_t>(s.northCm));
        put32(out, static_cast<std::uint32_t>(s.depthCm));
        out.resize(out.size() + 16, 0);
    }
    return out;
}

std::uint8_t sentenceChecksum(const std::string& body)
{
    std::uint8_t sum = 0;
    // XOR is order-free, and an empty body gives 0.
    for (char c : body)
        sum ^= static_cast<std::uint8_t>(c);
    return sum;
}

std::string tvqelSentence(const std::vector<std::string>& fields, bool checksum)
{
    // The checksum covers "TVQEL" and every comma, but not the '$' or '*' added around it.
    std::string body = "TVQEL";
    for (const std::string& field : fields)
        body += "," + field;
    if (!checksum)
        return "$" + body;
    static const char hex[] = "0123456789ABCDEF";
    const std::uint8_t sum = sentenceChecksum(body);
    // Two uppercase hex digits, high nibble first: a sum of 0x4A gives "*4A".
    return "$" + body + "*" + hex[sum >> 4] + hex[sum & 15];
}

std::string pqqelSentence(const std::string& keyword, const std::string& argument)
{
    std::string text = "$PQQEL," + keyword;
    // An empty argument drops its comma, so pqqelSentence("K") gives "$PQQEL,K".
    if (!argument.empty())
        text += "," + argument;
    return text;
}

std::string base64(const Bytes& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t n = 0;
    // The loop stops before a short tail: for 5 bytes it encodes bytes 0 to 2 and leaves n = 3, so
    // the two-byte branch adds three characters and one '='.
    for (; n + 2 < bytes.size(); n += 3) {
        const std::uint32_t v = (bytes[n] << 16) | (bytes[n + 1] << 8) | bytes[n + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (n + 1 == bytes.size()) {
        const std::uint32_t v = bytes[n] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (n + 2 == bytes.size()) {
        const std::uint32_t v = (bytes[n] << 16) | (bytes[n + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Bytes encodeFileRecord(const std::string& fileName, const std::string& folder, const std::string& vessel,
                       const Bytes& contents)
{
    std::string source = folder;
    for (char& c : source)
        if (c == '\\')
            c = '/';
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    Bytes out;
    out.reserve(contents.size() * 4 / 3 + 64 + fileName.size() + source.size());
    // A map (major type 5) of five pairs; the keys are written in alphabetical order.
    cborHead(out, 5, 5);
    cborText(out, "Data");
    cborText(out, base64(contents));
    cborText(out, "MessageType");
    cborText(out, fileName);
    cborText(out, "MetaData");
    // MetaData is an empty text string, the single byte 0x60.
    cborText(out, std::string());
    cborText(out, "SourcePath");
    cborText(out, source);
    cborText(out, "VesselID");
    cborText(out, vessel);
    return out;
}

Bytes frame(const Bytes& record)
{
    Bytes out;
    out.reserve(record.size() + 4);
    // The length goes through put32, so it is little-endian: a 300-byte record is preceded by 2C
    // 01 00 00.
    put32(out, static_cast<std::uint32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

} // namespace livefeed
