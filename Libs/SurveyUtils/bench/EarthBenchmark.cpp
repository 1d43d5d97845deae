// Cost of the geodesic inverse beside Karney's geod_inverse (PROJ) on the same pairs, by class of
// pair: ordinary, short, nearly antipodal, and three single nearly antipodal pairs. Compare the
// two rows of a class in one run, interleaved:
//   survey_earth_benchmark --benchmark_enable_random_interleaving=true --benchmark_repetitions=3
#include "SurveyUtils/Earth.h"

#include <benchmark/benchmark.h>
#include <geodesic.h>

#include <random>
#include <vector>

namespace {

// Two points in decimal degrees, given unchanged to both solvers so that the inverse and karney
// rows of a class time the same inputs.
struct Pair {
    double dLat1, dLon1, dLat2, dLon2;
};

enum class PairClass { Ordinary, Short, NearlyAntipodal };

// 256 pairs of the class, the same in every run.
std::vector<Pair> pairsOf(PairClass eClass)
{
    std::mt19937 oRandom(20261212);
    // Latitudes stop at ±89 degrees; oNear gives offsets in −1..1 that each class scales for the
    // second point.
    std::uniform_real_distribution<double> oLatitude(-89.0, 89.0), oLongitude(-180.0, 180.0), oNear(-1.0, 1.0);
    std::vector<Pair> vPairs;
    for (int n = 0; n < 256; ++n) {
        const double dLat1 = oLatitude(oRandom);
        const double dLon1 = oLongitude(oRandom);
        switch (eClass) {
        case PairClass::Ordinary:
            vPairs.push_back({dLat1, dLon1, oLatitude(oRandom), oLongitude(oRandom)});
            break;
        case PairClass::Short: // up to about 10 km
            // At most 0.05 degrees in each coordinate. 0.05 degrees of latitude is about 5.6 km,
            // so the diagonal at the equator is about 7.9 km.
            vPairs.push_back({dLat1, dLon1, dLat1 + 0.05 * oNear(oRandom), dLon1 + 0.05 * oNear(oRandom)});
            break;
        case PairClass::NearlyAntipodal: // within 3 degrees of the antipode
            // The antipode of (lat, lon) is (−lat, lon + 180). Longitudes are left unnormalised,
            // e.g. 170 gives up to 353, and CEarth::inverse folds the longitude difference itself.
            vPairs.push_back({dLat1, dLon1, -dLat1 + 3.0 * oNear(oRandom), dLon1 + 180.0 + 3.0 * oNear(oRandom)});
            break;
        }
    }
    return vPairs;
}

void inverseOf(benchmark::State& state, const std::vector<Pair>& vPairs)
{
    const CEarth oEarth(CEarth::WGS84);
    // The coordinates are built before the timing loop, so only the inverse calls are measured.
    std::vector<CPolarCoordinate> vFrom(vPairs.size()), vTo(vPairs.size());
    for (std::size_t i = 0; i < vPairs.size(); ++i) {
        vFrom[i].set(vPairs[i].dLat1, vPairs[i].dLon1, 0.0);
        vTo[i].set(vPairs[i].dLat2, vPairs[i].dLon2, 0.0);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < vPairs.size(); ++i) {
            double dForward = 0.0, dBack = 0.0;
            // DoNotOptimize on the distance and both azimuths keeps the compiler from dropping a
            // call whose results are otherwise unused.
            benchmark::DoNotOptimize(oEarth.inverse(vFrom[i], vTo[i], &dForward, &dBack));
            benchmark::DoNotOptimize(dForward);
            benchmark::DoNotOptimize(dBack);
        }
    }
    // Items are pairs, iterations times the pair count, so the 256-pair rows and the single-pair
    // rows compare per pair in the items rate.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vPairs.size()));
}

// The peer: PROJ's geod_inverse on an ellipsoid set up once, with the same outputs.
void karneyOf(benchmark::State& state, const std::vector<Pair>& vPairs)
{
    geod_geodesic oGeodesic;
    // The WGS 84 semi-major axis and flattening, the ellipsoid that CEarth::WGS84 selects in
    // inverseOf.
    geod_init(&oGeodesic, 6378137.0, 1.0 / 298.257223563);
    for (auto _ : state) {
        for (const Pair& p : vPairs) {
            double dDistance = 0.0, dAzi1 = 0.0, dAzi2 = 0.0;
            geod_inverse(&oGeodesic, p.dLat1, p.dLon1, p.dLat2, p.dLon2, &dDistance, &dAzi1, &dAzi2);
            benchmark::DoNotOptimize(dDistance);
            benchmark::DoNotOptimize(dAzi1);
            benchmark::DoNotOptimize(dAzi2);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vPairs.size()));
}

void inverse(benchmark::State& state, PairClass eClass)
{
    // The pairs are made before inverseOf enters its timing loop, so generating them is not timed.
    inverseOf(state, pairsOf(eClass));
}

void karney(benchmark::State& state, PairClass eClass)
{
    karneyOf(state, pairsOf(eClass));
}

void inverseOne(benchmark::State& state, double dLat1, double dLon1, double dLat2, double dLon2)
{
    // A one-element vector, so every timed iteration solves the same single pair.
    inverseOf(state, {{dLat1, dLon1, dLat2, dLon2}});
}

void karneyOne(benchmark::State& state, double dLat1, double dLon1, double dLat2, double dLon2)
{
    karneyOf(state, {{dLat1, dLon1, dLat2, dLon2}});
}

} // namespace

BENCHMARK_CAPTURE(inverse, ordinary, PairClass::Ordinary);
BENCHMARK_CAPTURE(karney, ordinary, PairClass::Ordinary);
BENCHMARK_CAPTURE(inverse, short, PairClass::Short);
BENCHMARK_CAPTURE(karney, short, PairClass::Short);
BENCHMARK_CAPTURE(inverse, nearly_antipodal_256, PairClass::NearlyAntipodal);
BENCHMARK_CAPTURE(karney, nearly_antipodal_256, PairClass::NearlyAntipodal);
// In CEarth::inverse on WGS 84, where f × 180 ≈ 0.604 degrees, this pair's 180 − 179.7 = 0.3 is
// within 2.1 and its latitude sum 0.5 is within 3.6. It therefore goes straight to Karney's
// method, as do the two pairs below (gap 0.1 with sum −0.01, gap 0 with sum 0.0001).
BENCHMARK_CAPTURE(inverseOne, nearly_antipodal, 0.0, 0.0, 0.5, 179.7);
BENCHMARK_CAPTURE(karneyOne, nearly_antipodal, 0.0, 0.0, 0.5, 179.7);
BENCHMARK_CAPTURE(inverseOne, nearly_antipodal_off_equator, 10.0, 0.0, -10.01, 179.9);
BENCHMARK_CAPTURE(karneyOne, nearly_antipodal_off_equator, 10.0, 0.0, -10.01, 179.9);
BENCHMARK_CAPTURE(inverseOne, nearly_antipodal_meridional, -30.0, 50.0, 30.0001, -130.0);
BENCHMARK_CAPTURE(karneyOne, nearly_antipodal_meridional, -30.0, 50.0, 30.0001, -130.0);

BENCHMARK_MAIN();
