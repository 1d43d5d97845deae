// The planning stand-in draws its plan in the viewer server's view.
#include "PlanningLib.h"

#include "OrlexQtClient/MessageClient.h"
#include "orlex_standin/control.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Line edits are sent as this prefix with a command name appended straight after it, as in kLines
// + "__activateLine__"; job requests are built the same way from kJobs.
const QString kLines = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_");
const QString kJobs = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning");

// Returns an empty array when the file cannot be opened, so a missing job file makes
// QJsonDocument::fromJson fail and the parse-error assertion reports it.
QByteArray readFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each plan object's points as the library gives them, by number.
std::map<int, std::vector<float>> planPoints(const CPlanningLib& lib)
{
    // operator[] inserts an empty vector for getPoints to fill; numbers whose getPoints call
    // returns false are erased again, so the map holds only numbers the library has an object for,
    // and runtime text is discarded.
    std::map<int, std::vector<float>> points;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
        QString strRuntime;
        if (lib.getPoints(static_cast<std::uint64_t>(n), points[n], strRuntime))
            continue;
        points.erase(n);
    }
    return points;
}

// Searches only the level at index nLevel and returns the first field object whose "id" matches,
// or an empty object when none does, so lookups along a path that is absent end in empty arrays
// rather than failing.
QJsonObject fieldOf(const QJsonArray& levels, int nLevel, int nId)
{
    for (const QJsonValue& value : levels.at(nLevel).toArray())
        if (value.toObject().value(QStringLiteral("id")).toInt() == nId)
            return value.toObject();
    return QJsonObject();
}

// The diffuse colour of a created object as the server read it (the protocol's default 0.5 for
// a component left out).
QColor diffuseColour(const QJsonObject& entry)
{
    // Walks down the entry's nested levels: field 10 of level 1, then field 5 of its level 0, then
    // field 1 of that field's level 0, whose level 0 holds the colour components with ids 0, 1 and
    // 2.
    const QJsonArray levels = entry.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray();
    const QJsonArray material = fieldOf(levels, 1, 10).value(QStringLiteral("levels")).toArray();
    const QJsonArray inner = fieldOf(material, 0, 5).value(QStringLiteral("levels")).toArray();
    const QJsonArray colour = fieldOf(inner, 0, 1).value(QStringLiteral("levels")).toArray();
    auto component = [&colour](int nId) {
        const QJsonObject f = fieldOf(colour, 0, nId);
        // Each component falls back on its own, so an entry with no components at all reads as
        // (0.5, 0.5, 0.5), a mid grey.
        return f.isEmpty() ? 0.5 : f.value(QStringLiteral("v")).toDouble();
    };
    // Components are taken as red, green, blue in id order 0, 1, 2, with alpha left at the default
    // of 1.
    return QColor::fromRgbF(component(0), component(1), component(2));
}

// The colour each object id was last drawn in.
std::map<quint64, QColor> lastColours(orlex_standin::StandinControl& control)
{
    std::map<quint64, QColor> colours;
    for (const char* szType : {"CreateLineMessage", "CreateCubeMessage"})
        for (const QJsonValue& value : control.entries(QStringLiteral("in"), orlex_standin::coreType(szType))) {
            const QJsonObject entry = value.toObject();
            const QJsonArray levels = entry.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray();
            const QJsonValue id = fieldOf(levels, 1, 0).value(QStringLiteral("v"));
            // The id may arrive as a JSON string or a number; a string is parsed as an unsigned
            // 64-bit value, which keeps large ids exact where a double would round them.
            const quint64 nId = id.isString() ? id.toString().toULongLong() : static_cast<quint64>(id.toDouble());
            // Assigning by id lets a later entry overwrite an earlier one, so the map holds the
            // colour of the last entry in the order entries() returns them.
            colours[nId] = diffuseColour(entry);
        }
    return colours;
}

