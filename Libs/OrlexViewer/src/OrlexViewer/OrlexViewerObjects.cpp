// User objects: the controller's side of the viewer object library.
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"
#include "Projection/Projection.h"

#include "Common/CorvPaths.h"
#include "OrlexObjs.h"
#include "QtAppFramework/PeerLineGate.h"
#include "QtAppFramework/SettingsGroup.h"
#include "QtAppFramework/SettingsManager.h"

#include <platform/paths.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace O = ::Tavrin::Dremm::Orlex;
using orlex_viewer_detail::viewerLogger;

namespace {

// Application settings handed to the library.
constexpr int s_nAntiAliasingValue = 20;
// Both keys are read from the Application group in initObjects; a key with no value leaves its
// QVariant empty, which gives an empty anti-aliasing string and quad buffering off.
constexpr int s_nQuadBufferEnable = 22;

// The same path is both written by appendSavedPosition and named in the warning when that write
// fails.
QString savedPositionsPath()
{
    return platform::toNativePath(programDataPath() + QStringLiteral("savedpos.txt"));
}

// Nine significant digits, as printf's %g writes them.
QString degreesText(double dDegrees)
{
    // For example, 59.123456789 is written as 59.1234568: two digits before the point and seven
    // after make nine.
    return QString::asprintf("%.9g", dDegrees);
}

// Appends the line through a temporary file: the file is whole after a crash at any moment.
bool appendSavedPosition(const QString& strLine)
{
    // If the existing file cannot be opened for reading, nothing is written and false is returned,
    // so earlier lines are never dropped by a rewrite.
    const QString strPath = savedPositionsPath();
    QByteArray content;
    QFile existing(strPath);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        content = existing.readAll();
        // A last line without its newline gets one first: existing "a" plus the new line becomes
        // "a\n" followed by that line.
        if (!content.isEmpty() && !content.endsWith('\n'))
            content.append('\n');
    }
    // Characters outside Latin-1 would become question marks; the lines savePosition builds are
    // plain ASCII.
    content.append(strLine.toLatin1());
    QSaveFile file(strPath);
    // QSaveFile replaces the file only on commit, so a failed open or a short write leaves the old
    // file as it was.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

// Makes the library once; every later call returns at the guard, which is why each method that
// uses m_pObjects calls this first.
void COrlexViewer::initObjects()
{
    if (m_pObjects)
        return;
    m_pObjects = std::make_shared<COrlexObjs>(nullptr);
    m_pObjects->setDispatcher(getDispatcher());
    m_pObjects->setProjection(CProjection::instance());
    QVariant vAntiAliasing;
    QVariant vQuadBuffer;
    if (CSettingsManager* pSettings = CSettingsManager::instance()) {
        pSettings->getValue(Application, s_nAntiAliasingValue, vAntiAliasing, false);
        pSettings->getValue(Application, s_nQuadBufferEnable, vQuadBuffer, false);
    }
    m_pObjects->m_strAntiAliasing = vAntiAliasing.toString();
    m_pObjects->m_bQuadBuffer = vQuadBuffer.toBool();
}

// The points are read as projected X and Y, scaled by 100 and turned into longitude, latitude
// pairs. Kind 0 makes a line, 1 a polygon and 2 a point; any other kind makes nothing and returns
// 0. In every case the kind is reset to -1 and the points are cleared.
std::uint64_t COrlexViewer::addUserObject(bool bStore)
{
    initObjects();
    std::vector<float> points;
    points.reserve(m_planPoints.size() * 2);
    CProjection* pProjection = CProjection::instance();
    for (const PositionData& oPoint : m_planPoints) {
        double dLat = 0;
        double dLon = 0;
        // North goes first and east second. For example, X 10 and Y 20 become the call (2000,
        // 1000), and the result is stored as longitude then latitude.
        pProjection->toGeographic(oPoint.Y * 100.0, oPoint.X * 100.0, dLat, dLon);
        points.push_back(static_cast<float>(dLon));
        points.push_back(static_cast<float>(dLat));
    }
    std::uint64_t nId = 0;
    switch (m_nNewObjectKind) {
    case 0:
        nId = m_pObjects->newDremmLine(points, 0, bStore, QString(), 3);
        break;
    case 1:
        nId = m_pObjects->newDremmPolygon(points, 0, bStore, QString(), 3);
        break;
    case 2:
        nId = m_pObjects->newDremmPoint(points, true, 0, bStore, QString(), 0.0);
        break;
    default:
        break;
    }
    m_nNewObjectKind = -1;
    m_planPoints.clear();
    return nId;
}

// strText is "a,b,z" or "a,b,z,kind". With kind D or no kind, a and b are longitude and latitude.
// With P, a is east and b is north in the projection. With R, a is latitude and b is longitude in
// radians, so "0.5,1.0,3,R" gives latitude 28.6479 and longitude 57.2958. Any other kind letter
// leaves both at 0.
void COrlexViewer::addDynamicObject(const QString& strName, const QString& strText, DynamicSource eSource)
{
    const QStringList fields = strText.split(QLatin1Char(','));
    // Text with any other number of fields is ignored without a word.
    if (fields.size() != 3 && fields.size() != 4)
        return;
    const double dA = fields.at(0).toDouble();
    const double dB = fields.at(1).toDouble();
    const double dZ = fields.at(2).toDouble();
    const QString strKind = fields.size() == 4 ? fields.at(3).trimmed() : QString();
    // Only the first character counts, so "Deg" is read as D.
    const QChar cKind = strKind.isEmpty() ? QLatin1Char('D') : strKind.at(0);
    double dLon = 0;
    double dLat = 0;
    if (cKind == QLatin1Char('D')) {
        dLon = dA;
        dLat = dB;
    } else if (cKind == QLatin1Char('P')) {
        CProjection::instance()->toGeographic(dB * 100.0, dA * 100.0, dLat, dLon);
    } else if (cKind == QLatin1Char('R')) {
        dLon = dB * 180.0 / M_PI;
        dLat = dA * 180.0 / M_PI;
    }
    const auto named = [&strName](const DynamicObject& oObject) { return oObject.strName == strName; };
    // Dynamic objects are what the main station and the soundings send: their lines are within
    // the bound of such lines of each.
    const PeerSender eSender = eSource == DynamicSource::Station ? PeerSender::Followed : PeerSender::Other;
    auto itKnown = std::find_if(m_dynamicObjects.begin(), m_dynamicObjects.end(), named);
    // A name the main station holds cannot be taken by a sounding. The station, however, can take
    // over a sounding's name.
    if (itKnown != m_dynamicObjects.end() && itKnown->eSource == DynamicSource::Station && eSource != DynamicSource::Station) {
        if (peerLineAllowed(PeerRoad::Objects, eSender))
            qDebug().noquote() << QStringLiteral("Sounding %1 not shown: the main station's object has that name").arg(cutForLog(strName));
        return;
    }
    if (peerLineAllowed(PeerRoad::Objects, eSender))
        qDebug().noquote() << QStringLiteral("%1,%2,%3,%4").arg(dLon).arg(dLat).arg(dZ).arg(cutForLog(strName));
    initObjects();
    SDynObj oState;
    oState.X = dLon;
    oState.Y = dLat;
    oState.Z = dZ;
    oState.nSize = 10;
    oState.strColor = "#ff0000";
    // A name new to its source (also one the main station takes over) counts to that source.
    if (itKnown == m_dynamicObjects.end() || itKnown->eSource != eSource) {
        const auto fromSource = [eSource](const DynamicObject& oObject) { return oObject.eSource == eSource; };
        // The cap is counted per source. The oldest entry is the first one of that source in the
        // list, because new names are appended at its end.
        if (std::count_if(m_dynamicObjects.begin(), m_dynamicObjects.end(), fromSource) >= kMaxDynamicObjects) {
            if (!m_bDynamicCapLogged) {
                m_bDynamicCapLogged = true;
                qWarning().noquote() << QStringLiteral("Dynamic objects are kept to %1 of each source: from now on the oldest goes for each new name")
                                            .arg(kMaxDynamicObjects);
            }
            const auto itOldest = std::find_if(m_dynamicObjects.begin(), m_dynamicObjects.end(), fromSource);
            m_pObjects->deleteObj(itOldest->nId, true, false);
            m_dynamicObjects.erase(itOldest);
            // The erase invalidates itKnown, so the named entry is looked up again.
            itKnown = std::find_if(m_dynamicObjects.begin(), m_dynamicObjects.end(), named);
        }
    }
    const std::uint64_t nId = m_pObjects->updateDynObj(strName.toUtf8().toStdString(), oState);
    // A returned 0 removes a known entry. Any other id replaces the stored one and moves the entry
    // to this source.
    if (itKnown != m_dynamicObjects.end()) {
        // Refused or made again: the id the library has now.
        if (nId == 0) {
            m_dynamicObjects.erase(itKnown);
        } else {
            itKnown->nId = nId;
            itKnown->eSource = eSource;
        }
    } else if (nId != 0) {
        m_dynamicObjects.push_back({strName, nId, eSource});
    }
}

// Removes every entry with this id; an id with no entry changes nothing.
void COrlexViewer::forgetDynamicObject(std::uint64_t nId)
{
    m_dynamicObjects.erase(std::remove_if(m_dynamicObjects.begin(), m_dynamicObjects.end(),
                                          [nId](const DynamicObject& oObject) { return oObject.nId == nId; }),
                           m_dynamicObjects.end());
}

// With no selection or no library, nothing happens and the pending delete request stays set. After
// a delete, the dynamic entry is dropped, so a later update with that name counts as a new object.
void COrlexViewer::deleteUserObj()
{
    if (m_nSelectedObjectId == 0 || !m_pObjects)
        return;
    m_pObjects->deleteObj(m_nSelectedObjectId, true, true);
    forgetDynamicObject(m_nSelectedObjectId);
    forgetRemovedCorridor();
    m_bDeleteUserObjPending = false;
}

void COrlexViewer::editUserObj()
{
    if (m_nSelectedObjectId == 0 || !m_pObjects)
        return;
    m_pObjects->editObject(m_nSelectedObjectId);
    m_bEditUserObjPending = false;
}

void COrlexViewer::viewUserObj()
{
    if (m_nSelectedObjectId == 0 || !m_pObjects)
        return;
    qDebug("viewUserObj");
    m_pObjects->viewObject(m_nSelectedObjectId);
}

void COrlexViewer::loadGeoJson(const QString& strPath)
{
    initObjects();
    // A cancelled dialog gives no path; a file the operator chose that gives nothing is said, and
    // why; one that gives some objects says which features it left out.
    if (!m_pObjects->readGeoJsonFile(strPath)) {
        if (!strPath.isEmpty())
            CPrompter::current().warning(nullptr, tr("User Objects"),
                                         tr("No user objects could be read from %1: %2.")
                                             .arg(QDir::toNativeSeparators(strPath), m_pObjects->readError()),
                                         QMessageBox::Ok);
        return;
    }
    QStringList lstLeftOut = m_pObjects->readLeftOut();
    if (lstLeftOut.isEmpty())
        return;
    // With 13 features left out, the first 10 are listed, followed by "and 3 more".
    constexpr int nShown = 10;
    const int nMore = lstLeftOut.size() - nShown;
    if (nMore > 0) {
        lstLeftOut.erase(lstLeftOut.begin() + nShown, lstLeftOut.end());
        lstLeftOut << tr("and %n more", nullptr, nMore);
    }
    CPrompter::current().information(nullptr, tr("User Objects"),
                                     tr("User objects were read from %1. Left out:\n%2")
                                         .arg(QDir::toNativeSeparators(strPath), lstLeftOut.join(QLatin1Char('\n'))));
}

void COrlexViewer::loadSavedPos()
{
    initObjects();
    m_pObjects->loadSavedPos();
}

void COrlexViewer::readObjectsFromDatabase()
{
    initObjects();
    // The wait cursor covers the database read, which runs before the cursor is set back to
    // Default.
    O::SetCursorMessage cursor;
    cursor.ViewerId = viewerId();
    cursor.Confirmation = 1;
    cursor.Cursor = "WaitCursor";
    send(cursor);
    emit sigSetStatusText(QStringLiteral("Reading objects from dataabase"), 2000);
    m_pObjects->addFromDatabase();
    cursor.Cursor = "Default";
    send(cursor);
}

void COrlexViewer::removeAllObjects()
{
    initObjects();
    m_pObjects->removeAll();
    // The library has dropped every object, so the dynamic list, which holds library ids, is
    // emptied with it.
    m_dynamicObjects.clear();
    forgetRemovedCorridor();
}

// The steps run in this order: vessel position, projection, file, and then a point object. A
// failure at any step stops the rest, so no point is drawn for a position that was not written to
// the file.
void COrlexViewer::savePosition()
{
    qDebug("Save position");
    if (!m_pShipModel)
        return;
    // The vessel the operator follows, as the camera shows it: with several vessels the last
    // position to arrive is any vessel's. Before the first position the ship model holds its
    // start-up place (0, 0).
    int nEast = 0;
    int nNorth = 0;
    if (!vesselPositionForCamera(nEast, nNorth)) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::savePosition(): no position of the followed vessel yet, nothing saved"));
        emit sigSetStatusText(QStringLiteral("No vessel position yet: position not saved"), 2000);
        return;
    }
    double dLat = 0;
    double dLon = 0;
    // A nonzero return from toGeographic means no conversion. Its arguments are north first, then
    // east, as in addUserObject.
    if (CProjection::instance()->toGeographic(nNorth, nEast, dLat, dLon) != 0) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::savePosition(): no projection, position not saved"));
        emit sigSetStatusText(QStringLiteral("No map projection: position not saved"), 2000);
        return;
    }
    // The line reads "yyyyMMdd-HHmmss-UTC Lat/Lon: lat/lon", with both angles written to nine
    // significant digits.
    const QString strLine = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                            + QStringLiteral("-UTC Lat/Lon: ") + degreesText(dLat) + QLatin1Char('/') + degreesText(dLon)
                            + QLatin1Char('\n');
    if (!appendSavedPosition(strLine)) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::savePosition(): cannot write ")
                                           << savedPositionsPath().toStdString());
        return;
    }
    emit sigSetStatusText(QStringLiteral("Current position saved to file"), 2000);
    initObjects();
    // The saved position is also shown and stored as a user point, made from its single longitude,
    // latitude pair.
    m_pObjects->newDremmPoint({static_cast<float>(dLon), static_cast<float>(dLat)}, true, 0, true, QString(), 0.0);
}
