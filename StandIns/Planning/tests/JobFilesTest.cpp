// Job files as other tools write them, opened through the planning stand-in: each is taken into
// the plan (in the plan's projection) or refused with a word that names what is wrong, the plan
// as it was. And the working plan the program keeps: opened again when the library starts, set
// aside and said when it cannot be read.
#include "PlanningLib.h"

#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString kLines = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_");
const QString kJobs = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning");
// The projection as the program writes it: centimetres; plan coordinates are metres.
const char kPlanProjection[] = "+proj=utm +zone=31 +north +approx +units=cm +ellps=WGS84";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What the library says (its refusals and notes go to the log when no box can be shown).
QStringList* s_said = nullptr;
void keepSaid(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (s_said && text.startsWith(QLatin1String("Planning:")))
        s_said->append(text);
}

// The plan as its job text gives it (millimetres): "LINE n" / "POLYGON n" and "HOLE" with their
// points, one object a line of text.
QStringList planText(CPlanningLib& lib, const QString& folder)
{
    const QString path = folder + QStringLiteral("/plan-as-text.asciiplan");
    QFile::remove(path);
    lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + path);
    QStringList objects;
    for (const QByteArray& line : readFile(path).split('\n')) {
        if (line.startsWith("LINE") || line.startsWith("POLYGON"))
            objects << QString::fromLatin1(line);
        else if (line.startsWith("P ") || line.startsWith("HOLE"))
            objects.last() += QLatin1Char(' ') + QString::fromLatin1(line.startsWith("P ") ? line.mid(2) : line);
    }
    return objects;
}

// Coordinates within a centimetre: each number of the two texts.
bool sameWithin(const QStringList& got, const QStringList& expected, double tolerance)
{
    if (got.size() != expected.size())
        return false;
    for (int i = 0; i < got.size(); ++i) {
        const QStringList a = got[i].split(QLatin1Char(' '));
        const QStringList b = expected[i].split(QLatin1Char(' '));
        if (a.size() != b.size())
            return false;
        for (int k = 0; k < a.size(); ++k) {
            bool numberA = false, numberB = false;
            const double x = a[k].toDouble(&numberA), y = b[k].toDouble(&numberB);
            if (numberA != numberB || (numberA ? std::fabs(x - y) > tolerance : a[k] != b[k]))
                return false;
        }
    }
    return true;
}

class JobFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = corvtest::scratchDir() + QStringLiteral("/job-files/")
                   + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // The library's data folder ("ProgramData") is the case's own.
        m_programData = qgetenv("ProgramData");
        qputenv("ProgramData", (m_folder + QStringLiteral("/ProgramData")).toUtf8());
        s_said = &m_said;
        m_previousHandler = qInstallMessageHandler(keepSaid);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        s_said = nullptr;
        qputenv("ProgramData", m_programData);
    }

    QString workingPlan() const { return m_folder + QStringLiteral("/ProgramData/Tavrin Nautic/tqel/plans/_current.asciiplan"); }
    // The save request the program sends after each edit.
    QString saveWorkingPlan() const
    {
        return kJobs + QStringLiteral("___saveas__,JOBNAME=") + QString::fromUtf8(qgetenv("ProgramData"))
               + QStringLiteral("\\Tavrin Nautic\\tqel\\/plans/_current.asciiplan");
    }

    QString m_folder;
    QByteArray m_programData;
    QStringList m_said;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(JobFilesTest, JobsFromOtherToolsAreOpenedRightOrRefusedWithAWord)
{
    const QString projection = m_folder + QStringLiteral("/qel_projv6.txt");
    ASSERT_TRUE(writeFile(projection, QByteArray("<QEL_Projection>\r\nEPSG:4326\r\n") + kPlanProjection + "\r\n"));
    const QByteArray bom("\xEF\xBB\xBF");
    const auto collection = [](const QByteArray& features, const QByteArray& extra = QByteArray()) {
        return R"({"type":"FeatureCollection",)" + extra + R"("features":[)" + features + "]}";
    };
    const auto line = [](const char* coordinates, const char* properties = "{}") {
        return QByteArray(R"({"type":"Feature","geometry":{"type":"LineString","coordinates":)") + coordinates
               + R"(},"properties":)" + properties + "}";
    };
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        QStringList plan;   // opened: the plan it gives; empty: refused
        const char* said;   // what the library says (a note or the refusal's reason); empty: nothing
    };
    const Case cases[] = {
        {"GeoJSON with a byte-order mark", "bom.json", bom + collection(line("[[500010,6200020],[500030,6200040]]", R"({"id":4})")),
         {"LINE 4 500010.000 6200020.000 500030.000 6200040.000"}, ""},
        {"plan text with a byte-order mark", "bom.asciiplan", bom + "ASCIIPLAN 1\nLINE 4\nP 10 20\nP 30 40\nEND\n",
         {"LINE 4 10.000 20.000 30.000 40.000"}, ""},
        {"a .geojson name", "area.geojson", collection(line("[[500000,6200000],[500100,6200000]]")),
         {"LINE 1 500000.000 6200000.000 500100.000 6200000.000"}, ""},
        // A save writes the form the name gives.
        {"GeoJSON under a plan text's name", "area.asciiplan", collection(line("[[500000,6200000],[500100,6200000]]")),
         {"LINE 1 500000.000 6200000.000 500100.000 6200000.000"}, "It is GeoJSON, which a save under its name writes as plan text."},
        {"plan text under a GeoJSON name", "plan.json", "ASCIIPLAN 1\nLINE 4\nP 10 20\nP 30 40\nEND\n",
         {"LINE 4 10.000 20.000 30.000 40.000"}, "It is plan text, which a save under its name writes as GeoJSON."},
        {"a polygon with a hole", "hole.json",
         collection(R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[0,0],[1000,0],[1000,1000],[0,1000],[0,0]],)"
                    R"([[400,400],[600,400],[600,600],[400,600],[400,400]]]},"properties":{}})"),
         {"POLYGON 1 0.000 0.000 1000.000 0.000 1000.000 1000.000 0.000 1000.000 HOLE 400.000 400.000 600.000 400.000 "
          "600.000 600.000 400.000 600.000"},
         ""},
        {"ids 0, null and \"L1\" beside 2", "ids.json",
         collection(line("[[500000,0],[500001,0]]", R"({"id":0})") + "," + line("[[500000,1],[500001,1]]", R"({"id":null})") + ","
                    + line("[[500000,2],[500001,2]]", R"({"id":"L1"})") + "," + line("[[500000,3],[500001,3]]", R"({"id":2})")),
         {"LINE 1 500000.000 0.000 500001.000 0.000", "LINE 2 500000.000 3.000 500001.000 3.000",
          "LINE 3 500000.000 1.000 500001.000 1.000", "LINE 4 500000.000 2.000 500001.000 2.000"},
         "feature 1: property \"id\"\nfeature 2: property \"id\"\nfeature 3: property \"id\""},
        {"longitude and latitude (RFC 7946)", "lonlat.geojson", collection(line("[[3,54.32],[9.51,54.32]]")),
         {"LINE 1 500000.000 6019125.968 923155.819 6038688.564"},
         "converted from longitude and latitude (WGS 84) to the plan's projection "
         "+proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m"},
        {"another UTM zone", "zone32.json",
         collection(line("[[500000,6020000],[500100,6020000]]"),
                    R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32632"}},)"),
         {"LINE 1 889971.638 6036613.202 890071.462 6036621.725"}, "converted from EPSG:32632"},
        {"saved earlier by this program (its projection said centimetres)", "earlier.json",
         collection(line("[[500000,6200000],[500100,6200100]]", R"({"id":7,"kind":"line","active":false})"),
                    R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}},)"
                    R"("projection":"+proj=utm +zone=31 +north +approx +units=cm +ellps=WGS84",)"),
         {"LINE 7 500000.000 6200000.000 500100.000 6200100.000"}, ""},
        {"written by python's json module", "python.geojson",
         readFile(qEnvironmentVariable("CORV_SOURCE_DIR") + QStringLiteral("/StandIns/Planning/tests/jobs/python_json.geojson")),
         {"LINE 1 500000.000 6019125.968 923155.819 6038688.564"}, "feature 2: a Point is no line or polygon"},
        // 500000 m and 6200000 m in feet: a projection's units are honoured.
        {"a projection in feet", "feet.geojson",
         collection(line("[[1640419.94750656,20341207.34908136],[1640419.94750656,20341535.43307087]]"),
                    R"("projection":"+proj=utm +zone=31 +north +ellps=WGS84 +units=ft",)"),
         {"LINE 1 500000.000 6200000.000 500000.000 6200100.000"},
         "converted from +proj=utm +zone=31 +north +ellps=WGS84 +units=ft to the plan's projection"},
        {"a projection in US survey feet", "us-feet.geojson",
         collection(line("[[1640416.66666667,20341166.66666667],[1640744.75,20341166.66666667]]"),
                    R"("projection":"+proj=utm +zone=31 +north +ellps=WGS84 +units=us-ft",)"),
         {"LINE 1 500000.000 6200000.000 500100.000 6200000.000"},
         "converted from +proj=utm +zone=31 +north +ellps=WGS84 +units=us-ft to the plan's projection"},
        {"a projection in units PROJ does not know", "furlongs.json",
         collection(line("[[2485,30820],[2486,30820]]"), R"("projection":"+proj=utm +zone=31 +north +ellps=WGS84 +units=furlong",)"),
         {}, "its coordinates are in +proj=utm +zone=31 +north +ellps=WGS84 +units=furlong, the plan's in "},
        {"a coordinate system PROJ does not know", "unknown.json",
         collection(line("[[0,0],[1,0]]"), R"("crs":{"type":"name","properties":{"name":"EPSG:999999"}},)"), {},
         "its coordinates are in EPSG:999999, the plan's in +proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m: "
         "EPSG:999999 is no coordinate system PROJ knows."},
        {"points only", "points.json",
         collection(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[3,54]},"properties":{}})"), {},
         "feature 1: a Point is no line or polygon: the file holds no line or polygon"},
        {"damaged coordinates", "damaged.json", collection(line("[[0,0],[1,0]]") + "," + line(R"([[0,0],["x",1]])")), {},
         "feature 2: bad coordinates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPlanningLib lib;
        lib.Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(projection));
        lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,1,2,3,4"));
        const QStringList before = planText(lib, m_folder);
        const QString path = m_folder + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_TRUE(writeFile(path, c.bytes));
        m_said.clear();
        lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + path);
        const QStringList plan = planText(lib, m_folder);
        const QString said = m_said.join(QLatin1Char('\n'));
        if (c.plan.isEmpty()) {
            EXPECT_EQ(plan, before) << "a refused job leaves the plan as it was";
            EXPECT_TRUE(said.contains(QStringLiteral("Job %1 refused: %2").arg(path, QLatin1String(c.said)))) << said.toStdString();
        } else {
            EXPECT_TRUE(sameWithin(plan, c.plan, 0.002)) << plan.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(said.isEmpty(), *c.said == 0) << said.toStdString();
            EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
        }
    }
}

