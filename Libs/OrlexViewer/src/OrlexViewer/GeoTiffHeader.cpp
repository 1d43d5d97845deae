/*
 * Reads the GeoTIFF key directory of an open TIFF once, in the constructor, keeping libgeotiff's
 * handle and a text listing of the keys, then answers questions by reading single SHORT keys. Each
 * projection check first confirms the model type through modelTypeIs and only then reads its own
 * key through readShortKey, so readShortKey is reached only with a directory present. The checks
 * report each problem on the standard error stream and answer false; projectionDescription reads
 * the same keys quietly and builds a sentence instead.
 */
#include "OrlexViewer/GeoTiffHeader.h"

#include <geotiff/geotiff.h>
#include <tiffio.h>

#include <iostream>

namespace {

// GeoKey ids, cast to geokey_t when passed to libgeotiff.
enum : int {
    kModelTypeKey = 1024,
    kGeographicTypeKey = 2048,
    kLinearUnitsKey = 2052,
    kAngularUnitsKey = 2054,
    kProjectedCsKey = 3072,
    kProjectionKey = 3074,
    kCoordTransKey = 3075,
};

// Values of the model type key that projectionDescription tells apart; it treats kUserDefined as
// no code at all.
constexpr int kModelProjected = 1;
constexpr int kModelGeographic = 2;
constexpr int kModelGeocentric = 3;
constexpr int kUserDefined = 32767;

// A single SHORT value of a key, read into a buffer sized from the key's own description.
// False when the key is absent (nCount 0) or holds anything else.
bool singleShort(GTIF* pKeys, int nKeyId, int& nCount, std::int16_t& nValue)
{
    // nCount is written even on failure, so callers can tell an absent key (0) from one of the
    // wrong shape.
    int nSize = 0;
    tagtype_t type = TYPE_UNKNOWN;
    nCount = GTIFKeyInfo(pKeys, static_cast<geokey_t>(nKeyId), &nSize, &type);
    // Example: a key stored as one SHORT gives count 1 and size 2 and is read; a DOUBLE, or a list
    // of two SHORTs, is refused before any read.
    if (nCount != 1 || type != TYPE_SHORT || nSize != static_cast<int>(sizeof(std::uint16_t)))
        return false;
    std::uint16_t nRaw = 0;
    if (GTIFKeyGet(pKeys, static_cast<geokey_t>(nKeyId), &nRaw, 0, 1) != 1)
        return false;
    // Codes above 32767 come out negative here; projectionDescription turns them back into
    // unsigned values.
    nValue = static_cast<std::int16_t>(nRaw);
    return true;
}

// libgeotiff's listing goes into a text instead of onto standard output.
int appendListing(char* szText, void* pListing)
{
    // A null chunk is skipped.
    if (szText)
        static_cast<std::string*>(pListing)->append(szText);
    return 0;
}

} // namespace

void geotiff_header::KeysDeleter::operator()(GTIF* pKeys) const
{
    // Frees only the directory handle; the TIFF is left to its owner.
    GTIFFree(pKeys);
}

geotiff_header::geotiff_header(TIFF* pTiff) : m_pTiff(pTiff)
{
    // Without a TIFF, or when libgeotiff finds no directory, m_pKeys stays null and every check
    // answers false.
    if (!m_pTiff)
        return;
    m_pKeys.reset(GTIFNew(m_pTiff));
    if (!m_pKeys)
        return;
    GTIFPrint(m_pKeys.get(), appendListing, &m_strKeyListing);
    int anVersions[3] = {0, 0, 0};
    // Fills the directory's three version numbers and its key count.
    GTIFDirectoryInfo(m_pKeys.get(), anVersions, &m_nKeyCount);
    m_nVersion = static_cast<std::uint16_t>(anVersions[0]);
    m_nKeyRevision = static_cast<std::uint16_t>(anVersions[1]);
    m_nMinorRevision = static_cast<std::uint16_t>(anVersions[2]);
}

geotiff_header::~geotiff_header() = default;

// A directory that could not be read counts as one without a model type.
bool geotiff_header::modelTypeIs(int nModelType) const
{
    int nCount = 0;
    std::int16_t nValue = 0;
    if (!m_pKeys || !singleShort(m_pKeys.get(), kModelTypeKey, nCount, nValue)) {
        // An absent key (count 0) and a key of the wrong shape get different messages; both answer
        // false.
        if (!m_pKeys || nCount == 0) {
            std::cerr << "NO Model Type defined!!!!\n";
            return false;
        }
        std::cerr << "Expected a single value with type int16 (short)!\n";
        return false;
    }
    return nValue == nModelType;
}

bool geotiff_header::readShortKey(int nKeyId, std::int16_t& nValue) const
{
    int nCount = 0;
    // Every caller runs modelTypeIs first, and it succeeds only with m_pKeys set, so the handle is
    // not null here.
    if (singleShort(m_pKeys.get(), nKeyId, nCount, nValue))
        return true;
    if (nCount == 0) {
        std::cerr << "KeyID=" << nKeyId << " is not valid\n";
        // The three keys the checks read most get an extra message naming them.
        if (nKeyId == kProjectedCsKey)
            std::cerr << "Missing ProjectedCSTypeGeoKey (" << nKeyId << ") key!\n";
        else if (nKeyId == kLinearUnitsKey)
            std::cerr << "Missing GeogLinearUnitsGeoKey (" << nKeyId << ") key!\n";
        else if (nKeyId == kAngularUnitsKey)
            std::cerr << "Missing GeogAngularUnitsGeoKey (" << nKeyId << ") key!\n";
        return false;
    }
    std::cerr << "Expected a single value with type int16 (short)!\n";
    return false;
}

