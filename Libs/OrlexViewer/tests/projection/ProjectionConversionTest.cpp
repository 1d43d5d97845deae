// Conversions of both projection objects against PROJ's cs2cs, their failures, and conversions
// from other threads while the transformation is replaced.
#include "ProjectionTestSupport.h"

#include <platform/paths.h>

#include <QFile>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace projtest;

namespace {

// Each test starts with ProgramData set to the same Windows-style folder, whatever the environment
// held before.
class ProjectionConversion : public ::testing::Test {
protected:
    void SetUp() override { qputenv("ProgramData", "C:\\ProgramData"); }
};

struct ConversionCase {
    std::string target;
    std::vector<Point> latLon;
};

// Five latitudes times four longitude offsets give 20 points within 3 degrees of dLongitude; dSign
// -1 puts them south, e.g. around(-45, -1) starts at (-0.5, -48).
std::vector<Point> around(double dLongitude, double dSign)
{
    std::vector<Point> points;
    for (double dLatitude : {0.5, 12.0, 38.25, 56.1, 71.9})
        for (double dOffset : {-3.0, -1.25, 0.0, 2.9})
            points.push_back({dSign * dLatitude, dLongitude + dOffset});
    return points;
}

// Latitude, longitude points for the Mercator targets: both sides of the equator and of the prime
// meridian, near the antimeridian, at 84.9 north, and close to zero.
const std::vector<Point> kWorld = {{0, 0},         {0, 1},       {56.15, 10.2},   {-33.92, 18.42},
                                   {71.0, -8.0},   {-54.8, -68.3}, {45.0, 179.9}, {84.9, -179.9},
                                   {-0.0001, 0.0001}, {12.5, -90.0}};

TEST_F(ProjectionConversion, BothDirectionsMatchCs2cs)
{
    // Each projection appears in two spellings, ellipsoid with +approx and full datum, in both
    // hemispheres; each UTM zone's points lie around its central meridian, e.g. zone 32 around 9
    // east.
    const std::vector<ConversionCase> cases = {
        {"+proj=merc +units=cm +ellps=WGS84", kWorld},
        {"+proj=merc +datum=WGS84 +units=cm", kWorld},
        {"+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84", around(9, 1)},
        {"+proj=utm +zone=33 +north +datum=WGS84 +units=cm", around(15, 1)},
        {"+proj=utm +zone=23 +south +approx +units=cm +ellps=WGS84", around(-45, -1)},
        {"+proj=utm +zone=56 +south +datum=WGS84 +units=cm", around(153, -1)},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string path = projectionFile(QStringLiteral("conversion.txt"), c.target);
        TestProjection projection;
        // Both objects read the same file and are checked against the same cs2cs output.
        projection.readProjectionFile(path);
        ASSERT_EQ(projection.createTransformation(), 0);
        QelProj::CProjection runtime;
        runtime.loadProjectionFile(path); // false where the data folder's file is the same
        // The target text read from the file must come back exactly as written.
        ASSERT_EQ(runtime.targetCrs(), c.target);
        ASSERT_EQ(runtime.createTransformation(), 0);

        // cs2cs takes EPSG:4326 as latitude, longitude and gives east, north.
        const std::vector<Point> eastNorth = cs2cs(QStringList{QStringLiteral("EPSG:4326"), QStringLiteral("+to")} + words(c.target), c.latLon);
        // The inverse runs on cs2cs's own projected output, so the geographic check compares
        // against cs2cs's round trip as well as against the original point.
        const std::vector<Point> latLon = cs2cs(words(c.target) + QStringList{QStringLiteral("+to"), QStringLiteral("EPSG:4326")}, eastNorth);
        ASSERT_EQ(eastNorth.size(), c.latLon.size());
        ASSERT_EQ(latLon.size(), c.latLon.size());
        for (std::size_t i = 0; i < c.latLon.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "lat " << c.latLon[i].a << " lon " << c.latLon[i].b);
            double dNorth = 0, dEast = 0, dLat = 0, dLon = 0;
            // toProjected gives north before east while cs2cs gives east, north, so b is compared
            // with north; the 1e-3 tolerance is in the target's centimetres.
            ASSERT_EQ(projection.toProjected(c.latLon[i].a, c.latLon[i].b, dNorth, dEast), 0);
            EXPECT_NEAR(dEast, eastNorth[i].a, 1e-3);
            EXPECT_NEAR(dNorth, eastNorth[i].b, 1e-3);
            ASSERT_EQ(runtime.toProjected(c.latLon[i].a, c.latLon[i].b, dNorth, dEast, true), 0);
            EXPECT_NEAR(dEast, eastNorth[i].a, 1e-3);
            EXPECT_NEAR(dNorth, eastNorth[i].b, 1e-3);

            // toGeographic takes north then east; back in degrees the round trip must agree to
            // 1e-9, and to 1e-8 with the original latitude.
            ASSERT_EQ(projection.toGeographic(eastNorth[i].b, eastNorth[i].a, dLat, dLon), 0);
            EXPECT_NEAR(dLat, latLon[i].a, 1e-9);
            EXPECT_NEAR(dLon, latLon[i].b, 1e-9);
            EXPECT_NEAR(dLat, c.latLon[i].a, 1e-8);
            ASSERT_EQ(runtime.toGeographic(eastNorth[i].b, eastNorth[i].a, dLat, dLon), 0);
            EXPECT_NEAR(dLat, latLon[i].a, 1e-9);
            EXPECT_NEAR(dLon, latLon[i].b, 1e-9);
            // Zeroing first keeps the previous call's results from passing the pointer overload's
            // check.
            dLat = dLon = 0;
            ASSERT_EQ(projection.toGeographic(eastNorth[i].b, eastNorth[i].a, &dLat, &dLon), 0);
            EXPECT_NEAR(dLon, latLon[i].b, 1e-9);
        }

        // The batch gives what single conversions give.
        std::vector<double> lats, lons, norths(c.latLon.size()), easts(c.latLon.size());
        for (const Point& p : c.latLon) {
            lats.push_back(p.a);
            lons.push_back(p.b);
        }
        // The return counts failed points, as BatchMarksOnlyTheFailedPoints shows, so 0 here means
        // that all of them converted.
        EXPECT_EQ(runtime.toProjectedBatch(lats.size(), lats.data(), lons.data(), norths.data(), easts.data(), true), 0);
        for (std::size_t i = 0; i < c.latLon.size(); ++i) {
            EXPECT_NEAR(easts[i], eastNorth[i].a, 1e-3);
            EXPECT_NEAR(norths[i], eastNorth[i].b, 1e-3);
        }
    }
}

