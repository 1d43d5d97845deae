// The planning library's plan as text, for tests that compare plans.
#pragma once

#include "PlanningLib.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace corvtest {

// The plan's lines and polygons, one text each: "<kind> <x> <y> ..." with one decimal.
inline QStringList planObjects(CPlanningLib& oLib)
{
    QStringList lstObjects;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
        std::vector<float> points;
        QString strRuntime;
        if (!oLib.getPoints(static_cast<std::uint64_t>(n), points, strRuntime))
            continue;
        QString strObject = QString::number(oLib.isPlanObject(static_cast<std::uint64_t>(n)));
        for (const float f : points)
            strObject += QLatin1Char(' ') + QString::number(static_cast<double>(f), 'f', 1);
        lstObjects << strObject;
    }
    return lstObjects;
}

} // namespace corvtest
