// The vessels in the view, through the stand-in server: the start from the live view, updates of
// known, new and refused labels, the course vector fed by position datagrams, the symbol switch,
// colours and the depth tails. The ship model's state is process-wide: what happens once (the
// first vessels, the course vector's creation) is done as the suite starts and read by the cases
// about it; each case sets the symbols it starts from.
#include "ControllerHarness.h"
#include "PositionDatagram.h"
#include "TokenFixture.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ShipModel.h"
#include "SurveyUtils/Navigation.h"

#include <platform/paths.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>
#include <log4cplus/logger.h>

#include <atomic>
#include <chrono>
#include <cmath>

using corvtest::PositionFix;
using corvtest::positionDatagram;
using viewertest::bodyOf;
using viewertest::ControllerHarness;
using viewertest::LoggedBody;
using viewertest::shortType;

namespace {

const QSet<QString> kShipTypes{"CreateCubeMessage",         "CreateMeshMessage",        "CreateLineMessage",
                               "CreateModelMessage",        "DestroyObjectMessage",     "PositionUpdateMessage",
                               "RotationUpdateMessage",     "UpdateMeshMessage",        "UpdateLineMessage",
                               "UpdateMaterialMessage",     "UpdatePositionHistoryMessage", "UpdatePropertiesMessage",
                               "SetCameraDataMessage",      "CreatePointBufferMessage", "AddToPointBufferMessage",
                               "UpdatePointBufferMessage"};

double num(const QJsonValue& value)
{
    return value.isString() ? value.toString().toDouble() : value.toDouble();
}

// The object id of a message: the Id of an object message, the first of ObjectIds.
quint64 idOf(const QJsonObject& entry)
{
    return static_cast<quint64>(bodyOf(entry).number(1, 0, 0));
}

std::vector<double> numbers(const QJsonArray& values)
{
    std::vector<double> result;
    for (const QJsonValue& value : values)
        result.push_back(num(value));
    return result;
}

// LineData or MeshData positions of a line or mesh message.
std::vector<double> shapeOf(const QJsonObject& entry, int nLevel)
{
    return numbers(bodyOf(entry).structAt(nLevel, 0).list(0, 1));
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double dTolerance = 1e-3)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t n = 0; n < actual.size(); ++n)
        EXPECT_NEAR(actual[n], expected[n], dTolerance) << "element " << n;
}

