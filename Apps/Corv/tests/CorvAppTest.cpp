// The main application's parts that stand without the viewer server: the message handler, the
// viewer folder, the QA log entries, the scale text, the settings groups, the option pages and
// the status fields.
#include "CorvMain.h"
#include "MainWindowText.h"
#include "PropertiesSurvey.h"
#include "SettingsApplication.h"
#include "SettingsMapViewer.h"
#include "StatusInformationWidget.h"

#include "MapView/SettingsSurvey.h"
#include "QtAppFramework/PeerLineGate.h"
#include "QtAppFramework/PersistentStore.h"
#include "QtAppFramework/SettingsManager.h"
#include "platform/debug_output.h"
#include "test_desktop_locale.h"
#include "test_event_gaps.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <qttreepropertybrowser.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

namespace {

TEST(QaLogEntry, FirstEntryOfARunCarriesTheSessionHeader)
{
    const QDateTime dtNow(QDate(2024, 3, 5), QTime(7, 8, 9, 10));
    EXPECT_EQ(qaLogEntry(QStringLiteral("start"), dtNow, QDateTime(), true),
              QStringLiteral("\n\n") + QString(40, QLatin1Char('-')) + QStringLiteral("\nQELQA New Session\n")
                  + QStringLiteral("20240305 - 07:08:09:010\n") + QString(40, QLatin1Char('-'))
                  + QStringLiteral("\n\n\n20240305 - 07:08:09:010 - start"));
}

TEST(QaLogEntry, LaterEntriesAreOneLineWithAnEmptyLineUnlessInTheSameMillisecond)
{
    const QDateTime dtNow(QDate(2024, 3, 5), QTime(7, 8, 9, 10));
    struct Case {
        QString strMsg;
        QDateTime dtLast;
        QString strExpected;
    };
    const Case aCases[] = {
        {QStringLiteral("two\nlines\n"), dtNow.addMSecs(-1), QStringLiteral("20240305 - 07:08:09:010 - twolines\n")},
        {QStringLiteral("same ms"), dtNow, QStringLiteral("20240305 - 07:08:09:010 - same ms")},
        {QStringLiteral("no last"), QDateTime(), QStringLiteral("20240305 - 07:08:09:010 - no last\n")},
    };
    for (const Case& oCase : aCases)
        EXPECT_EQ(qaLogEntry(oCase.strMsg, dtNow, oCase.dtLast, false), oCase.strExpected) << qPrintable(oCase.strMsg);
}

TEST(ScaleText, ReadsTheDenominatorWithOrWithoutThePrefix)
{
    const QMap<QString, int> mapGood{{QStringLiteral("1:25000"), 25000}, {QStringLiteral("25000"), 25000},
                                     {QStringLiteral("1:10000"), 10000}, {QStringLiteral("1:2:3"), 2}};
    for (auto it = mapGood.cbegin(); it != mapGood.cend(); ++it) {
        int nScale = 0;
        EXPECT_TRUE(scaleFromText(it.key(), nScale)) << qPrintable(it.key());
        EXPECT_EQ(nScale, it.value()) << qPrintable(it.key());
    }
    // 1 or less would reach the controller as a zoom step or as nothing.
    for (const QString& strBad : {QString(), QStringLiteral("1:"), QStringLiteral("1:abc"), QStringLiteral("abc"),
                                  QStringLiteral("1:1"), QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("1:-1"),
                                  QStringLiteral("0"), QStringLiteral("1:0"), QStringLiteral("1:99999999999")}) {
        int nScale = 7;
        EXPECT_FALSE(scaleFromText(strBad, nScale)) << qPrintable(strBad);
        EXPECT_EQ(nScale, 7) << qPrintable(strBad);
    }
}

// A scale typed as the desktop writes whole numbers is that scale; a decimal mark or another
// desktop's groups make no scale (never 1:25 for "1:25.000" on a Norwegian desktop).
TEST(ScaleText, ReadsTheScaleAsTypedOnTheDesktop)
{
    const struct {
        const char* szDesktop;
        const char* szText;
        int nScale; // 0: none
    } aCases[] = {
        {"nb_NO", "1:25 000", 25000}, {"nb_NO", "1:25000", 25000}, {"de_DE", "1:25.000", 25000},
        {"en_US", "1:25,000", 25000}, {"nb_NO", "1:25.000", 0},    {"nb_NO", "1:2500,5", 0},
        {"en_US", "1:2500.5", 0},     {"C", "1:25 000", 0},
    };
    for (const auto& oCase : aCases) {
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        int nScale = 7;
        EXPECT_EQ(scaleFromText(QString::fromUtf8(oCase.szText), nScale), oCase.nScale != 0) << oCase.szDesktop << " " << oCase.szText;
        EXPECT_EQ(nScale, oCase.nScale != 0 ? oCase.nScale : 7) << oCase.szDesktop << " " << oCase.szText;
    }
}

// Runtime events in order, from the followed station (A) and another host (B): which lines reach
// the Output pane, the Debug pane or, held back by the bound of such lines, neither. Each sender's
// lines are judged against its own. An unchanged status is a repeat however often it comes; any
// other event is a repeat only when it comes within the repeat window of its last arrival from
// the sender with nothing else of the sender between but its unchanged status, so that a warning
// that comes back after a restore, another text, a changed status or a pause is said again. A
// text held back is not taken as said, but it came between. Only a line for the Output pane asks the bound: routine
// events (empty, repeated) take no place in it.
TEST(RuntimeEventLines, EmptyAndRepeatedEventsStayOutOfTheOutputPaneAndItsBound)
{
    using Pane = CRuntimeEventLines::Pane;
    struct Step {
        char cSender;
        qint64 nAfterMs; // after the step before
        int nCode;
        const char* szParams;
        bool bAdmitted;
        Pane ePane;
        bool bAsked;
    };
    const Step aSteps[] = {
        {'A', 0, 479, "", false, Pane::Debug, false},                          // nothing to say
        {'A', 0, 479, "1;65;65;200;2", true, Pane::Output, true},              // the first ping mode
        {'A', 0, 479, "1;65;65;200;2", false, Pane::Debug, false},             // unchanged on its schedule
        {'A', 0, 22, "1;65;65;200;2", true, Pane::Output, true},               // another event with that text
        {'A', 0, 479, "1;65;65;200;2", false, Pane::Debug, false},             // a status, whatever came between
        {'A', 0, 823, "sounder S1 logging started", false, Pane::None, true},  // held back
        {'A', 0, 823, "sounder S1 logging started", true, Pane::Output, true}, // said again, let through
        {'A', 0, 823, "sounder S1 logging started", false, Pane::Debug, false},
        {'A', 0, 479, "1;80;80;200;2", false, Pane::None, true},               // a change held back
        {'A', 0, 479, "1;65;65;200;2", false, Pane::Debug, false},             // back to what was said
        {'A', 0, 479, "1;80;80;200;2", true, Pane::Output, true},
        {'A', 0, 33, "   ", false, Pane::Debug, false},
        // A flapping input: each loss after a restore is said, the last line said is a loss.
        {'A', 0, 478, "1;position input lost", true, Pane::Output, true},
        {'A', 0, 478, "1;position input lost", false, Pane::Debug, false},     // nothing between
        {'A', 0, 479, "1;80;80;200;2", false, Pane::Debug, false},             // an unchanged status is nothing new
        {'A', 0, 478, "1;position input lost", false, Pane::Debug, false},
        {'A', 0, 823, "position input restored", true, Pane::Output, true},
        {'A', 0, 478, "1;position input lost", true, Pane::Output, true},
        {'A', 0, 479, "1;65;65;200;2", true, Pane::Output, true},              // a changed status between
        {'A', 0, 478, "1;position input lost", true, Pane::Output, true},
        {'A', 0, 478, "2;position input lost", true, Pane::Output, true},      // now an error
        {'A', 0, 478, "2;position input lost", false, Pane::Debug, false},
        {'A', 0, 478, "1;Gyro 2 heading invalid", true, Pane::Output, true},
        {'A', 0, 478, "2;position input lost", true, Pane::Output, true},
        // Another station's status and alarms are its own.
        {'B', 0, 479, "1;65;65;200;2", true, Pane::Output, true},
        {'B', 10000, 479, "1;65;65;200;2", false, Pane::Debug, false},
        {'A', 0, 479, "1;65;65;200;2", false, Pane::Debug, false},             // B's status between
        {'A', 0, 478, "1;Motion input lost", true, Pane::Output, true},
        {'B', 1000, 478, "1;Motion input lost", true, Pane::Output, true},     // the same alarm from B
        {'A', 1000, 478, "1;Motion input lost", false, Pane::Debug, false},    // B's line is not A's
        // A burst: each within the window of the one before.
        {'A', 2000, 478, "1;Motion input lost", false, Pane::Debug, false},
        {'A', 1000, 479, "1;65;65;200;2", false, Pane::Debug, false},
        {'A', 1000, 478, "1;Motion input lost", false, Pane::Debug, false},
        // After a pause, with nothing or only the unchanged status between, said again.
        {'A', 20000, 478, "1;Motion input lost", true, Pane::Output, true},
        {'A', 10000, 479, "1;65;65;200;2", false, Pane::Debug, false},
        {'A', 10000, 478, "1;Motion input lost", true, Pane::Output, true},
        {'B', 20000, 478, "1;Motion input lost", true, Pane::Output, true},
        {'B', 0, 478, "1;Motion input lost", false, Pane::Debug, false},
        {'A', 20000, 478, "1;Motion input lost", false, Pane::None, true},     // held back: not said
        {'A', 1000, 478, "1;Motion input lost", true, Pane::Output, true},
        // Lines held back came between, though not said: the same alarm again is said.
        {'A', 500, 478, "1;Heave input lost", false, Pane::None, true},
        {'A', 500, 478, "1;Motion input lost", true, Pane::Output, true},
        {'A', 500, 479, "1;90;90;200;2", false, Pane::None, true},
        {'A', 500, 478, "1;Motion input lost", true, Pane::Output, true},
        {'A', 500, 823, "motion input restored", true, Pane::Output, true},
        {'A', 500, 478, "1;Motion input lost", false, Pane::None, true},
        {'A', 500, 823, "motion input restored", true, Pane::Output, true},
    };
    const auto name = [](Pane ePane) { return ePane == Pane::Output ? "Output" : ePane == Pane::Debug ? "Debug" : "none"; };
    std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
    CRuntimeEventLines oLines([&tNow] { return tNow; });
    int nStep = 0;
    for (const Step& oStep : aSteps) {
        tNow += std::chrono::milliseconds(oStep.nAfterMs);
        bool bAsked = false;
        const bool bA = oStep.cSender == 'A';
        const Pane ePane = oLines.paneFor(oStep.nCode, QString::fromLatin1(oStep.szParams), QLatin1String(bA ? "10.0.0.3" : "10.0.0.7"),
                                          bA ? PeerSender::Followed : PeerSender::Other, [&] {
                                              bAsked = true;
                                              return oStep.bAdmitted;
                                          });
        const std::string strWhat = "step " + std::to_string(nStep++) + ": " + oStep.cSender + " " + std::to_string(oStep.nCode) + " \""
                                    + oStep.szParams + "\"";
        EXPECT_STREQ(name(ePane), name(oStep.ePane)) << strWhat << (oStep.bAdmitted ? " admitted" : " held back");
        EXPECT_EQ(bAsked, oStep.bAsked) << strWhat;
    }
}

// Lines that take turns from one sender within the repeat window (a station's version and sounder
// lists once a second while it starts) are each said once, whatever came between; an alarm between
// makes them news again, so that a flapping input's restore is said after each loss; a pause beyond
// the window too. A reply whose text changes (a sounder's status failed, ready, failed) is said
// each time. What a sender's lines are judged against is bounded: texts beyond the ones remembered
// are said each time.
TEST(RuntimeEventLines, LinesThatTakeTurnsAreEachSaidOnce)
{
    using Pane = CRuntimeEventLines::Pane;
    struct Line {
        int nCode;
        QString strText;
    };
    const Line oVersion{1000, QStringLiteral("5.2.1-feed")};
    const Line oLists{450, QStringLiteral("TQ2200_101;")};
    const Line oLost{478, QStringLiteral("1;position input lost")};
    const Line oRestored{823, QStringLiteral("position input restored")};
    // A sounder's status reply, failed and ready.
    const Line oFailed{453, QStringLiteral("FAIL;TQ2200_101;3;3")};
    const Line oReady{453, QStringLiteral("TQ2200_101;0;3")};
    const auto texts = [](int nTexts) {
        std::vector<Line> lstTexts;
        for (int n = 0; n < nTexts; ++n)
            lstTexts.push_back({823, QStringLiteral("text %1 of its own").arg(QChar(u'A' + n))});
        return lstTexts;
    };
    struct Case {
        const char* szName;
        std::vector<Line> lstTurns; // sent in turn, nEveryMs apart, nRounds times
        int nEveryMs;
        int nRounds;
        int nPauseMs;     // then a pause, and one round more
        int nSaidEach;    // how often each line reaches the Output pane
    };
    const Case aCases[] = {
        {"a station's version and sounder lists once a second", {oVersion, oLists}, 1000, 30, 0, 1},
        {"three texts in turn", texts(3), 500, 20, 0, 1},
        {"as many texts in turn as are remembered", texts(CRuntimeEventLines::kRepeatTexts), 100, 10, 0, 1},
        {"more texts in turn than are remembered", texts(CRuntimeEventLines::kRepeatTexts + 1), 100, 10, 0, 10},
        {"texts in turn beyond the window", {oVersion, oLists}, CRuntimeEventLines::kRepeatWithinMs / 2 + 1, 5, 0, 5},
        {"a pause beyond the window", {oVersion, oLists}, 1000, 5, CRuntimeEventLines::kRepeatWithinMs, 2},
        {"a flapping input", {oLost, oRestored}, 1000, 5, 0, 5},
        {"an alarm between", {oVersion, oLost}, 500, 5, 0, 5},
        // A reply whose text changes is news each time: the last said is the state it ends in.
        {"a reply that flips a second apart", {oFailed, oReady}, 1000, 3, 0, 3},
        {"a reply that flips half a second apart", {oFailed, oReady}, 500, 3, 0, 3},
        {"a reply unchanged beside the sounder lists", {oLists, oReady}, 1000, 10, 0, 1},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
        CRuntimeEventLines oLines([&tNow] { return tNow; });
        std::map<QString, int> mapSaid;
        const auto round = [&] {
            for (const Line& oLine : oCase.lstTurns) {
                tNow += std::chrono::milliseconds(oCase.nEveryMs);
                // Another station's lines between are its own.
                EXPECT_NE(oLines.paneFor(oLine.nCode, oLine.strText, QStringLiteral("10.0.0.7"), PeerSender::Other, [] { return true; }), Pane::None);
                if (oLines.paneFor(oLine.nCode, oLine.strText, QStringLiteral("10.0.0.3"), PeerSender::Followed, [] { return true; }) == Pane::Output)
                    ++mapSaid[oLine.strText];
            }
        };
        for (int n = 0; n < oCase.nRounds; ++n)
            round();
        if (oCase.nPauseMs > 0) {
            tNow += std::chrono::milliseconds(oCase.nPauseMs);
            round();
        }
        for (const Line& oLine : oCase.lstTurns)
            EXPECT_EQ(mapSaid[oLine.strText], oCase.nSaidEach) << oLine.strText.toStdString();
    }
}

// What the rule remembers is bounded: a flood of many addresses, each with a status of its own,
// forgets the senders heard least recently, other hosts before the followed station. The
// station's unchanged status stays a repeat; a host heard before the flood is said again.
TEST(RuntimeEventLines, AFloodOfAddressesForgetsOtherHostsFirst)
{
    using Pane = CRuntimeEventLines::Pane;
    CRuntimeEventLines oLines;
    const auto pane = [&oLines](const QString& strSender, PeerSender eSender, const QString& strStatus) {
        return oLines.paneFor(479, strStatus, strSender, eSender, [] { return true; });
    };
    const QString strStation = QStringLiteral("10.0.0.3");
    const QString strEarly = QStringLiteral("10.0.0.7");
    ASSERT_EQ(pane(strStation, PeerSender::Followed, QStringLiteral("1;65;65;200;2")), Pane::Output);
    ASSERT_EQ(pane(strEarly, PeerSender::Other, QStringLiteral("0;40;40;100;3")), Pane::Output);
    for (int n = 0; n < 10000; ++n)
        ASSERT_EQ(pane(QStringLiteral("10.1.%1.%2").arg(n / 250).arg(n % 250), PeerSender::Other, QStringLiteral("0;40;40;100;3")), Pane::Output) << n;
    EXPECT_EQ(pane(strStation, PeerSender::Followed, QStringLiteral("1;65;65;200;2")), Pane::Debug);
    EXPECT_EQ(pane(strEarly, PeerSender::Other, QStringLiteral("0;40;40;100;3")), Pane::Output);
}

// A shift's kinds of events (an unchanged and a changing status, a flapping input, alarms that
// differ in a number, a warning that becomes an error, alarms of one class, texts ever new), sent
// as a flood by the station's address and by other hosts (one, or 200 addresses taking turns) for
// an hour on the gate's own clock, through the window's rules for the panes and the gate of the
// lines as the window gives them (each with its text and kind, the alarms beyond the open boxes
// with their "Not shown" lines): Corv.log (each line written with the log's prefix, each count as
// written) stays within 2 MB, at the road's rate and below it.
TEST(RuntimeEventLines, AFloodOfAShiftsKindsKeepsTheLogsBound)
{
    constexpr qint64 kPrefix = 60;
    constexpr qint64 kBound = 2 * 1024 * 1024;
    for (const int nOthers : {1, 200})
        for (const int nEveryMs : {10, 250}) {
            SCOPED_TRACE(std::to_string(nEveryMs) + " ms between a sender's events, " + std::to_string(nOthers) + " other addresses");
            std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now();
            qint64 nBytes = 0;
            CPeerLineGate oGate(kPeerLinesPerSecond, 1000, [&nBytes](const QString& strLine) { nBytes += strLine.size() + kPrefix; },
                                [&tNow] { return tNow; });
            CRuntimeEventLines oLines([&tNow] { return tNow; });
            const auto event = [](int n) -> std::pair<int, QString> {
                switch (n % 8) {
                case 0: return {479, QStringLiteral("0;65;65;200;2")};
                case 1: return {479, QStringLiteral("%1;65;65;200;2").arg(n / 8 % 2)};
                case 2: return {478, QStringLiteral("1;position input lost")};
                case 3: return {823, QStringLiteral("position input restored")};
                case 4: return {478, QStringLiteral("2;Sounder %1 no depth input").arg(n / 8 % 50)};
                case 5: return {478, QStringLiteral("%1;Heading input lost").arg(n / 8 % 2 + 1)};
                case 6: return {478, QStringLiteral("1;Gyro %1 heading invalid").arg(n / 8 % 9)};
                default: return {823, QStringLiteral("sounder S%1 logging started").arg(n)};
                }
            };
            quint64 nWritten = 0;
            // The warning boxes open: the first four alarms' texts of each sender.
            std::map<QString, QSet<QString>> mapBoxes;
            // A line of the window about the event: the bound of the event lines, then the log's
            // summary of classes.
            const auto write = [&](PeerRoad eRoad, PeerSender eSender, const QString& strLine, const QString& strKindOf, const QString& strAddress) {
                if (oGate.admit(eRoad, eSender, strLine, strKindOf) && oGate.admitRepeat(eRoad, eSender, strLine, strAddress)) {
                    ++nWritten;
                    nBytes += strLine.size() + kPrefix;
                }
            };
            for (int n = 0; n < 3600 * 1000 / nEveryMs; ++n) {
                tNow += std::chrono::milliseconds(nEveryMs);
                for (const PeerSender eSender : {PeerSender::Followed, PeerSender::Other}) {
                    const QString strAddress = eSender == PeerSender::Followed ? QStringLiteral("10.0.0.3")
                                                                               : QStringLiteral("10.1.0.%1").arg(n % nOthers);
                    const CPeerLineScope oScope(PeerRoad::Events, eSender, strAddress);
                    const auto [nCode, strText] = event(n);
                    // As the window writes them: each line of the event of the event's kind.
                    const QString strKind = QStringLiteral("UlmaxMsg: ") + strText;
                    const QString strLine = lineOfSender(strKind, strAddress, QStringLiteral("10.0.0.3"));
                    const auto ePane = oLines.paneFor(nCode, strText, strAddress, eSender, [&] { return oGate.admit(PeerRoad::Events, eSender, strLine, strKind); });
                    if (ePane == CRuntimeEventLines::Pane::Output && oGate.admitRepeat(PeerRoad::Events, eSender, strLine, strAddress)) {
                        ++nWritten;
                        nBytes += strLine.size() + kPrefix;
                    }
                    // The Debug pane's lines reach no file; their road's counts do.
                    if (ePane == CRuntimeEventLines::Pane::Debug)
                        oGate.admit(PeerRoad::Routine, eSender, strLine, strKind);
                    if (nCode == 478) {
                        const QString strMessage = strText.section(QLatin1Char(';'), 1, 1);
                        QSet<QString>& setBoxes = mapBoxes[strAddress];
                        if (setBoxes.size() < 4)
                            setBoxes.insert(strMessage);
                        else if (!setBoxes.contains(strMessage))
                            write(PeerRoad::Events, eSender,
                                  QStringLiteral("Not shown, too many open messages: Warning: ") + lineOfSender(strMessage, strAddress, QStringLiteral("10.0.0.3")),
                                  strKind, strAddress);
                    }
                }
            }
            std::cout << nWritten << " event lines, " << nBytes << " bytes in the hour" << std::endl;
            EXPECT_LE(nBytes, kBound);
        }
}

TEST(ViewerServerFolder, OrlexDirWhenItExistsElseTheDefaultFolder)
{
    corvtest::prepareScratch();
    const QByteArray baOld = qgetenv("ORLEXDIR");
    qunsetenv("ORLEXDIR");
    EXPECT_EQ(viewerServerFolder(), QStringLiteral("..\\Orlex\\"));
    qputenv("ORLEXDIR", "");
    EXPECT_EQ(viewerServerFolder(), QStringLiteral("..\\Orlex\\"));
    qputenv("ORLEXDIR", QFile::encodeName(corvtest::scratchDir() + QStringLiteral("/no-such-folder")));
    EXPECT_EQ(viewerServerFolder(), QStringLiteral("..\\Orlex\\"));
    // An existing folder is taken as it is, without a separator added.
    qputenv("ORLEXDIR", QFile::encodeName(corvtest::scratchDir()));
    EXPECT_EQ(viewerServerFolder(), corvtest::scratchDir());
    qputenv("ORLEXDIR", baOld);
}

// The handler installed for one test; debugger output is collected.
class MessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oPreviousSink = platform::setDebugSink([this](const QString& strText) {
            std::lock_guard<std::mutex> oLock(m_oMutex);
            m_lstDebug << strText;
        });
        m_pPrevious = qInstallMessageHandler(qtMessageHandler);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_pPrevious);
        clearMessageTarget();
        platform::setDebugSink(m_oPreviousSink);
    }
    QStringList debugOutput()
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_lstDebug;
    }

    std::mutex m_oMutex;
    QStringList m_lstDebug;
    platform::DebugSink m_oPreviousSink;
    QtMessageHandler m_pPrevious = nullptr;
};

