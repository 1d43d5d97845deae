// libFuzzer entry: arbitrary bytes as a projection file ("qel_projv6.txt") and as an older one
// ("qel_proj.txt"), through both projection objects, the comparison and the conversion.
#include "Projection/ProjEngine.h"
#include "Projection/Projection.h"
#include "Projection/QelProjection.h"

#include "fuzz_files.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

QString g_strFolder;

const QByteArray s_aSeeds[] = {
    "",
    "<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n",
    "<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=60 +south +datum=WGS84 +units=cm",
    "<QEL_Projection>\r\n\r\n\r\n",
    "<QEL_Projection>\nEPSG:4326",
    "x\n" + QByteArray(600, 'E') + "\n+proj=merc\n",
    QByteArray("<QEL_Projection>\nEPSG:4", 23) + QByteArray(1, '\0') + "326\n+proj=merc +units=cm\n",
    "<QEL_Projection>\nEPSG:4326\n+proj=tmerc +lat_0=90 +lon_0=-180 +k=1e308 +x_0=-1e308 +units=cm\n",
    "<QEL_Projection>\nEPSG:4326\n+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad\n",
    // Older files: keys anywhere in the lines after the first.
    "QEL projection\r\nproj=utm\r\nzone=33\r\nsouth\r\nunits=cm\r\n",
    "QEL projection\nproj=\nzone=99999999999999999999\n",
    "QEL projection\nproj=utm zone=-2147483648 proj=merc\n" + QByteArray(100000, 'z') + "\n",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pnArgc, char*** ppszArgv)
{
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    const QString strRoot = corvtest::fuzzRunRoot();
    g_strFolder = strRoot + QStringLiteral("/c/Surveys/S1");
    QDir().mkpath(g_strFolder);
    QDir().mkpath(strRoot + QStringLiteral("/c/ProgramData/Tavrin Nautic/tqel"));
    // Each input rewrites the files of the survey folder, whose names are looked up without case:
    // whether the folder's listing is kept depends on the time since it changed.
    platform::setFolderListingsKeptForTests(false);
    corvtest::writeFuzzSeeds("projection", s_aSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const char* pText = reinterpret_cast<const char*>(pData);
    corvtest::writeFuzzFile(g_strFolder + QStringLiteral("/qel_projv6.txt"), pText, nSize);
    corvtest::writeFuzzFile(g_strFolder + QStringLiteral("/qel_proj.txt"), pText, nSize);
    const std::string strFile = "C:\\Surveys\\S1\\qel_projv6.txt";

    std::string strSource, strTarget;
    projection_detail::readProjectionLines(strFile, strSource, strTarget);
    projectionFileMatches(strFile, "EPSG:4326", "+proj=merc +datum=WGS84 +units=cm");

    double dNorth = 0, dEast = 0, dLatitude = 0, dLongitude = 0;
    CProjection* poProjection = CProjection::instance();
    if (poProjection->readProjectionFile(strFile) && poProjection->createTransformation() == 0) {
        poProjection->toProjected(59.9, 10.7, dNorth, dEast);
        poProjection->toGeographic(dNorth, dEast, dLatitude, dLongitude);
        poProjection->epsgCode();
    }
    // One runtime object for the run, as the runtime link keeps one (a new one per input cost
    // most of an input's time).
    static QelProj::CProjection s_oRuntime;
    if (s_oRuntime.loadProjectionFile(strFile) && s_oRuntime.createTransformation() == 0)
        s_oRuntime.toProjected(-89.9, 179.9, dNorth, dEast, true);

    // The conversion writes qel_projv6.txt beside the older file.
    convertProjectionFile("C:\\Surveys\\S1\\qel_proj.txt");
    return 0;
}
