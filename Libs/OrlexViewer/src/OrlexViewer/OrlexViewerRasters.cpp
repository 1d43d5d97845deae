// GeoTIFF overlays and the projection they bring: the key checks, the projection file written
// for them, loading and unloading, and the new projection handed to the graticule.
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ControllerLinks.h"

#include "OrlexViewer/GeoTiffHeader.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexObjs.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/TiffDlg.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"
#include "platform/paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSpinBox>

#include <xtiffio.h>

#include <memory>

namespace O = ::Tavrin::Dremm::Orlex;
using Dremm::Orlex::QtClient::objectIdAllocator;
using orlex_viewer_detail::position;
using orlex_viewer_detail::viewerLogger;

namespace {

// Heights of an overlay in the view. An image placed on top lies 100 units above one at the
// bottom. A custom height counts down from the top by the dialog's spin box value: 50 gives
// -12050.
constexpr double kTiffTop = -12000.0;
constexpr double kTiffBottom = -12100.0;

// NAD83 codes 26903 to 26923 are UTM zones 3N to 23N; the rest of the range is state planes.
constexpr std::uint32_t kLastNad83UtmZone = 23;

// writeProjectionFile writes the candidate projection here. addTIFF's scope guard deletes it again
// on every way out of a load.
QString tempProjectionPath()
{
    return programDataPath() + QStringLiteral("qel_proj_temp.txt");
}

// switchProjection and takeMainStationProjection replace and load this file.
// otherThanPlanProjection reads it while the plan has no projection of its own recorded.
QString mainProjectionPath()
{
    return programDataPath() + QString::fromLatin1(projectionFileName);
}

// The data folder's projection file becomes a copy of that one, whole or not at all.
bool replaceMainProjection(const QString& strFrom)
{
    // If the source is missing, unreadable or empty, this returns false and leaves the main file
    // untouched. QSaveFile writes to a temporary file that only commit() puts in place, so a
    // failed write also leaves the old file as it was.
    QFile oFrom(platform::toNativePath(strFrom));
    QSaveFile oMain(platform::toNativePath(mainProjectionPath()));
    const QByteArray baText = oFrom.open(QIODevice::ReadOnly) ? oFrom.readAll() : QByteArray();
    return !baText.isEmpty() && oMain.open(QIODevice::WriteOnly) && oMain.write(baText) == baText.size() && oMain.commit();
}

// Zone 32 with hemisphere 0 gives "UTM32N_WGS84". Only 1 means south; any other value, including
// the caller's starting -1, gives N. writeProjectionFile parses names of this form.
QString utmName(std::uint32_t nZone, std::int32_t nHemisphere, const char* szDatum)
{
    return QStringLiteral("UTM%1%2_%3").arg(nZone).arg(nHemisphere == 1 ? "S" : "N").arg(QLatin1String(szDatum));
}

// Two names of one file: the same file on disk, or the same path where either is missing.
bool sameFile(const QString& strA, const QString& strB)
{
    // canonicalFilePath() is empty for a file that does not exist. Two missing files, or one
    // missing, therefore fall through to comparing cleaned absolute paths.
    const QFileInfo oA(platform::toNativePath(strA));
    const QFileInfo oB(platform::toNativePath(strB));
    const QString strCanonicalA = oA.canonicalFilePath();
    if (!strCanonicalA.isEmpty() && strCanonicalA == oB.canonicalFilePath())
        return true;
    return QDir::cleanPath(oA.absoluteFilePath()) == QDir::cleanPath(oB.absoluteFilePath());
}

// The hemisphere is shown the same way utmName spells it: 1 is S, anything else N.
void logUtm(const char* szKind, std::uint32_t nZone, std::int32_t nHemisphere)
{
    qDebug().noquote() << QStringLiteral("\n\nTiff is %1: Zone=%2%3\n\n")
                              .arg(QLatin1String(szKind))
                              .arg(nZone)
                              .arg(nHemisphere == 1 ? "S" : "N");
}

} // namespace