// Saved over, a GeoJSON job from another tool keeps each feature's properties the plan does not
// use (its name, its own data); the plan's own (id, kind, active, runtime) are the plan's. The
// parts of a Multi geometry each keep their feature's.
TEST_F(JobFilesTest, SavedOverAJobFromAnotherToolKeepsItsProperties)
{
    const QString path = m_folder + QStringLiteral("/route.geojson");
    ASSERT_TRUE(writeFile(path, R"({"type":"FeatureCollection","features":[
        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0],[100,0]]},
         "properties":{"name":"Line A","id":"L1","kind":"route","survey":{"block":3,"legs":[1,2]}}},
        {"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[0,50],[100,50]],[[0,60],[100,60]]]},
         "properties":{"name":"Pair","note":null}},
        {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[0,0],[100,0],[100,100],[0,0]]]},
         "properties":{"name":"Area","fill":"#00ff00","runtime":"speed 5"}}]})"));
    CPlanningLib lib;
    lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + path);
    lib.selectPlanObject(1);
    lib.Planning_request(kLines + QStringLiteral("__reverseLine__"));
    lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + path);

    const QJsonArray features = QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("features")).toArray();
    std::map<int, QJsonObject> saved;
    for (const QJsonValue& feature : features) {
        const QJsonObject properties = feature.toObject().value(QStringLiteral("properties")).toObject();
        saved[properties.value(QStringLiteral("id")).toInt()] = properties;
    }
    const std::map<int, QJsonObject> expected{
        {1, QJsonObject{{"id", 1}, {"kind", "line"}, {"active", false}, {"name", "Line A"},
                        {"survey", QJsonObject{{"block", 3}, {"legs", QJsonArray{1, 2}}}}}},
        {2, QJsonObject{{"id", 2}, {"kind", "line"}, {"active", false}, {"name", "Pair"}, {"note", QJsonValue::Null}}},
        {3, QJsonObject{{"id", 3}, {"kind", "line"}, {"active", false}, {"name", "Pair"}, {"note", QJsonValue::Null}}},
        {4, QJsonObject{{"id", 4}, {"kind", "polygon"}, {"active", false}, {"name", "Area"}, {"fill", "#00ff00"}, {"runtime", "speed 5"}}},
    };
    EXPECT_EQ(saved, expected) << readFile(path).toStdString();
    EXPECT_EQ(planText(lib, m_folder).first().toStdString(), "LINE 1 100.000 0.000 0.000 0.000") << "the edit is saved";
}

// A plan saved as GeoJSON says what its numbers are: metres in the plan's projection.
TEST_F(JobFilesTest, GeoJsonSavedNamesItsNumbersInMetres)
{
    const QString projection = m_folder + QStringLiteral("/qel_projv6.txt");
    ASSERT_TRUE(writeFile(projection, QByteArray("<QEL_Projection>\r\nEPSG:4326\r\n") + kPlanProjection + "\r\n"));
    CPlanningLib lib;
    lib.Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(projection));
    lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500000,6200000,500100,6200100"));
    const QString path = m_folder + QStringLiteral("/saved.geojson");
    lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + path);
    const QByteArray saved = readFile(path);
    EXPECT_TRUE(saved.contains(R"("projection": "+proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m")")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("units=cm"));
}

// The working plan the program saves after each edit is the plan the next start of the library
// opens, active line and all; a new line then joins it.
TEST_F(JobFilesTest, WorkingPlanIsOpenedAgainAtTheStart)
{
    auto first = std::make_unique<CPlanningLib>();
    first->newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,0,0,100,0"));
    first->newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,0,50,100,50"));
    first->newPolygonArrived(QStringLiteral("$TVGPL_NEW_POLYGON,-10,-10,110,-10,110,60"));
    first->selectPlanObject(2);
    first->Planning_request(kLines + QStringLiteral("__activateLine__"));
    first->resetSelections();
    first->Planning_request(saveWorkingPlan());
    const QStringList plan = planText(*first, m_folder);
    ASSERT_EQ(plan.size(), 3);
    first.reset();

    CPlanningLib again;
    QSignalSpy notified(&again, &CPlanningLib::sigNotifyGUI);
    EXPECT_EQ(planText(again, m_folder), plan);
    EXPECT_EQ(again.m_nActiveLine, 2);
    EXPECT_EQ(again.m_nActiveLineHeading, 9000);
    // The program hears of the active line once it listens.
    ASSERT_TRUE(corvtest::waitUntil([&] { return !notified.isEmpty(); }, 5000));
    EXPECT_EQ(notified.first().first().toString(), QStringLiteral("ACTIVATE:2"));
    EXPECT_TRUE(m_said.isEmpty()) << m_said.join(QLatin1Char('\n')).toStdString();

    again.newDremmLine({0, 100, 0, 100, 100, 0}, 0);
    again.Planning_request(saveWorkingPlan());
    EXPECT_EQ(planText(again, m_folder).size(), 4);
    EXPECT_EQ(readFile(workingPlan()).count("LINE "), 3);
}

