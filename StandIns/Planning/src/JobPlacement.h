// A GeoJSON job's coordinates brought into the plan's projection.
#pragma once

#include <QString>

namespace planning {

class PlanModel;

// The job's coordinates (in strJobCrs, as PlanModel::GeoJsonNotes names it) converted into the
// plan's projection (a PROJ text; the plan's numbers are metres). A job that names none is
// taken as it stands, unless every coordinate could be a longitude and a latitude (what GeoJSON
// holds by default), which are converted. False, the model unchanged, with an error naming both
// projections, when they cannot be converted; *pNote says what was converted.
bool placeInPlanProjection(PlanModel& model, const QString& strJobCrs, const QString& strPlanProjection, QString* pError,
                           QString* pNote);

} // namespace planning
