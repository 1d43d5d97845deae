// The bound of the log lines peers cause: each road has its own for the followed main station and
// one for all other hosts, and a count of held-back lines names its road and comes when the
// interval that held them back is over, not with some later line.
#include "QtAppFramework/PeerLineGate.h"

#include "QtAppFramework/LogConfig.h"
#include "QtAppFramework/LoggingManager.h"

#include "test_road_counts.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTime>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr int kLines = 3;

const PeerRoad s_aRoads[] = {PeerRoad::Control, PeerRoad::Positions, PeerRoad::Depths,  PeerRoad::Link,   PeerRoad::Events,
                             PeerRoad::Refusals, PeerRoad::Objects,  PeerRoad::Page,    PeerRoad::Routine};
const PeerSender s_aSenders[] = {PeerSender::Followed, PeerSender::Other};

// What a gate writes.
class Written {
public:
    CPeerLineGate::Writer writer()
    {
        return [this](const QString& strLine) {
            const std::lock_guard<std::mutex> oLock(m_oMutex);
            m_lstLines << strLine;
        };
    }
    QStringList lines() const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_lstLines;
    }

private:
    mutable std::mutex m_oMutex;
    QStringList m_lstLines;
};

int admitted(CPeerLineGate& oGate, PeerRoad eRoad, PeerSender eSender, int nLines)
{
    int nAdmitted = 0;
    for (int n = 0; n < nLines; ++n)
        nAdmitted += oGate.admit(eRoad, eSender) ? 1 : 0;
    return nAdmitted;
}

// Every road and sender flooded in turn: it meets its bound, and every other road and sender
// still gets its whole bound (the interval is long: the test needs no clock).
TEST(PeerLineGate, AFloodOfOneRoadOrSenderHoldsBackNoOther)
{
    for (const PeerRoad eFlooded : s_aRoads)
        for (const PeerSender eFloodedSender : s_aSenders) {
            SCOPED_TRACE(peerRoadText(eFlooded, eFloodedSender).toStdString());
            Written oWritten;
            CPeerLineGate oGate(kLines, 60000, oWritten.writer());
            EXPECT_EQ(admitted(oGate, eFlooded, eFloodedSender, 1000), kLines);
            for (const PeerRoad eRoad : s_aRoads)
                for (const PeerSender eSender : s_aSenders) {
                    if (eRoad == eFlooded && eSender == eFloodedSender)
                        continue;
                    EXPECT_EQ(admitted(oGate, eRoad, eSender, kLines + 1), kLines) << peerRoadText(eRoad, eSender).toStdString();
                }
            EXPECT_TRUE(oWritten.lines().isEmpty()) << "a count before the interval ended";
        }
}

// A burst on one road: once its interval is over the count comes by itself, with the road and
// sender, exactly once; the lines of another road let through meanwhile carry nothing of it.
TEST(PeerLineGate, AHeldBackCountNamesItsRoadAndComesWhenTheBurstEnds)
{
    constexpr int kIntervalMs = 300;
    constexpr int kSent = 10;
    Written oWritten;
    CPeerLineGate oGate(kLines, kIntervalMs, oWritten.writer());
    const int nAdmitted = admitted(oGate, PeerRoad::Positions, PeerSender::Other, kSent);
    EXPECT_EQ(admitted(oGate, PeerRoad::Events, PeerSender::Followed, kLines), kLines);
    EXPECT_GE(nAdmitted, kLines);
    ASSERT_LT(nAdmitted, kSent);
    ASSERT_TRUE(corvtest::waitUntil([&] { return !oWritten.lines().isEmpty(); }, 10000)) << "no count after the burst";
    // Three intervals more: nothing more to say.
    corvtest::waitUntil([] { return false; }, 3 * kIntervalMs);
    const QStringList lstCounts = oWritten.lines();
    // A busy machine may split the burst over two intervals: then each one is counted.
    ASSERT_LE(lstCounts.size(), 2) << lstCounts.join(QLatin1Char('\n')).toStdString();
    // "1 line" or "N lines".
    const auto count = [](int nHeld) {
        return QStringLiteral("... %1 %2 about positions from other hosts held back").arg(nHeld).arg(QLatin1String(nHeld == 1 ? "line" : "lines"));
    };
    int nCounted = 0;
    for (const QString& strLine : lstCounts) {
        nCounted += strLine.section(QLatin1Char(' '), 1, 1).toInt();
        EXPECT_EQ(strLine, count(strLine.section(QLatin1Char(' '), 1, 1).toInt()));
    }
    EXPECT_EQ(nAdmitted + nCounted, kSent);

    // A second burst is counted on its own.
    const int nAgain = admitted(oGate, PeerRoad::Positions, PeerSender::Other, kLines + 2);
    ASSERT_LT(nAgain, kLines + 2);
    ASSERT_TRUE(corvtest::waitUntil([&] { return oWritten.lines().size() > lstCounts.size(); }, 10000));
    EXPECT_EQ(oWritten.lines().last(), count(kLines + 2 - nAgain));
}

// What the bound keeps: peers that stay within it on every road at once, interval after interval,
// have every line written and nothing counted.
TEST(PeerLineGate, LinesWithinTheBoundAllPass)
{
    constexpr int kIntervalMs = 100;
    Written oWritten;
    CPeerLineGate oGate(kLines, kIntervalMs, oWritten.writer());
    for (int nInterval = 0; nInterval < 4; ++nInterval) {
        for (const PeerRoad eRoad : s_aRoads)
            for (const PeerSender eSender : s_aSenders)
                EXPECT_EQ(admitted(oGate, eRoad, eSender, kLines), kLines) << nInterval << " " << peerRoadText(eRoad, eSender).toStdString();
        // Past the end of the interval each road began with.
        corvtest::waitUntil([] { return false; }, kIntervalMs * 3 / 2);
    }
    EXPECT_TRUE(oWritten.lines().isEmpty()) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
}

// What Corv.log gets in an hour, on the gate's own clock, of a flood of 100 lines a second on every
// road from the followed station and from other hosts (taking turns over nAddresses addresses, none
// when 0): each line counted at its longest (a peer's text is cut at 300 characters, plus the
// line's own words and the log's prefix), each count as written, with the hosts and texts it
// names. Once the flood is over, a road gets its whole bound again within a few intervals.
qint64 floodHourBytes(int nAddresses, bool bEverNew = false, int nEveryMs = 10)
{
    // The roads whose lines the program gives the gate with their texts, each line at its longest
    // and of a kind of its own: 26 kinds in turn, or a kind (and class) never seen before.
    const auto textOf = [bEverNew](PeerRoad eRoad, int nStep) {
        if (eRoad != PeerRoad::Events && eRoad != PeerRoad::Routine)
            return QString();
        QString strWord;
        for (int n = bEverNew ? nStep : nStep % 26; strWord.isEmpty() || n > 0; n /= 26)
            strWord += QChar(u'A' + n % 26);
        return (strWord + QLatin1Char(' ')).repeated(20).left(40) + QString(410, QLatin1Char('x'));
    };
    constexpr qint64 kLongestLine = 450;
    constexpr qint64 kPrefix = 60;
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    qint64 nBytes = 0;
    CPeerLineGate oGate(20, 1000, [&nBytes](const QString& strLine) { nBytes += strLine.size() + kPrefix; },
                        [&tNow] { return tNow; });
    quint64 nWritten = 0;
    for (int nStep = 0; nStep < 3600 * 1000 / nEveryMs; ++nStep) {
        tNow += std::chrono::milliseconds(nEveryMs);
        // Addresses of the longest kind.
        const QString strAddress =
            nAddresses > 0 ? QStringLiteral("192.168.%1.%2").arg(100 + nStep % nAddresses / 100).arg(100 + nStep % nAddresses % 100) : QString();
        for (const PeerRoad eRoad : s_aRoads)
            for (const PeerSender eSender : s_aSenders) {
                const CPeerLineScope oScope(eRoad, eSender, strAddress);
                if (oGate.admit(eRoad, eSender, textOf(eRoad, nStep))) {
                    ++nWritten;
                    nBytes += kLongestLine + kPrefix;
                }
            }
    }
    const qint64 nHourBytes = nBytes;
    tNow += std::chrono::seconds(3);
    EXPECT_EQ(admitted(oGate, PeerRoad::Events, PeerSender::Followed, 20), 20);
    std::cout << nWritten << " lines, " << nHourBytes << " bytes in the hour from " << nAddresses << " addresses, " << (bEverNew ? "texts ever new, " : "")
              << 1000 / nEveryMs << " lines a second; " << nBytes << " with the counts once it ends" << std::endl;
    return nBytes;
}

constexpr qint64 kLogBytes = 4LL * 10 * 1024 * 1024;

// The four files of 10 MB of Corv.log keep at least 12 hours of a flood beyond the bound on every
// road. Before, the bound let 20 lines a second of each road and sender through for as long as
// the flood lasted: 35 MB an hour in the program.
TEST(PeerLineGate, AFloodOnEveryRoadKeepsTwelveHoursOfTheLog)
{
    EXPECT_LE(floodHourBytes(0) * 12, kLogBytes);
    // Texts never seen before, each kind ending at once: as many lines a second, and barely more
    // than the bound, so that the road holds few lines a second and names what ended.
    EXPECT_LE(floodHourBytes(0, true) * 12, kLogBytes);
    EXPECT_LE(floodHourBytes(0, true, 40) * 12, kLogBytes);
}

// The same flood with the other hosts' lines from more addresses than a count names: each road's
// count of other hosts names kNamedHosts of them once a minute, and the files keep 7 hours.
TEST(PeerLineGate, AFloodFromManyAddressesOnEveryRoadKeepsSevenHoursOfTheLog)
{
    EXPECT_LE(floodHourBytes(300) * 7, kLogBytes);
}

