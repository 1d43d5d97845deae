/*
 * Holds the library of user map objects keyed by viewer object ids and sends create, update,
 * material and destroy messages for them through the message dispatcher. Objects arrive from API
 * calls (lines, polygons, points, markers), from stored rows, from GeoJSON files, from the
 * saved-positions file and as named dynamic objects capped at a fixed count. Each object keeps
 * longitude and latitude, and the projection turns them into view positions at draw time. A
 * replacement dispatcher draws everything again, and a newly given projection moves everything to
 * its new place. The selected object is drawn yellow, only objects created with bStore (and ones
 * read back) are tied to ObjectStore rows, and every public call appends a JSON log line.
 */
#include "OrlexObjs.h"

#include "ObjectEditDialog.h"
#include "ObjectReaders.h"
#include "ObjectStore.h"

#include "Common/CorvPaths.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "Projection/Projection.h"
#include "SurveyUtils/QelGeoJSON.h"

#include <platform/json_line_log.h>
#include <platform/paths.h>
#include <platform/process.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtDebug>

#include <cmath>
#include <algorithm>
#include <deque>
#include <map>

namespace O = ::Tavrin::Dremm::Orlex;
using Dremm::Orlex::QtClient::objectIdAllocator;
using orlex_objects::ObjectStore;

namespace {

// Layer given to every object in fillBase.
const char* const s_szLayer = "UserObjects";
// Compared with QString::size, so the limit counts UTF-16 code units, not visible characters.
constexpr int s_nMaxDynamicNameLength = 64;
// Dynamic objects kept at once; a new name beyond it removes the oldest.
constexpr std::size_t s_nMaxDynamicObjects = 1024;

// Values 0 to 3 index the colors array of COrlexObjsPrivate. Dynamic has no slot of its own and
// falls back to the Marker color, and ObjectStore::readAll accepts only 0 to 3.
enum Kind { Point = 0, Line = 1, Polygon = 2, Marker = 3, Dynamic = 4 };

const char* kindName(int nKind)
{
    static const char* const s_names[] = {"point", "line", "polygon", "marker", "dynamic"};
    // Any value outside 0 to 4 gives "unknown" instead of reading past the array.
    return nKind >= 0 && nKind <= Dynamic ? s_names[nKind] : "unknown";
}

QJsonArray jsonPoints(const std::vector<float>& points)
{
    QJsonArray array;
    for (float f : points)
        array.append(static_cast<double>(f));
    return array;
}

O::Color protocolColor(const QColor& oColor)
{
    O::Color color;
    color.R = static_cast<float>(oColor.redF());
    color.G = static_cast<float>(oColor.greenF());
    color.B = static_cast<float>(oColor.blueF());
    // Alpha is fixed at 1, so any transparency of the QColor is dropped.
    color.A = 1.0f;
    return color;
}

// Pairs of finite longitude, latitude within range.
bool validPoints(const std::vector<float>& points, std::size_t nMinimumPairs)
{
    // Example: {10, 50, 11} fails on the odd count, and {10, 50} with nMinimumPairs 2 fails on the
    // pair count. Bounds are inclusive, so longitude 180 and latitude -90 pass.
    if (points.size() % 2 != 0 || points.size() / 2 < nMinimumPairs)
        return false;
    for (std::size_t i = 0; i < points.size(); i += 2) {
        if (!std::isfinite(points[i]) || !std::isfinite(points[i + 1]) || std::fabs(points[i]) > 180.0f
            || std::fabs(points[i + 1]) > 90.0f)
            return false;
    }
    return true;
}

// A dynamic object's name comes from the network: short, printable.
bool validDynamicName(const QString& strName)
{
    // An empty name is refused, as is one longer than s_nMaxDynamicNameLength.
    if (strName.isEmpty() || strName.size() > s_nMaxDynamicNameLength)
        return false;
    for (const QChar c : strName) {
        // Any non-printable character, such as a newline or other control character, refuses the
        // whole name.
        if (!c.isPrint())
            return false;
    }
    return true;
}

} // namespace

// One object of the library.
struct SUserObject
{
    // Kinds 0 to 3 also pick the default color from the colors array.
    int nKind = Point;
    std::vector<float> points; // longitude, latitude pairs
    // Filled only from GeoJSON features; lineData draws each hole as its own closed strip.
    std::vector<std::vector<float>> holes; // a polygon's, each as its points
    // Height passed to toView; only updateDynObj sets it.
    double dZ = 0;
    QString strName;
    QColor oColor;
    int nWidth = 3;
    // Cube size used by draw for every kind that is not a line or polygon.
    float fSize = 2.0f;
    QString strLink;
    bool bVisible = true;
    std::int64_t nStoreId = 0; // row of the database, 0 when not stored
    // Marks objects made by loadSavedPos, which removes them again before reading the file.
    bool bSavedPosition = false;
};