// Returns a projection name in utmName's form or "MERCATOR_WGS84", or empty when the view cannot
// use the image. When pstrFound is given, it is filled even on refusal, so the caller can tell the
// user what the image has. The unique_ptr's deleter closes the TIFF on every return.
QString COrlexViewer::readGeoTiffProjection(const QString& strPath, QString* pstrFound)
{
    const QByteArray baPath = platform::toNativePath(strPath).toUtf8();
    std::unique_ptr<TIFF, void (*)(TIFF*)> pTiff(XTIFFOpen(baPath.constData(), "r"), XTIFFClose);
    if (!pTiff) {
        qDebug() << "Unable to Open TIFF";
        if (pstrFound)
            *pstrFound = QStringLiteral("a file that cannot be read as a TIFF image");
        return QString();
    }
    const geotiff_header header(pTiff.get());
    if (pstrFound)
        *pstrFound = QString::fromStdString(header.projectionDescription());
    LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("GeoTIFF keys of ") << baPath.constData() << LOG4CPLUS_TEXT(":\n")
                                        << header.keyListing());
    // These hold the result of whichever header check succeeds first. The checks are tried in a
    // fixed order: WGS 84 UTM, a generic UTM key, NAD83 UTM, geographic, Mercator, web Mercator.
    std::uint32_t nZone = 0;
    std::int32_t nHemisphere = -1;
    // A generic UTM projection key is named WGS84 as well, just like an explicit WGS 84 UTM code.
    if (header.getWgs84UtmZone(nZone, nHemisphere) || header.getUtmProjectionZone(nZone, nHemisphere)) {
        logUtm("WGS_84_UTM", nZone, nHemisphere);
        return utmName(nZone, nHemisphere, "WGS84");
    }
    if (header.getNad83UtmZone(nZone, nHemisphere)) {
        // A state plane is no UTM zone: refused rather than read as a zone beyond 60.
        if (nZone > kLastNad83UtmZone) {
            qDebug().noquote() << QStringLiteral("\n\nTiff is a NAD83 state plane (code %1). Not setting projection!")
                                      .arg(26900 + nZone);
            return QString();
        }
        logUtm("NAD_83_UTM", nZone, nHemisphere);
        return utmName(nZone, nHemisphere, "NAD83");
    }
    // Geographic coordinates are refused. Only projected UTM or Mercator images get a name.
    if (header.isGeographicMetersDegrees()) {
        qDebug().noquote() << "\n\nTiff has geographic coords, linear units are in meters and angular units are in degrees";
        return QString();
    }
    if (header.isMercator()) {
        qDebug().noquote() << "\n\nTiff is MERCATOR";
        return QStringLiteral("MERCATOR_WGS84");
    }
    // Web Mercator is spherical; the ellipsoidal Mercator of the system would misplace it.
    if (header.isWebMercator()) {
        qDebug().noquote() << "\n\nTiff is web Mercator (EPSG:3857). Not setting projection!";
        return QString();
    }
    qDebug().noquote() << "\n\nTiff has non standard meta-information. Not setting projection!";
    return QString();
}

// Example: "UTM32N_WGS84" is split at '_' to "UTM32N". Removing "UTM" leaves "32N". The last
// character 'N' gives +north, and removing it leaves "32", which parses as zone 32. Only the part
// before the first '_' is read, so the datum suffix does not change the line written. On failure
// strError holds the reason, and the temp file may be left truncated.
bool COrlexViewer::writeProjectionFile(const QString& strProjection, QString& strError)
{
    QFile oFile(platform::toNativePath(tempProjectionPath()));
    if (!oFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        strError = QStringLiteral("Unable to open projection file");
        return false;
    }
    const QString strKind = strProjection.split(QLatin1Char('_')).first();
    QByteArray baTarget;
    // "MERCATOR_WGS84" reduces to "MERCATOR" here and gets a fixed line, with no zone check.
    if (strKind.contains(QLatin1String("MERCATOR"))) {
        baTarget = "+proj=merc +datum=WGS84 +units=cm";
    } else if (strKind.contains(QLatin1String("UTM"))) {
        QString strZone = strKind;
        strZone.remove(QLatin1String("UTM"));
        // An empty remainder gives a null QChar. That matches neither N nor S, so the check below
        // refuses it.
        const QChar cHemisphere = strZone.isEmpty() ? QChar() : strZone.back();
        const char* szHemisphere = nullptr;
        if (cHemisphere == QLatin1Char('N') || cHemisphere == QLatin1Char('n'))
            szHemisphere = "+north";
        else if (cHemisphere == QLatin1Char('S') || cHemisphere == QLatin1Char('s'))
            szHemisphere = "+south";
        // QString::remove(QChar) drops every occurrence, not only the last one. The zone digits
        // must therefore contain no letter of the hemisphere.
        strZone.remove(cHemisphere);
        bool bNumber = false;
        const int nZone = strZone.toInt(&bNumber);
        // A zone that is no UTM zone would give a file PROJ refuses.
        if (!szHemisphere || !bNumber || nZone < 1 || nZone > 60) {
            strError = QStringLiteral("Argument projection parameters not accepted");
            return false;
        }
        baTarget = QStringLiteral("+proj=utm +zone=%1 %2 +approx +units=cm +ellps=WGS84")
                       .arg(strZone, QLatin1String(szHemisphere))
                       .toLocal8Bit();
    } else {
        strError = QStringLiteral("Argument projection not recognized");
        return false;
    }
    // The file has a marker line, a source line of EPSG:4326 and the target PROJ line, all with
    // CRLF endings. The QFile destructor closes the file after the flush.
    const QByteArray baText = "<QEL_Projection>\r\nEPSG:4326\r\n" + baTarget + "\r\n";
    if (oFile.write(baText) != baText.size() || !oFile.flush()) {
        strError = QStringLiteral("Unable to open projection file");
        return false;
    }
    return true;
}