TEST_F(MessageHandlerTest, BeforeTheMainWindowMessagesGoToDebuggerOutputWithTheirColour)
{
    qDebug("plain");
    qWarning("careful");
    qCritical("broken");
    qInfo("not shown");
    EXPECT_EQ(debugOutput(), QStringList({QStringLiteral("plain\n"),
                                          QStringLiteral("<font color=\"#FF7F00\">careful</font>\n"),
                                          QStringLiteral("<font color=\"#FF0000\">broken</font>\n"),
                                          QStringLiteral("\n")}));
}

TEST_F(MessageHandlerTest, AfterwardsTheDebugPaneShowsThemAsTextFromAnyThread)
{
    QPlainTextEdit oPane;
    setMessageTarget(&oPane);
    qWarning("  a <b>bold</b> & claim  ");
    std::thread oOther([] { qDebug("from the runtime thread"); });
    oOther.join();
    ASSERT_TRUE(corvtest::waitUntil([&] { return oPane.blockCount() >= 2; }));
    EXPECT_TRUE(debugOutput().isEmpty());
    EXPECT_EQ(oPane.document()->findBlockByNumber(0).text(), QStringLiteral("a <b>bold</b> & claim"));
    QTextCursor oCursor(oPane.document()->findBlockByNumber(0));
    oCursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(oCursor.charFormat().foreground().color(), QColor(0xFF, 0x7F, 0x00));
    EXPECT_EQ(oPane.document()->findBlockByNumber(1).text(), QStringLiteral("from the runtime thread"));

    // The window is built but has no pane: nothing is shown anywhere.
    setMessageTarget(nullptr);
    qWarning("lost");
    EXPECT_TRUE(debugOutput().isEmpty());
}

