// A GeoJSON file loaded as user objects that gives none says why: a plan saved as GeoJSON (its
// numbers projected metres) is pointed to Open Job. One that gives some names each feature it
// left out; each part of a Multi geometry is an object, and a polygon keeps its holes.
#include "OrlexObjs.h"

#include "../src/ObjectReaders.h"

#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// The objects the file's bytes give, each as its kind and its points ("polygon 3"), a polygon's
// holes after it (" (hole 3)").
QStringList objectsRead(const QByteArray& bytes)
{
    // readGeoJson fills strError, but this helper ignores it; the reasons are checked through
    // COrlexObjs in the test.
    QString strError;
    QStringList lstObjects;
    for (const orlex_objects::FileObject& object : orlex_objects::readGeoJson(bytes, strError)) {
        // The names are indexed by m_nType 0 to 3; any other value prints "none", so a bad type
        // fails the comparison instead of reading past the array.
        static const char* const s_szKinds[] = {"point", "line", "polygon", "point set"};
        const int nType = object.shape.m_nType;
        // Points are flat x,y floats, so size/2 is the point count. The expected strings show that
        // a ring's repeated closing position is not stored: a four-position ring gives "polygon
        // 3".
        QString strObject = QStringLiteral("%1 %2").arg(QLatin1String(nType >= 0 && nType <= 3 ? s_szKinds[nType] : "none"))
                                .arg(object.shape.m_vfPoints.size() / 2);
        // Holes follow the outer ring in the order the reader gives them.
        for (const std::vector<float>& hole : object.holes)
            strObject += QStringLiteral(" (hole %1)").arg(hole.size() / 2);
        lstObjects << strObject;
    }
    return lstObjects;
}

} // namespace

TEST(GeoJsonFileTest, AFileSaysWhyItGivesNoObjectOrWhatItLeftOut)
{
    corvtest::prepareScratch();
    // read is the expected return of readGeoJsonFile, why is the exact text of readError, leftOut
    // has one line per skipped feature numbered from 1 in file order, and objects holds the
    // strings from objectsRead.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
        const char* why;
        QStringList leftOut;
        QStringList objects;
    };
    const Case cases[] = {
        {"a plan saved as GeoJSON",
         R"({"type":"FeatureCollection","projection":"+proj=utm +zone=31 +ellps=WGS84 +units=m","features":[
             {"type":"Feature","id":1,"geometry":{"type":"LineString","coordinates":[[500000,6200000],[500100,6200100]]},
              "properties":{"id":1,"kind":"line","active":false}}]})",
         false,
         "none of its 1 features can be shown; feature 1: its coordinates are projected, not longitude and latitude (a plan "
         "saved as GeoJSON opens through Tools > Planning > Open Job)", {}, {}},
        {"projected numbers, no projection named",
         R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"Point","coordinates":[500000,6200000]},"properties":{}},
             {"type":"Feature","geometry":{"type":"Circle","coordinates":[1,2]},"properties":{}}]})",
         false, "none of its 2 features can be shown; feature 1: its coordinates are not longitude and latitude in degrees", {}, {}},
        {"an unknown geometry", R"({"type":"Feature","geometry":{"type":"Circle","coordinates":[1,2]},"properties":{}})", false,
         "none of its 1 features can be shown; feature 1: its geometry is no Point, MultiPoint, LineString, MultiLineString, "
         "Polygon or MultiPolygon", {}, {}},
        {"no features", R"({"type":"FeatureCollection","features":[]})", false, "it holds no features", {}, {}},
        {"one of two shown", R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"Point","coordinates":[5,60]},"properties":{}},
             {"type":"Feature","geometry":{"type":"Point","coordinates":[500000,6200000]},"properties":{}}]})",
         true, "", {"feature 2: its coordinates are not longitude and latitude in degrees"}, {"point 1"}},
        {"a MultiLineString beside a LineString, a polygon with a hole, a MultiPolygon", R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"LineString","coordinates":[[5,60],[5.1,60]]},"properties":{}},
             {"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[5,60.1],[5.1,60.1]],[[5,60.2],[5.1,60.2],[5.2,60.3]]]},
              "properties":{}},
             {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[5,60],[6,60],[6,61],[5,60]],
              [[5.4,60.2],[5.6,60.2],[5.6,60.3],[5.4,60.2]]]},"properties":{}},
             {"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":[[[[7,60],[8,60],[8,61],[7,60]]],
              [[[9,60],[10,60],[10,61],[9,60]],[[9.4,60.2],[9.6,60.2],[9.6,60.3],[9.4,60.2]]]]},"properties":{}}]})",
         true, "", {},
         {"line 2", "line 2", "line 3", "polygon 3 (hole 3)", "polygon 3", "polygon 3 (hole 3)"}},
        {"a damaged hole and a GeometryCollection", R"({"type":"FeatureCollection","features":[
             {"type":"Feature","geometry":{"type":"LineString","coordinates":[[5,60],[5.1,60]]},"properties":{}},
             {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[5,60],[6,60],[6,61],[5,60]],[[5.4,60.2],[5.6,60.2]]]},
              "properties":{}},
             {"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[]},"properties":{}}]})",
         true, "",
         {"feature 2: bad coordinates",
          "feature 3: its geometry is no Point, MultiPoint, LineString, MultiLineString, Polygon or MultiPolygon"},
         {"line 2"}},
    };
    // Every case reuses one path; Truncate stops a shorter case from keeping the tail of the one
    // before.
    const QString path = corvtest::scratchDir() + QStringLiteral("/objects.geojson");
    for (const Case& c : cases) {
        // The trace names the case in every failure message inside the loop.
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        // Each case gets a fresh COrlexObjs, so its read result, error and left-out list reflect
        // this file alone.
        COrlexObjs objects;
        // The expected read is true when at least one feature becomes an object and false when
        // none does.
        EXPECT_EQ(objects.readGeoJsonFile(path), c.read);
        EXPECT_EQ(objects.readError().toStdString(), c.why);
        EXPECT_EQ(objects.readLeftOut(), c.leftOut);
        // The objects themselves are checked by reading the same bytes through readGeoJson, not
        // through COrlexObjs.
        EXPECT_EQ(objectsRead(c.bytes), c.objects);
        objects.removeAll();
    }
}