// Lines of a class that repeats well within its road's bound, for an hour on the gate's own clock:
// the two lines of every projection text PROJ cannot use (PROJ's refusal and the program's), 4
// texts a second from the followed station and from another host, and a refusal of the station's
// every 20 s. Each class of each sender gets its first few lines, then kRepeatLines lines a
// minute and a count a minute; every line is written or counted, and a line of another class
// still passes. Before, all of them went to the log: 4.6 MB an hour from one host.
TEST(PeerLineGate, ALineClassThatRepeatsGoesToASummaryHoweverSlowly)
{
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    Written oWritten;
    CPeerLineGate oGate(kPeerLinesPerSecond, 1000, oWritten.writer(), [&tNow] { return tNow; });
    const QString astrTexts[] = {QStringLiteral("QelProj::CProjection: cannot create the transformation from \"EPSG:4326\" to \"+proj=nonsense%1\": Unknown projection"),
                                 QStringLiteral("Projection text that PROJ cannot use dropped"),
                                 QStringLiteral("Survey folder not taken: V%1 D:/outside/%1")};
    // Sent and written, by text and sender.
    int anSent[3][2] = {};
    int anWritten[3][2] = {};
    const auto write = [&](int nText, PeerSender eSender, int n) {
        const int nSender = eSender == PeerSender::Followed ? 0 : 1;
        ++anSent[nText][nSender];
        if (oGate.admit(PeerRoad::Control, eSender) && oGate.admitRepeat(PeerRoad::Control, eSender, astrTexts[nText].arg(n)))
            ++anWritten[nText][nSender];
    };
    constexpr int kMinutes = 60;
    for (int nStep = 0; nStep < kMinutes * 60 * 4; ++nStep) {
        tNow += std::chrono::milliseconds(250);
        for (const PeerSender eSender : s_aSenders) {
            write(0, eSender, nStep);
            write(1, eSender, nStep);
        }
        if (nStep % 80 == 0)
            write(2, PeerSender::Followed, nStep);
    }
    // The last minute's counts come with the next line after it.
    tNow += std::chrono::minutes(2);
    EXPECT_TRUE(oGate.admitRepeat(PeerRoad::Control, PeerSender::Followed, QStringLiteral("A line of another class")));

    static const QRegularExpression s_oCount(QStringLiteral("^\\.\\.\\. (\\d+) lines alike about control datagrams from (the main station|other hosts) held back: \"(.*)$"));
    int anCounted[3][2] = {};
    for (const QString& strLine : oWritten.lines()) {
        const QRegularExpressionMatch oMatch = s_oCount.match(strLine);
        ASSERT_TRUE(oMatch.hasMatch()) << strLine.toStdString();
        const int nText = oMatch.captured(3).contains(QLatin1String("cannot create")) ? 0 : oMatch.captured(3).contains(QLatin1String("PROJ cannot")) ? 1 : 2;
        anCounted[nText][oMatch.captured(2) == QLatin1String("the main station") ? 0 : 1] += oMatch.captured(1).toInt();
    }
    for (int nText = 0; nText < 3; ++nText)
        for (int nSender = 0; nSender < 2; ++nSender) {
            SCOPED_TRACE(astrTexts[nText].toStdString() + (nSender ? " from other hosts" : " from the station"));
            EXPECT_LE(anWritten[nText][nSender], CPeerLineGate::kRepeatBurst + CPeerLineGate::kRepeatLines * kMinutes);
            EXPECT_EQ(anWritten[nText][nSender] + anCounted[nText][nSender], anSent[nText][nSender]);
        }
    // The slow one too: 3 a minute, 2 written once its first few are spent.
    EXPECT_GT(anCounted[2][0], kMinutes / 3);
    std::cout << oWritten.lines().size() << " counts, " << anWritten[0][0] << " of " << anSent[0][0] << " of a class written" << std::endl;
}

// A class's count names what it held back: the first texts and the last, each with the time it
// came (or how often, from when to when), the lines between them together, and the hosts they came
// from. It comes once a minute after the first of them, before the class's next line, so that the
// log keeps their order and a slow flood gets one count a minute.
TEST(PeerLineGate, AClassCountNamesTheTextsItHeldBackWithTheirTimesAndHosts)
{
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    Written oWritten;
    CPeerLineGate oGate(kPeerLinesPerSecond, 1000, oWritten.writer(), [&tNow] { return tNow; });
    const auto gyro = [](int n) { return QStringLiteral("Gyro %1 heading invalid").arg(n); };
    const auto send = [&](int n, const char* szHost) {
        tNow += std::chrono::seconds(1);
        return oGate.admitRepeat(PeerRoad::Control, PeerSender::Other, gyro(n), QLatin1String(szHost));
    };
    // The first few of a class pass, the rest wait for room.
    for (int n = 0; n < CPeerLineGate::kRepeatBurst; ++n)
        ASSERT_TRUE(send(n, "10.0.0.1")) << n;
    // 13 lines held back: 12 texts, one of them twice.
    EXPECT_FALSE(send(20, "10.0.0.1"));
    EXPECT_FALSE(send(21, "10.0.0.2"));
    EXPECT_FALSE(send(21, "10.0.0.2"));
    for (int n = 22; n < 32; ++n)
        EXPECT_FALSE(send(n, "10.0.0.3"));
    EXPECT_TRUE(oWritten.lines().isEmpty());
    EXPECT_EQ(oGate.repeatsHeldBack(), 13u);
    // Room for a line comes back within the minute, but the lines wait for the count of the
    // minute after the first held back; then the count comes first.
    tNow += std::chrono::seconds(40);
    EXPECT_FALSE(send(50, "10.0.0.4"));
    EXPECT_TRUE(oWritten.lines().isEmpty());
    tNow += std::chrono::seconds(10);
    EXPECT_TRUE(oGate.admitRepeat(PeerRoad::Control, PeerSender::Other, gyro(40), QStringLiteral("10.0.0.1")));
    ASSERT_EQ(oWritten.lines().size(), 1);
    const QString strCount = oWritten.lines().first();
    static const QRegularExpression s_oCount(QStringLiteral(
        "^\\.\\.\\. 14 lines alike about control datagrams from other hosts held back: "
        "\"Gyro 20 heading invalid\" at (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d), "
        "\"Gyro 21 heading invalid\" 2 times from (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) to (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d), "
        "\"Gyro 22 heading invalid\" at [^,]*, 8 more lines of other texts, \"Gyro 31 heading invalid\" at (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d), "
        "\"Gyro 50 heading invalid\" at (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) "
        "\\(from 10\\.0\\.0\\.1, 10\\.0\\.0\\.2, 10\\.0\\.0\\.3, 10\\.0\\.0\\.4\\)$"));
    const QRegularExpressionMatch oMatch = s_oCount.match(strCount);
    ASSERT_TRUE(oMatch.hasMatch()) << strCount.toStdString();
    // The times as they came on the gate's clock, a second apart; the line 40 s after the others
    // is a stretch of its own, and the last of the stretch before it is named too.
    const auto at = [&](int nGroup) { return QTime::fromString(oMatch.captured(nGroup), QStringLiteral("HH:mm:ss.zzz")); };
    EXPECT_EQ(at(1).msecsTo(at(2)), 1000);
    EXPECT_EQ(at(2).msecsTo(at(3)), 1000);
    EXPECT_EQ(at(3).msecsTo(at(4)), 10000);
    EXPECT_EQ(at(4).msecsTo(at(5)), 41000);
    // Nothing is counted twice.
    tNow += std::chrono::minutes(5);
    EXPECT_TRUE(oGate.admitRepeat(PeerRoad::Control, PeerSender::Other, gyro(41)));
    EXPECT_EQ(oWritten.lines().size(), 1);
}

// What a count says of the texts it held back, in order: "7" for a text that came once, "7x3" for
// one that came three times, "+10" for ten more lines of other texts ("+1 lines" for words that
// do not agree with the number); and the first and last times it gives.
struct CountedTexts {
    QStringList lstItems;
    QTime tFirst;
    QTime tLast;
};
CountedTexts countedTexts(const QString& strCount)
{
    static const QRegularExpression s_oItem(QStringLiteral(
        "\"[^\"]*?(\\d+)[^\"\\d]*\"(?: at ([0-9:.]+)| (\\d+) times from ([0-9:.]+) to ([0-9:.]+))|(\\d+) more (lines?) of other texts"));
    CountedTexts oTexts;
    const auto time = [](const QString& strTime) { return QTime::fromString(strTime, QStringLiteral("HH:mm:ss.zzz")); };
    QRegularExpressionMatchIterator it = s_oItem.globalMatch(strCount.section(QStringLiteral("held back: "), 1));
    while (it.hasNext()) {
        const QRegularExpressionMatch oItem = it.next();
        if (!oItem.captured(6).isEmpty()) {
            // A word that does not agree with the number is shown.
            const bool bAgrees = oItem.captured(7) == QLatin1String(oItem.captured(6) == QLatin1String("1") ? "line" : "lines");
            oTexts.lstItems << QLatin1Char('+') + oItem.captured(6) + (bAgrees ? QString() : QLatin1Char(' ') + oItem.captured(7));
            continue;
        }
        const bool bOnce = !oItem.captured(2).isEmpty();
        oTexts.lstItems << (bOnce ? oItem.captured(1) : oItem.captured(1) + QLatin1Char('x') + oItem.captured(3));
        if (!oTexts.tFirst.isValid())
            oTexts.tFirst = time(bOnce ? oItem.captured(2) : oItem.captured(4));
        oTexts.tLast = time(bOnce ? oItem.captured(2) : oItem.captured(5));
    }
    return oTexts;
}

// A class that held back more texts than a count names: the count names the first texts and the
// last, in the order they came, and counts the lines between them, so that the last line of every
// class is in the log. Twenty alarms a tenth of a second apart (a power dip takes many sensors at
// once): the first six are written, the count names 7, 8 and 9, then 10 more, then 20.
TEST(PeerLineGate, ACountNamesTheFirstTextsItHeldAndTheLast)
{
    struct Case {
        const char* szName;
        std::vector<int> lstHeld; // the alarms beyond the class's burst, 100 ms apart
        QStringList lstCounted;
    };
    const Case aCases[] = {
        {"twenty alarms of a power dip", {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {"7", "8", "9", "+10", "20"}},
        {"one more than the count names", {7, 8, 9, 10, 11}, {"7", "8", "9", "+1", "11"}},
        {"as many as the count names", {7, 8, 9, 10}, {"7", "8", "9", "10"}},
        {"the last text three times", {7, 8, 9, 10, 11, 11, 11}, {"7", "8", "9", "+1", "11x3"}},
        {"a first text came last", {7, 8, 9, 10, 11, 7}, {"8", "9", "+1", "11", "7x2"}},
        {"a text between came back last", {7, 8, 9, 10, 11, 10}, {"7", "8", "9", "+2", "10"}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
        Written oWritten;
        CPeerLineGate oGate(kPeerLinesPerSecond, 1000, oWritten.writer(), [&tNow] { return tNow; });
        const auto alarm = [&](int n) {
            tNow += std::chrono::milliseconds(100);
            return oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, QStringLiteral("UlmaxMsg: 1;Gyro %1 heading invalid").arg(n));
        };
        for (int n = 1; n <= CPeerLineGate::kRepeatBurst; ++n)
            ASSERT_TRUE(alarm(n)) << n;
        for (const int n : oCase.lstHeld)
            EXPECT_FALSE(alarm(n)) << n;
        // The program ends.
        oGate.flush();
        ASSERT_EQ(oWritten.lines().size(), 1);
        const QString strCount = oWritten.lines().first();
        EXPECT_TRUE(strCount.startsWith(QStringLiteral("... %1 lines alike about runtime events from the main station held back: ").arg(oCase.lstHeld.size())))
            << strCount.toStdString();
        const CountedTexts oTexts = countedTexts(strCount);
        EXPECT_EQ(oTexts.lstItems, oCase.lstCounted) << strCount.toStdString();
        // The times as the texts came: from the first of the first text to the last of the last.
        const int nFirst = oTexts.lstItems.first().section(QLatin1Char('x'), 0, 0).toInt();
        const int nLast = oTexts.lstItems.last().section(QLatin1Char('x'), 0, 0).toInt();
        const auto itFirst = std::find(oCase.lstHeld.begin(), oCase.lstHeld.end(), nFirst);
        const auto itLast = std::find(oCase.lstHeld.rbegin(), oCase.lstHeld.rend(), nLast).base() - 1;
        EXPECT_EQ(oTexts.tFirst.msecsTo(oTexts.tLast), 100 * (itLast - itFirst)) << strCount.toStdString();
    }

    // Sixty numbered warnings of one class, one every 10 s, then the end: each line is written or
    // counted, and each count names the last line it held, so the last warning is in the log.
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    Written oWritten;
    CPeerLineGate oGate(kPeerLinesPerSecond, 1000, oWritten.writer(), [&tNow] { return tNow; });
    int nWritten = 0;
    bool bLastWritten = false;
    for (int n = 1; n <= 60; ++n) {
        tNow += std::chrono::seconds(10);
        const int nCountsBefore = oWritten.lines().size();
        bLastWritten = oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, QStringLiteral("UlmaxMsg: 2;Winch %1 tension high").arg(n));
        nWritten += bLastWritten ? 1 : 0;
        // A count that comes with this line names the one held just before it last.
        if (oWritten.lines().size() > nCountsBefore) {
            EXPECT_EQ(countedTexts(oWritten.lines().last()).lstItems.last(), QString::number(n - 1)) << oWritten.lines().last().toStdString();
        }
    }
    oGate.flush();
    int nCounted = 0;
    for (const QString& strCount : oWritten.lines())
        nCounted += strCount.section(QLatin1Char(' '), 1, 1).toInt();
    EXPECT_EQ(nWritten + nCounted, 60);
    ASSERT_FALSE(oWritten.lines().isEmpty());
    if (!bLastWritten) {
        EXPECT_EQ(countedTexts(oWritten.lines().last()).lstItems.last(), QStringLiteral("60")) << oWritten.lines().last().toStdString();
    }
}

