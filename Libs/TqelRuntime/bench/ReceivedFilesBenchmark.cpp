// Received tiles of 100 bytes stored into a survey's folder that holds 1,000 or 20,000 tiles
// already: the runtime link's store of one new tile, from its path to the file written, beside
// the disk's own write of the same file into the same layout (the floor: the system calls of the
// store's write and nothing else). Run the two interleaved to compare them:
//   received_files_benchmark --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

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

void StoreNewTileInAFullFolder(benchmark::State& oState)
{
    startApplication();
    QTemporaryDir oRoot;
    qputenv("CORV_WINROOT", oRoot.path().toLocal8Bit());
    platform::ensureWindowsEnvironment();

    CUlmaRuntime oLink(3, std::make_shared<CPostingGuiSink>());
    oLink.setReceivedTileQuota(Q_INT64_C(1) << 40, 1000000);
    const QByteArray baTile(100, 't');
    const int nHeld = static_cast<int>(oState.range(0));
    for (int n = 0; n < nHeld; ++n)
        if (!oLink.writeTiffFile(QStringLiteral("default"), tilePath(n), baTile)) {
            oState.SkipWithError("tile not stored");
            return;
        }
    int nNext = nHeld;
    const quint64 nListingsBefore = platform::folderListingsRead();
    for (auto _ : oState)
        benchmark::DoNotOptimize(oLink.writeTiffFile(QStringLiteral("default"), tilePath(nNext++), baTile));
    oState.SetItemsProcessed(oState.iterations());
    // Folder listings read while storing: none once the folder is known.
    oState.counters["listings"] = double(platform::folderListingsRead() - nListingsBefore);
}

// The store's own system calls for a new file in its folder, held open: the file is created
// beside its name, written, closed and renamed over the name.
bool writeAndRename(int nFolder, const char* szTemp, const char* szName, const QByteArray& baData)
{
    const platform::UniqueFd oFd(::openat(nFolder, szTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return oFd && ::write(oFd.get(), baData.constData(), static_cast<std::size_t>(baData.size())) == baData.size()
           && ::renameat(nFolder, szTemp, nFolder, szName) == 0;
}

void WriteAndRenameFloor(benchmark::State& oState)
{
    QTemporaryDir oRoot;
    const QString strFolder = oRoot.path() + QStringLiteral("/c/qeldata/Grids/default/Bench/Process");
    const platform::UniqueFd oFolder(
        QDir().mkpath(strFolder) ? ::open(QFile::encodeName(strFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!oFolder) {
        oState.SkipWithError("no folder");
        return;
    }
    const QByteArray baTile(100, 't');
    char szName[64];
    char szTemp[80];
    const auto fnWrite = [&](int n) {
        std::snprintf(szName, sizeof szName, "5_%d_%d.tiff", n / 100, n % 100);
        std::snprintf(szTemp, sizeof szTemp, ".%s.part", szName);
        return writeAndRename(oFolder.get(), szTemp, szName, baTile);
    };
    const int nHeld = static_cast<int>(oState.range(0));
    for (int n = 0; n < nHeld; ++n)
        if (!fnWrite(n)) {
            oState.SkipWithError("tile not written");
            return;
        }
    int nNext = nHeld;
    for (auto _ : oState)
        benchmark::DoNotOptimize(fnWrite(nNext++));
    oState.SetItemsProcessed(oState.iterations());
}

} // namespace

BENCHMARK(StoreNewTileInAFullFolder)->Arg(1000)->Arg(20000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteAndRenameFloor)->Arg(1000)->Arg(20000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
