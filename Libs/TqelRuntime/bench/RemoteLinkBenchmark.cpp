// Terrain tiles through the remote-station link over loopback into files: the sender packs each
// tile into a record and writes its frame, the receiver reads the record and stores the tile.
// Reports throughput and how far the receiving process's peak memory grew, in frames; beside it
// the floor, the same frames through a bare loopback socket pair into files. Then the
// slowest steady peers the link keeps, with its own limits: a station reading at a given rate
// from the main station's server, and a main station sending a tile at a given rate to the
// station's client ($SLOW_PEER_SECONDS a run, 100 s unless set).
#include "proc_status.h"
#include "QelRecord/QelData.h"
#include "cvnsocktcp/client.h"
#include "cvnsocktcp/framing.h"
#include "cvnsocktcp/io_thread.h"
#include "cvnsocktcp/server.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One heap for every thread. malloc_trim gives back the free top of the main heap only: with a
// heap of their own, the I/O threads' freed frames stayed resident and a later run placed its
// buffers in them or beside them, so the growth counted depended on what ran before it in the
// process.
[[maybe_unused]] const int s_nOneHeap = mallopt(M_ARENA_MAX, 1);

// The process's peak resident memory (kB) since the last resetPeakRss().
long peakRssKb()
{
    return static_cast<long>(std::max<qint64>(0, corvtest::processStatusKb("VmHWM")));
}

// Gives freed heap back first (an earlier run's frames), so that the base holds none of it and
// the growth counts every buffer the run's frames take.
void resetPeakRss()
{
    malloc_trim(0);
    QFile oClear(QStringLiteral("/proc/self/clear_refs"));
    if (oClear.open(QIODevice::WriteOnly))
        oClear.write("5");
}