// The same sensors' alarms in two dips less than a minute apart, one class beyond its room in both:
// the class's count names the last alarm of each dip with its time (each dip a stretch of its own),
// and counts every line once. A sensor that repeats one alarm, and alarms that differ in a number.
// Before, the count named "6 times from <the first dip> to <the second>": the first dip's last
// alarm was named nowhere with its time.
TEST(PeerLineGate, AClassCountNamesTheLastLineOfEachDipWithItsTime)
{
    struct Case {
        const char* szName;
        qint64 nApartMs;
        bool bNumbered;
    };
    const Case aCases[] = {
        {"one alarm, dips 20 s apart", 20000, false},   {"one alarm, dips 42 s apart", 42000, false},
        {"one alarm, dips 55 s apart", 55000, false},   {"numbered alarms, dips 20 s apart", 20000, true},
        {"numbered alarms, dips 42 s apart", 42000, true},
    };
    static const QRegularExpression s_oItem(QStringLiteral("\"([^\"]*)\"(?: at ([0-9:.]+)| (\\d+) times from [0-9:.]+ to ([0-9:.]+))|(\\d+) more lines? of other texts"));
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        const auto tStart = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point tNow = tStart;
        Written oWritten;
        CPeerLineGate oGate(kPeerLinesPerSecond, 1000, oWritten.writer(), [&tNow] { return tNow; });
        // Each dip: 8 alarms half a second apart.
        const auto alarm = [&](int n) {
            return QStringLiteral("UlmaxMsg: 1;Pump %1 input lost").arg(oCase.bNumbered ? n : 3);
        };
        int nWritten = 0;
        std::vector<std::chrono::steady_clock::time_point> lstLastOfDip;
        for (const qint64 nDipAtMs : {qint64(0), oCase.nApartMs}) {
            for (int n = 1; n <= 8; ++n) {
                tNow = tStart + std::chrono::milliseconds(nDipAtMs + 500 * n);
                nWritten += oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, alarm(n), QStringLiteral("10.0.0.3")) ? 1 : 0;
            }
            lstLastOfDip.push_back(tNow);
        }
        // The class's minute is over.
        tNow = tStart + std::chrono::minutes(2);
        oGate.admit(PeerRoad::Control, PeerSender::Followed);
        ASSERT_EQ(oWritten.lines().size(), 1) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
        const QString strCount = oWritten.lines().first();
        EXPECT_TRUE(strCount.startsWith(QStringLiteral("... %1 lines alike about runtime events from the main station held back: ").arg(16 - nWritten)))
            << strCount.toStdString();
        // The items named, each with its last time; the lines counted.
        std::vector<std::pair<QString, QTime>> lstNamed;
        int nCounted = 0;
        for (QRegularExpressionMatchIterator it = s_oItem.globalMatch(strCount.section(QStringLiteral("held back: "), 1)); it.hasNext();) {
            const QRegularExpressionMatch oItem = it.next();
            if (!oItem.captured(5).isEmpty()) {
                nCounted += oItem.captured(5).toInt();
                continue;
            }
            const bool bOnce = !oItem.captured(2).isEmpty();
            nCounted += bOnce ? 1 : oItem.captured(3).toInt();
            lstNamed.emplace_back(oItem.captured(1), QTime::fromString(bOnce ? oItem.captured(2) : oItem.captured(4), QStringLiteral("HH:mm:ss.zzz")));
        }
        EXPECT_EQ(nCounted + nWritten, 16) << strCount.toStdString();
        // Each dip's last alarm, named with its time: the second's the count's last, the first's
        // as long before it as it came.
        ASSERT_FALSE(lstNamed.empty()) << strCount.toStdString();
        EXPECT_EQ(lstNamed.back().first, alarm(8)) << strCount.toStdString();
        const qint64 nGapMs = std::chrono::duration_cast<std::chrono::milliseconds>(lstLastOfDip[1] - lstLastOfDip[0]).count();
        EXPECT_TRUE(std::any_of(lstNamed.begin(), lstNamed.end(), [&](const auto& oNamed) {
            return oNamed.first == alarm(8) && oNamed.second.msecsTo(lstNamed.back().second) == nGapMs;
        })) << strCount.toStdString();
    }
}

// What a road's counts say, a count a line, for a table to compare: "N: text, text +M".
QString countSummary(const corvtest::RoadCount& oCount)
{
    QStringList lstNamed;
    for (const corvtest::RoadCount::Named& oNamed : oCount.lstNamed)
        lstNamed << oNamed.strText;
    return QStringLiteral("%1: %2%3").arg(oCount.nLines).arg(lstNamed.join(QStringLiteral(", ")), oCount.nOthers > 0 ? QStringLiteral(" +%1").arg(oCount.nOthers) : QString());
}

// A burst over a road's bound (a power dip: many alarms at the same moment) holds lines back by
// the road, not by their class: the road's counts name the last line of each kind (each text of
// each host: units numbered alike are kinds of their own) by its own text, a line each, so that
// the alarm that came last is in the log whatever held it back and whatever came after it. A
// count names the kinds in the order their lines came: while the burst goes on a dozen or so, the
// oldest first; the others wait for the next interval's end, which comes whether it holds lines
// back or not. A road keeps a few dozen
// kinds it has not named: a new one takes the place of an older one of its class, else of a
// class that keeps several, so that each class keeps its last line; the lines of the kinds that
// lose or find no place are counted. A flooded road's counts name the kinds that ended; the rest
// once the flood is over. Each line held back is counted once.
TEST(PeerLineGate, ARoadsCountNamesTheLastLineOfEachKindItHeldBack)
{
    const auto alarm = [](int n) { return QStringLiteral("UlmaxMsg: 1;Gyro %1 heading invalid").arg(n); };
    const auto kind = [](int n) { return QStringLiteral("UlmaxMsg: kind %1%2 of its own").arg(QChar(u'A' + n % 26)).arg(QChar(u'a' + n / 26)); };
    const auto kinds = [&kind](int nFrom, int nTo) {
        QStringList lstKinds;
        for (int n = nFrom; n < nTo; ++n)
            lstKinds << kind(n);
        return lstKinds;
    };
    const auto alarms = [&alarm](int nFrom, int nTo) {
        QStringList lstAlarms;
        for (int n = nFrom; n < nTo; ++n)
            lstAlarms << alarm(n);
        return lstAlarms;
    };
    const auto gnss = [](int n) { return QStringLiteral("UlmaxMsg: 1;GNSS %1 fix lost").arg(n); };
    constexpr int kNamed = CPeerLineGate::kNamedKinds;
    constexpr int kKept = CPeerLineGate::kMaxHeldKinds;
    struct Case {
        const char* szName;
        PeerSender eSender;
        int nFloodedBefore;  // intervals in a row that held lines back before
        QStringList lstSent; // at the same moment, after kLines that pass
        int nTextless;       // lines with no text after them
        QStringList lstThen; // in the next interval, after kLines that pass
        bool bFlush;         // the program ends; else intervals end, none holding a line back
        QStringList lstCounts;
    };
    const auto count = [](int nLines, const QStringList& lstNamed, int nOthers = 0) {
        return QStringLiteral("%1: %2%3").arg(nLines).arg(lstNamed.join(QStringLiteral(", ")), nOthers > 0 ? QStringLiteral(" +%1").arg(nOthers) : QString());
    };
    const Case aCases[] = {
        {"a kind's lines, then the end", PeerSender::Followed, 0, {alarm(4), alarm(4), alarm(4)}, 0, {}, true, {count(3, {alarm(4)})}},
        {"a burst, then the interval's end", PeerSender::Followed, 0, {alarm(4)}, 0, {}, false, {count(1, {alarm(4)})}},
        {"a line of another kind after the alarms", PeerSender::Followed, 0, {alarm(4), alarm(4), kind(0), kind(0)}, 0, {}, true,
         {count(4, {alarm(4), kind(0)})}},
        {"an alarm of a kind named before came last", PeerSender::Followed, 0, {alarm(4), kind(0), alarm(4)}, 0, {}, true, {count(3, {kind(0), alarm(4)})}},
        {"units numbered alike", PeerSender::Followed, 0, {alarm(4), alarm(5), alarm(6), alarm(5)}, 0, {}, false, {count(4, {alarm(4), alarm(6), alarm(5)})}},
        {"more kinds than a count names", PeerSender::Followed, 0, kinds(0, kNamed + 4), 0, {}, false,
         {count(kNamed + 4, kinds(0, kNamed)), count(0, kinds(kNamed, kNamed + 4))}},
        {"the oldest first", PeerSender::Followed, 0, alarms(1, kNamed + 2) + QStringList{kind(0)}, 0, {}, false,
         {count(kNamed + 2, alarms(1, kNamed + 1)), count(0, QStringList{alarm(kNamed + 1), kind(0)})}},
        {"the end names more than a count", PeerSender::Followed, 0, kinds(0, kNamed + 4), 0, {}, true, {count(kNamed + 4, kinds(0, kNamed + 4))}},
        {"more kinds than a road keeps", PeerSender::Followed, 0, kinds(0, kKept + 3), 0, {}, true, {count(kKept + 3, kinds(0, kKept), 3)}},
        {"a new text of a class takes the place of its class's oldest", PeerSender::Followed, 0,
         kinds(0, kKept - 1) + QStringList{alarm(4), alarm(5), alarm(6), alarm(6)}, 0, {}, true,
         {count(kKept + 3, kinds(0, kKept - 1) + QStringList{alarm(6)}, 2)}},
        {"a new class takes the place of the oldest of a class that keeps several", PeerSender::Followed, 0,
         kinds(0, kKept - 2) + QStringList{alarm(4), alarm(5), kind(kKept)}, 0, {}, true,
         {count(kKept + 1, kinds(0, kKept - 2) + QStringList{alarm(5), kind(kKept)}, 1)}},
        {"units numbered alike keep their places, a class of many gives way", PeerSender::Followed, 0,
         kinds(0, kKept - 7) + alarms(1, 6) + QStringList{gnss(1), gnss(2), gnss(3)}, 0, {}, true,
         {count(kKept + 1, kinds(0, kKept - 7) + alarms(2, 6) + QStringList{gnss(1), gnss(2), gnss(3)}, 1)}},
        {"a flooded road", PeerSender::Followed, CPeerLineGate::kBurstIntervals, QStringList{alarm(4)} + kinds(0, 6), 0, {}, false,
         {count(7, {}), count(0, QStringList{alarm(4)} + kinds(0, 6))}},
        {"a flooded road's kinds that ended", PeerSender::Followed, CPeerLineGate::kBurstIntervals, QStringList{alarm(4)} + kinds(0, 6), 0,
         kinds(10, 16), false, {count(7, {}), count(kLines + 6, QStringList{alarm(4)} + kinds(0, 6)), count(0, kinds(10, 16))}},
        {"a road that held lines back a second before", PeerSender::Followed, CPeerLineGate::kBurstIntervals - 1, QStringList{alarm(4)} + kinds(0, 6), 0,
         {}, false, {count(7, QStringList{alarm(4)} + kinds(0, 6))}},
        {"lines with no text came after", PeerSender::Followed, 0, {alarm(4), alarm(5)}, 2, {}, true, {count(4, {alarm(4), alarm(5)})}},
        {"from another host", PeerSender::Other, 0, {alarm(4), alarm(5), alarm(4)}, 0, {}, false, {count(3, {alarm(5), alarm(4)})}},
    };
    const QString strHost = QStringLiteral("10.1.0.7");
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
        Written oWritten;
        CPeerLineGate oGate(kLines, 1000, oWritten.writer(), [&tNow] { return tNow; });
        oGate.setFollowedStation(strHost);
        const CPeerLineScope oScope(PeerRoad::Events, oCase.eSender, strHost);
        for (int nInterval = 0; nInterval < oCase.nFloodedBefore; ++nInterval) {
            EXPECT_EQ(admitted(oGate, PeerRoad::Events, oCase.eSender, kLines + 1), kLines);
            tNow += std::chrono::milliseconds(1000);
        }
        for (int n = 1; n <= kLines; ++n)
            EXPECT_TRUE(oGate.admit(PeerRoad::Events, oCase.eSender, alarm(n))) << n;
        const int nBefore = oWritten.lines().size();
        ASSERT_EQ(nBefore, oCase.nFloodedBefore);
        // The lines held back come at the end of the interval; a line of another road just after
        // it brings its count.
        const auto intervalEnds = [&] {
            tNow += std::chrono::milliseconds(101);
            EXPECT_TRUE(oGate.admit(PeerRoad::Control, PeerSender::Followed));
        };
        tNow += std::chrono::milliseconds(900);
        for (const QString& strLine : oCase.lstSent)
            EXPECT_FALSE(oGate.admit(PeerRoad::Events, oCase.eSender, strLine)) << strLine.toStdString();
        for (int n = 0; n < oCase.nTextless; ++n)
            EXPECT_FALSE(oGate.admit(PeerRoad::Events, oCase.eSender));
        if (!oCase.lstThen.isEmpty()) {
            intervalEnds();
            // While the host's kinds of a flood wait to be named, its lines wait too.
            EXPECT_EQ(admitted(oGate, PeerRoad::Events, oCase.eSender, kLines), oCase.nFloodedBefore >= CPeerLineGate::kBurstIntervals ? 0 : kLines);
            tNow += std::chrono::milliseconds(900);
            for (const QString& strLine : oCase.lstThen)
                EXPECT_FALSE(oGate.admit(PeerRoad::Events, oCase.eSender, strLine)) << strLine.toStdString();
        }
        if (oCase.bFlush) {
            oGate.flush();
        } else {
            intervalEnds();
            // Intervals that hold nothing back.
            for (int n = 0; n < 2; ++n) {
                tNow += std::chrono::milliseconds(900);
                intervalEnds();
            }
        }
        const std::vector<corvtest::RoadCount> lstCounts = corvtest::roadCounts(oWritten.lines().mid(nBefore));
        QStringList lstSummaries;
        quint64 nCounted = 0;
        for (const corvtest::RoadCount& oCount : lstCounts) {
            lstSummaries << countSummary(oCount);
            nCounted += oCount.nLines;
            EXPECT_EQ(oCount.strRoad, peerRoadText(PeerRoad::Events, oCase.eSender));
            // Another host's kinds name it, up front and on each of its lines; the followed
            // station's name none.
            const QStringList lstHosts = oCase.eSender == PeerSender::Other ? QStringList{strHost} : QStringList();
            EXPECT_EQ(oCount.lstHosts, lstHosts) << oCount.lstText.join(QLatin1Char('\n')).toStdString();
            for (const corvtest::RoadCount::Named& oNamed : oCount.lstNamed)
                EXPECT_EQ(oNamed.strHost, lstHosts.value(0)) << oNamed.strText.toStdString();
        }
        EXPECT_EQ(lstSummaries, oCase.lstCounts) << oWritten.lines().mid(nBefore).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(nCounted, oGate.totals(PeerRoad::Events, oCase.eSender).nHeldBack - static_cast<quint64>(oCase.nFloodedBefore));

        // The next burst's count names its own lines, none when none came with a text.
        const int nCounts = oWritten.lines().size();
        tNow += std::chrono::seconds(2);
        for (int n = 1; n <= kLines + 1; ++n)
            oGate.admit(PeerRoad::Events, oCase.eSender);
        oGate.flush();
        ASSERT_EQ(oWritten.lines().size(), nCounts + 1);
        EXPECT_FALSE(oWritten.lines().last().contains(QLatin1String("the last"))) << oWritten.lines().last().toStdString();
    }
}