// The working plan keeps its projection beside it ("_current.projection"; the plan text stays as
// earlier readers take it). Drawn in UTM zone 31, it is placed where it was on the earth when the
// library starts, or is told, with the survey in zone 32, and says so; one saved before its
// projection was kept is taken as it stands; one that cannot be placed is set aside, with a word.
TEST_F(JobFilesTest, AWorkingPlanFromAnotherZoneLiesWhereItWasPlanned)
{
    const QString dataFolder = m_folder + QStringLiteral("/ProgramData/Tavrin Nautic/tqel");
    const QString startProjection = dataFolder + QStringLiteral("/qel_projv6.txt");
    const QString zone32 = m_folder + QStringLiteral("/zone32.txt");
    const auto projectionFile = [](int zone) {
        return QByteArray("<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=") + QByteArray::number(zone)
               + " +north +approx +units=cm +ellps=WGS84\r\n";
    };
    ASSERT_TRUE(writeFile(zone32, projectionFile(32)));
    const QString sidecar = dataFolder + QStringLiteral("/plans/_current.projection");
    // Around the live feed's survey, in zone 31, and the same places in zone 32.
    const QStringList zone31Plan{"LINE 1 500000.000 6700000.000 500100.000 6700100.000",
                                 "POLYGON 2 500000.000 6700000.000 500100.000 6700100.000 499000.000 6699000.000"};
    const QStringList zone32Plan{"LINE 1 170060.370 6715046.925 170169.204 6715137.526",
                                 "POLYGON 2 170060.370 6715046.925 170169.204 6715137.526 168972.030 6714140.903"};
    struct Case {
        const char* name;
        bool sidecarKept;      // false: saved before the projection was kept
        const char* sidecarText; // replaces the kept one when given
        bool toldLater;        // zone 32 comes with $NEW_PROJECTION_PATH after the start
        QStringList plan;
        const char* said;
    };
    const Case cases[] = {
        {"started in zone 32", true, nullptr, false, zone32Plan, "converted to it and lie where they were planned"},
        {"told of zone 32 once running", true, nullptr, true, zone32Plan, "converted to it and lie where they were planned"},
        {"saved before its projection was kept", false, nullptr, false, zone31Plan, ""},
        {"saved before its projection was kept, told of zone 32 once running", false, nullptr, true, zone31Plan, ""},
        {"in a projection PROJ does not know", true, "+proj=nonsense +units=m", false, {}, "cannot be placed in the projection in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataFolder + QStringLiteral("/plans")).removeRecursively();
        ASSERT_TRUE(writeFile(startProjection, projectionFile(31)));
        {
            CPlanningLib first;
            first.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500000,6700000,500100,6700100"));
            first.newPolygonArrived(QStringLiteral("$TVGPL_NEW_POLYGON,500000,6700000,500100,6700100,499000,6699000"));
            first.Planning_request(saveWorkingPlan());
        }
        EXPECT_EQ(readFile(sidecar), "+proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m\n");
        // Earlier readers take the plan text as it was.
        EXPECT_TRUE(readFile(workingPlan()).startsWith("ASCIIPLAN 1\nLINE 1\nP 500000.000 6700000.000\n"));
        if (!c.sidecarKept) {
            ASSERT_TRUE(QFile::remove(sidecar));
        }
        if (c.sidecarText) {
            ASSERT_TRUE(writeFile(sidecar, c.sidecarText));
        }
        if (!c.toldLater) {
            ASSERT_TRUE(writeFile(startProjection, projectionFile(32)));
        }
        m_said.clear();
        CPlanningLib again;
        if (c.toldLater) {
            EXPECT_TRUE(m_said.isEmpty()) << m_said.join(QLatin1Char('\n')).toStdString();
            again.Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(zone32));
        }
        const QString said = m_said.join(QLatin1Char('\n'));
        EXPECT_TRUE(sameWithin(planText(again, m_folder), c.plan, 0.002)) << planText(again, m_folder).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(said.isEmpty(), *c.said == 0) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
        if (c.plan == zone32Plan) {
            // Saved as placed, so the next start has nothing to convert.
            EXPECT_EQ(readFile(sidecar), "+proj=utm +zone=32 +north +approx +ellps=WGS84 +units=m\n");
            EXPECT_TRUE(readFile(workingPlan()).contains("P 170060.370 6715046.925\n"));
        }
        if (c.plan.isEmpty()) {
            // Set aside with what it was drawn in, named in the word.
            const QStringList aside =
                QDir(dataFolder + QStringLiteral("/plans")).entryList({QStringLiteral("_current-unplaced-*.asciiplan")}, QDir::Files);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(said.contains(aside.first())) << said.toStdString();
            EXPECT_TRUE(readFile(dataFolder + QStringLiteral("/plans/") + aside.first()).contains("P 500000.000 6700000.000\n"));
        }
        if (!c.sidecarKept) {
            // Kept from its next save on, in the projection then in use.
            again.Planning_request(saveWorkingPlan());
            EXPECT_EQ(readFile(sidecar), "+proj=utm +zone=32 +north +approx +ellps=WGS84 +units=m\n");
        }
    }

    // A plan begun empty is drawn in the projection in use: told of zone 32 before it was ever
    // saved, it moves with it.
    QDir(dataFolder + QStringLiteral("/plans")).removeRecursively();
    ASSERT_TRUE(writeFile(startProjection, projectionFile(31)));
    CPlanningLib fresh;
    fresh.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500000,6700000,500100,6700100"));
    fresh.Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(zone32));
    EXPECT_TRUE(sameWithin(planText(fresh, m_folder), {zone32Plan.first()}, 0.002))
        << planText(fresh, m_folder).join(QLatin1Char('\n')).toStdString();
}