class COrlexObjsPrivate
{
public:
    // May be null; send then drops every message, though the objects stay in the map.
    std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher;
    CProjection* pProjection = nullptr;
    // Keyed by the id from objectIdAllocator, which is also the object's id in the viewer.
    std::map<std::uint64_t, SUserObject> objects;
    // Holds only ids still in objects, because remove() erases the name together with the object.
    std::map<std::string, std::uint64_t> dynamicIds;
    // Entries go stale when their object is removed some other way, or when a name comes back with
    // a new id. removeOldestDynamic and the compaction in updateDynObj skip such entries.
    std::deque<std::pair<std::string, std::uint64_t>> dynamicOrder; // oldest first; may hold gone ones
    // Keeps the cap warning to one per instance.
    bool bDynamicCapLogged = false;
    // 0 means nothing is selected; remove() resets it, so a non-zero value always names an object
    // in the map.
    std::uint64_t nSelectedId = 0;
    // Defaults for point, line, polygon and marker, in the order of Kind; setColor replaces them.
    QColor colors[4] = {QColor(Qt::darkMagenta), QColor(Qt::cyan), QColor(Qt::darkCyan), QColor(Qt::red)};
    ObjectStore store;
    // Outcome of the last readGeoJsonFile, returned by readError and readLeftOut.
    QString strReadError;
    QStringList lstReadLeftOut;

    template <typename T>
    void send(const T& payload) const
    {
        if (pDispatcher)
            pDispatcher->sendMessage(payload);
    }

    // Every call as one JSON line to the file named by CORV_OBJECTS_LOG.
    static void log(const char* szCall, QJsonObject args)
    {
        platform::appendJsonLine("CORV_OBJECTS_LOG", QLatin1String(szCall), std::move(args));
    }

    // View position (metres east, north) of a longitude, latitude pair.
    bool toView(double dLon, double dLat, double dZ, O::PositionData& position) const
    {
        // The projection takes latitude first and returns north before east, and any non-zero
        // result counts as failure.
        double dNorth = 0;
        double dEast = 0;
        if (!pProjection || pProjection->toProjected(dLat, dLon, dNorth, dEast) != 0)
            return false;
        // Projected values are a hundred times the view's metres, the same scale editObject's
        // shift assumes. Example: east 123456 becomes X 1234.56.
        position.X = dEast / 100.0;
        position.Y = dNorth / 100.0;
        position.Z = dZ;
        return true;
    }

    O::MaterialData material(const SUserObject& object, bool bSelected) const
    {
        O::MaterialData data;
        data.OverrideColor = true;
        data.OverrideAlpha = true;
        // Selection overrides the object's own color with yellow, for both diffuse and emissive.
        const O::Color color = protocolColor(bSelected ? QColor(Qt::yellow) : object.oColor);
        data.Material.DiffuseColor = color;
        data.Material.EmissiveColor.set(color);
        // Only line kinds get a line width.
        if (object.nKind == Line || object.nKind == Polygon)
            data.Material.LineWidth.set(static_cast<float>(object.nWidth));
        return data;
    }

