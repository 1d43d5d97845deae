// Plans as a broken source gives them, at the plan's limits: a polygon of 1,000 vertices with 100
// holes of 1,000 vertices and 98 lines of 1,001 points (the plan is full).
#pragma once

#include "PlanModel.h"
#include "PlanningLib.h"

#include <cmath>
#include <vector>

namespace broken_plans {

using planning::PlanModel;
using planning::PlanObject;
using planning::PlanPoint;

// n vertices on a circle; with a step other than 1, a star whose every edge runs across it.
inline std::vector<PlanPoint> ring(double east, double north, double radius, int n, int step = 1)
{
    const double pi = std::acos(-1.0);
    std::vector<PlanPoint> points;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * pi * ((static_cast<long long>(i) * step) % n) / n;
        points.push_back({east + radius * std::cos(angle), north + radius * std::sin(angle)});
    }
    return points;
}

enum class Outline { Round, Star };
enum class Lines {
    AcrossTheHoles,   // east-west, through rows of holes
    BetweenTheHoles,  // north-south in the gaps between the columns of holes, inside the area
    SouthOfTheArea,   // east-west, wholly outside the area
    Staircases,       // every other leg from one side of the plan to the other, no two lines crossing
};

// The polygon (number 1; 10 km round, holes of 300 m on a 1.5 km grid) and 98 lines; what is
// selected is up to the caller.
inline PlanModel plan(Outline outline, Lines lines)
{
    PlanModel model;
    PlanObject area;
    area.polygon = true;
    area.points = ring(0, 0, 10000, 1000, outline == Outline::Star ? 499 : 1);
    for (int i = 0; i < planning::kMaxHoles; ++i)
        area.holes.push_back(ring(-6750 + 1500 * (i % 10), -6750 + 1500 * (i / 10), 300, 1000));
    model.add(area, 1);
    for (int n = 0; n < plan_ids::kLastNumber - 1; ++n) {
        PlanObject line;
        for (int k = 0; k < plan_ids::kMaxVertices; ++k) {
            const double zig = k % 2 ? 30 : 0;
            switch (lines) {
            case Lines::AcrossTheHoles:
                line.points.push_back({-9500 + 19.0 * k, -9000 + 185.0 * n + zig});
                break;
            case Lines::BetweenTheHoles:
                line.points.push_back({-6000 + 1500.0 * (n % 9) + 10.0 * (n / 9) + zig, -7500 + 15.0 * k});
                break;
            case Lines::SouthOfTheArea:
                line.points.push_back({-9500 + 19.0 * k, -10500 - 10.0 * n - zig});
                break;
            case Lines::Staircases:
                line.points.push_back({(k + 1) % 4 < 2 ? -9500.0 : 9500.0, -9500 + 19.0 * (k / 2) + 0.1 * n});
                break;
            }
        }
        model.add(line);
    }
    return model;
}

} // namespace broken_plans