class ShipModelView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pHarness = new ControllerHarness;
        // Outline 5 m ahead, 3.5 m astern, 1.5 m to each side; marker body 2 m, spear 4 m.
        corvtest::writeTokens(QJsonArray{
            corvtest::token("ROZOVED_BOATVIEW_FORE_DIST", 2, "500"),
            corvtest::token("ROZOVED_BOATVIEW_AFT_DIST", 2, "350"),
            corvtest::token("ROZOVED_BOATVIEW_PORT_DIST", 2, "150"),
            corvtest::token("ROZOVED_BOATVIEW_STBD_DIST", 2, "150"),
            corvtest::token("ROZOVED_BOATVIEW_SPEAR_LEN", 2, "850"),
            corvtest::token("ROZOVED_MARKER_BODY_LEN", 1, "2.0"),
            corvtest::token("ROZOVED_MARKER_SPEAR_LEN", 1, "4.0"),
        });
        ASSERT_TRUE(s_pHarness->startServer());
        s_nStart = s_pHarness->mark();
        s_pViewer = s_pHarness->startLiveView(3);
        s_pHarness->sync();

        // The model before any position; then the process's first labels, as
        // UpdatesOfKnownNewAndRefusedLabels reads them; then vessel 0's course vector.
        CShipModel& oShip = *s_pViewer->getShipModel();
        s_start.bCreatedBefore = oShip.isVesselCreated();
        s_start.bPositionBefore = s_pViewer->hasVesselPosition();
        s_start.lstBefore = sent(s_nStart);
        qint64 nFrom = mark();
        oShip.updateVessel(123456, -654321, 9000, QStringLiteral("GPS1:2040_17"));
        s_start.first = record(nFrom);
        s_start.bCreatedAfter = oShip.isVesselCreated();
        s_start.bPositionAfter = s_pViewer->hasVesselPosition();
        nFrom = mark();
        oShip.updateVessel(500, 600, 0, QStringLiteral("GPS2:710_3"));
        s_start.second = record(nFrom);
        oShip.updateVessel(300, 300, 0, QStringLiteral("GPS7:9:1_1"));
        int nNorth = -1;
        oShip.getVesselPositionByName(QStringLiteral("GPS7"), s_start.nGps7East, nNorth);
        for (const char* szLabel : {"GPS4:1_2", "GPS5:1_3"})
            oShip.updateVessel(100, 100, 0, QString::fromLatin1(szLabel));
        nFrom = mark();
        oShip.updateVessel(700, 800, 0, QStringLiteral("GPS6:1_4"));
        oShip.updateVessel(700, 800, 0, QString(5000, QLatin1Char('x')));
        s_start.refused = record(nFrom);
        oShip.getVesselPositionByName(QStringLiteral("GPS6"), s_start.nGps6East, nNorth);
        oShip.getVesselPositionByName(QStringLiteral("GPS2:710_3"), s_start.nGps2East, s_start.nGps2North);
        oShip.getVesselPosition(s_start.nLastEast, nNorth);
        nFrom = mark();
        oShip.createCogVector(0);
        oShip.createCogVector(0); // once only
        s_start.vector = record(nFrom);
    }
    static void TearDownTestSuite()
    {
        COrlexViewer::destroyInstance();
        delete s_pHarness;
        s_pHarness = nullptr;
    }

    CShipModel& ship() { return *s_pViewer->getShipModel(); }

    // "Type:id" of every ship-model message from a sequence number on.
    static QStringList sent(qint64 nFrom)
    {
        s_pHarness->sync();
        QStringList result;
        for (const QJsonValue& value : s_pHarness->control().entries(QStringLiteral("in"), QString(), nFrom)) {
            const QJsonObject entry = value.toObject();
            const QString strType = shortType(entry);
            if (!kShipTypes.contains(strType))
                continue;
            if (strType == QLatin1String("SetCameraDataMessage")) {
                result << strType;
                continue;
            }
            if (strType == QLatin1String("UpdatePropertiesMessage") && idOf(entry) == 0)
                continue; // the harness's barrier
            result << QStringLiteral("%1:%2").arg(strType.chopped(7)).arg(idOf(entry));
        }
        return result;
    }
    // Received messages of one type, once everything sent so far has arrived.
    static QList<QJsonObject> received(const QString& strType, qint64 nFrom)
    {
        s_pHarness->sync();
        return s_pHarness->received(strType, nFrom);
    }
    // After everything sent so far has arrived.
    static qint64 mark()
    {
        s_pHarness->sync();
        return s_pHarness->mark();
    }

    // What a step of the suite's start sent: the ship-model messages and their bodies by type.
    struct Step {
        QStringList sent;
        QMap<QString, QList<QJsonObject>> received;
    };
    static Step record(qint64 nFrom)
    {
        Step step;
        step.sent = sent(nFrom);
        for (const QString& strType : kShipTypes)
            step.received.insert(strType, s_pHarness->received(strType, nFrom));
        return step;
    }

    static ControllerHarness* s_pHarness;
    static COrlexViewer* s_pViewer;
    static qint64 s_nStart;
    static struct Start {
        bool bCreatedBefore = true, bPositionBefore = true, bCreatedAfter = false, bPositionAfter = false;
        QStringList lstBefore;
        Step first, second, refused, vector;
        int nGps7East = -1, nGps6East = -1, nGps2East = -1, nGps2North = -1, nLastEast = -1;
    } s_start;
};

ControllerHarness* ShipModelView::s_pHarness = nullptr;
COrlexViewer* ShipModelView::s_pViewer = nullptr;
qint64 ShipModelView::s_nStart = 0;
ShipModelView::Start ShipModelView::s_start;