// The operator clicks a warning of the Debug pane: the lines after it keep the colour of their
// type, plain ones plain.
TEST_F(MessageHandlerTest, ALineKeepsTheColourOfItsTypeAfterAClickOnAWarning)
{
    QPlainTextEdit oPane;
    oPane.resize(800, 300);
    oPane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&oPane));
    setMessageTarget(&oPane);
    qDebug("initRunTime");
    qWarning("Map-viewer setting kept without effect: Not Implemented");
    ASSERT_TRUE(corvtest::waitUntil([&] { return oPane.blockCount() >= 2; }));
    const QRect oLine = oPane.cursorRect(QTextCursor(oPane.document()->findBlockByNumber(1)));
    QTest::mouseClick(oPane.viewport(), Qt::LeftButton, Qt::NoModifier, oLine.center() + QPoint(60, 0));
    ASSERT_EQ(oPane.textCursor().blockNumber(), 1) << "the click missed the warning";
    qDebug("UlmaxMsg: 0;40;40;100;3 (from 127.0.0.7)");
    qCritical("broken");
    qDebug("constrInitApp");
    ASSERT_TRUE(corvtest::waitUntil([&] { return oPane.blockCount() >= 5; }));
    const auto colour = [&oPane](int nLine) {
        const QTextCharFormat oFormat = oPane.document()->findBlockByNumber(nLine).begin().fragment().charFormat();
        return oFormat.hasProperty(QTextFormat::ForegroundBrush) ? oFormat.foreground().color().name(QColor::HexRgb).toUpper() : QString();
    };
    EXPECT_EQ((QStringList{colour(0), colour(1), colour(2), colour(3), colour(4)}),
              (QStringList{QString(), QStringLiteral("#FF7F00"), QString(), QStringLiteral("#FF0000"), QString()}));
}

