// The plan kept by the planning stand-in: numbered lines and polygons with their selection, the
// edits the planning requests ask for, and the job file.
#pragma once

#include <QByteArray>
#include <QString>

class QJsonDocument;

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
    QString runtime;
};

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
    // part goes. Nothing changes, with an error, when the plan has no room for the parts.
    std::vector<int> keepLines(bool bInside, QString* pError = nullptr);
    std::vector<int> selectCrossings();
    // The one selected object gets these points; false when not exactly one is selected.
    bool editSelected(const std::vector<PlanPoint>& points, const QString& strRuntime, int& nNumber);
    // nStbd lines at dStbd spacing to starboard (right of the line's direction), nPort at dPort.
    // Nothing is made, with an error, when the plan has no room for all of them.
    std::vector<int> makeParallels(double dStbd, double dPort, int nStbd, int nPort, bool bReverse,
                                   QString* pError = nullptr);
    // Lines across the one selected polygon parallel to the selected line (or its first edge).
    std::vector<int> fillPolygon(double dSpacing, bool bReverse);

    QByteArray toText() const;
    // The whole plan or nothing: an error names the line that failed.
    static std::optional<PlanModel> fromText(const QByteArray& text, QString* pError);
    // A GeoJSON FeatureCollection: a LineString or Polygon per object in projected metres, with its
    // number, kind, activation and runtime text; the projection (a PROJ text) is named when known.
    QByteArray toGeoJson(const QString& strProjection) const;
    // The whole plan or nothing: an error names the feature that failed. Features without a number
    // get the lowest free ones.
    static std::optional<PlanModel> fromGeoJson(const QByteArray& json, QString* pError);
    static std::optional<PlanModel> fromGeoJson(const QJsonDocument& document, QString* pError);

private:
    int freeNumber(int nWanted) const;
    int freeCount() const;
    std::map<int, PlanObject> m_objects;
    int m_nActiveLine = -1;
};

// Points of a "$TVGPL_NEW_LINE,e1,n1,..." text; empty when malformed.
std::vector<PlanPoint> parseTvgplPoints(const QString& strText);

} // namespace planning
