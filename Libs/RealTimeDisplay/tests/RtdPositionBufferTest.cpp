// The position ring buffer: frame checks, the keep flag, the ring's wrap, the counters and the
// exact dump and discard texts.
#include "PositionDatagram.h"

#include "RealTimeDisplay/RtdPositionBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvtest::PositionFix;
using corvtest::positionDatagram;

namespace {

// Keeps each write as its own string, so tests can check both how the text is split and the joined
// result.
class TextSink : public IRtdTextSink
{
public:
    void write(const char* szText) override { texts.emplace_back(szText); }
    std::string joined() const
    {
        std::string all;
        for (const std::string& text : texts)
            all += text;
        return all;
    }
    std::vector<std::string> texts;
};

// Passes the array's size as the datagram length.
bool store(CRtdPositionBuffer& buffer, const QByteArray& datagram)
{
    return buffer.store(datagram.constData(), datagram.size());
}

PositionFix fixAt(std::uint32_t nTimeMs)
{
    PositionFix fix;
    fix.nTimeMs = nTimeMs;
    // Latitude equals the time, so either field shows which datagram a record came from.
    fix.nLatitude = static_cast<std::int32_t>(nTimeMs);
    return fix;
}

} // namespace

// Each case gets a fresh buffer. 16 bytes fail isType, which needs more than 16. 17 bytes pass
// isType but are below 33. 32 bytes lack the keep-flag byte, and 33 bytes are just enough.
TEST(RtdPositionBuffer, FrameChecksDecideWhatIsStored)
{
    struct Case
    {
        const char* what;
        QByteArray datagram;
        bool bStored;
    };
    PositionFix p = fixAt(1000);
    p.cType = 'P';
    PositionFix other = fixAt(1000);
    other.cType = 'X';
    QByteArray noStx = positionDatagram(fixAt(1000));
    // Breaks the STX byte.
    noStx[0] = 0x01;
    const QByteArray full = positionDatagram(fixAt(1000));
    const std::vector<Case> cases{
        {"Q datagram", full, true},
        {"P datagram", positionDatagram(p), true},
        {"other type", positionDatagram(other), false},
        {"no STX", noStx, false},
        {"16 bytes", full.left(16), false},
        {"17 bytes, fields cut off", full.left(17), false},
        {"32 bytes, keep flag cut off", full.left(32), false},
        {"33 bytes, fields and flag", full.left(33), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRtdPositionBuffer buffer(40, "HED_POS_BUF", nullptr, 0);
        EXPECT_TRUE(store(buffer, c.datagram));
        EXPECT_EQ(buffer.size(), c.bStored ? 1u : 0u);
        EXPECT_EQ(buffer.storeCount(), c.bStored ? 1u : 0u);
    }
    CRtdPositionBuffer buffer(40, "HED_POS_BUF", nullptr, 0);
    // Both a null datagram and a negative length return true and store nothing.
    EXPECT_TRUE(buffer.store(nullptr, 50));
    EXPECT_TRUE(buffer.store(full.constData(), -5));
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(RtdPositionBuffer, DiscardsAreReportedOnlyWithFlagAndSink)
{
    QByteArray bad = positionDatagram(fixAt(1000));
    bad[1] = 'Z';
    TextSink sink;
    // The 23-character name is cut to 13 in the report header.
    CRtdPositionBuffer reporting(40, "A_VERY_LONG_BUFFER_NAME", &sink, CRtdBuffer::RTD_REPORT_DISCARDS);
    store(reporting, bad);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"\n", "\n*RTD: A_VERY_LONG_B: Buffer", "\n", "\n BAD FORMAT: Datagram Discarded."}));

    TextSink quiet;
    // A sink without RTD_REPORT_DISCARDS receives nothing.
    CRtdPositionBuffer silent(40, "HED_POS_BUF", &quiet, CRtdBuffer::RTD_DUMP_BUFFER);
    store(silent, bad);
    EXPECT_TRUE(quiet.texts.empty());
}

TEST(RtdPositionBuffer, ChecksumWhenSwitchedOn)
{
    const QByteArray good = positionDatagram(fixAt(1000));
    QByteArray bad = good;
    // Changes the low byte of the stored sum.
    bad[bad.size() - 2] = static_cast<char>(bad[bad.size() - 2] + 1);
    TextSink sink;
    CRtdPositionBuffer buffer(40, "HED_POS_BUF", &sink, CRtdBuffer::RTD_REPORT_DISCARDS);
    // The sum check is off by default, so the bad datagram is kept.
    store(buffer, bad); // the check is off
    EXPECT_EQ(buffer.size(), 1u);
    buffer.setCheckSum(true);
    // Now rejected with BAD CHECKSUM. The report pads the 11-character name to 13.
    store(buffer, bad);
    EXPECT_EQ(buffer.size(), 1u);
    EXPECT_EQ(sink.joined(), "\n\n*RTD: HED_POS_BUF  : Buffer\n\n BAD CHECKSUM: Datagram Discarded.");
    store(buffer, good);
    EXPECT_EQ(buffer.size(), 2u);

    // The sum and trailer checks never read outside a short datagram.
    const char tiny[3] = {0x02, 'Q', 0x00};
    // Under 4 bytes both checks return false before reading.
    EXPECT_FALSE(buffer.checkSum16(tiny, 3));
    EXPECT_FALSE(buffer.checkLengthTrailer(tiny, 3));
    EXPECT_FALSE(buffer.checkSum16(nullptr, 40));
    const char trailer[8] = {1, 2, 3, 4, 1, 2, 3, 4};
    EXPECT_TRUE(buffer.checkLengthTrailer(trailer, 8));
    // Length 7 compares bytes 3 to 6 with bytes 0 to 3, which differ.
    EXPECT_FALSE(buffer.checkLengthTrailer(trailer, 7));
}