// A flood of messages from another thread: the pane gets them a bounded number at a time, the
// rest are dropped and counted in one line, and the GUI thread keeps answering.
TEST_F(MessageHandlerTest, AFloodOfMessagesIsBoundedForThePane)
{
    QPlainTextEdit oPane;
    setMessageTarget(&oPane);
    corvtest::EventGapMeter oGaps(20);
    std::atomic<bool> bSent{false};
    std::thread oFlood([&bSent] {
        for (int i = 0; i < 100000; ++i)
            qDebug("flood line %d", i);
        bSent = true;
    });
    const bool bDone = corvtest::waitUntil(
        [&] { return bSent.load() && oPane.document()->lastBlock().text().endsWith(QLatin1String("lines dropped")); }, 60000);
    oFlood.join();
    oGaps.stop();
    ASSERT_TRUE(bDone);
    // Ten times the usual longest gap (50-60 ms); the whole flood in the pane takes seconds.
    EXPECT_LT(oGaps.longestGapMs(), 750 * corvtest::kSanitizerSlowdown) << "ms between two ticks of a 20 ms timer";
    // The lines shown and the dropped ones add up to the flood.
    const QString strLast = oPane.document()->lastBlock().text();
    const int nDropped = strLast.section(QLatin1Char(' '), 1, 1).toInt();
    EXPECT_GT(nDropped, 0);
    EXPECT_NEAR(oPane.blockCount() - 1 + nDropped, 100000, 10) << strLast.toStdString();
}