    // One strip for a line; for a polygon one closed strip for its outline and each hole.
    bool lineData(const SUserObject& object, O::LineData& data) const
    {
        // Vertex numbers run on across strips because nIndex is shared. Example: a polygon with 3
        // points and a hole of 3 gives indices 0,1,2,0,-1,3,4,5,3,-1, where -1 ends a strip and
        // the repeated first index closes it.
        std::int32_t nIndex = 0;
        auto addStrip = [&](const std::vector<float>& points) {
            const std::int32_t nFirst = nIndex;
            // A trailing unpaired value is ignored.
            for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
                O::PositionData position;
                // On failure the data stays half filled, and the caller decides whether to send
                // it.
                if (!toView(points[i], points[i + 1], object.dZ, position))
                    return false;
                data.Positions.push_back(static_cast<float>(position.X));
                data.Positions.push_back(static_cast<float>(position.Y));
                data.Positions.push_back(static_cast<float>(position.Z));
                data.Indices.push_back(nIndex++);
            }
            if (object.nKind == Polygon)
                data.Indices.push_back(nFirst);
            data.Indices.push_back(-1);
            return true;
        };
        if (!addStrip(object.points))
            return false;
        for (const std::vector<float>& hole : object.holes)
            if (!addStrip(hole))
                return false;
        return true;
    }

    void draw(std::uint64_t nId, const SUserObject& object) const
    {
        // Lines and polygons become line objects; points, markers and dynamic objects become cubes
        // at their first pair.
        if (object.nKind == Line || object.nKind == Polygon) {
            O::CreateLineMessage message;
            fillBase(message, nId, object);
            if (!lineData(object, message.LineData))
                qWarning().noquote() << "COrlexObjs: no projection for object" << nId;
            // The create message is sent even without a placement, so the id exists in the viewer
            // and a later setProjection can move it.
            send(message);
            return;
        }
        O::CreateCubeMessage message;
        fillBase(message, nId, object);
        if (!toView(object.points[0], object.points[1], object.dZ, message.PositionData))
            qWarning().noquote() << "COrlexObjs: no projection for object" << nId;
        message.Size = object.fSize;
        send(message);
    }

    template <typename T>
    void fillBase(T& message, std::uint64_t nId, const SUserObject& object) const
    {
        message.Id = nId;
        message.Name.set(object.strName.toStdString());
        message.Layer.set(std::string(s_szLayer));
        message.Visible = object.bVisible;
        // Selection is read from nSelectedId at creation, so an object drawn again keeps its
        // yellow.
        message.MaterialData = material(object, nId == nSelectedId);
    }

    // Shows the object's new place; without a projection that places it, it stays where it is.
    void redraw(std::uint64_t nId, const SUserObject& object) const
    {
        if (object.nKind == Line || object.nKind == Polygon) {
            O::UpdateLineMessage message;
            message.Id = nId;
            // Unlike draw, nothing is sent when the projection fails, so the object keeps its last
            // position.
            if (!lineData(object, message.LineData)) {
                qWarning().noquote() << "COrlexObjs: no projection for object" << nId;
                return;
            }
            send(message);
            return;
        }
        O::PositionUpdateMessage message;
        message.ObjectIds.push_back(nId);
        O::PositionData position;
        if (!toView(object.points[0], object.points[1], object.dZ, position)) {
            qWarning().noquote() << "COrlexObjs: no projection for object" << nId;
            return;
        }
        message.Positions.push_back(position);
        send(message);
    }

    void recolor(std::uint64_t nId, const SUserObject& object) const
    {
        O::UpdateMaterialMessage message;
        message.Id = nId;
        message.Material = material(object, nId == nSelectedId);
        send(message);
    }

    // A failed insert leaves nStoreId at 0; the object is still shown but is not tied to a row.
    std::uint64_t add(SUserObject object, bool bStore)
    {
        if (bStore)
            object.nStoreId = store.insert(object.nKind, object.strName, object.oColor.name(), object.nWidth,
                                           object.points, object.strLink);
        const std::uint64_t nId = objectIdAllocator()->allocate();
        // Drawn before emplace because the object is then moved into the map.
        draw(nId, object);
        objects.emplace(nId, std::move(object));
        return nId;
    }

    // Takes the object out of the view and gives its id back.
    void remove(std::map<std::uint64_t, SUserObject>::iterator it)
    {
        O::DestroyObjectMessage message;
        message.Id = it->first;
        send(message);
        if (it->second.nKind == Dynamic) {
            // dynamicIds is keyed by name, so finding the name of this id takes a linear scan.
            // dynamicOrder is left as it is.
            for (auto dyn = dynamicIds.begin(); dyn != dynamicIds.end(); ++dyn) {
                if (dyn->second == it->first) {
                    dynamicIds.erase(dyn);
                    break;
                }
            }
        }
        if (nSelectedId == it->first)
            nSelectedId = 0;
        // Erasing comes last: it invalidates it, and it->first is needed until then.
        objectIdAllocator()->release(it->first);
        objects.erase(it);
    }

    // Removes the oldest dynamic object still shown (entries of removed ones are skipped).
    void removeOldestDynamic()
    {
        // Example: if ("boat", 7) was removed by deleteObj and "boat" came back as id 12, the
        // front entry ("boat", 7) no longer matches and is skipped.
        while (!dynamicOrder.empty()) {
            const auto oOldest = dynamicOrder.front();
            dynamicOrder.pop_front();
            const auto itName = dynamicIds.find(oOldest.first);
            if (itName == dynamicIds.end() || itName->second != oOldest.second)
                continue;
            const auto it = objects.find(oOldest.second);
            if (it != objects.end())
                remove(it);
            else
                dynamicIds.erase(itName);
            return;
        }
    }

    // Linear scan over all objects; addFromDatabase uses it so a row already shown is not added
    // twice.
    bool shownFromStore(std::int64_t nStoreId) const
    {
        for (const auto& entry : objects) {
            if (entry.second.nStoreId == nStoreId)
                return true;
        }
        return false;
    }
};

COrlexObjs::COrlexObjs(QObject* pParent) : QObject(pParent), d(std::make_unique<COrlexObjsPrivate>())
{
    // Logs with no arguments.
    COrlexObjsPrivate::log("COrlexObjs", {});
}

COrlexObjs::~COrlexObjs()
{
    // The view goes with the connection; the ids go back.
    for (const auto& entry : d->objects)
        objectIdAllocator()->release(entry.first);
}

void COrlexObjs::setDispatcher(std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher)
{
    COrlexObjsPrivate::log("setDispatcher", {{QStringLiteral("dispatcher"), pDispatcher != nullptr},
                                             {QStringLiteral("antiAliasing"), m_strAntiAliasing},
                                             {QStringLiteral("quadBuffer"), m_bQuadBuffer}});
    // A new connection (a new viewer server) shows what the library holds, at the same ids.
    const bool bNewConnection = d->pDispatcher && pDispatcher && pDispatcher != d->pDispatcher;
    d->pDispatcher = std::move(pDispatcher);
    // No redraw on the first dispatcher (the previous one was null), on the same dispatcher given
    // again, or on null.
    if (!bNewConnection)
        return;
    // The same ids are used, so references held elsewhere stay valid in the new viewer.
    for (const auto& entry : d->objects)
        d->draw(entry.first, entry.second);
    COrlexObjsPrivate::log("drawnAgain", {{QStringLiteral("objects"), static_cast<int>(d->objects.size())}});
}

