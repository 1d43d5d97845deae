/*
 * Turns GeoJSON bytes or documents, and "savedpos.txt" text, into objects the library can show.
 * readGeoJson walks the features and hands each one to readFeature, which calls readGeometry and
 * then readPolygon, appendRing, appendPositions and appendPosition. Every step sets the reason
 * pointer before it checks anything, so a failure carries its cause up to the "feature <n>: <why>"
 * list. One vertex budget (nRoom) is shared by all parts of a feature. A feature that fails is
 * dropped whole. Saved positions are parsed line by line from a fixed-column layout, and bad lines
 * are only counted.
 */
#include "ObjectReaders.h"

#include "SurveyUtils/QelGeoJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

#include <cctype>
#include <cmath>
#include <iterator>

namespace orlex_objects {

namespace {

// Bounds are inclusive, so 180 and -90 pass, while NaN and infinities fail the isfinite test.
bool validLonLat(double dLon, double dLat)
{
    return std::isfinite(dLon) && std::isfinite(dLat) && std::fabs(dLon) <= 180.0 && std::fabs(dLat) <= 90.0;
}

// Why a feature was left out.
const char* const s_szBadCoordinates = "bad coordinates";
// readGeoJson compares the reason to this pointer, not to its text, so callers must pass this same
// constant.
const char* const s_szNotLonLat = "its coordinates are not longitude and latitude in degrees";

// [lon, lat(, z)] appended to points; false, with the reason, when it is not a position.
bool appendPosition(const QJsonValue& value, std::vector<float>& points, const char** pszWhy)
{
    // A value that is not an array becomes an empty array and fails the size check. A third
    // element (z) is allowed but neither checked nor stored.
    const QJsonArray position = value.toArray();
    *pszWhy = s_szBadCoordinates;
    if (position.size() < 2 || position.size() > 3 || !position.at(0).isDouble() || !position.at(1).isDouble())
        return false;
    const double dLon = position.at(0).toDouble();
    const double dLat = position.at(1).toDouble();
    *pszWhy = s_szNotLonLat;
    if (!validLonLat(dLon, dLat))
        return false;
    // Degrees are narrowed to float, which keeps about seven significant digits.
    points.push_back(static_cast<float>(dLon));
    points.push_back(static_cast<float>(dLat));
    return true;
}

// Positions appended as pairs; each counts against the feature's vertices (nRoom).
bool appendPositions(const QJsonValue& value, std::vector<float>& points, int nMinimum, int& nRoom, const char** pszWhy)
{
    // The minimum count is checked first, then the budget, then each position. For example, nRoom
    // 100000 and a 5-position line leaves 99995 for the feature's other parts.
    const QJsonArray positions = value.toArray();
    *pszWhy = s_szBadCoordinates;
    if (positions.size() < nMinimum)
        return false;
    if (positions.size() > nRoom) {
        *pszWhy = "it has too many points";
        return false;
    }
    nRoom -= positions.size();
    for (const QJsonValue& position : positions) {
        if (!appendPosition(position, points, pszWhy))
            return false;
    }
    return true;
}

// A polygon's ring, kept open (the view closes it).
bool appendRing(const QJsonValue& value, std::vector<float>& points, int& nRoom, const char** pszWhy)
{
    if (!appendPositions(value, points, 3, nRoom, pszWhy))
        return false;
    const std::size_t n = points.size();
    // The closing vertex is dropped only when the ring has at least 4 positions (8 floats) and its
    // last pair equals its first after the float conversion. For example, a closed square of 5
    // positions keeps 8 floats.
    if (n >= 8 && points[0] == points[n - 2] && points[1] == points[n - 1])
        points.resize(n - 2);
    *pszWhy = s_szBadCoordinates;
    // A ring must keep at least 3 vertices (6 floats). Closed input a,b,c,a becomes a,b,c and
    // passes.
    return points.size() >= 6;
}

// The outer ring and the holes of a polygon.
bool readPolygon(const QJsonValue& value, FileObject& object, int& nRoom, const char** pszWhy)
{
    object.shape.m_nType = CQelGeoJSON::POLYGON;
    const QJsonArray rings = value.toArray();
    *pszWhy = s_szBadCoordinates;
    // The outer ring fills the shape's own points; each hole below gets a new vector in
    // object.holes.
    if (rings.isEmpty() || !appendRing(rings.at(0), object.shape.m_vfPoints, nRoom, pszWhy))
        return false;
    for (int i = 1; i < rings.size(); ++i)
        if (!appendRing(rings.at(i), object.holes.emplace_back(), nRoom, pszWhy))
            return false;
    return true;
}

// The objects of a geometry: one, or one for each part of a MultiLineString or MultiPolygon.
bool readGeometry(const QJsonObject& geometry, std::vector<FileObject>& objects, const char** pszWhy)
{
    const QString strType = geometry.value(QStringLiteral("type")).toString();
    const QJsonValue coordinates = geometry.value(QStringLiteral("coordinates"));
    // One budget for the whole feature: a MultiPolygon whose two parts have 60000 vertices each
    // fails on the second part.
    int nRoom = kMaxVertices;
    if (strType == QLatin1String("Point")) {
        // The object is appended before its coordinates are checked. That is harmless, because
        // readGeoJson throws away the whole per-feature vector when this returns false.
        CQelGeoJSON& shape = objects.emplace_back().shape;
        shape.m_nType = CQelGeoJSON::POINT;
        return appendPosition(coordinates, shape.m_vfPoints, pszWhy);
    }
    if (strType == QLatin1String("MultiPoint") || strType == QLatin1String("LineString")) {
        const bool bLine = strType == QLatin1String("LineString");
        CQelGeoJSON& shape = objects.emplace_back().shape;
        // A MultiPoint needs at least 1 position, a LineString at least 2.
        shape.m_nType = bLine ? CQelGeoJSON::LINE : CQelGeoJSON::POINT_SET;
        return appendPositions(coordinates, shape.m_vfPoints, bLine ? 2 : 1, nRoom, pszWhy);
    }
    if (strType == QLatin1String("Polygon"))
        return readPolygon(coordinates, objects.emplace_back(), nRoom, pszWhy);
    if (strType == QLatin1String("MultiLineString") || strType == QLatin1String("MultiPolygon")) {
        const QJsonArray parts = coordinates.toArray();
        *pszWhy = s_szBadCoordinates;
        if (parts.isEmpty())
            return false;
        for (const QJsonValue& part : parts) {
            FileObject& object = objects.emplace_back();
            if (strType == QLatin1String("MultiPolygon")) {
                if (!readPolygon(part, object, nRoom, pszWhy))
                    return false;
            } else {
                object.shape.m_nType = CQelGeoJSON::LINE;
                if (!appendPositions(part, object.shape.m_vfPoints, 2, nRoom, pszWhy))
                    return false;
            }
        }
        return true;
    }
    *pszWhy = "its geometry is no Point, MultiPoint, LineString, MultiLineString, Polygon or MultiPolygon";
    return false;
}

QString propertyText(const QJsonObject& properties, const char* szKey)
{
    const QJsonValue value = properties.value(QLatin1String(szKey));
    if (value.isString())
        return value.toString().left(1024);
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

// The feature's objects, each with the feature's style and properties.
bool readFeature(const QJsonObject& object, std::vector<FileObject>& objects, const char** pszWhy)
{
    *pszWhy = "it is not a Feature";
    if (object.value(QStringLiteral("type")).toString() != QLatin1String("Feature"))
        return false;
    if (!readGeometry(object.value(QStringLiteral("geometry")).toObject(), objects, pszWhy))
        return false;
    const QJsonObject properties = object.value(QStringLiteral("properties")).toObject();
    for (FileObject& part : objects) {
        CQelGeoJSON& feature = part.shape;
        // Lines and polygons take their colour from "stroke"; points and point sets take it from
        // "marker-color".
        QString strColor = propertyText(properties, feature.m_nType == CQelGeoJSON::LINE || feature.m_nType == CQelGeoJSON::POLYGON
                                                        ? "stroke"
                                                        : "marker-color");
        // A missing or malformed colour leaves the shape's existing colour name as it was.
        if (isColorText(strColor))
            feature.m_strColorName = strColor;
        feature.m_strTimestamp = propertyText(properties, "timestamp");
        bool bOk = false;
        // The id is kept only when the text parses as an unsigned integer, so "abc" or "-3" leave
        // m_nObjectId unchanged.
        const quint64 nId = propertyText(properties, "DREMM_ID").toULongLong(&bOk);
        if (bOk)
            feature.m_nObjectId = nId;
        // Only non-empty "name" and "link" values become extra properties, in that order.
        for (const char* szKey : {"name", "link"}) {
            const QString strValue = propertyText(properties, szKey);
            if (!strValue.isEmpty())
                feature.m_vExtraProperties.emplace_back(szKey, strValue.toStdString());
        }
    }
    return true;
}

} // namespace

bool isColorText(const QString& strText)
{
    // The text must be exactly 7 characters: "#" followed by six hex digits.
    if (strText.size() != 7 || strText.at(0) != QLatin1Char('#'))
        return false;
    for (int i = 1; i < 7; ++i) {
        // A character outside Latin-1 converts to 0, which fails isxdigit.
        const char c = strText.at(i).toLatin1();
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

namespace {

// The decimal number of nCount digits at nFrom; -1 when one is no digit.
int digits(const QByteArray& line, int nFrom, int nCount)
{
    // Bounds are not checked here; readSavedLine calls this only after its length check.
    int nValue = 0;
    for (int i = nFrom; i < nFrom + nCount; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9')
            return -1;
        nValue = nValue * 10 + (c - '0');
    }
    return nValue;
}

bool readSavedLine(const QByteArray& line, SavedPosition& position)
{
    static const char s_szMiddle[] = "-UTC Lat/Lon: ";
    const int nMiddle = static_cast<int>(sizeof(s_szMiddle)) - 1;
    // The layout is fixed: 8 date digits, '-' at index 8, 6 time digits at 9 to 14, then the
    // 14-character middle text at 15. So at least 32 bytes are needed, leaving 3 for "a/b".
    if (line.size() < 15 + nMiddle + 3 || line.at(8) != '-' || line.mid(15, nMiddle) != s_szMiddle)
        return false;
    // A non-digit makes digits return -1, which makes the date or time invalid and rejects the
    // line.
    const QDate date(digits(line, 0, 4), digits(line, 4, 2), digits(line, 6, 2));
    const QTime time(digits(line, 9, 2), digits(line, 11, 2), digits(line, 13, 2));
    if (!date.isValid() || !time.isValid())
        return false;
    // Latitude comes before the '/', longitude after it; any other count of parts rejects the
    // line.
    const QList<QByteArray> values = line.mid(15 + nMiddle).split('/');
    if (values.size() != 2)
        return false;
    bool bLat = false;
    bool bLon = false;
    position.dLatitude = values.at(0).toDouble(&bLat);
    position.dLongitude = values.at(1).toDouble(&bLon);
    position.time = QDateTime(date, time, Qt::UTC);
    // The position fields are filled even on failure, but readSavedPositions then discards this
    // position.
    return bLat && bLon && validLonLat(position.dLongitude, position.dLatitude);
}

} // namespace

std::vector<SavedPosition> readSavedPositions(const QByteArray& text, int* pnSkipped)
{
    std::vector<SavedPosition> positions;
    int nSkipped = 0;
    for (const QByteArray& raw : text.split('\n')) {
        // Trimming drops the '\r' of CRLF line ends and surrounding spaces, and blank lines are
        // skipped without being counted.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        SavedPosition position;
        if (readSavedLine(line, position))
            positions.push_back(position);
        else
            ++nSkipped;
    }
    if (pnSkipped)
        *pnSkipped = nSkipped;
    return positions;
}

std::vector<FileObject> readGeoJson(const QByteArray& bytes, QString& strError, QStringList* pLeftOut)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A parse failure gives the parser's message in strError and no objects; pLeftOut is not
    // touched.
    if (error.error != QJsonParseError::NoError) {
        strError = error.errorString();
        return {};
    }
    return readGeoJson(document, strError, pLeftOut);
}

std::vector<FileObject> readGeoJson(const QJsonDocument& document, QString& strError, QStringList* pLeftOut)
{
    std::vector<FileObject> objects;
    if (!document.isObject()) {
        strError = QStringLiteral("not a JSON object");
        return objects;
    }
    const QJsonObject root = document.object();
    QJsonArray list;
    const QString strType = root.value(QStringLiteral("type")).toString();
    if (strType == QLatin1String("FeatureCollection")) {
        // A missing or non-array "features" gives an empty list, so the result is no objects and
        // no error.
        list = root.value(QStringLiteral("features")).toArray();
    } else if (strType == QLatin1String("Feature")) {
        // A single Feature is wrapped in the list, so it is numbered "feature 1".
        list.append(root);
    } else {
        strError = QStringLiteral("neither a FeatureCollection nor a Feature");
        return objects;
    }
    QStringList lstLeftOut;
    for (int i = 0; i < list.size(); ++i) {
        // Each feature reads into its own vector, so the parts of a feature that fails never reach
        // the result.
        std::vector<FileObject> read;
        const char* szWhy = nullptr;
        if (readFeature(list.at(i).toObject(), read, &szWhy)) {
            std::move(read.begin(), read.end(), std::back_inserter(objects));
            continue;
        }
        // A plan the planning library saved names its projection: its numbers are metres.
        if (szWhy == s_szNotLonLat && (root.contains(QStringLiteral("projection")) || root.contains(QStringLiteral("crs"))))
            szWhy = "its coordinates are projected, not longitude and latitude (a plan saved as GeoJSON opens through "
                    "Tools > Planning > Open Job)";
        // The feature number is 1-based, so the third entry of "features" is reported as "feature
        // 3".
        lstLeftOut << QStringLiteral("feature %1: %2").arg(i + 1).arg(QLatin1String(szWhy));
    }
    // The left-out list is replaced, not appended to, even when nothing was left out.
    if (pLeftOut)
        *pLeftOut = lstLeftOut;
    return objects;
}

} // namespace orlex_objects
