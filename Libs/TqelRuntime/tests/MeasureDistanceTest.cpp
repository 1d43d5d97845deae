// A distance measured between two map points goes to the navigation system as two waypoint
// sentences: the start as waypoint "WP1", then the bearing and distance to the end point.
#include "RecordingGuiSink.h"
#include "RuntimeTestLink.h"

#include "Projection/QelProjection.h"
#include "TokenFixture.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cmath>
#include <ctime>
#include <memory>

namespace {

// "DDMM.mmmmmm" or "DDDMM.mmmmmm" with its hemisphere letter, as signed degrees.
double degrees(const QByteArray& baValue, const QByteArray& baHemisphere)
{
    const double dValue = baValue.toDouble();
    const double dDegrees = std::floor(dValue / 100.0) + std::fmod(dValue, 100.0) / 60.0;
    return baHemisphere == "S" || baHemisphere == "W" ? -dDegrees : dDegrees;
}

class MeasureDistance : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvtest::prepareScratch();
        platform::ensureWindowsEnvironment();
        qputenv("TZ", "UTC0");
        tzset();
        ASSERT_TRUE(m_oNavigation.bind(QHostAddress(QHostAddress::LocalHost), 0));
        corvtest::writeTokens(
            QJsonArray{corvtest::token("ROZOVED_CSI2_IPADDR", 3, QStringLiteral("127.0.0.1:%1").arg(m_oNavigation.localPort()))});
        m_poRuntime = std::make_unique<CUlmaRuntime>(3, std::make_shared<RecordingGuiSink>());
        ASSERT_TRUE(corvtest::useMercator(*m_poRuntime));
    }
    void TearDown() override
    {
        qunsetenv("TZ");
        tzset();
    }

    // The map point of a position, in whole projected centimetres.
    QPoint mapPoint(double dLatitude, double dLongitude)
    {
        double dNorth = 0;
        double dEast = 0;
        m_poRuntime->projection()->toProjected(dLatitude, dLongitude, dNorth, dEast, true);
        return QPoint(static_cast<int>(std::lround(dEast)), static_cast<int>(std::lround(dNorth)));
    }

    // The fields of the next sentence, without its checksum; empty when none arrives.
    QList<QByteArray> nextSentence()
    {
        if (!corvtest::waitUntil([&] { return m_oNavigation.hasPendingDatagrams(); }, 5000))
            return {};
        const QByteArray baSentence = m_oNavigation.receiveDatagram().data();
        EXPECT_TRUE(baSentence.endsWith("\r\n")) << baSentence.constData();
        return baSentence.left(baSentence.indexOf('*')).split(',');
    }

    QUdpSocket m_oNavigation;
    std::unique_ptr<CUlmaRuntime> m_poRuntime;
};

TEST_F(MeasureDistance, StartAsWaypointThenBearingAndNauticalMilesToTheEnd)
{
    struct Case {
        const char* szWhat;
        int nEast; // the end point: the start moved by these projected centimetres
        int nNorth;
        const char* szHeading;
        const char* szMiles;
    };
    const Case aCases[] = {
        {"one mile east", 185200, 0, "90.00", "1.0000"},
        {"two miles south", 0, -370400, "180.00", "2.0000"},
        {"one mile north-west", -111120, 148160, "323.13", "1.0000"},
        {"a hundredth of a mile north", 0, 1852, "0.00", "0.0100"},
    };
    const QPoint oStart = mapPoint(-33.5, -70.25);
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        const QPoint oEnd = oStart + QPoint(oCase.nEast, oCase.nNorth);
        const qint64 nBefore = QDateTime::currentSecsSinceEpoch();
        m_poRuntime->measureDistance(oStart, oEnd);

        const QList<QByteArray> lstLocation = nextSentence();
        ASSERT_EQ(lstLocation.size(), 6) << lstLocation.join(',').constData();
        EXPECT_EQ(lstLocation.at(0), QByteArray("$PTWPL"));
        EXPECT_NEAR(degrees(lstLocation.at(1), lstLocation.at(2)), -33.5, 1e-6);
        EXPECT_NEAR(degrees(lstLocation.at(3), lstLocation.at(4)), -70.25, 1e-6);
        EXPECT_EQ(lstLocation.at(5), QByteArray("WP1"));

        const QList<QByteArray> lstBearing = nextSentence();
        const qint64 nAfter = QDateTime::currentSecsSinceEpoch();
        ASSERT_EQ(lstBearing.size(), 14) << lstBearing.join(',').constData();
        EXPECT_EQ(lstBearing.at(0), QByteArray("$PTBWR"));
        // The time of day of the measurement.
        const QByteArray& baTime = lstBearing.at(1);
        ASSERT_EQ(baTime.size(), 10) << baTime.constData();
        const qint64 nSecondOfDay = baTime.left(2).toInt() * 3600 + baTime.mid(2, 2).toInt() * 60 + baTime.mid(4, 2).toInt();
        const qint64 nLate = (nSecondOfDay - nBefore % 86400 + 86400) % 86400;
        EXPECT_LE(nLate, nAfter - nBefore) << baTime.constData();
        // Where the measurement ends, the bearing there and the distance in nautical miles.
        double dEndLatitude = 0;
        double dEndLongitude = 0;
        m_poRuntime->projection()->toGeographic(oEnd.y(), oEnd.x(), dEndLatitude, dEndLongitude);
        EXPECT_NEAR(degrees(lstBearing.at(2), lstBearing.at(3)), dEndLatitude, 1e-6);
        EXPECT_NEAR(degrees(lstBearing.at(4), lstBearing.at(5)), dEndLongitude, 1e-6);
        EXPECT_EQ(lstBearing.at(6), QByteArray(oCase.szHeading));
        EXPECT_EQ(lstBearing.at(10), QByteArray(oCase.szMiles));
        EXPECT_EQ(lstBearing.at(11), QByteArray("N"));
        EXPECT_EQ(lstBearing.at(12), QByteArray("WP1"));
        EXPECT_FALSE(m_oNavigation.hasPendingDatagrams());
    }
}

// The end point at the map's origin stands for "no end point": the distance is the vessel's, and
// without a vessel position nothing is sent, no waypoint either.
TEST_F(MeasureDistance, AnEndPointAtTheOriginIsTheVessel)
{
    m_poRuntime->measureDistance(mapPoint(-33.5, -70.25), QPoint(0, 0));
    EXPECT_FALSE(corvtest::waitUntil([&] { return m_oNavigation.hasPendingDatagrams(); }, 300));
    // A start at the origin is a start like any other.
    m_poRuntime->measureDistance(QPoint(0, 0), QPoint(0, 185200));
    const QList<QByteArray> lstLocation = nextSentence();
    ASSERT_FALSE(lstLocation.isEmpty());
    EXPECT_EQ(lstLocation.at(0), QByteArray("$PTWPL"));
    const QList<QByteArray> lstBearing = nextSentence();
    ASSERT_EQ(lstBearing.size(), 14);
    EXPECT_EQ(lstBearing.at(10), QByteArray("1.0000"));
}

} // namespace
