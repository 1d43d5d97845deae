// Received tiles of 100 bytes stored into a survey's folder that holds 1,000 or 20,000 tiles
// already: the runtime link's store of one new tile, from its path to the file written.
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

QString tilePath(int n)
{
    return QStringLiteral("D:/main/Grids/Bench/Terrain/zMedian/5/%1/%2.tiff").arg(n / 100).arg(n % 100);
}

void StoreNewTileInAFullFolder(benchmark::State& oState)
{
    int nArgc = 1;
    char szName[] = "received_files_benchmark";
    char* aszArgv[] = {szName, nullptr};
    static QCoreApplication s_oApp(nArgc, aszArgv);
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
    for (auto _ : oState)
        benchmark::DoNotOptimize(oLink.writeTiffFile(QStringLiteral("default"), tilePath(nNext++), baTile));
    oState.SetItemsProcessed(oState.iterations());
}

} // namespace

BENCHMARK(StoreNewTileInAFullFolder)->Arg(1000)->Arg(20000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