// The steps run in this order: refuse duplicates, read and write the projection, judge the
// effects, ask, place the image, judge again, switch the projection, then send. Each refusal
// returns before anything in the view or the surveys changes.
void COrlexViewer::addTIFF(const QString& strPath, bool bInteractive)
{
    // An image is shown once: loaded again it would lie twice in the view and the unload list.
    for (const TiffOverlay& overlay : m_pDataManager->getTiffOverlays()) {
        if (!sameFile(overlay.path, strPath))
            continue;
        LOG4CPLUS_INFO(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::addTIFF(): GeoTIFF already loaded: ") << strPath.toStdString());
        if (bInteractive)
            CPrompter::current().information(nullptr, QStringLiteral("GeoTIFF"),
                                             QStringLiteral("%1 is already loaded.").arg(QDir::toNativeSeparators(strPath)));
        return;
    }

    // The temporary projection file never outlives the load.
    const QString strTemp = tempProjectionPath();
    // The guard also runs after a successful load. By then switchProjection has copied the temp
    // file into the main projection file.
    const auto removeTemp = qScopeGuard([&strTemp] { QFile::remove(platform::toNativePath(strTemp)); });

    // The viewer places an image by its own coordinates: in any projection but the view's it
    // would land in the wrong place.
    QString strFound;
    // An empty name is the only sign of refusal. strFound then tells the user what the image holds
    // instead.
    const QString strProjection = readGeoTiffProjection(strPath, &strFound);
    if (strProjection.isEmpty()) {
        CPrompter::current().warning(
            nullptr, QStringLiteral("Warning"),
            QStringLiteral("The GeoTIFF is not loaded: the view cannot use its projection.\n"
                           "The image has %1.\n"
                           "Supported are UTM zones on WGS 84 (EPSG:32601 to 32660 and 32701 to 32760), UTM zones 3N to "
                           "23N on NAD83 (EPSG:26903 to 26923) and Mercator on WGS 84.")
                .arg(strFound),
            QMessageBox::Ok);
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::addTIFF(): WARNING: Error when extracting projection-metadata. "
                                                      "GeoTIFF not loaded, it has ")
                                           << strFound.toStdString() << LOG4CPLUS_TEXT(": ") << strPath.toStdString());
        return;
    }
    QString strError;
    if (!writeProjectionFile(strProjection, strError)) {
        CPrompter::current().warning(nullptr, QStringLiteral("Warning"),
                                     QStringLiteral("The GeoTIFF is not loaded: %1.").arg(strError), QMessageBox::Ok);
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::addTIFF(): WARNING: Error when creating projection-file: ")
                                           << strError.toStdString());
        return;
    }

    // What loading the image does to the view. Judged again after the questions: the runtime
    // link's jobs run in their loops and may open or close surveys or change the projection.
    struct Effects {
        bool bMainStationDiffers = false;
        bool bCloseSurveys = false;
        bool bSwitchProjection = false;
        bool bDropOverlays = false;
    };
    // effects() dereferences CProjection::instance(). Every call comes after the null check below.
    const auto effects = [this, &strTemp] {
        Effects oEffects;
        // Positions and soundings arrive in the main station's projection: the view keeps it.
        const CControllerLinks& oLinks = CControllerLinks::current();
        const QString strMainStation = oLinks.mainStationProjection ? oLinks.mainStationProjection() : QString();
        oEffects.bMainStationDiffers =
            !strMainStation.isEmpty() && !sameProjectionFiles(strTemp.toStdString(), strMainStation.toStdString());
        const CProjection* pProjection = CProjection::instance();
        // An unset link counts as "no surveys need closing".
        oEffects.bCloseSurveys = oLinks.differsFromLoadedProjection && oLinks.differsFromLoadedProjection(strTemp);
        // Closing surveys always implies a switch. Otherwise a switch is needed only when the temp
        // file's CRS pair is not the one CProjection already uses.
        oEffects.bSwitchProjection =
            oEffects.bCloseSurveys || !projectionFileMatches(strTemp.toStdString(), pProjection->sourceCrs(), pProjection->targetCrs());
        // The images loaded so far lie in the old projection.
        oEffects.bDropOverlays = oEffects.bSwitchProjection && !m_pDataManager->getTiffOverlays().isEmpty();
        return oEffects;
    };
    const auto refuseForMainStation = [&strPath] {
        CPrompter::current().warning(
            nullptr, QStringLiteral("GeoTiff projection"),
            QStringLiteral("Projection in GeoTiff differs from the projection the main station sets. The GeoTIFF is not "
                           "loaded: the vessel and the soundings arrive in the main station's projection."),
            QMessageBox::Ok);
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::addTIFF(): WARNING: GeoTIFF not loaded, its projection "
                                                      "is not the main station's: ")
                                           << strPath.toStdString());
    };
    // Without a projection object nothing is loaded, and the scope guard still removes the temp
    // file.
    if (!CProjection::instance())
        return;
    const Effects oAsked = effects();
    if (oAsked.bMainStationDiffers) {
        refuseForMainStation();
        return;
    }
    const bool bCloseSurveys = oAsked.bCloseSurveys;
    const bool bDropOverlays = oAsked.bDropOverlays;
    // A non-interactive load never closes surveys or drops images. It returns silently whenever
    // either would be needed.
    if (bCloseSurveys || bDropOverlays) {
        if (!bInteractive)
            return;
        QString strQuestion = QStringLiteral("Projection in GeoTiff differs from current projection. Continue loading GeoTiff?");
        if (bCloseSurveys)
            strQuestion += QStringLiteral(" WARNING! All loaded surveys will be unloaded.");
        if (bDropOverlays)
            strQuestion += QStringLiteral(" WARNING! All loaded GeoTIFFs will be unloaded.");
        const QMessageBox::StandardButton answer = CPrompter::current().question(
            nullptr, QStringLiteral("GeoTiff projection"), strQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    // The position comes first: Cancel leaves the projection and the surveys as they were.
    double dHeight = kTiffBottom;
    // Non-interactive loads always go to the bottom. With images already loaded, the dialog
    // suggests the top instead.
    if (bInteractive) {
        CTiffDlg oDialog;
        if (!m_pDataManager->getTiffOverlays().isEmpty())
            oDialog.radioTop->setChecked(true);
        if (CPrompter::current().execDialog(oDialog) != QDialog::Accepted)
            return;
        if (oDialog.radioTop->isChecked())
            dHeight = kTiffTop;
        else if (oDialog.radioCust->isChecked())
            dHeight = kTiffTop - oDialog.spinBox->value();
    }
    // The dialog runs its own event loop, during which surveys or the projection may change. Only
    // an interactive load has waited, so only it is judged again.
    const Effects oNow = bInteractive ? effects() : oAsked;
    if (oNow.bMainStationDiffers) {
        refuseForMainStation();
        return;
    }
    // Loading goes on only if the user already agreed to every loss now needed. A loss agreed to
    // but no longer needed does not block it.
    if ((oNow.bCloseSurveys && !bCloseSurveys) || (oNow.bDropOverlays && !bDropOverlays)) {
        CPrompter::current().warning(nullptr, QStringLiteral("GeoTiff projection"),
                                     QStringLiteral("The loaded surveys or images changed while the GeoTIFF was being placed. "
                                                    "The GeoTIFF is not loaded: loading it now would unload them."),
                                     QMessageBox::Ok);
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::addTIFF(): WARNING: GeoTIFF not loaded, the surveys "
                                                      "changed while it was placed: ")
                                           << strPath.toStdString());
        return;
    }
    // This is set before the switch, so it also holds when the switch fails and nothing is sent.
    m_bTiffAskMove = bInteractive;

    // Overlays of the old projection are dropped through updateProj, once CProjection carries the
    // new target CRS.
    if (oNow.bSwitchProjection && !switchProjection(oNow.bCloseSurveys))
        return;
    sendRaster(strPath, dHeight);
}