// A marked position datagram of the source "GPS1" for the position history.
QByteArray northFix(std::uint32_t nTimeMs, double dNorthM)
{
    PositionFix fix;
    fix.nTimeMs = nTimeMs;
    double dCmPerDegree = 0;
    cmPerDegree(60, 0, 6378137.0, 298.257223563, &dCmPerDegree, nullptr);
    fix.nLatitude = 60 * 20000000 + static_cast<std::int32_t>(std::lround(dNorthM * 100 / dCmPerDegree * 20000000));
    return positionDatagram(fix);
}

} // namespace

TEST_F(ShipModelView, NoVesselBeforeItsFirstPosition)
{
    // The live view starts the model, but nothing of a vessel is sent before a position comes.
    ASSERT_NE(s_pViewer->getShipModel(), nullptr);
    EXPECT_FALSE(s_start.bCreatedBefore);
    for (const QString& strMessage : s_start.lstBefore)
        EXPECT_FALSE(strMessage.contains(QLatin1String(":4"))) << strMessage.toStdString();
    EXPECT_FALSE(s_start.bPositionBefore);
}

TEST_F(ShipModelView, UpdatesOfKnownNewAndRefusedLabels)
{
    // The first label is vessel 0: it is made under its name, moved and turned, and the camera
    // placed once, 100 m over it (the suite's start sent the labels below).
    const Step& first = s_start.first;
    const auto received = [](const Step& step, const char* pType) { return step.received.value(QLatin1String(pType)); };
    EXPECT_EQ(first.sent, (QStringList{"CreateCube:40001", "CreateMesh:40000", "CreateLine:40003", "UpdatePositionHistory:40001",
                                        "UpdateProperties:40001", "PositionUpdate:40000", "PositionUpdate:40001",
                                        "RotationUpdate:40000", "SetCameraDataMessage"}));
    EXPECT_TRUE(s_start.bCreatedAfter);
    ASSERT_FALSE(received(first, "CreateCubeMessage").isEmpty());
    const QJsonObject cube = received(first, "CreateCubeMessage").last();
    EXPECT_EQ(bodyOf(cube).text(1, 7), QStringLiteral("Vessel"));
    EXPECT_FLOAT_EQ(static_cast<float>(bodyOf(cube).number(2, 0)), 0.1f);
    // The arrow marker, 2 m body: tip at the reference point; the spear its child.
    ASSERT_FALSE(received(first, "CreateMeshMessage").isEmpty());
    const QJsonObject mesh = received(first, "CreateMeshMessage").last();
    EXPECT_EQ(bodyOf(mesh).text(1, 2), QStringLiteral("GPS1:2040_17"));
    expectNear(shapeOf(mesh, 2), {0, 0, 0, -15, -20, 0, 15, -20, 0});
    ASSERT_FALSE(received(first, "CreateLineMessage").isEmpty());
    const QJsonObject spear = received(first, "CreateLineMessage").last();
    EXPECT_EQ(bodyOf(spear).number(1, 1), 40000.0); // parent
    expectNear(shapeOf(spear, 2), {0, 0, 0, 0, 12, 0});
    ASSERT_FALSE(received(first, "UpdatePropertiesMessage").isEmpty());
    const QJsonObject properties = received(first, "UpdatePropertiesMessage").first();
    const QJsonArray pairs = bodyOf(properties).list(2, 0);
    ASSERT_EQ(pairs.size(), 7);
    EXPECT_EQ(pairs.at(0).toArray().at(0).toString(), QStringLiteral("PositionHistoryColor"));
    EXPECT_EQ(pairs.at(0).toArray().at(1).toString(), QStringLiteral("0.752941,0.752941,0.752941,0.8"));
    EXPECT_EQ(pairs.at(3).toArray().at(1).toString(), QStringLiteral("1000"));
    ASSERT_FALSE(received(first, "SetCameraDataMessage").isEmpty());
    const QJsonObject camera = received(first, "SetCameraDataMessage").last();
    EXPECT_EQ(bodyOf(camera).structAt(3, 0).position(0, 3), (std::array<double, 3>{1234.56, -6543.21, 100}));
    ASSERT_FALSE(received(first, "PositionUpdateMessage").isEmpty());
    const LoggedBody move = bodyOf(received(first, "PositionUpdateMessage").first());
    const LoggedBody position(move.list(2, 0).first().toObject());
    EXPECT_NEAR(position.number(0, 0), 1234.56, 1e-9);
    EXPECT_NEAR(position.number(0, 1), -6543.21, 1e-9);
    ASSERT_FALSE(received(first, "RotationUpdateMessage").isEmpty());
    const LoggedBody turn(bodyOf(received(first, "RotationUpdateMessage").first()).list(2, 0).first().toObject());
    EXPECT_NEAR(turn.number(0, 2), -0.70711, 1e-4);
    EXPECT_NEAR(turn.number(0, 3, 1), 0.70711, 1e-4);
    EXPECT_TRUE(s_start.bPositionAfter);

    // A new label makes vessel 1: every marker is made again, then the new vessel moves.
    EXPECT_EQ(s_start.second.sent, (QStringList{"CreateCube:41001", "DestroyObject:40003", "DestroyObject:40000", "CreateMesh:40000", "CreateLine:40003",
                                        "CreateMesh:41000", "CreateLine:41003", "UpdatePositionHistory:41001", "UpdateProperties:41001",
                                        "PositionUpdate:41000", "PositionUpdate:41001", "RotationUpdate:41000"}));
    // Each marker carries its vessel's label.
    QStringList lstNames;
    for (const QJsonObject& mesh : received(s_start.second, "CreateMeshMessage"))
        lstNames << QStringLiteral("%1 %2").arg(idOf(mesh)).arg(bodyOf(mesh).text(1, 2));
    EXPECT_EQ(lstNames, (QStringList{"40000 GPS1:2040_17", "41000 GPS2:710_3"}));

    // A label with two colons ("GPS7:9:1_1") is a vessel of its own, but not kept per source.
    EXPECT_EQ(s_start.nGps7East, 0);

    // Up to five vessels (GPS4 and GPS5 next); a sixth label ("GPS6") is refused and sends nothing.
    // A camera move may still come from the follow mode's navigation answer: not the label's.
    QStringList lstAfterRefusal = s_start.refused.sent;
    lstAfterRefusal.removeAll(QStringLiteral("SetCameraDataMessage"));
    EXPECT_EQ(lstAfterRefusal, QStringList{});
    EXPECT_EQ(s_start.nGps6East, 0);
    EXPECT_EQ(s_start.nGps2East, 500);
    EXPECT_EQ(s_start.nGps2North, 600);
    EXPECT_EQ(s_start.nLastEast, 100); // the last update that was taken

}

