// A main station (mode 0, its runtime link on a thread of its own, the vessel's positions 20 times
// a second on the control port) serving three tiles of 3 MiB to a station that reads 128 KB/s
// with a small buffer of its own: the longest time the vessel stood still from the round until
// the station had every tile, that time, and the vessel's moves in it. Run it in a network
// namespace of its own (the link's fixed ports): unshare --net sh -c 'ip link set lo up; ...'.
#include "PositionDatagram.h"
#include "RecordingGuiSink.h"
#include "RemoteStationLink.h"

#include "MapView/QaSurveyManager.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Notes when the vessel moved.
class MovesSink : public RecordingGuiSink {
public:
    void updateVessel(int, int, int, const QString&) override
    {
        QMutexLocker oLock(&m_oMutex);
        m_lstMoves.push_back(Clock::now());
    }
    std::vector<Clock::time_point> moves() const
    {
        QMutexLocker oLock(&m_oMutex);
        return m_lstMoves;
    }

private:
    mutable QMutex m_oMutex;
    std::vector<Clock::time_point> m_lstMoves;
};

bool writeFile(const QString& strWindows, const QByteArray& baData)
{
    const QString strPath = platform::toNativePath(strWindows);
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    if (!oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || oFile.write(baData) != baData.size())
        return false;
    oFile.close();
    return oFile.open(QIODevice::ReadWrite)
           && oFile.setFileTime(QDateTime::currentDateTime().addSecs(-1000), QFileDevice::FileModificationTime);
}

void BM_VesselWhileAStationIsServed(benchmark::State& state)
{
    constexpr double kStationBytesPerSecond = 128000;
    const QString strSurvey = QStringLiteral("C:/qeldata/Surveys/Slow");
    for (const char* szTile : {"a", "b", "c"})
        if (!writeFile(strSurvey + QStringLiteral("/Terrain/zMedian/1/0/%1.tiff").arg(QLatin1String(szTile)), QByteArray(3 * 1024 * 1024, *szTile)))
            state.SkipWithError("no survey");
    CQaSurveyManager::instance()->setCurrentSurvey(strSurvey);
    for (auto _ : state) {
        const auto poSink = std::make_shared<MovesSink>();
        auto poRuntime = std::make_unique<CUlmaRuntime>(0, poSink);
        corvtest::useMercator(*poRuntime);
        QThread oThread;
        poRuntime->moveToThread(&oThread);
        oThread.start();
        const corvtest::LoopbackSender oVessel("127.0.0.1", 25035);
        std::atomic<bool> bSending{true};
        std::thread oPositions([&] {
            for (std::int32_t n = 0; bSending; ++n) {
                oVessel.send(corvtest::fixAt(1000 + n, "MAIN"));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });

        boost::asio::io_context oIo;
        tcp::socket oStation(oIo);
        boost::system::error_code oError;
        do {
            oStation.close();
            oStation.open(tcp::v4());
            oStation.set_option(boost::asio::socket_base::receive_buffer_size(64 * 1024));
            oStation.connect({boost::asio::ip::address_v4::loopback(), 16655}, oError);
        } while (oError && (std::this_thread::sleep_for(std::chrono::milliseconds(50)), true));
        while (poSink->moves().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // The frames' bytes: length word and record of each tile (the record's text holds the tile
        // in base 64).
        const std::size_t nExpected = 3 * (4 + 4 * 1024 * 1024 + 200);
        const auto tStart = Clock::now();
        QMetaObject::invokeMethod(poRuntime.get(), &CUlmaRuntime::sendGrids, Qt::QueuedConnection);
        std::size_t nRead = 0;
        std::vector<char> vBuffer(1 << 20);
        Clock::time_point tLast = tStart;
        while (true) {
            const double dOwed = kStationBytesPerSecond * std::chrono::duration<double>(Clock::now() - tStart).count();
            if (dOwed > static_cast<double>(nRead)) {
                oStation.non_blocking(true);
                const std::size_t n = oStation.read_some(
                    boost::asio::buffer(vBuffer.data(), std::min(vBuffer.size(), static_cast<std::size_t>(dOwed) - nRead)), oError);
                if (oError && oError != boost::asio::error::would_block)
                    break;
                nRead += oError ? 0 : n;
                if (n > 0)
                    tLast = Clock::now();
            }
            // The station has it all once nothing more comes for a second.
            if (nRead > nExpected / 2 && Clock::now() - tLast > std::chrono::seconds(1))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const auto tEnd = tLast;
        bSending = false;
        oPositions.join();

        double dLongest = 0;
        int nMoves = 0;
        Clock::time_point tPrevious = tStart;
        for (const Clock::time_point& tMove : poSink->moves()) {
            if (tMove < tStart || tMove > tEnd)
                continue;
            dLongest = std::max(dLongest, std::chrono::duration<double, std::milli>(tMove - tPrevious).count());
            tPrevious = tMove;
            ++nMoves;
        }
        dLongest = std::max(dLongest, std::chrono::duration<double, std::milli>(tEnd - tPrevious).count());
        state.counters["longest_still_ms"] = dLongest;
        state.counters["transfer_s"] = std::chrono::duration<double>(tEnd - tStart).count();
        state.counters["moves"] = nMoves;
        state.counters["station_read_MB"] = static_cast<double>(nRead) / 1e6;

        QThread* poHere = QThread::currentThread();
        QMetaObject::invokeMethod(poRuntime.get(), [&] { poRuntime->moveToThread(poHere); }, Qt::BlockingQueuedConnection);
        oThread.quit();
        oThread.wait();
        poRuntime.reset();
    }
}

BENCHMARK(BM_VesselWhileAStationIsServed)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir oScratch;
    qputenv("CORV_WINROOT", oScratch.path().toUtf8() + "/root");
    qputenv("CORV_TEST_SCRATCH", oScratch.path().toUtf8());
    QCoreApplication oApp(argc, argv);
    platform::ensureWindowsEnvironment();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
