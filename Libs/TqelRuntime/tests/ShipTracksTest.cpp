// The ship-track loader hands the survey's track files to the controller's grid.
#include "GridFixture.h"

#include "TqelRuntime/HandleTracks.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtEndian>

#include <functional>

namespace {

using gridtest::GridTest;
using gridtest::numbers;
using viewertest::LoggedBody;

QByteArray le32(qint32 n)
{
    QByteArray ba(4, '\0');
    qToLittleEndian(n, ba.data());
    return ba;
}

// A track file's header (time, average heading and speed) and one point record (time, north and
// east in centimetres).
QByteArray trackHeader()
{
    return QByteArray(8, '\0') + le32(45) + le32(1000);
}

QByteArray trackPoint(qint32 nNorth, qint32 nEast)
{
    return QByteArray(8, '\0') + le32(nNorth) + le32(nEast);
}

// The ship-track loader hands the survey's track files to its grid: drawn on open, drawn again
// when the runtime reports new tracks.
TEST_F(GridTest, ShipTracksDrawnAndRedrawn)
{
    const QString strPath = surveyFolder(QStringLiteral("Tracked"));
    COrlexGrid* pGrid = openAndWait(strPath);
    ASSERT_NE(pGrid, nullptr);
    const QString strTracks = strPath + QStringLiteral("/tracks");
    QDir(strTracks).removeRecursively();
    QDir().mkpath(strTracks);
    const auto trackFile = [&](const QString& strName, const QList<QPair<qint32, qint32>>& points) {
        QByteArray ba = trackHeader();
        for (const auto& p : points)
            ba += trackPoint(p.first, p.second);
        QFile oFile(strTracks + QLatin1Char('/') + strName);
        EXPECT_TRUE(oFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        oFile.write(ba);
    };
    trackFile(QStringLiteral("Line 1.shipstrack"), {{100000, 200000}, {100100, 200300}});
    trackFile(QStringLiteral("Line 2.shipstrack"), {{0, 0}});
    trackFile(QStringLiteral("Line 2.coverage"), {});
    // Two dots: not a track file.
    trackFile(QStringLiteral("Line.old.shipstrack"), {{0, 0}});

    CHandleTracks* poTracks = CHandleTracks::instance();
    qint64 nFrom = from();
    ASSERT_TRUE(poTracks->openTracks(pGrid));
    const QList<LoggedBody> lines = bodies(QStringLiteral("CreateLineMessage"), nFrom);
    ASSERT_EQ(lines.size(), 2);
    // Metres: origin (2000, 1000) plus the points relative to it.
    EXPECT_EQ(numbers(lines[0].structAt(2, 0).list(0, 1)), (QList<double>{2000, 1000, 0, 2003, 1001, 0}));
    ASSERT_EQ(pGrid->trackLines().size(), 2u);
    EXPECT_EQ(pGrid->trackLines()[1].name, strPath + QStringLiteral("/Line 2"));
    EXPECT_EQ(pGrid->trackLines()[1].speed, 1000);
    EXPECT_EQ(poTracks->knownFiles().size(), 3);
    // Nothing new: nothing drawn.
    nFrom = from();
    EXPECT_FALSE(poTracks->openTracks(pGrid));
    EXPECT_TRUE(types(nFrom).isEmpty());

    // A new track reported twice, the second time longer: drawn, then drawn again in place.
    trackFile(QStringLiteral("Line 3.shipstrack"), {{0, 0}});
    QString strNames;
    nFrom = from();
    ASSERT_TRUE(poTracks->updateTracks(pGrid, strNames));
    EXPECT_EQ(QFileInfo(strNames).fileName(), QStringLiteral("Line 3.shipstrack"));
    EXPECT_EQ(types(nFrom), QStringList{"CreateLineMessage"});
    const std::uint64_t nFirstDraw = pGrid->trackLines().at(2).objectId;
    trackFile(QStringLiteral("Line 3.shipstrack"), {{0, 0}, {100, 100}});
    nFrom = from();
    ASSERT_TRUE(poTracks->updateTracks(pGrid, strNames));
    EXPECT_EQ(types(nFrom), (QStringList{"CreateLineMessage", "DestroyObjectMessage"}));
    EXPECT_EQ(bodies(QStringLiteral("DestroyObjectMessage"), nFrom).value(0).number(1, 0), static_cast<double>(nFirstDraw));
    ASSERT_EQ(pGrid->trackLines().size(), 3u);
    EXPECT_EQ(bodies(QStringLiteral("CreateLineMessage"), nFrom).value(0).structAt(2, 0).list(0, 1).size(), 6);
    EXPECT_FALSE(poTracks->openTracks(nullptr));

    // Closed and opened again by hand: the new grid draws every track once more.
    surveys()->closeSurvey(strPath);
    pGrid = openAndWait(strPath);
    ASSERT_NE(pGrid, nullptr);
    nFrom = from();
    ASSERT_TRUE(poTracks->openTracks(pGrid));
    EXPECT_EQ(bodies(QStringLiteral("CreateLineMessage"), nFrom).size(), 3);
    ASSERT_EQ(pGrid->trackLines().size(), 3u);
    EXPECT_EQ(pGrid->trackLines()[2].name, strPath + QStringLiteral("/Line 3"));
    EXPECT_EQ(poTracks->knownFiles().size(), 4);
}

// A track file the runtime goes on writing after the open is drawn again at the next update
// after each change of its size or time: whole, once, in place of its earlier line. Known files
// that did not change are not read again; a new file is drawn as before.
TEST_F(GridTest, KnownTrackFilesDrawnAgainWhenTheyChange)
{
    const QString strPath = surveyFolder(QStringLiteral("Growing"));
    COrlexGrid* pGrid = openAndWait(strPath);
    ASSERT_NE(pGrid, nullptr);
    const QString strTracks = strPath + QStringLiteral("/tracks");
    QDir(strTracks).removeRecursively();
    QDir().mkpath(strTracks);
    const auto fileOf = [&](int nLine) { return strTracks + QStringLiteral("/Line %1.shipstrack").arg(nLine); };
    // Point i of line n lies at east 2000 + 10 n (50 more when shifted), north 1000 + i metres.
    const auto points = [](int nLine, int nFrom, int nTo, qint32 nShift = 0) {
        QByteArray ba;
        for (int i = nFrom; i < nTo; ++i)
            ba += trackPoint(100000 + 100 * i, 200000 + 1000 * nLine + nShift);
        return ba;
    };
    const auto write = [&](int nLine, const QByteArray& ba, QIODevice::OpenMode eMode) {
        QFile oFile(fileOf(nLine));
        ASSERT_TRUE(oFile.open(QIODevice::WriteOnly | eMode));
        ASSERT_EQ(oFile.write(ba), ba.size());
    };
    const auto lineOf = [&](int nLine) -> const TrackLineInfo* {
        const QString strName = strPath + QStringLiteral("/Line %1").arg(nLine);
        for (const TrackLineInfo& oLine : pGrid->trackLines())
            if (oLine.name == strName)
                return &oLine;
        return nullptr;
    };
    write(1, trackHeader() + points(1, 0, 2), QIODevice::Truncate);
    write(2, trackHeader() + points(2, 0, 3), QIODevice::Truncate);
    QFile oCoverage(strTracks + QStringLiteral("/Line 2.coverage"));
    ASSERT_TRUE(oCoverage.open(QIODevice::WriteOnly));
    oCoverage.close();

    CHandleTracks* poTracks = CHandleTracks::instance();
    ASSERT_TRUE(poTracks->openTracks(pGrid));
    ASSERT_EQ(pGrid->trackLines().size(), 2u);
    EXPECT_EQ(poTracks->knownFiles().size(), 3);

    struct Drawn {
        int nVertices;
        QPointF oLast;
    };
    struct Step {
        const char* szWhat;
        std::function<void()> change;
        QMap<int, Drawn> mapDrawn; // by line
    };
    const Step aSteps[] = {
        {"nothing changed", [] {}, {}},
        {"line 1 grows", [&] { write(1, points(1, 2, 5), QIODevice::Append); }, {{1, {5, {2010, 1004}}}}},
        {"a record and a half more",
         [&] { write(1, points(1, 5, 6) + points(1, 6, 7).left(8), QIODevice::Append); },
         {{1, {6, {2010, 1005}}}}},
        {"the half record completed", [&] { write(1, points(1, 6, 7).mid(8), QIODevice::Append); }, {{1, {7, {2010, 1006}}}}},
        {"line 2 written anew, same size, later time",
         [&] {
             const QDateTime oBefore = QFileInfo(fileOf(2)).fileTime(QFileDevice::FileModificationTime);
             write(2, trackHeader() + points(2, 0, 3, 5000), QIODevice::Truncate);
             QFile oFile(fileOf(2));
             ASSERT_TRUE(oFile.open(QIODevice::Append));
             ASSERT_TRUE(oFile.setFileTime(oBefore.addSecs(2), QFileDevice::FileModificationTime));
         },
         {{2, {3, {2070, 1002}}}}},
        {"line 2 cut to one point", [&] { write(2, trackHeader() + points(2, 0, 1), QIODevice::Truncate); }, {{2, {1, {2020, 1000}}}}},
        {"both grow",
         [&] {
             write(1, points(1, 7, 9), QIODevice::Append);
             write(2, points(2, 1, 3), QIODevice::Append);
         },
         {{1, {9, {2010, 1008}}}, {2, {3, {2020, 1002}}}}},
        {"line 1 removed, line 2 grows",
         [&] {
             QFile::remove(fileOf(1));
             write(2, points(2, 3, 4), QIODevice::Append);
         },
         {{2, {4, {2020, 1003}}}}},
    };
    for (const Step& oStep : aSteps) {
        SCOPED_TRACE(oStep.szWhat);
        oStep.change();
        QMap<int, std::uint64_t> mapBefore;
        for (int nLine : {1, 2})
            mapBefore.insert(nLine, lineOf(nLine) ? lineOf(nLine)->objectId : 0);
        // Each step is read at the first update after it, and only then.
        for (const bool bFirst : {true, false}) {
            const QMap<int, Drawn> mapDrawn = bFirst ? oStep.mapDrawn : QMap<int, Drawn>();
            QStringList lstNames;
            for (int nLine : mapDrawn.keys())
                lstNames << QFileInfo(fileOf(nLine)).absoluteFilePath();
            QString strNames;
            const qint64 nFrom = from();
            EXPECT_EQ(poTracks->updateTracks(pGrid, strNames), !mapDrawn.isEmpty()) << bFirst;
            EXPECT_EQ(strNames, lstNames.join(QLatin1Char(';'))) << bFirst;
            const QList<LoggedBody> lstLines = bodies(QStringLiteral("CreateLineMessage"), nFrom);
            ASSERT_EQ(lstLines.size(), mapDrawn.size()) << bFirst;
            QList<double> lstGone;
            for (const LoggedBody& oGone : bodies(QStringLiteral("DestroyObjectMessage"), nFrom))
                lstGone << oGone.number(1, 0);
            QList<double> lstReplaced;
            int i = 0;
            for (auto it = mapDrawn.cbegin(); it != mapDrawn.cend(); ++it, ++i) {
                const QList<QPointF> lstVertices = viewertest::lineVertices(lstLines.at(i));
                ASSERT_EQ(lstVertices.size(), it->nVertices) << it.key();
                EXPECT_EQ(lstVertices.last(), it->oLast) << it.key();
                lstReplaced << static_cast<double>(mapBefore.value(it.key()));
            }
            EXPECT_EQ(lstGone, lstReplaced);
        }
        EXPECT_EQ(pGrid->trackLines().size(), 2u);
    }

    // A file new since the open is drawn; the known ones that did not change are not read.
    write(3, trackHeader() + points(3, 0, 2), QIODevice::Truncate);
    QString strNames;
    const qint64 nFrom = from();
    ASSERT_TRUE(poTracks->updateTracks(pGrid, strNames));
    EXPECT_EQ(QFileInfo(strNames).fileName(), QStringLiteral("Line 3.shipstrack"));
    EXPECT_EQ(types(nFrom), QStringList{"CreateLineMessage"});
    ASSERT_EQ(pGrid->trackLines().size(), 3u);
    EXPECT_EQ(poTracks->knownFiles().size(), 3);
}

} // namespace