TEST_F(ShipModelView, CourseVectorFromPositionDatagrams)
{
    // Made twice as the suite started: once only.
    EXPECT_EQ(s_start.vector.sent, (QStringList{"CreateLine:40002"}));
    ASSERT_FALSE(s_start.vector.received.value(QStringLiteral("CreateLineMessage")).isEmpty());
    const LoggedBody vector = bodyOf(s_start.vector.received.value(QStringLiteral("CreateLineMessage")).first());
    EXPECT_EQ(vector.number(1, 1), 40001.0); // on vessel 0's anchor

    // 5 m north a second: 5 m/s, 300 m in 60 s.
    for (int n = 0; n < 4; ++n) {
        const QByteArray datagram = northFix(static_cast<std::uint32_t>(50000000 + 1000 * n), 5.0 * n);
        ship().addPositionDatagram(datagram.constData(), datagram.size());
    }
    // A copy from the control road carries two more bytes.
    const QByteArray controlRoad = northFix(50004000, 20.0) + QByteArray("\n\r");
    ship().addPositionDatagram(controlRoad.constData(), controlRoad.size());

    qint64 nFrom = mark();
    ship().updateVessel(1000, 2000, 0, QStringLiteral("GPS1:2040_17"));
    EXPECT_EQ(sent(nFrom), (QStringList{"PositionUpdate:40000", "PositionUpdate:40001", "RotationUpdate:40000", "UpdateLine:40002",
                                        "RotationUpdate:40002"}));
    const std::vector<double> line = shapeOf(received(QStringLiteral("UpdateLineMessage"), nFrom).first(), 2);
    ASSERT_EQ(line.size(), 6u);
    EXPECT_NEAR(line[4], 300, 1.0);
    const LoggedBody course(bodyOf(received(QStringLiteral("RotationUpdateMessage"), nFrom).last()).list(2, 0).first().toObject());
    EXPECT_NEAR(course.number(0, 2), 0, 1e-3);

    ship().setVectorLength(120);
    nFrom = mark();
    ship().updateVessel(1000, 2100, 0, QStringLiteral("GPS1:2040_17"));
    const QList<QJsonObject> longer = received(QStringLiteral("UpdateLineMessage"), nFrom);
    ASSERT_EQ(longer.size(), 1);
    const std::vector<double> longerLine = shapeOf(longer.first(), 2);
    ASSERT_EQ(longerLine.size(), 6u);
    EXPECT_NEAR(longerLine[4], 600, 2.0);

    // Vessel 1 has no course vector of its own: nothing is sent for one.
    nFrom = mark();
    ship().updateVessel(510, 610, 0, QStringLiteral("GPS2:710_3"));
    EXPECT_EQ(sent(nFrom), (QStringList{"PositionUpdate:41000", "PositionUpdate:41001", "RotationUpdate:41000"}));
}

