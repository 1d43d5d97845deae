/*
 * Loads ship track files from a grid's "tracks" folder into a set of track records and hands it to
 * the grid. loadInto sets the folder and lists only files whose size or modification time differs
 * from what m_mapKnownFiles holds. It then reads the track files through loadTracks and
 * readTrackFile, within a cap per track and a cap per load, and gives the result to the grid. The
 * set stays owned by m_poSet and is replaced at the next load. listTrackFiles and listChangedFiles
 * use the folder of the last loadInto, so they list nothing before the first one.
 */
#include "TqelRuntime/HandleTracks.h"

#include "MapView/QaSurveyManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace {

const char* const s_szTrackSuffix = "shipstrack";
const char* const s_szCoverageSuffix = "coverage";
// A header is 16 bytes, with the average heading at offset 8 and the average speed at 12. A point
// is 16 bytes, with north at offset 8 and east at 12, both little-endian int32 in hundredths.
constexpr qint64 HeaderSize = 16;
constexpr qint64 PointSize = 16;
constexpr int MaxNameBytes = 511;
// Point records read per step.
constexpr qint64 PointsPerRead = 4096;
// Points kept of one track and of one load: a damaged or sparse file of any size costs at most
// this much (12 bytes of points and 4 of index each).
constexpr qint64 MaxTrackPoints = 1000000;
// Shared by all files of one load through nBudget in loadTracks, while MaxTrackPoints caps each
// file.
constexpr qint64 MaxLoadPoints = 4000000;

std::int32_t int32At(const char* pData)
{
    return qFromLittleEndian<qint32>(pData);
}

} // namespace

CHandleTracks* CHandleTracks::instance()
{
    // Kept until the process ends.
    static CHandleTracks* s_poInstance = new CHandleTracks();
    return s_poInstance;
}

CHandleTracks::CHandleTracks() : QObject(nullptr) {}

bool CHandleTracks::openTracks(COrlexGrid* poGrid)
{
    return loadInto(poGrid, true, nullptr);
}

bool CHandleTracks::updateTracks(COrlexGrid* poGrid, QString& strNames)
{
    return loadInto(poGrid, false, &strNames);
}

// Opening replaces the known stamps with the listed files. An update only refreshes the stamps of
// files already known.
bool CHandleTracks::loadInto(COrlexGrid* poGrid, bool bOpening, QString* pstrNames)
{
    if (!poGrid)
        return false;
    m_strTrackFolder = poGrid->getPath() + QStringLiteral("/tracks");
    // A grid opened anew (a survey closed and opened again) draws no line yet: every file is new
    // to it.
    if (bOpening && poGrid->trackLines().empty() && poGrid->coverageLines().empty())
        m_mapKnownFiles.clear();
    const QVector<ListedFile> vecListed = listChangedFiles();
    // Nothing changed returns false, and the grid keeps its current lines.
    if (vecListed.isEmpty())
        return false;
    QStringList lstNew;
    lstNew.reserve(vecListed.size());
    for (const ListedFile& oListed : vecListed)
        lstNew << oListed.strPath;
    if (bOpening) {
        m_mapKnownFiles.clear();
        for (const ListedFile& oListed : vecListed)
            m_mapKnownFiles.insert(oListed.strPath, oListed.oStamp);
    }
    const TrackSet* poSet = loadTracks(lstNew);
    // On a failed read the grid's lines are left as they were.
    if (!poSet)
        return false;
    // A known file that was read again is known as it was listed: a file still growing while it
    // was read (a part record at its end) differs from that at the next update and is read again.
    for (const ListedFile& oListed : vecListed) {
        const auto itKnown = m_mapKnownFiles.find(oListed.strPath);
        if (itKnown != m_mapKnownFiles.end())
            *itKnown = oListed.oStamp;
    }
    poGrid->setTrackLines(*poSet);
    if (pstrNames)
        *pstrNames = lstNew.join(QLatin1Char(';'));
    return true;
}

QStringList CHandleTracks::listTrackFiles() const
{
    QStringList lstFiles;
    for (const ListedFile& oListed : listChangedFiles())
        lstFiles << oListed.strPath;
    return lstFiles;
}

// A file is listed when its path is unknown or its size or modification time in ms differs.
// completeSuffix means "a.b.shipstrack" has the suffix "b.shipstrack" and is skipped.
QVector<CHandleTracks::ListedFile> CHandleTracks::listChangedFiles() const
{
    const QDir oFolder(platform::toNativePath(m_strTrackFolder));
    if (m_strTrackFolder.isEmpty() || !oFolder.exists())
        return {};
    QVector<ListedFile> vecFiles;
    const QFileInfoList lstEntries = oFolder.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& oEntry : lstEntries) {
        const QString strSuffix = oEntry.completeSuffix();
        if (strSuffix != QLatin1String(s_szTrackSuffix) && strSuffix != QLatin1String(s_szCoverageSuffix))
            continue;
        ListedFile oListed{oEntry.absoluteFilePath(),
                           FileStamp{oEntry.size(), oEntry.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()}};
        const auto itKnown = m_mapKnownFiles.constFind(oListed.strPath);
        if (itKnown == m_mapKnownFiles.constEnd() || !(*itKnown == oListed.oStamp))
            vecFiles << oListed;
    }
    return vecFiles;
}

