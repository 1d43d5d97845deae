// Survey and raster reports of the server drive the camera, the registries and the status texts;
// the object registry keeps and forgets objects.
#include "ControllerHarness.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexQtClient/ObjectIdAllocator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <array>
#include <cmath>
#include <limits>

#include "../geotiff/GeoTiffFixture.h"
#include "test_scratch.h"

using viewertest::bodyOf;
using viewertest::ControllerHarness;
using viewertest::LoggedBody;
using viewertest::surveyFolder;

namespace {

class SurveyTest : public viewertest::LiveViewTest
{
protected:
    // The process's first survey open, made as the suite starts whichever case comes first: it
    // alone moves the camera. TheFirstSurveyMovesTheCameraAndLaterOnesOnlyTheStoredCentre reads
    // what it did.
    static void SetUpTestSuite()
    {
        LiveViewTest::SetUpTestSuite();
        QSignalSpy completed(s_pViewer->getDataManager(), &COrlexDataManager::openSurveyCompletedSig);
        QSignalSpy status(s_pViewer, &COrlexViewer::sigSetStatusText);
        s_pHarness->sync();
        const qint64 nFrom = s_pHarness->mark();
        s_pViewer->getDataManager()->openSurvey(firstSurvey(), false);
        ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 1 && status.size() == 2; }));
        s_pHarness->sync();
        s_firstOpen.completed = completed.first();
        for (const QList<QVariant>& text : status)
            s_firstOpen.status << text.at(0).toString();
        for (const QJsonObject& entry : s_pHarness->received(QStringLiteral("SetCameraDataMessage"), nFrom))
            s_firstOpen.moves.append(bodyOf(entry));
    }

    // Every case starts without a survey, once what the case before sent has arrived.
    void SetUp() override
    {
        surveys()->closeAllSurveys();
        harness().sync();
    }

    COrlexDataManager* surveys() { return s_pViewer->getDataManager(); }

    QList<LoggedBody> cameraMoves(qint64 nFrom)
    {
        QList<LoggedBody> moves;
        for (const QJsonObject& entry : harness().received(QStringLiteral("SetCameraDataMessage"), nFrom))
            moves.append(bodyOf(entry));
        return moves;
    }

    // 100 m wide, 40 m high, reference point (1040, 2010), depths -50 to -10.
    static QString firstSurvey()
    {
        return surveyFolder(QStringLiteral("First"), {{"minX", 1000}, {"maxX", 1100}, {"minY", 2000}, {"maxY", 2040},
                                                      {"refX", 1040}, {"refY", 2010}, {"zMin", -50}, {"zMax", -10}});
    }

    static struct FirstOpen {
        QList<QVariant> completed;
        QStringList status;
        QList<LoggedBody> moves;
    } s_firstOpen;
};

SurveyTest::FirstOpen SurveyTest::s_firstOpen;


// An elevation tile as the grid converter places it: 64 cells of 5 m a side, north-west corner at
// (dWest, dNorth).
bool writeElevationTile(const QString& strPath, double dWest, double dNorth)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    return geotifftest::writeElevationTile(QFile::encodeName(strPath).toStdString(), 64, -30.0f, dWest, dNorth, 5);
}

QJsonArray rasterCreated(quint64 nRasterId, const std::optional<std::array<double, 4>>& extents)
{
    QJsonArray common;
    if (extents) {
        // "QJsonArray() <<" nests: a braced list of one array would copy it under some compilers.
        const QJsonObject box{{"levels", QJsonArray() << QJsonArray{viewertest::doubleField(0, (*extents)[0]), viewertest::doubleField(1, (*extents)[1]),
                                                                    viewertest::doubleField(2, (*extents)[2]), viewertest::doubleField(3, (*extents)[3])}}};
        common.append(orlex_standin::listField(0, QStringLiteral("struct"), QJsonArray{box}));
    }
    return QJsonArray{QJsonArray(), QJsonArray{viewertest::uint64Field(0, nRasterId)},
                      QJsonArray{orlex_standin::structField(0, QJsonArray() << common)}};
}

} // namespace

