/*
 * Keeps a vessel's recent position datagrams in a 40-record buffer and derives course and speed
 * from the pairs of consecutive records in the last five seconds. store() feeds the buffer,
 * updateSpeedAndCourse() recomputes m_fCourse and m_fSpeed under the buffer's own lock, and
 * getMotion() reads them back with a vector length scaled by m_nVectorTimeSpan. getMotion() only
 * returns what the last updateSpeedAndCourse() left.
 */
#include "OrlexViewer/ShipPositionHistory.h"

#include "SurveyUtils/Navigation.h"
#include "RealTimeDisplay/RtdPositionBuffer.h"

#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

constexpr unsigned kBufferCapacity = 40;
constexpr std::int64_t kWindowMs = 5000;
constexpr std::int64_t kDayMs = 86400000;
// Raw latitudes and longitudes divided by these scales give degrees, as the call to cmPerDegree
// and the distance steps use them.
constexpr double kLatitudeScale = 20000000.0;
constexpr double kLongitudeScale = 10000000.0;
// Longitude units of a whole turn and of half a turn.
constexpr std::int64_t kLongitudeTurn = 3600000000LL;
// kLongitudeTurn is 360 degrees at kLongitudeScale, so a difference beyond half of it is folded
// back into the range of -180 to 180 degrees.
constexpr std::int64_t kLongitudeHalfTurn = kLongitudeTurn / 2;
constexpr double kPi = 3.14159265358979323846;

// The time field of the last datagram stored, shared by every history of the process.
std::uint32_t s_nLastStoredTime = 0;

// Together with inLastQuadrant, this detects a pair of courses on either side of north, so that
// 350 and 10 are treated as 20 degrees apart and not 340.
bool inFirstQuadrant(float f)
{
    return f >= 0 && f < 90;
}

bool inLastQuadrant(float f)
{
    return f > 270 && f <= 360;
}

} // namespace

CShipPositionHistory::CShipPositionHistory()
    : m_pBuffer(std::make_unique<CRtdPositionBuffer>(kBufferCapacity, "HED_POS_BUF", nullptr, 0))
{
}

CShipPositionHistory::~CShipPositionHistory() = default;

void CShipPositionHistory::store(const char* pDatagram, long nLength)
{
    // The time field is four bytes at offset 8, so shorter datagrams cannot be read and are
    // ignored.
    if (!pDatagram || nLength < 12)
        return;
    const std::uint32_t nTime = rtd::readU32(pDatagram, 8);
    // The last stored time is shared by every instance, so a datagram whose time equals the one
    // last stored by any history is skipped.
    if (nTime == s_nLastStoredTime)
        return;
    s_nLastStoredTime = nTime;
    m_pBuffer->store(pDatagram, nLength);
}

