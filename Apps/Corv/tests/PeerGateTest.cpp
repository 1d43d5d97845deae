// A hostile or broken peer against the whole program: every kind of datagram and frame the
// program reads, flooded from a real socket in its damaged, oversized and costly forms, while the
// main window runs with the viewer-server stand-in. Whatever the kind, each road the program's
// lines take meets its bound (every line cut), the GUI thread keeps its timers, a line of another
// road still gets through and every held-back line is counted with its road. And the main
// station's dynamic objects stay its own while another host floods soundings.
#include "CorvMainWindow.h"
#include "PeerFloods.h"
#include "PeerStation.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "orlex_standin/control.h"
#include "test_event_gaps.h"
#include "test_log_lines.h"
#include "test_loopback_sender.h"
#include "test_scratch.h"
#include "test_wait.h"
#include "PositionDatagram.h"
#include "WindowWithViewer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMessageBox>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using Clock = corvtest::PeerClock;
using corvtest::ProgramLines;

constexpr int PortAdd = 2300;
constexpr quint16 LinkPort = 16655;
const char* const PeerAddress = "127.0.0.3";
const char* const OtherHost = "127.0.0.5";
// Each kind is flooded this long (and with at least as many datagrams), then the program gets
// this long to read what is left.
constexpr int FloodMs = 500;
constexpr int LeastDatagrams = 1000;
constexpr int SettleMs = 700;
// While a line of another road must get through, the kind goes on this often: still beyond its
// roads' bounds, far below what fills a socket.
constexpr int SteadyIntervalMs = 10;
// Lines the program writes of its own about the jobs a peer's datagrams ran, a second.
constexpr quint64 OwnLinesPerSecond = 10;
// A depth tail the view makes for a new name looks a token up, which writes up to four lines. The
// runtime takes at most 16 new tail names while none of them has been silent for 30 s: those
// lines come with each name, however short the flood.
constexpr quint64 LinesOfANewTail = 4;
constexpr quint64 TailNamesTaken = 16;
constexpr double TailNameSilenceSeconds = 30;
// The GUI thread's timer ticks every 10 ms; a tick later than this means the thread was kept
// from its events (ten times what a busy but answering window shows).
constexpr int TickMs = 10;
constexpr int LongestGapMs = 500;
// A line longer than this holds a peer's text uncut.
constexpr int LongestLine = 1000;

using namespace corvtest::floods;

using corvtest::GateTotals;
using corvtest::gateTotals;

class PeerGate : public corvtest::MainStationSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        initCorvResources();
        // A survey with its projection and plans below the grid root, for the costly forms.
        ASSERT_TRUE(corvtest::writeWindowsFile(QStringLiteral("C:/qeldata/Grids/default/P/qel_projv6.txt"), s_baProjection));
        for (const char* szPlan : {"plan0.asciiplan", "plan1.asciiplan"})
            ASSERT_TRUE(corvtest::writeWindowsFile(QStringLiteral("C:/qeldata/Grids/default/P/") + QLatin1String(szPlan), "plan"));
        // The peer is the followed main station.
        startWindow(PeerAddress, PortAdd);
    }
};