TEST_F(SurveyTest, TheFirstSurveyMovesTheCameraAndLaterOnesOnlyTheStoredCentre)
{
    const QString strFirst = firstSurvey();
    EXPECT_EQ(s_firstOpen.completed, (QList<QVariant>{true, true, strFirst}));
    EXPECT_EQ(s_firstOpen.status, (QStringList{"Loading grid. Please wait....", "Grid loaded successfully!"}));

    // Over the grid's reference point; then over the extent, from 110 m up.
    const QList<LoggedBody>& moves = s_firstOpen.moves;
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[0].structAt(3, 0).position(0, 3), (std::array<double, 3>{1040, 2010, 1000}));
    EXPECT_EQ(moves[0].structAt(3, 0).position(0, 1), (std::array<double, 3>{1040, 2010, 0}));
    const std::array<double, 3> extentCamera = moves[1].structAt(3, 0).position(0, 3);
    EXPECT_EQ(extentCamera[0], 1050.0);
    EXPECT_EQ(extentCamera[1], 2020.0);
    EXPECT_NEAR(extentCamera[2], 110.0, 1e-9);

    // Opened again (it was closed before the case): a later open moves nothing.
    QSignalSpy completed(surveys(), &COrlexDataManager::openSurveyCompletedSig);
    QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
    qint64 nFrom = harness().mark();
    surveys()->openSurvey(strFirst, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 1 && status.size() == 2; }));
    harness().sync();
    EXPECT_TRUE(cameraMoves(nFrom).isEmpty());

    COrlexGrid* pGrid = surveys()->getSurvey(strFirst);
    ASSERT_NE(pGrid, nullptr);
    const std::uint64_t nTerrain = pGrid->getTerrainId();
    ASSERT_EQ(viewer()->getObjects().count(nTerrain), 1u);
    EXPECT_EQ(viewer()->getObjects().at(nTerrain).kind, 1);
    EXPECT_EQ(viewer()->getObjects().at(nTerrain).name, QStringLiteral("First"));

    // "View all" goes over that extent.
    nFrom = harness().mark();
    viewer()->resetView();
    harness().sync();
    EXPECT_EQ(cameraMoves(nFrom).value(0).structAt(3, 0).position(0, 3)[0], 1050.0);

    // The depth range reaches the grid.
    double dZMin = 0, dZMax = 0;
    pGrid->getZRange(dZMin, dZMax);
    EXPECT_EQ(dZMin, -50.0);
    EXPECT_EQ(dZMax, -10.0);

    // A second survey moves nothing; "view all" frames both whole.
    const QString strSecond = surveyFolder(QStringLiteral("Second"), {{"minX", 5000}, {"maxX", 5400}, {"minY", 7000}, {"maxY", 7100}});
    nFrom = harness().mark();
    surveys()->openSurvey(strSecond, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 2 && status.size() == 4; }));
    harness().sync();
    EXPECT_TRUE(harness().received(QStringLiteral("SetCameraDataMessage"), nFrom).isEmpty());
    // One tail-colour refresh serves both surveys, beside the camera poll and the link's delay poll.
    EXPECT_EQ(viewer()->findChildren<QTimer*>().size(), 3);

    nFrom = harness().mark();
    viewer()->resetView();
    harness().sync();
    EXPECT_EQ(harness().receivedTypes(nFrom), (QStringList{"SetProjectionModeMessage", "EnableDollyMessage", "SetCameraDataMessage"}));
    const std::array<double, 3> viewAll = cameraMoves(nFrom).value(0).structAt(3, 0).position(0, 3);
    EXPECT_EQ(viewAll[0], 3200.0);
    EXPECT_EQ(viewAll[1], 4550.0);
    EXPECT_NEAR(viewAll[2], 1.1 * 5100, 1e-9);
    EXPECT_NEAR(cameraMoves(nFrom).value(0).structAt(3, 0).number(0, 6), 1.1 * 5100, 1e-9);

    // A survey closed is left out.
    surveys()->closeSurvey(strSecond);
    nFrom = harness().mark();
    viewer()->resetView();
    harness().sync();
    EXPECT_EQ(cameraMoves(nFrom).value(0).structAt(3, 0).position(0, 3)[0], 1050.0);
    EXPECT_NEAR(cameraMoves(nFrom).value(0).structAt(3, 0).number(0, 6), 110.0, 1e-9);
}

