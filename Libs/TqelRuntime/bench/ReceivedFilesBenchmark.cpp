// Received tiles of 100 bytes stored into a survey's folder that holds 1,000 or 20,000 tiles
// already: the runtime link's store of one new tile, from its path to the file written, beside
// the disk's own write of the same file into the same layout (the floor: the system calls of the
// store's write and nothing else). The two take turns, each store and floor write timed alone, so
// that both see the machine at the same moments (a shared machine's cost of a system call moves by
// half from one second to the next). The store makes more system calls than its floor, so the ratio
// moves with the machine's cost of one: "syscall_us" is that cost, measured before and after:
//   received_files_benchmark --benchmark_repetitions=9
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "system_call_cost.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

QString tilePath(int n)
{
    return QStringLiteral("D:/main/Grids/Bench/Terrain/zMedian/5/%1/%2.tiff").arg(n / 100).arg(n % 100);
}

void startApplication()
{
    static int s_nArgc = 1;
    static char s_szName[] = "received_files_benchmark";
    static char* s_aszArgv[] = {s_szName, nullptr};
    static QCoreApplication s_oApp(s_nArgc, s_aszArgv);
}

// The store's own system calls for a new file in its folder, held open: the file is created
// beside its name, written, closed and renamed over the name.
bool writeAndRename(int nFolder, const char* szTemp, const char* szName, const QByteArray& baData)
{
    const platform::UniqueFd oFd(::openat(nFolder, szTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return oFd && ::write(oFd.get(), baData.constData(), static_cast<std::size_t>(baData.size())) == baData.size()
           && ::renameat(nFolder, szTemp, nFolder, szName) == 0;
}

// The floor's folder, in the same layout as the store's, in a temporary folder of its own.
class CFloorFolder
{
public:
    CFloorFolder()
    {
        const QString strFolder = m_oRoot.path() + QStringLiteral("/c/qeldata/Grids/default/Bench/Process");
        if (QDir().mkpath(strFolder))
            m_oFolder.reset(::open(QFile::encodeName(strFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    bool isOpen() const { return m_oFolder.valid(); }
    bool write(int n, const QByteArray& baData)
    {
        std::snprintf(m_szName, sizeof m_szName, "5_%d_%d.tiff", n / 100, n % 100);
        std::snprintf(m_szTemp, sizeof m_szTemp, ".%s.part", m_szName);
        return writeAndRename(m_oFolder.get(), m_szTemp, m_szName, baData);
    }

private:
    QTemporaryDir m_oRoot;
    platform::UniqueFd m_oFolder;
    char m_szName[64] = {};
    char m_szTemp[80] = {};
};

double medianOf(std::vector<double>& vValues)
{
    if (vValues.empty())
        return 0.0;
    std::nth_element(vValues.begin(), vValues.begin() + vValues.size() / 2, vValues.end());
    return vValues[vValues.size() / 2];
}

// The benchmark's time is the store's; the counters give the medians of the store and of the floor
// write beside it (us) and their ratio.
void StoreNewTileInAFullFolder(benchmark::State& oState)
{
    using Clock = std::chrono::steady_clock;
    startApplication();
    QTemporaryDir oRoot;
    qputenv("CORV_WINROOT", oRoot.path().toLocal8Bit());
    platform::ensureWindowsEnvironment();

    CUlmaRuntime oLink(3, std::make_shared<CPostingGuiSink>());
    oLink.setReceivedTileQuota(Q_INT64_C(1) << 40, 1000000);
    CFloorFolder oFloor;
    if (!oFloor.isOpen()) {
        oState.SkipWithError("no folder");
        return;
    }
    const QByteArray baTile(100, 't');
    const int nHeld = static_cast<int>(oState.range(0));
    for (int n = 0; n < nHeld; ++n)
        if (!oLink.writeTiffFile(QStringLiteral("default"), tilePath(n), baTile) || !oFloor.write(n, baTile)) {
            oState.SkipWithError("tile not stored");
            return;
        }
    int nNext = nHeld;
    std::vector<double> vStoreUs;
    std::vector<double> vFloorUs;
    corvtest::SystemCallCost oSystemCall;
    oSystemCall.measure();
    const quint64 nListingsBefore = platform::folderListingsRead();
    for (auto _ : oState) {
        // Each first in turn, so that neither always finds the other's traces in the caches.
        const bool bStoreFirst = nNext % 2 == 0;
        const auto tStart = Clock::now();
        bool bOk = bStoreFirst ? oLink.writeTiffFile(QStringLiteral("default"), tilePath(nNext), baTile) : oFloor.write(nNext, baTile);
        const auto tBetween = Clock::now();
        bOk = (bStoreFirst ? oFloor.write(nNext, baTile) : oLink.writeTiffFile(QStringLiteral("default"), tilePath(nNext), baTile)) && bOk;
        const auto tEnd = Clock::now();
        ++nNext;
        if (!bOk) {
            oState.SkipWithError("tile not stored");
            break;
        }
        const double dFirstUs = std::chrono::duration<double, std::micro>(tBetween - tStart).count();
        const double dSecondUs = std::chrono::duration<double, std::micro>(tEnd - tBetween).count();
        vStoreUs.push_back(bStoreFirst ? dFirstUs : dSecondUs);
        vFloorUs.push_back(bStoreFirst ? dSecondUs : dFirstUs);
        oState.SetIterationTime(vStoreUs.back() / 1e6);
    }
    oState.SetItemsProcessed(oState.iterations());
    // Folder listings read while storing: none once the folder is known.
    oState.counters["listings"] = double(platform::folderListingsRead() - nListingsBefore);
    oSystemCall.measure();
    oState.counters["syscall_us"] = oSystemCall.medianUs();
    const double dStoreUs = medianOf(vStoreUs);
    const double dFloorUs = medianOf(vFloorUs);
    oState.counters["store_us"] = dStoreUs;
    oState.counters["floor_us"] = dFloorUs;
    oState.counters["store_per_floor"] = dFloorUs > 0 ? dStoreUs / dFloorUs : 0.0;
}

} // namespace

BENCHMARK(StoreNewTileInAFullFolder)->Arg(1000)->Arg(20000)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