// A job saved as plan text keeps its projection beside it ("<name>.projection", the plan text as
// earlier readers take it). Opened once the survey is in zone 32, a job saved in zone 31 is placed
// where it was on the earth and that is said; one without its projection beside it (saved before
// it was kept, or by another tool, or saved over where no projection was known) is taken as it
// stands; one whose projection cannot be placed is refused naming both, the plan as it was.
TEST_F(JobFilesTest, APlanTextJobKeepsItsProjectionBesideIt)
{
    const QString dataFolder = m_folder + QStringLiteral("/ProgramData/Tavrin Nautic/tqel");
    const auto projectionFile = [](int zone) {
        return QByteArray("<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=") + QByteArray::number(zone)
               + " +north +approx +units=cm +ellps=WGS84\r\n";
    };
    const QString zone32 = m_folder + QStringLiteral("/zone32.txt");
    ASSERT_TRUE(writeFile(zone32, projectionFile(32)));
    const QString job = m_folder + QStringLiteral("/shift.asciiplan");
    const QString beside = m_folder + QStringLiteral("/shift.projection");
    // As in the working plan's case: the same places in zone 31 and in zone 32.
    const QStringList zone31Plan{"LINE 1 500000.000 6700000.000 500100.000 6700100.000"};
    const QStringList zone32Plan{"LINE 1 170060.370 6715046.925 170169.204 6715137.526"};
    struct Case {
        const char* name;
        const char* besideText; // replaces the projection kept beside the job; "": none
        bool savedOverUnknown;  // then saved over by a library that knows no projection
        QStringList plan;       // empty: refused
        const char* said;
    };
    const Case cases[] = {
        {"saved in zone 31", nullptr, false, zone32Plan,
         "It is in another projection: its coordinates were converted from +proj=utm +zone=31 +north +approx +ellps=WGS84 "
         "+units=m to the plan's projection +proj=utm +zone=32 +north +approx +ellps=WGS84 +units=m."},
        {"no projection beside it", "", false, zone31Plan, ""},
        {"saved over where no projection is known", nullptr, true, zone31Plan, ""},
        {"in a projection PROJ does not know", "+proj=nonsense +units=m\n", false, {},
         "its coordinates are in +proj=nonsense +units=m, the plan's in +proj=utm +zone=32 +north +approx +ellps=WGS84 "
         "+units=m: +proj=nonsense +units=m is no coordinate system PROJ knows."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No working plan of the case before (the survey's zone saved it).
        QDir(dataFolder + QStringLiteral("/plans")).removeRecursively();
        ASSERT_TRUE(writeFile(dataFolder + QStringLiteral("/qel_projv6.txt"), projectionFile(31)));
        CPlanningLib lib;
        lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500000,6700000,500100,6700100"));
        lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + job);
        EXPECT_EQ(readFile(beside), "+proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m\n");
        EXPECT_TRUE(readFile(job).startsWith("ASCIIPLAN 1\nLINE 1\nP 500000.000 6700000.000\n"));
        if (c.besideText && *c.besideText == 0) {
            ASSERT_TRUE(QFile::remove(beside));
        } else if (c.besideText) {
            ASSERT_TRUE(writeFile(beside, c.besideText));
        }
        if (c.savedOverUnknown) {
            // No projection file in the data folder and none named: the zone 31 kept beside the
            // job from its earlier save would say what these numbers are not known to be.
            ASSERT_TRUE(QFile::remove(dataFolder + QStringLiteral("/qel_projv6.txt")));
            CPlanningLib unknown;
            unknown.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500000,6700000,500100,6700100"));
            unknown.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + job);
            EXPECT_TRUE(readFile(job).startsWith("ASCIIPLAN 1\nLINE 1\nP 500000.000 6700000.000\n"));
            EXPECT_FALSE(QFileInfo::exists(beside)) << readFile(beside).toStdString();
        }
        // The survey comes in zone 32: the plan follows it; another line is drawn there.
        lib.Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(zone32));
        lib.Planning_request(kJobs + QStringLiteral("___clearJob__"));
        lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,1,2,3,4"));
        const QStringList before = planText(lib, m_folder);
        m_said.clear();
        lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + job);
        const QStringList plan = planText(lib, m_folder);
        const QString said = m_said.join(QLatin1Char('\n'));
        if (c.plan.isEmpty()) {
            EXPECT_EQ(plan, before) << "a refused job leaves the plan as it was";
            EXPECT_TRUE(said.contains(QStringLiteral("Job %1 refused: %2").arg(job, QLatin1String(c.said)))) << said.toStdString();
            continue;
        }
        EXPECT_TRUE(sameWithin(plan, c.plan, 0.002)) << plan.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(said.isEmpty(), *c.said == 0) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
        // Saved again, the job keeps the projection it is in now.
        lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + job);
        EXPECT_EQ(readFile(beside), "+proj=utm +zone=32 +north +approx +ellps=WGS84 +units=m\n");
    }
}