// A store in memory, for the settings manager.
class CMemoryStore : public CPersistentStore {
public:
    void write(const QString& key, const QVariant& value) override { m_mapValues.insert(m_strGroup + key, value); }
    void read(const QString& key, QVariant& vOut) override { vOut = m_mapValues.value(m_strGroup + key); }
    void beginGroup(const QString& name) override { m_strGroup = name + QLatin1Char('/'); }
    void endGroup() override { m_strGroup.clear(); }

    QMap<QString, QVariant> m_mapValues;
    QString m_strGroup;
};

// The application's groups, registered once with the process-wide settings manager.
class AppSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CSettingsManager* poManager = CSettingsManager::instance();
        if (poManager->findGroup(Application))
            return;
        poManager->addGroup(new CSettingsApplication(Application, QStringLiteral("Application"), nullptr, nullptr));
        poManager->addGroup(new CSettingsSurvey(Survey, QStringLiteral("Survey"), nullptr));
        poManager->addGroup(new CSettingsMapViewer(MapViewer, QStringLiteral("MapViewer"), nullptr));
    }
    static QVariant value(int nGroup, int nSetting)
    {
        QVariant vValue;
        CSettingsManager::instance()->getValue(nGroup, nSetting, vValue, false);
        return vValue;
    }
};