// A power dip with the window's warning boxes full, however long it lasts: stations send alarms
// of several classes, at once or spread over seconds, sensors repeat theirs, a dip comes just
// after other bursts, two stations at once, units numbered alike among other alarms. The window
// gives the road of its event lines each alarm's line and its "Not shown" line (of the alarm's
// kind; another station's lines name it), and the log's summary of classes the lines the road
// lets through. Within a few intervals after the dip, before the program ends, what the log gets
// has the last alarm of every class of every station, written or named by its own text with its
// time and its station, each line named once; each unit's alarm too, also among more texts than
// the road keeps apart; every number its counts give is true.
TEST(PeerLineGate, APowerDipNamesTheLastAlarmOfEveryClassInTheLog)
{
    static const char* const s_aszSensors[] = {"Pump",  "Winch", "Sounder", "Heave", "Gyro", "Compass", "Davit", "Thruster", "Rudder", "Crane",
                                               "Bilge", "Sonar", "Radar",   "Anchor", "Fuel", "Mast",    "Keel",  "Hull",     "Tow",    "Boom"};
    const QString astrStations[] = {QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.7")};
    // An alarm a station sends: its text (after "UlmaxMsg: 1;") and its class.
    struct Alarm {
        qint64 nMs;
        int nStation; // 0 the followed station, 1 another
        QString strClass;
        QString strText;
    };
    using Alarms = std::vector<Alarm>;
    // nAlarms numbered alarms of each of nClasses classes spread over nSpreadMs, interleaved or
    // one class after the other.
    const auto dip = [](int nClasses, qint64 nSpreadMs, bool bInterleaved = true, int nStation = 0, qint64 nAtMs = 0) {
        constexpr int kAlarms = 15;
        const int nAll = kAlarms * nClasses;
        Alarms lstAlarms;
        for (int n = 0; n < nAll; ++n) {
            const int nClass = bInterleaved ? n % nClasses : n / kAlarms;
            const int nNumber = (bInterleaved ? n / nClasses : n % kAlarms) + 1;
            const QString strClass = QLatin1String(s_aszSensors[nClass]);
            lstAlarms.push_back({nAtMs + nSpreadMs * n / (nAll - 1), nStation, strClass, QStringLiteral("%1 %2 input lost").arg(strClass).arg(nNumber)});
        }
        return lstAlarms;
    };
    // nSensors sensors each repeating its alarm nPerSecond times a second for nForMs.
    const auto sensors = [](int nSensors, int nPerSecond, qint64 nForMs) {
        Alarms lstAlarms;
        const qint64 nEveryMs = 1000 / nPerSecond;
        for (qint64 nMs = 0; nMs < nForMs; nMs += nEveryMs)
            for (int nSensor = 0; nSensor < nSensors; ++nSensor) {
                const QString strClass = QLatin1String(s_aszSensors[nSensor]);
                lstAlarms.push_back({nMs + nEveryMs * nSensor / nSensors, 0, strClass, strClass + QStringLiteral(" pressure low")});
            }
        return lstAlarms;
    };
    // Two GNSS receivers and four thrusters among a dozen other alarms, in a second.
    Alarms lstUnits;
    {
        QStringList lstTexts = {QStringLiteral("GNSS 1 fix lost"), QStringLiteral("GNSS 2 fix lost")};
        for (int n = 1; n <= 4; ++n)
            lstTexts << QStringLiteral("Thruster %1 fault").arg(n);
        for (int n = 0; n < 12; ++n)
            lstTexts.insert(n * 3 / 2, QStringLiteral("%1 input lost").arg(QLatin1String(s_aszSensors[n])));
        for (int n = 0; n < lstTexts.size(); ++n)
            lstUnits.push_back({1000LL * n / lstTexts.size(), 0, lstTexts.at(n).section(QLatin1Char(' '), 0, 0), lstTexts.at(n)});
    }
    struct Case {
        std::string strName;
        Alarms lstAlarms;
        QStringList lstEvery; // texts each in the log, besides the last of each class
        int nBurstsBefore;  // seconds of bursts of another kind just before, ending 0.5 s before the dip
    };
    std::vector<Case> lstCases;
    for (const int nClasses : {2, 4, 6, 12, CPeerLineGate::kNamedKinds, 20})
        for (const bool bInterleaved : {true, false})
            lstCases.push_back({std::to_string(nClasses) + (bInterleaved ? " classes interleaved" : " classes one after the other") + " in 0.5 s",
                                dip(nClasses, 500, bInterleaved), {}, 0});
    for (const int nClasses : {6, 12})
        for (const qint64 nSpreadMs : {2500, 3500, 5000, 8000, 10000})
            lstCases.push_back({std::to_string(nClasses) + " classes over " + std::to_string(nSpreadMs) + " ms", dip(nClasses, nSpreadMs), {}, 0});
    for (const int nPerSecond : {1, 2})
        for (const qint64 nForMs : {2000, 4000, 10000})
            lstCases.push_back({"12 sensors " + std::to_string(nPerSecond) + " a second for " + std::to_string(nForMs) + " ms",
                                sensors(12, nPerSecond, nForMs), {}, 0});
    {
        Alarms lstStops = sensors(12, 2, 10000);
        for (qint64 nMs = 0; nMs < 6000; nMs += 500)
            lstStops.push_back({nMs + 250, 0, QStringLiteral("Radar"), QStringLiteral("Radar pressure low")});
        lstCases.push_back({"a sensor that stops after 6 s while 12 go on for 10 s", lstStops, {}, 0});
    }
    lstCases.push_back({"a dip 0.5 s after three seconds of bursts", dip(12, 500), {}, 3});
    {
        Alarms lstBoth = dip(12, 2500);
        const Alarms lstSecond = dip(6, 2500, true, 1);
        lstBoth.insert(lstBoth.end(), lstSecond.begin(), lstSecond.end());
        lstCases.push_back({"two stations at once over 2.5 s", lstBoth, {}, 0});
        Alarms lstLong = dip(12, 10000);
        const Alarms lstSecondLong = dip(12, 8000, false, 1, 1000);
        lstLong.insert(lstLong.end(), lstSecondLong.begin(), lstSecondLong.end());
        lstCases.push_back({"two stations, 12 classes each, over 10 s", lstLong, {}, 0});
    }
    QStringList lstUnitTexts;
    for (const Alarm& oAlarm : lstUnits)
        lstUnitTexts << oAlarm.strText;
    lstCases.push_back({"units numbered alike among a dozen other alarms", lstUnits, lstUnitTexts, 0});
    {
        // Among a dip of more texts than the road keeps apart.
        Alarms lstAmong = dip(12, 2500);
        QStringList lstNumbered;
        for (const Alarm& oAlarm : lstUnits)
            if (oAlarm.strClass == QLatin1String("GNSS") || oAlarm.strClass == QLatin1String("Thruster")) {
                lstAmong.push_back({oAlarm.nMs * 2, 0, oAlarm.strClass, oAlarm.strText});
                lstNumbered << oAlarm.strText;
            }
        lstCases.push_back({"units numbered alike among 12 classes of 15 alarms over 2.5 s", lstAmong, lstNumbered, 0});
    }
    {
        Alarms lstRepeated;
        for (qint64 nMs = 0; nMs < 4000; nMs += 500)
            for (const Alarm& oAlarm : lstUnits)
                lstRepeated.push_back({nMs + oAlarm.nMs / 2, 0, oAlarm.strClass, oAlarm.strText});
        lstCases.push_back({"units numbered alike among other alarms, twice a second for 4 s", lstRepeated, lstUnitTexts, 0});
    }

    for (Case& oCase : lstCases) {
        SCOPED_TRACE(oCase.strName);
        std::stable_sort(oCase.lstAlarms.begin(), oCase.lstAlarms.end(), [](const Alarm& oA, const Alarm& oB) { return oA.nMs < oB.nMs; });
        const auto tStart = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::chrono::steady_clock::time_point tNow = tStart;
        // The lines given so far.
        quint64 nGiven = 0;
        // The log's lines, each with the gate's time and the wall clock before the gate's call
        // that wrote it and when it was written: the gate read the wall clock between the two.
        struct Logged {
            QString strLine;
            std::chrono::steady_clock::time_point tAt;
            QDateTime dtCalled;
            QDateTime dtAt;
            quint64 nGiven;
        };
        std::vector<Logged> lstLog;
        QDateTime dtCalled;
        CPeerLineGate oGate(
            kPeerLinesPerSecond, 1000,
            [&](const QString& strLine) { lstLog.push_back({strLine, tNow, dtCalled, QDateTime::currentDateTime(), nGiven}); },
            [&tNow] { return tNow; });
        oGate.setFollowedStation(astrStations[0]);
        // A kind (an alarm's own line, of its station): the times its lines were held back by the
        // road, the lines held back by the road or by the class, the lines written.
        struct Kind {
            std::vector<std::pair<quint64, std::chrono::steady_clock::time_point>> lstRoadHeld; // the line given before, when
            // Its last line: written, held back by its class or by the road.
            enum class Last { Written, ClassHeld, RoadHeld } eLast = Last::Written;
            QString strLastLine;
            quint64 nLastGiven = 0;
        };
        std::map<std::pair<QString, int>, Kind> mapKinds;
        quint64 anRoadHeld[2] = {};
        // The lines held back by the road: the line given before, of which station.
        std::vector<std::pair<quint64, int>> lstRoadHeld;
        // A line the window writes: the road's bound, then the log's summary of classes.
        const auto give = [&](const QString& strLine, const QString& strKindOf, int nStation) {
            const PeerSender eSender = nStation == 0 ? PeerSender::Followed : PeerSender::Other;
            const CPeerLineScope oScope(PeerRoad::Events, eSender, astrStations[nStation]);
            Kind& oKind = mapKinds[{strKindOf.isEmpty() ? strLine : strKindOf, nStation}];
            oKind.strLastLine = strLine;
            oKind.nLastGiven = nGiven;
            dtCalled = QDateTime::currentDateTime();
            if (!oGate.admit(PeerRoad::Events, eSender, strLine, strKindOf)) {
                ++anRoadHeld[nStation];
                lstRoadHeld.emplace_back(nGiven, nStation);
                oKind.lstRoadHeld.emplace_back(nGiven, tNow);
                oKind.eLast = Kind::Last::RoadHeld;
            } else if (!oGate.admitRepeat(PeerRoad::Events, eSender, strLine, astrStations[nStation])) {
                oKind.eLast = Kind::Last::ClassHeld;
            } else {
                oKind.eLast = Kind::Last::Written;
                const QDateTime dtNow = QDateTime::currentDateTime();
                lstLog.push_back({strLine, tNow, dtNow, dtNow, nGiven});
            }
            ++nGiven;
        };
        const auto ofStation = [&](int nStation) { return nStation == 0 ? QString() : QStringLiteral(" (from %1)").arg(astrStations[nStation]); };
        qint64 nDipMs = 0;
        if (oCase.nBurstsBefore > 0) {
            // 40 lines of another kind a second, then the dip half a second after the last.
            for (int nSecond = 0; nSecond < oCase.nBurstsBefore; ++nSecond) {
                for (int n = 0; n < 40; ++n) {
                    tNow = tStart + std::chrono::milliseconds(1000 * nSecond + 10 * n);
                    give(QStringLiteral("UlmaxMsg: sounder S%1 logging started").arg(n), QString(), 0);
                }
            }
            nDipMs = 1000 * (oCase.nBurstsBefore - 1) + 400 + 500;
        }
        for (const Alarm& oAlarm : oCase.lstAlarms) {
            tNow = tStart + std::chrono::milliseconds(nDipMs + oAlarm.nMs);
            const QString strEvent = QStringLiteral("UlmaxMsg: 1;") + oAlarm.strText;
            give(strEvent + ofStation(oAlarm.nStation), strEvent, oAlarm.nStation);
            give(QStringLiteral("Not shown, too many open messages: Warning: ") + oAlarm.strText + ofStation(oAlarm.nStation), strEvent, oAlarm.nStation);
        }
        // Quiet seconds after the dip; a line of another road every quarter of a second brings
        // the counts due (the program's timer writes them when they are due).
        const auto tDipEnd = tNow;
        for (int n = 1; n <= 24; ++n) {
            tNow = tDipEnd + std::chrono::milliseconds(250 * n + 1);
            dtCalled = QDateTime::currentDateTime();
            oGate.admit(PeerRoad::Control, PeerSender::Followed);
        }
        const std::size_t nBeforeEnd = lstLog.size();
        // The program ends: nothing of the road is left to name.
        dtCalled = QDateTime::currentDateTime();
        oGate.flush();
        QStringList lstLines;
        for (const Logged& oLogged : lstLog)
            lstLines << oLogged.strLine;
        const std::string strLog = lstLines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(corvtest::roadCounts(lstLines.mid(static_cast<int>(nBeforeEnd))).empty()) << strLog;

        // The road's counts: every line held back counted once; each kind named with the time its
        // last line before the count was held back, and its station; no kind named twice for one line.
        std::vector<corvtest::RoadCount> lstCounts;
        std::vector<std::size_t> lstCountAt; // the index of each count's first line in lstLog
        {
            std::size_t nLine = 0;
            for (const corvtest::RoadCount& oCount : corvtest::roadCounts(lstLines.mid(0, static_cast<int>(nBeforeEnd)))) {
                while (lstLog[nLine].strLine != oCount.lstText.first())
                    ++nLine;
                lstCounts.push_back(oCount);
                lstCountAt.push_back(nLine++);
            }
        }
        quint64 anCounted[2] = {};
        quint64 anCountedUpTo[2] = {}; // the line given before the station's count before
        // Of each kind, the lines named (as the line given before them).
        // Of each kind, the lines named (as the line given before them) and when.
        std::map<std::pair<QString, int>, std::vector<std::pair<quint64, std::chrono::steady_clock::time_point>>> mapNamed;
        for (std::size_t nCount = 0; nCount < lstCounts.size(); ++nCount) {
            const corvtest::RoadCount& oCount = lstCounts[nCount];
            const Logged& oAt = lstLog[lstCountAt[nCount]];
            const int nStation = oCount.strRoad == peerRoadText(PeerRoad::Events, PeerSender::Followed) ? 0 : 1;
            anCounted[nStation] += oCount.nLines;
            // The lines the road held back since its count before.
            const auto nSince = std::count_if(lstRoadHeld.begin(), lstRoadHeld.end(), [&](const std::pair<quint64, int>& oHeld) {
                return oHeld.second == nStation && oHeld.first >= anCountedUpTo[nStation] && oHeld.first < oAt.nGiven;
            });
            EXPECT_EQ(oCount.nLines, static_cast<quint64>(nSince)) << oCount.lstText.join(QLatin1Char('\n')).toStdString();
            EXPECT_LE(oCount.nOthers, oCount.nLines) << oCount.lstText.join(QLatin1Char('\n')).toStdString();
            anCountedUpTo[nStation] = oAt.nGiven;
            for (const corvtest::RoadCount::Named& oNamed : oCount.lstNamed) {
                const int nOf = oNamed.strHost.isEmpty() ? 0 : oNamed.strHost == astrStations[1] ? 1 : -1;
                ASSERT_EQ(nOf, nStation) << oNamed.strText.toStdString() << " from " << oNamed.strHost.toStdString();
                const auto itKind = mapKinds.find({oNamed.strText, nOf});
                ASSERT_NE(itKind, mapKinds.end()) << "named, never held: " << oNamed.strText.toStdString();
                // Its last line held back before the count.
                const auto& lstHeld = itKind->second.lstRoadHeld;
                const auto itLast = std::lower_bound(lstHeld.begin(), lstHeld.end(), oAt.nGiven, [](const auto& oHeld, quint64 n) { return oHeld.first < n; });
                ASSERT_NE(itLast, lstHeld.begin()) << oNamed.strText.toStdString();
                const qint64 nAgoMs = std::chrono::duration_cast<std::chrono::milliseconds>(oAt.tAt - std::prev(itLast)->second).count();
                // Between the wall clock before the call and at the write, that long before
                // (whole milliseconds).
                const QTime tEarliest = oAt.dtCalled.time().addMSecs(static_cast<int>(-nAgoMs));
                const QTime tNamed = QTime::fromString(oNamed.strTime, QStringLiteral("HH:mm:ss.zzz"));
                const int nOffMs = (tEarliest.msecsTo(tNamed) + 86400000 + 43200000) % 86400000 - 43200000;
                const qint64 nCallMs = oAt.dtCalled.msecsTo(oAt.dtAt);
                EXPECT_TRUE(nOffMs >= -1 && nOffMs <= nCallMs + 1)
                    << oNamed.strText.toStdString() << " named at " << oNamed.strTime.toStdString() << ", " << nOffMs << " ms after "
                    << tEarliest.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString() << " (the call took " << nCallMs << " ms)";
                auto& lstNamedLines = mapNamed[itKind->first];
                EXPECT_TRUE(std::none_of(lstNamedLines.begin(), lstNamedLines.end(), [&](const auto& oLine) { return oLine.first == std::prev(itLast)->first; }))
                    << oNamed.strText.toStdString() << " named twice for its line at " << oNamed.strTime.toStdString();
                lstNamedLines.emplace_back(std::prev(itLast)->first, oAt.tAt);
            }
        }
        EXPECT_EQ(anCounted[0], anRoadHeld[0]) << strLog;
        EXPECT_EQ(anCounted[1], anRoadHeld[1]) << strLog;
        EXPECT_EQ(oGate.totals(PeerRoad::Events, PeerSender::Followed).nHeldBack, anRoadHeld[0]);

        // The counts of classes: each one's number is what it names.
        static const QRegularExpression s_oClassCount(QStringLiteral("^\\.\\.\\. (\\d+) lines? alike about runtime events from .* held back: "));
        static const QRegularExpression s_oItem(
            QStringLiteral("\"[^\"]*\"(?: at [0-9:.]+| (\\d+) times from [0-9:.]+ to [0-9:.]+)|(\\d+) more lines? of other texts"));
        for (const QString& strLine : lstLines) {
            const QRegularExpressionMatch oClass = s_oClassCount.match(strLine);
            if (!oClass.hasMatch())
                continue;
            int nNamedLines = 0;
            for (QRegularExpressionMatchIterator it = s_oItem.globalMatch(strLine); it.hasNext();) {
                const QRegularExpressionMatch oItem = it.next();
                nNamedLines += !oItem.captured(2).isEmpty() ? oItem.captured(2).toInt() : !oItem.captured(1).isEmpty() ? oItem.captured(1).toInt() : 1;
            }
            EXPECT_EQ(oClass.captured(1).toInt(), nNamedLines) << strLine.toStdString();
        }

        // The last alarm of each class of each station, and each of the texts of lstEvery: its last
        // line written, named by its class's count, or named by the road before the end with its
        // time; a class's last alarm within two intervals and a half of its line, when it ended.
        std::map<std::pair<QString, int>, QString> mapLast;
        for (const Alarm& oAlarm : oCase.lstAlarms)
            mapLast[{oAlarm.strClass, oAlarm.nStation}] = oAlarm.strText;
        struct Expected {
            QString strText;
            int nStation;
            bool bLastOfClass;
        };
        std::vector<Expected> lstExpected;
        for (const auto& [oClass, strText] : mapLast)
            lstExpected.push_back({strText, oClass.second, true});
        for (const QString& strText : oCase.lstEvery)
            lstExpected.push_back({strText, 0, false});
        for (const auto& [strText, nStation, bLastOfClass] : lstExpected) {
            const QString strEvent = QStringLiteral("UlmaxMsg: 1;") + strText;
            const Kind& oKind = mapKinds.at({strEvent, nStation});
            bool bInLog = oKind.eLast == Kind::Last::Written;
            if (oKind.eLast == Kind::Last::ClassHeld) {
                bInLog = std::any_of(lstLines.begin(), lstLines.end(), [&](const QString& strLine) {
                    return strLine.contains(QStringLiteral(" alike about ")) && strLine.contains(QLatin1Char('"') + oKind.strLastLine + QLatin1Char('"'));
                });
            } else if (oKind.eLast == Kind::Last::RoadHeld) {
                const auto itNamed = mapNamed.find({strEvent, nStation});
                const auto itLine = itNamed == mapNamed.end() ? decltype(itNamed->second.end())() : std::find_if(itNamed->second.begin(), itNamed->second.end(), [&](const auto& oLine) {
                    return oLine.first == oKind.nLastGiven;
                });
                bInLog = itNamed != mapNamed.end() && itLine != itNamed->second.end();
                if (bInLog && bLastOfClass) {
                    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(itLine->second - oKind.lstRoadHeld.back().second).count(), 2500)
                        << strText.toStdString() << " of station " << nStation << " named long after it ended";
                }
            }
            EXPECT_TRUE(bInLog) << strText.toStdString() << " of station " << nStation << " is not in the log\n" << strLog;
        }
    }
}

