#include "json_text.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orlex_standin::json {

void appendString(std::string& out, std::string_view utf8)
{
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs of bytes that need no escape are copied in one append.
    std::size_t plain = 0; // start of the run not yet copied
    for (std::size_t n = 0; n < utf8.size(); ++n) {
        const unsigned char c = static_cast<unsigned char>(utf8[n]);
        // Bytes 0x80 and above pass unescaped, so multi-byte UTF-8 goes through unchanged.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.data() + plain, n - plain);
        plain = n + 1;
        out.push_back('\\');
        switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '\b': out.push_back('b'); break;
        case '\f': out.push_back('f'); break;
        case '\n': out.push_back('n'); break;
        case '\r': out.push_back('r'); break;
        case '\t': out.push_back('t'); break;
        default:
            out.append("u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
    out.push_back('"');
}

void appendString(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendString(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

char* writeNumber(char* at, double value)
{
    if (!std::isfinite(value)) {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    if (value == std::floor(value)) {
        if (value >= -9007199254740992.0 && value <= 9007199254740992.0) {
            // Qt writes a whole double as an integer (negative zero as 0) of its shortest digits,
            // which are all of them up to 2^53; beyond, Qt's own text (zeros for the last ones).
            return std::to_chars(at, at + kNumberRoom, static_cast<long long>(value)).ptr;
        }
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Qt's compact text for a one-element array is the number inside brackets. Dropping the
        // brackets leaves the number, cut to at most kNumberRoom bytes.
        const std::size_t size = std::min(kNumberRoom, static_cast<std::size_t>(json.size() - 2));
        std::memcpy(at, json.constData() + 1, size);
        return at + size;
    }
    // Qt's shortest digits: fixed down to 1e-4, exponent below.
    return std::to_chars(at, at + kNumberRoom, value,
                         std::fabs(value) >= 1e-4 ? std::chars_format::fixed : std::chars_format::scientific).ptr;
}

void appendNumber(std::string& out, double value)
{
    char text[kNumberRoom];
    out.append(text, static_cast<std::size_t>(writeNumber(text, value) - text));
}

bool isValidUtf8(std::string_view bytes)
{
    // Pure ASCII counts as valid without a Qt round trip.
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            const QByteArray raw(bytes.data(), static_cast<int>(bytes.size()));
            // Decoding replaces invalid sequences, so a mismatch after re-encoding marks the input
            // as invalid.
            return QString::fromUtf8(raw).toUtf8() == raw;
        }
    return true;
}

std::string validUtf8(std::string_view bytes)
{
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8().toStdString();
}

std::string_view validUtf8(std::string_view bytes, std::string& storage)
{
    if (isValidUtf8(bytes))
        return bytes;
    // The returned view points into storage, so it stays usable only while storage is left
    // unchanged.
    storage = validUtf8(bytes);
    return storage;
}

} // namespace orlex_standin::json
