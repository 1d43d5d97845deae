#include "PlanModel.h"

#include "PlanningLib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace planning {

namespace {

constexpr int kMaxLineBytes = 4096;
constexpr int kMaxParallels = 50;
constexpr double kPi = 3.14159265358979323846;

bool validPoints(const PlanObject& object)
{
    const std::size_t nMin = object.polygon ? 3 : 2;
    if (object.points.size() < nMin || object.points.size() > static_cast<std::size_t>(plan_ids::kMaxVertices))
        return false;
    return std::all_of(object.points.begin(), object.points.end(), [](const PlanPoint& p) {
        return std::isfinite(p.east) && std::isfinite(p.north) && std::fabs(p.east) < 1e9 && std::fabs(p.north) < 1e9;
    });
}

bool insidePolygon(const std::vector<PlanPoint>& polygon, const PlanPoint& p)
{
    bool bInside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const PlanPoint& a = polygon[i];
        const PlanPoint& b = polygon[j];
        if ((a.north > p.north) != (b.north > p.north)
            && p.east < (b.east - a.east) * (p.north - a.north) / (b.north - a.north) + a.east)
            bInside = !bInside;
    }
    return bInside;
}

double cross(const PlanPoint& o, const PlanPoint& a, const PlanPoint& b)
{
    return (a.east - o.east) * (b.north - o.north) - (a.north - o.north) * (b.east - o.east);
}

bool segmentsCross(const PlanPoint& a, const PlanPoint& b, const PlanPoint& c, const PlanPoint& d)
{
    const double d1 = cross(c, d, a);
    const double d2 = cross(c, d, b);
    const double d3 = cross(a, b, c);
    const double d4 = cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

bool linesCross(const PlanObject& a, const PlanObject& b)
{
    for (std::size_t i = 1; i < a.points.size(); ++i)
        for (std::size_t j = 1; j < b.points.size(); ++j)
            if (segmentsCross(a.points[i - 1], a.points[i], b.points[j - 1], b.points[j]))
                return true;
    return false;
}

// The line moved sideways by dOffset metres (positive: to the right of its direction).
std::vector<PlanPoint> offsetLine(const std::vector<PlanPoint>& points, double dOffset)
{
    std::vector<PlanPoint> result;
    result.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PlanPoint& from = points[i == 0 ? 0 : i - 1];
        const PlanPoint& to = points[i == 0 ? 1 : i];
        const double dE = to.east - from.east;
        const double dN = to.north - from.north;
        const double dLength = std::hypot(dE, dN);
        if (dLength <= 0) {
            result.push_back(points[i]);
            continue;
        }
        // Right of (dE, dN) is (dN, -dE).
        result.push_back({points[i].east + dN / dLength * dOffset, points[i].north - dE / dLength * dOffset});
    }
    return result;
}

// Closer than this to an edge counts as on it (metres).
constexpr double kOnEdge = 1e-4;
// Shorter parts of a cut line are dropped (a job file keeps millimetres).
constexpr double kShortestPart = 1e-3;

PlanPoint along(const PlanPoint& a, const PlanPoint& b, double t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    return {a.east + (b.east - a.east) * t, a.north + (b.north - a.north) * t};
}

double distanceToSegment(const PlanPoint& p, const PlanPoint& a, const PlanPoint& b)
{
    const double dE = b.east - a.east;
    const double dN = b.north - a.north;
    const double dLength2 = dE * dE + dN * dN;
    const double t = dLength2 > 0 ? std::clamp(((p.east - a.east) * dE + (p.north - a.north) * dN) / dLength2, 0.0, 1.0) : 0.0;
    const PlanPoint q = along(a, b, t);
    return std::hypot(p.east - q.east, p.north - q.north);
}

// Inside or on the edge.
bool withinPolygon(const std::vector<PlanPoint>& polygon, const PlanPoint& p)
{
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
        if (distanceToSegment(p, polygon[j], polygon[i]) <= kOnEdge)
            return true;
    return insidePolygon(polygon, p);
}