// The temp file is copied into the main file first. A failed copy returns false before any survey
// is closed or the projection changes. Surveys close only after the copy succeeded. The projection
// object is then reloaded from the main file before the view and the followers hear of it.
// CProjection must exist, which addTIFF has checked.
bool COrlexViewer::switchProjection(bool bCloseSurveys)
{
    if (!replaceMainProjection(tempProjectionPath())) {
        CPrompter::current().warning(nullptr, QStringLiteral("Warning"),
                                     QStringLiteral("The GeoTIFF is not loaded: Unable to open projection file."), QMessageBox::Ok);
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::addTIFF(): WARNING: cannot write ")
                                           << mainProjectionPath().toStdString());
        return false;
    }
    const CControllerLinks& oLinks = CControllerLinks::current();
    if (bCloseSurveys && oLinks.closeAllSurveys)
        oLinks.closeAllSurveys();
    CProjection* pProjection = CProjection::instance();
    pProjection->projFile = mainProjectionPath().toStdString();
    pProjection->readProjectionFile(pProjection->projFile);
    pProjection->createTransformation();
    // This reaches dropOverlaysOfOtherProjections, which compares each overlay with the target CRS
    // just loaded.
    updateProj(mainProjectionPath());
    if (oLinks.followViewProjection)
        oLinks.followViewProjection(mainProjectionPath());
    return true;
}