const TrackSet* CHandleTracks::loadTracks(const QStringList& lstPaths)
{
    // The old set is dropped first, so a failed load returns nullptr and keeps no set.
    m_poSet.reset();
    QStringList lstTracks;
    for (const QString& strPath : lstPaths) {
        // Coverage files are listed but not read.
        if (QFileInfo(strPath).suffix() == QLatin1String(s_szTrackSuffix))
            lstTracks << strPath;
    }
    // The set is sized by track files only, since coverage files take no record.
    m_poSet = std::make_unique<TrackSet>(static_cast<std::size_t>(lstTracks.size()));
    qint64 nBudget = MaxLoadPoints;
    for (int i = 0; i < lstTracks.size(); ++i) {
        // The budget shrinks by each file's points. With five files of 1,000,000 points, the first
        // four use all 4,000,000, and the fifth keeps a named record with no points.
        if (!readTrackFile(lstTracks.at(i), (*m_poSet)[static_cast<std::size_t>(i)], nBudget))
            return nullptr;
    }
    return m_poSet.get();
}

bool CHandleTracks::readTrackFile(const QString& strPath, TrackRecord& oRecord, qint64& nBudget) const
{
    QFile oFile(strPath);
    if (!oFile.open(QIODevice::ReadOnly))
        return false;
    const qint64 nSize = oFile.size();
    // Only whole records count, and a trailing part is ignored. For example, a 69-byte file gives
    // (69 - 16) / 16 = 3 points.
    const qint64 nInFile = nSize < HeaderSize ? 0 : (nSize - HeaderSize) / PointSize;
    const qint64 nWanted = std::min({nInFile, MaxTrackPoints, nBudget});
    if (nWanted < nInFile)
        qWarning().noquote() << QStringLiteral("CHandleTracks::loadTracks - %1 holds %2 points, %3 are kept")
                                    .arg(strPath)
                                    .arg(nInFile)
                                    .arg(nWanted);
    applyTrackColor(oRecord);
    oRecord.points.clear();
    oRecord.indices.clear();
    oRecord.secondaryPoints.clear();
    oRecord.segmentIndices.clear();
    const QString strFileName = QFileInfo(strPath).fileName();
    // Strips the dot and "shipstrack", so "leg1.shipstrack" becomes "leg1", then caps the name at
    // 511 Latin-1 bytes.
    oRecord.name = strFileName.left(strFileName.size() - 1 - static_cast<int>(qstrlen(s_szTrackSuffix)))
                       .toLatin1()
                       .left(MaxNameBytes);

    const QByteArray baHeader = oFile.read(HeaderSize);
    // A header shorter than 16 bytes leaves the record's heading and speed untouched.
    if (baHeader.size() == HeaderSize) {
        oRecord.averageHeading = int32At(baHeader.constData() + 8);
        oRecord.averageSpeed = int32At(baHeader.constData() + 12);
    }
    // Read in bounded steps; a file that is shorter than its size said (still being written)
    // gives the whole records that arrived.
    oRecord.points.reserve(static_cast<std::size_t>(std::min(nWanted, PointsPerRead)) * 3);
    oRecord.indices.reserve(static_cast<std::size_t>(std::min(nWanted, PointsPerRead)));
    qint64 k = 0;
    while (k < nWanted) {
        const qint64 nAsked = std::min(nWanted - k, PointsPerRead);
        const QByteArray baPoints = oFile.read(nAsked * PointSize);
        const qint64 nRecords = baPoints.size() / PointSize;
        for (qint64 r = 0; r < nRecords; ++r, ++k) {
            const char* pPoint = baPoints.constData() + r * PointSize;
            // Coordinates are in hundredths, so 123456 becomes 1234.56.
            const double dNorth = int32At(pPoint + 8) / 100.0;
            const double dEast = int32At(pPoint + 12) / 100.0;
            oRecord.indices.push_back(static_cast<std::int32_t>(k));
            // The first point becomes the origin. Every point is stored as east, north, 0 float
            // offsets from it.
            if (k == 0) {
                oRecord.originNorth = dNorth;
                oRecord.originEast = dEast;
                oRecord.points.insert(oRecord.points.end(), {0.0f, 0.0f, 0.0f});
                continue;
            }
            oRecord.points.insert(oRecord.points.end(), {static_cast<float>(dEast - oRecord.originEast),
                                                         static_cast<float>(dNorth - oRecord.originNorth), 0.0f});
        }
        // A short read means the file ended early, so reading stops with the points read so far.
        if (nRecords < nAsked)
            break;
    }
    // The budget is charged the points actually read, not nWanted.
    nBudget -= k;
    return true;
}

void CHandleTracks::applyTrackColor(TrackRecord& oRecord) const
{
    const unsigned int nColour = CQaSurveyManager::instance()->getTrackLineColor();
    // The colour is 0xRRGGBB scaled to 0..1. For example, 0x3366FF gives 0.2, 0.4 and 1.0.
    const float afColour[3] = {((nColour >> 16) & 0xFF) / 255.0f, ((nColour >> 8) & 0xFF) / 255.0f, (nColour & 0xFF) / 255.0f};
    for (int i = 0; i < 3; ++i) {
        oRecord.lineColour[i] = afColour[i];
        oRecord.secondColour[i] = afColour[i];
    }
    oRecord.originNorth = 0;
    oRecord.originEast = 0;
    std::fill(oRecord.points.begin(), oRecord.points.end(), 0.0f);
}