// Where segment a-b meets the polygon's edges, as fractions of a-b strictly between 0 and 1.
std::vector<double> edgeCrossings(const PlanPoint& a, const PlanPoint& b, const std::vector<PlanPoint>& polygon)
{
    std::vector<double> hits;
    const double dE = b.east - a.east;
    const double dN = b.north - a.north;
    const double dLength2 = dE * dE + dN * dN;
    if (dLength2 <= 0)
        return hits;
    auto keep = [&hits](double t) {
        if (t > 0 && t < 1)
            hits.push_back(t);
    };
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const PlanPoint& c = polygon[j];
        const PlanPoint& d = polygon[i];
        const double eE = d.east - c.east;
        const double eN = d.north - c.north;
        const double dDenominator = dE * eN - dN * eE;
        const double acE = c.east - a.east;
        const double acN = c.north - a.north;
        if (std::fabs(dDenominator) <= 1e-12 * std::sqrt(dLength2 * (eE * eE + eN * eN))) {
            // Parallel: where an edge running along the segment begins and ends.
            if (distanceToSegment(c, a, b) <= kOnEdge || distanceToSegment(d, a, b) <= kOnEdge) {
                keep((acE * dE + acN * dN) / dLength2);
                keep(((d.east - a.east) * dE + (d.north - a.north) * dN) / dLength2);
            }
            continue;
        }
        const double t = (acE * eN - acN * eE) / dDenominator;
        const double u = (acE * dN - acN * dE) / dDenominator;
        if (u >= 0 && u <= 1)
            keep(t);
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

struct Cut
{
    std::size_t nSegment;
    double t;
};

PlanPoint pointAt(const std::vector<PlanPoint>& line, const Cut& cut)
{
    return along(line[cut.nSegment], line[cut.nSegment + 1], cut.t);
}

bool samePoints(const std::vector<PlanPoint>& a, const std::vector<PlanPoint>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PlanPoint& p, const PlanPoint& q) { return p.east == q.east && p.north == q.north; });
}

double partLength(const std::vector<PlanPoint>& points)
{
    double dLength = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        dLength += std::hypot(points[i].east - points[i - 1].east, points[i].north - points[i - 1].north);
    return dLength;
}

// The parts of a line inside (or outside) a polygon, in the line's order; the line itself when it
// lies wholly on the kept side.
std::vector<std::vector<PlanPoint>> partsOf(const std::vector<PlanPoint>& line, const std::vector<PlanPoint>& polygon, bool bInside)
{
    std::vector<std::vector<PlanPoint>> parts;
    std::optional<Cut> start;
    Cut end{0, 0};
    auto close = [&] {
        if (!start)
            return;
        std::vector<PlanPoint> part{pointAt(line, *start)};
        for (std::size_t i = start->nSegment + 1; i <= end.nSegment; ++i)
            part.push_back(line[i]);
        part.push_back(pointAt(line, end));
        std::vector<PlanPoint> distinct;
        for (const PlanPoint& p : part)
            if (distinct.empty() || distinct.back().east != p.east || distinct.back().north != p.north)
                distinct.push_back(p);
        if (distinct.size() >= 2 && partLength(distinct) >= kShortestPart)
            parts.push_back(std::move(distinct));
        start.reset();
    };
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        std::vector<double> cuts = edgeCrossings(line[i], line[i + 1], polygon);
        cuts.insert(cuts.begin(), 0.0);
        cuts.push_back(1.0);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            if (cuts[k + 1] - cuts[k] <= 0)
                continue;
            const bool bKept = withinPolygon(polygon, along(line[i], line[i + 1], (cuts[k] + cuts[k + 1]) / 2)) == bInside;
            if (bKept) {
                if (!start)
                    start = Cut{i, cuts[k]};
                end = Cut{i, cuts[k + 1]};
            } else {
                close();
            }
        }
    }
    close();
    return parts;
}

} // namespace

std::map<QString, QString> requestParameters(const QString& strText)
{
    std::map<QString, QString> parameters;
    const QStringList parts = strText.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& strPart : parts) {
        const int nEquals = strPart.indexOf(QLatin1Char('='));
        if (nEquals <= 0)
            continue;
        parameters[strPart.left(nEquals).trimmed()] = strPart.mid(nEquals + 1).trimmed();
    }
    return parameters;
}