// The tuning values come from the runtime group of the GUI settings, with 10 and 127 when they are
// not set.
void COrlexViewer::sendRaster(const QString& strPath, double dHeight)
{
    const float fImageryFactor =
        GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("imageryFactor"), 10).toFloat();
    const int nTileSize = GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("tileSize"), 127).toInt();

    // The raster source is sent before the terrain, because the terrain names the source's id in
    // TextureSources.
    O::CreateRasterSource source;
    source.Id = objectIdAllocator()->allocate();
    // Quotes and backslashes in a path would end the JSON text early: they are escaped.
    QString strJsonPath = strPath;
    // Backslashes are doubled before quotes are escaped. Otherwise the backslash added before a
    // quote would be doubled again. For example, C:\a"b becomes C:\\a\"b.
    strJsonPath.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    source.SourceDefinition.set(QStringLiteral("{\"Filename\":\"%1\",\"RasterType\":\"RGBABitmapRasterSource\"}")
                                    .arg(strJsonPath)
                                    .toUtf8()
                                    .toStdString());
    send(source);

    O::CreateTerrainMessage terrain;
    terrain.Id = objectIdAllocator()->allocate();
    terrain.Layer.set(std::string("TIFF"));
    // Only the height places the image. X and Y are 0, and the image's own coordinates decide
    // where it lies.
    terrain.PositionData = position(0, 0, dHeight);
    terrain.TerrainData.TextureSources = {source.Id};
    terrain.TerrainProperties.tileSize = static_cast<std::uint32_t>(nTileSize);
    terrain.TerrainProperties.heightFactor = 1.0f;
    terrain.TerrainProperties.imageryOffset = 1;
    terrain.TerrainProperties.imageryFactor = fImageryFactor;
    terrain.TerrainProperties.mode = 0;
    send(terrain);

    TiffOverlay overlay;
    overlay.terrainId = terrain.Id;
    overlay.rasterSourceId = source.Id;
    overlay.path = strPath;
    overlay.height = dHeight;
    // dropOverlaysOfOtherProjections later compares this recorded CRS with the view's. With no
    // projection object it stays at TiffOverlay's default.
    if (const CProjection* pProjection = CProjection::instance())
        overlay.projection = pProjection->targetCrs();
    m_pDataManager->addTiff(overlay);
}

// Unloading goes by path through the data manager, which keeps the overlay list.
void COrlexViewer::removeTIFF(const QString& strPath)
{
    m_pDataManager->unloadTiff(strPath);
}