TEST_F(ProjectionConversion, CentimetreAnchors)
{
    TestProjection projection;
    projection.readProjectionFile(projectionFile(QStringLiteral("merc.txt"), "+proj=merc +units=cm +ellps=WGS84"));
    ASSERT_EQ(projection.createTransformation(), 0);
    double dNorth = -1, dEast = -1;
    EXPECT_EQ(projection.toProjected(0, 0, dNorth, dEast), 0);
    EXPECT_NEAR(dNorth, 0, 1e-6);
    EXPECT_NEAR(dEast, 0, 1e-6);
    // One degree of longitude on the WGS84 equator is 6378137 m times pi/180, which is 111319.49 m
    // or 11131949.08 cm.
    EXPECT_EQ(projection.toProjected(0, 1, dNorth, dEast), 0);
    EXPECT_NEAR(dEast, 11131949.08, 0.01);

    // A UTM zone's central meridian lies at 500 km east; the south's equator at 10,000 km north.
    projection.readProjectionFile(projectionFile(QStringLiteral("utm.txt"), "+proj=utm +zone=33 +south +datum=WGS84 +units=cm"));
    ASSERT_EQ(projection.createTransformation(), 0);
    // Longitude 15 is zone 33's central meridian, (33 - 1) * 6 - 180 + 3; 500 km is 50000000 cm
    // and 10000 km is 1000000000 cm.
    EXPECT_EQ(projection.toProjected(0, 15, dNorth, dEast), 0);
    EXPECT_NEAR(dEast, 50000000, 1e-3);
    EXPECT_NEAR(dNorth, 1000000000, 1e-3);
}

