// The planning requests on a plan from a broken source, at the plan's limits (the plans of the
// model test's bounded-work table): each is done or refused within its bounded work. The time
// shows what that bound costs the window.
//   planning_requests_benchmark --benchmark_repetitions=5
#include "BrokenPlans.h"

#include <benchmark/benchmark.h>

namespace {

using broken_plans::Lines;
using broken_plans::Outline;
using planning::PlanModel;

void selectAll(PlanModel& model)
{
    for (const auto& entry : model.objects())
        model.find(entry.first)->selected = true;
}

// Refused as soon as the parts are more than the plan has room for.
void KeepInsideLinesAcrossTheHoles(benchmark::State& state)
{
    PlanModel model = broken_plans::plan(Outline::Round, Lines::AcrossTheHoles);
    selectAll(model);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.keepLines(true));
    state.counters["work"] = static_cast<double>(model.lastRequestWork());
}

// Done: every line lies inside, between the holes.
void KeepInsideLinesBetweenTheHoles(benchmark::State& state)
{
    const PlanModel original = broken_plans::plan(Outline::Round, Lines::BetweenTheHoles);
    for (auto _ : state) {
        state.PauseTiming();
        PlanModel model = original;
        selectAll(model);
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.keepLines(true));
        state.counters["work"] = static_cast<double>(model.lastRequestWork());
    }
}

// Refused when the work is spent.
void KeepInsideAStarOutline(benchmark::State& state)
{
    PlanModel model = broken_plans::plan(Outline::Star, Lines::SouthOfTheArea);
    selectAll(model);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.keepLines(true));
    state.counters["work"] = static_cast<double>(model.lastRequestWork());
}

void FillAStarOutline(benchmark::State& state)
{
    PlanModel model = broken_plans::plan(Outline::Star, Lines::BetweenTheHoles);
    for (int n = 2; n <= plan_ids::kLastNumber; ++n)
        model.remove(n);
    model.find(1)->selected = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.fillPolygon(250, false));
    state.counters["work"] = static_cast<double>(model.lastRequestWork());
}

void SelectCrossingsOfStaircases(benchmark::State& state)
{
    PlanModel model = broken_plans::plan(Outline::Round, Lines::Staircases);
    for (int n = 2; n <= 50; ++n)
        model.find(n)->selected = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.selectCrossings());
    state.counters["work"] = static_cast<double>(model.lastRequestWork());
}

} // namespace

BENCHMARK(KeepInsideLinesAcrossTheHoles)->Unit(benchmark::kMillisecond);
BENCHMARK(KeepInsideLinesBetweenTheHoles)->Unit(benchmark::kMillisecond);
BENCHMARK(KeepInsideAStarOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(FillAStarOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectCrossingsOfStaircases)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
