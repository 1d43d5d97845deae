#include "wire.h"

#include "client_bytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace orlex_standin;
using clientbytes::Bytes;

namespace {

// Converts to std::string so that encoder output, which is a std::string, can be compared with
// bytes built as a QByteArray.
std::string str(const QByteArray& bytes)
{
    return bytes.toStdString();
}

DecodedMessage decode(const QByteArray& bytes)
{
    return decodeMessage(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

DecodedMessage decodeBody(const QByteArray& bytes)
{
    return decodeStruct(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// writeValue appends to out, so starting from an empty string gives just the encoding of value.
std::string encoded(const Value& value)
{
    std::string out;
    writeValue(out, value);
    return out;
}

TEST(WireDecode, SmallestClientMessageIsFortyBytes)
{
    const QByteArray bytes = Bytes()
                                 .hex("09 23")
                                 .raw("Tavrin.Dremm.Orlex.TerminateMessage")
                                 .hex("00 01 00")
                                 .raw("trailing");
    // The 2 leading bytes, the 35-character type name and the 3 body bytes make 40; the "trailing"
    // text stays unconsumed, so the decoder stops at the message boundary.
    const DecodedMessage m = decode(bytes);
    ASSERT_EQ(m.status, DecodedMessage::Status::Complete);
    EXPECT_EQ(m.consumed, 40u);
    EXPECT_EQ(m.type, "Tavrin.Dremm.Orlex.TerminateMessage");
    // An empty body still yields two levels, and both are empty.
    ASSERT_EQ(m.body.levels.size(), 2u);
    EXPECT_TRUE(m.body.levels[0].empty());
    EXPECT_TRUE(m.body.levels[1].empty());
    EXPECT_TRUE(m.notes.empty());
}

TEST(WireDecode, EveryShortPrefixNeedsMore)
{
    const QByteArray bytes = clientbytes::message(
        "CreateViewerMessage", Bytes().hex("01 01 31 82 80 80 2E 4D 09 09 01").text("k").text("v").hex("6B 09 01 00 00"));
    ASSERT_EQ(decode(bytes).status, DecodedMessage::Status::Complete);
    // Every cut from the empty input up to one byte short must ask for more, never Complete or
    // Malformed; a reader of a partial stream relies on this.
    for (int n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(decode(bytes.left(n)).status, DecodedMessage::Status::NeedMore) << n;
}

TEST(WireDecode, ValuesOfEveryWireType)
{
    const QByteArray body = Bytes()
                                .hex("02 01")                    // 0 bool true
                                .hex("25 AC 02")                 // 1 uint32 300
                                .hex("46 FF FF FF FF FF FF FF FF FF 01") // 2 uint64 max
                                .hex("70 03")                    // 3 int32 -2
                                .hex("91 80 89 7A")              // 4 int64 1000000
                                .hex("A7").f32(1.5f)             // 5 float
                                .hex("C8 06").f64(-0.25)         // 6 double
                                .hex("C9 07 03 61 62 63")        // 7 "abc"
                                .hex("CA 08 08").f64(2.0).hex("00") // 8 struct {X 2.0}
                                .hex("CB 09 06 02 65 66")        // 9 list<uint64> 101, 102
                                .hex("CD 0A 09 09 01 01 6B 01 76") // 10 map {"k": "v"}
                                .hex("CB 0B 0A 01 00")           // 11 nullable struct, empty
                                .hex("00");
    const DecodedMessage m = decodeBody(body);
    ASSERT_EQ(m.status, DecodedMessage::Status::Complete) << m.error;
    EXPECT_TRUE(m.notes.empty());
    // All twelve fields sit in level 0, and their ids equal their positions, so f[n] is field n.
    const Level& f = m.body.levels.at(0);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(asBool(&f[0].value), true);
    EXPECT_EQ(asUnsigned(&f[1].value), 300u);
    EXPECT_EQ(asUnsigned(&f[2].value), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(asSigned(&f[3].value), -2);
    EXPECT_EQ(asSigned(&f[4].value), 1000000);
    EXPECT_EQ(asDouble(&f[5].value), 1.5);
    EXPECT_EQ(asDouble(&f[6].value), -0.25);
    EXPECT_EQ(asString(&f[7].value), "abc");
    EXPECT_EQ(asDouble(&findField(f[8].value.levels.at(0), 0)->value), 2.0);
    ASSERT_EQ(f[9].value.elements.size(), 2u);
    // Lists and maps keep their values in elements; a map stores keys and values alternately, so
    // the one-pair map holds two.
    EXPECT_EQ(f[9].value.elements[1].u, 102u);
    ASSERT_EQ(f[10].value.elements.size(), 2u);
    EXPECT_EQ(f[10].value.elements[0].s, "k");
    EXPECT_EQ(f[10].value.elements[1].s, "v");
    ASSERT_NE(nullableElement(&f[11].value), nullptr);
    EXPECT_EQ(nullableElement(&f[11].value)->type, WireType::Struct);
    EXPECT_EQ(f[11].id, 11);
}

// Breaches that leave the message boundary known: decoded, with a note each.
TEST(WireDecode, BreachesAreNotedAndDecodingGoesOn)
{
    // Each case pairs a body with a fragment that must appear in its first note.
    struct Case {
        const char* name;
        QByteArray body;
        const char* note;
    };
    const Case cases[] = {
        {"ids not ascending", Bytes().hex("01 42 01 30 0E 00"), "field id 1 after 2"},
        {"repeated id", Bytes().hex("01 10 0E 10 0E 00"), "field id 0 after 0"},
        {"int8 never written", Bytes().hex("01 2E FF 00"), "wire type 14"},
        {"value-less type", Bytes().hex("01 13 30 0E 00"), "wire type 19"},
        {"bool byte 2", Bytes().hex("01 42 02 00"), "bool byte 2"},
        {"long header form", Bytes().hex("01 D0 01 0E 00"), "longer header"},
        {"overlong varint", Bytes().hex("01 10 80 80 80 80 80 00 00"), "varint of 6 bytes"},
        {"map not of strings", Bytes().hex("01 0D 09 10 01 01 61 02 00"), "not string to string"},
        {"element type high bits", Bytes().hex("01 0B E6 01 05 00"), "high bits"},
        {"message name in a body", Bytes().hex("01 09 13").raw("Tavrin.Dremm.Orlex."), "message name inside"},
    };
    for (const Case& c : cases) {
        // A terminating zero byte is added unless the body already ends with one, so each case is
        // a complete body.
        const DecodedMessage m = decodeBody(c.body.endsWith('\0') ? c.body : c.body + QByteArray(1, '\0'));
        ASSERT_EQ(m.status, DecodedMessage::Status::Complete) << c.name << ": " << m.error;
        ASSERT_FALSE(m.notes.empty()) << c.name;
        // Only the first note is checked; a breach may produce more.
        EXPECT_NE(m.notes.front().find(c.note), std::string::npos) << c.name << ": " << m.notes.front();
    }
    // The value-less field consumed nothing: the int32 after it was read as field 1.
    const DecodedMessage m = decodeBody(Bytes().hex("01 13 30 0E 00"));
    // Field 1 of level 1 holds 7 only if the value-less field before it consumed no bytes; any
    // byte it took would shift the int32 that follows.
    EXPECT_EQ(asSigned(&findField(m.body.levels.at(1), 1)->value), 7);
}

// Bytes that cannot be a message: the reader must give up rather than allocate or recurse.
TEST(WireDecode, MalformedInputIsRefusedWithoutAllocating)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool asMessage;
    };
    // The "nesting" case is forty copies of one byte and must be refused as Malformed rather than
    // recursed through.
    QByteArray deep;
    for (int n = 0; n < 40; ++n)
        deep += QByteArray::fromHex("0A");
    const Case cases[] = {
        {"no header", Bytes().hex("00 01 00"), true},
        {"foreign type", Bytes().hex("09 03").raw("abc").hex("00 01 00"), true},
        {"bare prefix", Bytes().hex("09 13").raw("Tavrin.Dremm.Orlex.").hex("00 01 00"), true},
        {"nesting", Bytes().raw(deep), false},
        {"base parts", Bytes().hex("01 01 01 01 01 01 01 01 01 00"), false},
        {"stop-typed list", Bytes().hex("0B 00 01 00"), false},
        {"varint of 11 bytes", Bytes().hex("05 80 80 80 80 80 80 80 80 80 80 00"), false},
        {"huge string", Bytes().hex("09 FF FF FF FF 0F"), false},
        {"huge double list", Bytes().hex("0B 08 FF FF FF FF 0F"), false},
        {"more structs than a message holds", Bytes().hex("0B 0A FF FF FF FF 0F 00"), false},
    };
    for (const Case& c : cases) {
        // asMessage picks the full-message decoder for the header cases and the body decoder for
        // the rest.
        const DecodedMessage m = c.asMessage ? decode(c.bytes) : decodeBody(c.bytes);
        EXPECT_EQ(m.status, DecodedMessage::Status::Malformed) << c.name;
        // A Malformed result always carries a reason in error.
        EXPECT_FALSE(m.error.empty()) << c.name;
    }
    // A large count of variable-size elements waits for its bytes instead of reserving them.
    EXPECT_EQ(decodeBody(Bytes().hex("0B 0A FF FF 3F 00")).status, DecodedMessage::Status::NeedMore);
}

TEST(WireDecode, MapsOfValuelessElementsAreCompleteWithoutMoreBytes)
{
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"keys and values without bytes", Bytes().hex("01 0D 13 14 05 30 0E 00")},
        {"a huge count of them", Bytes().hex("01 0D 13 14 FF FF FF FF 0F 30 0E 00")},
        {"values without bytes", Bytes().hex("01 0D 09 13 02 01 61 01 62 30 0E 00")},
        {"keys without bytes", Bytes().hex("01 0D 13 09 02 01 61 01 62 30 0E 00")},
    };
    for (const Case& c : cases) {
        // Elements that have no bytes of their own add nothing to the length, so even a huge count
        // ends without needing more input.
        const DecodedMessage m = decodeBody(c.body);
        ASSERT_EQ(m.status, DecodedMessage::Status::Complete) << c.name << ": " << m.error;
        // Finding 7 in field 1 of level 1 shows that the map consumed exactly its own header
        // bytes.
        EXPECT_EQ(asSigned(&findField(m.body.levels.at(1), 1)->value), 7) << c.name;
        // The tree writes back the same bytes.
        EXPECT_EQ(encoded(m.body), str(c.body.mid(1).prepend('\x01'))) << c.name;
    }
}

TEST(WireDecode, NotesOfOneMessageAreBounded)
{
    // A million fields out of order in one body of 4 MB.
    QByteArray body = Bytes().hex("01 30 0E");
    // The body is 3 + 2 * 1,000,000 + 1 = 2,000,004 bytes, and every appended pair of bytes is one
    // more field out of order, so without a cap each would earn a note.
    for (int n = 0; n < 1000000; ++n)
        body += QByteArray::fromHex("10 0E");
    body += '\0';
    const DecodedMessage m = decodeBody(body);
    ASSERT_EQ(m.status, DecodedMessage::Status::Complete) << m.error;
    // The whole body is consumed despite the caps, so bounding notes and kept values does not cut
    // decoding short.
    EXPECT_EQ(m.consumed, static_cast<std::size_t>(body.size()));
    // The notes, a count of the rest, and that values beyond the budget were not kept.
    ASSERT_EQ(m.notes.size(), kMaxNotes + 2);
    EXPECT_EQ(m.notes[kMaxNotes].rfind("and ", 0), 0u) << m.notes[kMaxNotes];
    EXPECT_NE(m.notes.back().find("not kept"), std::string::npos) << m.notes.back();
    ASSERT_EQ(m.body.levels.size(), 2u);
    // Kept values stop at kMaxKeptValues, yet more than half of that budget is still filled.
    EXPECT_LE(m.body.levels[1].size(), kMaxKeptValues);
    EXPECT_GT(m.body.levels[1].size(), kMaxKeptValues / 2);
}

// Builds count doubles rising by 1 from first; for example, doubles(3, 0.5) gives 0.5, 1.5 and
// 2.5.
QByteArray doubles(int count, double first)
{
    Bytes bytes;
    for (int n = 0; n < count; ++n)
        bytes.f64(first + n);
    return bytes;
}

// Long lists of fixed-size scalars are kept as their bytes and read like any other list.
TEST(WireDecode, LongNumberListsArePackedAndReadAsLists)
{
    struct Case {
        const char* name;
        QByteArray list; // type byte, count, elements
        std::size_t count;
        WireType elementType;
        double second; // element 1
    };
    Bytes floats, bools, signedBytes;
    // Floats rise by 0.5, so element 1 is 0.5; bools and int8 values alternate, so element 1 is
    // true and the byte FF, read as -1.
    for (int n = 0; n < 100; ++n) {
        floats.f32(0.5f * static_cast<float>(n));
        bools.hex(n % 2 ? "01" : "00");
        signedBytes.hex(n % 2 ? "FF" : "01");
    }
    const Case cases[] = {
        {"doubles", Bytes().hex("08 90 4E").raw(doubles(10000, -3.0)), 10000, WireType::Double, -2.0},
        {"floats", Bytes().hex("07 64").raw(floats), 100, WireType::Float, 0.5},
        {"bools", Bytes().hex("02 64").raw(bools), 100, WireType::Bool, 1},
        {"int8", Bytes().hex("0E 64").raw(signedBytes), 100, WireType::Int8, -1},
    };
    for (const Case& c : cases) {
        // Each list becomes field 0 of a body with one field.
        const QByteArray body = Bytes().hex("0B").raw(c.list).hex("00");
        const DecodedMessage m = decodeBody(body);
        ASSERT_EQ(m.status, DecodedMessage::Status::Complete) << c.name << ": " << m.error;
        const Value& list = m.body.levels.at(0).at(0).value;
        // An empty elements vector with a nonzero listSize shows that the list was packed and kept
        // as bytes.
        EXPECT_TRUE(list.elements.empty()) << c.name;
        ASSERT_EQ(listSize(list), c.count) << c.name;
        const Value second = elementAt(list, 1);
        EXPECT_EQ(second.type, c.elementType) << c.name;
        if (c.elementType == WireType::Int8)
            EXPECT_EQ(asSigned(&second), static_cast<std::int64_t>(c.second)) << c.name;
        else if (c.elementType == WireType::Bool)
            EXPECT_EQ(asBool(&second), c.second != 0) << c.name;
        else
            EXPECT_EQ(numberAt(list, 1), c.second) << c.name;
        // Index count is one past the end: numberAt reports it as nullopt, while elementAt throws
        // std::out_of_range.
        EXPECT_EQ(numberAt(list, c.count), std::nullopt) << c.name;
        EXPECT_THROW(elementAt(list, c.count), std::out_of_range) << c.name;
        // The same bytes come back, and the tree equals one with every element spelt out.
        EXPECT_EQ(encoded(m.body), str(body)) << c.name;
        std::vector<Value> spelt;
        for (std::size_t n = 0; n < c.count; ++n)
            spelt.push_back(elementAt(list, n));
        // Equality compares a packed list with a spelt-out one by element values; changing only
        // the last element must make them unequal.
        EXPECT_TRUE(list == listValue(c.elementType, spelt)) << c.name;
        spelt.back() = elementAt(list, 0);
        EXPECT_FALSE(list == listValue(c.elementType, spelt)) << c.name;
        // The log shows the first elements and the count, as for any list.
        const QJsonObject json = toJson(list);
        // The JSON log shows at most 1000 elements: 1000 of the 10000 doubles, and all 100 of each
        // other list.
        EXPECT_EQ(json.value("v").toArray().size(), std::min<int>(1000, static_cast<int>(c.count))) << c.name;
        EXPECT_EQ(json.value("v").toArray().at(1), toJson(second).value("v")) << c.name;
    }
    // A packed list of bools still notes a byte that is no bool.
    const DecodedMessage odd = decodeBody(Bytes().hex("0B 02 64").raw(QByteArray(99, '\0')).hex("07 00"));
    ASSERT_EQ(odd.status, DecodedMessage::Status::Complete);
    ASSERT_EQ(odd.notes.size(), 1u);
    EXPECT_NE(odd.notes[0].find("bool byte 7 in the message.0[99]"), std::string::npos) << odd.notes[0];
}

// The scan finds where a message ends, and how many bytes it needs, without building a tree.
TEST(WireDecode, ScanFindsTheEndAndWhatIsMissing)
{
    // 20000 doubles of 8 bytes each make 160000 bytes of list data.
    const QByteArray points = Bytes().hex("06 AC 02 01 0B 08 A0 9C 01").raw(doubles(20000, 0.5)).hex("00");
    const QByteArray bytes = clientbytes::message("AddToPointBufferMessage", points) + "next";
    const DecodedMessage whole = decode(bytes);
    const DecodedMessage scanned = scanMessage(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_EQ(scanned.status, DecodedMessage::Status::Complete) << scanned.error;
    EXPECT_EQ(scanned.consumed, whole.consumed);
    // consumed stops before the four bytes of "next" that follow the message.
    EXPECT_EQ(scanned.consumed, static_cast<std::size_t>(bytes.size()) - 4);
    EXPECT_EQ(scanned.type, "Tavrin.Dremm.Orlex.AddToPointBufferMessage");
    // The scan builds no tree, so body has no levels.
    EXPECT_TRUE(scanned.body.levels.empty());

    // Cut inside the list: nothing happens until all of it has arrived.
    const std::size_t listEnd = whole.consumed - 1;
    // Cuts one byte into the data, 1000 bytes short and one byte short all report needed as
    // listEnd, the whole list, rather than asking for one byte at a time.
    for (std::size_t cut : {listEnd - 160000 + 1, listEnd - 1000, listEnd - 1}) {
        const DecodedMessage part = scanMessage(bytes.constData(), cut);
        ASSERT_EQ(part.status, DecodedMessage::Status::NeedMore) << cut;
        EXPECT_EQ(part.needed, listEnd) << cut;
    }
    const DecodedMessage last = scanMessage(bytes.constData(), listEnd);
    ASSERT_EQ(last.status, DecodedMessage::Status::NeedMore);
    // Once the list is whole, only the body's final byte is missing, so needed becomes listEnd +
    // 1.
    EXPECT_EQ(last.needed, listEnd + 1);

    // A malformed body is refused by the scan with the decoder's reason.
    const QByteArray bad = clientbytes::message("AddToPointBufferMessage", Bytes().hex("01 0B 00 01 00"));
    const DecodedMessage refused = scanMessage(bad.constData(), static_cast<std::size_t>(bad.size()));
    EXPECT_EQ(refused.status, DecodedMessage::Status::Malformed);
    // The scan must give the same error text as a full decode.
    EXPECT_EQ(refused.error, decode(bad).error);
}

// Messages decoded one after another into one DecodedMessage come out as fresh decodes do, whatever
// the shape, the value kinds and the failures before them.
TEST(WireDecode, ReusedMessageDecodesAsAFreshOne)
{
    // point builds a struct of three doubles, the first two derived from x, to fill struct lists.
    auto fields = [](std::vector<Field> list) { return Level(std::move(list)); };
    auto point = [&](double x) {
        return structValue({fields({{0, doubleValue(x)}, {1, doubleValue(x + 1)}, {2, doubleValue(-3.5)}})});
    };
    std::vector<Value> manyDoubles;
    for (int n = 0; n < 100; ++n)
        manyDoubles.push_back(doubleValue(0.25 * n));

    // wide has three levels, nested structs, a map, a struct list and a packed double list; the
    // other trees differ in level count and in the kind found at each field id, so anything left
    // over from an earlier decode would show.
    const Value wide = structValue(
        {Level(),
         fields({{0, stringValue("a name")},
                 {1, uintValue(WireType::UInt64, 40000)},
                 {2, listValue(WireType::Struct, {point(1), point(2), point(3)})},
                 {3, mapValue(WireType::String, WireType::String,
                              {stringValue("k1"), stringValue("v1"), stringValue("k2"), stringValue("v2")})},
                 {4, listValue(WireType::Double, manyDoubles)}}),
         fields({{0, structValue({fields({{0, intValue(WireType::Int32, -7)}, {1, boolValue(true)}})})}})});
    // Fewer levels, other kinds in the same places, shorter lists (an empty one where a packed one was).
    const Value narrow = structValue(
        {Level(), fields({{0, intValue(WireType::Int32, 5)}, {1, stringValue("")},
                          {2, listValue(WireType::Struct, {point(9)})}, {3, mapValue(WireType::String, WireType::String, {})},
                          {4, listValue(WireType::Double, {})}})});
    const Value swapped = structValue(
        {fields({{0, listValue(WireType::Double, manyDoubles)},
                 {1, structValue({fields({{3, stringValue("Tavrin.Dremm.Orlex.inside")}})})},
                 {2, listValue(WireType::Double, {doubleValue(1.5), doubleValue(2.5)})},
                 {3, floatValue(0.5f)}})});
    const Value empty = structValue({Level(), Level()});

    const std::string wideBytes = encodeMessage("Tavrin.Dremm.Orlex.WideMessage", wide);
    // The inputs cover Complete, noted, NeedMore and Malformed results; wideBytes comes first and
    // last, so the largest shape is decoded after each of the others too.
    const std::vector<std::string> inputs = {
        wideBytes,
        encodeMessage("Tavrin.Dremm.Orlex.NarrowMessage", narrow),
        encodeMessage("Tavrin.Dremm.Orlex.SwappedMessage", swapped), // noted: a message name inside
        wideBytes.substr(0, wideBytes.size() / 2),                    // needs more, half a tree left
        encodeMessage("Tavrin.Dremm.Orlex.EmptyMessage", empty),
        str(Bytes().hex("09 03").raw("abc").hex("00")),                // no message header
        wideBytes,
    };
    // Forwards and backwards, so that every shape follows a larger and a smaller one.
    for (bool backwards : {false, true}) {
        // reused starts fresh for each direction and is then carried through all seven inputs.
        DecodedMessage reused;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const std::string& bytes = inputs[backwards ? inputs.size() - 1 - k : k];
            SCOPED_TRACE(testing::Message() << (backwards ? "backwards " : "forwards ") << k);
            const DecodedMessage fresh = decodeMessage(bytes.data(), bytes.size());
            decodeMessage(bytes.data(), bytes.size(), reused);
            ASSERT_EQ(reused.status, fresh.status);
            EXPECT_EQ(reused.type, fresh.type);
            EXPECT_EQ(reused.notes, fresh.notes);
            EXPECT_EQ(reused.error, fresh.error);
            EXPECT_EQ(reused.needed, fresh.needed);
            // consumed, header and body are compared only for Complete results.
            if (fresh.status != DecodedMessage::Status::Complete)
                continue;
            EXPECT_EQ(reused.consumed, fresh.consumed);
            EXPECT_EQ(reused.header, fresh.header);
            EXPECT_EQ(reused.body, fresh.body);
            std::string reusedText, freshText;
            // The JSON text is compared too, so the log line of a reused decode matches that of a
            // fresh one.
            appendStructJson(reusedText, reused.body);
            appendStructJson(freshText, fresh.body);
            EXPECT_EQ(reusedText, freshText);
        }
    }
}

TEST(WireDecode, HeaderStartIsFoundAfterJunkAndAtAPartialTail)
{
    const QByteArray good = clientbytes::versionMessage();
    const QByteArray junk = Bytes().hex("00 09 03 41 42 43 09 13 54 61 76");
    const QByteArray stream = junk + good;
    // The junk holds header-like fragments; the search passes them and returns the offset where
    // the real message starts.
    EXPECT_EQ(findHeaderStart(stream.constData(), stream.size(), 0), static_cast<std::size_t>(junk.size()));
    const QByteArray partial = junk + good.left(7);
    // A message cut after 7 bytes still reports its start, so a partial tail is kept to wait for
    // more bytes; this search begins at offset 1.
    EXPECT_EQ(findHeaderStart(partial.constData(), partial.size(), 1), static_cast<std::size_t>(junk.size()));
    // With no possible start within the first six junk bytes, the result is the length that was
    // passed.
    EXPECT_EQ(findHeaderStart(junk.constData(), 6, 0), 6u);
}

TEST(WireEncode, BytesOfTheProtocolExamples)
{
    // DestroyObjectMessage with Id 300, and with Id 0.
    EXPECT_EQ(encoded(structValue({Level(), {{0, uintValue(WireType::UInt64, 300)}}})), str(Bytes().hex("01 06 AC 02 00")));
    EXPECT_EQ(encoded(structValue({Level(), Level()})), str(Bytes().hex("01 00")));
    // A Color with R 1.0.
    EXPECT_EQ(encoded(structValue({{{0, floatValue(1.0f)}}})), str(Bytes().hex("07 00 00 80 3F 00")));
    // Field ids of one, two and three header bytes.
    EXPECT_EQ(encoded(structValue({{{5, boolValue(true)}, {6, structValue({})}, {300, intValue(WireType::Int32, -1)}}})),
              str(Bytes().hex("A2 01 CA 06 00 F0 2C 01 01 00")));
    // uint64 with all bits set, int64 of 1000000.
    EXPECT_EQ(encoded(structValue({{{0, uintValue(WireType::UInt64, ~0ull)}, {1, intValue(WireType::Int64, 1000000)}}})),
              str(Bytes().hex("06 FF FF FF FF FF FF FF FF FF 01 31 80 89 7A 00")));
    // A nullable string holding the empty text, a string-to-string map.
    EXPECT_EQ(encoded(structValue({{{2, nullableValue(stringValue(""))},
                                    {3, mapValue(WireType::String, WireType::String, {stringValue("a"), stringValue("b")})}}})),
              str(Bytes().hex("4B 09 01 00 6D 09 09 01 01 61 01 62 00")));
    // encodeMessage must add the same header that clientbytes::message builds for a client.
    EXPECT_EQ(encodeMessage("Tavrin.Dremm.Orlex.TerminatedMessage", structValue({Level(), Level()})),
              str(clientbytes::message("TerminatedMessage", Bytes().hex("01 00"))));
}

// Gathers edge values: -0.0, a NaN float, the top of each unsigned range, the int32 minimum, an
// int64 one past the range a double holds exactly, text that is invalid UTF-8 with a zero byte,
// nested lists and an infinite double.
Value everyKind()
{
    Value nested = structValue({{{0, doubleValue(-0.0)}}, {{1, floatValue(std::numeric_limits<float>::quiet_NaN())}}});
    return structValue({
        {},
        {{0, boolValue(true)}, {1, uintValue(WireType::UInt8, 255)}, {2, uintValue(WireType::UInt32, 4000000000u)},
         {3, uintValue(WireType::UInt64, 18446744073709551615ull)}, {4, intValue(WireType::Int32, -2147483647 - 1)},
         {5, intValue(WireType::Int64, -9007199254740993ll)}, {6, floatValue(0.1f)}, {7, doubleValue(1e300)},
         {8, stringValue("tekst \xc3\xa6")}, {9, stringValue(std::string("\xff\x00\x01", 3))}, {10, nested},
         {11, listValue(WireType::Struct, {nested, structValue({})})},
         {12, listValue(WireType::List, {listValue(WireType::Int32, {intValue(WireType::Int32, 3)})})},
         {13, mapValue(WireType::String, WireType::String, {stringValue("k"), stringValue("v")})},
         {14, listValue(WireType::Double, {doubleValue(std::numeric_limits<double>::infinity())})}},
    });
}

TEST(WireEncode, TreesSurviveBytesAndJson)
{
    const Value tree = everyKind();
    const std::string bytes = encodeMessage("Tavrin.Dremm.Orlex.X", tree);
    const DecodedMessage m = decodeMessage(bytes.data(), bytes.size());
    ASSERT_EQ(m.status, DecodedMessage::Status::Complete) << m.error;
    EXPECT_EQ(m.consumed, bytes.size());
    // The decoded body must compare equal to the tree, edge values included.
    EXPECT_TRUE(m.body == tree);

    QString error;
    // The JSON route back must give an equal tree as well.
    const std::optional<Value> back = structFromJson(structToJson(tree), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(*back == tree);
    // 64-bit values beyond what a JSON number holds travel as text; floats as their short form.
    const QJsonObject json = structToJson(tree);
    // Field ids here run from 0 without gaps, so the array index equals the id.
    const QJsonArray fields = json.value("levels").toArray().at(1).toArray();
    // uint64 max exceeds 2^53, so it travels as a decimal string.
    EXPECT_EQ(fields.at(3).toObject().value("v").toString(), QStringLiteral("18446744073709551615"));
    // The float 0.1f comes back from JSON as the double 0.1, not as the float's widened value.
    EXPECT_EQ(fields.at(6).toObject().value("v").toDouble(), 0.1);
    // The bytes FF, 00 and 01 are not UTF-8 text, so they are written as hex.
    EXPECT_EQ(fields.at(9).toObject().value("hex").toString(), QStringLiteral("ff0001"));
}

// The log writes a body's JSON text itself: it must be the bytes Qt writes for structToJson.
TEST(WireJson, BodyTextIsQtsCompactJson)
{
    // 1500 ints and a map of 2400 elements go past the 1000-element limit of the log, while 100
    // doubles and 70 bools stay under it.
    std::vector<Value> manyDoubles, manyInts, pairs, bools;
    for (int n = 0; n < 100; ++n)
        manyDoubles.push_back(doubleValue(n * 1e5 + 0.25));
    for (int n = 0; n < 1500; ++n)
        manyInts.push_back(intValue(WireType::Int32, -n));
    for (int n = 0; n < 1200; ++n) {
        pairs.push_back(uintValue(WireType::UInt16, static_cast<std::uint64_t>(n)));
        pairs.push_back(stringValue("v"));
    }
    for (int n = 0; n < 70; ++n)
        bools.push_back(boolValue(n % 3 == 0));
    // A value-less type given a count, an unknown type number, a WString and a Set are set up by
    // hand, since the value makers give other types.
    Value valueless = listValue(static_cast<WireType>(20), {});
    valueless.count = 7;
    Value unknownType;
    unknownType.type = static_cast<WireType>(25);
    Value wide = stringValue(std::string("a\0", 2));
    wide.type = WireType::WString;
    Value set = listValue(WireType::Int8, {intValue(WireType::Int8, -3)});
    set.type = WireType::Set;
    // Trees for string escapes (quote, backslash, slash, control characters, DEL, U+2028, a
    // four-byte character, a zero byte, an invalid sequence) and for number forms at the edges of
    // exponent notation and of 2^53.
    const Value trees[] = {
        everyKind(),
        structValue({}),
        structValue({{{7, listValue(WireType::Double, manyDoubles)}, {8, listValue(WireType::Int32, manyInts)}},
                     {{9, mapValue(WireType::UInt16, WireType::String, pairs)}, {10, listValue(WireType::Bool, bools)}}}),
        structValue({{{1, stringValue("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \xe2\x80\xa8 \xf0\x9f\x8c\x8a")},
                      {2, stringValue(std::string("a\0b", 3))}, {3, stringValue("\xc3\x28")},
                      {4, wide},
                      {5, valueless}, {6, unknownType}, {7, set}}}),
        structValue({{{0, doubleValue(-0.0)}, {1, doubleValue(1e-4)}, {2, doubleValue(9.99e-5)}, {3, doubleValue(1e21)},
                      {4, doubleValue(123456789012345678.0)}, {5, doubleValue(1e19)}, {6, doubleValue(-1e19)},
                      {7, uintValue(WireType::UInt64, 9007199254740992ull)}, {8, uintValue(WireType::UInt64, 9007199254740993ull)},
                      {9, floatValue(3.4e38f)}, {10, floatValue(-1.5e-40f)}, {11, doubleValue(1500000.5)},
                      {12, intValue(WireType::Int64, -9007199254740992ll)}, {13, intValue(WireType::Int64, -9007199254740993ll)},
                      {14, intValue(WireType::Int64, std::numeric_limits<std::int64_t>::min())},
                      {15, uintValue(WireType::UInt64, std::numeric_limits<std::uint64_t>::max())},
                      {16, doubleValue(-2848394305499268608.0)}, {17, doubleValue(99999999999999984.0)}}}),
    };
    // The hand-written text must match Qt's compact output byte for byte, so number formatting and
    // escapes follow what Qt chooses.
    for (const Value& tree : trees) {
        std::string text;
        appendStructJson(text, tree);
        EXPECT_EQ(text, str(QJsonDocument(structToJson(tree)).toJson(QJsonDocument::Compact)));
    }
}

// A numeric locale whose decimal mark is a comma, built with localedef into a folder of its own
// (none may be installed); false when localedef or its character map is missing.
bool useCommaDecimalLocale(const QTemporaryDir& dir)
{
    // The definition covers only LC_NUMERIC, with a comma (U+002C) as the decimal point and no
    // grouping.
    QFile source(dir.filePath("comma.def"));
    if (!source.open(QIODevice::WriteOnly))
        return false;
    source.write("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
    source.close();
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    // -c makes localedef write its output despite warnings; the character map named is ASCII, and
    // the result goes to dir/comma.
    localedef.start("localedef", {"-c", "-i", source.fileName(), "-f", "ANSI_X3.4-1968", dir.filePath("comma")});
    // The exit status is not checked; success is judged by whether the LC_NUMERIC file exists.
    localedef.waitForFinished();
    if (!QFileInfo::exists(dir.filePath("comma/LC_NUMERIC")))
        return false;
    // LOCPATH makes the C library look up locale names in the temporary folder, so "comma"
    // resolves to the one just built.
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    return std::setlocale(LC_NUMERIC, "comma") != nullptr;
}

// When it leaves scope it restores the "C" numeric locale and removes LOCPATH, so later tests in
// the same process run under the usual locale.
struct NumericLocaleBack {
    ~NumericLocaleBack()
    {
        std::setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
    }
};

// The desktop's locale reaches the C library through QApplication: float values read the same
// under any of them.
TEST(WireJson, FloatsDoNotDependOnTheNumericLocale)
{
    const Value tree = structValue({{{0, floatValue(0.5f)}, {1, floatValue(0.1f)}, {2, floatValue(-2.75e-3f)},
                                     {3, floatValue(3.4e38f)}, {4, floatValue(-1.5e-40f)}}});
    const double expected[] = {0.5, 0.1, -2.75e-3, 3.4e38, -1.5e-40};
    // The reference text is made under the starting locale, before the switch.
    std::string cText;
    appendStructJson(cText, tree);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared before the skip and the assertions, so the restore runs on every way out of the
    // test.
    const NumericLocaleBack back;
    if (!useCommaDecimalLocale(dir))
        GTEST_SKIP() << "no comma-decimal locale could be made (localedef and the locales data needed)";
    // Under a comma locale, strtod stops at the point and returns 0 for "0.5", which shows the
    // switch took effect.
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0) << "the locale does not read a point as decimal mark";

    const QJsonArray fields = structToJson(tree).value("levels").toArray().at(0).toArray();
    std::string text;
    appendStructJson(text, tree);
    ASSERT_EQ(fields.size(), 5);
    for (int n = 0; n < fields.size(); ++n)
        EXPECT_EQ(fields.at(n).toObject().value("v").toDouble(), expected[n]) << "field " << n;
    // The text made after the switch must equal the one made before it.
    EXPECT_EQ(text, cText);
}

TEST(WireJson, BadScriptsAreRefusedWithAReason)
{
    // Each script breaks one rule; among the numbers, 9223372036854775808 is 2^63, one past the
    // int64 maximum, -9223372036854777856 is the next double below -2^63 (doubles there lie 2048
    // apart), and 18446744073709551616 is 2^64.
    const char* scripts[] = {
        R"({"levels": 3})",
        R"({"levels": [[{"id": 0, "t": "nonsense", "v": 1}]]})",
        R"({"levels": [[{"id": 70000, "t": "bool", "v": true}]]})",
        R"({"levels": [[{"id": 0, "t": "uint32", "v": -1}]]})",
        R"({"levels": [[{"id": 0, "t": "int32", "v": 1.5}]]})",
        R"({"levels": [[{"id": 0, "t": "string", "hex": "abc"}]]})",
        R"({"levels": [[{"id": 0, "t": "list", "v": [1]}]]})",
        R"({"levels": [[{"id": 0, "t": "map", "kt": "string", "vt": "string", "v": [["a"]]}]]})",
        R"({"levels": [[{"id": 0, "t": "stop"}]]})",
        R"({"levels": [[{"id": 0, "t": "int64", "v": 9223372036854775808}]]})",
        R"({"levels": [[{"id": 0, "t": "int64", "v": -9223372036854777856}]]})",
        R"({"levels": [[{"id": 0, "t": "uint64", "v": 18446744073709551616}]]})",
        R"({"levels": [[{"id": 0, "t": "uint64", "v": 1e300}]]})",
    };
    for (const char* script : scripts) {
        QString error;
        // Every refusal must come with a non-empty reason.
        EXPECT_FALSE(structFromJson(QJsonDocument::fromJson(script).object(), &error)) << script;
        EXPECT_FALSE(error.isEmpty()) << script;
    }
    // The extremes that fit are taken.
    QString error;
    // -2^63 fits int64 exactly, and 18446744073709549568 is 2^64 - 2048, the largest double below
    // 2^64, so it fits uint64.
    EXPECT_TRUE(structFromJson(QJsonDocument::fromJson(R"({"levels": [[{"id": 0, "t": "int64", "v": -9223372036854775808}]]})").object(), &error)) << error.toStdString();
    EXPECT_TRUE(structFromJson(QJsonDocument::fromJson(R"({"levels": [[{"id": 0, "t": "uint64", "v": 18446744073709549568}]]})").object(), &error)) << error.toStdString();
}

} // namespace