// A job refused while the program listens for refusals is left to it (it says the refusal where
// the job was chosen); a job opened says nothing there. Likewise the note on a job opened other
// than as its file holds it (a feature left out) goes to a program that listens for it, after
// the plan is opened; a job read whole gives none.
TEST_F(JobFilesTest, ARefusedJobGoesToAProgramThatListens)
{
    const QString damaged = m_folder + QStringLiteral("/damaged.asciiplan");
    const QString good = m_folder + QStringLiteral("/good.asciiplan");
    const QString inPart = m_folder + QStringLiteral("/route.geojson");
    ASSERT_TRUE(writeFile(damaged, "ASCIIPLAN 1\nLINE 3\nP 0 x\nEND\n"));
    ASSERT_TRUE(writeFile(good, "ASCIIPLAN 1\nLINE 3\nP 0 0\nP 1 1\nEND\n"));
    ASSERT_TRUE(writeFile(inPart, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                                  R"("geometry":{"type":"LineString","coordinates":[[500000,6200000],[500100,6200000]]}},)"
                                  R"({"type":"Feature","properties":{"name":"WP1"},)"
                                  R"("geometry":{"type":"Point","coordinates":[500050,6200010]}}]})"));
    CPlanningLib lib;
    QSignalSpy refused(&lib, &CPlanningLib::sigRefused);
    QStringList altered;
    bool openedWhenSaid = false;
    QObject::connect(&lib, &CPlanningLib::sigJobAltered, [&](const QString& text) {
        altered << text;
        openedWhenSaid = lib.isPlanObject(1) == 0;
    });
    lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + damaged);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().at(0).toString(), QStringLiteral("Job %1 refused: line 3: bad point").arg(damaged));
    EXPECT_TRUE(refused.first().at(1).toStringList().isEmpty());
    lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + good);
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(lib.isPlanObject(3), 0);
    EXPECT_TRUE(altered.isEmpty());
    lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + inPart);
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(altered, QStringList{QStringLiteral("Job %1 opened.\nLeft out (a plan holds lines and polygons):\n"
                                                  "feature 2: a Point is no line or polygon")
                                       .arg(inPart)});
    EXPECT_TRUE(openedWhenSaid);
}

