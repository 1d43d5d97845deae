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

// The projection of a plan text file's numbers is kept beside it, in "<name>.projection" (one
// line, a PROJ text in metres): plan text has no place for it that earlier readers would pass.
QString planProjectionPath(const QString& strPlanPath);
// Empty when there is none (a plan saved before it was kept) or it cannot be read.
QString readPlanProjection(const QString& strPlanPath);
// Written only when it changes; an empty projection removes the file. False when it cannot be.
bool writePlanProjection(const QString& strPlanPath, const QString& strProjection);

} // namespace planning
