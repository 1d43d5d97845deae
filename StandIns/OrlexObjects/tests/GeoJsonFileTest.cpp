// A GeoJSON file loaded as user objects that gives none says why: a plan saved as GeoJSON (its
// numbers projected metres) is pointed to Open Job. One that gives some names each feature it
// left out; Multi geometries and holes are read.
#include "OrlexObjs.h"

#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(GeoJsonFileTest, AFileSaysWhyItGivesNoObjectOrWhatItLeftOut)
{
    corvtest::prepareScratch();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
        const char* why;
        QStringList leftOut;
    };
    const Case cases[] = {
        {"a plan saved as GeoJSON",
         R"({"type":"FeatureCollection","projection":"+proj=utm +zone=31 +ellps=WGS84 +units=m","features":[
             {"type":"Feature","id":1,"geometry":{"type":"LineString","coordinates":[[500000,6200000],[500100,6200100]]},
              "properties":{"id":1,"kind":"line","active":false}}]})",
         false,
         "none of its 1 features can be shown; feature 1: its coordinates are projected, not longitude and latitude (a plan "
         "saved as GeoJSON opens through Tools > Planning > Open Job)", {}},
        {"projected numbers, no projection named",
         R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"Point","coordinates":[500000,6200000]},"properties":{}},
             {"type":"Feature","geometry":{"type":"Circle","coordinates":[1,2]},"properties":{}}]})",
         false, "none of its 2 features can be shown; feature 1: its coordinates are not longitude and latitude in degrees", {}},
        {"an unknown geometry", R"({"type":"Feature","geometry":{"type":"Circle","coordinates":[1,2]},"properties":{}})", false,
         "none of its 1 features can be shown; feature 1: its geometry is no Point, MultiPoint, LineString, MultiLineString, "
         "Polygon or MultiPolygon", {}},
        {"no features", R"({"type":"FeatureCollection","features":[]})", false, "it holds no features", {}},
        {"one of two shown", R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"Point","coordinates":[5,60]},"properties":{}},
             {"type":"Feature","geometry":{"type":"Point","coordinates":[500000,6200000]},"properties":{}}]})",
         true, "", {"feature 2: its coordinates are not longitude and latitude in degrees"}},
        {"a MultiLineString beside a LineString, a polygon with a hole, a MultiPolygon", R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"LineString","coordinates":[[5,60],[5.1,60]]},"properties":{}},
             {"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[5,60.1],[5.1,60.1]],[[5,60.2],[5.1,60.2]]]},
              "properties":{}},
             {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[5,60],[6,60],[6,61],[5,60]],
              [[5.4,60.2],[5.6,60.2],[5.6,60.3],[5.4,60.2]]]},"properties":{}},
             {"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":[[[[7,60],[8,60],[8,61],[7,60]]],
              [[[9,60],[10,60],[10,61],[9,60]],[[9.4,60.2],[9.6,60.2],[9.6,60.3],[9.4,60.2]]]]},"properties":{}}]})",
         true, "", {}},
        {"a damaged hole and a GeometryCollection", R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"LineString","coordinates":[[5,60],[5.1,60]]},"properties":{}},
             {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[5,60],[6,60],[6,61],[5,60]],[[5.4,60.2],[5.6,60.2]]]},
              "properties":{}},
             {"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[]},"properties":{}}]})",
         true, "",
         {"feature 2: bad coordinates",
          "feature 3: its geometry is no Point, MultiPoint, LineString, MultiLineString, Polygon or MultiPolygon"}},
    };
    const QString path = corvtest::scratchDir() + QStringLiteral("/objects.geojson");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        COrlexObjs objects;
        EXPECT_EQ(objects.readGeoJsonFile(path), c.read);
        EXPECT_EQ(objects.readError().toStdString(), c.why);
        EXPECT_EQ(objects.readLeftOut(), c.leftOut);
        objects.removeAll();
    }
}