void COrlexObjs::setProjection(CProjection* pProjection)
{
    COrlexObjsPrivate::log("setProjection", {{QStringLiteral("projection"), pProjection != nullptr}});
    d->pProjection = pProjection;
    // Given again after each change of the projection: every object is placed anew from its
    // longitude and latitude, as a new viewer server has them drawn.
    if (!pProjection || d->objects.empty())
        return;
    // redraw, not draw: the objects already exist in the viewer and only their positions are sent.
    for (const auto& entry : d->objects)
        d->redraw(entry.first, entry.second);
    COrlexObjsPrivate::log("placedAgain", {{QStringLiteral("objects"), static_cast<int>(d->objects.size())}});
}

// Adds stored rows not yet shown. They are added with bStore false because they already have a
// row.
bool COrlexObjs::addFromDatabase()
{
    int nAdded = 0;
    const std::vector<orlex_objects::StoredObject> rows = d->store.readAll();
    for (const orlex_objects::StoredObject& row : rows) {
        if (d->shownFromStore(row.nRowId))
            continue;
        // Minimum pairs: 2 for a line, 3 for a polygon, 1 for a point or marker.
        if (!validPoints(row.points, row.nKind == Line ? 2 : row.nKind == Polygon ? 3 : 1)) {
            qWarning().noquote() << "COrlexObjs: stored object" << row.nRowId << "has unusable points";
            continue;
        }
        SUserObject object;
        object.nKind = row.nKind;
        object.points = row.points;
        object.strName = row.strName;
        // The stored text comes from QColor::name, such as #ff0000. Anything QColor cannot parse
        // falls back to the kind's default, and readAll has already limited the kind to 0 to 3.
        object.oColor = QColor(row.strColor);
        if (!object.oColor.isValid())
            object.oColor = d->colors[row.nKind];
        object.nWidth = row.nWidth;
        object.strLink = row.strLink;
        object.nStoreId = row.nRowId;
        d->add(std::move(object), false);
        ++nAdded;
    }
    COrlexObjsPrivate::log("addFromDatabase", {{QStringLiteral("added"), nAdded}, {QStringLiteral("stored"), static_cast<int>(rows.size())}});
    // False only when the database cannot be opened, not when some rows were skipped.
    return d->store.isOpen();
}

bool COrlexObjs::readGeoJsonFile(const QString& strPath)
{
    QJsonObject args{{QStringLiteral("path"), strPath}};
    QFile file(platform::toNativePath(strPath));
    QString strError;
    std::vector<orlex_objects::FileObject> features;
    QStringList lstLeftOut;
    // Checked in this order: empty path, open failure, size over the limit, then parsing. Even
    // then, at most kMaxFileBytes are read.
    if (strPath.isEmpty()) {
        strError = QStringLiteral("no file");
    } else if (!file.open(QIODevice::ReadOnly)) {
        strError = file.errorString();
    } else if (file.size() > orlex_objects::kMaxFileBytes) {
        strError = QStringLiteral("file too large");
    } else {
        features = orlex_objects::readGeoJson(file.read(orlex_objects::kMaxFileBytes), strError, &lstLeftOut);
    }
    // A file that gives nothing says why; one that gives some objects says what it left out.
    if (strError.isEmpty() && features.empty())
        strError = lstLeftOut.isEmpty() ? QStringLiteral("it holds no features")
                                        : QStringLiteral("none of its %1 features can be shown; %2").arg(lstLeftOut.size()).arg(lstLeftOut.front());
    d->strReadError = strError;
    // The left-out list is kept only when something was added; otherwise its first entry is
    // already in strReadError.
    d->lstReadLeftOut = features.empty() ? QStringList() : lstLeftOut;
    for (const orlex_objects::FileObject& read : features) {
        const CQelGeoJSON& feature = read.shape;
        SUserObject object;
        // Anything that is neither LINE nor POLYGON, POINT_SET included, is treated as a point.
        object.nKind = feature.m_nType == CQelGeoJSON::LINE ? Line : feature.m_nType == CQelGeoJSON::POLYGON ? Polygon : Point;
        object.oColor = feature.m_strColorName.isEmpty() ? d->colors[object.nKind] : QColor(feature.m_strColorName);
        // A later property with the same key overwrites an earlier one.
        for (const auto& property : feature.m_vExtraProperties) {
            if (property.first == "name")
                object.strName = QString::fromStdString(property.second);
            else if (property.first == "link")
                object.strLink = QString::fromStdString(property.second);
        }
        // Each pair of a point set becomes a separate Point, with the set's name, color and link
        // copied.
        if (feature.m_nType == CQelGeoJSON::POINT_SET) {
            // Each point of a set is a point of its own.
            for (std::size_t i = 0; i + 1 < feature.m_vfPoints.size(); i += 2) {
                SUserObject point = object;
                point.points = {feature.m_vfPoints[i], feature.m_vfPoints[i + 1]};
                d->add(std::move(point), false);
            }
            continue;
        }
        object.points = feature.m_vfPoints;
        // Holes are taken as the reader gave them.
        object.holes = read.holes;
        d->add(std::move(object), false);
    }
    if (!strError.isEmpty()) {
        qWarning().noquote() << "COrlexObjs: cannot read" << strPath << ":" << strError;
        args.insert(QStringLiteral("error"), strError);
    }
    args.insert(QStringLiteral("features"), static_cast<int>(features.size()));
    args.insert(QStringLiteral("skipped"), lstLeftOut.size());
    COrlexObjsPrivate::log("readGeoJsonFile", args);
    // Features that were read are added even when strError is set, so the result can be false
    // while new objects appear.
    return strError.isEmpty();
}