bool geotiff_header::isMercator() const
{
    std::int16_t nValue = 0;
    if (!modelTypeIs(kModelProjected) || !readShortKey(kCoordTransKey, nValue))
        return false;
    // Any coordinate-transformation code but 7 is refused with the message below.
    if (nValue == 7)
        return true;
    std::cerr << "NOT CT_Mercator!\n";
    return false;
}

bool geotiff_header::isGeographicMetersDegrees() const
{
    std::int16_t nValue = 0;
    if (!modelTypeIs(kModelGeographic) || !readShortKey(kLinearUnitsKey, nValue))
        return false;
    // Both units must match: 9001 for linear first, then 9102 for angular, as the two messages
    // name them.
    if (nValue != 9001) {
        std::cerr << "Linear units are not in Meters!\n";
        return false;
    }
    if (!readShortKey(kAngularUnitsKey, nValue))
        return false;
    if (nValue != 9102) {
        std::cerr << "Angular units are not in Degrees!\n";
        return false;
    }
    return true;
}

bool geotiff_header::isWebMercator() const
{
    std::int16_t nValue = 0;
    return modelTypeIs(kModelProjected) && readShortKey(kProjectedCsKey, nValue) && nValue == 3857;
}

bool geotiff_header::getNad83UtmZone(std::uint32_t& nZone, std::int32_t& nHemisphere) const
{
    // nHemisphere becomes -1 only for a missing or non-projected model; on the later failures both
    // outputs are left as they were.
    if (!modelTypeIs(kModelProjected)) {
        nHemisphere = -1;
        return false;
    }
    std::int16_t nValue = 0;
    if (!readShortKey(kProjectedCsKey, nValue))
        return false;
    // Example: code 26915 gives zone 15, hemisphere 0; 26999 is refused.
    if (nValue < 26903 || nValue > 26998) {
        std::cerr << "NOT in RANGE PCS_NAD83_UTM_zone_3N and PCS_NAD83_Missouri_West!\n";
        return false;
    }
    nZone = static_cast<std::uint32_t>(nValue - 26900);
    nHemisphere = 0;
    return true;
}

bool geotiff_header::getWgs84UtmZone(std::uint32_t& nZone, std::int32_t& nHemisphere) const
{
    if (!modelTypeIs(kModelProjected)) {
        nHemisphere = -1;
        return false;
    }
    std::int16_t nValue = 0;
    if (!readShortKey(kProjectedCsKey, nValue))
        return false;
    // Codes 32601 to 32660 give hemisphere 0 and 32701 to 32760 hemisphere 1; for example 32733
    // gives zone 33, hemisphere 1. Any other code returns false without a message.
    if (nValue >= 32601 && nValue <= 32660) {
        nZone = static_cast<std::uint32_t>(nValue - 32600);
        nHemisphere = 0;
        return true;
    }
    if (nValue >= 32701 && nValue <= 32760) {
        nZone = static_cast<std::uint32_t>(nValue - 32700);
        nHemisphere = 1;
        return true;
    }
    return false;
}

bool geotiff_header::getUtmProjectionZone(std::uint32_t& nZone, std::int32_t& nHemisphere) const
{
    if (!modelTypeIs(kModelProjected)) {
        nHemisphere = -1;
        return false;
    }
    std::int16_t nValue = 0;
    if (!readShortKey(kProjectionKey, nValue))
        return false;
    // The same scheme on the projection key: 16033 gives zone 33 with hemisphere 0, 16133 zone 33
    // with hemisphere 1.
    if (nValue >= 16001 && nValue <= 16060) {
        nZone = static_cast<std::uint32_t>(nValue - 16000);
        nHemisphere = 0;
        return true;
    }
    if (nValue >= 16101 && nValue <= 16160) {
        nZone = static_cast<std::uint32_t>(nValue - 16100);
        nHemisphere = 1;
        return true;
    }
    return false;
}

std::string geotiff_header::projectionDescription() const
{
    int nCount = 0;
    std::int16_t nValue = 0;
    // No directory, or no readable model type, gives this fixed text and writes nothing to
    // standard error.
    if (!m_pKeys || !singleShort(m_pKeys.get(), kModelTypeKey, nCount, nValue))
        return "no GeoTIFF projection keys";
    const int nModel = nValue;
    // Reads a key as an unsigned code; an absent, malformed or user-defined (32767) key gives 0,
    // which the texts below treat as no code.
    const auto code = [this](int nKeyId) {
        int nKeyCount = 0;
        std::int16_t nCode = 0;
        const bool bRead = singleShort(m_pKeys.get(), nKeyId, nKeyCount, nCode);
        const int nUnsigned = static_cast<std::uint16_t>(nCode);
        return bRead && nUnsigned != kUserDefined ? nUnsigned : 0;
    };
    if (nModel == kModelGeographic) {
        const int nGeographic = code(kGeographicTypeKey);
        return nGeographic ? "geographic coordinates (latitude and longitude, EPSG:" + std::to_string(nGeographic) + ")"
                           : "geographic coordinates (latitude and longitude)";
    }
    if (nModel == kModelGeocentric)
        return "geocentric coordinates";
    if (nModel != kModelProjected)
        return "model type " + std::to_string(nModel);
    const int nProjected = code(kProjectedCsKey);
    if (nProjected == 3857)
        return "web Mercator (EPSG:3857)";
    // Codes 26924 to 26998 get the state-plane text; 26903 to 26923 fall through to the general
    // one, so 26910 gives "the projection EPSG:26910".
    if (nProjected > 26923 && nProjected <= 26998)
        return "a NAD83 state plane (EPSG:" + std::to_string(nProjected) + ")";
    if (nProjected)
        return "the projection EPSG:" + std::to_string(nProjected);
    return "a projection without an EPSG code";
}
