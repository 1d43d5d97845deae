// Readers of the files the object library loads: "savedpos.txt" and GeoJSON feature collections.
#pragma once

#include "SurveyUtils/QelGeoJSON.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class QJsonDocument;

namespace orlex_objects {

struct SavedPosition
{
    QDateTime time; // UTC
    double dLatitude = 0;
    double dLongitude = 0;
};

// One position per well-formed line "yyyyMMdd-HHmmss-UTC Lat/Lon: <lat>/<lon>"; other lines are
// skipped (nSkipped counts them).
std::vector<SavedPosition> readSavedPositions(const QByteArray& text, int* pnSkipped = nullptr);

// The largest file either reader takes.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// The most vertices of one feature, its parts and holes together.
constexpr int kMaxVertices = 100000;

// One object of a GeoJSON file: its shape, style and properties; a polygon's holes beside it.
struct FileObject
{
    CQelGeoJSON shape;
    // Longitude, latitude pairs of each hole, each ring open (the view closes it).
    std::vector<std::vector<float>> holes;
};

// Objects of a GeoJSON "FeatureCollection" or a single "Feature": Point, MultiPoint, LineString,
// Polygon (with its holes), and an object for each part of a MultiLineString or MultiPolygon.
// Coordinates are longitude, latitude within their ranges. The properties "name", "link",
// "stroke" / "marker-color" and "DREMM_ID" are kept. A feature that breaks these rules is left
// out (pLeftOut gets "feature <n>: <why>" for each); a document that is no JSON object gives
// strError.
std::vector<FileObject> readGeoJson(const QByteArray& bytes, QString& strError, QStringList* pLeftOut = nullptr);
// The same for a parsed document.
std::vector<FileObject> readGeoJson(const QJsonDocument& document, QString& strError, QStringList* pLeftOut = nullptr);

// A display colour text: "#" and six hexadecimal digits.
bool isColorText(const QString& strText);

} // namespace orlex_objects