// A missing file changes nothing. Otherwise the steps run in order: end gestures, update the plan,
// adopt the main station's projection, drop mismatched overlays, and record the graticule path.
// The graticule settings are sent only once the graticule exists.
void COrlexViewer::updateProj(const QString& strPath)
{
    qDebug().noquote() << QStringLiteral("updateProj ") + strPath;
    if (!QFileInfo::exists(platform::toNativePath(strPath))) {
        qDebug().noquote() << QStringLiteral("Cannot set proj: ") + strPath;
        return;
    }
    // A plan edit or a drawing begun in another projection would be stored at its numbers.
    endGesturesOfOtherProjection(strPath, otherThanPlanProjection(strPath));
    const std::shared_ptr<CPlanningLib> pPlanningLib = m_pPlanning ? m_pPlanning->getPlanningLib() : nullptr;
    if (pPlanningLib) {
        // The plan follows it (converted, or set aside with a word).
        m_pPlanning->projectionRequest(strPath);
        // The plan's CRS pair is recorded after the request. otherThanPlanProjection compares the
        // next projection with it.
        readProjectionFileCrs(strPath.toStdString(), m_strPlanSourceCrs, m_strPlanTargetCrs);
    }
    // This comes before the overlay check, so overlays are compared with the projection that may
    // have just been loaded here.
    takeMainStationProjection(strPath);
    dropOverlaysOfOtherProjections();
    m_graticuleProj = strPath.toStdString();
    qDebug().noquote() << QStringLiteral("Set ProjectionPath to ") + strPath;
    // The user objects and the plan follow the projection whether or not the graticule is made
    // yet (the view's first seconds, a viewer restart).
    if (m_pObjects)
        m_pObjects->setProjection(CProjection::instance());
    if (pPlanningLib)
        pPlanningLib->m_poProjection = CProjection::instance();
    // A graticule id of 0 means none has been created yet. The path is still stored, so a later
    // creation can use it.
    if (m_nGraticuleId == 0)
        return;
    sendGraticuleSettings();
    // The projection file's whole text is sent to Corv only in mode 0, with a planning link, and
    // with CORVPROJ unset or empty.
    if (m_nMode == 0 && m_pPlanning && qEnvironmentVariableIsEmpty("CORVPROJ")) {
        QFile file(platform::toNativePath(strPath));
        if (file.open(QIODevice::ReadOnly))
            m_pPlanning->sendToCorv(QStringLiteral("$PQQEL,CVN_PROJECTION,%1\n\r").arg(QString::fromLatin1(file.readAll())));
    }
}

// Returns true only when the plan's CRS pair, or the main file's, is known and differs from the
// file at strPath. An unreadable main file gives false.
bool COrlexViewer::otherThanPlanProjection(const QString& strPath) const
{
    std::string strSource = m_strPlanSourceCrs;
    std::string strTarget = m_strPlanTargetCrs;
    // Until the program names one, the planning library takes the data folder's. A plan in a
    // projection not known is taken as it stands.
    if (strTarget.empty() && !readProjectionFileCrs(mainProjectionPath().toStdString(), strSource, strTarget))
        return false;
    return !projectionFileMatches(strPath.toStdString(), strSource, strTarget);
}

// The paths are collected first, so the overlay list is not changed while it is walked.
void COrlexViewer::dropOverlaysOfOtherProjections()
{
    const CProjection* pProjection = CProjection::instance();
    if (!pProjection)
        return;
    QStringList lstOther;
    for (const TiffOverlay& overlay : m_pDataManager->getTiffOverlays())
        if (!sameCrs(overlay.projection, pProjection->targetCrs()))
            lstOther << overlay.path;
    for (const QString& strPath : lstOther) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("GeoTIFF unloaded, it lies in another projection than the view's: ")
                                           << strPath.toStdString());
        m_pDataManager->unloadTiff(strPath);
    }
}

// This acts only when strPath is the main station's projection and CProjection does not already
// use it. It does not call updateProj, because updateProj calls it.
void COrlexViewer::takeMainStationProjection(const QString& strPath)
{
    // Positions and soundings arrive in the main station's projection from now on: the view and
    // the start-up projection file take it at once, not only with the next survey.
    const CControllerLinks& oLinks = CControllerLinks::current();
    CProjection* pProjection = CProjection::instance();
    if (!pProjection || !oLinks.mainStationProjection || oLinks.mainStationProjection() != strPath
        || projectionFileMatches(strPath.toStdString(), pProjection->sourceCrs(), pProjection->targetCrs()))
        return;
    if (oLinks.differsFromLoadedProjection && oLinks.differsFromLoadedProjection(strPath) && oLinks.closeAllSurveys)
        oLinks.closeAllSurveys();
    QString strFile = mainProjectionPath();
    // If the copy fails, the projection is loaded straight from the main station's file, so the
    // view still follows the station.
    if (!replaceMainProjection(strPath)) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("The main station's projection not copied to ") << strFile.toStdString());
        strFile = strPath;
    }
    pProjection->projFile = strFile.toStdString();
    pProjection->readProjectionFile(pProjection->projFile);
    pProjection->createTransformation();
}