TEST(RtdPositionBuffer, KeepFlagGatesStoringButNotTheTime)
{
    CRtdPositionBuffer buffer(40, "HED_POS_BUF", nullptr, 0);
    PositionFix unmarked = fixAt(5000);
    // 0x7F clears bit 7 of the keep-flag byte.
    unmarked.nDescriptor = 0x7F;
    store(buffer, positionDatagram(unmarked));
    EXPECT_EQ(buffer.lastTime(), 5000u);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.storeCount(), 0u);
    // Nothing was stored, so the count is still 0 and matches.
    EXPECT_FALSE(buffer.isDirty(0));
    store(buffer, positionDatagram(fixAt(6000)));
    EXPECT_EQ(buffer.lastTime(), 6000u);
    EXPECT_TRUE(buffer.isDirty(0));
    EXPECT_FALSE(buffer.isDirty(1));
}

TEST(RtdPositionBuffer, RingFillsThenOverwritesTheOldest)
{
    CRtdPositionBuffer buffer(40, "HED_POS_BUF", nullptr, 0);
    store(buffer, positionDatagram(fixAt(1000)));
    EXPECT_EQ(buffer.newest(), 0u);
    ASSERT_NE(buffer.slot(0), nullptr);
    EXPECT_EQ(buffer.slot(0)->m_nTime, 1000u);
    store(buffer, positionDatagram(fixAt(2000)));
    EXPECT_EQ(buffer.newest(), 1u);
    EXPECT_EQ(buffer.oldest(), 0u);
    ASSERT_NE(buffer.slot(1), nullptr);
    EXPECT_EQ(buffer.slot(1)->m_nTime, 2000u);

    // Stores 3 to 41 make 41 in all. The 41st overwrites slot 0, so oldest moves to 1 and newest
    // wraps to 0.
    for (std::uint32_t n = 3; n <= 41; ++n)
        store(buffer, positionDatagram(fixAt(n * 1000)));
    EXPECT_EQ(buffer.size(), 40u);
    EXPECT_EQ(buffer.storeCount(), 41u);
    EXPECT_EQ(buffer.oldest(), 1u);
    EXPECT_EQ(buffer.newest(), 0u);
    // Time 1000 was overwritten, so the oldest kept record is 2000.
    EXPECT_EQ(buffer.at(0)->m_nTime, 2000u);
    EXPECT_EQ(buffer.at(39)->m_nTime, 41000u);
    EXPECT_EQ(buffer.at(39)->m_nLatitude, 41000);
    // at(40) is past the size, and slot(40) is past the capacity.
    EXPECT_EQ(buffer.at(40), nullptr);
    EXPECT_EQ(buffer.slot(40), nullptr);

    // A reused record carries nothing of the one it replaced.
    PositionFix sparse = fixAt(42000);
    sparse.nHeading = 0;
    sparse.nSpeed = 0;
    sparse.nLatitude = 0;
    store(buffer, positionDatagram(sparse));
    // push clears a reused record, so the old latitude 41000 is gone.
    EXPECT_EQ(buffer.at(39)->m_nLatitude, 0);

    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.storeCount(), 0u);
    EXPECT_EQ(buffer.lastTime(), 0u);
    EXPECT_EQ(buffer.slot(0), nullptr);
    store(buffer, positionDatagram(fixAt(43000)));
    EXPECT_EQ(buffer.newest(), 0u);
    EXPECT_EQ(buffer.at(0)->m_nTime, 43000u);

    // A capacity of 0 becomes 1, and each store replaces the single record.
    CRtdPositionBuffer single(0, "ONE", nullptr, 0);
    EXPECT_EQ(single.capacity(), 1u);
    store(single, positionDatagram(fixAt(1000)));
    store(single, positionDatagram(fixAt(2000)));
    EXPECT_EQ(single.size(), 1u);
    EXPECT_EQ(single.at(0)->m_nTime, 2000u);
}

