// How fast the running program's log and standard error grow under a flood on every road at once,
// from the followed station's own address (a broken station) and from another host. Run beside
// the program (scripts/run.sh's set-up with CorvNoMCAST=true and no main station pinned, its
// standard error in a file): it floods every kind of PeerFloods.h from both addresses, the station
// first so that the program follows it and its link comes to this program's end; after the
// warm-up (the bound of peers' lines gives summaries once a road has held lines back for ten
// seconds) it measures what Corv.log and the standard error file gain a second, and how many
// hours Corv.log's rolled files (4 x 10 MB) keep at that rate.
//
// --kind floods only the kinds whose name holds the text ("projection texts": half of them texts
// PROJ cannot use), --from only from the station's address or the other host's; --hosts N sends
// the other host's datagrams from N addresses taking turns (127.0.38.1 and on), at the same rate.
//
//   corv_log_growth --log <Corv.log> --stderr <file> [--port-add N] [--warm-up s] [--seconds s]
//                   [--kind text] [--from both|station|other] [--hosts N]
#include "PeerFloods.h"
#include "test_loopback_sender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace corvtest::floods;
using Clock = std::chrono::steady_clock;

const char* const Station = "127.0.0.2";
const char* const OtherHost = "127.0.0.3";
// Other hosts' addresses beyond one: 127.0.38.1 and on.
constexpr int MaxOtherHosts = 250;
constexpr quint16 LinkPort = 16655;
// Corv.log and its rolled files.
constexpr int RolledFiles = 4;
constexpr double RolledBytes = RolledFiles * 10.0 * 1024 * 1024;

