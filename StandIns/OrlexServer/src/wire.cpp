/*
 * Reads and writes the binary message format, and converts its Value trees to and from JSON. A
 * message is a header struct followed by a body struct. Header field 0 is a string type name that
 * must start with kNamePrefix. Decoder walks a byte span and stops in one of three states:
 * NeedMore with the total bytes it requires, Malformed with an error text, or Complete with the
 * bytes consumed. Along the way it notes readable but unusual encodings. writeValue and
 * encodeMessage emit the same layout. The toJson/valueFromJson pair goes through QJson objects,
 * while appendStructJson writes the same shape straight to text. Lists of fixed-size scalars
 * beyond kInlineElements are kept packed, as raw bytes in s with a count.
 */
#include "wire.h"

#include "json_text.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace orlex_standin {

namespace {

// A header type must begin with this text and be longer than it. findHeaderStart and the
// body-string check look for it too.
const std::string kNamePrefix = "Tavrin.Dremm.Orlex.";
// Maximum number of parts (levels) in one struct, counting the first. Each part after the first is
// opened by a type-1 byte.
constexpr std::size_t kMaxLevels = 8;
// Counts every value read in a message, kept or not. Going past it makes the message malformed.
constexpr std::size_t kMaxValues = 4'000'000;
// toJson and appendValue show at most this many elements of a container, or entries of a map. The
// full total then goes in "n".
constexpr int kJsonElementLimit = 1000;

// The double whose shortest text is the float's shortest text, so 0.1f is logged as 0.1.
// Neither conversion looks at the C locale.
double shortestFloat(float v)
{
    char text[32];
    // If from_chars fails, wide keeps the plain widening of v.
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    double wide = v;
    std::from_chars(text, end, wide);
    return wide;
}

bool isValueless(std::uint8_t type)
{
    // Codes 19 and up carry no bytes on the wire; only their type is recorded. Codes 0 and 1 are
    // struct markers and fall outside this test.
    return type >= 19;
}

bool isPackable(WireType type)
{
    // The types for which fixedSize is nonzero. Lists of these may be kept packed.
    return type == WireType::Bool || type == WireType::UInt8 || type == WireType::Int8 || type == WireType::Float
           || type == WireType::Double;
}

bool isPacked(const Value& list)
{
    // A list or set of packable scalars with no element Values but a count holds its elements as
    // raw bytes in s. A list with count 0 is never packed.
    return (list.type == WireType::List || list.type == WireType::Set) && isPackable(list.elementType)
           && list.elements.empty() && list.count != 0;
}

// Bytes of a fixed-size element, 0 for variable-size ones.
std::size_t fixedSize(WireType type)
{
    // Used to check that packed bytes have arrived, and to step through them in elementAt.
    switch (type) {
    case WireType::Bool:
    case WireType::UInt8:
    case WireType::Int8:
        return 1;
    case WireType::Float:
        return 4;
    case WireType::Double:
        return 8;
    default:
        return 0;
    }
}

bool clientWrites(std::uint8_t type)
{
    // Type codes outside this set, including every code from 19 up, are still decoded; their use
    // is only noted.
    switch (static_cast<WireType>(type)) {
    case WireType::UInt16:
    case WireType::Set:
    case WireType::Int8:
    case WireType::Int16:
    case WireType::WString:
        return false;
    default:
        return type < 19;
    }
}

// Decodes one span from its start. The public members are the outcome that finish reads. Every
// read goes through need(), so it never passes m_size. After the first failure or shortage, every
// read returns false back up the stack.
class Decoder {
public:
    enum class State { Ok, NeedMore, Bad };

    Decoder(const char* data, std::size_t size)
        : m_data(reinterpret_cast<const std::uint8_t*>(data)), m_size(size) {}

    // Stays Ok until a read runs short (NeedMore) or hits an invalid encoding (Bad).
    State state = State::Ok;
    std::size_t pos = 0;
    // With NeedMore: the bytes from the start of the span that the failed read required.
    std::size_t needed = 0;
    std::vector<std::string> notes;
    // Notes beyond kMaxNotes, counted instead of kept.
    std::size_t droppedNotes = 0;
    std::string error;
    // Set while reading a body. It enables the kept-value budget and the message-name check on
    // strings.
    bool inBody = false;
    // False: values are read and checked but neither kept nor noted.
    bool keep = true;
    // Set once the kept-value budget is passed. From then on keep is false for the rest of the
    // message.
    bool overBudget = false;

    // Each field starts with a byte whose low 5 bits are the type and high 3 bits the id. For
    // example, 0x49 is id 2, type 9. A type-0 byte ends the struct, and a type-1 byte starts its
    // next part.
    bool readStruct(Value& out, int depth)
    {
        // Bounds the recursion through nested structs.
        if (depth > kMaxNesting)
            return fail("structs nested deeper than " + std::to_string(kMaxNesting));
        out.type = WireType::Struct;
        // A reused tree is written over in place: its levels, fields and their values keep their
        // room, and what the new message does not fill is cut off when the struct ends.
        const bool kept = keep;
        // With keep false, out is not touched at all. Its old levels are neither written nor cut.
        std::size_t levels = 0; // levels of 'out' in use
        std::size_t fields = 0; // fields of the last of them
        if (kept) {
            if (out.levels.empty())
                out.levels.emplace_back();
            levels = 1;
        }
        // Runs only when the struct ends normally. It trims the reused tree to the levels and
        // fields this message filled.
        auto cut = [&] {
            if (!kept)
                return;
            out.levels[levels - 1].resize(fields);
            out.levels.resize(levels);
        };
        // Field ids are compared within a part only, so lastId restarts at each part.
        std::size_t parts = 1;
        long lastId = -1;
        // The target for values that are read but not kept, so their bytes are still consumed and
        // checked.
        Field scratch;
        for (;;) {
            std::uint8_t first;
            if (!byte(first))
                return false;
            const std::uint8_t type = first & 0x1f;
            if (type == 0) {
                cut();
                return true;
            }
            if (type == 1) {
                if (parts >= kMaxLevels)
                    return fail("more than " + std::to_string(kMaxLevels) + " base parts in one struct");
                ++parts;
                // Trims the finished level, then reuses the tree's next level if it has one or
                // appends a new one.
                if (keep) {
                    out.levels[levels - 1].resize(fields);
                    if (out.levels.size() == levels)
                        out.levels.emplace_back();
                    ++levels;
                    fields = 0;
                }
                lastId = -1;
                continue;
            }
            // Ids 0 to 5 fit in the header byte. Id 6 means one more byte holds the id; id 7 means
            // two more bytes, low byte first.
            std::uint16_t id = first >> 5;
            if (id == 6) {
                std::uint8_t b;
                if (!byte(b))
                    return false;
                id = b;
                // For example, id 3 sent through escape 6 is accepted, only noted.
                if (id < 6)
                    note("field " + std::to_string(id) + " with a longer header than needed");
            } else if (id == 7) {
                std::uint8_t lo, hi;
                if (!byte(lo) || !byte(hi))
                    return false;
                id = static_cast<std::uint16_t>(lo | (hi << 8));
                if (id < 256)
                    note("field " + std::to_string(id) + " with a longer header than needed");
            }
            // Ids are expected to rise strictly within a part. Repeated or falling ids are kept
            // and only noted.
            if (static_cast<long>(id) <= lastId && keep)
                note("field id " + std::to_string(id) + " after " + std::to_string(lastId) + " in part "
                     + std::to_string(parts) + " of " + where());
            lastId = id;
            if (!clientWrites(type) && keep)
                note("wire type " + std::to_string(type) + " in field " + std::to_string(id) + " of " + where());
            // Writes over the existing field at this position when the reused level has one, else
            // appends.
            Field* field = &scratch;
            if (keep) {
                Level& level = out.levels[levels - 1];
                field = fields < level.size() ? &level[fields] : &level.emplace_back();
            }
            field->id = id;
            // Records the field for where(). The pop runs before the result is checked, so the
            // path stays balanced on failure too.
            if (!pushStep({false, id}))
                return false;
            const bool ok = readValue(static_cast<WireType>(type), field->value, depth);
            popStep();
            if (!ok)
                return false;
            if (keep)
                ++fields;
        }
    }