TEST(PlanningLibTest, PlanColoursFollowTheProgramsColourIndices)
{
    orlex_standin::StandinProcess server;
    ASSERT_TRUE(server.start());
    orlex_standin::StandinControl control;
    ASSERT_TRUE(control.connectTo(server.controlPath()));
    // The client owns the dispatcher handed to the library; the shared pointer keeps it alive
    // until the end of the test.
    auto pClient = std::make_shared<Dremm::Orlex::QtClient::MessageClient>("dremmCorv");
    ASSERT_NE(pClient->dispatcher(), nullptr);

    CPlanningLib lib;
    lib.setDispatcher(pClient->dispatcher());
    // Index: 1 planned line, 2 polygon, 3 active line, 4 and 5 a line's first and last vertex,
    // 6 and 7 those of the active line.
    const std::map<int, QColor> colourOfIndex{{1, Qt::red},  {2, Qt::green},  {3, Qt::magenta},   {4, Qt::blue},
                                              {5, Qt::cyan}, {6, Qt::yellow}, {7, Qt::darkGreen}};
    // Colours are set before any object is created, so every object is drawn in its index colour
    // from the first message on.
    for (const auto& [nIndex, colour] : colourOfIndex)
        lib.setColor(nIndex, colour);
    // With 0 as the second argument the objects take the numbers 1, 2 and 3 in creation order,
    // which is what the trailing comments and the case table below rely on.
    lib.newDremmLine({0, 0, 0, 100, 0, 0, 200, 0, 0}, 0);   // 1
    lib.newDremmLine({0, 50, 0, 100, 50, 0, 200, 50, 0}, 0); // 2, made active
    lib.newDremmPolygon({0, 0, 0, 10, 0, 0, 10, 10, 0}, 0);  // 3
    // The polygon is expected to report kind 5 from isPlanObject, the same value the jobs test
    // checks after reopening a saved job.
    ASSERT_EQ(lib.isPlanObject(3), 5);
    lib.selectPlanObject(2);
    lib.Planning_request(kLines + QStringLiteral("__activateLine__"));
    lib.resetSelections();
    ASSERT_EQ(lib.m_nActiveLine, 2);

    struct Case {
        quint64 nId;
        int nIndex;
        const char* szWhat;
    };
    // Each case pairs a drawn id with the colour index it should show; inner vertices 401000 and
    // 402000 take their line's colour, index 1 or 3, not a vertex index.
    const Case aCases[] = {
        {1, 1, "planned line"},          {3, 2, "polygon"},
        {2, 3, "active line"},           {100001, 4, "first vertex"},
        {401000, 1, "inner vertex"},     {200001, 5, "last vertex"},
        {100002, 6, "active line first"}, {402000, 3, "active line inner"},
        {200002, 7, "active line last"},
    };
    // Drawing messages reach the server asynchronously, so the whole table is polled until every
    // id shows its colour; comparing name() strings matches 8-bit #rrggbb values and avoids
    // comparing the floats from fromRgbF.
    EXPECT_TRUE(corvtest::waitUntil([&] {
        const std::map<quint64, QColor> drawn = lastColours(control);
        for (const Case& c : aCases) {
            const auto it = drawn.find(c.nId);
            if (it == drawn.end() || it->second.name() != colourOfIndex.at(c.nIndex).name())
                return false;
        }
        return true;
    }));
    // Reading again after the wait gives one failure per wrong case, labelled with szWhat; a
    // missing id compares as an empty string.
    const std::map<quint64, QColor> drawn = lastColours(control);
    for (const Case& c : aCases)
        EXPECT_EQ(drawn.count(c.nId) ? drawn.at(c.nId).name() : QString(), colourOfIndex.at(c.nIndex).name()) << c.szWhat;

    // Indices beyond the plan's are not the planning library's: nothing changes.
    lib.setColor(8, Qt::black);
    // Index -1, below the first index, is tried as well as 8, above the last.
    lib.setColor(-1, Qt::black);
    // The fourth line is still drawn in index 1's red, which shows that neither out-of-range call
    // replaced a plan colour.
    lib.newDremmLine({0, 90, 0, 50, 90, 0}, 0); // 4
    EXPECT_TRUE(corvtest::waitUntil([&] { return lastColours(control).count(4) > 0; }));
    EXPECT_EQ(lastColours(control).at(4).name(), QColor(Qt::red).name());
}