TEST_F(ShipModelView, MarkersScaleAndSwitchToOutlines)
{
    // Markers shown, as at the start.
    ship().switchVesselSymbol(0, true, 0, 0);
    qint64 nFrom = mark();
    ship().onNavigationState(0, 150, false);
    EXPECT_TRUE(sent(nFrom).isEmpty());
    ship().onNavigationState(0, 250, true); // k = 2
    const QStringList scaled = sent(nFrom);
    ASSERT_EQ(scaled.size(), 10);
    EXPECT_EQ(scaled.mid(0, 4), (QStringList{"UpdateMesh:40000", "UpdateLine:40003", "UpdateMesh:41000", "UpdateLine:41003"}));
    expectNear(numbers(bodyOf(received(QStringLiteral("UpdateMeshMessage"), nFrom).first()).structAt(2, 0).list(0, 1)),
               {0, 0, 0, -3, -4, 0, 3, -4, 0});
    expectNear(shapeOf(received(QStringLiteral("UpdateLineMessage"), nFrom).first(), 2), {0, 0, 0, 0, 8, 0});

    // Zoomed in, no 3-D model: every vessel's marker and spear go, outlines and spears come.
    nFrom = mark();
    ship().switchVesselSymbol(0, false, 0, 0);
    const QStringList switched = sent(nFrom);
    ASSERT_EQ(switched.size(), 20);
    EXPECT_EQ(switched.mid(0, 4), (QStringList{"DestroyObject:40003", "DestroyObject:40000", "CreateLine:40000", "CreateLine:40003"}));
    EXPECT_FALSE(ship().isMarkerShown());
    const QJsonObject outline = received(QStringLiteral("CreateLineMessage"), nFrom).first();
    const std::vector<double> hull = shapeOf(outline, 2);
    ASSERT_EQ(hull.size(), 42u * 3);
    expectNear({hull[0], hull[1]}, {0, 5});
    expectNear({hull[60], hull[61]}, {-1.484, -3.5});
    expectNear({hull[63], hull[64]}, {1.484, -3.5});
    EXPECT_EQ(bodyOf(outline).text(1, 7), QStringLiteral("Vessel"));
    EXPECT_EQ(bodyOf(outline).text(1, 2), QStringLiteral("GPS1:2040_17"));
    expectNear(shapeOf(received(QStringLiteral("CreateLineMessage"), nFrom).at(1), 2), {0, 5, 0, 0, 13.5, 0});

    // The same kind again does nothing.
    nFrom = mark();
    ship().switchVesselSymbol(0, false, 0, 0);
    EXPECT_TRUE(sent(nFrom).isEmpty());
}