// Another tool's route in the plan's own zone that holds more than a plan keeps (depths, members
// of the collection, a feature or its geometry the plan does not read, an id or kind it gives
// otherwise, a Multi geometry, which the plan writes as a feature a part) is opened with a note
// that names what is left behind, so the program asks before it writes over it. The file the plan
// then writes is read whole; so is a file of only what the plan keeps, which is written back with
// its own geometries. More than 20 features are named by their count.
TEST_F(JobFilesTest, AJobHoldingMoreThanThePlanKeepsNamesWhatItLeavesBehind)
{
    const QString projection = m_folder + QStringLiteral("/qel_projv6.txt");
    ASSERT_TRUE(writeFile(projection, QByteArray("<QEL_Projection>\r\nEPSG:4326\r\n") + kPlanProjection + "\r\n"));
    const QByteArray utm31(R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}},)");
    // The route: one line in zone 31; members go before the feature's or the collection's own.
    const auto route = [&utm31](const QByteArray& collectionMembers, const QByteArray& featureMembers,
                                const QByteArray& properties = R"({"name":"Line 1"})",
                                const QByteArray& coordinates = "[[500000,6017000],[500600,6017000]]",
                                const QByteArray& geometryMembers = QByteArray()) {
        return R"({"type":"FeatureCollection",)" + utm31 + collectionMembers + R"("features":[{"type":"Feature",)" + featureMembers
               + R"("properties":)" + properties + R"(,"geometry":{)" + geometryMembers + R"("type":"LineString","coordinates":)"
               + coordinates + "}}]}";
    };
    // The route's one feature of another geometry.
    const auto shaped = [&utm31](const char* type, const QByteArray& coordinates, const QByteArray& properties = "{}",
                                 const QByteArray& featureMembers = QByteArray()) {
        return R"({"type":"FeatureCollection",)" + utm31 + R"("features":[{"type":"Feature",)" + featureMembers + R"("properties":)"
               + properties + R"(,"geometry":{"type":")" + type + R"(","coordinates":)" + coordinates + "}}]}";
    };
    const QByteArray square("[[500000,6017000],[500600,6017000],[500600,6017600],[500000,6017000]]");
    const QByteArray farSquare("[[501000,6017000],[501600,6017000],[501600,6017600],[501000,6017000]]");
    QByteArray manyFeatures = R"({"type":"FeatureCollection",)" + utm31 + R"("features":[)";
    for (int i = 0; i < 25; ++i)
        manyFeatures += QByteArray(i ? "," : "") + R"({"type":"Feature","bbox":[0,0,1,1],"properties":{},)"
                        + R"("geometry":{"type":"LineString","coordinates":[[500000,)" + QByteArray::number(6017000 + i) + "],[500600,"
                        + QByteArray::number(6017000 + i) + "]]}}";
    manyFeatures += "]}";
    QStringList manyNamed;
    for (int i = 1; i <= 20; ++i)
        manyNamed << QStringLiteral("feature %1: \"bbox\"").arg(i);
    manyNamed << QStringLiteral("and 5 more");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList leftBehind;
        QStringList partsTaken = {}; // both empty: read whole
    };
    const Case cases[] = {
        {"depths as a third coordinate", route({}, {}, R"({"name":"Line 1"})", "[[500000,6017000,-35.5],[500600,6017000,-36.25]]"),
         {"feature 1: coordinates beyond east and north (heights, depths)"}},
        {"a fourth coordinate on one point", route({}, {}, "{}", "[[500000,6017000],[500600,6017000,-36.25,7]]"),
         {"feature 1: coordinates beyond east and north (heights, depths)"}},
        {"the collection's name", route(R"("name":"survey_lines_2026",)", {}), {"the collection's \"name\""}},
        {"the collection's bbox and name", route(R"("name":"survey_lines_2026","bbox":[500000,6017000,500600,6017000],)", {}),
         {"the collection's \"bbox\", \"name\""}},
        {"a feature's bbox", route({}, R"("bbox":[500000,6017000,500600,6017000],)"), {"feature 1: \"bbox\""}},
        {"a foreign member of a feature", route({}, R"("title":"Line A",)"), {"feature 1: \"title\""}},
        {"a foreign member of the geometry", route({}, {}, "{}", "[[500000,6017000],[500600,6017000]]", R"("bbox":[0,0,1,1],)"),
         {"feature 1: geometry \"bbox\""}},
        {"a feature's id that is no plan number", route({}, R"("id":"road 7",)"), {"feature 1: \"id\""}},
        {"a property id that is no plan number", route({}, {}, R"({"id":"L1"})"), {"feature 1: property \"id\""}},
        {"a kind of another tool", route({}, {}, R"({"kind":"route"})"), {"feature 1: property \"kind\""}},
        {"an empty runtime text", route({}, {}, R"({"runtime":""})"), {"feature 1: property \"runtime\" (empty)"}},
        {"properties that are no object", route({}, {}, R"("Line 1")"), {"feature 1: \"properties\" (not an object)"}},
        {"a collection member named with a byte-order mark", route("\"\xEF\xBB\xBF" "features\":[],", {}),
         {"the collection's \"\\ufefffeatures\""}},
        {"a feature's member named with byte-order marks", route({}, R"("\ufeff\ufeffid":1,)"), {"feature 1: \"\\ufeff\\ufeffid\""}},
        {"twenty-five features with a bbox each", manyFeatures, manyNamed},
        {"a MultiLineString of one part", shaped("MultiLineString", "[[[500000,6017000],[500600,6017000]]]", R"({"name":"route A"})"),
         {}, {"feature 1: a MultiLineString of one part, taken as a line; a save writes it as a LineString feature"}},
        {"a MultiLineString of two parts",
         shaped("MultiLineString", "[[[500000,6017000],[500600,6017000]],[[500000,6017100],[500600,6017100]]]", R"({"name":"route A"})"),
         {}, {"feature 1: a MultiLineString, its 2 parts taken as 2 separate lines; a save writes them as 2 LineString features"}},
        {"a MultiPolygon of one part", shaped("MultiPolygon", "[[" + square + "]]"), {}, {"feature 1: a MultiPolygon of one part, taken as a polygon; a save writes it as a Polygon feature"}},
        {"a MultiPolygon of two parts", shaped("MultiPolygon", "[[" + square + "],[" + farSquare + "]]"),
         {}, {"feature 1: a MultiPolygon, its 2 parts taken as 2 separate polygons; a save writes them as 2 Polygon features"}},
        {"a MultiLineString of two parts with the plan's number and a bbox",
         shaped("MultiLineString", "[[[500000,6017000],[500600,6017000]],[[500000,6017100],[500600,6017100]]]",
                R"({"id":1})", R"("id":1,"bbox":[500000,6017000,500600,6017100],)"),
         {"feature 1: \"bbox\""},
         {"feature 1: a MultiLineString, its 2 parts taken as 2 separate lines; a save writes them as 2 LineString features"}},
        {"a polygon", shaped("Polygon", "[" + square + "]"), {}},
        {"only what the plan keeps", route(R"("projection":"+proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m",)", R"("id":3,)",
                                           R"({"id":3,"kind":"line","active":true,"runtime":"speed 5","name":"Line 1"})"),
         {}},
        {"no properties", route({}, {}, "null"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPlanningLib lib;
        lib.Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(projection));
        QStringList notes;
        QObject::connect(&lib, &CPlanningLib::sigJobAltered, [&notes](const QString& text) { notes << text; });
        const QString path = m_folder + QStringLiteral("/route.geojson");
        ASSERT_TRUE(writeFile(path, c.bytes));
        lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + path);
        const QStringList plan = planText(lib, m_folder);
        ASSERT_FALSE(plan.isEmpty()) << m_said.join(QLatin1Char('\n')).toStdString();
        const bool bWhole = c.leftBehind.isEmpty() && c.partsTaken.isEmpty();
        if (bWhole) {
            EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
        } else {
            QString strSaid = QStringLiteral("Job %1 opened.").arg(path);
            if (!c.partsTaken.isEmpty())
                strSaid += QStringLiteral("\nMulti geometries (a plan holds each part as a line or polygon of its own):\n")
                           + c.partsTaken.join(QLatin1Char('\n'));
            if (!c.leftBehind.isEmpty())
                strSaid += QStringLiteral("\nLeft out (a plan holds lines and polygons):\n") + c.leftBehind.join(QLatin1Char('\n'));
            EXPECT_EQ(notes, QStringList{strSaid});
        }
        // Written over (as the operator may choose to), the file is the plan's and read whole;
        // one read whole keeps its features, each of its geometry.
        lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + path);
        const auto geometries = [](const QByteArray& json) {
            QJsonArray list;
            for (const QJsonValue& feature : QJsonDocument::fromJson(json).object().value(QStringLiteral("features")).toArray())
                list.append(feature.toObject().value(QStringLiteral("geometry")));
            return list;
        };
        if (bWhole) {
            EXPECT_EQ(geometries(readFile(path)), geometries(c.bytes)) << readFile(path).toStdString();
        }
        notes.clear();
        lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + path);
        EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(planText(lib, m_folder), plan);
    }
}