// "Save Job As.." with a ".json" name writes GeoJSON in the plan's projection, which a JSON reader
// takes; Open Job reads it back into the same plan, active line and all.
TEST(PlanningLibJobsTest, GeoJsonJobIsSavedAndOpenedAgain)
{
    // The folder is emptied and made again so that a job file from an earlier run cannot satisfy
    // the reads below.
    const QString strFolder = corvtest::scratchDir() + QStringLiteral("/geojson-jobs");
    QDir(strFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(strFolder));
    const QString strProjection = strFolder + QStringLiteral("/qel_projv6.txt");
    QFile projection(strProjection);
    ASSERT_TRUE(projection.open(QIODevice::WriteOnly));
    // The projection file is written in CRLF lines with a header line, an EPSG line and a proj
    // string that uses centimetre units.
    projection.write("<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=31 +north +approx +units=cm +ellps=WGS84\r\n");
    projection.close();

    CPlanningLib lib;
    // The projection is set before any object arrives, so both saving and reopening use it.
    lib.Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(strProjection));
    lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500000.5,6200000,500100,6200100,500300,6200100"));
    lib.newPolygonArrived(QStringLiteral("$TVGPL_NEW_POLYGON,499000,6199000,501000,6199000,501000,6201000"));
    lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,499500,6199500,499600,6199500"));
    lib.selectPlanObject(3);
    lib.Planning_request(kLines + QStringLiteral("__activateLine__"));
    lib.resetSelections();
    ASSERT_EQ(lib.m_nActiveLine, 3);
    // This snapshot is the reference that the reopened job must reproduce float for float.
    const std::map<int, std::vector<float>> before = planPoints(lib);
    ASSERT_EQ(before.size(), 3u);

    const QString strJson = strFolder + QStringLiteral("/shift1export.json");
    // The ".json" ending of the job name selects GeoJSON output, as the comment above the test
    // says.
    lib.Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + strJson);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readFile(strJson), &error);
    ASSERT_FALSE(document.isNull()) << qPrintable(error.errorString());
    const QJsonObject root = document.object();
    EXPECT_EQ(root.value(QStringLiteral("type")).toString(), QStringLiteral("FeatureCollection"));
    // The CRS named is a projected one, not the EPSG:4326 entry of the projection file.
    EXPECT_EQ(root.value(QStringLiteral("crs")).toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("name")),
              QStringLiteral("urn:ogc:def:crs:EPSG::32631"));
    QStringList lstFeatures;
    for (const QJsonValue& value : root.value(QStringLiteral("features")).toArray()) {
        const QJsonObject properties = value.toObject().value(QStringLiteral("properties")).toObject();
        // Each feature becomes "id kind active geometry-type"; the bool goes through arg's integer
        // overload, so true prints as 1.
        lstFeatures << QStringLiteral("%1 %2 %3 %4")
                           .arg(properties.value(QStringLiteral("id")).toInt())
                           .arg(properties.value(QStringLiteral("kind")).toString())
                           .arg(properties.value(QStringLiteral("active")).toBool())
                           .arg(value.toObject().value(QStringLiteral("geometry")).toObject().value(QStringLiteral("type")).toString());
    }
    EXPECT_EQ(lstFeatures, (QStringList{"1 line 0 LineString", "2 polygon 0 Polygon", "3 line 1 LineString"}));

    // Clearing first proves the points and active line seen after opening come from the file and
    // not from state left in the library.
    lib.Planning_request(kJobs + QStringLiteral("___clearJob__"));
    ASSERT_TRUE(planPoints(lib).empty());
    lib.Planning_request(kJobs + QStringLiteral("__openjob__,JOBNAME=") + strJson);
    // Exact equality means every coordinate must come back as the same float after the projection
    // out and back.
    EXPECT_EQ(planPoints(lib), before);
    EXPECT_EQ(lib.m_nActiveLine, 3);
    EXPECT_EQ(lib.isPlanObject(2), 5);
}