    bool readValue(WireType type, Value& out, int depth)
    {
        // Every value counts, including those inside unkept parts.
        if (++m_values > kMaxValues)
            return fail("more than " + std::to_string(kMaxValues) + " values in one message");
        if (m_values > kMaxKeptValues && keep && inBody) {
            keep = false;
            overBudget = true;
        }
        // Clears scalars left from a reused tree before the new value is read into it.
        reset(out, type);
        const std::uint8_t raw = static_cast<std::uint8_t>(type);
        // Valueless types consume no bytes.
        if (isValueless(raw))
            return true;
        switch (type) {
        case WireType::Bool: {
            std::uint8_t b;
            if (!byte(b))
                return false;
            // The byte is kept as it came; anything above 1 is only noted.
            if (b > 1 && keep)
                note("bool byte " + std::to_string(b) + " in " + where());
            out.u = b;
            return true;
        }
        case WireType::UInt8: {
            std::uint8_t b;
            if (!byte(b))
                return false;
            out.u = b;
            return true;
        }
        case WireType::Int8: {
            std::uint8_t b;
            if (!byte(b))
                return false;
            out.i = static_cast<std::int8_t>(b);
            return true;
        }
        // The widths are the most bytes a 16-, 32- or 64-bit varint needs. Longer ones are noted
        // and masked to the width.
        case WireType::UInt16:
            return varint(out.u, 3);
        case WireType::UInt32:
            return varint(out.u, 5);
        case WireType::UInt64:
            return varint(out.u, 10);
        case WireType::Int16:
        case WireType::Int32:
        case WireType::Int64: {
            const int width = type == WireType::Int16 ? 3 : type == WireType::Int32 ? 5 : 10;
            std::uint64_t v;
            if (!varint(v, width))
                return false;
            // Zigzag decoding: 3 becomes -2 and 4 becomes 2.
            out.i = static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
            return true;
        }
        case WireType::Float: {
            if (!need(4))
                return false;
            float f;
            // The four bytes are taken in host byte order, and the float is widened to double.
            std::memcpy(&f, m_data + pos, 4);
            pos += 4;
            out.d = f;
            return true;
        }
        case WireType::Double: {
            if (!need(8))
                return false;
            std::memcpy(&out.d, m_data + pos, 8);
            pos += 8;
            return true;
        }
        case WireType::String:
        case WireType::WString: {
            std::uint64_t count;
            if (!varint(count, 5))
                return false;
            // A wstring's count is in 16-bit units, so it takes twice as many bytes. s holds those
            // raw bytes.
            const std::uint64_t bytes = type == WireType::WString ? count * 2 : count;
            // Checked before pos moves, so a short buffer gives NeedMore with pos unchanged for a
            // retry.
            if (!need(bytes))
                return false;
            const char* text = reinterpret_cast<const char*>(m_data + pos);
            pos += static_cast<std::size_t>(bytes);
            if (!keep)
                return true;
            out.s.assign(text, static_cast<std::size_t>(bytes));
            // A body string that begins with the message prefix may be the start of the next
            // message. It is only noted.
            if (inBody && type == WireType::String && out.s.compare(0, kNamePrefix.size(), kNamePrefix) == 0)
                note("a message name inside " + where() + ": the body before it may have been cut short");
            return true;
        }
        case WireType::Struct:
            return readStruct(out, depth + 1);
        case WireType::List:
        case WireType::Set:
            // Containers receive the same depth, and readContainer checks it and passes depth + 1
            // to its elements.
            return readContainer(out, depth, false);
        case WireType::Map:
            return readContainer(out, depth, true);
        default:
            // Only codes 0 and 1 reach here, since codes 2 to 18 have cases and 19 up returned
            // above.
            return fail("a stop byte where a value belongs in " + where());
        }
    }

    std::size_t values() const { return m_values; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_values = 0;
    // Where the decoder is: field ids and element indexes, made a text only for a note or error.
    // Each level of nesting adds at most a field and an element.
    struct Step {
        bool element;
        std::uint64_t n;
    };
    // Each nesting level pushes at most a field and an element, so twice kMaxNesting plus a
    // margin. pushStep fails beyond it.
    std::array<Step, 2 * kMaxNesting + 8> m_path;
    std::size_t m_depth = 0;

    bool pushStep(Step step)
    {
        if (m_depth == m_path.size())
            return fail("values nested deeper than " + std::to_string(m_path.size()));
        m_path[m_depth++] = step;
        return true;
    }
    void popStep() { --m_depth; }

    std::string where() const
    {
        // For example, field 3, element 2, field 1 read as "the message.3[2].1".
        std::string text = "the message";
        for (std::size_t n = 0; n < m_depth; ++n)
            text += m_path[n].element ? "[" + std::to_string(m_path[n].n) + "]" : "." + std::to_string(m_path[n].n);
        return text;
    }

    // A value about to be read as 'type', as a fresh one would be; a struct keeps its levels and
    // a container its elements for the reader to write over.
    static void reset(Value& value, WireType type)
    {
        // Keeps a struct's levels and a container's elements, with their capacity, for the reader
        // to overwrite.
        value.type = type;
        value.u = 0;
        value.i = 0;
        value.d = 0;
        value.s.clear();
        value.elementType = WireType::Stop;
        value.keyType = WireType::Stop;
        value.count = 0;
        if (type != WireType::Struct)
            value.levels.clear();
        if (type != WireType::List && type != WireType::Set && type != WireType::Map)
            value.elements.clear();
    }

    void note(std::string text)
    {
        // At most kMaxNotes are kept; the rest are only counted for finish's summary.
        if (notes.size() < kMaxNotes)
            notes.push_back(std::move(text));
        else
            ++droppedNotes;
    }

    bool fail(std::string text)
    {
        // Every caller returns false at once, so this text describes the failure that stopped
        // decoding.
        error = std::move(text);
        state = State::Bad;
        return false;
    }

    bool need(std::uint64_t count)
    {
        // pos never exceeds m_size, so the subtraction cannot wrap.
        if (count <= m_size - pos)
            return true;
        // A request that could never fit in a message fails outright rather than waiting. Testing
        // count first keeps pos + count from overflowing.
        if (count > kMaxMessageBytes || pos + count > kMaxMessageBytes)
            return fail("a value of " + std::to_string(count) + " bytes in " + where() + ", more than a message may hold");
        state = State::NeedMore;
        // For example, pos 10 with a 4-byte read in a 12-byte span gives needed 14.
        needed = pos + static_cast<std::size_t>(count);
        return false;
    }

    bool byte(std::uint8_t& b)
    {
        if (!need(1))
            return false;
        b = m_data[pos++];
        return true;
    }

    bool varint(std::uint64_t& value, int width)
    {
        // Little-endian base 128: 7 bits per byte, with the high bit set on every byte but the
        // last. For example, 0xAC 0x02 gives 44 + 2 × 128 = 300.
        value = 0;
        for (int n = 0;; ++n) {
            if (n == 10)
                return fail("a varint longer than 10 bytes in " + where());
            std::uint8_t b;
            if (!byte(b))
                return false;
            if (n < 10)
                value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * n);
            if (b < 0x80) {
                if (n + 1 > width && keep)
                    note("a varint of " + std::to_string(n + 1) + " bytes in " + where());
                // Drops bits above 32 or 16 bits from over-long encodings.
                if (width == 5)
                    value &= 0xffffffffu;
                else if (width == 3)
                    value &= 0xffffu;
                return true;
            }
        }
    }