TEST_F(ShipModelView, Colours)
{
    // Outlines, and the course vector.
    ship().switchVesselSymbol(0, false, 0, 0);
    ship().createCogVector(0);
    qint64 nFrom = mark();
    ship().setShipColor(0, QColor(255, 0, 0));
    ship().setCogVectorColor(QColor(0, 0, 255));
    ship().setTrackColor(QColor(0, 128, 255));
    // The history colour is every vessel's.
    EXPECT_EQ(sent(nFrom), (QStringList{"UpdateMaterial:40000", "UpdateMaterial:40003", "UpdateMaterial:40002", "UpdateProperties:40001",
                                        "UpdateProperties:41001", "UpdateProperties:42001", "UpdateProperties:43001",
                                        "UpdateProperties:44001"}));
    const LoggedBody material = bodyOf(received(QStringLiteral("UpdateMaterialMessage"), nFrom).first()).structAt(2, 0);
    const LoggedBody diffuse = material.structAt(0, 5).structAt(0, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(diffuse.number(0, 0, 0.5)), 1.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(diffuse.number(0, 1, 0.5)), 0.0f);
    EXPECT_EQ(material.structAt(0, 5).number(0, 4), 3.0); // outline width
    const QJsonArray pairs = bodyOf(received(QStringLiteral("UpdatePropertiesMessage"), nFrom).first()).list(2, 0);
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_EQ(pairs.at(0).toArray().at(1).toString(), QStringLiteral("0,0.501961,1,0.8"));
}