// The edits of the plan menu on the library: parallels without a spacing make no line on top of
// the original; lines kept inside a polygon are cut at its edge, not deleted.
TEST(PlanningLibJobsTest, ParallelsWithoutSpacingMakeNothingAndKeepInsideCuts)
{
    CPlanningLib lib;
    lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,0,0,0,100"));
    lib.selectPlanObject(1);
    const std::map<int, std::vector<float>> before = planPoints(lib);
    // Empty spacings, zero spacings and an empty fill distance are each expected to leave the plan
    // exactly as before, with no new objects and no moved points.
    for (const char* szRequest :
         {"__makeParallels__,__parallels_meters_starboard__=&__parallels_meters_port__=&__no_parallels_starboard__=&__no_parallels_port__=3&__reverse__=0",
          "__makeParallels__,__parallels_meters_starboard__=0&__parallels_meters_port__=0&__no_parallels_starboard__=2&__no_parallels_port__=2&__reverse__=0",
          "__createFilledPolygon__,__fill_polygon_meters_starboard__=&__fill_polygon_meters_port__=&__reverse__=0"}) {
        lib.Planning_request(kLines + QLatin1String(szRequest));
        EXPECT_EQ(planPoints(lib), before) << szRequest;
    }
    lib.Planning_request(kLines + QStringLiteral("__makeParallels__,__parallels_meters_starboard__=&__parallels_meters_port__=25&"
                                                 "__no_parallels_starboard__=&__no_parallels_port__=2&__reverse__=0"));
    const std::map<int, std::vector<float>> parallels = planPoints(lib);
    ASSERT_EQ(parallels.size(), 3u);
    EXPECT_EQ(parallels.at(2), (std::vector<float>{-25, 0, -25, 100}));
    EXPECT_EQ(parallels.at(3), (std::vector<float>{-50, 0, -50, 100}));

    // All three lines and a polygon across their middle, kept inside.
    lib.newPolygonArrived(QStringLiteral("$TVGPL_NEW_POLYGON,-100,40,100,40,100,60,-100,60"));
    for (std::uint64_t n : {2u, 3u, 4u})
        lib.selectPlanObject(n);
    lib.Planning_request(kLines + QStringLiteral("__keepInside__"));
    const std::map<int, std::vector<float>> kept = planPoints(lib);
    // Four objects remain: the three lines, each cut to the band from north 40 to 60, and the
    // polygon itself.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept.at(1), (std::vector<float>{0, 40, 0, 60}));
    EXPECT_EQ(kept.at(2), (std::vector<float>{-25, 40, -25, 60}));
    EXPECT_EQ(kept.at(3), (std::vector<float>{-50, 40, -50, 60}));
}