namespace {

QString parameter(const std::map<QString, QString>& parameters, const char* szKey)
{
    const auto it = parameters.find(QLatin1String(szKey));
    return it == parameters.end() ? QString() : it->second;
}

// A count of lines as typed: empty is none.
std::optional<int> lineCount(const QString& strText, const QString& strWhat, QString* pError)
{
    if (strText.isEmpty())
        return 0;
    bool bOk = false;
    const int nCount = strText.toInt(&bOk);
    if (bOk && nCount >= 0 && nCount <= kMaxParallels)
        return nCount;
    if (pError)
        *pError = QStringLiteral("Make parallels: the number of lines %1 must be a whole number from 0 to %2, not \"%3\".")
                      .arg(strWhat)
                      .arg(kMaxParallels)
                      .arg(strText);
    return std::nullopt;
}

// A spacing as typed: a number of metres above zero.
std::optional<double> spacing(const QString& strText, const QString& strWhat, QString* pError)
{
    bool bOk = false;
    const double dSpacing = strText.toDouble(&bOk);
    if (bOk && std::isfinite(dSpacing) && dSpacing > 0 && dSpacing < 1e6)
        return dSpacing;
    if (pError)
        *pError = strText.isEmpty() ? QStringLiteral("%1 is empty: no lines are made.").arg(strWhat)
                                    : QStringLiteral("%1 must be a number of metres above 0, not \"%2\": no lines are made.")
                                          .arg(strWhat, strText);
    return std::nullopt;
}

} // namespace

std::optional<ParallelsOrder> parallelsRequest(const std::map<QString, QString>& parameters, QString* pError)
{
    ParallelsOrder parallels;
    const std::optional<int> nStbd =
        lineCount(parameter(parameters, "__no_parallels_starboard__"), QStringLiteral("to starboard"), pError);
    const std::optional<int> nPort = nStbd ? lineCount(parameter(parameters, "__no_parallels_port__"), QStringLiteral("to port"), pError)
                                           : std::nullopt;
    if (!nStbd || !nPort)
        return std::nullopt;
    if (*nStbd == 0 && *nPort == 0) {
        if (pError)
            *pError = QStringLiteral("Make parallels: no lines asked for: give the number of lines to port or to starboard.");
        return std::nullopt;
    }
    parallels.nStbd = *nStbd;
    parallels.nPort = *nPort;
    struct Side
    {
        int nCount;
        const char* szKey;
        const char* szName;
        double* pSpacing;
    };
    for (const Side& side : {Side{parallels.nStbd, "__parallels_meters_starboard__", "starboard", &parallels.dStbd},
                             Side{parallels.nPort, "__parallels_meters_port__", "port", &parallels.dPort}}) {
        if (side.nCount == 0)
            continue; // a side without lines needs no spacing
        const std::optional<double> dSpacing =
            spacing(parameter(parameters, side.szKey),
                    QStringLiteral("Make parallels: the distance to %1").arg(QLatin1String(side.szName)), pError);
        if (!dSpacing)
            return std::nullopt;
        *side.pSpacing = *dSpacing;
    }
    parallels.bReverse = parameter(parameters, "__reverse__").toInt() != 0;
    return parallels;
}

std::optional<double> fillRequest(const std::map<QString, QString>& parameters, QString* pError)
{
    QString strSpacing = parameter(parameters, "__fill_polygon_meters_starboard__");
    if (strSpacing.isEmpty())
        strSpacing = parameter(parameters, "__fill_polygon_meters_port__");
    return spacing(strSpacing, QStringLiteral("Fill polygon: the distance between the lines"), pError);
}

int PlanModel::freeCount() const
{
    return plan_ids::kLastNumber - plan_ids::kFirstNumber + 1 - static_cast<int>(m_objects.size());
}

int PlanModel::freeNumber(int nWanted) const
{
    if (nWanted >= plan_ids::kFirstNumber && nWanted <= plan_ids::kLastNumber && !m_objects.count(nWanted))
        return nWanted;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
        if (!m_objects.count(n))
            return n;
    return 0;
}

int PlanModel::add(PlanObject object, int nWanted)
{
    if (!validPoints(object))
        return 0;
    const int nNumber = freeNumber(nWanted);
    if (nNumber != 0)
        m_objects[nNumber] = std::move(object);
    return nNumber;
}

bool PlanModel::remove(int nNumber)
{
    if (m_nActiveLine == nNumber)
        m_nActiveLine = -1;
    return m_objects.erase(nNumber) > 0;
}

const PlanObject* PlanModel::find(int nNumber) const
{
    const auto it = m_objects.find(nNumber);
    return it == m_objects.end() ? nullptr : &it->second;
}

PlanObject* PlanModel::find(int nNumber)
{
    const auto it = m_objects.find(nNumber);
    return it == m_objects.end() ? nullptr : &it->second;
}