TEST(RtdPositionBuffer, DumpTexts)
{
    PositionFix fix;
    fix.nModel = 2040;
    fix.nDate = 20240102;
    fix.nTimeMs = 3723004;
    fix.nCount = 9;
    fix.nSerial = 17;
    // Stored as -1 and dumped as 4294967295.
    fix.nLatitude = -1;
    fix.nLongitude = 123456789;
    fix.nQuality = 0xFFFF;
    fix.nSpeed = 512;
    fix.nCourse = 9000;
    fix.nHeading = 18000;
    TextSink sink;
    CRtdPositionBuffer buffer(40, "HED_POS_BUF", &sink, CRtdBuffer::RTD_DUMP_BUFFER | CRtdBuffer::RTD_DUMP_RECORD);
    // An empty ring has no newest record, so only the summary prints. "HED_POS_BUF" is padded to
    // 12 characters, and the numbers are right-aligned in 9 columns.
    buffer.dump(); // empty: the summary only
    EXPECT_EQ(sink.joined(), "\n\n*RTD: HED_POS_BUF : Buffer\n\n Buf Size:            0\n Buf Cap:            40\n");
    sink.texts.clear();

    store(buffer, positionDatagram(fix));
    buffer.dump();
    // The record takes 15 writes (3 header, 11 fields, 1 closing) and the summary takes 6.
    EXPECT_EQ(sink.texts.size(), 15u + 6u);
    EXPECT_EQ(sink.joined(), "\n\n*RTD: HED_POS_BUF : Record: 0\n"
                             "\n Model Number:                 2040"
                             "\n Date:                     20240102"
                             "\n Time:                      3723004"
                             "\n Sequential Count:                9"
                             "\n Serial Number:                  17"
                             "\n Latitude:               4294967295"
                             "\n Longitude:               123456789"
                             "\n Position Quality:            65535"
                             "\n Vessel Speed:                  512"
                             "\n Vessel Course:                9000"
                             "\n Vessel Heading:              18000"
                             "\n"
                             "\n\n*RTD: HED_POS_BUF : Buffer\n\n Buf Size:            1\n Buf Cap:            40\n");
    sink.texts.clear();
    // Index 1 is past the size, and 0xFFFFFFFF is too. Neither prints.
    buffer.dumpRecord(1);
    buffer.dumpRecord(0xFFFFFFFFu);
    EXPECT_TRUE(sink.texts.empty());

    // No sink and no name: dump returns early and name() is never needed.
    CRtdPositionBuffer noSink(40, nullptr, nullptr, CRtdBuffer::RTD_DUMP_BUFFER | CRtdBuffer::RTD_DUMP_RECORD);
    store(noSink, positionDatagram(fix));
    noSink.dump(); // nothing to write to, and no name: no crash
}

TEST(RtdPositionBuffer, LogDataIsCutToItsBuffer)
{
    TextSink sink;
    CRtdBuffer off("LOGGER", &sink, 0);
    off.logData("%d", 1);
    EXPECT_TRUE(sink.texts.empty());

    CRtdBuffer on("LOGGER", &sink, CRtdBuffer::RTD_LOG_DATA);
    on.logData("x=%d", 7);
    ASSERT_EQ(sink.texts.size(), 1u);
    // "LOGGER" is padded to 12 characters after the prefix.
    EXPECT_EQ(sink.texts[0], "\n*RTD: LOGGER      ::logData(): x=7");
    const std::string strLong(5000, 'a');
    on.logData("%s", strLong.c_str());
    ASSERT_EQ(sink.texts.size(), 2u);
    // The 1024-byte array holds 1023 characters plus the terminator.
    EXPECT_EQ(sink.texts[1].size(), 1023u);
}

TEST(RtdPositionBuffer, NameAndValueChecks)
{
    CRtdBuffer buffer("B", nullptr, 0);
    QByteArray data(21, '\0');
    data[4] = 'S';
    data[5] = 'O';
    data[6] = 'N';
    data[7] = 'R';
    corvtest::putLe(data, 8, static_cast<std::uint32_t>(-42), 4);
    // Only "SONR" is compared, so the fifth character does not matter.
    EXPECT_TRUE(buffer.isNamed("SONRX", data.constData(), 21));
    EXPECT_FALSE(buffer.isNamed("SONA", data.constData(), 21));
    // 20 bytes is too short; isNamed needs more than 20.
    EXPECT_FALSE(buffer.isNamed("SONR", data.constData(), 20));
    // "SO" is padded with zeros, which differ from 'N' and 'R'.
    EXPECT_FALSE(buffer.isNamed("SO", data.constData(), 21)); // short names never read past their end
    EXPECT_TRUE(buffer.hasValueAt8(-42, data.constData(), 21));
    EXPECT_FALSE(buffer.hasValueAt8(-42, data.constData(), 20));
    // The base store counts even a null datagram.
    EXPECT_TRUE(buffer.store(nullptr, 0));
    EXPECT_EQ(buffer.storeCount(), 1u);
}
