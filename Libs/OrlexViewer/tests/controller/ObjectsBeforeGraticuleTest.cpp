// The view's first seconds, before its graticule is made: user objects loaded then, and a new
// projection (the station's survey) before the graticule. The projection makes 100 km of one
// degree. A process of its own: the projection comes before the live view turns its event loop.
#include "ControllerHarness.h"

#include "OrlexViewer/OrlexViewer.h"
#include "Projection/ProjEngine.h"
#include "Projection/Projection.h"
#include "platform/paths.h"

#include "Common/CorvPaths.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

using viewertest::bodyOf;
using viewertest::LoggedBody;
using viewertest::lineVertices;

namespace {

constexpr double kMetresPerDegree = 100000.0;

QString dataFile(const char* pName)
{
    return platform::toNativePath(programDataPath() + QLatin1String(pName));
}

void useProjection(const std::string& strFile)
{
    CProjection* pProjection = CProjection::instance();
    pProjection->projFile = strFile;
    pProjection->readProjectionFile(strFile);
    pProjection->createTransformation();
}

bool near(const QPointF& a, const QPointF& b)
{
    return std::fabs(a.x() - b.x()) < 1.0 && std::fabs(a.y() - b.y()) < 1.0;
}

class ObjectsBeforeGraticuleTest : public viewertest::LiveViewTest
{
protected:
    static void SetUpTestSuite()
    {
        platform::ensureWindowsEnvironment();
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357"));
        // Its centre a degree east.
        const std::string strShifted = dataFile("shifted_projv6.txt").toStdString();
        ASSERT_TRUE(projection_detail::writeProjectionFile(strShifted, "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357 +lon_0=1"));
        // A line from (2, 1) to (3, 1.5) and a point at (4, 2), degrees.
        const QString strObjects = dataFile("before.geojson");
        QFile file(strObjects);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"type":"FeatureCollection","features":[
            {"type":"Feature","geometry":{"type":"LineString","coordinates":[[2,1],[3,1.5]]},"properties":{}},
            {"type":"Feature","geometry":{"type":"Point","coordinates":[4,2]},"properties":{}}]})");
        file.close();
        // Run before the event loop turns: the graticule's timer has not fired.
        startSuite([&](COrlexViewer* pViewer) {
            pViewer->loadGeoJson(strObjects);
            useProjection(strShifted);
            pViewer->updateProj(QString::fromStdString(strShifted));
        });
    }
    static void TearDownTestSuite()
    {
        useProjection(projection_detail::dataFolderProjectionFile());
        LiveViewTest::TearDownTestSuite();
    }
};

} // namespace

// The projection came before the graticule was made: the objects were placed in it all the same,
// before the graticule (the old projection had them 100 km farther east).
TEST_F(ObjectsBeforeGraticuleTest, AProjectionBeforeTheGraticulePlacesTheUserObjects)
{
    harness().sync();
    const QList<QJsonObject> graticules = harness().received(QStringLiteral("CreateGraticuleMessage"));
    const QList<QJsonObject> lines = harness().received(QStringLiteral("UpdateLineMessage"));
    const QList<QJsonObject> points = harness().received(QStringLiteral("PositionUpdateMessage"));
    ASSERT_EQ(graticules.size(), 1);
    ASSERT_EQ(lines.size(), 1);
    ASSERT_EQ(points.size(), 1);
    const auto seq = [](const QJsonObject& entry) { return entry.value(QStringLiteral("seq")).toDouble(); };
    EXPECT_LT(seq(lines.first()), seq(graticules.first()));
    EXPECT_LT(seq(points.first()), seq(graticules.first()));
    const QList<QPointF> vertices = lineVertices(bodyOf(lines.first()));
    ASSERT_FALSE(vertices.isEmpty());
    EXPECT_TRUE(near(vertices.first(), QPointF(1.0 * kMetresPerDegree, 1.0 * kMetresPerDegree))) << vertices.first().x();
    const LoggedBody position(bodyOf(points.first()).list(2, 0).first().toObject());
    EXPECT_TRUE(near(QPointF(position.number(0, 0), position.number(0, 1)), QPointF(3.0 * kMetresPerDegree, 2.0 * kMetresPerDegree)))
        << position.number(0, 0);
}