QString COrlexObjs::readError() const
{
    return d->strReadError;
}

QStringList COrlexObjs::readLeftOut() const
{
    return d->lstReadLeftOut;
}

bool COrlexObjs::loadSavedPos()
{
    // Earlier saved positions make way for the file's current content.
    for (auto it = d->objects.begin(); it != d->objects.end();) {
        auto next = std::next(it);
        if (it->second.bSavedPosition)
            d->remove(it);
        it = next;
    }
    QFile file(platform::toNativePath(programDataPath() + QStringLiteral("savedpos.txt")));
    // The size is checked only after a successful open. If the file cannot be used, the old saved
    // positions are still gone.
    bool bOk = file.open(QIODevice::ReadOnly) && file.size() <= orlex_objects::kMaxFileBytes;
    int nSkipped = 0;
    int nShown = 0;
    if (bOk) {
        for (const orlex_objects::SavedPosition& position :
             orlex_objects::readSavedPositions(file.read(orlex_objects::kMaxFileBytes), &nSkipped)) {
            SUserObject object;
            object.nKind = Point;
            object.points = {static_cast<float>(position.dLongitude), static_cast<float>(position.dLatitude)};
            // The name is the fix's time followed by a literal UTC.
            object.strName = position.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
            object.oColor = d->colors[Point];
            object.bSavedPosition = true;
            d->add(std::move(object), false);
            ++nShown;
        }
    }
    COrlexObjsPrivate::log("loadSavedPos", {{QStringLiteral("shown"), nShown}, {QStringLiteral("skipped"), nSkipped}});
    return bOk;
}

bool COrlexObjs::removeAll()
{
    const int nCount = static_cast<int>(d->objects.size());
    // Always removes the first entry, since remove() erases it. Stored rows stay in the database,
    // and every dynamic name mapping goes too.
    while (!d->objects.empty())
        d->remove(d->objects.begin());
    COrlexObjsPrivate::log("removeAll", {{QStringLiteral("removed"), nCount}});
    return true;
}

static std::uint64_t newShape(COrlexObjsPrivate& d, int nKind, const char* szCall, const std::vector<float>& points,
                              std::uint64_t nParent, bool bStore, const QString& strName, int nWidth)
{
    std::uint64_t nId = 0;
    // Any kind other than Line needs at least 3 pairs. Invalid points log the call and return 0
    // without creating anything.
    if (validPoints(points, nKind == Line ? 2 : 3)) {
        SUserObject object;
        object.nKind = nKind;
        object.points = points;
        object.strName = strName;
        object.oColor = d.colors[nKind];
        // Example: a width of 0 or 25 falls back to 3; values 1 to 20 are kept.
        object.nWidth = nWidth > 0 && nWidth <= 20 ? nWidth : 3;
        nId = d.add(std::move(object), bStore);
    }
    // nParent only appears in the log.
    COrlexObjsPrivate::log(szCall, {{QStringLiteral("points"), jsonPoints(points)},
                                    {QStringLiteral("parent"), QString::number(nParent)},
                                    {QStringLiteral("store"), bStore},
                                    {QStringLiteral("name"), strName},
                                    {QStringLiteral("width"), nWidth},
                                    {QStringLiteral("id"), QString::number(nId)}});
    return nId;
}

std::uint64_t COrlexObjs::newDremmLine(const std::vector<float>& points, std::uint64_t nParent, bool bStore,
                                       const QString& strName, int nWidth)
{
    return newShape(*d, Line, "newDremmLine", points, nParent, bStore, strName, nWidth);
}

std::uint64_t COrlexObjs::newDremmPolygon(const std::vector<float>& points, std::uint64_t nParent, bool bStore,
                                          const QString& strName, int nWidth)
{
    return newShape(*d, Polygon, "newDremmPolygon", points, nParent, bStore, strName, nWidth);
}