TEST_F(AppSettingsTest, SavedSettingsComeBackAndUnkeyedOnesStartFromTheirDefaults)
{
    CSettingsManager* poManager = CSettingsManager::instance();
    CMemoryStore oStore;
    poManager->save(&oStore);
    EXPECT_EQ(oStore.m_mapValues.value(QStringLiteral("Application/RecentSurveyListLength")), QVariant(5));
    EXPECT_EQ(oStore.m_mapValues.value(QStringLiteral("Application/RezarPort")), QVariant(15678));
    EXPECT_EQ(oStore.m_mapValues.value(QStringLiteral("MapViewer/QEL5PCAddr")), QVariant(QStringLiteral("127.0.0.1")));
    // COG vector visible, real-time positions shown, their colour and id 31 have no key.
    EXPECT_EQ(oStore.m_mapValues.keys().filter(QStringLiteral("MapViewer/")).size(), 41);

    poManager->setValue(Application, CSettingsApplication::RecentSurveyListLength, 9, true);
    poManager->setValue(MapViewer, CSettingsMapViewer::CogVectorVisible, true, true);
    poManager->setValue(MapViewer, CSettingsMapViewer::RealtimePositionColour, QColor(Qt::red), true);
    poManager->save(&oStore);
    poManager->setValue(Application, CSettingsApplication::RecentSurveyListLength, 3, true);
    poManager->setValue(MapViewer, CSettingsMapViewer::CogVectorVisible, false, true);

    poManager->load(&oStore);
    poManager->applyAll(true);
    EXPECT_EQ(value(Application, CSettingsApplication::RecentSurveyListLength), QVariant(9));
    // Not stored: the value set last stays, nothing comes from the store.
    EXPECT_EQ(value(MapViewer, CSettingsMapViewer::CogVectorVisible), QVariant(false));
    poManager->setValue(Application, CSettingsApplication::RecentSurveyListLength, 5, true);
    poManager->setValue(MapViewer, CSettingsMapViewer::RealtimePositionColour, QColor(Qt::lightGray), true);
}