// The half depth range is the 3-D camera's target height; a range that is no number (a terrain of
// unsounded cells only, an overflow of a bound or of the span between two finite bounds) leaves
// the last usable one, and the next usable one is taken.
TEST_F(SurveyTest, TheDepthRangeSetsTheThreeDTarget)
{
    const auto zRange = [](const QJsonValue& min, const QJsonValue& max) {
        const auto bound = [](int nId, const QJsonValue& value) {
            return value.isString() ? orlex_standin::field(nId, QStringLiteral("float"), value.toString())
                                    : viewertest::floatField(nId, value.toDouble());
        };
        return QJsonArray{QJsonArray(), QJsonArray{viewertest::uint64Field(0, 1),
                                                   orlex_standin::structField(1, QJsonArray() << QJsonArray{bound(0, min), bound(1, max)})}};
    };
    const struct {
        const char* szRange;
        QJsonValue min, max;
        double dTarget;
    } aCases[] = {
        {"-80 to -20", -80, -20, -30},
        {"-inf to -20", QStringLiteral("-inf"), -20, -30},
        {"-60 to inf", -60, QStringLiteral("inf"), -30},
        {"nan", QStringLiteral("nan"), QStringLiteral("nan"), -30},
        {"-40 to -20", -40, -20, -10},
        {"-3e38 to 3e38", -3e38, 3e38, -10},
        {"3e38 to -3e38", 3e38, -3e38, -10},
        {"-1.5e38 to 1.5e38", -1.5e38, 1.5e38, static_cast<double>(-1.5e38f)},
        {"-50 to -10", -50, -10, -20},
    };
    double dCameraX = 10;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szRange);
        ASSERT_TRUE(harness().sendToClient(orlex_standin::quennetType("SurveyZRangeUpdatedMessage"), zRange(c.min, c.max)));
        // A navigation answer after it: once the camera is there, the range has been taken.
        dCameraX += 1;
        ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("QueryNavigationStateResponseMessage"),
                                           viewertest::navigationAnswer(s_nViewerId, dCameraX, 20, 500, 500, 400, 0.8)));
        ASSERT_TRUE(viewertest::waitUntil([&] {
            double dX = 0, dY = 0;
            viewer()->getCenter(dX, dY);
            return dX == dCameraX;
        }));
        const qint64 nFrom = harness().mark();
        viewer()->toggle3D(true);
        harness().sync();
        EXPECT_EQ(cameraMoves(nFrom).value(0).structAt(3, 0).position(0, 1)[2], c.dTarget);
        viewer()->toggle3D(false);
        // The switch back ends with two zoom steps 1.5 s later.
        EXPECT_TRUE(viewertest::waitUntil([&] { return cameraMoves(nFrom).size() == 4; }, 20000));
    }
}

TEST_F(SurveyTest, ReportsForUnknownTerrainsAndServerErrorsAreOnlyLogged)
{
    QSignalSpy completed(surveys(), &COrlexDataManager::openSurveyCompletedSig);
    QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
    const qint64 nFrom = harness().mark();
    const QJsonArray meta{QJsonArray(), QJsonArray{viewertest::uint64Field(0, 987654), viewertest::doubleField(1, 1),
                                                   viewertest::doubleField(2, 2)}};
    ASSERT_TRUE(harness().sendToClient(orlex_standin::quennetType("SurveyStaticMetaInfoMessage"), meta));
    const QJsonArray hugeId{QJsonArray(), QJsonArray{viewertest::uint64Field(0, 0x100000064ull)}};
    ASSERT_TRUE(harness().sendToClient(orlex_standin::quennetType("SurveyStaticMetaInfoMessage"), hugeId));
    QSignalSpy errors(viewer(), &COrlexViewer::viewerError);
    // 999 is also the code of the link's own failure report: from the server it is one more error.
    for (const int nCode : {3, COrlexViewer::kLinkFailureCode}) {
        const QJsonArray error{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("string"), QStringLiteral("bad thing")),
                                                        viewertest::int32Field(1, nCode)}};
        ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("ErrorMessage"), error));
    }
    // Both roads have delivered everything once this extent is reported.
    const QJsonArray extent{QJsonArray(), QJsonArray{viewertest::uint64Field(0, 987654)}};
    ASSERT_TRUE(harness().sendToClient(orlex_standin::quennetType("SurveyExtentUpdatedMessage"), extent));
    ASSERT_TRUE(viewertest::waitUntil([&] { return status.size() == 1; }));
    harness().sync();
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(harness().received(QStringLiteral("SetCameraDataMessage"), nFrom).isEmpty());
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(1).at(1).toInt(), COrlexViewer::kLinkFailureCode);
    EXPECT_FALSE(viewer()->linkFailed());
    EXPECT_FALSE(viewer()->isViewerLost());
}