std::uint64_t COrlexObjs::newDremmPoint(const std::vector<float>& points, bool bVisible, std::uint64_t nParent,
                                        bool bStore, const QString& strName, double dSize)
{
    std::uint64_t nId = 0;
    if (validPoints(points, 1)) {
        SUserObject object;
        object.nKind = Point;
        // Only the first pair is kept, even when more are given.
        object.points = {points[0], points[1]};
        object.strName = strName;
        object.oColor = d->colors[Point];
        object.bVisible = bVisible;
        // The size must be finite and strictly between 0 and 1000; otherwise the default of 2
        // stays.
        if (std::isfinite(dSize) && dSize > 0 && dSize < 1000)
            object.fSize = static_cast<float>(dSize);
        nId = d->add(std::move(object), bStore);
    }
    COrlexObjsPrivate::log("newDremmPoint", {{QStringLiteral("points"), jsonPoints(points)},
                                             {QStringLiteral("visible"), bVisible},
                                             {QStringLiteral("parent"), QString::number(nParent)},
                                             {QStringLiteral("store"), bStore},
                                             {QStringLiteral("name"), strName},
                                             {QStringLiteral("size"), dSize},
                                             {QStringLiteral("id"), QString::number(nId)}});
    return nId;
}

std::uint64_t COrlexObjs::addMarker(const std::vector<float>& points)
{
    std::uint64_t nId = 0;
    if (validPoints(points, 1)) {
        SUserObject object;
        object.nKind = Marker;
        // The marker is at the last point measured.
        object.points = {points[points.size() - 2], points[points.size() - 1]};
        object.oColor = d->colors[Marker];
        object.fSize = 3.0f;
        nId = d->add(std::move(object), false);
    }
    COrlexObjsPrivate::log("addMarker", {{QStringLiteral("points"), jsonPoints(points)}, {QStringLiteral("id"), QString::number(nId)}});
    return nId;
}

std::uint64_t COrlexObjs::updateDynObj(std::string strName, SDynObj oState)
{
    const QString strText = QString::fromStdString(strName);
    QJsonObject args{{QStringLiteral("name"), strText},      {QStringLiteral("x"), oState.X},
                     {QStringLiteral("y"), oState.Y},        {QStringLiteral("z"), oState.Z},
                     {QStringLiteral("size"), oState.nSize}, {QStringLiteral("color"), QString::fromStdString(oState.strColor)}};
    std::uint64_t nId = 0;
    // X and Y are taken as longitude and latitude, so validPoints checks their range.
    const std::vector<float> point{static_cast<float>(oState.X), static_cast<float>(oState.Y)};
    if (!validDynamicName(strText) || !validPoints(point, 1) || !std::isfinite(oState.Z)) {
        qWarning().noquote() << "COrlexObjs: dynamic object refused";
    } else if (const auto found = d->dynamicIds.find(strName); found != d->dynamicIds.end()) {
        nId = found->second;
        // at() cannot throw here, since remove() erases the name whenever its object goes.
        SUserObject& object = d->objects.at(nId);
        object.points = point;
        object.dZ = oState.Z;
        d->redraw(nId, object);
    } else {
        // At the cap the oldest shown dynamic object is removed before the new one is added, so at
        // most s_nMaxDynamicObjects exist.
        if (d->dynamicIds.size() >= s_nMaxDynamicObjects) {
            if (!d->bDynamicCapLogged) {
                d->bDynamicCapLogged = true;
                qWarning().noquote() << "COrlexObjs: dynamic objects are kept to" << s_nMaxDynamicObjects
                                     << "- the oldest goes for each new name";
            }
            d->removeOldestDynamic();
        }
        SUserObject object;
        object.nKind = Dynamic;
        object.points = point;
        object.dZ = oState.Z;
        object.strName = strText;
        const QString strColor = QString::fromStdString(oState.strColor);
        // Only text that isColorText accepts becomes the color; anything else uses the marker
        // color.
        object.oColor = orlex_objects::isColorText(strColor) ? QColor(strColor) : d->colors[Marker];
        // A size of 0 or below, or over 1000, falls back to 10.
        object.fSize = oState.nSize > 0 && oState.nSize <= 1000 ? static_cast<float>(oState.nSize) : 10.0f;
        nId = d->add(std::move(object), false);
        d->dynamicIds.emplace(strName, nId);
        d->dynamicOrder.emplace_back(strName, nId);
        // Stale entries build up as names are replaced. Past 2048 entries, every entry whose name
        // no longer maps to the same id is dropped at once.
        if (d->dynamicOrder.size() > 2 * s_nMaxDynamicObjects) {
            const auto gone = [this](const std::pair<std::string, std::uint64_t>& oEntry) {
                const auto it = d->dynamicIds.find(oEntry.first);
                return it == d->dynamicIds.end() || it->second != oEntry.second;
            };
            d->dynamicOrder.erase(std::remove_if(d->dynamicOrder.begin(), d->dynamicOrder.end(), gone), d->dynamicOrder.end());
        }
    }
    args.insert(QStringLiteral("id"), QString::number(nId));
    COrlexObjsPrivate::log("updateDynObj", args);
    return nId;
}

