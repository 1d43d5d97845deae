// The bound of the log lines peers cause: each road has its own for the followed main station and
// one for all other hosts, and a count of held-back lines names its road and comes when the
// interval that held them back is over, not with some later line.
#include "QtAppFramework/PeerLineGate.h"

#include "QtAppFramework/LogConfig.h"
#include "QtAppFramework/LoggingManager.h"

#include "test_wait.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <QTime>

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
qint64 floodHourBytes(int nAddresses)
{
    // The roads whose lines the program gives the gate with their texts, each line at its longest
    // and of a kind of its own.
    const auto textOf = [](PeerRoad eRoad, int nStep) {
        if (eRoad != PeerRoad::Events && eRoad != PeerRoad::Routine)
            return QString();
        return QStringLiteral("%1 ").arg(QChar(u'A' + nStep % 26)).repeated(20) + QString(410, QLatin1Char('x'));
    };
    constexpr qint64 kLongestLine = 450;
    constexpr qint64 kPrefix = 60;
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    qint64 nBytes = 0;
    CPeerLineGate oGate(20, 1000, [&nBytes](const QString& strLine) { nBytes += strLine.size() + kPrefix; },
                        [&tNow] { return tNow; });
    quint64 nWritten = 0;
    for (int nStep = 0; nStep < 360000; ++nStep) {
        tNow += std::chrono::milliseconds(10);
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
    std::cout << nWritten << " lines, " << nBytes << " bytes in the hour from " << nAddresses << " addresses" << std::endl;
    tNow += std::chrono::seconds(3);
    EXPECT_EQ(admitted(oGate, PeerRoad::Events, PeerSender::Followed, 20), 20);
    return nBytes;
}

constexpr qint64 kLogBytes = 4LL * 10 * 1024 * 1024;

// The four files of 10 MB of Corv.log keep at least 12 hours of a flood beyond the bound on every
// road. Before, the bound let 20 lines a second of each road and sender through for as long as
// the flood lasted: 35 MB an hour in the program.
TEST(PeerLineGate, AFloodOnEveryRoadKeepsTwelveHoursOfTheLog)
{
    EXPECT_LE(floodHourBytes(0) * 12, kLogBytes);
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
        "\"Gyro 22 heading invalid\" at [^,]*, 9 more lines of other texts, \"Gyro 50 heading invalid\" at (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) "
        "\\(from 10\\.0\\.0\\.1, 10\\.0\\.0\\.2, 10\\.0\\.0\\.3, 10\\.0\\.0\\.4\\)$"));
    const QRegularExpressionMatch oMatch = s_oCount.match(strCount);
    ASSERT_TRUE(oMatch.hasMatch()) << strCount.toStdString();
    // The times as they came on the gate's clock, a second apart.
    const auto at = [&](int nGroup) { return QTime::fromString(oMatch.captured(nGroup), QStringLiteral("HH:mm:ss.zzz")); };
    EXPECT_EQ(at(1).msecsTo(at(2)), 1000);
    EXPECT_EQ(at(2).msecsTo(at(3)), 1000);
    EXPECT_EQ(at(3).msecsTo(at(4)), 51000);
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

// A road's count as one line: the lines that go on with its kinds ("... the same N lines about
// <road> held back, the last of each kind: ...") joined to the line before.
QString oneCount(const QStringList& lstLines)
{
    const QString strKinds = QStringLiteral(", the last of each kind: ");
    QString strCount;
    for (const QString& strLine : lstLines) {
        const int nKinds = strLine.indexOf(strKinds);
        if (!strCount.isEmpty() && strLine.startsWith(QLatin1String("... the same ")) && nKinds >= 0)
            strCount += QStringLiteral(", ") + strLine.mid(nKinds + strKinds.size());
        else
            strCount += (strCount.isEmpty() ? QString() : QStringLiteral("\n")) + strLine;
    }
    return strCount;
}