// Settings kept without effect: the start's load of the stored (or default) values stays quiet,
// an operator's change warns.
TEST_F(AppSettingsTest, SettingWithoutConsumerWarnsOnlyWhenChanged)
{
    CSettingsGroup* poGroup = CSettingsManager::instance()->findGroup(MapViewer);
    static QStringList* s_plstWarnings = nullptr;
    QStringList lstWarnings;
    s_plstWarnings = &lstWarnings;
    struct Case {
        int nId;
        QVariant vValue;
        int nWarnings;
    };
    const QVariant vDefault3D = [&] { QVariant v; poGroup->get(16, v); return v; }();
    const Case aCases[] = {
        {16, vDefault3D, 0},                         // the value it has (a start's load)
        {13, QStringLiteral("navigation2d.xml"), 0}, // its default
        {16, QColor(Qt::darkBlue), 1},               // changed
        {16, QColor(Qt::darkBlue), 0},               // the same again
        {14, QStringLiteral("other3d.xml"), 1},
    };
    const QtMessageHandler pPrevious = qInstallMessageHandler([](QtMsgType eType, const QMessageLogContext&, const QString& strMsg) {
        if (eType == QtWarningMsg)
            s_plstWarnings->append(strMsg);
    });
    for (const Case& oCase : aCases) {
        lstWarnings.clear();
        poGroup->set(oCase.nId, oCase.vValue);
        EXPECT_EQ(lstWarnings.size(), oCase.nWarnings) << oCase.nId << " " << qPrintable(lstWarnings.join(QLatin1Char('|')));
    }
    qInstallMessageHandler(pPrevious);
    poGroup->set(16, vDefault3D);
    poGroup->set(14, QStringLiteral("navigation3d.xml"));
}

TEST_F(AppSettingsTest, MapViewerIdsOutsideTheTableAndSettingsWithoutConsumer)
{
    CSettingsGroup* poGroup = CSettingsManager::instance()->findGroup(MapViewer);
    QVariant vOut = 7;
    poGroup->get(45, vOut);
    EXPECT_FALSE(vOut.isValid());

    QStringList lstWarnings;
    static QStringList* s_plstWarnings = nullptr;
    s_plstWarnings = &lstWarnings;
    const QtMessageHandler pPrevious = qInstallMessageHandler([](QtMsgType eType, const QMessageLogContext&, const QString& strMsg) {
        if (eType == QtWarningMsg)
            s_plstWarnings->append(strMsg);
    });
    poGroup->set(2, QStringLiteral("Arial"));
    poGroup->set(CSettingsMapViewer::QEL5PCAddr, QStringLiteral("10.0.0.5"));
    poGroup->set(CSettingsMapViewer::DepthTailPointSize, 0);
    qInstallMessageHandler(pPrevious);
    ASSERT_EQ(lstWarnings.size(), 1);
    EXPECT_TRUE(lstWarnings.first().startsWith(QStringLiteral("Not Implemented"))) << qPrintable(lstWarnings.first());
    poGroup->get(2, vOut);
    EXPECT_EQ(vOut, QVariant(QStringLiteral("Arial")));
    // Without a map view the value is only stored, the number given kept.
    poGroup->get(CSettingsMapViewer::DepthTailPointSize, vOut);
    EXPECT_EQ(vOut, QVariant(0));
    poGroup->set(2, QStringLiteral("CourierNew"));
    poGroup->set(CSettingsMapViewer::QEL5PCAddr, QStringLiteral("127.0.0.1"));
    poGroup->set(CSettingsMapViewer::DepthTailPointSize, 2);
}

TEST_F(AppSettingsTest, ApplicationIdsOutsideTheTableChangeNothing)
{
    CSettingsGroup* poGroup = CSettingsManager::instance()->findGroup(Application);
    poGroup->set(30, 99);
    QVariant vOut = QStringLiteral("untouched");
    poGroup->get(30, vOut);
    EXPECT_EQ(vOut, QVariant(QStringLiteral("untouched")));
    const char* szKey = "x";
    poGroup->keyName(30, &szKey);
    EXPECT_EQ(szKey, nullptr);
}