bool COrlexObjs::deleteObj(std::uint64_t nId, bool bFromView, bool bFromDatabase)
{
    const auto it = d->objects.find(nId);
    const bool bKnown = it != d->objects.end();
    if (bKnown) {
        // The two flags act independently. Deleting only from the database keeps the object shown
        // but sets nStoreId to 0, so editObject stops writing it back.
        if (bFromDatabase && it->second.nStoreId != 0) {
            d->store.remove(it->second.nStoreId);
            it->second.nStoreId = 0;
        }
        if (bFromView)
            d->remove(it);
    }
    COrlexObjsPrivate::log("deleteObj", {{QStringLiteral("id"), QString::number(nId)},
                                         {QStringLiteral("view"), bFromView},
                                         {QStringLiteral("database"), bFromDatabase},
                                         {QStringLiteral("result"), bKnown}});
    // True whenever the id is known, whatever happened in the database.
    return bKnown;
}

bool COrlexObjs::editObject(std::uint64_t nId)
{
    bool bChanged = false;
    orlex_objects::ObjectEditValues values;
    bool bAsked = false;
    if (const auto it = d->objects.find(nId); it != d->objects.end()) {
        const SUserObject& shown = it->second;
        values.strKind = QString::fromLatin1(kindName(shown.nKind));
        values.strName = shown.strName;
        values.oColor = shown.oColor;
        values.strLink = shown.strLink;
        // bPoint means exactly one pair: points, markers and dynamic objects, but also a line or
        // polygon that somehow has one pair.
        values.bPoint = shown.points.size() == 2;
        values.dLongitude = shown.points[0];
        values.dLatitude = shown.points[1];
        // No reference into the objects is kept across the dialog: its loop runs the program's
        // other jobs, which may remove the object or add others. Its id goes to no other object
        // while the dialog is open.
        const auto oHold = objectIdAllocator()->hold(nId);
        bAsked = orlex_objects::editObjectValues(values);
    }
    // Looked up again: an object gone meanwhile is not found.
    const auto it = bAsked ? d->objects.find(nId) : d->objects.end();
    // Changes apply only if the object is still there and its single-pair shape still matches
    // values.bPoint.
    if (it != d->objects.end() && (it->second.points.size() == 2) == values.bPoint) {
        SUserObject& object = it->second;
        // A point counts as moved if the float of either new value differs; other kinds count as
        // moved for any non-zero shift.
        const bool bMoved = values.bPoint
                                ? (static_cast<float>(values.dLongitude) != object.points[0]
                                   || static_cast<float>(values.dLatitude) != object.points[1])
                                : (values.dShiftEast != 0 || values.dShiftNorth != 0);
        if (values.bPoint) {
            // Set even when unmoved, which then writes back the same values.
            object.points = {static_cast<float>(values.dLongitude), static_cast<float>(values.dLatitude)};
        } else if (bMoved && d->pProjection) {
            // Every vertex (a polygon's holes too) moves by the same distance on the map.
            auto shift = [&](std::vector<float>& points) {
                for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
                    double dNorth = 0;
                    double dEast = 0;
                    double dLat = 0;
                    double dLon = 0;
                    // A vertex whose conversion fails either way stays where it was. Example: a 5
                    // m shift east adds 500 to the projected east value.
                    if (d->pProjection->toProjected(points[i + 1], points[i], dNorth, dEast) == 0
                        && d->pProjection->toGeographic(dNorth + values.dShiftNorth * 100.0, dEast + values.dShiftEast * 100.0,
                                                        dLat, dLon)
                               == 0) {
                        points[i] = static_cast<float>(dLon);
                        points[i + 1] = static_cast<float>(dLat);
                    }
                }
            };
            shift(object.points);
            for (std::vector<float>& hole : object.holes)
                shift(hole);
        }
        // Compared before the color is overwritten.
        const bool bRestyled = values.oColor != object.oColor;
        object.strName = values.strName;
        object.oColor = values.oColor;
        object.strLink = values.strLink;
        if (bMoved)
            d->redraw(nId, object);
        if (bRestyled)
            d->recolor(nId, object);
        // The name is always sent, whether or not it changed.
        O::UpdatePropertiesMessage properties;
        properties.Id = nId;
        properties.Properties["Name"] = object.strName.toStdString();
        d->send(properties);
        // Only stored objects are written back; kind and width are not part of the update.
        if (object.nStoreId != 0)
            d->store.update(object.nStoreId, object.strName, object.oColor.name(), object.points, object.strLink);
        bChanged = true;
    }
    COrlexObjsPrivate::log("editObject", {{QStringLiteral("id"), QString::number(nId)}, {QStringLiteral("result"), bChanged}});
    return bChanged;
}