// A refused parallels or fill request goes to a receiver that listens, with the request's fields
// whose values mend it; the plan stays as it was.
TEST(PlanningLibJobsTest, ARefusalNamesTheFieldsThatMendIt)
{
    struct Case {
        const char* szName;
        const char* szLine;    // the selected line
        const char* szPolygon; // a selected polygon, or none
        const char* szRequest;
        QStringList fields;
    };
    const Case cases[] = {
        {"parallels without room", "0,0,1000,0", nullptr,
         "__makeParallels__,__parallels_meters_starboard__=10&__parallels_meters_port__=10&__no_parallels_starboard__=50&"
         "__no_parallels_port__=49&__reverse__=0",
         {"__no_parallels_starboard__", "__no_parallels_port__"}},
        // A hairpin turning to port: its 10 m leg vanishes in a parallel 50 m to port, not to starboard.
        {"parallels over a bend", "0,0,1000,0,1000,10,0,10", nullptr,
         "__makeParallels__,__parallels_meters_starboard__=50&__parallels_meters_port__=50&__no_parallels_starboard__=1&"
         "__no_parallels_port__=1&__reverse__=0",
         {"__parallels_meters_port__"}},
        // A hook at its end: no value mends a line that turns back on itself.
        {"parallels of a line that turns back", "0,0,1000,0,998.31,0", nullptr,
         "__makeParallels__,__parallels_meters_starboard__=50&__parallels_meters_port__=50&__no_parallels_starboard__=1&"
         "__no_parallels_port__=1&__reverse__=0",
         {}},
        {"a fill without room", "100,100,900,100", "0,0,1000,0,1000,1000,0,1000",
         "__createFilledPolygon__,__fill_polygon_meters_starboard__=10&__fill_polygon_meters_port__=30&__reverse__=0",
         {"__fill_polygon_meters_starboard__"}},
        {"a fill at the port distance", "100,100,900,100", "0,0,1000,0,1000,1000,0,1000",
         "__createFilledPolygon__,__fill_polygon_meters_starboard__=&__fill_polygon_meters_port__=5&__reverse__=0",
         {"__fill_polygon_meters_port__"}},
        // A line that ends where it begins gives the lines no direction: no value mends that.
        {"a fill along a closed line", "100,100,900,100,500,500,100,100", "0,0,1000,0,1000,1000,0,1000",
         "__createFilledPolygon__,__fill_polygon_meters_starboard__=20&__fill_polygon_meters_port__=&__reverse__=0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A fresh library per case keeps objects, selections and the signal connection from one
        // case out of the next.
        CPlanningLib lib;
        lib.Planning_request(kJobs + QStringLiteral("___clearJob__"));
        // The line is always number 1 and the optional polygon number 2, both selected before the
        // request.
        lib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,") + QLatin1String(c.szLine));
        lib.selectPlanObject(1);
        if (c.szPolygon) {
            lib.newPolygonArrived(QStringLiteral("$TVGPL_NEW_POLYGON,") + QLatin1String(c.szPolygon));
            lib.selectPlanObject(2);
        }
        const std::map<int, std::vector<float>> before = planPoints(lib);
        QStringList said;
        QStringList fields;
        // The lambda appends every refusal text but keeps only the last field list; the count
        // check below makes sure there was exactly one refusal.
        QObject::connect(&lib, &CPlanningLib::sigRefused, [&](const QString& strText, const QStringList& lstFields) {
            said << strText;
            fields = lstFields;
        });
        lib.Planning_request(kLines + QLatin1String(c.szRequest));
        EXPECT_EQ(said.size(), 1);
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(planPoints(lib), before);
        // A refusal must leave the line selected as well as the plan unchanged, so the operator
        // can mend the fields and send the request again.
        EXPECT_TRUE(lib.isSelected(1));
    }
}

// Connect lines of lines that meet at an end joins them at that point, whichever of their ends
// meet, the first line's direction kept; lines that meet nowhere are joined end to start in number
// order. The order in which the operator selected them changes nothing.
TEST(PlanningLibJobsTest, ConnectLinesJoinsAtTheEndsThatMeet)
{
    using Points = std::vector<float>; // (east, north) pairs
    // With A=(0,0), B=(100,0), C=(50,80) and D=(200,50), the only shared ends in a row are the
    // points repeated between its lines.
    const Points A{0, 0}, B{100, 0}, C{50, 80}, D{200, 50};
    // Concatenates (east, north) pairs into one point list, so path({A, B, C}) is {0,0, 100,0,
    // 50,80}.
    const auto path = [](std::initializer_list<Points> points) {
        Points joined;
        for (const Points& p : points)
            joined.insert(joined.end(), p.begin(), p.end());
        return joined;
    };
    struct Row {
        const char* szWhat;
        std::vector<Points> lines; // numbered 6, 7, 8
        Points joined;             // line 6 after it
    };
    const Row rows[] = {
        {"the first ends where the second begins", {path({A, B}), path({B, C})}, path({A, B, C})},
        {"the second ends where the first begins", {path({A, B}), path({C, A})}, path({C, A, B})},
        {"the second ends where the first begins, numbered the other way", {path({C, A}), path({A, B})}, path({C, A, B})},
        {"both begin at one point", {path({A, B}), path({A, C})}, path({C, A, B})},
        {"both begin at one point, numbered the other way", {path({A, C}), path({A, B})}, path({B, A, C})},
        {"both end at one point", {path({A, B}), path({C, B})}, path({A, B, C})},
        {"both end at one point, numbered the other way", {path({C, B}), path({A, B})}, path({C, B, A})},
        {"the point held twice where the second ends", {path({A, B}), path({C, A, A})}, path({C, A, B})},
        {"lines that meet nowhere", {path({A, B}), path({C, D})}, path({A, B, C, D})},
        {"lines that meet nowhere, numbered the other way", {path({C, D}), path({A, B})}, path({C, D, A, B})},
        {"a chain whose middle line has the highest number", {path({A, B}), path({C, D}), path({B, C})}, path({A, B, C, D})},
    };
    // Every selection order is tried: order starts sorted, so next_permutation walks all 2 or 6
    // orders before it returns false.
    for (const Row& row : rows) {
        std::vector<std::uint64_t> order;
        for (std::size_t i = 0; i < row.lines.size(); ++i)
            order.push_back(6 + i);
        do {
            std::string strOrder;
            for (const std::uint64_t n : order)
                strOrder += " " + std::to_string(n);
            SCOPED_TRACE(std::string(row.szWhat) + ", selected in the order" + strOrder);
            CPlanningLib lib;
            lib.Planning_request(kJobs + QStringLiteral("___clearJob__"));
            for (std::size_t i = 0; i < row.lines.size(); ++i) {
                std::vector<float> triples;
                // Each (east, north) pair becomes an (east, north, 0) triple; k + 1 < size drops a
                // trailing unpaired value.
                for (std::size_t k = 0; k + 1 < row.lines[i].size(); k += 2)
                    triples.insert(triples.end(), {row.lines[i][k], row.lines[i][k + 1], 0});
                // Here the second argument gives the lines the numbers 6, 7 and 8.
                lib.newDremmLine(triples, 6 + i);
            }
            for (const std::uint64_t n : order)
                lib.selectPlanObject(n);
            lib.Planning_request(kLines + QStringLiteral("__extendLine__"));
            EXPECT_EQ(planPoints(lib), (std::map<int, std::vector<float>>{{6, row.joined}}));
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

} // namespace
