/*
 * Tests CEarth's geodesic, ellipsoid and Cartesian operations in degrees and metres. The
 * parameterised suite sends every pair of kPairs to the external GeodSolve program for each
 * ellipsoid case: first as inverse problems, then as direct problems built from GeodSolve's own
 * azimuths and distances. CEarth's inverse and direct answers are then compared with those
 * results. The other tests use fixed expected numbers: a survey pair, identical points, null
 * azimuth outputs, centimetre distances, the ellipsoid table and its setters, NaN results for bad
 * input, Cartesian round trips and composites, and distance to a line. Without GeodSolve on PATH,
 * geodSolve records a failure and returns no answers, so the callers' size assertions end the
 * test.
 */
#include "SurveyUtils/Earth.h"

#include <platform/process.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// All angles in these tests are in degrees, so one arc second is 1/3600 of a unit.
constexpr double kArcSecond = 1.0 / 3600.0;
// 1e-4 arc second, about 2.8e-8 degrees, allowed between CEarth's azimuths and GeodSolve's.
constexpr double kAzimuthTolerance = 1e-4 * kArcSecond;
constexpr double kDistanceTolerance = 1e-3;     // metres
constexpr double kMetresPerDegree = 111320.0;  // enough to express a position error in metres

// Builds a point from latitude, longitude and height, in that order; the height defaults to 0.
CPolarCoordinate geo(double dLatitude, double dLongitude, double dHeight = 0.0)
{
    CPolarCoordinate oGeo;
    oGeo.set(dLatitude, dLongitude, dHeight);
    return oGeo;
}

// Builds a Cartesian point from X, Y and Z.
CEarthCoordinate cart(double dX, double dY, double dZ)
{
    CEarthCoordinate oCart;
    oCart.set(dX, dY, dZ);
    return oCart;
}

// Smallest difference between two directions in degrees.
double angleBetween(double dFirst, double dSecond)
{
    // fmod folds whole turns, and the min takes the shorter way round. For 359 and 1 the
    // difference is 358 and the result is min(358, 2) = 2. For 10 and 370 the fmod gives 0.
    const double dDiff = std::fmod(std::fabs(dFirst - dSecond), 360.0);
    return std::min(dDiff, 360.0 - dDiff);
}

// Minutes and seconds are added with the degrees' sign, so a southern latitude is negated after
// the call. Example: degrees(37, 57, 3.72030) = 37 + 0.95 + 0.0010334 = 37.9510334.
double degrees(int nDegrees, int nMinutes, double dSeconds)
{
    return nDegrees + nMinutes / 60.0 + dSeconds / 3600.0;
}