void CShipPositionHistory::updateSpeedAndCourse()
{
    std::lock_guard<CRtdPositionBuffer> lock(*m_pBuffer);
    const unsigned nSize = m_pBuffer->size();
    const CRtdPositionRecord* pNewest = nSize ? m_pBuffer->at(nSize - 1) : nullptr;
    double dCmPerDegreeLatitude = 0;
    double dCmPerDegreeLongitude = 0;
    // The scale factors come from the newest latitude on the WGS 84 ellipsoid and are used for
    // every pair in the window.
    if (pNewest)
        cmPerDegree(pNewest->m_nLatitude / kLatitudeScale, 0.0, 6378137.0, 298.257223563, &dCmPerDegreeLatitude,
                    &dCmPerDegreeLongitude);

    float fCourse = 0;
    float fSpeed = 0;
    if (nSize < 2 || !pNewest) {
        m_fCourse = 0;
        m_fSpeed = 0;
        return;
    }
    const std::int64_t nCutOff = static_cast<std::int64_t>(pNewest->m_nTime) - kWindowMs;
    int nUsed = 0;
    float fPreviousCourse = 0;
    // When the newest time is 5000 or less, the cut-off is not positive, so no pair is used and
    // course and speed stay 0.
    for (unsigned j = 0; nCutOff > 0 && j + 1 < nSize; ++j) {
        const CRtdPositionRecord* pFirst = m_pBuffer->at(j);
        const CRtdPositionRecord* pSecond = m_pBuffer->at(j + 1);
        // Only pairs whose first record is newer than the cut-off count. For example, with a
        // newest time of 12000, pairs whose first record is at 7000 or earlier are skipped.
        if (!pFirst || !pSecond || static_cast<std::int64_t>(pFirst->m_nTime) <= nCutOff)
            continue;
        std::int64_t nDt = static_cast<std::int64_t>(pSecond->m_nTime) - static_cast<std::int64_t>(pFirst->m_nTime);
        // A date change between the two records adds a day, so a pair at 86399000 and 500 gives
        // 1500.
        if (pFirst->m_nDate != pSecond->m_nDate)
            nDt += kDayMs;
        // Two fixes of the same time give no speed.
        if (nDt <= 0)
            continue;
        ++nUsed;

        // Differences in 64 bits (they overflow 32), longitude taken the short way round.
        const std::int64_t nLatitudeDiff = static_cast<std::int64_t>(pSecond->m_nLatitude) - pFirst->m_nLatitude;
        std::int64_t nLongitudeDiff = static_cast<std::int64_t>(pSecond->m_nLongitude) - pFirst->m_nLongitude;
        if (nLongitudeDiff > kLongitudeHalfTurn)
            nLongitudeDiff -= kLongitudeTurn;
        else if (nLongitudeDiff < -kLongitudeHalfTurn)
            nLongitudeDiff += kLongitudeTurn;
        const double dN = static_cast<double>(nLatitudeDiff) / kLatitudeScale * dCmPerDegreeLatitude;
        const double dE = static_cast<double>(nLongitudeDiff) / kLongitudeScale * dCmPerDegreeLongitude;

        double dDistance = 0;
        // When one component is zero or dominates by a factor of 10000, that component alone is
        // taken as the distance. Otherwise |dE|·sqrt((dN/dE)²+1) is the hypotenuse.
        if (dE == 0)
            dDistance = std::fabs(dN);
        else if (dN == 0)
            dDistance = std::fabs(dE);
        else {
            const double dRatio = std::fabs(dE / dN);
            if (dRatio < 0.0001)
                dDistance = std::fabs(dN);
            else if (dRatio > 10000)
                dDistance = std::fabs(dE);
            else
                dDistance = std::fabs(dE) * std::sqrt((dN / dE) * (dN / dE) + 1);
        }

        // Turns the mathematical angle into a compass bearing: due north (dN>0, dE=0) gives
        // 450-90=360, which becomes 0, and due east gives 450, which becomes 90.
        auto v = static_cast<float>(450.0 - std::atan2(dN, dE) * 180.0 / kPi);
        if (v < 0)
            v += 360;
        else if (v >= 360)
            v -= 360;
        // 100 cm between records 1000 apart in time gives 100/1000·10 = 1.
        const auto fPairSpeed = static_cast<float>(dDistance / static_cast<double>(nDt) * 10.0);

        float fChange = 0;
        // fChange is the turn from the previous pair's course across north. For example, 350
        // followed by 5 gives |5+360-350| = 15.
        if (inFirstQuadrant(fPreviousCourse) && inLastQuadrant(v))
            fChange = std::fabs(v - 360 - fPreviousCourse);
        else if (inFirstQuadrant(v) && inLastQuadrant(fPreviousCourse))
            fChange = std::fabs(v + 360 - fPreviousCourse);
        else
            fChange = std::fabs(v - fPreviousCourse);

        // w unwraps the new course next to the running mean, so a mean of 350 and a new course of
        // 10 average as 350 and 370, giving 360, which is then normalised to 0.
        float w = v;
        if (inFirstQuadrant(v) && inLastQuadrant(fCourse))
            w = v + 360;
        else if (inFirstQuadrant(fCourse) && inLastQuadrant(v))
            w = v - 360;

        if (nUsed == 1) {
            fCourse = w;
            fSpeed = fPairSpeed;
        } else if (nUsed == 2) {
            fCourse = (fCourse + w) * 0.5f;
            fSpeed = (fSpeed + fPairSpeed) * 0.5f;
        } else if (fChange < 80) {
            const auto fWeight = static_cast<float>(nUsed - 2);
            fCourse = (fWeight * fCourse + w) / static_cast<float>(nUsed - 1);
            fSpeed = (fWeight * fSpeed + fPairSpeed) / static_cast<float>(nUsed - 1);
        }
        if (fCourse < 0)
            fCourse += 360;
        else if (fCourse >= 360)
            fCourse -= 360;
        fPreviousCourse = v;
    }
    m_fCourse = fCourse;
    m_fSpeed = fSpeed;
}

void CShipPositionHistory::getMotion(float& fCourse, float& fSpeed, float& fVectorLength) const
{
    fCourse = m_fCourse;
    fSpeed = m_fSpeed;
    // The vector length is the latest speed times the time span, so it is 0 until a speed has been
    // derived.
    fVectorLength = static_cast<float>(m_nVectorTimeSpan) * m_fSpeed;
}