// A burst over a road's bound (a power dip: many alarms at the same moment) holds lines back by
// the road, not by their class: the road's count names the last line of each kind (class) it held
// back with its text, so that the alarm that came last is in the log whatever held it back and
// whatever came after it, for as many kinds as a dip brings; the lines of the kinds it does not
// name are counted, each once, and came before them. A road that has held lines back for seconds
// is flooded, and its count names fewer kinds. Each count names its own.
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
    constexpr int kNamed = CPeerLineGate::kNamedKinds;
    constexpr int kKept = CPeerLineGate::kMaxHeldKinds;
    struct Case {
        const char* szName;
        PeerSender eSender;
        int nFloodedBefore;  // intervals in a row that held lines back before
        QStringList lstSent; // at the same moment, after kLines that pass
        int nTextless;       // lines with no text after them
        bool bFlush;         // the program ends; else the interval ends
        QStringList lstNamed;
        QString strOthers; // the lines of kinds beyond those named
    };
    const Case aCases[] = {
        {"a burst, then the end", PeerSender::Followed, 0, {alarm(4), alarm(5), alarm(6)}, 0, true, {alarm(6)}, {}},
        {"a burst, then the interval's end", PeerSender::Followed, 0, {alarm(4)}, 0, false, {alarm(4)}, {}},
        {"a line of another kind after the alarms", PeerSender::Followed, 0, {alarm(4), alarm(5), kind(0), kind(0)}, 0, true, {alarm(5), kind(0)}, {}},
        {"an alarm of a kind named before came last", PeerSender::Followed, 0, {alarm(4), kind(0), alarm(5)}, 0, true, {kind(0), alarm(5)}, {}},
        {"more kinds than a count names", PeerSender::Followed, 0, QStringList{alarm(4), kind(0), kind(1), alarm(5)} + kinds(2, kNamed + 1), 0, true,
         QStringList{alarm(5)} + kinds(2, kNamed + 1), QStringLiteral("; 2 lines of other kinds before them")},
        {"a kind held twice makes room", PeerSender::Followed, 0, QStringList{alarm(4), alarm(5)} + kinds(0, kNamed), 0, true, kinds(0, kNamed),
         QStringLiteral("; 2 lines of other kinds before them")},
        {"a kind not named comes back", PeerSender::Followed, 0, QStringList{alarm(4)} + kinds(0, kNamed) + QStringList{alarm(5)}, 0, true,
         kinds(1, kNamed) + QStringList{alarm(5)}, QStringLiteral("; 1 line of other kinds before them")},
        {"more kinds than a road keeps apart", PeerSender::Followed, 0, kinds(0, kKept + 3), 0, true, kinds(kKept - kNamed, kKept),
         QStringLiteral("; %1 lines of other kinds before them; 3 lines of further kinds").arg(kKept - kNamed)},
        {"a flooded road", PeerSender::Followed, CPeerLineGate::kBurstIntervals, QStringList{alarm(4)} + kinds(0, 6), 0, true, kinds(2, 6),
         QStringLiteral("; 3 lines of other kinds before them")},
        {"a road that held lines back a second before", PeerSender::Followed, CPeerLineGate::kBurstIntervals - 1, QStringList{alarm(4)} + kinds(0, 6), 0,
         true, QStringList{alarm(4)} + kinds(0, 6), {}},
        {"lines with no text came after", PeerSender::Followed, 0, {alarm(4), alarm(5)}, 2, true, {alarm(5)}, {}},
        {"from another host", PeerSender::Other, 0, {alarm(4), alarm(5), alarm(6)}, 0, false, {alarm(6)}, {}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
        Written oWritten;
        CPeerLineGate oGate(kLines, 1000, oWritten.writer(), [&tNow] { return tNow; });
        oGate.setFollowedStation(QStringLiteral("10.1.0.7"));
        const CPeerLineScope oScope(PeerRoad::Events, oCase.eSender, QStringLiteral("10.1.0.7"));
        for (int nInterval = 0; nInterval < oCase.nFloodedBefore; ++nInterval) {
            EXPECT_EQ(admitted(oGate, PeerRoad::Events, oCase.eSender, kLines + 1), kLines);
            tNow += std::chrono::milliseconds(1000);
        }
        for (int n = 1; n <= kLines; ++n)
            EXPECT_TRUE(oGate.admit(PeerRoad::Events, oCase.eSender, alarm(n))) << n;
        const int nBefore = oWritten.lines().size();
        ASSERT_EQ(nBefore, oCase.nFloodedBefore);
        for (const QString& strLine : oCase.lstSent)
            EXPECT_FALSE(oGate.admit(PeerRoad::Events, oCase.eSender, strLine)) << strLine.toStdString();
        for (int n = 0; n < oCase.nTextless; ++n)
            EXPECT_FALSE(oGate.admit(PeerRoad::Events, oCase.eSender));
        if (oCase.bFlush) {
            oGate.flush();
        } else {
            tNow += std::chrono::milliseconds(1001);
            EXPECT_TRUE(oGate.admit(PeerRoad::Control, PeerSender::Followed));
        }
        const QString strCount = oneCount(oWritten.lines().mid(nBefore));
        ASSERT_FALSE(strCount.contains(QLatin1Char('\n'))) << strCount.toStdString();
        const int nHeld = oCase.lstSent.size() + oCase.nTextless;
        QStringList lstNamed;
        for (const QString& strNamed : oCase.lstNamed)
            lstNamed << QStringLiteral("\"%1\" at \\d\\d:\\d\\d:\\d\\d\\.\\d{3}").arg(QRegularExpression::escape(strNamed));
        const QRegularExpression oExpected(QStringLiteral("^\\.\\.\\. %1 about %2 held back, the last of each kind: %3%4%5$")
                                               .arg(nHeld == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(nHeld),
                                                    QRegularExpression::escape(peerRoadText(PeerRoad::Events, oCase.eSender)),
                                                    lstNamed.join(QStringLiteral(", ")), QRegularExpression::escape(oCase.strOthers),
                                                    oCase.eSender == PeerSender::Other ? QStringLiteral(" \\(from 10\\.1\\.0\\.7\\)") : QString()));
        EXPECT_TRUE(oExpected.match(strCount).hasMatch()) << strCount.toStdString();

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

// A power dip with the window's warning boxes full: the followed station sends 15 alarms of each of
// several classes at once, interleaved or one class after the other, and the window gives the
// road of its event lines each alarm's line and its "Not shown" line (of the alarm's kind), and
// the log's summary of classes the lines the road lets through. What the log gets names the last
// alarm of every class with its time, as many classes as a dip brings (beyond them the earliest
// are counted), and every number its counts give is true; every line of the road's count fits a
// line of the Output pane.
TEST(PeerLineGate, APowerDipNamesTheLastAlarmOfEveryClassInTheLog)
{
    static const char* const s_aszSensors[] = {"Pump",   "Winch", "Sounder", "Heave", "Gyro",   "Compass", "Davit", "Thruster", "Rudder", "Crane",
                                               "Bilge",  "Sonar", "Radar",   "Anchor", "Fuel",  "Mast",    "Keel",  "Hull",     "Tow",    "Boom"};
    constexpr int kAlarms = 15;
    const QString strStation = QStringLiteral("10.0.0.3");
    struct Case {
        int nClasses;
        bool bInterleaved;
        int nUnnamed; // classes whose last alarm is counted, not named
    };
    std::vector<Case> lstCases;
    for (const int nClasses : {2, 3, 4, 6, 12, CPeerLineGate::kNamedKinds})
        for (const bool bInterleaved : {true, false})
            lstCases.push_back({nClasses, bInterleaved, 0});
    for (const bool bInterleaved : {true, false})
        lstCases.push_back({20, bInterleaved, 20 - CPeerLineGate::kNamedKinds});
    static const QRegularExpression s_oRoadCount(QStringLiteral(
        "^\\.\\.\\. (\\d+) lines? about runtime events from the main station held back, the last of each kind: (.*?)(?:; (\\d+) lines? of other kinds before them)?$"));
    static const QRegularExpression s_oNamed(QStringLiteral("\"([^\"]*)\" at (\\d\\d:\\d\\d:\\d\\d\\.\\d{3})"));
    static const QRegularExpression s_oClassCount(QStringLiteral("^\\.\\.\\. (\\d+) lines? alike about runtime events from the main station held back: "));

    for (const Case& oCase : lstCases) {
        SCOPED_TRACE(std::to_string(oCase.nClasses) + (oCase.bInterleaved ? " classes interleaved" : " classes one after the other"));
        const auto tStart = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point tNow = tStart;
        QStringList lstLog;
        CPeerLineGate oGate(kPeerLinesPerSecond, 1000, [&lstLog](const QString& strLine) { lstLog << strLine; }, [&tNow] { return tNow; });
        oGate.setFollowedStation(strStation);
        const CPeerLineScope oScope(PeerRoad::Events, PeerSender::Followed, strStation);
        // What the road held back of each class: how many, the last and when (ms after the start),
        // and the order of the last.
        struct Held {
            int nLines = 0;
            QString strLast;
            qint64 nLastMs = 0;
            int nOrder = 0;
        };
        std::map<int, Held> mapHeld;
        int nRoadHeld = 0;
        int nClassHeld = 0;
        int nOrder = 0;
        qint64 nMs = 0;
        // A line the window writes: the road's bound, then the log's summary of classes.
        const auto give = [&](const QString& strLine, const QString& strKindOf, int nClass) {
            if (oGate.admit(PeerRoad::Events, PeerSender::Followed, strLine, strKindOf)) {
                if (oGate.admitRepeat(PeerRoad::Events, PeerSender::Followed, strLine, strStation))
                    lstLog << strLine;
                else
                    ++nClassHeld;
                return;
            }
            ++nRoadHeld;
            Held& oHeld = mapHeld[nClass];
            ++oHeld.nLines;
            oHeld.strLast = strLine;
            oHeld.nLastMs = nMs;
            oHeld.nOrder = ++nOrder;
        };
        std::vector<std::pair<int, int>> lstAlarms;
        for (int nOuter = 0; nOuter < (oCase.bInterleaved ? kAlarms : oCase.nClasses); ++nOuter)
            for (int nInner = 0; nInner < (oCase.bInterleaved ? oCase.nClasses : kAlarms); ++nInner)
                lstAlarms.emplace_back(oCase.bInterleaved ? nInner : nOuter, (oCase.bInterleaved ? nOuter : nInner) + 1);
        const auto alarmText = [](int nClass, int n) { return QStringLiteral("%1 %2 input lost").arg(QLatin1String(s_aszSensors[nClass])).arg(n); };
        for (const auto& [nClass, n] : lstAlarms) {
            nMs += 1;
            tNow = tStart + std::chrono::milliseconds(nMs);
            const QString strEvent = QStringLiteral("UlmaxMsg: 1;") + alarmText(nClass, n);
            give(strEvent, QString(), nClass);
            give(QStringLiteral("Not shown, too many open messages: Warning: ") + alarmText(nClass, n), strEvent, nClass);
        }
        // A line after the dip, then the program ends.
        nMs += 2000;
        tNow = tStart + std::chrono::milliseconds(nMs);
        give(QStringLiteral("UlmaxMsg: after the dip"), QString(), -1);
        ASSERT_TRUE(lstLog.contains(QStringLiteral("UlmaxMsg: after the dip")));
        oGate.flush();
        const std::string strLog = lstLog.join(QLatin1Char('\n')).toStdString();

        // The road's count: how many, the last line of each kind in the order they came with the
        // times they came, and the lines of the kinds before them.
        QStringList lstRoadLines;
        for (const QString& strLine : lstLog)
            if (strLine.startsWith(QLatin1String("... ")) && !strLine.contains(QLatin1String(" alike about "))) {
                lstRoadLines << strLine;
                EXPECT_LT(strLine.size() + 10, CLoggingManager::LineBufferSize) << strLine.toStdString();
            }
        const QString strRoadCount = oneCount(lstRoadLines);
        const QRegularExpressionMatch oRoad = s_oRoadCount.match(strRoadCount);
        ASSERT_TRUE(oRoad.hasMatch()) << strLog;
        EXPECT_EQ(oRoad.captured(1).toInt(), nRoadHeld);
        std::vector<std::pair<int, Held>> lstKinds(mapHeld.begin(), mapHeld.end());
        std::sort(lstKinds.begin(), lstKinds.end(), [](const auto& oA, const auto& oB) { return oA.second.nOrder < oB.second.nOrder; });
        ASSERT_EQ(static_cast<int>(lstKinds.size()), oCase.nClasses);
        int nOthers = 0;
        for (int n = 0; n < oCase.nUnnamed; ++n)
            nOthers += lstKinds[n].second.nLines;
        EXPECT_EQ(oRoad.captured(3).toInt(), nOthers) << strRoadCount.toStdString();
        QRegularExpressionMatchIterator itNamed = s_oNamed.globalMatch(oRoad.captured(2));
        QTime tFirstNamed;
        for (std::size_t n = static_cast<std::size_t>(oCase.nUnnamed); n < lstKinds.size(); ++n) {
            const Held& oHeld = lstKinds[n].second;
            ASSERT_TRUE(itNamed.hasNext()) << oHeld.strLast.toStdString() << " is not named\n" << strRoadCount.toStdString();
            const QRegularExpressionMatch oNamed = itNamed.next();
            EXPECT_EQ(oNamed.captured(1), oHeld.strLast);
            const QTime tNamed = QTime::fromString(oNamed.captured(2), QStringLiteral("HH:mm:ss.zzz"));
            if (!tFirstNamed.isValid())
                tFirstNamed = tNamed;
            EXPECT_EQ(tFirstNamed.msecsTo(tNamed), oHeld.nLastMs - lstKinds[oCase.nUnnamed].second.nLastMs) << oHeld.strLast.toStdString();
        }
        EXPECT_FALSE(itNamed.hasNext()) << strRoadCount.toStdString();

        // The counts of classes: each one's number is what it names, and together they are what
        // the classes held back.
        int nClassCounted = 0;
        for (const QString& strLine : lstLog) {
            const QRegularExpressionMatch oClass = s_oClassCount.match(strLine);
            if (!oClass.hasMatch())
                continue;
            int nNamedLines = 0;
            for (const QString& strItem : countedTexts(strLine).lstItems)
                nNamedLines += strItem.startsWith(QLatin1Char('+')) ? strItem.mid(1).toInt()
                                                                     : std::max(1, strItem.section(QLatin1Char('x'), 1, 1).toInt());
            EXPECT_EQ(oClass.captured(1).toInt(), nNamedLines) << strLine.toStdString();
            nClassCounted += oClass.captured(1).toInt();
        }
        EXPECT_EQ(nClassCounted, nClassHeld) << strLog;

        // The last alarm of each class is in the log, written or named with its time; of those
        // beyond the kinds a count names, the earliest are counted.
        int nNamed = 0;
        for (int nClass = 0; nClass < oCase.nClasses; ++nClass) {
            const QString strLast = alarmText(nClass, kAlarms);
            nNamed += std::any_of(lstLog.begin(), lstLog.end(), [&strLast](const QString& strLine) {
                return strLine.endsWith(strLast) || strLine.contains(strLast + QStringLiteral("\" at "));
            }) ? 1 : 0;
        }
        EXPECT_EQ(nNamed, oCase.nClasses - oCase.nUnnamed) << strLog;
    }
}

// A count of the followed station's lines names the hosts that sent them whenever they are not the
// station followed when it is written: the followed station changed between (its alarms held, its
// feed stopped, another followed half a minute later), or none is followed yet. The count of a
// road and the count of a class alike.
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
            ASSERT_EQ(oWritten.lines().size(), 1) << oWritten.lines().join(QLatin1Char('\n')).toStdString();
            const QString strCount = oWritten.lines().first();
            EXPECT_TRUE(strCount.startsWith(bClass ? QStringLiteral("... 4 lines alike about runtime events from the main station held back: ")
                                                   : QStringLiteral("... 8 lines about runtime events from the main station held back, ")))
                << strCount.toStdString();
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