TEST_F(ProjectionConversion, NoTransformationFailsAndIsLoggedOnce)
{
    // Header and source only, with no target line, so creating the transformation fails with -1
    // and isValid is false.
    const std::string twoLines = writeFile(scratch(QStringLiteral("two.txt")), "<QEL_Projection>\r\nEPSG:4326\r\n");
    const std::string merc = projectionFile(QStringLiteral("merc.txt"), "+proj=merc +datum=WGS84 +units=cm");
    double dNorth = 0, dEast = 0, dLat = 0, dLon = 0;
    {
        QtWarningCounter warnings;
        TestProjection projection;
        projection.readProjectionFile(twoLines);
        EXPECT_EQ(projection.createTransformation(), -1);
        EXPECT_FALSE(projection.isValid());
        EXPECT_EQ(warnings.count(), 1);
        // Six failed conversions add one warning in all, not one each, and leave infinity in every
        // output.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(projection.toProjected(56, 9, dNorth, dEast), -1);
            EXPECT_EQ(projection.toGeographic(100, 200, dLat, dLon), -1);
        }
        EXPECT_TRUE(std::isinf(dNorth) && std::isinf(dEast) && std::isinf(dLat) && std::isinf(dLon));
        EXPECT_EQ(warnings.count(), 2) << "one line for the failed creation, one for all the conversions";

        projection.readProjectionFile(merc);
        EXPECT_EQ(projection.createTransformation(), 0);
        EXPECT_EQ(projection.toProjected(56, 9, dNorth, dEast), 0);
        // PROJ refuses a latitude beyond the pole: -1, and no log line for a single point.
        EXPECT_EQ(projection.toProjected(95, 9, dNorth, dEast), -1);
        // A NaN latitude fails the same way as 95 degrees, and neither adds a warning.
        EXPECT_EQ(projection.toProjected(std::nan(""), 9, dNorth, dEast), -1);
        EXPECT_EQ(warnings.count(), 2);
    }
    {
        RuntimeLogCounter logLines;
        QelProj::CProjection runtime;
        runtime.loadProjectionFile(twoLines);
        EXPECT_EQ(runtime.createTransformation(), -1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(runtime.toProjected(56, 9, dNorth, dEast, true), -1);
        std::vector<double> values(4, 1.0);
        // The lat and lon inputs and the north outputs share values[0..1], and east goes to
        // values[2..3]; with no transformation the batch returns -1 and adds no line beyond the
        // second.
        EXPECT_EQ(runtime.toProjectedBatch(2, values.data(), values.data(), values.data(), values.data() + 2, true), -1);
        EXPECT_EQ(logLines.count(), 2);
    }
}

TEST_F(ProjectionConversion, MissingFileKeepsThePreviousProjection)
{
    TestProjection projection;
    projection.readProjectionFile(projectionFile(QStringLiteral("utm.txt"), "+proj=utm +zone=32 +north +datum=WGS84 +units=cm"));
    ASSERT_EQ(projection.createTransformation(), 0);
    // The missing file is refused with false and the loaded zone 32 projection stays, so
    // rebuilding succeeds and longitude 9, the zone's central meridian, lands at 500 km east.
    EXPECT_FALSE(projection.readProjectionFile(scratch(QStringLiteral("missing.txt")).toStdString()));
    EXPECT_EQ(projection.createTransformation(), 0);
    double dNorth = 0, dEast = 0;
    ASSERT_EQ(projection.toProjected(0, 9, dNorth, dEast), 0);
    EXPECT_NEAR(dEast, 50000000, 1e-3);
}

TEST_F(ProjectionConversion, BatchMarksOnlyTheFailedPoints)
{
    QelProj::CProjection runtime;
    runtime.loadProjectionFile(projectionFile(QStringLiteral("merc.txt"), "+proj=merc +datum=WGS84 +units=cm"));
    ASSERT_EQ(runtime.createTransformation(), 0);
    std::vector<double> lats{0, 95, 10}, lons{1, 1, 1};
    // Outputs are written over the inputs: lats becomes north and lons becomes east. The return of
    // 1 counts the one point beyond the pole, whose north and east become infinity, while the
    // other two still convert, both one degree east of the Mercator origin.
    EXPECT_EQ(runtime.toProjectedBatch(3, lats.data(), lons.data(), lats.data(), lons.data(), true), 1);
    EXPECT_NEAR(lons[0], 11131949.08, 0.01);
    EXPECT_TRUE(std::isinf(lats[1]) && std::isinf(lons[1]));
    EXPECT_NEAR(lons[2], 11131949.08, 0.01);
    // An empty batch with null arrays returns 0.
    EXPECT_EQ(runtime.toProjectedBatch(0, nullptr, nullptr, nullptr, nullptr, true), 0);
}

TEST_F(ProjectionConversion, DataFolderLinkToTheSystemDatabaseIsUsed)
{
    // A Windows data-folder path made native for the platform; a stale link is removed first
    // because QFile::link refuses to overwrite an existing file.
    const QString folder = platform::toNativePath(QStringLiteral("C:\\ProgramData\\Tavrin Nautic\\tqel\\proj4"));
    QDir().mkpath(folder);
    const QString link = QDir(folder).filePath(QStringLiteral("proj.db"));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/proj/proj.db"), link));
    TestProjection projection;
    projection.readProjectionFile(projectionFile(QStringLiteral("utm.txt"), "+proj=utm +zone=32 +north +datum=WGS84 +units=cm"));
    EXPECT_EQ(projection.createTransformation(), 0);
    // Removed after the check, which EXPECT lets the test reach even on failure, so later tests do
    // not see the link.
    QFile::remove(link);
}