TEST_F(PeerGate, EveryKindOfFloodMeetsTheOneBound)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_NE(poWindow, nullptr);
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
    ASSERT_NE(poRuntime, nullptr);
    const CUlmaRuntime::SocketPorts oPorts = poRuntime->boundPorts();
    ASSERT_EQ(oPorts.control, 25135 + PortAdd);
    const corvtest::LoopbackSender oPeer(PeerAddress, oPorts.control);
    ASSERT_TRUE(oPeer.bound());
    corvtest::LinkServer oLink(PeerAddress, LinkPort);
    ASSERT_TRUE(oLink.listening());
    // The sounder S1 of the vessel with the survey P, and a vessel whose survey lies elsewhere.
    for (const QByteArray& baSetUp : {QByteArray("$TVQEL,0,450,x,,S1"), QByteArray("$TVQEL,0,461,default:S1,f4,C:/qeldata/Grids/default/P,f6"),
                                      QByteArray("$GUICONF,OUT,,S1,S1,a,b,c,1,1,1,1,x,y,D:/outside/OUT")})
        ASSERT_TRUE(oPeer.send(baSetUp));
    ProgramLines oLines;
    corvtest::EventGapMeter oGaps(TickMs);
    // What a quiet window shows.
    corvtest::waitUntil([] { return false; }, 1000);
    const qint64 nQuietGap = oGaps.longestGapMs();
    const double dQuietLate = static_cast<double>(oGaps.lateMs()) / oGaps.elapsedMs();

    int nProbe = 0;
    for (const Kind& oKind : kinds()) {
        SCOPED_TRACE(oKind.szName);
        const quint16 nPort = oKind.eRoad == Road::Position ? oPorts.position : oKind.eRoad == Road::Depth ? oPorts.depth : oPorts.control;
        if (oKind.eRoad == Road::Link || oKind.eProbe == Probe::LinkFile) {
            ASSERT_TRUE(corvtest::waitUntil([&] { return oLink.connected(); }, 15000)) << "the link did not come";
        }
        const auto send = [&](int n) {
            const QByteArray baNext = oKind.fnNext(n);
            return oKind.eRoad == Road::Link ? oLink.send(baNext) : oPeer.sendTo(baNext, nPort);
        };
        if (oKind.bFirstAlone) {
            ASSERT_TRUE(send(0));
            corvtest::waitUntil([] { return false; }, SettleMs);
        }
        const auto tStart = Clock::now();
        const GateTotals mapBefore = gateTotals();
        oGaps.restart();
        std::atomic<bool> bDone{false};
        std::atomic<int> nSent{0};
        std::thread oFlood([&] {
            const auto tEnd = tStart + std::chrono::milliseconds(FloodMs);
            for (int n = 0; Clock::now() < tEnd || n < LeastDatagrams; ++n)
                if (send(n))
                    ++nSent;
            bDone = true;
        });
        corvtest::waitUntil([&] { return bDone.load(); }, 60000);
        oFlood.join();
        corvtest::waitUntil([] { return false; }, SettleMs);
        const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
        const std::vector<ProgramLines::Line> lstLines = oLines.since(tStart);
        const GateTotals mapAfter = gateTotals();

        // Each road and sender lets its lines through in seconds of its own, which need not start
        // with ours.
        const quint64 nAllowed = static_cast<quint64>(kPeerLinesPerSecond) * (static_cast<quint64>(dSeconds) + 2);
        quint64 nWritten = 0;
        for (const auto& [oBucket, oTotals] : mapAfter) {
            const quint64 nOfBucket = oTotals.nWritten - mapBefore.at(oBucket).nWritten;
            EXPECT_LE(nOfBucket, nAllowed) << peerRoadText(oBucket.first, oBucket.second).toStdString();
            nWritten += nOfBucket;
        }
        QMap<QString, int> mapKinds;
        int nLongest = 0;
        int nCounts = 0;
        quint64 nNewTails = 0;
        for (const ProgramLines::Line& oLine : lstLines) {
            ++mapKinds[oLine.text.left(60)];
            nLongest = std::max(nLongest, static_cast<int>(oLine.text.size()));
            // Every line of a count: its first, its hosts going on, each kind it names.
            nCounts += oLine.text.startsWith(QLatin1String("... ")) && oLine.text.contains(QLatin1String(" held back"))
                               || oLine.text.startsWith(QLatin1String("...   "))
                           ? 1
                           : 0;
            nNewTails += oLine.text == QLatin1String("Get token ROZOVED_DEPTH_POINT_MAXNOPINGS") ? 1 : 0;
        }
        QStringList lstCommon;
        for (auto it = mapKinds.cbegin(); it != mapKinds.cend(); ++it)
            lstCommon << QStringLiteral("%1 x %2").arg(it.value()).arg(it.key());
        std::cout << oKind.szName << ": " << nSent.load() << " sent, " << lstLines.size() << " lines (" << nWritten
                  << " through the gate, " << nCounts << " counts, " << nNewTails << " new tails) in " << dSeconds
                  << " s, longest line " << nLongest
                  << ", longest GUI gap " << oGaps.longestGapMs() << " ms (quiet " << nQuietGap << " ms), GUI late "
                  << 100.0 * oGaps.lateMs() / oGaps.elapsedMs() << "% of the time (quiet " << 100.0 * dQuietLate << "%)" << std::endl;
        EXPECT_GT(nSent.load(), 0);
        // Every line passed the gate (an exception's goes to the log and to the Debug pane), but for
        // the counts, the new tails' lines and the few lines of the program's own about the jobs it ran.
        EXPECT_LE(nNewTails, TailNamesTaken * (1 + static_cast<quint64>(dSeconds / TailNameSilenceSeconds)));
        EXPECT_LE(lstLines.size(), 2 * nWritten + static_cast<quint64>(nCounts) + LinesOfANewTail * nNewTails
                                       + OwnLinesPerSecond * (static_cast<quint64>(dSeconds) + 2))
            << lstCommon.mid(0, 30).join(QLatin1Char('\n')).toStdString();
        EXPECT_LE(nLongest, LongestLine);
        EXPECT_LE(oGaps.longestGapMs(), LongestGapMs * corvtest::kSanitizerSlowdown);

        // What must get through while the kind goes on at a steady rate: a line of another road.
        std::atomic<bool> bStop{false};
        std::thread oSteady([&] {
            for (int n = LeastDatagrams; !bStop; ++n) {
                send(n);
                // Pacing the sender, not waiting for the program.
                std::this_thread::sleep_for(std::chrono::milliseconds(SteadyIntervalMs));
            }
        });
        corvtest::waitUntil([] { return false; }, SettleMs);
        const auto tProbe = Clock::now();
        // Letters, not a number: the probes of the kinds are lines of their own, not repeats of
        // one line (which the log summarises).
        ++nProbe;
        const QByteArray baProbe = QByteArray(1, static_cast<char>('a' + nProbe / 26)) + static_cast<char>('a' + nProbe % 26);
        const QString strName = QString::fromLatin1(baProbe);
        QString strProbe;
        switch (oKind.eProbe) {
        case Probe::EventText:
            EXPECT_TRUE(oPeer.send("$TVQEL,823,probe " + baProbe));
            strProbe = QStringLiteral("UlmaxMsg: probe ") + strName;
            break;
        case Probe::Refusal:
            EXPECT_TRUE(oPeer.send("$GUICONF,PROBE" + baProbe + ",,S1,S1,a,b,c,1,1,1,1,x,y,D:/probe/a:" + baProbe));
            strProbe = QStringLiteral("Survey folder not taken: PROBE%1 D:/probe/a:%1").arg(strName);
            break;
        case Probe::LinkFile:
            EXPECT_TRUE(oLink.send(corvtest::linkRecord(QStringLiteral("probe%1.tiff").arg(strName), QStringLiteral("C:/g/Probe/Terrain/zMedian/1/2"), "tile")));
            strProbe = QStringLiteral("probe%1.tiff").arg(strName);
            break;
        }
        EXPECT_TRUE(corvtest::waitUntil([&] { return oLines.logged(strProbe, tProbe); }, 10000)) << "not in the log: " << strProbe.toStdString();
        if (oKind.eProbe != Probe::LinkFile) {
            EXPECT_TRUE(corvtest::waitUntil([&] { return outputText().contains(strProbe); }, 10000))
                << "not in the Output pane: " << strProbe.toStdString();
        }
        bStop = true;
        oSteady.join();

        // Once its burst is over, every line held back is counted in a line naming its road (the
        // lines may also count the end of a burst the test before made).
        const auto allCounted = [&] {
            QStringList lstTexts;
            for (const ProgramLines::Line& oLine : oLines.since(tStart))
                lstTexts << oLine.text;
            const std::map<QString, quint64> mapCounted = corvtest::heldBackCounts(lstTexts);
            for (const auto& [oBucket, oTotals] : gateTotals()) {
                const auto it = mapCounted.find(peerRoadText(oBucket.first, oBucket.second));
                if ((it == mapCounted.end() ? 0 : it->second) < oTotals.nHeldBack - mapBefore.at(oBucket).nHeldBack)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(corvtest::waitUntil(allCounted, 10000)) << "lines held back and not counted";
    }
    // The window still answers and closes its boxes.
    for (QMessageBox* poBox : poWindow->findChildren<QMessageBox*>())
        poBox->close();
}

// A healthy main station moves its three dynamic objects while another host floods soundings of
// new names and of the station's own names: the station's objects stay in the view all along and
// end where its last DYN_OBJ put them, as if nothing else had been sent.
TEST_F(PeerGate, TheMainStationsDynamicObjectsStayItsOwnUnderAFloodOfSoundings)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_NE(poWindow, nullptr);
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    const CUlmaRuntime::SocketPorts oPorts = CUlmaRuntime::instance(4)->boundPorts();
    const corvtest::LoopbackSender oStation(PeerAddress, oPorts.control);
    const corvtest::LoopbackSender oOther(OtherHost, oPorts.control);
    ASSERT_TRUE(oStation.bound() && oOther.bound());
    orlex_standin::StandinControl oControl;
    ASSERT_TRUE(oControl.connectTo(s_poUnderTest->server()->controlPath()));

    constexpr int kSteps = 40;
    const QStringList lstNames = {QStringLiteral("station-a"), QStringLiteral("station-b"), QStringLiteral("station-c")};
    // Projected metres: the view shows them where they are; each step 50 m further north.
    const auto place = [](int nObject, int nStep) { return std::make_pair(500000.0 + 100.0 * nObject + nStep, 6600000.0 + 50.0 * nStep); };
    // The station's objects in the view: name to id and position.
    const auto shown = [&] {
        std::map<QString, std::pair<QString, QJsonArray>> mapShown;
        for (const QJsonValue& vObject : oControl.state().value(QStringLiteral("objects")).toArray()) {
            const QJsonObject oObject = vObject.toObject();
            const QString strName = oObject.value(QStringLiteral("name")).toString();
            if (!lstNames.contains(strName))
                continue;
            EXPECT_TRUE(mapShown.emplace(strName, std::make_pair(oObject.value(QStringLiteral("id")).toString(),
                                                                 oObject.value(QStringLiteral("position")).toArray()))
                            .second)
                << "two objects named " << strName.toStdString();
        }
        return mapShown;
    };

    const auto sendStep = [&](int nStep) {
        for (int nObject = 0; nObject < lstNames.size(); ++nObject) {
            const auto [dEast, dNorth] = place(nObject, nStep);
            EXPECT_TRUE(oStation.send("$PQQEL,DYN_OBJ," + lstNames.at(nObject).toLatin1() + "," + QByteArray::number(dEast, 'f', 2) + ","
                                      + QByteArray::number(dNorth, 'f', 2) + ",-3,P"));
        }
    };
    const auto atStep = [&](int nStep) {
        const auto mapShown = shown();
        if (mapShown.size() != static_cast<std::size_t>(lstNames.size()))
            return false;
        for (int nObject = 0; nObject < lstNames.size(); ++nObject) {
            const auto [dEast, dNorth] = place(nObject, nStep);
            const QJsonArray aPosition = mapShown.at(lstNames.at(nObject)).second;
            // The object library keeps degrees as floats: within a metre or two.
            if (std::abs(aPosition.at(0).toDouble() - dEast) > 2.0 || std::abs(aPosition.at(1).toDouble() - dNorth) > 2.0)
                return false;
        }
        return true;
    };
    // The station's objects are in the view when the soundings begin.
    sendStep(0);
    ASSERT_TRUE(corvtest::waitUntil([&] { return atStep(0); }, 10000));
    std::map<QString, QString> mapIds;
    for (const auto& [strName, oShown] : shown())
        mapIds[strName] = oShown.first;

    std::atomic<bool> bStop{false};
    std::thread oFlood([&] {
        for (int n = 0; !bStop; ++n) {
            // New names, and now and then one of the station's, 13 km off.
            const QByteArray baName = n % 4 == 0 ? lstNames.at(n / 4 % 3).toLatin1() : "SB" + number(n);
            oOther.send("$PSIMSSB,1," + baName + ",A,0,R,0,0,1.04,0.17,5.5");
            if (n % 3 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // pacing the sender: about 3,000 a second
        }
    });
    for (int nStep = 1; nStep < kSteps; ++nStep) {
        sendStep(nStep);
        corvtest::waitUntil([] { return false; }, 20);
        // None of them goes or is made again.
        const auto mapShown = shown();
        EXPECT_EQ(mapShown.size(), static_cast<std::size_t>(lstNames.size())) << "missing at step " << nStep;
        for (const auto& [strName, oShown] : mapShown)
            EXPECT_EQ(mapIds[strName], oShown.first) << strName.toStdString() << " was made again at step " << nStep;
    }
    // The soundings go on after the station's last word.
    corvtest::waitUntil([] { return false; }, 1000);
    bStop = true;
    oFlood.join();
    EXPECT_TRUE(corvtest::waitUntil([&] { return atStep(kSteps - 1); }, 10000));
    for (const auto& [strName, oShown] : shown())
        std::cout << strName.toStdString() << " at " << oShown.second.at(0).toDouble() << ", " << oShown.second.at(1).toDouble() << std::endl;
    // The soundings had their own objects meanwhile.
    int nSoundings = 0;
    for (const QJsonValue& vObject : oControl.state().value(QStringLiteral("objects")).toArray())
        nSoundings += vObject.toObject().value(QStringLiteral("name")).toString().startsWith(QLatin1String("SB")) ? 1 : 0;
    EXPECT_GT(nSoundings, 0);
}

} // namespace