// The window's lines of a station's events, through the gate as the window gives them (the bound of
// its event lines with each line's text and the alarm's kind, then the log's summary of classes),
// on the gate's clock; what the log gets, each line with the gate's time and the wall clock before
// the call that wrote it and at the write.
class EventLog {
public:
    struct Logged {
        QString strLine;
        std::chrono::steady_clock::time_point tAt;
        QDateTime dtCalled;
        QDateTime dtAt;
    };
    explicit EventLog(std::chrono::steady_clock::time_point tStart)
        : m_tNow(tStart),
          m_oGate(
              kPeerLinesPerSecond, 1000,
              [this](const QString& strLine) { m_lstLog.push_back({strLine, m_tNow, m_dtCalled, QDateTime::currentDateTime()}); },
              [this] { return m_tNow; })
    {
        m_oGate.setFollowedStation(QLatin1String(kStation));
    }
    static constexpr const char* kStation = "10.0.0.3";
    void at(std::chrono::steady_clock::time_point tNow) { m_tNow = tNow; }
    std::chrono::steady_clock::time_point now() const { return m_tNow; }
    // A line of the station's event (strKindOf: the event's line, when another line is about it).
    void give(const QString& strLine, const QString& strKindOf = QString())
    {
        const CPeerLineScope oScope(PeerRoad::Events, PeerSender::Followed, QLatin1String(kStation));
        m_dtCalled = QDateTime::currentDateTime();
        if (m_oGate.admit(PeerRoad::Events, PeerSender::Followed, strLine, strKindOf)
            && m_oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, strLine, QLatin1String(kStation))) {
            const QDateTime dtNow = QDateTime::currentDateTime();
            m_lstLog.push_back({strLine, m_tNow, dtNow, dtNow});
        }
    }
    // An alarm with its "Not shown" line (the boxes are full).
    void alarm(const QString& strText)
    {
        give(QStringLiteral("UlmaxMsg: 1;") + strText);
        give(QStringLiteral("Not shown, too many open messages: Warning: ") + strText, QStringLiteral("UlmaxMsg: 1;") + strText);
    }
    // Quiet seconds: a line of another road every quarter of a second brings the counts due.
    void quiet(int nSeconds)
    {
        for (int n = 0; n < nSeconds * 4; ++n) {
            m_tNow += std::chrono::milliseconds(250);
            m_dtCalled = QDateTime::currentDateTime();
            m_oGate.admit(PeerRoad::Control, PeerSender::Followed);
        }
    }
    void flush()
    {
        m_dtCalled = QDateTime::currentDateTime();
        m_oGate.flush();
    }
    const std::vector<Logged>& log() const { return m_lstLog; }
    QString text() const
    {
        QStringList lstLines;
        for (const Logged& oLogged : m_lstLog)
            lstLines << oLogged.strLine;
        return lstLines.join(QLatin1Char('\n'));
    }
    // The state the log says last of a unit: of the texts of its states, the one found last, in
    // the order of the log's lines and, within a line (a count names its texts in the order they
    // came), the last in the line.
    QString lastState(const QStringList& lstStates) const
    {
        QString strLast;
        for (const Logged& oLogged : m_lstLog) {
            int nAt = -1;
            for (const QString& strState : lstStates) {
                const int nFound = oLogged.strLine.lastIndexOf(strState);
                if (nFound > nAt) {
                    nAt = nFound;
                    strLast = strState;
                }
            }
        }
        return strLast;
    }
    // Whether the log has this line of the moment tAt: written then, or named by a count with that
    // time (its only time or the last of its times); the count read the wall clock between the call
    // that wrote it and the write.
    bool hasLineOf(const QString& strLine, std::chrono::steady_clock::time_point tAt) const
    {
        static const QRegularExpression s_oTime(QStringLiteral("^(?: at| \\d+ times from [0-9:.]+ to) (\\d\\d:\\d\\d:\\d\\d\\.\\d{3})"));
        const QString strQuoted = QLatin1Char('"') + strLine + QLatin1Char('"');
        for (const Logged& oLogged : m_lstLog) {
            if (oLogged.strLine == strLine && oLogged.tAt == tAt)
                return true;
            if (!oLogged.strLine.startsWith(QLatin1String("...")))
                continue;
            const qint64 nAgoMs = std::chrono::duration_cast<std::chrono::milliseconds>(oLogged.tAt - tAt).count();
            for (int nFound = oLogged.strLine.indexOf(strQuoted); nFound >= 0; nFound = oLogged.strLine.indexOf(strQuoted, nFound + 1)) {
                const QRegularExpressionMatch oTime = s_oTime.match(QStringView(oLogged.strLine).mid(nFound + strQuoted.size()));
                if (!oTime.hasMatch())
                    continue;
                const QTime tNamed = QTime::fromString(oTime.captured(1), QStringLiteral("HH:mm:ss.zzz"));
                const QTime tEarliest = oLogged.dtCalled.time().addMSecs(static_cast<int>(-nAgoMs));
                const int nOffMs = (tEarliest.msecsTo(tNamed) + 86400000 + 43200000) % 86400000 - 43200000;
                if (nOffMs >= -1 && nOffMs <= oLogged.dtCalled.msecsTo(oLogged.dtAt) + 1)
                    return true;
            }
        }
        return false;
    }

