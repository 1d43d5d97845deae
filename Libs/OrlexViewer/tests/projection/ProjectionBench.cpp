// Conversion costs: one point under the mutex, and a depth datagram's 1199 points in one call;
// each single point beside the peer, PROJ's proj_trans on the same transformation made the same
// way. Compare a row with its peer in one run, interleaved:
//   OrlexProjection_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=3
#include "Projection/Projection.h"
#include "Projection/QelProjection.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <QDir>
#include <QTemporaryDir>

#include <vector>

namespace {

void useFreshRoot()
{
    static QTemporaryDir root;
    qputenv("CORV_WINROOT", QDir(root.path()).filePath(QStringLiteral("root")).toUtf8());
    qputenv("ProgramData", "C:\\ProgramData");
}

// The peer's transformation: from the same texts, normalised the same way, in a context of its own.
PJ* peerTransformation(const char* szTarget)
{
    PJ_CONTEXT* poContext = proj_context_create();
    PJ* poPlain = proj_create_crs_to_crs(poContext, "EPSG:4326", szTarget, nullptr);
    PJ* poNormalised = proj_normalize_for_visualization(poContext, poPlain);
    proj_destroy(poPlain);
    return poNormalised; // kept for the process
}

// One point a time through proj_trans, the input moving as in the rows of the wrapper.
void projTrans(benchmark::State& state, const char* szTarget, PJ_DIRECTION eDirection, double dX, double dY, double dStep)
{
    PJ* poTransformation = peerTransformation(szTarget);
    for (auto _ : state) {
        const PJ_COORD oResult = proj_trans(poTransformation, eDirection, proj_coord(dX, dY, 0, 0));
        benchmark::DoNotOptimize(oResult.v[0]);
        benchmark::DoNotOptimize(oResult.v[1]);
        dY += dStep;
    }
}
// Beside BM_ToProjected, BM_ToGeographic and BM_RuntimeSingle.
BENCHMARK_CAPTURE(projTrans, forward, "+proj=merc +units=cm +ellps=WGS84", PJ_FWD, 9.5, 56.0, 1e-9);
BENCHMARK_CAPTURE(projTrans, inverse, "+proj=merc +units=cm +ellps=WGS84", PJ_INV, 105000000.0, 754000000.0, 1e-3);
BENCHMARK_CAPTURE(projTrans, runtime, "+proj=merc +datum=WGS84 +units=cm", PJ_FWD, 9.5, 56.0, 1e-9);

void BM_ToProjected(benchmark::State& state)
{
    useFreshRoot();
    CProjection* poProjection = CProjection::instance();
    double dNorth = 0, dEast = 0, dLatitude = 56.0;
    for (auto _ : state) {
        poProjection->toProjected(dLatitude, 9.5, dNorth, dEast);
        benchmark::DoNotOptimize(dNorth);
        benchmark::DoNotOptimize(dEast);
        dLatitude += 1e-9;
    }
}
BENCHMARK(BM_ToProjected);

void BM_ToGeographic(benchmark::State& state)
{
    useFreshRoot();
    CProjection* poProjection = CProjection::instance();
    double dLatitude = 0, dLongitude = 0, dNorth = 754000000.0;
    for (auto _ : state) {
        poProjection->toGeographic(dNorth, 105000000.0, dLatitude, dLongitude);
        benchmark::DoNotOptimize(dLatitude);
        benchmark::DoNotOptimize(dLongitude);
        dNorth += 1e-3;
    }
}
BENCHMARK(BM_ToGeographic);

void BM_RuntimeSingle(benchmark::State& state)
{
    useFreshRoot();
    QelProj::CProjection runtime;
    double dNorth = 0, dEast = 0, dLatitude = 56.0;
    // The thread's copy of a new object's transformation is made by its first point: outside the
    // loop, as the peer's transformation is.
    runtime.toProjected(dLatitude, 9.5, dNorth, dEast, true);
    for (auto _ : state) {
        runtime.toProjected(dLatitude, 9.5, dNorth, dEast, true);
        benchmark::DoNotOptimize(dNorth);
        benchmark::DoNotOptimize(dEast);
        dLatitude += 1e-9;
    }
}
BENCHMARK(BM_RuntimeSingle);

void BM_RuntimeBatch1199(benchmark::State& state)
{
    useFreshRoot();
    QelProj::CProjection runtime;
    const std::size_t nCount = 1199;
    std::vector<double> lats(nCount), lons(nCount), norths(nCount), easts(nCount);
    for (std::size_t i = 0; i < nCount; ++i) {
        lats[i] = 56.0 + 1e-5 * static_cast<double>(i);
        lons[i] = 9.5 + 1e-5 * static_cast<double>(i);
    }
    for (auto _ : state) {
        runtime.toProjectedBatch(nCount, lats.data(), lons.data(), norths.data(), easts.data(), true);
        benchmark::DoNotOptimize(norths.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nCount));
}
BENCHMARK(BM_RuntimeBatch1199);

void BM_RuntimeSingle1199(benchmark::State& state)
{
    useFreshRoot();
    QelProj::CProjection runtime;
    double dNorth = 0, dEast = 0;
    runtime.toProjected(56.0, 9.5, dNorth, dEast, true); // the thread's copy, outside the loop
    for (auto _ : state) {
        for (int i = 0; i < 1199; ++i)
            runtime.toProjected(56.0 + 1e-5 * i, 9.5 + 1e-5 * i, dNorth, dEast, true);
        benchmark::DoNotOptimize(dNorth);
    }
    state.SetItemsProcessed(state.iterations() * 1199);
}
BENCHMARK(BM_RuntimeSingle1199);

} // namespace

BENCHMARK_MAIN();