std::vector<int> PlanModel::selected(bool bPolygons) const
{
    std::vector<int> numbers;
    for (const auto& [nNumber, object] : m_objects)
        if (object.selected && object.polygon == bPolygons)
            numbers.push_back(nNumber);
    return numbers;
}

void PlanModel::clear()
{
    m_objects.clear();
    m_nActiveLine = -1;
}

bool PlanModel::activate(int nNumber)
{
    const PlanObject* pObject = find(nNumber);
    if (!pObject || pObject->polygon)
        return false;
    m_nActiveLine = nNumber;
    return true;
}

int PlanModel::heading(int nNumber) const
{
    const PlanObject* pObject = find(nNumber);
    if (!pObject || pObject->points.size() < 2)
        return -1;
    const PlanPoint& a = pObject->points.front();
    const PlanPoint& b = pObject->points.back();
    double dDegrees = std::atan2(b.east - a.east, b.north - a.north) * 180.0 / kPi;
    if (dDegrees < 0)
        dDegrees += 360.0;
    return static_cast<int>(std::lround(dDegrees * 100.0)) % 36000;
}

std::vector<int> PlanModel::reverseSelected()
{
    std::vector<int> changed = selected(false);
    for (int n : changed)
        std::reverse(m_objects[n].points.begin(), m_objects[n].points.end());
    return changed;
}

std::vector<int> PlanModel::connectSelected()
{
    const std::vector<int> lines = selected(false);
    if (lines.size() < 2)
        return {};
    PlanObject joined = m_objects[lines.front()];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<PlanPoint>& next = m_objects[lines[i]].points;
        if (joined.points.size() + next.size() > static_cast<std::size_t>(plan_ids::kMaxVertices))
            return {};
        joined.points.insert(joined.points.end(), next.begin(), next.end());
    }
    for (std::size_t i = 1; i < lines.size(); ++i)
        remove(lines[i]);
    m_objects[lines.front()] = joined;
    return lines;
}

std::vector<int> PlanModel::deleteSelected()
{
    std::vector<int> removed = selected(false);
    const std::vector<int> polygons = selected(true);
    removed.insert(removed.end(), polygons.begin(), polygons.end());
    for (int n : removed)
        remove(n);
    return removed;
}

std::vector<int> PlanModel::keepLines(bool bInside, QString* pError)
{
    const std::vector<int> polygons = selected(true);
    if (polygons.size() != 1)
        return {};
    const std::vector<PlanPoint> area = m_objects[polygons.front()].points;
    // Worked out whole before anything changes, so a plan without room for the parts stays as it was.
    std::map<int, std::vector<std::vector<PlanPoint>>> cut;
    int nNew = 0;
    for (int n : selected(false)) {
        std::vector<std::vector<PlanPoint>> parts = partsOf(m_objects[n].points, area, bInside);
        if (parts.size() == 1 && samePoints(parts.front(), m_objects[n].points))
            continue; // wholly on the kept side
        nNew += std::max(0, static_cast<int>(parts.size()) - 1);
        cut[n] = std::move(parts);
    }
    if (nNew > freeCount()) {
        if (pError)
            *pError = QStringLiteral("Keep lines %1: the cut lines need %2 new lines, the plan has room for %3. Nothing was cut.")
                          .arg(bInside ? QStringLiteral("inside") : QStringLiteral("outside"))
                          .arg(nNew)
                          .arg(freeCount());
        return {};
    }
    std::vector<int> changed;
    for (auto& [n, parts] : cut) {
        changed.push_back(n);
        if (parts.empty()) {
            remove(n);
            continue;
        }
        PlanObject& line = m_objects[n];
        for (std::size_t i = 1; i < parts.size(); ++i) {
            PlanObject part = line;
            part.points = std::move(parts[i]);
            if (const int nPart = add(std::move(part)))
                changed.push_back(nPart);
        }
        m_objects[n].points = std::move(parts.front());
    }
    return changed;
}

std::vector<int> PlanModel::selectCrossings()
{
    const std::vector<int> lines = selected(false);
    std::vector<int> changed;
    for (auto& [nNumber, object] : m_objects) {
        if (object.polygon || object.selected)
            continue;
        for (int n : lines)
            if (linesCross(object, m_objects[n])) {
                object.selected = true;
                changed.push_back(nNumber);
                break;
            }
    }
    return changed;
}