// A server listening on a free loopback port, its I/O thread running.
std::shared_ptr<ua::cvnsocktcp::server> listeningServer(ua::cvnsocktcp::io_thread& oIo)
{
    auto poServer = ua::cvnsocktcp::make_server(oIo.context());
    poServer->listen("127.0.0.1:0");
    oIo.start();
    while (poServer->local_port() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return poServer;
}

// The main station in a process of its own, so that the peak memory measured here is the
// receiver's: it sends one tile frame for every byte read from 'nControl', through the link's
// server or, 'bBare', written whole to a plain socket.
[[noreturn]] void runSender(int nControl, int nPortOut, int nTileBytes, bool bBare)
{
    QByteArray baTile(nTileBytes, Qt::Uninitialized);
    for (int n = 0; n < nTileBytes; ++n)
        baTile[n] = static_cast<char>(n * 31 + (n >> 9));
    ua::cvnsocktcp::io_thread oIo;
    std::shared_ptr<ua::cvnsocktcp::server> poServer;
    boost::asio::io_context oBareIo;
    boost::asio::ip::tcp::acceptor oAcceptor(oBareIo);
    unsigned short nPort = 0;
    if (bBare) {
        oAcceptor.open(boost::asio::ip::tcp::v4());
        oAcceptor.bind({boost::asio::ip::address_v4::loopback(), 0});
        oAcceptor.listen();
        nPort = oAcceptor.local_endpoint().port();
    } else {
        poServer = listeningServer(oIo);
        nPort = poServer->local_port();
    }
    if (::write(nPortOut, &nPort, sizeof nPort) != sizeof nPort)
        std::_Exit(1);
    boost::asio::ip::tcp::socket oBare(oBareIo);
    if (bBare)
        oAcceptor.accept(oBare);
    std::string strFrame;
    char cCommand = 0;
    while (::read(nControl, &cCommand, 1) == 1) {
        const QByteArray baRecord = CQelData::packDefaultVessel(QStringLiteral("/g/S1/Terrain/zMedian/5/3/a.tiff"), baTile);
        ua::cvnsocktcp::make_frame(std::string_view(baRecord.constData(), baRecord.size()), strFrame);
        if (!bBare) {
            poServer->write(strFrame);
            continue;
        }
        boost::system::error_code oError;
        boost::asio::write(oBare, boost::asio::buffer(strFrame), oError);
        if (oError)
            std::_Exit(1);
    }
    std::_Exit(0);
}

// The sender of one run: started in its own process, one frame for each send(); finish() ends it
// and reports the frames' rate and the receiver's growth of peak memory over a frame.
struct SenderRun
{
    int aControl[2] = {-1, -1};
    pid_t nSender = -1;
    unsigned short nPort = 0; // 0: the sender did not start
    long nSent = 0;
    long nBaselineKb = 0;

    SenderRun(int nTileBytes, bool bBare)
    {
        int aPort[2];
        if (::pipe(aControl) != 0 || ::pipe(aPort) != 0)
            return;
        nSender = ::fork();
        if (nSender == 0) {
            ::close(aControl[1]);
            ::close(aPort[0]);
            runSender(aControl[0], aPort[1], nTileBytes, bBare);
        }
        ::close(aControl[0]);
        ::close(aPort[1]);
        if (::read(aPort[0], &nPort, sizeof nPort) != sizeof nPort)
            nPort = 0;
        ::close(aPort[0]);
    }

    bool send()
    {
        const char cSend = 's';
        if (::write(aControl[1], &cSend, 1) != 1)
            return false;
        ++nSent;
        return true;
    }

    SenderRun(const SenderRun&) = delete;
    SenderRun& operator=(const SenderRun&) = delete;
    ~SenderRun() { end(); }

    // Closes the command pipe, which ends the sender, and waits for it.
    void end()
    {
        if (aControl[1] >= 0)
            ::close(aControl[1]);
        aControl[1] = -1;
        int nStatus = 0;
        if (nSender > 0)
            ::waitpid(nSender, &nStatus, 0);
        nSender = -1;
    }

    // The receiver's memory from here on is the run's.
    void startPeak()
    {
        resetPeakRss();
        nBaselineKb = peakRssKb();
    }

    void finish(benchmark::State& state, std::size_t nFrameBytes)
    {
        end();
        state.SetBytesProcessed(static_cast<int64_t>(nFrameBytes) * nSent);
        state.counters["frame_MB"] = static_cast<double>(nFrameBytes) / 1e6;
        state.counters["receiver_peak_in_frames"] =
            static_cast<double>(peakRssKb() - nBaselineKb) * 1024.0 / static_cast<double>(nFrameBytes);
    }
};

void BM_TilesThroughTheLinkIntoFiles(benchmark::State& state)
{
    SenderRun oSender(static_cast<int>(state.range(0)), false);
    if (oSender.nPort == 0) {
        state.SkipWithError("the sender did not start");
        return;
    }

    QTemporaryDir oFolder;
    oSender.startPeak();
    ua::cvnsocktcp::io_thread oIo;
    std::mutex oMutex;
    std::condition_variable oStored;
    long nStored = 0;
    std::size_t nFrameBytes = 0;
    bool bFailed = false;
    auto poClient = ua::cvnsocktcp::client_handle::make(oIo.context());
    poClient->set_data_callback([&](std::string* pPayload) {
        const std::unique_ptr<std::string> poPayload(pPayload);
        const std::size_t nBytes = poPayload->size() + 4;
        const auto poRecord = CQelData::deserialize(poPayload->data(), poPayload->size());
        QFile oFile(QDir(oFolder.path()).filePath(QString::number(nStored % 8) + QStringLiteral(".tiff")));
        const bool bOk = poRecord && oFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
                         && oFile.write(poRecord->Data) == poRecord->Data.size();
        std::lock_guard<std::mutex> oLock(oMutex);
        bFailed = bFailed || !bOk;
        nFrameBytes = nBytes;
        ++nStored;
        oStored.notify_all();
    });
    poClient->connect("127.0.0.1:" + std::to_string(oSender.nPort));
    oIo.start();

    for (auto _ : state) {
        if (!oSender.send())
            break;
        std::unique_lock<std::mutex> oLock(oMutex);
        oStored.wait(oLock, [&] { return nStored == oSender.nSent; });
    }
    // The receiver's growth of peak memory over the frame: body buffer, payload, record and tile.
    oSender.finish(state, nFrameBytes);
    poClient.reset();
    if (bFailed)
        state.SkipWithError("a tile was not stored");
}

// The floor: the same frames from the same kind of sender through a plain loopback socket, read
// whole into one reused buffer, and as many bytes as the tile written to the same kind of file.
void BM_BareSocketIntoFiles(benchmark::State& state)
{
    const int nTileBytes = static_cast<int>(state.range(0));
    SenderRun oSender(nTileBytes, true);
    if (oSender.nPort == 0) {
        state.SkipWithError("the sender did not start");
        return;
    }
    QTemporaryDir oFolder;
    oSender.startPeak();
    boost::asio::io_context oIo;
    boost::asio::ip::tcp::socket oSocket(oIo);
    oSocket.connect({boost::asio::ip::address_v4::loopback(), oSender.nPort});
    std::vector<char> vFrame;
    std::size_t nFrameBytes = 0;
    bool bFailed = false;
    for (auto _ : state) {
        if (!oSender.send())
            break;
        boost::system::error_code oError;
        unsigned char aLength[4];
        boost::asio::read(oSocket, boost::asio::buffer(aLength), oError);
        const std::size_t nBody = aLength[0] | (aLength[1] << 8) | (aLength[2] << 16) | (static_cast<std::size_t>(aLength[3]) << 24);
        vFrame.resize(nBody);
        if (!oError)
            boost::asio::read(oSocket, boost::asio::buffer(vFrame), oError);
        QFile oFile(QDir(oFolder.path()).filePath(QString::number(oSender.nSent % 8) + QStringLiteral(".tiff")));
        const qint64 nTile = std::min<qint64>(nTileBytes, static_cast<qint64>(nBody));
        if (oError || !oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || oFile.write(vFrame.data(), nTile) != nTile) {
            bFailed = true;
            break;
        }
        nFrameBytes = nBody + 4;
    }
    oSocket.close();
    oSender.finish(state, nFrameBytes);
    if (bFailed)
        state.SkipWithError("a frame was not read or stored");
}

double slowPeerSeconds()
{
    return qEnvironmentVariableIsSet("SLOW_PEER_SECONDS") ? qgetenv("SLOW_PEER_SECONDS").toDouble() : 100.0;
}

// A station with a receive buffer of state.range(1) bytes asked for (the link's client asks for
// 64 MiB, as much as the system gives) reading state.range(0) bytes a second, ten reads a second
// (0: all that came, as the link's client does; run it over a slow link), from a server with its
// own write limit (30 s) and two frames of 10 MB waiting: "kept" when the server still has the
// station at the end of the run. The server sees a station's reading only in what the station's
// system acknowledges: a full buffer opens its window again only once a good part of it is free.
void BM_SlowStation(benchmark::State& state)
{
    const double bytesPerSecond = state.range(0) > 0 ? static_cast<double>(state.range(0)) : 1e12;
    const double seconds = slowPeerSeconds();
    for (auto _ : state) {
        ua::cvnsocktcp::io_thread oIo;
        const auto poServer = listeningServer(oIo);
        boost::asio::io_context oStationIo;
        boost::asio::ip::tcp::socket oStation(oStationIo);
        oStation.open(boost::asio::ip::tcp::v4());
        oStation.set_option(boost::asio::socket_base::receive_buffer_size(static_cast<int>(state.range(1))));
        oStation.connect({boost::asio::ip::address_v4::loopback(), poServer->local_port()});
        while (poServer->connection_count() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string strFrame = ua::cvnsocktcp::make_frame(std::string(10000000, 'x'));
        poServer->write(strFrame);
        poServer->write(strFrame);
        const auto tStart = std::chrono::steady_clock::now();
        std::size_t nRead = 0;
        std::vector<char> vBuffer(1 << 20);
        double dLostAfter = -1;
        while (std::chrono::steady_clock::now() - tStart < std::chrono::duration<double>(seconds)) {
            const double dOwed = bytesPerSecond * std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            if (dOwed > static_cast<double>(nRead)) {
                boost::system::error_code oError;
                nRead += oStation.read_some(boost::asio::buffer(vBuffer.data(), std::min(vBuffer.size(), static_cast<std::size_t>(dOwed) - nRead)), oError);
                if (oError)
                    break;
            }
            if (poServer->connection_count() == 0) {
                dLostAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.counters["kept"] = poServer->connection_count() == 1 ? 1 : 0;
        state.counters["read_KB"] = static_cast<double>(nRead) / 1e3;
        state.counters["lost_after_s"] = dLostAfter;
        poServer->stop();
    }
}

// A main station sending a 9 MB tile at state.range(0) bytes a second, ten writes a second, to
// a station's client with its own limits (a frame given up after 50 s without a byte of it):
// "kept" when the client held the connection to the end, "tiles" when the tile arrived whole.
void BM_SlowMainStation(benchmark::State& state)
{
    const double bytesPerSecond = static_cast<double>(state.range(0));
    const double seconds = slowPeerSeconds();
    for (auto _ : state) {
        boost::asio::io_context oMainIo;
        boost::asio::ip::tcp::acceptor oAcceptor(oMainIo, {boost::asio::ip::address_v4::loopback(), 0});
        ua::cvnsocktcp::io_thread oIo;
        std::atomic<int> nTiles{0};
        std::atomic<bool> bDropped{false};
        auto poClient = ua::cvnsocktcp::client_handle::make(oIo.context());
        poClient->set_data_callback([&](std::string* pPayload) {
            delete pPayload;
            ++nTiles;
        });
        poClient->set_log_callback([&](std::string strText) {
            if (strText.rfind("Client: nothing of a frame", 0) == 0 || strText.rfind("Client: Error in", 0) == 0)
                bDropped = true;
        });
        poClient->connect("127.0.0.1:" + std::to_string(oAcceptor.local_endpoint().port()));
        oIo.start();
        boost::asio::ip::tcp::socket oMain(oMainIo);
        oAcceptor.accept(oMain);
        const std::string strFrame = ua::cvnsocktcp::make_frame(std::string(9000000, 't'));
        const auto tStart = std::chrono::steady_clock::now();
        std::size_t nSent = 0;
        double dTileAfter = -1;
        while (std::chrono::steady_clock::now() - tStart < std::chrono::duration<double>(seconds) && !bDropped) {
            const double dOwed = std::min<double>(static_cast<double>(strFrame.size()),
                bytesPerSecond * std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count());
            if (dOwed > static_cast<double>(nSent)) {
                boost::system::error_code oError;
                const std::size_t n = static_cast<std::size_t>(dOwed) - nSent;
                boost::asio::write(oMain, boost::asio::buffer(strFrame.data() + nSent, n), oError);
                if (oError)
                    break;
                nSent += n;
            }
            if (nTiles > 0 && dTileAfter < 0)
                dTileAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.counters["kept"] = bDropped ? 0 : 1;
        state.counters["tiles"] = nTiles.load();
        state.counters["tile_after_s"] = dTileAfter;
        state.counters["sent_KB"] = static_cast<double>(nSent) / 1e3;
        poClient.reset();
    }
}

} // namespace

// A 7,800,000-byte tile makes a frame of about 10.4 MB, just below the link's limit.
BENCHMARK(BM_TilesThroughTheLinkIntoFiles)->Arg(7800000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSocketIntoFiles)->Arg(7800000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlowStation)
    ->Args({94000, 64 << 20})->Args({64000, 64 << 20})->Args({32000, 64 << 20})->Args({16000, 64 << 20})
    ->Args({4000, 64 << 10})->Args({2000, 64 << 10})->Args({1000, 64 << 10})->Args({500, 64 << 10})
    ->Args({0, 64 << 20})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SlowMainStation)->Arg(150000)->Arg(1000)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