// Names that differ from the plan's own properties only by byte-order marks (raw or escaped, one
// or two) are another tool's properties: opened, saved over and opened again three times, the plan
// stays the plan the first opening gave (number, activation, runtime text, kind), each saved file
// opens, and each save writes what the one before wrote, the marked name with its marks. Beside
// them the plain names (the plain "id" is given twice: the later one counts), a mark after the
// name and zero-width spaces.
TEST_F(JobFilesTest, NamesHoldingByteOrderMarksKeepThePlanOverSavesAndOpens)
{
    const QByteArray raw("\xEF\xBB\xBF");
    const QByteArray escaped("\\ufeff");
    const QByteArray zeroWidth("\xE2\x80\x8B");
    // The name's bytes as the plan writes them (UTF-8, unescaped).
    const auto asWritten = [&](QByteArray bytes) { return bytes.replace(escaped, raw).replace("\\u200b", zeroWidth); };
    struct Marks {
        const char* name;
        QByteArray before; // the bytes before the name
        QByteArray after;  // and after it
        int count;         // the marks the name holds
    };
    const Marks marks[] = {
        {"plain", {}, {}, 0},
        {"one raw mark", raw, {}, 1},
        {"one escaped mark", escaped, {}, 1},
        {"two raw marks", raw + raw, {}, 2},
        {"two escaped marks", escaped + escaped, {}, 2},
        {"a raw and an escaped mark", raw + escaped, {}, 2},
        {"an escaped and a raw mark", escaped + raw, {}, 2},
        {"a raw mark after the name", {}, raw, 1},
        {"a raw zero-width space", zeroWidth, {}, 1},
        {"an escaped zero-width space and a raw mark", "\\u200b" + raw, {}, 2},
    };
    struct Key {
        const char* name;
        const char* value;       // of the marked name on line 1 (line 2 is active)
        const char* plainValue;  // of the plain name, so that the file opens
        const char* plainLine1;  // what the plain name makes of line 1's header
    };
    const Key keys[] = {
        {"active", "true", "true", "LINE 1 ACTIVE"},
        {"active", R"("yes")", "false", "LINE 1"},
        {"id", "7", "7", "LINE 7"},
        {"runtime", R"("from another tool")", R"("from another tool")", "LINE 1\nRT from%20another%20tool"},
        {"kind", R"("polygon")", R"("line")", "LINE 1"},
    };
    // One row; a refusal ends the row only.
    const auto row = [&](const Key& key, const Marks& m) {
        const bool plain = m.count == 0;
        const QByteArray name = m.before + key.name + m.after;
        const QByteArray line1 = R"({"type":"Feature","properties":{"id":1,")" + name + "\":" + (plain ? key.plainValue : key.value)
                                 + R"(},"geometry":{"type":"LineString","coordinates":[[500000,6200000],[500100,6200000]]}})";
        // Line 2 is active unless the plain name activates line 1.
        const QByteArray line2 = QByteArray(R"({"type":"Feature","properties":{"id":2,"active":)")
                                 + (plain && QByteArray(key.name) == "active" ? "false" : "true")
                                 + R"(},"geometry":{"type":"LineString","coordinates":[[500000,6200050],[500100,6200050]]}})";
        const QString path = m_folder + QStringLiteral("/marks.geojson");
        ASSERT_TRUE(writeFile(path, R"({"type":"FeatureCollection","features":[)" + line1 + "," + line2 + "]}"));
        CPlanningLib lib;
        QSignalSpy refused(&lib, &CPlanningLib::sigRefused);
        const QString text = m_folder + QStringLiteral("/plan.asciiplan");
        const auto planOf = [&] {
            lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + text);
            return QString::fromUtf8(readFile(text));
        };
        lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + path);
        ASSERT_TRUE(refused.isEmpty()) << refused.first().first().toString().toStdString();
        const QString plan = planOf();
        const QString header = plain ? QLatin1String(key.plainLine1) : QStringLiteral("LINE 1");
        EXPECT_TRUE(plan.contains(QLatin1Char('\n') + header + QStringLiteral("\nP 500000.000 6200000.000\n"))) << plan.toStdString();
        EXPECT_TRUE(plan.contains(plain && QByteArray(key.name) == "active" ? "\nLINE 2\nP" : "\nLINE 2 ACTIVE\nP"))
            << plan.toStdString();
        QByteArray saved;
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + path);
            const QByteArray written = readFile(path);
            if (!plain) {
                EXPECT_TRUE(written.contains('"' + asWritten(m.before) + key.name + asWritten(m.after) + '"'))
                    << written.toStdString();
            }
            if (round > 1) {
                EXPECT_EQ(written, saved);
            }
            saved = written;
            lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + path);
            ASSERT_TRUE(refused.isEmpty()) << refused.first().first().toString().toStdString();
            EXPECT_EQ(planOf(), plan);
        }
    };
    for (const Key& key : keys) {
        for (const Marks& m : marks) {
            SCOPED_TRACE(std::string(key.name) + " " + key.value + ", " + m.name);
            row(key, m);
        }
    }
}

// A working plan that cannot be read is not saved over: it is set aside under a name of its own,
// the library says so and starts empty, and the next save writes a new working plan beside it.
TEST_F(JobFilesTest, AnUnreadableWorkingPlanIsSetAsideAndSaid)
{
    const QByteArray damaged("ASCIIPLAN 1\nLINE 3\nP 0 x\nP 1 1\nEND\n");
    ASSERT_TRUE(writeFile(workingPlan(), damaged));
    CPlanningLib lib;
    EXPECT_TRUE(planText(lib, m_folder).isEmpty());
    const QDir plans(QFileInfo(workingPlan()).absolutePath());
    const QStringList aside = plans.entryList({QStringLiteral("_current-unread-*.asciiplan")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << plans.entryList().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(plans.filePath(aside.first())), damaged);
    const QString said = m_said.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QLatin1String("cannot be read (line 3: bad point)"))) << said.toStdString();
    EXPECT_TRUE(said.contains(aside.first())) << said.toStdString();

    lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,0,0,100,0"));
    lib.Planning_request(saveWorkingPlan());
    EXPECT_TRUE(readFile(workingPlan()).startsWith("ASCIIPLAN 1\nLINE 1\n"));
    EXPECT_EQ(readFile(plans.filePath(aside.first())), damaged);
}