bool COrlexObjs::viewObject(std::uint64_t nId)
{
    const auto it = d->objects.find(nId);
    QUrl url;
    if (it != d->objects.end() && !it->second.strLink.isEmpty()) {
        const QString& strLink = it->second.strLink;
        // Only a strictly valid http or https URL is opened as a web link. Any other text is
        // treated as a path and used only when it names an existing file.
        const QUrl web(strLink, QUrl::StrictMode);
        if (web.isValid() && (web.scheme() == QLatin1String("http") || web.scheme() == QLatin1String("https")))
            url = web;
        else if (QFileInfo(platform::toNativePath(strLink)).isFile())
            url = QUrl::fromLocalFile(QFileInfo(platform::toNativePath(strLink)).absoluteFilePath());
    }
    if (url.isValid())
        platform::closeOpenFilesOnExec();
    const bool bOpened = url.isValid() && QDesktopServices::openUrl(url);
    COrlexObjsPrivate::log("viewObject", {{QStringLiteral("id"), QString::number(nId)},
                                          {QStringLiteral("url"), url.toString()},
                                          {QStringLiteral("result"), bOpened}});
    return bOpened;
}

bool COrlexObjs::selectedObject(std::uint64_t nId, int nX, int nY)
{
    const auto it = d->objects.find(nId);
    const bool bKnown = it != d->objects.end();
    if (bKnown) {
        const std::uint64_t nPrevious = d->nSelectedId;
        // A second pick on the selected object deselects it.
        d->nSelectedId = nPrevious == nId ? 0 : nId;
        if (nPrevious != 0 && nPrevious != nId)
            d->recolor(nPrevious, d->objects.at(nPrevious));
        // An unknown id leaves the selection unchanged; nX and nY only appear in the log.
        d->recolor(nId, it->second);
    }
    COrlexObjsPrivate::log("selectedObject", {{QStringLiteral("id"), QString::number(nId)},
                                              {QStringLiteral("x"), nX},
                                              {QStringLiteral("y"), nY},
                                              {QStringLiteral("selected"), QString::number(d->nSelectedId)}});
    return bKnown;
}

bool COrlexObjs::isPlanObject(std::uint64_t nId) const
{
    // True for an object of any kind, whether read, stored, saved or dynamic.
    const bool bOurs = d->objects.count(nId) != 0;
    COrlexObjsPrivate::log("isPlanObject", {{QStringLiteral("id"), QString::number(nId)}, {QStringLiteral("result"), bOurs}});
    return bOurs;
}

void COrlexObjs::setColor(int nIndex, const QColor& oColor)
{
    // Indices 8 to 11 map to point, line, polygon and marker. Objects that already exist keep
    // their color, since nothing is redrawn.
    const bool bUsed = nIndex >= 8 && nIndex <= 11 && oColor.isValid();
    if (bUsed)
        d->colors[nIndex - 8] = oColor;
    COrlexObjsPrivate::log("setColor", {{QStringLiteral("index"), nIndex},
                                        {QStringLiteral("color"), oColor.name()},
                                        {QStringLiteral("used"), bUsed}});
}

bool COrlexObjs::setCorridorWidth(const std::vector<int>& line, float fWidth, std::vector<QPoint>& corners)
{
    bool bOk = false;
    // Only the first two integer points (x0, y0, x1, y1) are used; further values appear only in
    // the log.
    if (line.size() >= 4 && std::isfinite(fWidth) && fWidth > 0) {
        const double dX0 = line[0];
        const double dY0 = line[1];
        const double dX1 = line[2];
        const double dY1 = line[3];
        const double dLength = std::hypot(dX1 - dX0, dY1 - dY0);
        if (dLength > 0) {
            // Half the width (metres to centimetres) on each side of the line.
            const double dHalf = static_cast<double>(fWidth) * 50.0;
            // The normal is the line direction turned left and scaled to half the width. Example:
            // (0,0) to (100,0) with width 2 gives dHalf 100, normal (0, 100), and corners (0,100),
            // (100,100), (100,-100), (0,-100).
            const double dNx = -(dY1 - dY0) / dLength * dHalf;
            const double dNy = (dX1 - dX0) / dLength * dHalf;
            // Corner order runs along the left side, then back along the right, forming a closed
            // quadrilateral.
            corners = {QPoint(static_cast<int>(std::lround(dX0 + dNx)), static_cast<int>(std::lround(dY0 + dNy))),
                       QPoint(static_cast<int>(std::lround(dX1 + dNx)), static_cast<int>(std::lround(dY1 + dNy))),
                       QPoint(static_cast<int>(std::lround(dX1 - dNx)), static_cast<int>(std::lround(dY1 - dNy))),
                       QPoint(static_cast<int>(std::lround(dX0 - dNx)), static_cast<int>(std::lround(dY0 - dNy)))};
            bOk = true;
        }
    }
    QJsonArray lineArgs;
    for (int n : line)
        lineArgs.append(n);
    COrlexObjsPrivate::log("setCorridorWidth", {{QStringLiteral("line"), lineArgs},
                                                {QStringLiteral("width"), static_cast<double>(fWidth)},
                                                {QStringLiteral("result"), bOk}});
    return bOk;
}