private:
    std::chrono::steady_clock::time_point m_tNow;
    QDateTime m_dtCalled;
    std::vector<Logged> m_lstLog;
    CPeerLineGate m_oGate;
};

// A power dip with the window's warning boxes full, and what the station says after it: a dozen
// sensors alarm twice a second for 2, 5 or 8 s, and each is restored 100 to 600 ms after its last
// alarm; a sounder's status reply flips FAIL, ready, FAIL half a second apart during a long dip;
// the same sensors dip twice, 20, 42 or 55 s apart. The record reads in the order things happened:
// what the road or the summary of classes held back of the station is named before a later line of
// it is written, so each sensor's and the reply's last line in the log is the state it ended in;
// each dip's last alarm of each sensor is in the log with its time; every line is written or
// counted. Before, after a dip of more than about 3 s the counts that named the alarms came after
// the restores, and two dips within a minute were counted as one stretch of alarms.
TEST(PeerLineGate, EachSensorsLastLineInTheLogIsTheStateItEndedIn)
{
    static const char* const s_aszSensors[] = {"Pump", "Winch", "Sounder", "Heave", "Gyro", "Compass", "Davit", "Thruster", "Rudder", "Crane", "Bilge", "Sonar"};
    const auto lost = [](const char* szSensor) { return QStringLiteral("%1 input lost").arg(QLatin1String(szSensor)); };
    const auto restored = [](const char* szSensor) { return QStringLiteral("%1 input restored").arg(QLatin1String(szSensor)); };
    struct Case {
        std::string strName;
        std::vector<qint64> lstDipsMs; // each dip's start
        qint64 nDipMs;
        bool bReply; // a reply flipping during the dip
    };
    std::vector<Case> lstCases;
    for (const qint64 nDipMs : {2000, 5000, 8000})
        lstCases.push_back({"a dip of " + std::to_string(nDipMs) + " ms", {0}, nDipMs, false});
    lstCases.push_back({"a reply flipping during a dip of 8 s", {0}, 8000, true});
    for (const qint64 nApartMs : {20000, 42000, 55000})
        lstCases.push_back({"two dips of 8 s, " + std::to_string(nApartMs) + " ms apart", {0, nApartMs}, 8000, false});
    for (const Case& oCase : lstCases) {
        SCOPED_TRACE(oCase.strName);
        const auto tStart = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        EventLog oLog(tStart);
        // Each dip's last alarm of each sensor, and when.
        std::vector<std::map<QString, std::chrono::steady_clock::time_point>> lstLastAlarms;
        QString strLastReply;
        for (const qint64 nDipAtMs : oCase.lstDipsMs) {
            std::map<QString, std::chrono::steady_clock::time_point>& mapLast = lstLastAlarms.emplace_back();
            // Twice a second each sensor, in turn; each restored 100 + 50 * n ms after its last.
            std::vector<std::pair<qint64, QString>> lstEvents;
            for (qint64 nMs = 0; nMs < oCase.nDipMs; nMs += 500)
                for (int n = 0; n < 12; ++n)
                    lstEvents.emplace_back(nMs + 500 * n / 12, QStringLiteral("1;") + lost(s_aszSensors[n]));
            for (int n = 0; n < 12; ++n)
                lstEvents.emplace_back(oCase.nDipMs - 500 + 500 * n / 12 + 100 + 45 * n, restored(s_aszSensors[n]));
            if (oCase.bReply)
                for (int n = 0; n < 3; ++n)
                    lstEvents.emplace_back(oCase.nDipMs / 2 + 500 * n, n % 2 ? QStringLiteral("sounder S1 ready") : QStringLiteral("sounder S1 FAIL"));
            std::stable_sort(lstEvents.begin(), lstEvents.end(), [](const auto& oA, const auto& oB) { return oA.first < oB.first; });
            for (const auto& [nMs, strEvent] : lstEvents) {
                oLog.at(tStart + std::chrono::milliseconds(nDipAtMs + nMs));
                if (strEvent.startsWith(QLatin1String("1;"))) {
                    oLog.alarm(strEvent.mid(2));
                    mapLast[strEvent.mid(2)] = oLog.now();
                } else {
                    oLog.give(QStringLiteral("UlmaxMsg: ") + strEvent);
                    if (strEvent.startsWith(QLatin1String("sounder")))
                        strLastReply = strEvent;
                }
            }
            oLog.quiet(3);
        }
        oLog.quiet(60);
        const std::size_t nBeforeEnd = oLog.log().size();
        oLog.flush();
        const std::string strLog = oLog.text().toStdString();
        EXPECT_EQ(oLog.log().size(), nBeforeEnd) << "left for the end:\n" << strLog;
        for (const char* szSensor : s_aszSensors)
            EXPECT_EQ(oLog.lastState({lost(szSensor), restored(szSensor)}), restored(szSensor)) << szSensor << "\n" << strLog;
        if (oCase.bReply) {
            EXPECT_EQ(oLog.lastState({QStringLiteral("sounder S1 FAIL"), QStringLiteral("sounder S1 ready")}), strLastReply) << strLog;
        }
        for (std::size_t nDip = 0; nDip < lstLastAlarms.size(); ++nDip)
            for (const auto& [strAlarm, tAt] : lstLastAlarms[nDip])
                EXPECT_TRUE(oLog.hasLineOf(QStringLiteral("UlmaxMsg: 1;") + strAlarm, tAt)) << "dip " << nDip + 1 << ": " << strAlarm.toStdString() << "\n" << strLog;
    }
}