TEST_F(AppSettingsTest, SurveyPageOpensCollapsedWithItsLimits)
{
    CPropertiesSurvey oPage(QStringLiteral("Survey"), nullptr);
    const QList<QtBrowserItem*> lstTop = oPage.browser()->topLevelItems();
    ASSERT_EQ(lstTop.size(), 5);
    for (QtBrowserItem* poItem : lstTop)
        EXPECT_FALSE(oPage.browser()->isExpanded(poItem)) << poItem->property()->propertyName().toStdString();
    EXPECT_EQ(lstTop.last()->property()->propertyName(), QStringLiteral("Planning and User objects "));

    struct Limit {
        int nGroup;
        int nSetting;
        int nMinimum;
        int nMaximum;
    };
    for (const Limit& oLimit : {Limit{MapViewer, 20, 1, 8}, Limit{MapViewer, 25, 1, 20}, Limit{Survey, 28, 1, 8}}) {
        QtVariantProperty* poRow =
            oPage.manager()->variantProperty(oPage.property(CPropertiesNode::propertyId(oLimit.nGroup, oLimit.nSetting)));
        ASSERT_NE(poRow, nullptr) << oLimit.nSetting;
        EXPECT_EQ(poRow->attributeValue(QStringLiteral("minimum")), QVariant(oLimit.nMinimum)) << oLimit.nSetting;
        EXPECT_EQ(poRow->attributeValue(QStringLiteral("maximum")), QVariant(oLimit.nMaximum)) << oLimit.nSetting;
        // The limits show with the description the page gives while the row is edited.
        const QString strLimits = QStringLiteral("Allowed values: %1 to %2.").arg(oLimit.nMinimum).arg(oLimit.nMaximum);
        EXPECT_TRUE(poRow->statusTip().endsWith(QLatin1Char('\n') + strLimits)) << qPrintable(poRow->statusTip());
        EXPECT_TRUE(poRow->toolTip().endsWith(strLimits)) << qPrintable(poRow->toolTip());
        poRow->setValue(oLimit.nMaximum + 5);
        EXPECT_EQ(poRow->value(), QVariant(oLimit.nMaximum)) << oLimit.nSetting;
    }
    oPage.cancel();
}

TEST_F(AppSettingsTest, SurveyPageEditsReachTheirGroups)
{
    CPropertiesSurvey oPage(QStringLiteral("Survey"), nullptr);
    oPage.activate();
    const auto row = [&](int nGroup, int nSetting) {
        return oPage.manager()->variantProperty(oPage.property(CPropertiesNode::propertyId(nGroup, nSetting)));
    };
    row(MapViewer, CSettingsMapViewer::LightDirection)->setValue(2);       // "South East"
    row(MapViewer, CSettingsMapViewer::GraticuleLabelFormat)->setValue(2); // "DD MM SS.SS"
    row(Survey, CSettingsSurvey::HightlightColor)->setValue(QColor(Qt::green));
    row(Survey, CSettingsSurvey::GridVariable)->setValue(3); // "Zg"
    oPage.apply(false);
    EXPECT_EQ(value(MapViewer, CSettingsMapViewer::LightDirection), QVariant(2));
    EXPECT_EQ(value(MapViewer, CSettingsMapViewer::GraticuleLabelFormat), QVariant(2));
    EXPECT_EQ(value(Survey, CSettingsSurvey::HightlightColor).value<QColor>(), QColor(Qt::green));
    EXPECT_EQ(value(Survey, CSettingsSurvey::GridVariable), QVariant(3));
    oPage.deactivate();
    CSettingsManager::instance()->setValue(MapViewer, CSettingsMapViewer::LightDirection, 0, true);
    CSettingsManager::instance()->setValue(MapViewer, CSettingsMapViewer::GraticuleLabelFormat, 0, true);
    CSettingsManager::instance()->setValue(Survey, CSettingsSurvey::HightlightColor, QColor(Qt::yellow), true);
    CSettingsManager::instance()->setValue(Survey, CSettingsSurvey::GridVariable, 0, true);
}

TEST(StatusFields, TextsGrowTheirBoxAndUnknownFieldsAreIgnored)
{
    QWidget oBar;
    StatusInformationWidget oFields;
    oFields.addItem(3, QStringLiteral("Ping mode"), &oBar);
    QLineEdit* poEdit = oFields.itemEdit(3);
    ASSERT_NE(poEdit, nullptr);
    const QString strLong(80, QLatin1Char('W'));
    oFields.setItemText(3, strLong);
    EXPECT_EQ(poEdit->text(), strLong);
    EXPECT_GE(poEdit->width(), poEdit->fontMetrics().horizontalAdvance(strLong));

    oFields.setItemText(4, QStringLiteral("nobody"));
    oFields.setItemVisible(4, false);
    oBar.show();
    oFields.setItemVisible(3, false);
    EXPECT_FALSE(poEdit->isVisible());
    EXPECT_FALSE(oFields.itemLabel(3)->isVisible());
    oFields.setItemVisible(3, true);
    EXPECT_TRUE(poEdit->isVisible());
}

} // namespace
