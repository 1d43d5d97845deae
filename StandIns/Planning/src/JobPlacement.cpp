/*
 * Converts a job's plan coordinates into the plan's projection with PROJ, and keeps that
 * projection as text in a file beside the plan. placeInPlanProjection settles the source system,
 * builds both CRSs in one PROJ context and, unless they are equivalent, moves every point through
 * model.transform, filling the error or note text it is given. The three file functions share
 * planProjectionPath, so reading and writing always meet at the same "<plan>.projection" file.
 */
#include "JobPlacement.h"

#include "PlanModel.h"

#include "platform/paths.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <proj.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace planning {

namespace {

// Longitude and latitude in degrees on WGS 84, longitude first: what GeoJSON holds by default.
const QString s_strLonLat = QStringLiteral("OGC:CRS84");
// Moves smaller than this are no conversion (metres).
constexpr double kSamePlace = 1e-3;

// Lets the unique_ptrs free PROJ handles on each early return of placeInPlanProjection.
struct ContextDeleter {
    void operator()(PJ_CONTEXT* pContext) const noexcept { proj_context_destroy(pContext); }
};
struct PjDeleter {
    void operator()(PJ* pPj) const noexcept { proj_destroy(pPj); }
};
using ContextPtr = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

// A PROJ context that looks for its database in the installation's folder first, then in PROJ's own.
ContextPtr createContext()
{
    // A null context is returned as it is; the caller then treats both CRSs as unknown.
    ContextPtr pContext(proj_context_create());
    if (!pContext)
        return pContext;
    // The installation's folder is listed first so it is searched ahead of PROJ's own; ProgramData
    // falls back to C:\ProgramData when unset.
    std::vector<std::string> paths{platform::toNativePath(qEnvironmentVariable("ProgramData", QStringLiteral("C:\\ProgramData"))
                                                          + QStringLiteral("\\Tavrin Nautic\\tqel\\proj4"))
                                       .toStdString()};
    for (const QString& strPath : QString::fromUtf8(proj_info().searchpath).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths.push_back(strPath.toStdString());
    // These pointers point into the strings of paths, which must outlive the call below.
    std::vector<const char*> pointers;
    for (const std::string& strPath : paths)
        pointers.push_back(strPath.c_str());
    proj_context_set_search_paths(pContext.get(), static_cast<int>(pointers.size()), pointers.data());
    proj_log_level(pContext.get(), PJ_LOG_NONE);
    return pContext;
}

// A CRS from its text; a "+proj" text names an operation unless it says "+type=crs", and
// "+approx" only picks PROJ's algorithm. Null when PROJ takes it for no CRS.
PjPtr crsOf(PJ_CONTEXT* pContext, const QString& strText)
{
    QString strDefinition = strText;
    // For example "+proj=utm +zone=32 +approx" becomes "+proj=utm +zone=32  +type=crs".
    if (strDefinition.contains(QLatin1String("+proj="))) {
        strDefinition.remove(QStringLiteral("+approx"));
        if (!strDefinition.contains(QLatin1String("+type=crs")))
            strDefinition += QStringLiteral(" +type=crs");
    }
    PjPtr pCrs(proj_create(pContext, strDefinition.toUtf8().constData()));
    // proj_create can yield an operation or other non-CRS object; it is dropped so the caller
    // reports the text as unknown.
    if (pCrs && !proj_is_crs(pCrs.get()))
        pCrs.reset();
    return pCrs;
}

QString described(const QString& strCrs)
{
    return strCrs == s_strLonLat ? QStringLiteral("longitude and latitude (WGS 84)") : strCrs;
}

} // namespace

bool placeInPlanProjection(PlanModel& model, const QString& strJobCrs, const QString& strPlanProjection, QString* pError,
                           QString* pNote)
{
    QString strFrom = strJobCrs;
    if (strFrom.isEmpty()) {
        // Numbers that name no system: the plan's own metres, as this program wrote them without a
        // known projection, or longitude and latitude, as GeoJSON has them by default.
        if (model.objects().empty() || !model.withinLonLat())
            return true;
        strFrom = s_strLonLat;
    }
    const QString strTo = projectionInMetres(strPlanProjection);
    // Writes the reason only when pError was given; every failure path returns false through it.
    auto fail = [&](const QString& strWhy) {
        if (pError)
            *pError = QStringLiteral("its coordinates are in %1, the plan's in %2: %3")
                          .arg(described(strFrom), strTo.isEmpty() ? QStringLiteral("a projection not known") : strTo, strWhy);
        return false;
    };
    if (strTo.isEmpty())
        return fail(QStringLiteral("there is nothing to convert them to."));
    const ContextPtr pContext = createContext();
    const PjPtr pFrom = pContext ? crsOf(pContext.get(), strFrom) : nullptr;
    const PjPtr pTo = pContext ? crsOf(pContext.get(), strTo) : nullptr;
    if (!pFrom || !pTo)
        return fail(QStringLiteral("%1 is no coordinate system PROJ knows.").arg(pFrom ? strTo : described(strFrom)));
    // Systems differing only in geographic axis order need no conversion and leave no note.
    if (proj_is_equivalent_to(pFrom.get(), pTo.get(), PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS))
        return true;
    PjPtr pPlain(proj_create_crs_to_crs_from_pj(pContext.get(), pFrom.get(), pTo.get(), nullptr, nullptr));
    // Normalising puts east or longitude first on both sides, matching the order of p.east and
    // p.north.
    const PjPtr pConversion(pPlain ? proj_normalize_for_visualization(pContext.get(), pPlain.get()) : nullptr);
    if (!pConversion)
        return fail(QStringLiteral("PROJ has no conversion between them."));
    double dLargestMove = 0;
    int nFailed = 0;
    const bool bConverted = model.transform(
        [&](PlanPoint& p) {
            const PJ_COORD to = proj_trans(pConversion.get(), PJ_FWD, proj_coord(p.east, p.north, 0, 0));
            if (!std::isfinite(to.xy.x) || !std::isfinite(to.xy.y))
                return false;
            // A point moved from (0, 0) to (3, 4) counts as a 5 m move.
            dLargestMove = std::max(dLargestMove, std::hypot(to.xy.x - p.east, to.xy.y - p.north));
            p = {to.xy.x, to.xy.y};
            return true;
        },
        &nFailed);
    // A non-finite result stops the conversion; the message names nFailed as the object.
    if (!bConverted)
        return fail(QStringLiteral("object %1 lies outside what %2 can show.").arg(nFailed).arg(strTo));
    // A largest move of 0.0005 m stays under kSamePlace, so no note is written.
    if (pNote && dLargestMove >= kSamePlace)
        *pNote = QStringLiteral("its coordinates were converted from %1 to the plan's projection %2.").arg(described(strFrom), strTo);
    return true;
}

QString planProjectionPath(const QString& strPlanPath)
{
    QString strPath = strPlanPath;
    // Ten characters is the length of ".asciiplan": "a/b.asciiplan" gives "a/b.projection", while
    // "a/b.txt" gives "a/b.txt.projection".
    if (strPath.endsWith(QLatin1String(".asciiplan"), Qt::CaseInsensitive))
        strPath.chop(10);
    return strPath + QStringLiteral(".projection");
}

QString readPlanProjection(const QString& strPlanPath)
{
    QFile file(planProjectionPath(strPlanPath));
    // A missing or unreadable file, or one over 64 KiB, reads as no projection; only the first
    // line counts.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return QString();
    return QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
}

bool writePlanProjection(const QString& strPlanPath, const QString& strProjection)
{
    const QString strPath = planProjectionPath(strPlanPath);
    // An empty projection means no file: true when it was absent or is removed.
    if (strProjection.isEmpty())
        return !QFile::exists(strPath) || QFile::remove(strPath);
    // Same text already stored: the file is not rewritten.
    if (QFile::exists(strPath) && readPlanProjection(strPlanPath) == strProjection)
        return true;
    QSaveFile file(strPath);
    // QSaveFile replaces the file only on commit, so a failed write leaves the old one.
    return file.open(QIODevice::WriteOnly) && file.write(strProjection.toUtf8() + '\n') >= 0 && file.commit();
}

} // namespace planning