bool PlanModel::editSelected(const std::vector<PlanPoint>& points, const QString& strRuntime, int& nNumber)
{
    std::vector<int> all = selected(false);
    const std::vector<int> polygons = selected(true);
    all.insert(all.end(), polygons.begin(), polygons.end());
    if (all.size() != 1)
        return false;
    PlanObject edited = m_objects[all.front()];
    edited.points = points;
    edited.runtime = strRuntime;
    if (!validPoints(edited))
        return false;
    m_objects[all.front()] = edited;
    nNumber = all.front();
    return true;
}

std::vector<int> PlanModel::makeParallels(double dStbd, double dPort, int nStbd, int nPort, bool bReverse, QString* pError)
{
    const std::vector<int> lines = selected(false);
    if (lines.size() != 1 || !std::isfinite(dStbd) || !std::isfinite(dPort))
        return {};
    const int nWanted = std::clamp(nStbd, 0, kMaxParallels) + std::clamp(nPort, 0, kMaxParallels);
    if (nWanted > freeCount()) {
        if (pError)
            *pError = QStringLiteral("Make parallels: %1 lines asked for, the plan has room for %2. No lines are made.")
                          .arg(nWanted)
                          .arg(freeCount());
        return {};
    }
    const std::vector<PlanPoint> base = m_objects[lines.front()].points;
    std::vector<int> added;
    auto addSide = [&](int nCount, double dSpacing, double dSign) {
        for (int k = 1; k <= std::clamp(nCount, 0, kMaxParallels); ++k) {
            PlanObject line;
            line.points = offsetLine(base, dSign * dSpacing * k);
            if (bReverse)
                std::reverse(line.points.begin(), line.points.end());
            if (const int n = add(line))
                added.push_back(n);
        }
    };
    addSide(nStbd, dStbd, 1.0);
    addSide(nPort, dPort, -1.0);
    return added;
}

std::vector<int> PlanModel::fillPolygon(double dSpacing, bool bReverse)
{
    const std::vector<int> polygons = selected(true);
    if (polygons.size() != 1 || !std::isfinite(dSpacing) || dSpacing <= 0)
        return {};
    const std::vector<PlanPoint> area = m_objects[polygons.front()].points;
    const std::vector<int> lines = selected(false);
    PlanPoint a = area[0];
    PlanPoint b = area[1];
    if (lines.size() == 1) {
        a = m_objects[lines.front()].points.front();
        b = m_objects[lines.front()].points.back();
    }
    const double dLength = std::hypot(b.east - a.east, b.north - a.north);
    if (dLength <= 0)
        return {};
    // Unit direction u and its right-hand normal v; lines run along u at offsets along v.
    const double uE = (b.east - a.east) / dLength;
    const double uN = (b.north - a.north) / dLength;
    const double vE = uN;
    const double vN = -uE;
    double dMin = 1e300;
    double dMax = -1e300;
    for (const PlanPoint& p : area) {
        const double d = (p.east - a.east) * vE + (p.north - a.north) * vN;
        dMin = std::min(dMin, d);
        dMax = std::max(dMax, d);
    }
    std::vector<int> added;
    int nIndex = 0;
    for (double dOffset = std::ceil(dMin / dSpacing) * dSpacing; dOffset <= dMax; dOffset += dSpacing, ++nIndex) {
        // Where the line at this offset enters and leaves the polygon, along u.
        std::vector<double> hits;
        for (std::size_t i = 0, j = area.size() - 1; i < area.size(); j = i++) {
            const double d1 = (area[j].east - a.east) * vE + (area[j].north - a.north) * vN - dOffset;
            const double d2 = (area[i].east - a.east) * vE + (area[i].north - a.north) * vN - dOffset;
            if ((d1 > 0) == (d2 > 0) || d1 == d2)
                continue;
            const double t = d1 / (d1 - d2);
            const double e = area[j].east + t * (area[i].east - area[j].east);
            const double n = area[j].north + t * (area[i].north - area[j].north);
            hits.push_back((e - a.east) * uE + (n - a.north) * uN);
        }
        if (hits.size() < 2)
            continue;
        const auto [itMin, itMax] = std::minmax_element(hits.begin(), hits.end());
        PlanObject line;
        for (double s : {*itMin, *itMax})
            line.points.push_back({a.east + s * uE + dOffset * vE, a.north + s * uN + dOffset * vN});
        if (bReverse != (nIndex % 2 == 1))
            std::reverse(line.points.begin(), line.points.end());
        if (const int n = add(line))
            added.push_back(n);
        if (added.size() >= static_cast<std::size_t>(plan_ids::kLastNumber))
            break;
    }
    return added;
}

