// The plan kept by the planning stand-in: numbered lines and polygons with their selection, the
// edits the planning requests ask for, and the job file.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class QJsonDocument;
struct QJsonParseError;

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace planning {

struct PlanPoint
{
    double east = 0;
    double north = 0;
};

struct PlanObject
{
    bool polygon = false;
    bool selected = false;
    std::vector<PlanPoint> points;
    // A polygon's holes (an island, a wreck's keep-out zone): inside the outer ring but not part of
    // the area, so lines kept inside or filled in leave them out.
    std::vector<std::vector<PlanPoint>> holes;
    QString runtime;
    // The properties of the GeoJSON feature it came from that the plan does not use (another
    // tool's "name", say): written again when the plan is saved as GeoJSON.
    QJsonObject properties;
};

// The most holes a polygon keeps.
constexpr int kMaxHoles = 100;

// How much geometry one request (keep lines inside or outside, fill polygon, select crossings)
// may work through: the segments it looks at, summed over every question it asks, and those it
// files. Far beyond what a plan drawn by hand needs, and a fraction of a second's work; a plan
// from a broken source that needs more is refused at once, with a word, instead of holding the
// program for minutes.
constexpr long long kMaxRequestWork = 50000000;

// A projection text for numbers in metres: the units it names (the view's projection is in
// centimetres) become metres, as plan coordinates are.
QString projectionInMetres(const QString& strProjection);

// Parameters of a request: "key=value&key=value".
std::map<QString, QString> requestParameters(const QString& strText);

// Counts and spacings of a parallels request, as the operator typed them.
struct ParallelsOrder
{
    int nStbd = 0;
    int nPort = 0;
    double dStbd = 0;
    double dPort = 0;
    bool bReverse = false;
};

// The request's numbers; nothing, and an error that names the field, when a count or a spacing
// makes no line (empty, not a number, zero or below, too many).
std::optional<ParallelsOrder> parallelsRequest(const std::map<QString, QString>& parameters, QString* pError);
// The spacing of a fill request: the starboard distance, or the port one when that is empty.
std::optional<double> fillRequest(const std::map<QString, QString>& parameters, QString* pError);

class PlanModel
{
public:
    // The new object's number, or 0 when the plan is full or the points are too few or too many.
    // A wanted number that is free is kept.
    int add(PlanObject object, int nWanted = 0);
    bool remove(int nNumber);
    const PlanObject* find(int nNumber) const;
    PlanObject* find(int nNumber);
    const std::map<int, PlanObject>& objects() const { return m_objects; }
    std::vector<int> selected(bool bPolygons) const;
    void clear();

    int activeLine() const { return m_nActiveLine; }
    // False (nothing changes) for a number that is not a line.
    bool activate(int nNumber);
    void deactivate() { m_nActiveLine = -1; }
    // Hundredths of a degree from the first to the last vertex, 0 to 35999; -1 for no line.
    int heading(int nNumber) const;

    // Edits on the selection; each returns the numbers of the objects it changed, added or removed.
    std::vector<int> reverseSelected();
    std::vector<int> connectSelected();
    std::vector<int> deleteSelected();
    // The selected lines cut at the edge of the one selected polygon: the parts inside (or outside)
    // are kept, the first under the line's number, the others as new lines; a line with no such
    // part goes. Nothing changes, with an error, when the plan has no room for the parts (said as
    // soon as they are more) or the lines and the polygon need more work than a request may do.
    std::vector<int> keepLines(bool bInside, QString* pError = nullptr);
    // The lines that cross a selected line are selected too; nothing, with an error, when the
    // plan's lines are more than a request works through.
    std::vector<int> selectCrossings(QString* pError = nullptr);
    // The one selected object gets these points; false when not exactly one is selected.
    bool editSelected(const std::vector<PlanPoint>& points, const QString& strRuntime, int& nNumber);
    // nStbd lines at dStbd spacing to starboard (right of the line's direction), nPort at dPort;
    // each leg of a parallel lies at its distance from its own leg, mitred at the bends (cut
    // square where the mitre would reach far beyond the bend). Nothing is made, with an error,
    // for a spacing not above 0, a line that turns back on itself (turnBackPoint), a bend too
    // sharp for the spacing on its inside, a parallel that would come nearer the line than its
    // distance or cross itself (the line comes back near itself), or a plan without room for all
    // of them.
    std::vector<int> makeParallels(double dStbd, double dPort, int nStbd, int nPort, bool bReverse,
                                   QString* pError = nullptr);
    // Lines across the one selected polygon parallel to the selected line (or its first edge),
    // each sweep cut to its parts inside the area (holes left out), running back and forth. The
    // part that lies on the selected line itself is not made again. Nothing is made, with an
    // error that gives the lines needed, when the plan has no room for them.
    std::vector<int> fillPolygon(double dSpacing, bool bReverse, QString* pError = nullptr);

    // The work of the last geometry request, counted as kMaxRequestWork is: it may go beyond the
    // bound only by the one step that spent it.
    long long lastRequestWork() const { return m_nLastWork; }

    QByteArray toText() const;
    // The whole plan or nothing: an error names the line that failed.
    static std::optional<PlanModel> fromText(const QByteArray& text, QString* pError);
    // A GeoJSON FeatureCollection: a LineString or Polygon per object in projected metres, with its
    // number, kind, activation and runtime text; the projection (a PROJ text) is named when known.
    QByteArray toGeoJson(const QString& strProjection) const;
    // What a GeoJSON job says beside its plan: what of it the plan leaves out and would not write
    // back (features it cannot hold, members of the collection, a feature or a geometry it does
    // not read, coordinates beyond east and north, ids and kinds it gives otherwise), by feature;
    // the Multi geometries it took a part an object (and writes as a feature a part), by feature;
    // and the coordinate system it names for its numbers: its "projection" (a PROJ text in the
    // units it names, but centimetres, which earlier saves gave beside metres, and none are
    // metres), else the CRS of its "crs" member ("EPSG:32631", "OGC:CRS84"); empty when it names
    // none. A job of no note is read whole.
    struct GeoJsonNotes
    {
        QStringList leftOut;
        QStringList partsTaken;
        QString crs;
        bool readWhole() const { return leftOut.isEmpty() && partsTaken.isEmpty(); }
    };
    // The whole plan or nothing: an error names the feature that failed. LineString, Polygon (with
    // its holes) and the parts of MultiLineString and MultiPolygon are taken; features a plan
    // cannot hold (points) are left out. Features without a number the plan can use get the
    // lowest free ones. Coordinates are taken as they stand. Properties the plan does not use are
    // kept with each object (each part of a Multi geometry).
    static std::optional<PlanModel> fromGeoJson(const QByteArray& json, QString* pError, GeoJsonNotes* pNotes = nullptr);
    // A job file's JSON as fromGeoJson reads it: every name and text with all the characters the
    // file gives it (Qt drops a leading byte-order mark of some); null, with the error, when it is
    // no JSON.
    static QJsonDocument jsonDocument(const QByteArray& json, QJsonParseError* pError = nullptr);
    static std::optional<PlanModel> fromGeoJson(const QJsonDocument& document, QString* pError,
                                                GeoJsonNotes* pNotes = nullptr);
    // Whether every coordinate could be a longitude and a latitude in degrees.
    bool withinLonLat() const;
    // Every point through fn (in place); false, with the plan unchanged and the number of the
    // object that failed in *pnFailed, when fn fails for one.
    bool transform(const std::function<bool(PlanPoint&)>& fn, int* pnFailed = nullptr);

private:
    int freeNumber(int nWanted) const;
    int freeCount() const;
    std::map<int, PlanObject> m_objects;
    int m_nActiveLine = -1;
    long long m_nLastWork = 0;
};

// The number of the point (counted from 1) where the line turns back on itself: a leg that runs
// back along the one before it (a hook at either end, a line run out and back; a closed line's
// last leg and its first too); none when it does not.
std::optional<std::size_t> turnBackPoint(const std::vector<PlanPoint>& line);

// Points of a "$TVGPL_NEW_LINE,e1,n1,..." text; empty when malformed.
std::vector<PlanPoint> parseTvgplPoints(const QString& strText);

} // namespace planning