// A unit's lines beyond their class's room (the summary of classes holds them for its count): a
// later line of the station, of another class, comes after that count, or, when the counts came
// early once already in the class's minute, waits with them; the counts of the station's classes
// come together, in the order their lines came last. So the log's last line on the unit is its
// last state, whether written or counted: an input lost seven times a second apart then restored;
// the same again within the minute, and then lost once more; an input flapping every 2 s for 90 s,
// ending restored or lost.
// Before, the restore was written at once and the count of the losses held before it came a
// minute later, after it.
TEST(PeerLineGate, AStationsLinesBeyondTheirClassesRoomKeepTheirOrder)
{
    const QString strLost = QStringLiteral("Pump input lost");
    const QString strRestored = QStringLiteral("Pump input restored");
    struct Case {
        const char* szName;
        std::vector<std::pair<qint64, bool>> lstLines; // when, lost (else restored)
        bool bRestoreWritten; // the first restore is written as a line, after the count
    };
    std::vector<std::pair<qint64, bool>> lstTwice;
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (int n = 0; n < 7; ++n)
            lstTwice.emplace_back(nRound * 10000 + 1000 * n, true);
        lstTwice.emplace_back(nRound * 10000 + 7500, false);
    }
    const auto flapping = [](bool bEndsLost) {
        std::vector<std::pair<qint64, bool>> lstFlaps;
        for (int n = 0; n < 45 + (bEndsLost ? 1 : 0); ++n)
            lstFlaps.emplace_back(2000 * n, n % 2 == 0);
        return lstFlaps;
    };
    std::vector<std::pair<qint64, bool>> lstLostAgain = lstTwice;
    lstLostAgain.emplace_back(18000, true);
    const Case aCases[] = {
        {"seven losses, then restored", {lstTwice.begin(), lstTwice.begin() + 8}, true},
        {"the same again within the minute", lstTwice, true},
        {"the same again, then lost once more", lstLostAgain, true},
        {"flapping for 90 s, ending restored", flapping(false), false},
        {"flapping for 90 s, ending lost", flapping(true), false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        const auto tStart = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        EventLog oLog(tStart);
        for (const auto& [nMs, bLost] : oCase.lstLines) {
            oLog.at(tStart + std::chrono::milliseconds(nMs));
            oLog.give(bLost ? QStringLiteral("UlmaxMsg: 1;") + strLost : QStringLiteral("UlmaxMsg: ") + strRestored);
        }
        oLog.quiet(70);
        oLog.flush();
        const std::string strLog = oLog.text().toStdString();
        EXPECT_EQ(oLog.lastState({strLost, strRestored}), oCase.lstLines.back().second ? strLost : strRestored) << strLog;
        if (oCase.bRestoreWritten) {
            const auto itCount = std::find_if(oLog.log().begin(), oLog.log().end(), [](const EventLog::Logged& oLogged) { return oLogged.strLine.contains(QLatin1String(" alike about ")); });
            const auto itRestore = std::find_if(oLog.log().begin(), oLog.log().end(),
                                                [&](const EventLog::Logged& oLogged) { return oLogged.strLine == QStringLiteral("UlmaxMsg: ") + strRestored; });
            EXPECT_TRUE(itRestore != oLog.log().end() && itCount < itRestore) << strLog;
        }
        // Every line written or counted, once.
        int nLines = 0;
        static const QRegularExpression s_oClassCount(QStringLiteral("^\\.\\.\\. (\\d+) lines? alike about "));
        for (const EventLog::Logged& oLogged : oLog.log()) {
            const QRegularExpressionMatch oCount = s_oClassCount.match(oLogged.strLine);
            nLines += oCount.hasMatch() ? oCount.captured(1).toInt() : oLogged.strLine.startsWith(QLatin1String("UlmaxMsg: ")) ? 1 : 0;
        }
        EXPECT_EQ(nLines, static_cast<int>(oCase.lstLines.size())) << strLog;
    }
}

// Long alarms that begin alike (four of 480 characters sharing their first 150, as the window gives
// them: cut at 300 characters) are kinds of their own, and each count names each of them so that
// they can be told apart: by where they differ. The summary of classes too (the four are one class).
// Before, a kind was its first 100 characters: the four were one kind, named once, cut.
TEST(PeerLineGate, LongTextsThatBeginAlikeAreToldApartInTheCounts)
{
    const QString strStart = QStringLiteral("UlmaxMsg: 1;Sensor array junction box reports a fault on its bus; ") + QString(90, QLatin1Char('.'));
    QStringList lstAlarms;
    for (const char* szWhere : {"port forward", "port aft", "starboard forward", "starboard aft"})
        lstAlarms << cutForLog(strStart + QStringLiteral(" the %1 hydrophone group ").arg(QLatin1String(szWhere)) + QString(480, QLatin1Char('x')));
    // The characters they share, and where each differs from the others.
    ASSERT_TRUE(std::all_of(lstAlarms.begin(), lstAlarms.end(), [&](const QString& strAlarm) { return strAlarm.startsWith(strStart); }));
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    Written oWritten;
    CPeerLineGate oGate(kLines, 1000, oWritten.writer(), [&tNow] { return tNow; });
    const CPeerLineScope oScope(PeerRoad::Events, PeerSender::Followed, QStringLiteral("10.0.0.3"));
    for (int n = 0; n < kLines; ++n)
        ASSERT_TRUE(oGate.admit(PeerRoad::Events, PeerSender::Followed, QStringLiteral("UlmaxMsg: before %1").arg(n)));
    for (const QString& strAlarm : qAsConst(lstAlarms))
        EXPECT_FALSE(oGate.admit(PeerRoad::Events, PeerSender::Followed, strAlarm));
    // The same four beyond a class's room, a second apart.
    for (int n = 0; n < CPeerLineGate::kRepeatBurst; ++n)
        ASSERT_TRUE(oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, strStart + QStringLiteral(" earlier %1").arg(n)));
    for (const QString& strAlarm : qAsConst(lstAlarms)) {
        tNow += std::chrono::seconds(1);
        EXPECT_FALSE(oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, strAlarm));
    }
    oGate.flush();
    const std::vector<corvtest::RoadCount> lstCounts = corvtest::roadCounts(oWritten.lines());
    ASSERT_EQ(lstCounts.size(), 1u) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(lstCounts.front().lstNamed.size(), 4u) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
    const QStringList lstClassCounts = oWritten.lines().filter(QStringLiteral(" alike about "));
    ASSERT_EQ(lstClassCounts.size(), 1) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
    static const QRegularExpression s_oQuoted(QStringLiteral("\"([^\"]*)\""));
    QStringList lstClassNamed;
    for (QRegularExpressionMatchIterator it = s_oQuoted.globalMatch(lstClassCounts.first()); it.hasNext();)
        lstClassNamed << it.next().captured(1);
    ASSERT_EQ(lstClassNamed.size(), 4) << lstClassCounts.first().toStdString();
    for (int n = 0; n < 4; ++n) {
        const QString strWhere = lstAlarms.at(n).section(QStringLiteral(" the "), 1).section(QStringLiteral(" hydrophone"), 0, 0);
        for (const QString& strNamed : {lstCounts.front().lstNamed[static_cast<std::size_t>(n)].strText, lstClassNamed.at(n)}) {
            SCOPED_TRACE(strNamed.toStdString());
            EXPECT_TRUE(strNamed.contains(QStringLiteral(" the %1 hydrophone").arg(strWhere)));
            EXPECT_LE(strNamed.size(), 110);
        }
    }
}

// The kinds a road keeps are bounded, and so what a flood of texts never seen before leaves in
// memory and what each count goes through: an hour of such texts, 100 a second on the gate's clock,
// grows the heap by less than a few megabytes, and the count at the end names the kinds the road
// keeps, no more. Without the bound every text of the hour waits: 170 MB, every count going
// through them all (each minute of the hour costing six times the first), the last naming 360,000.
TEST(PeerLineGate, TextsNeverSeenBeforeKeepTheRoadsMemoryAndCountsBounded)
{
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    qint64 nBytes = 0;
    CPeerLineGate oGate(kPeerLinesPerSecond, 1000, [&nBytes](const QString& strLine) { nBytes += strLine.size(); }, [&tNow] { return tNow; });
    const CPeerLineScope oScope(PeerRoad::Events, PeerSender::Followed, QStringLiteral("10.0.0.3"));
    const std::size_t nHeapBefore = ::mallinfo2().uordblks;
    for (int nStep = 1; nStep <= 3600 * 100; ++nStep) {
        tNow += std::chrono::milliseconds(10);
        oGate.admit(PeerRoad::Events, PeerSender::Followed, QStringLiteral("UlmaxMsg: 1;text %1 never seen before").arg(nStep));
    }
    const std::size_t nHeapAfter = ::mallinfo2().uordblks;
    EXPECT_LT(nHeapAfter, nHeapBefore + 4 * 1024 * 1024) << nHeapBefore << " bytes in use before, " << nHeapAfter << " after";
    // The end names what the road keeps, no more.
    const qint64 nBytesBefore = nBytes;
    oGate.flush();
    EXPECT_LT(nBytes - nBytesBefore, 200 * (CPeerLineGate::kMaxHeldKinds + 2));
}