// Converts the same point from another thread while the main thread switches projections; every
// result must be the point in one of the two projections.
template <typename Projection, typename Convert>
void convertWhileReplacing(Projection& projection, Convert convert)
{
    const std::string merc = projectionFile(QStringLiteral("race-merc.txt"), "+proj=merc +datum=WGS84 +units=cm");
    const std::string utm = projectionFile(QStringLiteral("race-utm.txt"), "+proj=utm +zone=32 +north +datum=WGS84 +units=cm");
    // Builds each projection once on this thread to get its reference result; after both calls the
    // utm projection is the one loaded.
    auto expected = [&](const std::string& path) {
        projection.readProjectionFile(path);
        EXPECT_EQ(projection.createTransformation(), 0);
        Point p{0, 0};
        EXPECT_EQ(convert(p), 0);
        return p;
    };
    const Point inMerc = expected(merc);
    const Point inUtm = expected(utm);

    std::atomic<bool> bDone{false};
    std::atomic<int> nConversions{0};
    std::atomic<int> nBad{0};
    std::thread worker([&] {
        // Runs until the main thread is done and at least one conversion has happened, so the
        // check never passes with nothing converted.
        while (!bDone || nConversions == 0) {
            Point p{0, 0};
            // A failure, or a result matching neither reference within 1e-3, counts as bad.
            const bool bOk = convert(p) == 0
                && ((std::abs(p.a - inMerc.a) < 1e-3 && std::abs(p.b - inMerc.b) < 1e-3)
                    || (std::abs(p.a - inUtm.a) < 1e-3 && std::abs(p.b - inUtm.b) < 1e-3));
            if (!bOk)
                ++nBad;
            ++nConversions;
        }
    });
    for (int i = 0; i < 40; ++i) {
        projection.readProjectionFile(i % 2 ? merc : utm);
        EXPECT_EQ(projection.createTransformation(), 0);
    }
    bDone = true;
    worker.join();
    EXPECT_EQ(nBad, 0) << "of " << nConversions;
}

TEST_F(ProjectionConversion, ConversionFromAnotherThreadWhileReplaced)
{
    TestProjection projection;
    // North 650000000 cm and east 50000000 cm are 6500 km north and 500 km east, converted in
    // whichever projection is loaded.
    convertWhileReplacing(projection, [&](Point& p) { return projection.toGeographic(650000000.0, 50000000.0, &p.a, &p.b); });
    convertWhileReplacing(projection, [&](Point& p) { return projection.toProjected(56.0, 9.5, p.a, p.b); });

    QelProj::CProjection runtime;
    convertWhileReplacing(runtime, [&](Point& p) { return runtime.toProjected(56.0, 9.5, p.a, p.b, true); });
}

// A thread of its own that runs one job at a time, the caller waiting for each.
class Worker {
public:
    // m_thread is declared last, so the mutex, the condition and the flags exist before loop
    // starts using them.
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker()
    {
        // An empty job is the stop request; run waits until loop has seen it, and then the thread
        // is joined.
        run({});
        m_thread.join();
    }
    void run(std::function<void()> fnJob)
    {
        // Blocks until the worker has run the job and cleared m_bPending, so references the job
        // captures stay valid and its writes are visible once run returns.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bStop = !fnJob;
        m_fnJob = std::move(fnJob);
        m_bPending = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return !m_bPending; });
    }

private:
    void loop()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The job runs with the mutex held while run's caller sleeps in wait, so only one job
            // is ever in flight.
            m_cv.wait(lock, [this] { return m_bPending; });
            if (m_bStop) {
                m_bPending = false;
                m_cv.notify_all();
                return;
            }
            m_fnJob();
            m_bPending = false;
            m_cv.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<void()> m_fnJob;
    bool m_bPending = false;
    bool m_bStop = false;
    std::thread m_thread;
};

