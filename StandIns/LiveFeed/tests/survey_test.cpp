// The synthetic survey: projection, vessel paths, swaths, and the grid folder it writes.
#include "grid_writer.h"
#include "survey.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <xtiffio.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace livefeed;

// The geographic results only need to match to 0.05 degree, but converting back must land within
// 0.001 of the starting easting and northing.
TEST(SurveyTest, UtmProjectionRoundTripsInBothHemispheres)
{
    struct Case {
        int zone;
        bool south;
        double east, north, lat, lon; // lat/lon only roughly
    } cases[] = {
        {31, false, 500000, 6700000, 60.43, 3.0},
        {56, true, 334000, 6250000, -33.87, 151.2},
    };
    for (const Case& c : cases) {
        UtmProjection projection(c.zone, c.south);
        ASSERT_TRUE(projection.valid());
        double lat = 0, lon = 0, east = 0, north = 0;
        ASSERT_TRUE(projection.toGeographic(c.east, c.north, lat, lon));
        EXPECT_NEAR(lat, c.lat, 0.05);
        EXPECT_NEAR(lon, c.lon, 0.05);
        ASSERT_TRUE(projection.toProjected(lat, lon, east, north));
        EXPECT_NEAR(east, c.east, 0.001);
        EXPECT_NEAR(north, c.north, 0.001);
    }
    // "+south" appears only for a southern zone; the zone 31 north definition checked in the grid
    // test has none.
    EXPECT_EQ(UtmProjection(32, true).displayDefinition(), "+proj=utm +zone=32 +south +ellps=WGS84 +units=cm");
}

TEST(SurveyTest, VesselsRunTheLinesAtTheirSpeedApartFromEachOther)
{
    SurveyOptions options;
    options.vessels = 3;
    options.speed = 5;
    const Survey survey(options);
    double minE, minN, maxE, maxN;
    survey.extent(minE, minN, maxE, maxN);
    for (int v = 0; v < 3; ++v) {
        VesselPose last = survey.pose(v, 0);
        // Sampling every 0.5 time units at speed 5 means each step may cover at most 5 × 0.5 =
        // 2.5, which is the bound checked below.
        for (double t = 0.5; t < 2000; t += 0.5) {
            const VesselPose p = survey.pose(v, t);
            // The streamed v and t name the failing vessel and time.
            ASSERT_TRUE(p.east >= minE && p.east <= maxE && p.north >= minN && p.north <= maxN) << v << " " << t;
            // Never faster than the speed; on a straight stretch exactly the speed.
            ASSERT_LE(std::hypot(p.east - last.east, p.north - last.north), 2.5 + 1e-6);
            last = p;
        }
    }
    // Only the pairs 0–1 and 1–2 are checked, both at t = 100.
    const VesselPose a = survey.pose(0, 100), b = survey.pose(1, 100), c = survey.pose(2, 100);
    EXPECT_GT(std::hypot(a.east - b.east, a.north - b.north), 100);
    EXPECT_GT(std::hypot(b.east - c.east, b.north - c.north), 100);
    // The first vessel starts in the middle of the block, running north.
    EXPECT_NEAR(survey.pose(0, 0).east, options.centreEast, 1e-6);
    EXPECT_NEAR(survey.pose(0, 0).north, options.centreNorth, 1e-6);
    // A heading of 0 means due north.
    EXPECT_NEAR(survey.pose(0, 10).heading, 0, 1e-9);
    // Ten time units at speed 5 should move the vessel 50 north.
    EXPECT_NEAR(survey.pose(0, 10).north - survey.pose(0, 0).north, 50, 1e-6);
}

TEST(SurveyTest, SwathLiesAcrossTrackCentredOnTheVessel)
{
    const Survey survey{SurveyOptions()};
    VesselPose pose;
    pose.east = 500000;
    pose.north = 6700000;
    // With heading 90 the swath runs north to south, so the front point is on the port side and
    // the back point on the starboard side.
    pose.heading = 90; // east: port is north, starboard south
    const std::vector<SwathPoint> swath = survey.swath(pose, 1199);
    ASSERT_EQ(swath.size(), 1199u);
    EXPECT_GT(swath.front().north, pose.north);
    EXPECT_LT(swath.back().north, pose.north);
    // With 1199 points the middle index is (1199 − 1) / 2 = 599, which must sit on the vessel's
    // track.
    EXPECT_NEAR(swath[599].north, pose.north, 1e-6);
    for (const SwathPoint& p : swath) {
        EXPECT_NEAR(p.east, pose.east, 1e-6);
        // Each point's depth must be exactly the survey's depth at that point, and positive, so
        // depths are stored as values below the surface.
        EXPECT_DOUBLE_EQ(p.depth, survey.depthAt(p.east, p.north));
        EXPECT_GT(p.depth, 10);
    }
    // A count of 0 must give no points at all.
    EXPECT_TRUE(survey.swath(pose, 0).empty());
}