// Runs GeographicLib's GeodSolve with the arguments, one problem a line; its answer lines, each
// split into numbers.
std::vector<std::vector<double>> geodSolve(const QStringList& lstArguments, const QStringList& lstProblems)
{
    // An empty path means the program was not found. ADD_FAILURE marks the test failed without
    // leaving it, and the empty return makes the caller's size assertion stop it.
    const QString strProgram = platform::findOnPath(QStringLiteral("GeodSolve"));
    if (strProgram.isEmpty()) {
        ADD_FAILURE() << "GeodSolve (package geographiclib-tools) is not on PATH";
        return {};
    }
    QProcess oProcess;
    oProcess.start(strProgram, lstArguments);
    if (!oProcess.waitForStarted(10000)) {
        ADD_FAILURE() << "GeodSolve did not start";
        return {};
    }
    // Every problem is written at once with a final newline. Closing the write channel then gives
    // GeodSolve end of input, so it can exit; without the close, waitForFinished would wait out
    // its 30 s.
    oProcess.write(lstProblems.join(QLatin1Char('\n')).toLatin1() + '\n');
    oProcess.closeWriteChannel();
    // A timeout or a nonzero exit code fails the call and reports GeodSolve's standard error.
    if (!oProcess.waitForFinished(30000) || oProcess.exitCode() != 0) {
        ADD_FAILURE() << "GeodSolve failed: " << oProcess.readAllStandardError().toStdString();
        return {};
    }
    std::vector<std::vector<double>> vAnswers;
    const QStringList lstLines = QString::fromLatin1(oProcess.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& strLine : lstLines) {
        std::vector<double> vNumbers;
        for (const QString& strNumber : strLine.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            vNumbers.push_back(strNumber.toDouble());
        vAnswers.push_back(vNumbers);
    }
    return vAnswers;
}

// One geodesic problem, start and end given as latitude and longitude in degrees.
struct GeodesicPair {
    double dLat1, dLon1, dLat2, dLon2;
    bool bAzimuths; // false where the azimuth is not unique (exact antipodes, a pole)
    const char* szWhat;
};

// The order matters: the i-th answer line from GeodSolve is matched with the i-th pair.
const GeodesicPair kPairs[] = {
    {-37.95103341666667, 144.42486789, -37.65282114166667, 143.92649552, true, "Flinders Peak to Buninyong"},
    {0.0, 0.0, 0.0, 1.0, true, "along the equator"},
    {0.0, 0.0, 1.0, 0.0, true, "along a meridian"},
    {10.0, 20.0, 10.0001, 20.0001, true, "about 15 m"},
    {52.2297, 21.0122, 40.7128, -74.0060, true, "Warsaw to New York"},
    {-33.9249, 18.4241, 35.6762, 139.6503, true, "Cape Town to Tokyo"},
    {60.0, 179.5, 61.0, -179.5, true, "across the date line"},
    {89.9999, 0.0, 89.9999, 180.0, true, "across the pole"},
    {90.0, 0.0, -45.0, 30.0, false, "from the pole"},
    {45.0, -170.0, -20.0, 350.0, true, "longitudes beyond 180"},
    {0.0, 0.0, 0.5, 179.7, true, "nearly antipodal"},
    {10.0, 0.0, -10.01, 179.9, true, "nearly antipodal, off the equator"},
    {-30.0, 50.0, 30.0001, -130.0, true, "nearly antipodal, almost meridional"},
    {0.0, 0.0, 0.0, 179.5, true, "equator, antipodal region"},
    {1.0, 0.0, -4.5, 177.95, true, "nearly antipodal, just inside the box taken by Karney's method"},
    {2.0, 0.0, -5.7, 177.8, true, "nearly antipodal, just outside that box"},
    {-40.0, 170.0, 37.0, -11.0, true, "nearly antipodal across the date line, inside the box"},
    {0.0, 0.0, 0.0, 180.0, false, "exact antipodes on the equator"},
    {20.0, 30.0, -20.0, -150.0, false, "exact antipodes"},
};

// nId picks an entry of CEarth's ellipsoid table. With 0, makeEarth sets the semi-major axis and
// flattening given here.
struct EllipsoidCase {
    int nId;              // 0: the custom axes below
    double dSemiMajor;    // custom only
    double dFlattening;   // custom only
};

class GeodesicAgainstGeodSolve : public ::testing::TestWithParam<EllipsoidCase> {
protected:
    // An id of 0 constructs the empty ellipsoid, which is then given the custom axes.
    CEarth makeEarth() const
    {
        const EllipsoidCase& c = GetParam();
        CEarth oEarth(c.nId);
        if (c.nId == 0)
            oEarth.setSemiMajorAndFlattening(c.dSemiMajor, c.dFlattening);
        return oEarth;
    }
    // GeodSolve is given the same a and f, with 17 significant digits, so both sides solve on the
    // same ellipsoid. -p raises its output precision so rounding stays well below the tolerances.
    static QStringList ellipsoidArguments(const CEarth& oEarth)
    {
        return {QStringLiteral("-e"), QString::number(oEarth.semiMajorAxis(), 'g', 17),
                QString::number(oEarth.flattening(), 'g', 17), QStringLiteral("-p"), QStringLiteral("9")};
    }
};

TEST_P(GeodesicAgainstGeodSolve, InverseAndDirectMatchTheReference)
{
    const CEarth oEarth = makeEarth();
    QStringList lstProblems;
    for (const GeodesicPair& p : kPairs)
        lstProblems << QStringLiteral("%1 %2 %3 %4").arg(p.dLat1, 0, 'g', 17).arg(p.dLon1, 0, 'g', 17)
                           .arg(p.dLat2, 0, 'g', 17).arg(p.dLon2, 0, 'g', 17);
    // -i makes GeodSolve solve inverse problems. Each answer line is forward azimuth, azimuth at
    // the end point and distance, which the code below reads as [0], [1] and [2].
    const auto vInverse = geodSolve(QStringList{QStringLiteral("-i")} + ellipsoidArguments(oEarth), lstProblems);
    ASSERT_EQ(vInverse.size(), std::size(kPairs));

    QStringList lstDirect;
    for (size_t i = 0; i < std::size(kPairs); ++i) {
        const GeodesicPair& p = kPairs[i];
        ASSERT_EQ(vInverse[i].size(), 3u);
        const double dRefForward = vInverse[i][0];
        // GeodSolve's second azimuth is the heading at the end point, continuing onward; CEarth's
        // back azimuth points back to the start, hence the added 180. A sum over 360, such as 307
        // + 180 = 487, is folded by angleBetween when compared with 127.
        const double dRefBack = vInverse[i][1] + 180.0;
        const double dRefDistance = vInverse[i][2];
        SCOPED_TRACE(p.szWhat);

        // The azimuths start at -1 so that the range checks catch an output that inverse leaves
        // unwritten.
        double dForward = -1.0, dBack = -1.0;
        const double dDistance = oEarth.inverse(geo(p.dLat1, p.dLon1), geo(p.dLat2, p.dLon2), &dForward, &dBack);
        EXPECT_NEAR(dDistance, dRefDistance, kDistanceTolerance);
        // The range checks also hold for pairs whose azimuth is not unique, where only the
        // direction's value is arbitrary.
        EXPECT_GE(dForward, 0.0);
        EXPECT_LE(dForward, 360.0);
        EXPECT_GE(dBack, 0.0);
        EXPECT_LE(dBack, 360.0);
        if (p.bAzimuths) {
            EXPECT_LE(angleBetween(dForward, dRefForward), kAzimuthTolerance) << dForward << " vs " << dRefForward;
            EXPECT_LE(angleBetween(dBack, dRefBack), kAzimuthTolerance) << dBack << " vs " << dRefBack;
        }
        // Each direct problem uses GeodSolve's reference azimuth and distance, not CEarth's, so
        // errors in CEarth's inverse do not carry into the direct check.
        lstDirect << QStringLiteral("%1 %2 %3 %4").arg(p.dLat1, 0, 'g', 17).arg(p.dLon1, 0, 'g', 17)
                         .arg(dRefForward, 0, 'g', 17).arg(dRefDistance, 0, 'g', 17);
    }

    // Without -i GeodSolve solves direct problems. Of each answer line, [0] is read as latitude
    // and [1] as longitude.
    const auto vDirect = geodSolve(QStringList{QStringLiteral("-u")} + ellipsoidArguments(oEarth), lstDirect);
    ASSERT_EQ(vDirect.size(), std::size(kPairs));
    for (size_t i = 0; i < std::size(kPairs); ++i) {
        const GeodesicPair& p = kPairs[i];
        SCOPED_TRACE(p.szWhat);
        ASSERT_EQ(vDirect[i].size(), 3u);
        // The target starts at height 7. This checks that direct keeps the height and returns the
        // same longitude it stores.
        CPolarCoordinate oTarget = geo(0.0, 0.0, 7.0);
        const double dLongitude = oEarth.direct(geo(p.dLat1, p.dLon1), vInverse[i][2], vInverse[i][0], oTarget);
        EXPECT_EQ(dLongitude, oTarget.longitude());
        EXPECT_EQ(oTarget.height(), 7.0);
        // The position error is turned into metres. North comes from the latitude difference, and
        // east from the turn-folded longitude difference scaled by cos latitude. For example, 1e-8
        // degrees of latitude is about 1.1 mm, just over the 1 mm limit.
        const double dNorthError = (oTarget.latitude() - vDirect[i][0]) * kMetresPerDegree;
        const double dEastError = angleBetween(oTarget.longitude(), vDirect[i][1]) * kMetresPerDegree
            * std::cos(vDirect[i][0] * M_PI / 180.0);
        EXPECT_LE(std::hypot(dNorthError, dEastError), kDistanceTolerance);
    }
}

// The first five cases come from the table. The last sets its own axes: a = 6,400 km, f = 1/150.
INSTANTIATE_TEST_SUITE_P(Ellipsoids, GeodesicAgainstGeodSolve, ::testing::Values(
    EllipsoidCase{1, 0, 0},    // sphere
    EllipsoidCase{4, 0, 0},    // Bessel 1841
    EllipsoidCase{6, 0, 0},    // Clarke 1866
    EllipsoidCase{15, 0, 0},   // International 1924
    EllipsoidCase{25, 0, 0},   // WGS 84
    EllipsoidCase{0, 6400000.0, 1.0 / 150.0}));

TEST(Geodesic, FlindersPeakToBuninyong)
{
    const CEarth oEarth(CEarth::WGS84);
    const CPolarCoordinate oFlinders = geo(-degrees(37, 57, 3.72030), degrees(144, 25, 29.52440));
    const CPolarCoordinate oBuninyong = geo(-degrees(37, 39, 10.15610), degrees(143, 55, 35.38390));
    double dForward = 0.0, dBack = 0.0;
    const double dDistance = oEarth.inverse(oFlinders, oBuninyong, &dForward, &dBack);
    // The tolerances, 0.6 mm and 0.005 arc second, match the precision of the expected values.
    EXPECT_NEAR(dDistance, 54972.271, 0.0006);
    EXPECT_NEAR(dForward, degrees(306, 52, 5.37), 0.005 * kArcSecond);
    EXPECT_NEAR(dBack, degrees(127, 10, 25.07), 0.005 * kArcSecond);

    CPolarCoordinate oTarget;
    // Solving direct from the computed distance and azimuth must land within 0.01 arc second
    // (about 0.3 m) of the end point.
    oEarth.direct(oFlinders, dDistance, dForward, oTarget);
    EXPECT_NEAR(oTarget.latitude(), oBuninyong.latitude(), 0.01 * kArcSecond);
    EXPECT_NEAR(oTarget.longitude(), oBuninyong.longitude(), 0.01 * kArcSecond);
}

TEST(Geodesic, IdenticalPointsGiveZeroDistance)
{
    for (int nId : {1, 4, 25}) {
        const CEarth oEarth(nId);
        for (double dLatitude : {-89.5, -33.3, 0.0, 12.5, 89.9}) {
            SCOPED_TRACE(testing::Message() << "ellipsoid " << nId << " latitude " << dLatitude);
            // The same place, also with its longitude spelled a turn apart.
            for (auto [dLon1, dLon2] : {std::pair{12.0, 12.0}, {-180.0, 180.0}, {180.0, -180.0}, {10.0, 370.0}}) {
                double dForward = -1.0, dBack = -1.0;
                EXPECT_EQ(oEarth.inverse(geo(dLatitude, dLon1), geo(dLatitude, dLon2), &dForward, &dBack), 0.0)
                    << dLon1 << " " << dLon2;
                // For a zero distance the azimuths take fixed values: forward 0 and back 180.
                EXPECT_EQ(dForward, 0.0);
                EXPECT_EQ(dBack, 180.0);
            }
        }
    }
}

TEST(Geodesic, AzimuthOutputsMayBeNull)
{
    const CEarth oEarth(CEarth::WGS84);
    // Both azimuth outputs may be null. One degree along the WGS84 equator is 6378137 × π / 180 ≈
    // 111319.4908 m.
    EXPECT_NEAR(oEarth.inverse(geo(0.0, 0.0), geo(0.0, 1.0), nullptr, nullptr), 111319.4908, 1e-4);
}

TEST(Geodesic, DistanceAndHeadingInCentimetres)
{
    int nDistance = -1;
    float fHeading = -1.0f;
    // The distance is returned in whole centimetres and the heading as a float: 111319.49 m
    // becomes 11131949, and heading due east is 90.
    ASSERT_TRUE(geodesicDistanceHeading(0.0, 0.0, 0.0, 1.0, &nDistance, &fHeading));
    EXPECT_EQ(nDistance, 11131949);
    EXPECT_EQ(fHeading, 90.0f);

    // Moving due south along a meridian gives heading 180.
    ASSERT_TRUE(geodesicDistanceHeading(1.0, 5.0, 0.0, 5.0, &nDistance, &fHeading));
    EXPECT_EQ(fHeading, 180.0f);

    // Half the meridian, the longest distance there is, still fits.
    ASSERT_TRUE(geodesicDistanceHeading(0.0, 0.0, 0.0, 180.0, &nDistance, &fHeading));
    // 2000393145 cm is about 20003.93 km, below the int limit of 2147483647.
    EXPECT_EQ(nDistance, 2000393145);

    nDistance = 5;
    fHeading = 6.0f;
    // A NaN input makes the call return false and leaves both outputs at their previous values, 5
    // and 6.
    EXPECT_FALSE(geodesicDistanceHeading(std::nan(""), 0.0, 0.0, 1.0, &nDistance, &fHeading));
    EXPECT_EQ(nDistance, 5);
    EXPECT_EQ(fHeading, 6.0f);
}

TEST(Ellipsoid, TableAndCustomAxes)
{
    const CEarth oWgs84(25);
    EXPECT_EQ(oWgs84.semiMajorAxis(), 6378137.0);
    EXPECT_EQ(oWgs84.semiMinorAxis(), 6356752.314245179);
    EXPECT_NEAR(1.0 / oWgs84.flattening(), 298.257223563, 1e-6);
    // For this flattening, f(2 − f) = 0.00669437999014.
    EXPECT_NEAR(oWgs84.eccentricitySquared(), 0.00669437999014, 1e-14);

    // Ids 3 and 20 hold the same axes in the table, but each keeps its own id.
    const CEarth oThree(3), oTwenty(20);
    EXPECT_EQ(oThree.semiMajorAxis(), oTwenty.semiMajorAxis());
    EXPECT_EQ(oThree.semiMinorAxis(), oTwenty.semiMinorAxis());
    EXPECT_EQ(oTwenty.ellipsoidId(), 20);

    const CEarth oSphere(1);
    EXPECT_EQ(oSphere.flattening(), 0.0);
    EXPECT_EQ(oSphere.eccentricitySquared(), 0.0);

    // 26 and anything outside the table is the empty ellipsoid; 26 comes only from the setters.
    for (int nId : {0, 26, 27, -1}) {
        const CEarth oEarth(nId);
        EXPECT_EQ(oEarth.ellipsoidId(), 0) << nId;
        EXPECT_EQ(oEarth.semiMajorAxis(), 0.0) << nId;
        EXPECT_EQ(oEarth.semiMinorAxis(), 0.0) << nId;
        EXPECT_EQ(oEarth.flattening(), 0.0) << nId;
    }

    CEarth oCustom(25);
    // Setting axes changes the id to 26, the id used for custom axes.
    oCustom.setAxes(6400000.0, 0.0);
    EXPECT_EQ(oCustom.ellipsoidId(), 26);
    EXPECT_EQ(oCustom.flattening(), oWgs84.flattening()); // b = 0 keeps the flattening
    oCustom.setAxes(6400000.0, 6300000.0);
    // f = (a − b) / a = 100000 / 6400000 = 1/64.
    EXPECT_DOUBLE_EQ(oCustom.flattening(), 1.0 / 64.0);
    // A flattening of 0 makes b equal to a and the eccentricity zero.
    oCustom.setSemiMajorAndFlattening(6400000.0, 0.0);
    EXPECT_EQ(oCustom.semiMinorAxis(), 6400000.0);
    EXPECT_EQ(oCustom.eccentricitySquared(), 0.0);
}

TEST(Ellipsoid, NoNumbersWithoutAnEllipsoidOrBeyondThePoles)
{
    const CEarth oNone(0);
    const CEarth oWgs84(25);
    // The case keeps a reference to oNone or oWgs84, both of which outlive the array.
    struct Case {
        const CEarth& oEarth;
        CPolarCoordinate oFrom, oTo;
        const char* szWhat;
    };
    const Case kCases[] = {
        {oNone, geo(0.0, 0.0), geo(1.0, 1.0), "empty ellipsoid"},
        {oWgs84, geo(91.0, 0.0), geo(1.0, 1.0), "start beyond the pole"},
        {oWgs84, geo(0.0, 0.0), geo(-100.0, 1.0), "end beyond the pole"},
    };
    for (const Case& c : kCases) {
        double dForward = 0.0, dBack = 0.0;
        // On failure, inverse returns NaN and also writes NaN into both azimuth outputs.
        EXPECT_TRUE(std::isnan(c.oEarth.inverse(c.oFrom, c.oTo, &dForward, &dBack))) << c.szWhat;
        EXPECT_TRUE(std::isnan(dForward)) << c.szWhat;
        EXPECT_TRUE(std::isnan(dBack)) << c.szWhat;
    }
    CPolarCoordinate oTarget;
    // On failure, direct returns NaN and writes NaN into the target's latitude.
    EXPECT_TRUE(std::isnan(oNone.direct(geo(0.0, 0.0), 1000.0, 45.0, oTarget)));
    EXPECT_TRUE(std::isnan(oTarget.latitude()));
    EXPECT_TRUE(std::isnan(oWgs84.direct(geo(91.0, 0.0), 1000.0, 45.0, oTarget)));
    // With null outputs, a latitude beyond the pole still gives false.
    EXPECT_FALSE(geodesicDistanceHeading(95.0, 0.0, 0.0, 1.0, nullptr, nullptr));
}

TEST(Cartesian, RoundTrips)
{
    const CEarth oEarth(CEarth::WGS84);
    const CPolarCoordinate kPoints[] = {
        geo(0.0, 0.0, 0.0),
        geo(59.5, 10.75, 120.0),
        geo(-45.0, -170.0, -30.0),
        geo(89.999999, 33.0, 5.0),
        // Here the tangent iteration never settles within the absolute limit.
        geo(79.712087484493, 33.0, 9687.547),
        geo(86.571410591021, -120.0, 11908.151),
    };
    for (const CPolarCoordinate& oPoint : kPoints) {
        SCOPED_TRACE(testing::Message() << oPoint.latitude() << " " << oPoint.longitude() << " " << oPoint.height());
        CEarthCoordinate oCart;
        oEarth.geodeticToCartesian(oPoint, oCart);
        CPolarCoordinate oBack;
        oEarth.cartesianToGeodetic(oCart, oBack);
        // 1e-11 degrees is about 1 µm on the ground; the height must round-trip within 1e-6 m.
        EXPECT_NEAR(oBack.latitude(), oPoint.latitude(), 1e-11);
        EXPECT_NEAR(oBack.longitude(), oPoint.longitude(), 1e-11);
        EXPECT_NEAR(oBack.height(), oPoint.height(), 1e-6);
    }

    CEarthCoordinate oOnEquator;
    oEarth.geodeticToCartesian(geo(0.0, 90.0, 10.0), oOnEquator);
    EXPECT_NEAR(oOnEquator.x(), 0.0, 1e-6);
    // At longitude 90 on the equator, y is exactly a + h = 6378137 + 10. x is only near zero
    // because cos 90° rounds.
    EXPECT_EQ(oOnEquator.y(), 6378147.0);
    EXPECT_EQ(oOnEquator.z(), 0.0);

    CPolarCoordinate oPole;
    // z = b + 100 on the axis must give exactly latitude 90, longitude 0 and a height of 100 m.
    oEarth.cartesianToGeodetic(cart(0.0, 0.0, 6356852.314245179), oPole);
    EXPECT_EQ(oPole.latitude(), 90.0);
    EXPECT_EQ(oPole.longitude(), 0.0);
    EXPECT_NEAR(oPole.height(), 100.0, 1e-6);

    CPolarCoordinate oCentre;
    oEarth.cartesianToGeodetic(cart(0.0, 0.0, 0.0), oCentre);
    // The earth's centre has no defined latitude, so the result is NaN.
    EXPECT_TRUE(std::isnan(oCentre.latitude()));
}

TEST(Cartesian, CompositeOperations)
{
    const CEarth oEarth(CEarth::WGS84);
    const CPolarCoordinate oStart = geo(59.5, 10.75, 0.0);
    CPolarCoordinate oTarget;
    // The geodetic direct result is the reference that each composite form must match within 1 µm.
    oEarth.direct(oStart, 25000.0, 30.0, oTarget);
    CEarthCoordinate oStartCart, oTargetCart;
    oEarth.geodeticToCartesian(oStart, oStartCart);
    oEarth.geodeticToCartesian(oTarget, oTargetCart);

    CEarthCoordinate oDirect;
    oEarth.directToCartesian(oStart, 25000.0, 30.0, oDirect);
    EXPECT_NEAR(oEarth.cartesianDistance(oDirect, oTargetCart), 0.0, 1e-6);
    oEarth.directCartesian(oStartCart, 25000.0, 30.0, oDirect);
    EXPECT_NEAR(oEarth.cartesianDistance(oDirect, oTargetCart), 0.0, 1e-6);
    CPolarCoordinate oFromCart;
    oEarth.directFromCartesian(oStartCart, 25000.0, 30.0, oFromCart);
    EXPECT_NEAR(oFromCart.latitude(), oTarget.latitude(), 1e-11);

    double dForward = 0.0;
    // Three mixed inverse forms must each give 25 km. Only the first asks for the forward azimuth,
    // which must come back as 30.
    for (double dDistance : {oEarth.inverseGeodeticCartesian(oStart, oTargetCart, &dForward, nullptr),
                             oEarth.inverseCartesianGeodetic(oStartCart, oTarget, nullptr, nullptr),
                             oEarth.inverseCartesian(oStartCart, oTargetCart, nullptr, nullptr)})
        EXPECT_NEAR(dDistance, 25000.0, 1e-6);
    EXPECT_NEAR(dForward, 30.0, 1e-9);

    const double dChord = oEarth.chordDistance(oStart, oTarget);
    // The straight chord is shorter than the 25 km arc, but by less than 0.1 m.
    EXPECT_LT(dChord, 25000.0);
    EXPECT_GT(dChord, 24999.9);
    EXPECT_DOUBLE_EQ(oEarth.chordDistanceCartesianGeodetic(oStartCart, oTarget), dChord);
    EXPECT_DOUBLE_EQ(oEarth.chordDistanceGeodeticCartesian(oStart, oTargetCart), dChord);

    // A chord, from the ground or from a mast top 30 m up, reduces to the same arc.
    for (double dStartHeight : {0.0, 30.0}) {
        // The height is raised only on the copy; the target stays at ground level.
        CPolarCoordinate oRaised = oStart;
        oRaised.setHeight(dStartHeight);
        CPolarCoordinate oByChord;
        oEarth.directFromChord(oRaised, oEarth.chordDistance(oRaised, oTarget), 30.0, oByChord, 0.0);
        EXPECT_NEAR(oByChord.latitude(), oTarget.latitude(), 1e-7) << dStartHeight;
        EXPECT_NEAR(oByChord.longitude(), oTarget.longitude(), 1e-7) << dStartHeight;
    }

    // The Cartesian form, at another latitude but the same 10 m height, must give the same value
    // within 1e-6.
    EXPECT_DOUBLE_EQ(oEarth.horizonDistance(geo(0.0, 0.0, 10.0)), std::sqrt(170.0));
    CEarthCoordinate oMast;
    oEarth.geodeticToCartesian(geo(59.5, 10.75, 10.0), oMast);
    EXPECT_NEAR(oEarth.horizonDistanceCartesian(oMast), std::sqrt(170.0), 1e-6);
}

TEST(Cartesian, DistanceToLine)
{
    const CEarth oEarth(CEarth::WGS84);
    struct LineCase {
        CEarthCoordinate oP, oA, oB;
        double dExpected;
        double dTolerance;
        const char* szWhat;
    };
    // A point on the line, which the plain triangle formula turns into NaN through rounding.
    const CEarthCoordinate oA = cart(1.1, 0.3, 0.7);
    const CEarthCoordinate oB = cart(14.3, 18.7, 2.9);
    const CEarthCoordinate oOnLine = cart(oA.x() + 0.37 * (oB.x() - oA.x()), oA.y() + 0.37 * (oB.y() - oA.y()),
                                          oA.z() + 0.37 * (oB.z() - oA.z()));
    // A 100 km chord on the earth and a point 25 m off it.
    CEarthCoordinate oStart, oEnd;
    oEarth.geodeticToCartesian(geo(59.0, 10.0, 0.0), oStart);
    oEarth.geodeticToCartesian(geo(59.9, 10.0, 0.0), oEnd);
    const double dLength = oEarth.cartesianDistance(oStart, oEnd);
    // Offset 25 m from the chord's middle, perpendicular to it in the plane of the chord and
    // the earth's centre.
    const double dU[3] = {(oEnd.x() - oStart.x()) / dLength, (oEnd.y() - oStart.y()) / dLength,
                          (oEnd.z() - oStart.z()) / dLength};
    const double dRadius = std::sqrt(oStart.x() * oStart.x() + oStart.y() * oStart.y() + oStart.z() * oStart.z());
    const double dW[3] = {oStart.x() / dRadius, oStart.y() / dRadius, oStart.z() / dRadius};
    const double dWu = dW[0] * dU[0] + dW[1] * dU[1] + dW[2] * dU[2];
    double dV[3] = {dW[0] - dWu * dU[0], dW[1] - dWu * dU[1], dW[2] - dWu * dU[2]};
    const double dVLength = std::sqrt(dV[0] * dV[0] + dV[1] * dV[1] + dV[2] * dV[2]);
    // This gives the start plus half the chord along dU, plus 25 m along the normalised dV: a
    // point 25 m off the chord's middle.
    const auto offChord = [&](int i, double dStart) { return dStart + 0.5 * dLength * dU[i] + 25.0 * dV[i] / dVLength; };
    const CEarthCoordinate oOff = cart(offChord(0, oStart.x()), offChord(1, oStart.y()), offChord(2, oStart.z()));
    // The point beyond the segment still measures 4, so the distance is to the infinite line, not
    // the segment. When A equals B, the distance is to that one point: √(9 + 16) = 5.
    const LineCase kCases[] = {
        {cart(3, 4, 0), cart(0, 0, 0), cart(10, 0, 0), 4.0, 1e-12, "simple"},
        {cart(-5, 4, 0), cart(0, 0, 0), cart(10, 0, 0), 4.0, 1e-12, "beyond the segment"},
        {oOnLine, oA, oB, 0.0, 1e-6, "on the line"},
        {cart(3, 4, 0), cart(0, 0, 0), cart(0, 0, 0), 5.0, 0.0, "line of one point"},
        {oOff, oStart, oEnd, 25.0, 1e-4, "earth-sized chord"},
    };
    for (const LineCase& c : kCases) {
        const double dDistance = oEarth.distanceToLine(c.oP, c.oA, c.oB);
        EXPECT_NEAR(dDistance, c.dExpected, c.dTolerance) << c.szWhat;
    }

    // Cartesian inputs take a CPolarCoordinate holding X, Y, Z too.
    EXPECT_EQ(oEarth.cartesianDistance(geo(3.0, 4.0, 12.0), cart(0.0, 0.0, 0.0)), 13.0);
}

} // namespace