namespace {

// A coordinate as a job file holds it, to the millimetre. A value that rounds to zero is written
// "0.000": a negative one written "-0.000" would read back as zero and write differently.
QByteArray coordinateText(double dValue)
{
    const double dRounded = std::round(dValue * 1000.0) / 1000.0;
    return QByteArray::number(dRounded == 0.0 ? 0.0 : dRounded, 'f', 3);
}

} // namespace

QByteArray PlanModel::toText() const
{
    QByteArray text("ASCIIPLAN 1\n");
    for (const auto& [nNumber, object] : m_objects) {
        text += object.polygon ? "POLYGON " : "LINE ";
        text += QByteArray::number(nNumber);
        if (nNumber == m_nActiveLine)
            text += " ACTIVE";
        text += '\n';
        if (!object.runtime.isEmpty())
            text += "RT " + QUrl::toPercentEncoding(object.runtime) + '\n';
        for (const PlanPoint& p : object.points)
            text += "P " + coordinateText(p.east) + ' ' + coordinateText(p.north) + '\n';
        text += "END\n";
    }
    return text;
}

std::optional<PlanModel> PlanModel::fromText(const QByteArray& text, QString* pError)
{
    auto fail = [pError](int nLine, const char* szWhat) -> std::optional<PlanModel> {
        if (pError)
            *pError = QStringLiteral("line %1: %2").arg(nLine).arg(QLatin1String(szWhat));
        return std::nullopt;
    };
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.front().trimmed() != "ASCIIPLAN 1")
        return fail(1, "not a plan file");
    PlanModel model;
    std::optional<PlanObject> current;
    int nCurrent = 0;
    bool bActive = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.size() > kMaxLineBytes)
            return fail(i + 1, "line too long");
        if (line.isEmpty())
            continue;
        const QList<QByteArray> words = line.split(' ');
        const QByteArray& keyword = words.front();
        if (keyword == "LINE" || keyword == "POLYGON") {
            if (current || words.size() < 2 || words.size() > 3)
                return fail(i + 1, "bad object header");
            bool bOk = false;
            nCurrent = words[1].toInt(&bOk);
            if (!bOk || nCurrent < plan_ids::kFirstNumber || nCurrent > plan_ids::kLastNumber || model.find(nCurrent))
                return fail(i + 1, "bad object number");
            bActive = words.size() == 3;
            if (bActive && (words[2] != "ACTIVE" || keyword != "LINE"))
                return fail(i + 1, "bad object header");
            current = PlanObject();
            current->polygon = keyword == "POLYGON";
        } else if (keyword == "RT") {
            if (!current || words.size() != 2)
                return fail(i + 1, "bad runtime text");
            current->runtime = QString::fromUtf8(QByteArray::fromPercentEncoding(words[1]));
        } else if (keyword == "P") {
            if (!current || words.size() != 3)
                return fail(i + 1, "bad point");
            if (current->points.size() >= static_cast<std::size_t>(plan_ids::kMaxVertices))
                return fail(i + 1, "too many points");
            bool bEast = false;
            bool bNorth = false;
            current->points.push_back({words[1].toDouble(&bEast), words[2].toDouble(&bNorth)});
            if (!bEast || !bNorth)
                return fail(i + 1, "bad point");
        } else if (keyword == "END") {
            if (!current || words.size() != 1)
                return fail(i + 1, "END without object");
            if (model.add(*current, nCurrent) != nCurrent)
                return fail(i + 1, "bad object points");
            if (bActive)
                model.m_nActiveLine = nCurrent;
            current.reset();
        } else {
            return fail(i + 1, "unknown keyword");
        }
    }
    if (current)
        return fail(lines.size(), "object without END");
    return model;
}