TEST_F(SurveyTest, ARasterGetsItsOutlineAndName)
{
    const std::uint64_t nRaster = Dremm::Orlex::QtClient::objectIdAllocator()->allocate();
    const std::uint64_t nTerrain = Dremm::Orlex::QtClient::objectIdAllocator()->allocate();
    TiffOverlay overlay;
    overlay.rasterSourceId = nRaster;
    overlay.terrainId = nTerrain;
    overlay.path = QStringLiteral("C:/maps/chart.tif");
    surveys()->addTiff(overlay);

    qint64 nFrom = harness().mark();
    // 1000 m by 500 m from (1000, 500).
    ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("RasterCreatedMessage"),
                                       rasterCreated(nRaster, std::array<double, 4>{1000, 2000, 500, 1000})));
    const auto label = harness().waitReceived(QStringLiteral("CreateLabelMessage"), nFrom);
    ASSERT_TRUE(label);
    EXPECT_EQ(harness().receivedTypes(nFrom), (QStringList{"CreateLineMessage", "CreateLabelMessage"}));

    const LoggedBody outline = bodyOf(harness().received(QStringLiteral("CreateLineMessage"), nFrom).first());
    EXPECT_EQ(outline.number(1, 1), static_cast<double>(nRaster)); // parent
    EXPECT_EQ(outline.text(1, 7), QStringLiteral("TIFF"));
    EXPECT_EQ(outline.position(1, 4), (std::array<double, 3>{1000, 500, 0.1}));
    QList<double> points;
    for (const QJsonValue& v : outline.structAt(2, 0).list(0, 1))
        points << v.toDouble();
    EXPECT_EQ(points, (QList<double>{0, 0, 0, 1000, 0, 0, 1000, 500, 0, 0, 500, 0}));
    QList<int> indices;
    for (const QJsonValue& v : outline.structAt(2, 0).list(0, 2))
        indices << v.toInt();
    EXPECT_EQ(indices, (QList<int>{0, 1, 2, 3, 0, -1}));
    const LoggedBody material = outline.structAt(1, 10).structAt(0, 5);
    EXPECT_FLOAT_EQ(static_cast<float>(material.number(0, 4)), 3.0f);
    EXPECT_EQ(material.structAt(0, 3).number(0, 2, 0.5), 1.0);

    const LoggedBody name = bodyOf(*label);
    EXPECT_EQ(name.position(1, 4), (std::array<double, 3>{1500, 750, -12101}));
    EXPECT_EQ(name.structAt(2, 0).number(0, 1, 20), 18.0);
    EXPECT_FALSE(name.structAt(2, 0).flag(0, 10, true));
    EXPECT_TRUE(name.structAt(2, 1).flag(0, 1));

    const TiffOverlay& marked = surveys()->getTiffOverlays().last();
    EXPECT_EQ(marked.labelId, static_cast<quint64>(name.number(1, 0)));
    EXPECT_EQ(marked.lineId, static_cast<quint64>(outline.number(1, 0)));

    // A confirmation without extents draws nothing.
    nFrom = harness().mark();
    ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("RasterCreatedMessage"), rasterCreated(nRaster, std::nullopt)));
    ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("RasterCreatedMessage"),
                                       rasterCreated(nRaster, std::array<double, 4>{0, 10, 0, 10})));
    ASSERT_TRUE(harness().waitReceived(QStringLiteral("CreateLabelMessage"), nFrom));
    harness().sync();
    EXPECT_EQ(harness().received(QStringLiteral("CreateLineMessage"), nFrom).size(), 1);
}

TEST_F(SurveyTest, TheRegistryKeepsTheFirstEntryAndForgetsRemovedOnes)
{
    const std::uint64_t nId = Dremm::Orlex::QtClient::objectIdAllocator()->allocate();
    viewer()->addObject(nId, ViewerObjectInfo{2, QStringLiteral("line one"), false});
    viewer()->addObject(nId, ViewerObjectInfo{3, QStringLiteral("line two"), true});
    ASSERT_EQ(viewer()->getObjects().count(nId), 1u);
    EXPECT_EQ(viewer()->getObjects().at(nId).kind, 2);
    EXPECT_EQ(viewer()->getObjects().at(nId).name, QStringLiteral("line one"));

    // Removed twice, and an id that never came from the allocator: each destroy goes out, the
    // program goes on.
    harness().sync();
    const qint64 nFrom = harness().mark();
    viewer()->removeObject(nId);
    viewer()->removeObject(nId);
    viewer()->removeObject(77);
    harness().sync();
    EXPECT_EQ(viewer()->getObjects().count(nId), 0u);
    QList<double> destroyed;
    for (const QJsonObject& entry : harness().received(QStringLiteral("DestroyObjectMessage"), nFrom))
        destroyed << bodyOf(entry).number(1, 0);
    EXPECT_EQ(destroyed, (QList<double>{static_cast<double>(nId), static_cast<double>(nId), 77}));

    // The released id is handed out again, once.
    const std::uint64_t nAgain = Dremm::Orlex::QtClient::objectIdAllocator()->allocate();
    EXPECT_EQ(nAgain, nId);
    EXPECT_NE(Dremm::Orlex::QtClient::objectIdAllocator()->allocate(), nId);
}