// Threads that converted before a new transformation convert in the new one from the next point
// on: in both directions, on both objects, each time the projection changes.
TEST_F(ProjectionConversion, EveryThreadFollowsANewTransformation)
{
    const std::string merc = projectionFile(QStringLiteral("follow-merc.txt"), "+proj=merc +datum=WGS84 +units=cm");
    const std::string utm = projectionFile(QStringLiteral("follow-utm.txt"), "+proj=utm +zone=32 +north +datum=WGS84 +units=cm");
    TestProjection projection;
    QelProj::CProjection runtime;
    const std::function<int(Point&)> aConversions[] = {
        [&](Point& p) { return projection.toProjected(56.0, 9.5, p.a, p.b); },
        [&](Point& p) { return projection.toGeographic(650000000.0, 50000000.0, &p.a, &p.b); },
        [&](Point& p) { return runtime.toProjected(56.0, 9.5, p.a, p.b, true); },
    };
    const auto use = [&](const std::string& path) {
        projection.readProjectionFile(path);
        runtime.readProjectionFile(path);
        ASSERT_EQ(projection.createTransformation(), 0);
        ASSERT_EQ(runtime.createTransformation(), 0);
    };
    // The two threads live across all conversions and rounds, so each has already converted in the
    // previous projection when the next one is loaded.
    Worker workers[2];
    for (const auto& convert : aConversions) {
        Point inMerc{0, 0}, inUtm{0, 0};
        use(merc);
        ASSERT_EQ(convert(inMerc), 0);
        use(utm);
        ASSERT_EQ(convert(inUtm), 0);
        // The two projections must give results more than 1 apart, or following the change could
        // not be told from keeping the old transformation.
        ASSERT_GT(std::abs(inMerc.a - inUtm.a) + std::abs(inMerc.b - inUtm.b), 1.0);
        for (int nRound = 0; nRound < 4; ++nRound) {
            const bool bMerc = nRound % 2 == 0;
            // Rounds load merc, utm, merc, utm, so each round replaces the transformation the
            // threads converted in last.
            use(bMerc ? merc : utm);
            const Point& expected = bMerc ? inMerc : inUtm;
            for (Worker& worker : workers) {
                Point p{0, 0};
                int nResult = -1;
                worker.run([&] { nResult = convert(p); });
                EXPECT_EQ(nResult, 0);
                // Exact equality: a thread converting in the current transformation must give the
                // very same result as the main thread did.
                EXPECT_EQ(p.a, expected.a) << "round " << nRound;
                EXPECT_EQ(p.b, expected.b) << "round " << nRound;
            }
        }
    }
}

} // namespace

namespace {

// One thread converting through more objects than it keeps copies for, in turns: each point is
// converted in its own object's projection, never in the one converted last or a dropped copy's.
TEST_F(ProjectionConversion, OneThreadTakingTurnsOverManyObjects)
{
    const std::string merc = projectionFile(QStringLiteral("turns-merc.txt"), "+proj=merc +datum=WGS84 +units=cm");
    const std::string utm = projectionFile(QStringLiteral("turns-utm.txt"), "+proj=utm +zone=32 +north +datum=WGS84 +units=cm");
    // Six objects, even ones Mercator and odd ones UTM zone 32, each with its result taken right
    // after creation.
    constexpr int kObjects = 6;
    std::vector<std::unique_ptr<QelProj::CProjection>> objects;
    std::vector<Point> expected(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(std::make_unique<QelProj::CProjection>());
        objects.back()->readProjectionFile(i % 2 == 0 ? merc : utm);
        ASSERT_EQ(objects.back()->createTransformation(), 0);
        ASSERT_EQ(objects.back()->toProjected(56.0, 9.5, expected[i].a, expected[i].b, true), 0);
    }
    ASSERT_NE(expected[0].a, expected[1].a);
    for (int nRound = 0; nRound < 3; ++nRound) {
        // The order converts through object 5 twice in a row and then jumps back and forth among
        // the objects.
        for (int i : {0, 1, 2, 3, 4, 5, 5, 0, 3, 1, 4, 2}) {
            Point p{0, 0};
            ASSERT_EQ(objects[i]->toProjected(56.0, 9.5, p.a, p.b, true), 0);
            EXPECT_EQ(p.a, expected[i].a) << "object " << i << ", round " << nRound;
            EXPECT_EQ(p.b, expected[i].b) << "object " << i << ", round " << nRound;
        }
        // An object that goes and one made in its place: the new one converts in its own projection.
        objects[2] = std::make_unique<QelProj::CProjection>();
        objects[2]->readProjectionFile(utm);
        ASSERT_EQ(objects[2]->createTransformation(), 0);
        expected[2] = expected[1];
    }
}

} // namespace