    // The layout is a key type byte (maps only), an element type byte, a varint count, then the
    // elements. Map elements alternate key and value.
    bool readContainer(Value& out, int depth, bool isMap)
    {
        if (depth > kMaxNesting)
            return fail("containers nested deeper than " + std::to_string(kMaxNesting));
        std::uint8_t keyByte = 0;
        if (isMap && !byte(keyByte))
            return false;
        std::uint8_t elementByte;
        if (!byte(elementByte))
            return false;
        std::uint64_t count;
        if (!varint(count, 5))
            return false;
        const std::uint8_t typeBytes[2] = {keyByte, elementByte};
        // The loop starts at the key byte only for maps.
        for (const std::uint8_t* at = isMap ? typeBytes : typeBytes + 1; at != typeBytes + 2; ++at) {
            const std::uint8_t b = *at;
            if ((b & 0xe0) && keep)
                note("container type byte " + std::to_string(b) + " with high bits set in " + where());
            // A stop or part marker as an element type can never be read, so the container is
            // malformed.
            if ((b & 0x1f) < 2)
                return fail("a container of stop bytes in " + where());
            if (!clientWrites(b & 0x1f) && keep)
                note("container element type " + std::to_string(b & 0x1f) + " in " + where());
        }
        out.keyType = static_cast<WireType>(keyByte & 0x1f);
        out.elementType = static_cast<WireType>(elementByte & 0x1f);
        if (isMap && (out.keyType != WireType::String || out.elementType != WireType::String) && keep)
            note("a map that is not string to string in " + where());
        const bool valuelessKeys = isValueless(keyByte & 0x1f);
        // With no bytes per element, only the count is kept, and the elements are cleared.
        if (isValueless(elementByte & 0x1f) && (!isMap || valuelessKeys)) {
            // Nothing follows for any element: keep the count only.
            out.elements.clear();
            out.count = static_cast<std::uint32_t>(count);
            return true;
        }
        // A map's count is in entries, each read as two values.
        const std::uint64_t total = isMap ? count * 2 : count;
        // Every element takes at least one byte, and a map entry at least one for the side that
        // has a value: never reserve more than what has arrived.
        const std::size_t size = isMap ? 0 : fixedSize(out.elementType);
        const std::uint64_t least = isMap && (valuelessKeys || isValueless(elementByte & 0x1f)) ? count : total;
        // Requires a lower bound of bytes to be present before anything is reserved. For example,
        // 1000 doubles need 8000 bytes, and 50 strings need at least 50. The cap above
        // kMaxMessageBytes makes a huge count fail in need() instead of overflowing.
        if (!need(size ? total * size : std::min<std::uint64_t>(least, kMaxMessageBytes + 1)))
            return false;
        // Fixed-size lists longer than kInlineElements stay as one byte string. Their bytes were
        // checked just above.
        if (size && count > kInlineElements) {
            // Kept as its bytes: one value, however long.
            out.elements.clear();
            return readPacked(out, static_cast<std::size_t>(count), size);
        }
        // Elements of a reused list are written over; those left over are cut off at the end.
        const bool kept = keep;
        std::size_t used = 0;
        if (kept && out.elements.capacity() < total)
            out.elements.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, m_size - pos)));
        Value scratch;
        for (std::uint64_t n = 0; n < total; ++n) {
            // A map's key and value share their entry's index in the path.
            if (!pushStep({true, isMap ? n / 2 : n}))
                return false;
            const WireType type = isMap && n % 2 == 0 ? out.keyType : out.elementType;
            Value* element = &scratch;
            if (keep)
                element = used < out.elements.size() ? &out.elements[used] : &out.elements.emplace_back();
            const bool ok = readValue(type, *element, depth + 1);
            popStep();
            if (!ok)
                return false;
            if (keep)
                ++used;
        }
        // Cuts off elements left over from an earlier, longer list.
        if (kept)
            out.elements.resize(used);
        return true;
    }

    bool readPacked(Value& out, std::size_t count, std::size_t size)
    {
        // The caller has already confirmed that count × size bytes are present.
        const char* bytes = reinterpret_cast<const char*>(m_data + pos);
        pos += count * size;
        if (!keep)
            return true;
        if (out.elementType == WireType::Bool) {
            const auto* end = reinterpret_cast<const std::uint8_t*>(bytes) + count;
            const auto* odd = std::find_if(reinterpret_cast<const std::uint8_t*>(bytes), end,
                                           [](std::uint8_t b) { return b > 1; });
            // Only the first bool byte above 1 is noted, with its index in the path.
            if (odd != end && pushStep({true, static_cast<std::uint64_t>(odd - reinterpret_cast<const std::uint8_t*>(bytes))})) {
                note("bool byte " + std::to_string(*odd) + " in " + where());
                popStep();
            }
        }
        out.s.assign(bytes, count * size);
        out.count = static_cast<std::uint32_t>(count);
        return true;
    }
};

void finish(Decoder& decoder, DecodedMessage& result)
{
    result.notes = std::move(decoder.notes);
    result.values = decoder.values();
    if (decoder.droppedNotes != 0)
        result.notes.push_back("and " + std::to_string(decoder.droppedNotes) + " more notes");
    if (decoder.overBudget)
        result.notes.push_back("more than " + std::to_string(kMaxKeptValues)
                               + " values in the message: those beyond were read, not kept");
    if (decoder.state == Decoder::State::NeedMore) {
        result.status = DecodedMessage::Status::NeedMore;
        // At least one byte past where decoding stopped, so a caller always asks for more than it
        // has.
        result.needed = std::max(decoder.needed, decoder.pos + 1);
    } else if (decoder.state == Decoder::State::Bad) {
        result.status = DecodedMessage::Status::Malformed;
        result.error = decoder.error;
    } else {
        result.status = DecodedMessage::Status::Complete;
        // Bytes taken by this message. Bytes after it belong to the next one.
        result.consumed = decoder.pos;
    }
}

void writeRaw(std::string& out, const void* data, std::size_t size)
{
    // The value's bytes are written in host byte order, as the decoder reads them.
    out.append(static_cast<const char*>(data), size);
}