TEST_F(SurveyTest, ViewAllFramesOnlyUsableExtentsOfTheTerrainsOpenNow)
{
    surveys()->closeAllSurveys();
    QSignalSpy completed(surveys(), &COrlexDataManager::openSurveyCompletedSig);
    QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
    auto viewAll = [&] {
        const qint64 nFrom = harness().mark();
        viewer()->resetView();
        harness().sync();
        return cameraMoves(nFrom).value(0).structAt(3, 0);
    };

    // 100 m by 40 m around (3050, 4020).
    const QString strKept = surveyFolder(QStringLiteral("Kept"), {{"minX", 3000}, {"maxX", 3100}, {"minY", 4000}, {"maxY", 4040}});
    surveys()->openSurvey(strKept, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 1 && status.size() == 2; }));
    const std::uint64_t nKept = surveys()->getSurvey(strKept)->getTerrainId();

    // Later reports the camera cannot use leave the terrain's frame as it was.
    const double dNan = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    const std::array<double, 4> unusable[] = {{dNan, 4000, 3100, 4040}, {3000, 4000, 3100, dInf}, {3000, -dInf, 3100, 4040},
                                              {3200, 4000, 3100, 4040}, {3000, 4100, 3100, 4040}};
    for (const auto& box : unusable) {
        QJsonArray fields{viewertest::uint64Field(0, nKept)};
        for (int i = 0; i < 4; ++i) {
            const double d = box[static_cast<std::size_t>(i)];
            fields.append(std::isnan(d)   ? orlex_standin::field(i + 1, QStringLiteral("double"), QStringLiteral("nan"))
                          : std::isinf(d) ? orlex_standin::field(i + 1, QStringLiteral("double"), d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"))
                                          : viewertest::doubleField(i + 1, d));
        }
        const int nStatus = status.size();
        ASSERT_TRUE(harness().sendToClient(orlex_standin::quennetType("SurveyExtentUpdatedMessage"), QJsonArray{QJsonArray(), fields}));
        ASSERT_TRUE(viewertest::waitUntil([&] { return status.size() == nStatus + 1; }));
        const LoggedBody camera = viewAll();
        EXPECT_EQ(camera.position(0, 3)[0], 3050.0) << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
        EXPECT_EQ(camera.position(0, 3)[1], 4020.0);
        EXPECT_NEAR(camera.number(0, 6), 110.0, 1e-9);
    }

    // A survey opened later on the closed one's terrain id, with no usable extent of its own, is
    // not framed by the closed one's.
    surveys()->closeSurvey(strKept);
    const QString strInverted = surveyFolder(QStringLiteral("Inverted"), {{"minX", 6000}, {"maxX", 5000}, {"minY", 8000}, {"maxY", 8100}});
    surveys()->openSurvey(strInverted, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 2 && status.size() == 9; }));
    ASSERT_EQ(surveys()->getSurvey(strInverted)->getTerrainId(), nKept);
    EXPECT_FALSE(viewAll().has(0, 6));
    surveys()->closeSurvey(strInverted);
}