TEST_F(ShipModelView, DepthTails)
{
    std::vector<double> ping{1, 2, -30, 3, 4, -31, 5, 6, -32};
    qint64 nFrom = mark();
    ship().pushDepthTail(ping, QStringLiteral("EM2040:1"));
    EXPECT_TRUE(ping.empty()); // moved into the message
    const QStringList created = sent(nFrom);
    ASSERT_EQ(created.size(), 2);
    const quint64 nFirst = ship().getTailBufferId(QStringLiteral("EM2040:1"));
    EXPECT_GE(nFirst, 100u);
    EXPECT_EQ(created, (QStringList{QStringLiteral("CreatePointBuffer:%1").arg(nFirst), QStringLiteral("AddToPointBuffer:%1").arg(nFirst)}));
    const LoggedBody create = bodyOf(received(QStringLiteral("CreatePointBufferMessage"), nFrom).first());
    EXPECT_EQ(create.text(1, 7), QStringLiteral("Tail"));
    const LoggedBody settings = create.structAt(2, 0);
    EXPECT_EQ(settings.number(0, 0, 1000000), 1000000.0);
    EXPECT_EQ(settings.number(0, 1, 100000), 100000.0);
    EXPECT_EQ(settings.number(0, 2, 2), 2.0);
    EXPECT_TRUE(settings.flag(0, 5));
    expectNear(numbers(bodyOf(received(QStringLiteral("AddToPointBufferMessage"), nFrom).first()).list(2, 0)),
               {1, 2, -30, 3, 4, -31, 5, 6, -32});

    // Later pings are added; another name makes a second tail.
    nFrom = mark();
    ping = {7, 8, -33};
    ship().pushDepthTail(ping, QStringLiteral("EM2040:1"));
    ping = {9, 9, -9};
    ship().pushDepthTail(ping, QStringLiteral("EM2040:2"));
    const quint64 nSecond = ship().getTailBufferId(QStringLiteral("EM2040:2"));
    EXPECT_EQ(sent(nFrom), (QStringList{QStringLiteral("AddToPointBuffer:%1").arg(nFirst), QStringLiteral("CreatePointBuffer:%1").arg(nSecond),
                                        QStringLiteral("AddToPointBuffer:%1").arg(nSecond)}));
    EXPECT_EQ(ship().getTailBufferId(QString()), nFirst);
    EXPECT_EQ(ship().getTailBufferId(QStringLiteral("none")), 0u);

    // Length and point size go to every tail.
    nFrom = mark();
    ship().setDepthTailCount(5000);
    ship().setTailPointSize(4);
    EXPECT_EQ(sent(nFrom).size(), 4);
    const QList<QJsonObject> updates = received(QStringLiteral("UpdatePointBufferMessage"), nFrom);
    for (const QJsonObject& update : updates) {
        EXPECT_EQ(bodyOf(update).structAt(2, 0).number(0, 0), 5000.0);
        EXPECT_EQ(bodyOf(update).structAt(2, 0).number(0, 1), 500.0);
    }
    EXPECT_EQ(bodyOf(updates.last()).structAt(2, 0).number(0, 2), 4.0);

    // A colour-mode reset destroys the first tail; its next ping creates it again, never an add
    // to id 0, while the other tail goes on.
    nFrom = mark();
    ship().setTailColorMode(3, true);
    EXPECT_EQ(sent(nFrom), (QStringList{QStringLiteral("UpdatePointBuffer:%1").arg(nFirst), QStringLiteral("DestroyObject:%1").arg(nFirst)}));
    EXPECT_EQ(ship().getTailBufferId(QStringLiteral("EM2040:1")), 0u);
    nFrom = mark();
    ping = {1, 1, -1};
    ship().pushDepthTail(ping, QStringLiteral("EM2040:2"));
    ping = {2, 2, -2};
    ship().pushDepthTail(ping, QStringLiteral("EM2040:1"));
    const quint64 nAgain = ship().getTailBufferId(QStringLiteral("EM2040:1"));
    EXPECT_NE(nAgain, 0u);
    EXPECT_EQ(sent(nFrom), (QStringList{QStringLiteral("AddToPointBuffer:%1").arg(nSecond), QStringLiteral("CreatePointBuffer:%1").arg(nAgain),
                                        QStringLiteral("AddToPointBuffer:%1").arg(nAgain)}));
    // The new tail takes the length set before.
    EXPECT_EQ(bodyOf(received(QStringLiteral("CreatePointBufferMessage"), nFrom).first()).structAt(2, 0).number(0, 0), 5000.0);}

// Counts the ship model's warnings while it lives.
class ShipWarningCounter {
public:
    ShipWarningCounter() : m_appender(new Counting), m_nLevel(logger().getLogLevel())
    {
        logger().setLogLevel(log4cplus::WARN_LOG_LEVEL);
        logger().addAppender(m_appender);
    }
    ~ShipWarningCounter()
    {
        logger().removeAppender(m_appender);
        logger().setLogLevel(m_nLevel);
    }
    int count() const { return static_cast<Counting*>(m_appender.get())->count; }

private:
    struct Counting : log4cplus::Appender {
        ~Counting() override { destructorImpl(); }
        void close() override {}
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            if (event.getLogLevel() >= log4cplus::WARN_LOG_LEVEL)
                ++count;
        }
        std::atomic<int> count{0};
    };
    static log4cplus::Logger logger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CShipModel")); }
    log4cplus::SharedAppenderPtr m_appender;
    log4cplus::LogLevel m_nLevel;
};