std::string hex(const std::string& bytes)
{
    // Two lower-case hex digits per byte, high nibble first.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::optional<std::string> unhex(const QString& text)
{
    // toLatin1 turns characters outside Latin-1 into '?', which then fails the hex-digit check. An
    // odd length also fails.
    const QByteArray latin = text.toLatin1();
    if (latin.size() % 2 != 0)
        return std::nullopt;
    for (char c : latin)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return QByteArray::fromHex(latin).toStdString();
}

bool isUnsignedType(WireType t)
{
    return t == WireType::Bool || t == WireType::UInt8 || t == WireType::UInt16 || t == WireType::UInt32 || t == WireType::UInt64;
}

bool isSignedType(WireType t)
{
    return t == WireType::Int8 || t == WireType::Int16 || t == WireType::Int32 || t == WireType::Int64;
}

QJsonValue integerJson(long double v, const std::string& decimal)
{
    // Magnitudes up to 2^53 are exact as doubles and are written as numbers. For example, 2^53 + 1
    // becomes the string "9007199254740993".
    if (std::fabs(v) <= 9007199254740992.0L)
        return QJsonValue(static_cast<double>(v));
    return QJsonValue(QString::fromStdString(decimal));
}

QJsonValue floatingJson(double v, bool single)
{
    // JSON has no NaN or infinity, so they become strings that floatingFromJson reads back.
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (single)
        return shortestFloat(static_cast<float>(v));
    return v;
}

QJsonValue bareJson(const Value& value);

QJsonArray levelsJson(const Value& value)
{
    QJsonArray levels;
    // One array per level, and in each an object per field: its toJson members plus "id".
    for (const Level& level : value.levels) {
        QJsonArray fields;
        for (const Field& field : level) {
            QJsonObject object = toJson(field.value);
            object.insert(QStringLiteral("id"), field.id);
            fields.append(object);
        }
        levels.append(fields);
    }
    return levels;
}

// A value without its type name: a scalar as itself, containers and structs as objects.
QJsonValue bareJson(const Value& value)
{
    QJsonObject object = toJson(value);
    object.remove(QStringLiteral("t"));
    // A scalar's object holds only "v" once "t" is gone, so the bare value is returned.
    if (object.size() == 1 && object.contains(QStringLiteral("v")))
        return object.value(QStringLiteral("v"));
    return object;
}

std::optional<std::uint64_t> unsignedFromJson(const QJsonValue& json)
{
    if (json.isDouble()) {
        const double d = json.toDouble();
        // 2^64 and above do not fit (the literal 2^64 - 1 would round up to 2^64).
        if (d < 0 || d != std::floor(d) || d >= 18446744073709551616.0)
            return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    // true and false are taken as 1 and 0. Any other kind is read as decimal text, and text that
    // does not parse gives nullopt.
    if (json.isBool())
        return json.toBool() ? 1 : 0;
    bool ok = false;
    const std::uint64_t v = json.toString().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(v) : std::nullopt;
}

std::optional<std::int64_t> signedFromJson(const QJsonValue& json)
{
    if (json.isDouble()) {
        const double d = json.toDouble();
        // -2^63 fits, 2^63 does not.
        if (d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    // Bools are not accepted here. Their text is empty, so the parse fails.
    bool ok = false;
    const std::int64_t v = json.toString().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(v) : std::nullopt;
}

std::optional<double> floatingFromJson(const QJsonValue& json)
{
    if (json.isDouble())
        return json.toDouble();
    const QString text = json.toString();
    // Besides plain numbers, only the three strings floatingJson writes are accepted; numeric text
    // is rejected.
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

std::optional<Value> bareFromJson(WireType type, const QJsonValue& json, QString* error, int depth);

std::optional<Value> typedFromJson(WireType type, const QJsonObject& object, QString* error, int depth)
{
    auto fail = [&](const QString& text) -> std::optional<Value> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Bounds the recursion through nested structs and containers.
    if (depth > kMaxNesting)
        return fail(QStringLiteral("nested too deep"));
    Value value;
    value.type = type;
    const QJsonValue v = object.value(QStringLiteral("v"));
    const std::uint8_t raw = static_cast<std::uint8_t>(type);
    // Valueless types need no "v".
    if (isValueless(raw))
        return value;
    if (isUnsignedType(type)) {
        const auto u = unsignedFromJson(v);
        if (!u)
            return fail(QStringLiteral("not an unsigned number: %1").arg(wireTypeName(type)));
        value.u = *u;
        return value;
    }
    if (isSignedType(type)) {
        const auto i = signedFromJson(v);
        if (!i)
            return fail(QStringLiteral("not a signed number: %1").arg(wireTypeName(type)));
        value.i = *i;
        return value;
    }
    switch (type) {
    case WireType::Float:
    case WireType::Double: {
        const auto d = floatingFromJson(v);
        if (!d)
            return fail(QStringLiteral("not a number: %1").arg(wireTypeName(type)));
        // A float is rounded to float precision, as it would be after a trip over the wire.
        value.d = type == WireType::Float ? static_cast<double>(static_cast<float>(*d)) : *d;
        return value;
    }
    case WireType::String:
    case WireType::WString: {
        // "hex" wins over "v". A wstring given as "v" is stored as the string's UTF-16 units in
        // host byte order.
        if (object.contains(QStringLiteral("hex"))) {
            const auto bytes = unhex(object.value(QStringLiteral("hex")).toString());
            if (!bytes)
                return fail(QStringLiteral("bad hex text"));
            value.s = *bytes;
        } else if (v.isString()) {
            if (type == WireType::String) {
                value.s = v.toString().toStdString();
            } else {
                const QString text = v.toString();
                value.s.assign(reinterpret_cast<const char*>(text.utf16()), static_cast<std::size_t>(text.size()) * 2);
            }
        } else {
            return fail(QStringLiteral("a string needs \"v\" or \"hex\""));
        }
        return value;
    }
    case WireType::Struct: {
        const QJsonValue levels = object.value(QStringLiteral("levels"));
        // A struct needs at least one level, so levels.front() is always there for readers.
        if (!levels.isArray() || levels.toArray().isEmpty())
            return fail(QStringLiteral("a struct needs a non-empty \"levels\" array"));
        for (const QJsonValue& levelJson : levels.toArray()) {
            if (!levelJson.isArray())
                return fail(QStringLiteral("a struct level must be an array"));
            Level level;
            for (const QJsonValue& fieldJson : levelJson.toArray()) {
                const QJsonObject fieldObject = fieldJson.toObject();
                const QJsonValue id = fieldObject.value(QStringLiteral("id"));
                // An id must be a whole number in the range writeFieldHeader can send.
                if (!id.isDouble() || id.toDouble() < 0 || id.toDouble() > 65535 || id.toDouble() != std::floor(id.toDouble()))
                    return fail(QStringLiteral("a field needs an \"id\" from 0 to 65535"));
                const auto fieldType = wireTypeFromName(fieldObject.value(QStringLiteral("t")).toString());
                // Stop and part markers cannot be field types.
                if (!fieldType || *fieldType == WireType::Stop || *fieldType == WireType::StopBase)
                    return fail(QStringLiteral("unknown field type \"%1\"").arg(fieldObject.value(QStringLiteral("t")).toString()));
                auto fieldValue = typedFromJson(*fieldType, fieldObject, error, depth + 1);
                if (!fieldValue)
                    return std::nullopt;
                level.push_back({static_cast<std::uint16_t>(id.toInt()), std::move(*fieldValue)});
            }
            value.levels.push_back(std::move(level));
        }
        return value;
    }
    case WireType::List:
    case WireType::Set:
    case WireType::Map: {
        const bool isMap = type == WireType::Map;
        const auto elementType = wireTypeFromName(object.value(isMap ? QStringLiteral("vt") : QStringLiteral("et")).toString());
        const auto keyType = isMap ? wireTypeFromName(object.value(QStringLiteral("kt")).toString()) : std::optional<WireType>(WireType::Stop);
        // Element and key types must not be stop codes.
        if (!elementType || !keyType || static_cast<int>(*elementType) < 2 || (isMap && static_cast<int>(*keyType) < 2))
            return fail(QStringLiteral("a container needs its element types"));
        value.elementType = *elementType;
        value.keyType = *keyType;
        // For valueless element types, only the count "n" is read.
        if (isValueless(static_cast<std::uint8_t>(*elementType)) && (!isMap || isValueless(static_cast<std::uint8_t>(*keyType)))) {
            value.count = static_cast<std::uint32_t>(object.value(QStringLiteral("n")).toInt());
            return value;
        }
        // A missing "v" gives an empty container. Map pairs are stored flat, key then value.
        for (const QJsonValue& element : v.toArray()) {
            if (isMap) {
                const QJsonArray pair = element.toArray();
                if (pair.size() != 2)
                    return fail(QStringLiteral("a map entry must be a [key, value] pair"));
                auto key = bareFromJson(*keyType, pair.at(0), error, depth + 1);
                auto mapped = bareFromJson(*elementType, pair.at(1), error, depth + 1);
                if (!key || !mapped)
                    return std::nullopt;
                value.elements.push_back(std::move(*key));
                value.elements.push_back(std::move(*mapped));
            } else {
                auto item = bareFromJson(*elementType, element, error, depth + 1);
                if (!item)
                    return std::nullopt;
                value.elements.push_back(std::move(*item));
            }
        }
        return value;
    }
    default:
        return fail(QStringLiteral("unknown type"));
    }
}

std::optional<Value> bareFromJson(WireType type, const QJsonValue& json, QString* error, int depth)
{
    // Elements may be given bare or as objects. The type comes from the container, so "t" is never
    // needed.
    if (json.isObject())
        return typedFromJson(type, json.toObject(), error, depth);
    QJsonObject object;
    object.insert(QStringLiteral("v"), json);
    return typedFromJson(type, object, error, depth);
}

} // namespace

bool Value::operator==(const Value& o) const
{
    if (type != o.type)
        return false;
    switch (type) {
    case WireType::Float:
    case WireType::Double:
        // NaN equals NaN here, so values compare equal after a round trip.
        return (d == o.d) || (std::isnan(d) && std::isnan(o.d));
    case WireType::String:
    case WireType::WString:
        return s == o.s;
    case WireType::Struct:
        return levels == o.levels;
    case WireType::List:
    case WireType::Set:
    case WireType::Map:
        if (elementType != o.elementType || keyType != o.keyType)
            return false;
        // A packed list and one with element Values compare element by element, through listSize
        // and elementAt.
        if (isPacked(*this) || isPacked(o)) {
            const std::size_t n = listSize(*this);
            if (n != listSize(o))
                return false;
            for (std::size_t k = 0; k < n; ++k)
                if (elementAt(*this, k) != elementAt(o, k))
                    return false;
            return true;
        }
        // The count decides only for lists of valueless elements, whose elements are empty.
        return elements == o.elements && count == o.count;
    default:
        return isSignedType(type) ? i == o.i : u == o.u;
    }
}

namespace {

void decodeMessage(const char* data, std::size_t size, bool keepBody, DecodedMessage& result)
{
    // Clears the outcome but not header and body, whose trees readStruct overwrites in place.
    result.status = DecodedMessage::Status::NeedMore;
    result.consumed = 0;
    result.needed = 0;
    result.type.clear();
    result.notes.clear();
    result.error.clear();
    Decoder decoder(data, size);
    // The header is always kept, whatever keepBody says.
    if (!decoder.readStruct(result.header, 0))
        return finish(decoder, result);

    // A successful kept readStruct always leaves at least one level.
    const Level& headerFields = result.header.levels.front();
    const Field* typeField = findField(headerFields, 0);
    if (typeField && typeField->value.type == WireType::String)
        result.type = typeField->value.s;
    // The type must start with the prefix and have at least one more character; the bare prefix is
    // rejected.
    if (result.type.compare(0, kNamePrefix.size(), kNamePrefix) != 0 || result.type.size() == kNamePrefix.size()) {
        decoder.state = Decoder::State::Bad;
        decoder.error = result.type.empty() ? "bytes that are no message header"
                                            : "a message header with the type \"" + result.type + "\"";
        return finish(decoder, result);
    }
    // Extra header fields or parts are accepted, only noted.
    if (result.header.levels.size() != 1 || headerFields.size() != 1)
        decoder.notes.push_back("a message header with more than its Type");

    decoder.inBody = true;
    decoder.keep = keepBody;
    // The body's result is not checked here; finish reads the decoder's state.
    decoder.readStruct(result.body, 0);
    finish(decoder, result);
}

} // namespace

DecodedMessage decodeMessage(const char* data, std::size_t size)
{
    DecodedMessage result;
    decodeMessage(data, size, true, result);
    return result;
}

void decodeMessage(const char* data, std::size_t size, DecodedMessage& into)
{
    // Reuses the trees already in 'into', so repeated decodes keep their allocations.
    decodeMessage(data, size, true, into);
}

// Walks and checks the whole body, giving status, consumed and needed, but keeps no body values.
// Most notes are skipped too, since they need keep.
DecodedMessage scanMessage(const char* data, std::size_t size)
{
    DecodedMessage result;
    decodeMessage(data, size, false, result);
    return result;
}

// Reads a lone struct with no header, so type stays empty. The body's value budget applies.
DecodedMessage decodeStruct(const char* data, std::size_t size)
{
    DecodedMessage result;
    Decoder decoder(data, size);
    decoder.inBody = true;
    decoder.readStruct(result.body, 0);
    finish(decoder, result);
    return result;
}

// Looks for a byte 0x09, which is field id 0 with type 9 (string), the header's type field. The
// next byte, the name length, must be a single-byte varint longer than the prefix. Then come the
// prefix bytes, as many as have arrived. It returns size when nothing matches.
std::size_t findHeaderStart(const char* data, std::size_t size, std::size_t from)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    for (std::size_t p = from; p < size; ++p) {
        if (bytes[p] != 0x09)
            continue;
        if (p + 1 < size && (bytes[p + 1] <= kNamePrefix.size() || bytes[p + 1] >= 0x80))
            continue;
        const std::size_t available = std::min(kNamePrefix.size(), size - std::min(size, p + 2));
        if (std::memcmp(data + std::min(size, p + 2), kNamePrefix.data(), available) == 0)
            return p;
    }
    return size;
}

void writeVarint(std::string& out, std::uint64_t value)
{
    // Mirrors Decoder::varint. For example, 300 is written as 0xAC 0x02.
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void writeFieldHeader(std::string& out, std::uint16_t id, WireType type)
{
    const auto t = static_cast<std::uint8_t>(type);
    // Picks the shortest form the decoder accepts without a note. For example, id 300 with type t
    // gives 0xe0|t, 0x2c, 0x01.
    if (id <= 5) {
        out += static_cast<char>((id << 5) | t);
    } else if (id <= 255) {
        out += static_cast<char>(0xc0 | t);
        out += static_cast<char>(id);
    } else {
        out += static_cast<char>(0xe0 | t);
        out += static_cast<char>(id & 0xff);
        out += static_cast<char>(id >> 8);
    }
}

void writeValue(std::string& out, const Value& value)
{
    switch (value.type) {
    case WireType::Bool:
    case WireType::UInt8:
        out += static_cast<char>(value.u & 0xff);
        return;
    case WireType::Int8:
        out += static_cast<char>(value.i & 0xff);
        return;
    case WireType::UInt16:
    case WireType::UInt32:
    case WireType::UInt64:
        writeVarint(out, value.u);
        return;
    case WireType::Int16:
    case WireType::Int32:
    case WireType::Int64:
        // Zigzag encoding puts small magnitudes first. For example, -2 becomes 3 and 2 becomes 4.
        writeVarint(out, (static_cast<std::uint64_t>(value.i) << 1) ^ static_cast<std::uint64_t>(value.i >> 63));
        return;
    case WireType::Float: {
        const float f = static_cast<float>(value.d);
        writeRaw(out, &f, 4);
        return;
    }
    case WireType::Double:
        writeRaw(out, &value.d, 8);
        return;
    case WireType::String:
        writeVarint(out, value.s.size());
        out += value.s;
        return;
    case WireType::WString:
        // The count is in 16-bit units, so s must hold an even number of bytes.
        writeVarint(out, value.s.size() / 2);
        out += value.s;
        return;
    case WireType::Struct: {
        if (value.levels.empty()) {
            // A struct with no levels is written as just its end byte, the same bytes as one empty
            // level.
            out += '\0';
            return;
        }
        for (std::size_t n = 0; n < value.levels.size(); ++n) {
            for (const Field& field : value.levels[n]) {
                writeFieldHeader(out, field.id, field.value.type);
                writeValue(out, field.value);
            }
            // Parts are separated by 1 and the last one ends with 0, as readStruct expects.
            out += n + 1 < value.levels.size() ? '\x01' : '\0';
        }
        return;
    }
    case WireType::List:
    case WireType::Set:
        out += static_cast<char>(value.elementType);
        if (isPacked(value)) {
            // The raw bytes go out as stored. The count says how many elements they hold.
            writeVarint(out, value.count);
            out += value.s;
            return;
        }
        // Valueless elements send only their count.
        writeVarint(out, isValueless(static_cast<std::uint8_t>(value.elementType)) ? value.count : value.elements.size());
        for (const Value& element : value.elements)
            writeValue(out, element);
        return;
    case WireType::Map:
        out += static_cast<char>(value.keyType);
        out += static_cast<char>(value.elementType);
        // The count is in entries, so half the stored values.
        writeVarint(out, isValueless(static_cast<std::uint8_t>(value.keyType)) && isValueless(static_cast<std::uint8_t>(value.elementType))
                             ? value.count : value.elements.size() / 2);
        for (const Value& element : value.elements)
            writeValue(out, element);
        return;
    default:
        return; // value-less types
    }
}

std::string encodeMessage(const std::string& type, const Value& body)
{
    std::string out;
    // An empty type writes a header with no fields, which decodeMessage rejects.
    if (!type.empty()) {
        writeFieldHeader(out, 0, WireType::String);
        writeVarint(out, type.size());
        out += type;
    }
    out += '\0';
    // The body goes out without a type byte, since decodeMessage reads it directly as a struct.
    writeValue(out, body);
    return out;
}

Value structValue(std::vector<Level> levels)
{
    Value v;
    v.type = WireType::Struct;
    v.levels = std::move(levels);
    // Always at least one level, as levelsJson and decodeMessage expect.
    if (v.levels.empty())
        v.levels.emplace_back();
    return v;
}

Value boolValue(bool b)
{
    Value v;
    v.type = WireType::Bool;
    v.u = b ? 1 : 0;
    return v;
}

Value uintValue(WireType type, std::uint64_t u)
{
    Value v;
    v.type = type;
    v.u = u;
    return v;
}

Value intValue(WireType type, std::int64_t i)
{
    Value v;
    v.type = type;
    v.i = i;
    return v;
}

Value floatValue(float f)
{
    Value v;
    v.type = WireType::Float;
    v.d = f;
    return v;
}

Value doubleValue(double d)
{
    Value v;
    v.type = WireType::Double;
    v.d = d;
    return v;
}

Value stringValue(std::string s)
{
    Value v;
    v.type = WireType::String;
    v.s = std::move(s);
    return v;
}

Value listValue(WireType elementType, std::vector<Value> elements)
{
    Value v;
    v.type = WireType::List;
    v.elementType = elementType;
    v.elements = std::move(elements);
    return v;
}

Value nullableValue(Value element)
{
    const WireType type = element.type;
    std::vector<Value> elements;
    elements.push_back(std::move(element));
    // A nullable is a list of one element of that element's type; nullableElement reads it back.
    return listValue(type, std::move(elements));
}

Value mapValue(WireType keyType, WireType valueType, std::vector<Value> keysAndValues)
{
    Value v;
    v.type = WireType::Map;
    v.keyType = keyType;
    v.elementType = valueType;
    v.elements = std::move(keysAndValues);
    return v;
}

const Field* findField(const Level& level, std::uint16_t id)
{
    // The first field with the id wins when ids repeat.
    for (const Field& field : level)
        if (field.id == id)
            return &field;
    return nullptr;
}

const Level* levelOf(const Value& value, std::size_t index)
{
    if (value.type != WireType::Struct || index >= value.levels.size())
        return nullptr;
    return &value.levels[index];
}

std::optional<double> asDouble(const Value* value)
{
    if (value && (value->type == WireType::Double || value->type == WireType::Float))
        return value->d;
    return std::nullopt;
}

std::optional<std::uint64_t> asUnsigned(const Value* value)
{
    // Bool shares the unsigned storage in u but is not returned as a number.
    if (value && isUnsignedType(value->type) && value->type != WireType::Bool)
        return value->u;
    return std::nullopt;
}

std::optional<std::int64_t> asSigned(const Value* value)
{
    if (value && isSignedType(value->type))
        return value->i;
    return std::nullopt;
}

std::optional<bool> asBool(const Value* value)
{
    if (value && value->type == WireType::Bool)
        return value->u != 0;
    return std::nullopt;
}

std::optional<std::string> asString(const Value* value)
{
    if (value && value->type == WireType::String)
        return value->s;
    return std::nullopt;
}

const Value* nullableElement(const Value* value)
{
    if (value && value->type == WireType::List && value->elements.size() == 1)
        return &value->elements.front();
    return nullptr;
}

std::size_t listSize(const Value& list)
{
    if (isPacked(list))
        return list.count;
    return list.type == WireType::Map ? list.elements.size() / 2 : list.elements.size();
}

Value elementAt(const Value& list, std::size_t n)
{
    // Values with elements go through vector::at, which throws for a bad index.
    if (!isPacked(list))
        return list.elements.at(n);
    const std::size_t size = fixedSize(list.elementType);
    // Also throws when s holds fewer bytes than the count claims.
    if (n >= list.count || (n + 1) * size > list.s.size())
        throw std::out_of_range("element " + std::to_string(n) + " of a list of " + std::to_string(list.count));
    const char* at = list.s.data() + n * size;
    switch (list.elementType) {
    case WireType::Float: {
        float f;
        std::memcpy(&f, at, sizeof f);
        return floatValue(f);
    }
    case WireType::Double: {
        double d;
        std::memcpy(&d, at, sizeof d);
        return doubleValue(d);
    }
    case WireType::Int8:
        return intValue(WireType::Int8, static_cast<std::int8_t>(*at));
    default:
        return uintValue(list.elementType, static_cast<std::uint8_t>(*at));
    }
}

std::optional<double> numberAt(const Value& list, std::size_t n)
{
    if (n >= listSize(list))
        return std::nullopt;
    // Gives nullopt for an index past the end or a non-floating element.
    if (!isPacked(list))
        return asDouble(&list.elements[n]);
    const Value element = elementAt(list, n);
    return asDouble(&element);
}

QString wireTypeName(WireType type)
{
    static const char* const names[] = {"stop", "stopbase", "bool", "uint8", "uint16", "uint32", "uint64",
                                        "float", "double", "string", "struct", "list", "set", "map",
                                        "int8", "int16", "int32", "int64", "wstring"};
    const auto index = static_cast<std::uint8_t>(type);
    // Codes without a name become "type" plus the code.
    if (index < sizeof names / sizeof names[0])
        return QLatin1String(names[index]);
    return QStringLiteral("type%1").arg(index);
}

std::optional<WireType> wireTypeFromName(const QString& name)
{
    // Searches all 32 five-bit codes, so a name like "type25" also resolves.
    for (int n = 0; n < 32; ++n)
        if (wireTypeName(static_cast<WireType>(n)) == name)
            return static_cast<WireType>(n);
    return std::nullopt;
}

QJsonObject toJson(const Value& value)
{
    QJsonObject object;
    object.insert(QStringLiteral("t"), wireTypeName(value.type));
    switch (value.type) {
    case WireType::Bool:
        object.insert(QStringLiteral("v"), value.u != 0);
        break;
    case WireType::UInt8:
    case WireType::UInt16:
    case WireType::UInt32:
    case WireType::UInt64:
        object.insert(QStringLiteral("v"), integerJson(value.u, std::to_string(value.u)));
        break;
    case WireType::Int8:
    case WireType::Int16:
    case WireType::Int32:
    case WireType::Int64:
        object.insert(QStringLiteral("v"), integerJson(value.i, std::to_string(value.i)));
        break;
    case WireType::Float:
    case WireType::Double:
        object.insert(QStringLiteral("v"), floatingJson(value.d, value.type == WireType::Float));
        break;
    case WireType::String: {
        const QByteArray bytes = QByteArray::fromStdString(value.s);
        const QString text = QString::fromUtf8(bytes);
        // Bytes that survive a UTF-8 round trip are shown as text; anything else goes out as
        // "hex".
        if (text.toUtf8() == bytes)
            object.insert(QStringLiteral("v"), text);
        else
            object.insert(QStringLiteral("hex"), QString::fromStdString(hex(value.s)));
        break;
    }
    case WireType::WString:
        object.insert(QStringLiteral("hex"), QString::fromStdString(hex(value.s)));
        break;
    case WireType::Struct:
        object.insert(QStringLiteral("levels"), levelsJson(value));
        break;
    case WireType::List:
    case WireType::Set:
    case WireType::Map: {
        const bool isMap = value.type == WireType::Map;
        if (isMap)
            object.insert(QStringLiteral("kt"), wireTypeName(value.keyType));
        object.insert(isMap ? QStringLiteral("vt") : QStringLiteral("et"), wireTypeName(value.elementType));
        QJsonArray elements;
        const bool packed = isPacked(value);
        const std::size_t step = isMap ? 2 : 1;
        const std::size_t stored = packed ? value.count : value.elements.size();
        // Counted in stored values, so a map's limit is doubled to cover pairs.
        const std::size_t shown = std::min<std::size_t>(stored, kJsonElementLimit * step);
        for (std::size_t n = 0; n + step <= shown; n += step) {
            if (isMap)
                elements.append(QJsonArray{bareJson(value.elements[n]), bareJson(value.elements[n + 1])});
            else
                elements.append(bareJson(packed ? elementAt(value, n) : value.elements[n]));
        }
        object.insert(QStringLiteral("v"), elements);
        const bool countOnly = isValueless(static_cast<std::uint8_t>(value.elementType))
                               && (!isMap || isValueless(static_cast<std::uint8_t>(value.keyType)));
        const std::size_t total = countOnly ? value.count : stored / step;
        // "n" appears only when not every element is shown, or the list is count-only.
        if (total != static_cast<std::size_t>(elements.size()))
            object.insert(QStringLiteral("n"), static_cast<double>(total));
        break;
    }
    default:
        break;
    }
    return object;
}

QJsonObject structToJson(const Value& value)
{
    QJsonObject object;
    object.insert(QStringLiteral("levels"), levelsJson(value));
    return object;
}

namespace {

// The JSON text of scalars is put together in a small buffer and appended at once.
template <std::size_t N>
char* put(char* at, const char (&text)[N])
{
    // Copies the literal without its terminating NUL.
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

// Quoted names in the same order as wireTypeName's table.
const std::string_view kTypeNames[] = {"\"stop\"", "\"stopbase\"", "\"bool\"", "\"uint8\"", "\"uint16\"",
                                       "\"uint32\"", "\"uint64\"", "\"float\"", "\"double\"", "\"string\"",
                                       "\"struct\"", "\"list\"", "\"set\"", "\"map\"", "\"int8\"", "\"int16\"",
                                       "\"int32\"", "\"int64\"", "\"wstring\""};

void appendTypeName(std::string& out, WireType type)
{
    const auto index = static_cast<std::uint8_t>(type);
    if (index < std::size(kTypeNames))
        out.append(kTypeNames[index]);
    else
        json::appendString(out, wireTypeName(type));
}

// An integer as a number while a double holds it exactly, else as its decimal text in quotes
// (at most kIntegerRoom characters).
constexpr std::size_t kIntegerRoom = 22;
template <class Integer>
char* writeInteger(char* at, Integer v)
{
    // Small integer types are always exact. Wider ones are exact within ±2^53, as in integerJson.
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    bool exact = true;
    if constexpr (std::is_signed_v<Integer>)
        exact = v >= -static_cast<std::int64_t>(kExact) && v <= static_cast<std::int64_t>(kExact);
    else if constexpr (sizeof(Integer) == 8)
        exact = v <= kExact;
    if (exact)
        return std::to_chars(at, at + 20, v).ptr;
    *at++ = '"';
    at = std::to_chars(at, at + 20, v).ptr;
    *at++ = '"';
    return at;
}

// At most json::kNumberRoom characters.
char* writeFloating(char* at, double v, bool single)
{
    if (std::isnan(v))
        return put(at, "\"nan\"");
    if (std::isinf(v))
        return v > 0 ? put(at, "\"inf\"") : put(at, "\"-inf\"");
    return json::writeNumber(at, single ? shortestFloat(static_cast<float>(v)) : v);
}

void appendLevels(std::string& out, const Value& value);

// The members of toJson's object in its key order; 'id' is a field's, 'typed' adds "t", 'bare'
// writes a lone "v" as the value itself.
void appendValue(std::string& out, const Value& value, const std::uint16_t* id, bool bare)
{
    // Keys go out in alphabetical order, the order QJsonObject keeps, so the text matches toJson's
    // serialization.
    const bool typed = !bare;
    auto key = [&out](std::string_view name, bool& first) {
        if (!first)
            out.push_back(',');
        first = false;
        out.push_back('"');
        out.append(name);
        out.append("\":", 2);
    };
    auto idMember = [&](bool& first) {
        if (id) {
            key("id", first);
            char text[kIntegerRoom];
            out.append(text, static_cast<std::size_t>(writeInteger(text, *id) - text));
        }
    };
    auto typeMember = [&](bool& first) {
        if (typed) {
            key("t", first);
            appendTypeName(out, value.type);
        }
    };
    bool first = true;
    switch (value.type) {
    case WireType::Bool:
    case WireType::UInt8:
    case WireType::UInt16:
    case WireType::UInt32:
    case WireType::UInt64:
    case WireType::Int8:
    case WireType::Int16:
    case WireType::Int32:
    case WireType::Int64:
    case WireType::Float:
    case WireType::Double: {
        // {"id":65535,"t":"uint64","v":"18446744073709551615"} at the most.
        char text[64 + json::kNumberRoom];
        char* at = text;
        // With neither an id nor a type, a scalar is written bare.
        if (id || typed) {
            at = put(at, "{");
            if (id) {
                at = put(at, "\"id\":");
                at = writeInteger(at, *id);
                *at++ = ',';
            }
            if (typed) {
                at = put(at, "\"t\":");
                const std::string_view name = kTypeNames[static_cast<std::uint8_t>(value.type)];
                std::memcpy(at, name.data(), name.size());
                at += name.size();
                *at++ = ',';
            }
            at = put(at, "\"v\":");
        }
        if (value.type == WireType::Bool)
            at = value.u != 0 ? put(at, "true") : put(at, "false");
        else if (isUnsignedType(value.type))
            at = writeInteger(at, value.u);
        else if (isSignedType(value.type))
            at = writeInteger(at, value.i);
        else
            at = writeFloating(at, value.d, value.type == WireType::Float);
        if (id || typed)
            *at++ = '}';
        out.append(text, static_cast<std::size_t>(at - text));
        return;
    }
    case WireType::String: {
        // As toJson: QString reads such bytes only up to a NUL.
        const bool asHex = value.type == WireType::String
                           && (value.s.find('\0') != std::string::npos || !json::isValidUtf8(value.s));
        // A bare string without an id that can be shown as text is written as the JSON string
        // alone.
        const bool lone = bare && !id && !asHex;
        if (!lone)
            out.push_back('{');
        if (asHex) {
            key("hex", first);
            json::appendString(out, hex(value.s));
        }
        if (!lone) {
            idMember(first);
            typeMember(first);
            if (!asHex)
                key("v", first);
        }
        if (!asHex)
            json::appendString(out, value.s);
        if (!lone)
            out.push_back('}');
        return;
    }
    case WireType::WString:
        out.push_back('{');
        key("hex", first);
        json::appendString(out, hex(value.s));
        idMember(first);
        typeMember(first);
        out.push_back('}');
        return;
    case WireType::Struct:
        out.push_back('{');
        idMember(first);
        key("levels", first);
        appendLevels(out, value);
        typeMember(first);
        out.push_back('}');
        return;
    case WireType::List:
    case WireType::Set:
    case WireType::Map: {
        const bool isMap = value.type == WireType::Map;
        const bool packed = isPacked(value);
        const std::size_t step = isMap ? 2 : 1;
        const std::size_t stored = packed ? value.count : value.elements.size();
        const std::size_t shown = std::min<std::size_t>(stored, kJsonElementLimit * step);
        const bool countOnly = isValueless(static_cast<std::uint8_t>(value.elementType))
                               && (!isMap || isValueless(static_cast<std::uint8_t>(value.keyType)));
        const std::size_t total = countOnly ? value.count : stored / step;
        out.push_back('{');
        if (!isMap) {
            key("et", first);
            appendTypeName(out, value.elementType);
        }
        idMember(first);
        if (isMap) {
            key("kt", first);
            appendTypeName(out, value.keyType);
        }
        // "n" is written when not every element is shown. Here shown is counted in entries.
        if (total != shown / step) {
            key("n", first);
            json::appendNumber(out, static_cast<double>(total));
        }
        typeMember(first);
        key("v", first);
        out.push_back('[');
        for (std::size_t n = 0; n + step <= shown; n += step) {
            if (n > 0)
                out.push_back(',');
            if (isMap) {
                out.push_back('[');
                appendValue(out, value.elements[n], nullptr, true);
                out.push_back(',');
                appendValue(out, value.elements[n + 1], nullptr, true);
                out.push_back(']');
            } else if (packed) {
                appendValue(out, elementAt(value, n), nullptr, true);
            } else {
                appendValue(out, value.elements[n], nullptr, true);
            }
        }
        out.push_back(']');
        if (isMap) {
            key("vt", first);
            appendTypeName(out, value.elementType);
        }
        out.push_back('}');
        return;
    }
    default:
        out.push_back('{');
        idMember(first);
        typeMember(first);
        out.push_back('}');
        return;
    }
}

void appendLevels(std::string& out, const Value& value)
{
    // The same array of levels of field objects as levelsJson, each field with its "id".
    out.push_back('[');
    for (std::size_t l = 0; l < value.levels.size(); ++l) {
        if (l > 0)
            out.push_back(',');
        out.push_back('[');
        const Level& level = value.levels[l];
        for (std::size_t f = 0; f < level.size(); ++f) {
            if (f > 0)
                out.push_back(',');
            appendValue(out, level[f].value, &level[f].id, false);
        }
        out.push_back(']');
    }
    out.push_back(']');
}

} // namespace

void appendStructJson(std::string& out, const Value& value)
{
    // Writes the same shape as structToJson.
    out.append("{\"levels\":");
    appendLevels(out, value);
    out.push_back('}');
}

std::optional<Value> valueFromJson(const QJsonObject& object, QString* error)
{
    const auto type = wireTypeFromName(object.value(QStringLiteral("t")).toString());
    // The type must be named and must not be a stop or part marker.
    if (!type || static_cast<int>(*type) < 2) {
        if (error)
            *error = QStringLiteral("unknown type \"%1\"").arg(object.value(QStringLiteral("t")).toString());
        return std::nullopt;
    }
    return typedFromJson(*type, object, error, 0);
}

std::optional<Value> structFromJson(const QJsonObject& object, QString* error)
{
    // "t" is not required; the object is read as a struct.
    return typedFromJson(WireType::Struct, object, error, 0);
}

} // namespace orlex_standin