// A live survey grows after it was opened: the server reports the box its drawn tiles cover as
// they grow it, and "view all" frames the survey whole, not the part there was at the open.
TEST_F(SurveyTest, ViewAllFramesTheTilesALiveSurveyGrewSinceItOpened)
{
    surveys()->closeAllSurveys();
    QSignalSpy completed(surveys(), &COrlexDataManager::openSurveyCompletedSig);
    QSignalSpy status(viewer(), &COrlexViewer::sigSetStatusText);
    // Opened with its first tile, 320 m square from (1000, 2000), as the converter describes it.
    const QString strFolder = surveyFolder(QStringLiteral("Growing"), {{"minX", 1000}, {"maxX", 1320}, {"minY", 2000}, {"maxY", 2320}});
    const QString strTiles = strFolder + QStringLiteral("/Terrain/zMedian/1");
    ASSERT_TRUE(writeElevationTile(strTiles + QStringLiteral("/0/0.tiff"), 1000, 2320));
    surveys()->openSurvey(strFolder, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 1 && status.size() == 2; }));

    // Two tiles to the north-east: the survey spans 1000 to 1960 east and 2000 to 2960 north.
    const qint64 nFrom = harness().mark();
    ASSERT_TRUE(writeElevationTile(strTiles + QStringLiteral("/1/1.tiff"), 1320, 2640));
    ASSERT_TRUE(writeElevationTile(strTiles + QStringLiteral("/2/2.tiff"), 1640, 2960));
    const QString strExtent = orlex_standin::quennetType("SurveyExtentUpdatedMessage");
    QJsonArray reports;
    ASSERT_TRUE(viewertest::waitUntil([&] {
        reports = harness().control().entries(QStringLiteral("out"), strExtent, nFrom);
        return !reports.isEmpty() && bodyOf(reports.last().toObject()).number(1, 3) == 1960;
    }, 20000)) << reports.size() << " extent reports";
    const LoggedBody grown = bodyOf(reports.last().toObject());
    EXPECT_EQ(grown.number(1, 1), 1000.0);
    EXPECT_EQ(grown.number(1, 2), 2000.0);
    EXPECT_EQ(grown.number(1, 4), 2960.0);
    // Each report handled says the grid is loaded.
    ASSERT_TRUE(viewertest::waitUntil([&] { return status.size() == 2 + reports.size(); }));

    const qint64 nView = harness().mark();
    viewer()->resetView();
    harness().sync();
    const LoggedBody camera = cameraMoves(nView).value(0).structAt(3, 0);
    EXPECT_EQ(camera.position(0, 3)[0], 1480.0);
    EXPECT_EQ(camera.position(0, 3)[1], 2480.0);
    EXPECT_NEAR(camera.number(0, 6), 1.1 * 960, 1e-9);
    surveys()->closeSurvey(strFolder);
}

// The active survey closed hands the part on to another open survey; the last one closed is
// missed quietly and is active again once it opens under another spelling.
TEST_F(SurveyTest, TheActiveSurveyClosedHandsItOnOrIsFoundAgainUnderAnotherSpelling)
{
    surveys()->closeAllSurveys();
    QSignalSpy completed(surveys(), &COrlexDataManager::openSurveyCompletedSig);
    const QString strActive = surveyFolder(QStringLiteral("Active"), {{"minX", 0}, {"maxX", 10}, {"minY", 0}, {"maxY", 10}});
    const QString strOther = surveyFolder(QStringLiteral("Other"), {{"minX", 20}, {"maxX", 30}, {"minY", 0}, {"maxY", 10}});
    surveys()->openSurvey(strOther, false);
    surveys()->openSurvey(strActive, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 2; }));
    surveys()->setActiveSurvey(strActive);
    ASSERT_NE(surveys()->getActiveSurvey(), nullptr);

    QSignalSpy log(surveys(), &COrlexDataManager::msgToFile);
    surveys()->closeSurvey(strActive);
    ASSERT_NE(surveys()->getActiveSurvey(), nullptr);
    EXPECT_EQ(surveys()->getActiveSurvey(), surveys()->getSurvey(strOther));
    EXPECT_EQ(surveys()->getActiveTerrainId(), surveys()->getSurvey(strOther)->getTerrainId());

    log.clear();
    surveys()->closeSurvey(strOther);
    EXPECT_EQ(surveys()->getActiveSurvey(), nullptr);
    EXPECT_EQ(surveys()->getActiveTerrainId(), 0u);
    // The closing only: the active survey missed says nothing.
    EXPECT_EQ(log.size(), 1) << log.value(1).value(0).toString().toStdString();

    const QString strAgain = strOther + QStringLiteral("/../Other");
    surveys()->openSurvey(strAgain, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() == 3; }));
    EXPECT_NE(surveys()->getActiveSurvey(), nullptr);
    EXPECT_EQ(surveys()->getActiveSurvey(), surveys()->getSurvey(strAgain));
    surveys()->closeAllSurveys();
}