// All five slots are taken (as the suite started). Labels that come and go (spoofed) cannot keep
// a slot from a vessel once they fall silent, and a flood of refused labels is counted, not logged.
TEST_F(ShipModelView, SilentSlotsAreFreedAndRefusalsCounted)
{
    ASSERT_EQ(ship().vesselCount(), CShipModel::kMaxVessels);
    // Outlines shown.
    ship().switchVesselSymbol(0, false, 0, 0);
    // A minute after the refusals of the earlier tests, every vessel speaks once.
    const qint64 nStart = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()
                          + CShipModel::kRefusalLogIntervalMs;
    qint64 nNow = nStart;
    ship().setClock([&nNow] { return nNow; });
    for (const char* szLabel : {"GPS1:2040_17", "GPS2:710_3", "GPS7:9:1_1", "GPS4:1_2", "GPS5:1_3"})
        ship().updateVessel(1000, 1000, 0, QString::fromLatin1(szLabel));

    // Every slot spoke within the silence: alternating new labels are refused, with one line.
    {
        const ShipWarningCounter oWarnings;
        nNow = nStart + 10000;
        for (int i = 0; i < 1000; ++i)
            ship().updateVessel(5, 5, 0, QStringLiteral("SPOOF%1:1_1").arg(i % 2));
        EXPECT_EQ(oWarnings.count(), 1);
    }
    int nEast = -1;
    int nNorth = -1;
    ship().getVesselPositionByName(QStringLiteral("SPOOF0"), nEast, nNorth);
    EXPECT_EQ(nEast, 0);

    // The real vessel keeps its slot; a slot silent for longer than the silence goes to a new label.
    nNow = nStart + 20000;
    ship().updateVessel(2000, 2000, 0, QStringLiteral("GPS1:2040_17"));
    nNow = nStart + CShipModel::kSlotSilenceMs + 5000;
    const qint64 nFrom = mark();
    ship().updateVessel(4200, 4300, 0, QStringLiteral("REAL:2040_99"));
    EXPECT_EQ(ship().vesselCount(), CShipModel::kMaxVessels);
    ship().getVesselPositionByName(QStringLiteral("REAL"), nEast, nNorth);
    EXPECT_EQ(nEast, 4200);
    EXPECT_EQ(nNorth, 4300);
    // The slot of the vessel silent longest (vessel 1): its anchor moves to the new vessel and
    // starts an empty history, so the silent vessel's trail does not run on into the new one; its
    // outline is made again under the new label.
    QStringList lstReused = sent(nFrom);
    lstReused.removeAll(QStringLiteral("SetCameraDataMessage")); // the follow mode's, if any
    EXPECT_EQ(lstReused, (QStringList{"PositionUpdate:41001", "UpdatePositionHistory:41001", "DestroyObject:41000",
                                      "CreateLine:41000", "CreateLine:41003", "PositionUpdate:41000", "PositionUpdate:41001",
                                      "RotationUpdate:41000"}));
    EXPECT_EQ(bodyOf(received(QStringLiteral("CreateLineMessage"), nFrom).first()).text(1, 2), QStringLiteral("REAL:2040_99"));
    const QList<QJsonObject> lstHistory = received(QStringLiteral("UpdatePositionHistoryMessage"), nFrom);
    ASSERT_EQ(lstHistory.size(), 1);
    EXPECT_TRUE(bodyOf(lstHistory.first()).list(2, 0).isEmpty());
    ship().updateVessel(3000, 3100, 0, QStringLiteral("GPS1:2040_17"));
    ship().getVesselPositionByName(QStringLiteral("GPS1"), nEast, nNorth);
    EXPECT_EQ(nEast, 3000);
    EXPECT_EQ(nNorth, 3100);

    // The vessels as the other cases know them: GPS2 takes slot 1 back once REAL has been silent
    // longest; the model's own clock again.
    nNow += 1000;
    for (const char* szLabel : {"GPS1:2040_17", "GPS7:9:1_1", "GPS4:1_2", "GPS5:1_3"})
        ship().updateVessel(1000, 1000, 0, QString::fromLatin1(szLabel));
    nNow += CShipModel::kSlotSilenceMs + 1000;
    ship().updateVessel(500, 600, 0, QStringLiteral("GPS2:710_3"));
    ship().setClock([] {
        return static_cast<qint64>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    });
    ship().getVesselPositionByName(QStringLiteral("GPS2:710_3"), nEast, nNorth);
    EXPECT_EQ(nEast, 500);
}