TEST(SurveyTest, GridFolderHoldsProjectionIndexAndSoundedTiles)
{
    QTemporaryDir dir;
    const Survey survey{SurveyOptions()};
    const UtmProjection projection(31, false);
    // The writer uses cells 5 wide and tiles of 16 × 16 cells, so each tile spans 80.
    GridWriter grid(dir.path() + QStringLiteral("/S"), survey, projection, 5.0, 16);
    ASSERT_TRUE(grid.writeStatic());

    QFile proj(grid.projectionFile());
    ASSERT_TRUE(proj.open(QIODevice::ReadOnly));
    // The projection file holds a marker line, EPSG:4326, then the UTM definition with no
    // "+south".
    EXPECT_EQ(proj.readAll(), QByteArray("<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=31 +ellps=WGS84 +units=cm\n"));
    EXPECT_TRUE(QFile::exists(grid.gridIndexFile()));
    QFile values(dir.path() + QStringLiteral("/S/standin_survey.json"));
    ASSERT_TRUE(values.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(values.readAll()).object();
    EXPECT_LT(json.value(QStringLiteral("zMin")).toDouble(), json.value(QStringLiteral("zMax")).toDouble());
    // zMax below 0 means the stored values are heights, with depths negated.
    EXPECT_LT(json.value(QStringLiteral("zMax")).toDouble(), 0);

    // Flushing before anything was added must write no tile.
    EXPECT_TRUE(grid.flush().isEmpty());
    double minE, minN, maxE, maxN;
    survey.extent(minE, minN, maxE, maxN);
    // One sounding in the south-west cell of the survey, one just beside it.
    grid.add({{minE + 1, minN + 1, 42.5}, {minE + 6, minN + 1, 43}});
    const QStringList written = grid.flush();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written.first().endsWith(QStringLiteral("/Terrain/zMedian/3/0/0.tiff"))) << written.first().toStdString();
    // The count covers the two distinct cells filled.
    EXPECT_EQ(grid.cellsFilled(), 2u);
    EXPECT_TRUE(grid.flush().isEmpty()); // nothing new

    // The deleter closes the TIFF on every early return caused by a failed ASSERT.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(XTIFFOpen(QFile::encodeName(written.first()).constData(), "r"), XTIFFClose);
    ASSERT_TRUE(tif);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    ASSERT_EQ(width, 16u);
    ASSERT_EQ(height, 16u);
    std::uint16_t count = 0;
    double* tie = nullptr;
    double* scale = nullptr;
    // tie[3] and tie[4] are the model x and y of the tile's tie point; the checks below show it is
    // the tile's north-west corner.
    ASSERT_TRUE(TIFFGetField(tif.get(), TIFFTAG_GEOTIEPOINTS, &count, &tie));
    ASSERT_TRUE(TIFFGetField(tif.get(), TIFFTAG_GEOPIXELSCALE, &count, &scale));
    EXPECT_DOUBLE_EQ(scale[0], 5.0);
    EXPECT_LE(tie[3], minE + 1);
    EXPECT_GE(tie[4], minN + 1);
    std::vector<float> cells(16 * 16);
    // The whole tile is read as one strip of 256 floats.
    ASSERT_GT(TIFFReadEncodedStrip(tif.get(), 0, cells.data(), static_cast<tmsize_t>(cells.size() * sizeof(float))), 0);
    // The tile's bottom row holds the two soundings as heights; everything else is empty.
    const int column = static_cast<int>((minE + 1 - tie[3]) / 5.0);
    // The row counts down from the north edge. For a north edge at minN + 80, row = int(79 / 5) =
    // 15, the bottom row.
    const int row = static_cast<int>((tie[4] - (minN + 1)) / 5.0);
    // A depth of 42.5 is stored as the height -42.5.
    EXPECT_FLOAT_EQ(cells[static_cast<std::size_t>(row * 16 + column)], -42.5f);
    EXPECT_FLOAT_EQ(cells[static_cast<std::size_t>(row * 16 + column + 1)], -43.0f);
    int empty = 0;
    for (float v : cells)
        empty += std::isnan(v) ? 1 : 0;
    EXPECT_EQ(empty, 16 * 16 - 2);
    // The file is closed before a second writer rewrites the same tile.
    tif.reset();

    // A writer on the folder of a kept survey goes on with its tiles; a tile file that is no tile
    // of this grid (damaged, or of another cell size) is written anew.
    const QString damaged = dir.path() + QStringLiteral("/S/Terrain/zMedian/3/1/0.tiff");
    QDir().mkpath(QFileInfo(damaged).absolutePath());
    QFile garbage(damaged);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("II*\0 not a tile");
    garbage.close();
    // A new writer on the same folder must pick up the existing tiles.
    GridWriter kept(dir.path() + QStringLiteral("/S"), survey, projection, 5.0, 16);
    // East offset 11 falls in column 2 of tile 0. East offset 81 falls in column 16, which is the
    // first column of tile 1, the damaged one.
    kept.add({{minE + 11, minN + 1, 44}, {minE + 81, minN + 1, 45}});
    // Four cells filled: the two loaded from the existing tile plus the two just added.
    EXPECT_EQ(kept.cellsFilled(), 4u);
    EXPECT_EQ(kept.flush().size(), 2);
    // The helper returns an empty vector when the file does not open as a TIFF, which the size
    // assertions then catch.
    auto heights = [](const QString& path) {
        std::vector<float> out;
        std::unique_ptr<TIFF, void (*)(TIFF*)> t(XTIFFOpen(QFile::encodeName(path).constData(), "r"), XTIFFClose);
        if (!t)
            return out;
        out.resize(16 * 16);
        TIFFReadEncodedStrip(t.get(), 0, out.data(), static_cast<tmsize_t>(out.size() * sizeof(float)));
        return out;
    };
    const std::vector<float> goneOn = heights(written.first());
    ASSERT_EQ(goneOn.size(), cells.size());
    EXPECT_FLOAT_EQ(goneOn[static_cast<std::size_t>(row * 16 + column)], -42.5f);
    EXPECT_FLOAT_EQ(goneOn[static_cast<std::size_t>(row * 16 + column + 1)], -43.0f);
    EXPECT_FLOAT_EQ(goneOn[static_cast<std::size_t>(row * 16 + column + 2)], -44.0f);
    const std::vector<float> anew = heights(damaged);
    ASSERT_EQ(anew.size(), cells.size());
    // The rewritten tile holds only the one new sounding; nothing is taken from the broken file.
    EXPECT_EQ(std::count_if(anew.begin(), anew.end(), [](float v) { return !std::isnan(v); }), 1);
}