// The bytes of a log and its rolled files (.1 to .3).
qint64 logBytes(const QString& strLog)
{
    qint64 nBytes = QFileInfo(strLog).size();
    for (int n = 1; n < RolledFiles; ++n)
        nBytes += QFileInfo(strLog + QLatin1Char('.') + QString::number(n)).size();
    return nBytes;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication oApp(argc, argv);
    QCommandLineParser oParser;
    oParser.addHelpOption();
    oParser.addOption({QStringLiteral("log"), QStringLiteral("The program's Corv.log."), QStringLiteral("file")});
    oParser.addOption({QStringLiteral("stderr"), QStringLiteral("The file of the program's standard error."), QStringLiteral("file")});
    oParser.addOption({QStringLiteral("port-add"), QStringLiteral("The program's CorvPortAdd."), QStringLiteral("n"), QStringLiteral("0")});
    oParser.addOption({QStringLiteral("warm-up"), QStringLiteral("Seconds of flood before the measure."), QStringLiteral("s"), QStringLiteral("20")});
    oParser.addOption({QStringLiteral("seconds"), QStringLiteral("Seconds measured."), QStringLiteral("s"), QStringLiteral("120")});
    oParser.addOption({QStringLiteral("kind"), QStringLiteral("Only the kinds whose name holds the text."), QStringLiteral("text")});
    oParser.addOption({QStringLiteral("from"), QStringLiteral("both, station or other."), QStringLiteral("sender"), QStringLiteral("both")});
    oParser.addOption({QStringLiteral("hosts"), QStringLiteral("Addresses of the other host's datagrams, taking turns."), QStringLiteral("n"),
                       QStringLiteral("1")});
    oParser.process(oApp);
    const QString strLog = oParser.value(QStringLiteral("log"));
    const QString strErr = oParser.value(QStringLiteral("stderr"));
    if (strLog.isEmpty() || strErr.isEmpty()) {
        std::fprintf(stderr, "--log and --stderr are needed\n");
        return 2;
    }
    const int nPortAdd = oParser.value(QStringLiteral("port-add")).toInt();
    const auto port = [nPortAdd](int nBase) { return static_cast<quint16>(nBase + nPortAdd); };
    const quint16 nPosition = port(25125), nDepth = port(25130), nControl = port(25135);

    const int nHosts = oParser.value(QStringLiteral("hosts")).toInt();
    if (nHosts < 1 || nHosts > MaxOtherHosts) {
        std::fprintf(stderr, "--hosts takes 1 to %d\n", MaxOtherHosts);
        return 2;
    }
    corvtest::LinkServer oLink(Station, LinkPort);
    const corvtest::LoopbackSender oStation(Station, nControl);
    std::vector<std::unique_ptr<corvtest::LoopbackSender>> lstOthers;
    for (int n = 1; n <= nHosts; ++n) {
        const QByteArray baAddress = nHosts == 1 ? QByteArray(OtherHost) : "127.0.38." + QByteArray::number(n);
        lstOthers.push_back(std::make_unique<corvtest::LoopbackSender>(baAddress.constData(), nControl));
        if (!lstOthers.back()->bound()) {
            std::fprintf(stderr, "cannot send from %s\n", baAddress.constData());
            return 1;
        }
    }
    if (!oLink.listening() || !oStation.bound()) {
        std::fprintf(stderr, "cannot listen on %s:%d or send from %s\n", Station, LinkPort, Station);
        return 1;
    }
    // The station's position first: the program follows it, and its link comes here.
    oStation.sendTo(position(0), nPosition);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const QString strKind = oParser.value(QStringLiteral("kind"));
    const QString strFrom = oParser.value(QStringLiteral("from"));
    const bool bFromStation = strFrom != QLatin1String("other");
    const bool bFromOther = strFrom != QLatin1String("station");
    std::vector<Kind> lstKinds;
    for (const Kind& oKind : kinds())
        if (QString::fromLatin1(oKind.szName).contains(strKind))
            lstKinds.push_back(oKind);
    if (lstKinds.empty()) {
        std::fprintf(stderr, "no kind's name holds \"%s\"\n", qPrintable(strKind));
        return 2;
    }
    std::atomic<bool> bStop{false};
    std::atomic<quint64> nSent{0};
    std::thread oFlood([&] {
        std::size_t nTurn = 0; // the other address whose turn it is
        for (int n = 1; !bStop; ++n) {
            // One of each kind from each address every 10 ms.
            for (const Kind& oKind : lstKinds) {
                const QByteArray baNext = oKind.fnNext(n);
                if (oKind.eRoad == Road::Link) {
                    nSent += oLink.send(baNext) ? 1 : 0;
                    continue;
                }
                const quint16 nPort = oKind.eRoad == Road::Position ? nPosition : oKind.eRoad == Road::Depth ? nDepth : nControl;
                if (bFromStation)
                    nSent += oStation.sendTo(baNext, nPort) ? 1 : 0;
                if (bFromOther)
                    nSent += lstOthers[nTurn++ % lstOthers.size()]->sendTo(baNext, nPort) ? 1 : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(oParser.value(QStringLiteral("warm-up")).toInt()));
    const qint64 nLogFrom = logBytes(strLog);
    const qint64 nErrFrom = QFileInfo(strErr).size();
    const quint64 nSentFrom = nSent;
    const auto tFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(oParser.value(QStringLiteral("seconds")).toInt()));
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tFrom).count();
    const double dLogRate = (logBytes(strLog) - nLogFrom) / dSeconds;
    const double dErrRate = (QFileInfo(strErr).size() - nErrFrom) / dSeconds;
    const double dSentRate = (nSent - nSentFrom) / dSeconds;
    bStop = true;
    oFlood.join();
    std::printf("link %s; %.0f datagrams and frames a second for %.0f s\n", oLink.connected() ? "connected" : "NOT connected", dSentRate,
                dSeconds);
    std::printf("Corv.log: %.0f bytes a second, %.2f MB an hour: its %d files keep %.1f hours\n", dLogRate, dLogRate * 3600 / 1048576,
                RolledFiles, dLogRate > 0 ? RolledBytes / dLogRate / 3600 : 0.0);
    std::printf("standard error: %.0f bytes a second, %.2f MB an hour\n", dErrRate, dErrRate * 3600 / 1048576);
    return 0;
}