namespace {

const QString s_strLine = QStringLiteral("line");
const QString s_strPolygon = QStringLiteral("polygon");

// A coordinate as the job file keeps it, to the millimetre.
double roundedCoordinate(double dValue)
{
    const double dRounded = std::round(dValue * 1000.0) / 1000.0;
    return dRounded == 0.0 ? 0.0 : dRounded;
}

QJsonArray position(const PlanPoint& p)
{
    return QJsonArray{roundedCoordinate(p.east), roundedCoordinate(p.north)};
}

// The EPSG code of a PROJ text of the plans' projections (UTM on WGS 84, Mercator); 0 for others.
int epsgOf(const QString& strProjection)
{
    const QStringList words = strProjection.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool bWgs84 = words.contains(QStringLiteral("+datum=WGS84")) || words.contains(QStringLiteral("+ellps=WGS84"));
    if (!bWgs84)
        return 0;
    if (words.contains(QStringLiteral("+proj=merc")))
        return 3395;
    if (!words.contains(QStringLiteral("+proj=utm")))
        return 0;
    const int nZone = words.filter(QRegularExpression(QStringLiteral("^\\+zone=\\d+$"))).value(0).mid(6).toInt();
    if (nZone < 1 || nZone > 60)
        return 0;
    return (words.contains(QStringLiteral("+south")) ? 32700 : 32600) + nZone;
}

} // namespace

QByteArray PlanModel::toGeoJson(const QString& strProjection) const
{
    QJsonArray features;
    for (const auto& [nNumber, object] : m_objects) {
        QJsonArray coordinates;
        for (const PlanPoint& p : object.points)
            coordinates.append(position(p));
        QJsonObject geometry;
        if (object.polygon) {
            coordinates.append(position(object.points.front())); // a ring ends where it begins
            QJsonArray rings;
            rings.append(coordinates);
            geometry = {{QStringLiteral("type"), QStringLiteral("Polygon")}, {QStringLiteral("coordinates"), rings}};
        } else {
            geometry = {{QStringLiteral("type"), QStringLiteral("LineString")}, {QStringLiteral("coordinates"), coordinates}};
        }
        QJsonObject properties{{QStringLiteral("id"), nNumber},
                               {QStringLiteral("kind"), object.polygon ? s_strPolygon : s_strLine},
                               {QStringLiteral("active"), nNumber == m_nActiveLine}};
        if (!object.runtime.isEmpty())
            properties.insert(QStringLiteral("runtime"), object.runtime);
        features.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                                    {QStringLiteral("id"), nNumber},
                                    {QStringLiteral("geometry"), geometry},
                                    {QStringLiteral("properties"), properties}});
    }
    QJsonObject collection{{QStringLiteral("type"), QStringLiteral("FeatureCollection")}, {QStringLiteral("features"), features}};
    if (!strProjection.isEmpty()) {
        collection.insert(QStringLiteral("projection"), strProjection);
        if (const int nEpsg = epsgOf(strProjection))
            collection.insert(QStringLiteral("crs"),
                              QJsonObject{{QStringLiteral("type"), QStringLiteral("name")},
                                          {QStringLiteral("properties"),
                                           QJsonObject{{QStringLiteral("name"), QStringLiteral("urn:ogc:def:crs:EPSG::%1").arg(nEpsg)}}}});
    }
    return QJsonDocument(collection).toJson(QJsonDocument::Indented);
}

std::optional<PlanModel> PlanModel::fromGeoJson(const QByteArray& json, QString* pError)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull()) {
        if (pError)
            *pError = QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    return fromGeoJson(document, pError);
}