// A count of the followed station's lines names the hosts that sent them whenever they are not the
// station followed when it is written: the followed station changed between (its alarms held, its
// feed stopped, another followed half a minute later), or none is followed yet. The count of a
// road and the count of a class alike; a road's names them up front, and each kind it names of
// such a host with the host.
TEST(PeerLineGate, ACountOfTheFollowedStationsLinesNamesTheStationWhenAnotherIsFollowed)
{
    const QString strA = QStringLiteral("127.0.0.1");
    const QString strB = QStringLiteral("127.0.0.7");
    struct Case {
        const char* szName;
        QString strFollowed;                     // while the lines come
        std::vector<std::pair<QString, int>> lstLines; // their hosts (empty: the program's own) and how many
        QString strFollowedAfter;                // when the count is written
        QString strHosts;                        // what the count names
    };
    const Case aCases[] = {
        {"the station still followed", strA, {{strA, 10}}, strA, {}},
        {"another station followed since", strA, {{strA, 10}}, strB, QStringLiteral(" (from 127.0.0.1)")},
        {"none followed any more", strA, {{strA, 10}}, QString(), QStringLiteral(" (from 127.0.0.1)")},
        {"none followed yet", QString(), {{strA, 10}}, QString(), QStringLiteral(" (from 127.0.0.1)")},
        {"the station followed since", QString(), {{strA, 10}}, strA, {}},
        {"two stations' lines", QString(), {{strA, 8}, {strB, 2}}, strB, QStringLiteral(" (from 127.0.0.1, 127.0.0.7)")},
        {"more stations than a count names", QString(), {{strA, 8}, {strB, 1}, {QStringLiteral("127.0.0.9"), 1}}, strB,
         QStringLiteral(" (from 127.0.0.1, 127.0.0.7 and 1 line of further hosts)")},
        {"the program's own lines", strA, {{QString(), 10}}, strB, {}},
    };
    for (const bool bClass : {true, false})
        for (const Case& oCase : aCases) {
            SCOPED_TRACE(std::string(oCase.szName) + (bClass ? ", a class's count" : ", a road's count"));
            std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
            Written oWritten;
            CPeerLineGate oGate(bClass ? kPeerLinesPerSecond : 2, 1000, oWritten.writer(), [&tNow] { return tNow; });
            oGate.setFollowedStation(oCase.strFollowed);
            // Alarms of one class a second apart (a road's bound of two lines holds all but two).
            int n = 0;
            for (const auto& [strHost, nLines] : oCase.lstLines) {
                const CPeerLineScope oScope(PeerRoad::Events, PeerSender::Followed, strHost);
                for (int nLine = 0; nLine < nLines; ++nLine) {
                    const QString strLine = QStringLiteral("UlmaxMsg: 1;Compass %1 heading lost").arg(++n);
                    if (bClass) {
                        tNow += std::chrono::seconds(1);
                        oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, strLine, strHost);
                    } else {
                        oGate.admit(PeerRoad::Events, PeerSender::Followed, strLine);
                    }
                }
            }
            // The feed stops; 32 s later another station is followed; the count comes when its
            // time is over.
            tNow += std::chrono::seconds(32);
            oGate.setFollowedStation(oCase.strFollowedAfter);
            EXPECT_TRUE(oWritten.lines().isEmpty());
            tNow += std::chrono::seconds(60);
            oGate.admit(PeerRoad::Control, PeerSender::Followed);
            if (!bClass) {
                // The hosts up front, and on the line of each kind of a host not followed.
                const std::vector<corvtest::RoadCount> lstCounts = corvtest::roadCounts(oWritten.lines());
                ASSERT_EQ(lstCounts.size(), 1u) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
                const corvtest::RoadCount& oCount = lstCounts.front();
                EXPECT_EQ(oCount.nLines, 8u);
                EXPECT_EQ(oCount.strRoad, peerRoadText(PeerRoad::Events, PeerSender::Followed));
                const QString strHosts = oCase.strHosts.mid(7).chopped(1); // " (from ...)"
                EXPECT_EQ(oCount.lstHosts, strHosts.section(QStringLiteral(" and "), 0, 0).split(QStringLiteral(", "), Qt::SkipEmptyParts));
                ASSERT_FALSE(oCount.lstNamed.empty());
                const corvtest::RoadCount::Named& oLast = oCount.lstNamed.back();
                EXPECT_EQ(oLast.strText, QStringLiteral("UlmaxMsg: 1;Compass 10 heading lost"));
                const QString strLastHost = oCase.lstLines.back().first;
                EXPECT_EQ(oLast.strHost, strLastHost == oCase.strFollowedAfter ? QString() : strLastHost) << oCount.lstText.join(QLatin1Char('\n')).toStdString();
                continue;
            }
            ASSERT_EQ(oWritten.lines().size(), 1) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
            const QString strCount = oWritten.lines().first();
            EXPECT_TRUE(strCount.startsWith(QStringLiteral("... 4 lines alike about runtime events from the main station held back: "))) << strCount.toStdString();
            EXPECT_TRUE(strCount.contains(QStringLiteral("Compass 10 heading lost\" at "))) << strCount.toStdString();
            const QString strEnd = QStringLiteral("\" at ") + strCount.section(QStringLiteral("\" at "), -1).left(12) + oCase.strHosts;
            EXPECT_TRUE(strCount.endsWith(strEnd)) << strCount.toStdString() << "\nnot ending with " << strEnd.toStdString();
        }
}

// At the end every line still held back is counted at once, the road's and the class's, whether
// their intervals are over or not; nothing is counted again after.
TEST(PeerLineGate, FlushWritesEveryCountStillHeld)
{
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    Written oWritten;
    CPeerLineGate oGate(kLines, 1000, oWritten.writer(), [&tNow] { return tNow; });
    EXPECT_EQ(admitted(oGate, PeerRoad::Events, PeerSender::Followed, kLines + 2), kLines);
    for (int n = 0; n < CPeerLineGate::kRepeatBurst + 1; ++n)
        oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, QStringLiteral("UlmaxMsg: 2;Sounder %1 no depth input").arg(n));
    EXPECT_TRUE(oWritten.lines().isEmpty());
    oGate.flush();
    const QStringList lstCounts = oWritten.lines();
    ASSERT_EQ(lstCounts.size(), 2) << lstCounts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lstCounts.contains(QStringLiteral("... 2 lines about runtime events from the main station held back")));
    EXPECT_TRUE(lstCounts.filter(QStringLiteral("... 1 line alike about runtime events from the main station held back: "
                                                "\"UlmaxMsg: 2;Sounder 6 no depth input\" at ")).size() == 1)
        << lstCounts.join(QLatin1Char('\n')).toStdString();
    tNow += std::chrono::minutes(5);
    EXPECT_EQ(admitted(oGate, PeerRoad::Control, PeerSender::Other, 1), 1);
    oGate.flush();
    EXPECT_EQ(oWritten.lines(), lstCounts);
}

// A count names its texts, and counts written together follow each other, in the order their
// lines came last: after a minute of a flapping input that ended lost, the log's last word is the
// loss. Classes whose lines first came in one order and last in the other are flushed in the
// second.
TEST(PeerLineGate, CountsReadInTheOrderTheirLinesCameLast)
{
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    Written oWritten;
    CPeerLineGate oGate(kPeerLinesPerSecond, 1000, oWritten.writer(), [&tNow] { return tNow; });
    const auto send = [&](qint64 nAfterMs, const QString& strLine) {
        tNow += std::chrono::milliseconds(nAfterMs);
        return oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, strLine);
    };
    // Each class one line beyond its burst; then one more of each, in the other order.
    const QStringList lstInputs = {QStringLiteral("Pitch"), QStringLiteral("Roll"), QStringLiteral("Heave"), QStringLiteral("Heading")};
    const auto input = [](const QString& strInput) { return QStringLiteral("UlmaxMsg: 1;%1 input lost").arg(strInput); };
    for (const QString& strInput : lstInputs)
        for (int n = 0; n <= CPeerLineGate::kRepeatBurst; ++n)
            EXPECT_EQ(send(100, input(strInput)), n < CPeerLineGate::kRepeatBurst) << strInput.toStdString() << " " << n;
    for (auto it = lstInputs.crbegin(); it != lstInputs.crend(); ++it)
        EXPECT_FALSE(send(100, input(*it)));
    // One class: the texts differ only beyond the characters that name it. Lost, restored, ...,
    // lost every second: the first six written, three held.
    const QString strLost = QStringLiteral("UlmaxMsg: 1;Sounder 4 depth input from the transceiver unit lost");
    const QString strRestored = QStringLiteral("UlmaxMsg: 0;Sounder 4 depth input from the transceiver unit restored");
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(send(1000, n % 2 ? strRestored : strLost), n < CPeerLineGate::kRepeatBurst) << n;
    EXPECT_TRUE(oWritten.lines().isEmpty());
    oGate.flush();
    const QStringList lstCounts = oWritten.lines();
    ASSERT_EQ(lstCounts.size(), 5) << lstCounts.join(QLatin1Char('\n')).toStdString();
    for (int n = 0; n < 4; ++n) {
        EXPECT_TRUE(lstCounts.at(n).startsWith(QStringLiteral("... 2 lines alike about runtime events from the main station held back: \"%1\" 2 times from ")
                                                   .arg(input(lstInputs.at(3 - n)))))
            << lstCounts.at(n).toStdString();
    }
    static const QRegularExpression s_oFlap(QStringLiteral(
        "^\\.\\.\\. 3 lines alike about runtime events from the main station held back: "
        "\"UlmaxMsg: 0;Sounder 4 depth input from the transceiver unit restored\" at [0-9:.]+, "
        "\"UlmaxMsg: 1;Sounder 4 depth input from the transceiver unit lost\" 2 times from [0-9:.]+ to [0-9:.]+$"));
    EXPECT_TRUE(s_oFlap.match(lstCounts.last()).hasMatch()) << lstCounts.last().toStdString();
}

// Refusals of 300 hosts held back in one interval: the count names the first kNamedHosts of them
// over as many lines as they take, each within what the log writes of a line, and counts the
// lines of the hosts beyond them.
TEST(PeerLineGate, ACountNamesItsHostsInLinesTheLogKeepsWhole)
{
    Written oWritten;
    CPeerLineGate oGate(kLines, 60000, oWritten.writer());
    int nHeld = 0;
    for (int n = 0; n < 300; ++n) {
        const CPeerLineScope oScope(PeerRoad::Refusals, PeerSender::Other, QStringLiteral("10.1.%1.%2").arg(n / 100).arg(n % 100));
        nHeld += oGate.admit(PeerRoad::Refusals, PeerSender::Other) ? 0 : 1;
    }
    oGate.flush();
    const QStringList lstLines = oWritten.lines();
    ASSERT_GE(lstLines.size(), 2);
    EXPECT_TRUE(lstLines.first().startsWith(QStringLiteral("... %1 lines about refusals from other hosts held back (from 10.1.0.%2, ").arg(nHeld).arg(kLines)))
        << lstLines.first().toStdString();
    QStringList lstNamed;
    for (const QString& strLine : lstLines) {
        EXPECT_LE(static_cast<std::size_t>(strLine.size()), MaxLogMessageChars) << strLine.left(100).toStdString();
        if (&strLine != &lstLines.first()) {
            EXPECT_TRUE(strLine.startsWith(QStringLiteral("... the same %1 lines about refusals from other hosts held back (from ").arg(nHeld)))
                << strLine.left(100).toStdString();
        }
        QString strHosts = strLine.section(QStringLiteral(" (from "), 1);
        strHosts.chop(1);
        lstNamed += strHosts.section(QStringLiteral(" and "), 0, 0).split(QStringLiteral(", "));
    }
    ASSERT_EQ(lstNamed.size(), CPeerLineGate::kNamedHosts);
    EXPECT_EQ(lstNamed.last(), QStringLiteral("10.1.%1.%2").arg((kLines + CPeerLineGate::kNamedHosts - 1) / 100).arg((kLines + CPeerLineGate::kNamedHosts - 1) % 100));
    EXPECT_TRUE(lstLines.last().endsWith(QStringLiteral(" and %1 lines of further hosts)").arg(nHeld - CPeerLineGate::kNamedHosts)))
        << lstLines.last().right(100).toStdString();
}

} // namespace