std::optional<PlanModel> PlanModel::fromGeoJson(const QJsonDocument& document, QString* pError)
{
    auto fail = [pError](const QString& strWhat) -> std::optional<PlanModel> {
        if (pError)
            *pError = strWhat;
        return std::nullopt;
    };
    const QJsonObject collection = document.object();
    if (collection.value(QStringLiteral("type")).toString() != QLatin1String("FeatureCollection")
        || !collection.value(QStringLiteral("features")).isArray())
        return fail(QStringLiteral("not a GeoJSON FeatureCollection"));
    const QJsonArray features = collection.value(QStringLiteral("features")).toArray();

    struct Read
    {
        PlanObject object;
        int nNumber = 0;
        bool bActive = false;
    };
    std::vector<Read> objects;
    for (int i = 0; i < features.size(); ++i) {
        const auto failFeature = [&fail, i](const char* szWhat) {
            return fail(QStringLiteral("feature %1: %2").arg(i + 1).arg(QLatin1String(szWhat)));
        };
        const QJsonObject feature = features.at(i).toObject();
        const QJsonObject geometry = feature.value(QStringLiteral("geometry")).toObject();
        const QJsonObject properties = feature.value(QStringLiteral("properties")).toObject();
        if (feature.value(QStringLiteral("type")).toString() != QLatin1String("Feature"))
            return failFeature("not a Feature");
        const QString strType = geometry.value(QStringLiteral("type")).toString();
        Read read;
        read.object.polygon = strType == QLatin1String("Polygon");
        QJsonArray coordinates = geometry.value(QStringLiteral("coordinates")).toArray();
        if (read.object.polygon)
            coordinates = coordinates.at(0).toArray(); // the outer ring
        else if (strType != QLatin1String("LineString"))
            return failFeature("geometry is neither a LineString nor a Polygon");
        if (coordinates.size() > plan_ids::kMaxVertices + 1)
            return failFeature("too many points");
        for (const QJsonValue& value : coordinates) {
            const QJsonArray pair = value.toArray();
            if (pair.size() < 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
                return failFeature("bad coordinates");
            read.object.points.push_back({pair.at(0).toDouble(), pair.at(1).toDouble()});
        }
        const std::vector<PlanPoint>& points = read.object.points;
        if (read.object.polygon && points.size() > 1 && points.front().east == points.back().east
            && points.front().north == points.back().north)
            read.object.points.pop_back();
        const QJsonValue kind = properties.value(QStringLiteral("kind"));
        if (!kind.isUndefined() && kind.toString() != (read.object.polygon ? s_strPolygon : s_strLine))
            return failFeature("kind and geometry differ");
        // The feature's own id counts when it is a number (GeoJSON allows texts there too).
        QJsonValue number = properties.value(QStringLiteral("id"));
        if (number.isUndefined() && feature.value(QStringLiteral("id")).isDouble())
            number = feature.value(QStringLiteral("id"));
        if (!number.isUndefined()) {
            const double dNumber = number.toDouble(-1);
            if (dNumber != std::floor(dNumber) || dNumber < plan_ids::kFirstNumber || dNumber > plan_ids::kLastNumber)
                return failFeature("bad object number");
            read.nNumber = static_cast<int>(dNumber);
            for (const Read& earlier : objects)
                if (earlier.nNumber == read.nNumber)
                    return failFeature("object number used twice");
        }
        const QJsonValue active = properties.value(QStringLiteral("active"));
        if (!active.isUndefined() && !active.isBool())
            return failFeature("bad activation");
        read.bActive = active.toBool();
        if (read.bActive && read.object.polygon)
            return failFeature("a polygon is not activated");
        const QJsonValue runtime = properties.value(QStringLiteral("runtime"));
        if (!runtime.isUndefined() && !runtime.isString())
            return failFeature("bad runtime text");
        read.object.runtime = runtime.toString();
        if (!validPoints(read.object))
            return failFeature("bad object points");
        objects.push_back(std::move(read));
    }
    if (std::count_if(objects.begin(), objects.end(), [](const Read& r) { return r.bActive; }) > 1)
        return fail(QStringLiteral("more than one active line"));

    PlanModel model;
    // Numbered objects first, so an unnumbered one never takes a number the file gives another.
    for (bool bNumbered : {true, false})
        for (const Read& read : objects) {
            if ((read.nNumber != 0) != bNumbered)
                continue;
            const int nNumber = model.add(read.object, read.nNumber);
            if (nNumber == 0)
                return fail(QStringLiteral("more objects than a plan holds"));
            if (read.bActive)
                model.m_nActiveLine = nNumber;
        }
    return model;
}

std::vector<PlanPoint> parseTvgplPoints(const QString& strText)
{
    const QStringList parts = strText.trimmed().split(QLatin1Char(','));
    if (parts.size() < 3 || parts.size() % 2 != 1 || parts.size() > 2 * plan_ids::kMaxVertices + 1)
        return {};
    std::vector<PlanPoint> points;
    for (int i = 1; i + 1 < parts.size(); i += 2) {
        bool bEast = false;
        bool bNorth = false;
        const PlanPoint p{parts[i].trimmed().toDouble(&bEast), parts[i + 1].trimmed().toDouble(&bNorth)};
        if (!bEast || !bNorth || !std::isfinite(p.east) || !std::isfinite(p.north))
            return {};
        points.push_back(p);
    }
    return points;
}

} // namespace planning
