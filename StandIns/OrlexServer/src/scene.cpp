/*
 * Keeps the state the viewer protocol builds up, viewers and objects by id, and turns each decoded
 * client message into Effects: replies to send, warnings, viewers created or destroyed, and a
 * terminate flag. handle() picks a branch by the type's short name and reads the body by part
 * index and field id through levelAt, fieldAt and ownFields; createObject, updatedObject,
 * addressedViewer and applyCameraData do the shared steps. A grid-engine terrain is reported at
 * creation, from the survey file beside its folder, and again by refreshTerrainRanges, which
 * rereads changed tiles through tilesSeen and reports only what moved. toJson dumps the whole
 * state, and pointColours and colourAt give colours for drawing.
 */
#include "scene.h"

#include "body_builder.h"
#include "protocol.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <cmath>
#include <limits>

namespace orlex_standin {

// Builders that leave out what equals the declared default, as the protocol's writers do.
void putInt32(Level& level, std::uint16_t id, std::int64_t v, std::int64_t fallback)
{
    // A value equal to the fallback is left out, so the reader falls back to its own default.
    if (v != fallback)
        level.push_back({id, intValue(WireType::Int32, v)});
}

void putUInt64(Level& level, std::uint16_t id, std::uint64_t v)
{
    // Zero is left out.
    if (v != 0)
        level.push_back({id, uintValue(WireType::UInt64, v)});
}

void putDouble(Level& level, std::uint16_t id, double v, double fallback)
{
    if (v != fallback)
        level.push_back({id, doubleValue(v)});
}

// The comparison uses the value after rounding to float, so a double such as 1.00000001, which
// rounds to 1.0f, counts as equal to a fallback of 1.0 and is left out.
void putFloat(Level& level, std::uint16_t id, double v, double fallback)
{
    if (static_cast<double>(static_cast<float>(v)) != fallback)
        level.push_back({id, floatValue(static_cast<float>(v))});
}

void putBool(Level& level, std::uint16_t id, bool v, bool fallback)
{
    if (v != fallback)
        level.push_back({id, boolValue(v)});
}

void putString(Level& level, std::uint16_t id, const std::string& v)
{
    if (!v.empty())
        level.push_back({id, stringValue(v)});
}

// An empty list writes no field at all.
void putStrings(Level& level, std::uint16_t id, const std::vector<std::string>& values)
{
    std::vector<Value> elements;
    for (const std::string& s : values)
        elements.push_back(stringValue(s));
    if (!elements.empty())
        level.push_back({id, listValue(WireType::String, std::move(elements))});
}

// A one-part struct with x, y and z as fields 0 to 2, each left out when it equals putDouble's
// fallback.
Value positionStruct(const Vec3& v)
{
    Level fields;
    for (std::uint16_t n = 0; n < 3; ++n)
        putDouble(fields, n, v[n]);
    return structValue({fields});
}

// x, y and z go in fields 0 to 2; w, field 3, is left out only when it is 1.
Value rotationStruct(const Quat& q)
{
    Level fields;
    for (std::uint16_t n = 0; n < 3; ++n)
        putFloat(fields, n, q[n]);
    putFloat(fields, 3, q[3], 1.0);
    return structValue({fields});
}

// The base part naming the viewer, in field 0.
Level viewerPart(std::int32_t viewerId)
{
    Level level;
    putInt32(level, 0, viewerId);
    return level;
}

// Three parts: the empty Message part, the viewer part and the message's own fields.
Value viewerBody(std::int32_t viewerId, Level own)
{
    return structValue({Level(), viewerPart(viewerId), std::move(own)});
}

std::string core(const char* name)
{
    return std::string(kCore) + name;
}

namespace {

// Widens the range kept for a property to take in [low, high].
void widen(std::map<std::string, std::array<float, 2>>& ranges, const std::string& property, const std::array<float, 2>& values)
{
    // The first range for a property is stored as it is; later ones widen it. Example: {2, 5},
    // then {1, 3}, gives {1, 5}.
    const auto [at, added] = ranges.emplace(property, values);
    if (!added)
        at->second = {std::min(at->second[0], values[0]), std::max(at->second[1], values[1])};
}

// A missing part gives a shared empty level, so later lookups find no field and fall back to their
// defaults.
const Level& levelAt(const Value& body, std::size_t index)
{
    static const Level empty;
    const Level* level = levelOf(body, index);
    return level ? *level : empty;
}

const Value* fieldAt(const Level& level, std::uint16_t id)
{
    const Field* field = findField(level, id);
    return field ? &field->value : nullptr;
}

// The own fields of a nested struct (its last part).
const Level& ownFields(const Value* structValue)
{
    // A missing value, a value that is not a struct, or a struct without parts gives an empty
    // level.
    static const Level empty;
    if (!structValue || structValue->type != WireType::Struct || structValue->levels.empty())
        return empty;
    return structValue->levels.back();
}

bool isStruct(const Value* value)
{
    return value && value->type == WireType::Struct;
}

// Reads fields firstId to firstId + 2, with fallback for each missing one; scales are read from
// ids 1 to 3 with a fallback of 1.
Vec3 readVec3(const Value* structValue, std::uint16_t firstId, double fallback)
{
    const Level& fields = ownFields(structValue);
    Vec3 v;
    for (std::uint16_t n = 0; n < 3; ++n)
        v[n] = asDouble(fieldAt(fields, static_cast<std::uint16_t>(firstId + n))).value_or(fallback);
    return v;
}

// Missing fields give the identity rotation (0, 0, 0, 1).
Quat readQuat(const Value* structValue)
{
    const Level& fields = ownFields(structValue);
    return {asDouble(fieldAt(fields, 0)).value_or(0), asDouble(fieldAt(fields, 1)).value_or(0),
            asDouble(fieldAt(fields, 2)).value_or(0), asDouble(fieldAt(fields, 3)).value_or(1)};
}

// A flat list of numbers is taken in threes, and one or two numbers left over at the end are
// dropped: 7 numbers give 2 points.
std::vector<Vec3> floatTriples(const Value* list)
{
    std::vector<Vec3> points;
    if (!list || list->type != WireType::List)
        return points;
    const std::size_t count = listSize(*list);
    for (std::size_t n = 0; n + 2 < count; n += 3)
        points.push_back({numberAt(*list, n).value_or(0), numberAt(*list, n + 1).value_or(0), numberAt(*list, n + 2).value_or(0)});
    return points;
}

// Unlike floatTriples, each element here is its own position struct.
std::vector<Vec3> positionList(const Value* list)
{
    std::vector<Vec3> points;
    if (!list || list->type != WireType::List)
        return points;
    for (const Value& element : list->elements)
        points.push_back(readVec3(&element, 0, 0));
    return points;
}

// Missing channels give mid grey (0.5) with alpha 1.
Rgba readColor(const Value* structValue)
{
    const Level& fields = ownFields(structValue);
    return {static_cast<float>(asDouble(fieldAt(fields, 0)).value_or(0.5)),
            static_cast<float>(asDouble(fieldAt(fields, 1)).value_or(0.5)),
            static_cast<float>(asDouble(fieldAt(fields, 2)).value_or(0.5)),
            static_cast<float>(asDouble(fieldAt(fields, 3)).value_or(1.0))};
}

// Both ends default to 0.
void readRange(const Value* structValue, float& min, float& max)
{
    const Level& fields = ownFields(structValue);
    min = static_cast<float>(asDouble(fieldAt(fields, 0)).value_or(0));
    max = static_cast<float>(asDouble(fieldAt(fields, 1)).value_or(0));
}

ColorMapSpec readColorMap(const Value* structValue)
{
    const Level& fields = ownFields(structValue);
    // Field layout: 0 start colour, 1 end colour, 2 clockwise, 3 auto range, 4 range, 5 wrap and 6
    // the bands, each a colour (field 0) and a range (field 1).
    ColorMapSpec map;
    map.start = readColor(fieldAt(fields, 0));
    map.end = readColor(fieldAt(fields, 1));
    map.clockwise = asBool(fieldAt(fields, 2)).value_or(false);
    map.autoRange = asBool(fieldAt(fields, 3)).value_or(false);
    readRange(fieldAt(fields, 4), map.min, map.max);
    map.wrap = static_cast<int>(asSigned(fieldAt(fields, 5)).value_or(0));
    if (const Value* bands = fieldAt(fields, 6); bands && bands->type == WireType::List) {
        for (const Value& element : bands->elements) {
            const Level& band = ownFields(&element);
            ColorMapSpec::Band b;
            b.color = readColor(fieldAt(band, 0));
            readRange(fieldAt(band, 1), b.min, b.max);
            map.bands.push_back(b);
        }
    }
    return map;
}

// A point buffer's settings: capacity, colour map and the terrain its range follows.
void readPointBufferSettings(SceneObject& object, const Value* settings)
{
    const Level& fields = ownFields(settings);
    // The capacity defaults to 1,000,000 and is clamped to 1 to 20,000,000, so 0 or -5 becomes 1;
    // field 1 is not read.
    const std::int64_t capacity = asSigned(fieldAt(fields, 0)).value_or(1000000);
    object.capacity = static_cast<std::size_t>(std::clamp<std::int64_t>(capacity, 1, 20000000));
    object.pointSize = asDouble(fieldAt(fields, 2)).value_or(1.0);
    object.colorMap = readColorMap(fieldAt(fields, 3));
    // The terrain whose range colours the points (see pointColours).
    object.rangeSource = asUnsigned(nullableElement(fieldAt(fields, 4)));
    // A smaller capacity also shortens the held count and drops the oldest stored points: with
    // kept at 100 and 150 points stored, the first 50 are erased.
    object.held = std::min(object.held, object.capacity);
    const std::size_t kept = std::min(object.capacity, kPointsKept);
    if (object.buffer.size() > kept)
        object.buffer.erase(object.buffer.begin(), object.buffer.end() - static_cast<std::ptrdiff_t>(kept));
}

std::optional<std::string> nullableString(const Value* value)
{
    return asString(nullableElement(value));
}

// The colour and line width of a MaterialData: the emissive colour where one was sent, else the
// diffuse one; nothing when the data holds no material.
void readMaterial(SceneObject& object, const Value* materialData)
{
    // The material is field 5 of MaterialData; inside it, field 1 is the diffuse colour, field 3
    // the nullable emissive colour and field 4 the nullable line width.
    const Value* material = fieldAt(ownFields(materialData), 5);
    if (!isStruct(material))
        return;
    const Level& fields = ownFields(material);
    const Value* emissive = nullableElement(fieldAt(fields, 3));
    // With neither colour present, readColor falls back to mid grey.
    object.colour = readColor(isStruct(emissive) ? emissive : fieldAt(fields, 1));
    if (const auto width = asDouble(nullableElement(fieldAt(fields, 4))))
        object.lineWidth = *width;
}

std::vector<std::int32_t> int32List(const Value* list)
{
    std::vector<std::int32_t> values;
    if (!list || list->type != WireType::List)
        return values;
    const std::size_t count = listSize(*list);
    values.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        values.push_back(static_cast<std::int32_t>(elementAt(*list, n).i));
    return values;
}

LabelLook readLabelStyle(const Value* style)
{
    const Level& fields = ownFields(style);
    LabelLook look;
    // Size is field 1 (default 20), the text, background and outline colours are fields 4 to 6,
    // and the background flag is field 9.
    look.size = asDouble(fieldAt(fields, 1)).value_or(20.0);
    look.text = readColor(fieldAt(fields, 4));
    look.background = readColor(fieldAt(fields, 5));
    look.outline = readColor(fieldAt(fields, 6));
    look.withBackground = asBool(fieldAt(fields, 9)).value_or(false);
    return look;
}

std::array<double, 2> readOverlayPosition(const Value* position)
{
    const Level& fields = ownFields(position);
    return {asDouble(fieldAt(fields, 0)).value_or(0), asDouble(fieldAt(fields, 1)).value_or(0)};
}

void readLegendSettings(LegendSpec& legend, const Value* settings)
{
    const Level& fields = ownFields(settings);
    // Title and unit are nullable strings in fields 0 and 1; the value scale (field 2) defaults to
    // 1.
    legend.title = nullableString(fieldAt(fields, 0)).value_or(std::string());
    legend.unit = nullableString(fieldAt(fields, 1)).value_or(std::string());
    legend.valueScale = asDouble(fieldAt(fields, 2)).value_or(1.0);
    legend.negate = asBool(fieldAt(fields, 3)).value_or(false);
    legend.text = readColor(fieldAt(fields, 4));
    legend.background = readColor(fieldAt(fields, 5));
}

// A nullable list of action structs: nothing when absent (the bindings stay as they were).
std::optional<std::vector<const Value*>> actionList(const Value* nullableList)
{
    // A null or absent list gives nothing, so the caller keeps the old bindings, while an empty
    // list gives an empty vector, which clears them.
    const Value* list = nullableElement(nullableList);
    if (!list || list->type != WireType::List)
        return std::nullopt;
    std::vector<const Value*> actions;
    for (const Value& element : list->elements)
        actions.push_back(&element);
    return actions;
}

std::string actionName(const Value* action)
{
    // The name is field 0 of the action's first part, read only when the action has more than one
    // part; otherwise it is empty.
    const Level* base = action && action->type == WireType::Struct ? levelOf(*action, 0) : nullptr;
    return base && action->levels.size() > 1 ? asString(fieldAt(*base, 0)).value_or(std::string()) : std::string();
}

Value viewerReply(std::int32_t viewerId, std::int32_t statusCode)
{
    // handle() passes 0 when the call succeeds and 1 for a viewer that is created twice or
    // unknown.
    Level own;
    putInt32(own, 0, statusCode);
    return viewerBody(viewerId, std::move(own));
}

std::string quennet(const char* name)
{
    return std::string(kQuennet) + name;
}

// "CreateGridEngineTerrainMessage" -> "GridEngineTerrain".
std::string kindOf(const std::string& type)
{
    // Only a leading "Create" and a trailing "Message" are cut, so "CreateRasterSource" becomes
    // "RasterSource".
    std::string name = shortName(type);
    if (name.compare(0, 6, "Create") == 0)
        name.erase(0, 6);
    if (name.size() > 7 && name.compare(name.size() - 7, 7, "Message") == 0)
        name.erase(name.size() - 7);
    return name;
}

QJsonArray vecJson(const Vec3& v)
{
    return QJsonArray{v[0], v[1], v[2]};
}

QJsonArray rgbaJson(const Rgba& c)
{
    return QJsonArray{c[0], c[1], c[2], c[3]};
}

QJsonObject colorMapJson(const ColorMapSpec& map)
{
    QJsonArray bands;
    for (const ColorMapSpec::Band& band : map.bands)
        bands.append(QJsonObject{{QStringLiteral("color"), rgbaJson(band.color)}, {QStringLiteral("min"), band.min}, {QStringLiteral("max"), band.max}});
    return QJsonObject{{QStringLiteral("start"), rgbaJson(map.start)}, {QStringLiteral("end"), rgbaJson(map.end)},
                       {QStringLiteral("clockwise"), map.clockwise}, {QStringLiteral("autoRange"), map.autoRange},
                       {QStringLiteral("min"), map.min}, {QStringLiteral("max"), map.max},
                       {QStringLiteral("wrap"), map.wrap}, {QStringLiteral("bands"), bands}};
}

// How an object looks: colours, widths, maps, label and legend settings, properties.
QJsonObject lookJson(const SceneObject& object)
{
    // Ids such as rangeSource and legend.source go out as text, which keeps 64-bit ids exact where
    // a JSON double would lose those above 2^53.
    QJsonObject look{{QStringLiteral("pickable"), object.pickable}, {QStringLiteral("lineWidth"), object.lineWidth}};
    if (object.colour)
        look.insert(QStringLiteral("colour"), rgbaJson(*object.colour));
    if (object.colorMap)
        look.insert(QStringLiteral("colorMap"), colorMapJson(*object.colorMap));
    if (object.rangeSource)
        look.insert(QStringLiteral("rangeSource"), QString::number(*object.rangeSource));
    if (!object.property.empty())
        look.insert(QStringLiteral("property"), QString::fromStdString(object.property));
    if (object.kind == "PointBuffer") {
        look.insert(QStringLiteral("capacity"), static_cast<qint64>(object.capacity));
        look.insert(QStringLiteral("pointSize"), object.pointSize);
    }
    if (object.kind == "Label" || object.kind == "OverlayLabel") {
        const LabelLook& l = object.label;
        look.insert(QStringLiteral("label"), QJsonObject{{QStringLiteral("size"), l.size}, {QStringLiteral("text"), rgbaJson(l.text)},
                                                         {QStringLiteral("background"), rgbaJson(l.background)},
                                                         {QStringLiteral("outline"), rgbaJson(l.outline)},
                                                         {QStringLiteral("withBackground"), l.withBackground}});
    }
    if (object.overlayAt)
        look.insert(QStringLiteral("overlayAt"), QJsonArray{(*object.overlayAt)[0], (*object.overlayAt)[1]});
    if (object.legend) {
        const LegendSpec& l = *object.legend;
        look.insert(QStringLiteral("legend"), QJsonObject{{QStringLiteral("source"), QString::number(l.source)},
                                                          {QStringLiteral("title"), QString::fromStdString(l.title)},
                                                          {QStringLiteral("unit"), QString::fromStdString(l.unit)},
                                                          {QStringLiteral("valueScale"), l.valueScale},
                                                          {QStringLiteral("negate"), l.negate},
                                                          {QStringLiteral("text"), rgbaJson(l.text)},
                                                          {QStringLiteral("background"), rgbaJson(l.background)}});
    }
    if (!object.properties.empty()) {
        QJsonObject properties;
        for (const auto& [key, value] : object.properties)
            properties.insert(QString::fromStdString(key), QString::fromStdString(value));
        look.insert(QStringLiteral("properties"), properties);
    }
    return look;
}

} // namespace

// Survey and raster readers are stored functions, set here to the file readers.
Scene::Scene()
    : m_surveyReader(readSurveyInfo), m_rasterReader(readRasterInfo), m_nextOwnId(kFirstOwnId)
{
}

Viewer* Scene::viewer(std::int32_t id)
{
    const auto found = m_viewers.find(id);
    return found != m_viewers.end() ? &found->second : nullptr;
}

std::uint64_t Scene::addOwnLine(std::vector<Vec3> points, const Rgba& colour)
{
    // Ids the client already uses are skipped: if kFirstOwnId and the next id are both taken, the
    // line gets kFirstOwnId + 2.
    while (m_objects.count(m_nextOwnId))
        ++m_nextOwnId;
    SceneObject object;
    object.id = m_nextOwnId++;
    object.kind = "Line";
    object.points = std::move(points);
    object.colour = colour;
    object.lineWidth = 2;
    // Own lines are 2 wide and cannot be picked.
    object.pickable = false;
    const std::uint64_t id = object.id;
    m_objects[id] = std::move(object);
    return id;
}

void Scene::setOwnLine(std::uint64_t id, std::vector<Vec3> points, std::string text)
{
    // An unknown id is ignored.
    if (const auto found = m_objects.find(id); found != m_objects.end()) {
        found->second.points = std::move(points);
        found->second.text = std::move(text);
    }
}

void Scene::removeOwn(std::uint64_t id)
{
    // Only ids that isOwn accepts are removed, so a client object is never touched here.
    if (isOwn(id))
        destroyObject(id);
}

Effects Scene::handle(const std::string& type, const Value& body)
{
    // Each branch fills fx and returns at once; a type that no branch matches gives empty Effects.
    Effects fx;
    const std::string name = shortName(type);
    const std::size_t coreLength = std::strlen(kCore);
    const bool isCore = type.compare(0, coreLength, kCore) == 0;
    // type == core(name), without making the name.
    auto isCoreType = [&](const char* name) { return isCore && type.compare(coreLength, std::string::npos, name) == 0; };
    // Every extension type also passes the core test, because kCore begins kQuennet; isExtension
    // keeps them out of core branches that share a short name. Types with neither prefix return
    // empty at once.
    const bool isExtension = type.compare(0, std::strlen(kQuennet), kQuennet) == 0;
    if (!isCore)
        return fx;

    // Process control.
    if (isCoreType("OrlexVersionMessage")) {
        // A missing version counts as 7 and raises no warning.
        const auto version = asSigned(fieldAt(levelAt(body, 1), 0)).value_or(7);
        if (version != 7)
            fx.warnings.push_back("protocol version " + std::to_string(version) + "; this server speaks 7");
        return fx;
    }
    if (isCoreType("TerminateMessage")) {
        // The reply has two empty parts; the terminate flag is set for the caller to act on.
        fx.replies.push_back({core("TerminatedMessage"), structValue({Level(), Level()})});
        fx.terminate = true;
        return fx;
    }
    if (isCoreType("LoadExtensionMessage")) {
        const std::string extension = asString(fieldAt(levelAt(body, 1), 0)).value_or(std::string());
        // Only "Quennet" is known. The reply goes out either way and carries the requested name,
        // with the loaded flag true only for the known extension.
        const bool known = extension == "Quennet";
        if (known)
            m_extensions.insert(extension);
        else
            fx.warnings.push_back("extension \"" + extension + "\" is not available in this server");
        Level own;
        putBool(own, 0, known);
        putString(own, 1, extension);
        fx.replies.push_back({core("ExtensionLoadedMessage"), structValue({Level(), own})});
        return fx;
    }

    // Viewers.
    if (isCoreType("CreateViewerMessage")) {
        // The viewer id is field 0 of part 1. In the own part (2), field 1 is the window handle
        // and field 2 a map sent as alternating key and value elements.
        const Level& base = levelAt(body, 1);
        const Level& own = levelAt(body, 2);
        const auto viewerId = static_cast<std::int32_t>(asSigned(fieldAt(base, 0)).value_or(0));
        // A second create keeps the first viewer unchanged and answers with status 1.
        if (m_viewers.count(viewerId)) {
            fx.warnings.push_back("viewer " + std::to_string(viewerId) + " created twice");
            fx.replies.push_back({core("ViewerCreatedMessage"), viewerReply(viewerId, 1)});
            return fx;
        }
        Viewer viewer;
        viewer.id = viewerId;
        viewer.windowHandle = asSigned(fieldAt(own, 1)).value_or(0);
        if (const Value* map = fieldAt(own, 2))
            for (std::size_t n = 0; n + 1 < map->elements.size(); n += 2)
                viewer.configuration[map->elements[n].s] = map->elements[n + 1].s;
        m_viewers[viewerId] = viewer;
        fx.viewersCreated.push_back(viewerId);
        fx.replies.push_back({core("ViewerCreatedMessage"), viewerReply(viewerId, 0)});
        return fx;
    }
    if (isCoreType("DestroyViewerMessage")) {
        const auto viewerId = static_cast<std::int32_t>(asSigned(fieldAt(levelAt(body, 1), 0)).value_or(0));
        // The reply goes out either way, with status 0 for a viewer that existed and 1 otherwise.
        const bool known = m_viewers.erase(viewerId) != 0;
        if (known)
            fx.viewersDestroyed.push_back(viewerId);
        else
            fx.warnings.push_back("destroy of unknown viewer " + std::to_string(viewerId));
        fx.replies.push_back({core("ViewerDestroyedMessage"), viewerReply(viewerId, known ? 0 : 1)});
        return fx;
    }
    if (isCoreType("QueryNavigationStateMessage")) {
        const auto viewerId = static_cast<std::int32_t>(asSigned(fieldAt(levelAt(body, 1), 0)).value_or(0));
        const auto found = m_viewers.find(viewerId);
        if (found == m_viewers.end())
            fx.warnings.push_back("navigation query for unknown viewer " + std::to_string(viewerId));
        // An unknown viewer still gets an answer, built from a default Camera.
        const Camera camera = found != m_viewers.end() ? found->second.camera : Camera();
        fx.replies.push_back({core("QueryNavigationStateResponseMessage"), navigationState(viewerId, camera)});
        return fx;
    }
    static const std::set<std::string> viewerMessages = {
        "ResizeViewerMessage", "UpdateConfigurationMessage", "CreateLayersMessage", "UpdateLayersVisibilityMessage",
        "SetCursorMessage", "SetInteractionModeMessage", "EnableDollyMessage", "EnableDoubleClickMessage",
        "SetInteractionActionsMessage", "SetNavigationPresetMessage", "SetCameraDataMessage",
        "SetProjectionModeMessage"};
    // Each of these messages names its viewer in part 1; an unknown viewer gives a warning and no
    // change.
    if (!isExtension && viewerMessages.count(name)) {
        Viewer* viewer = addressedViewer(body, name, fx);
        if (!viewer)
            return fx;
        const Level& own = levelAt(body, 2);
        if (name == "ResizeViewerMessage") {
            // Width is field 1 and height field 2.
            viewer->width = static_cast<std::int32_t>(asSigned(fieldAt(own, 1)).value_or(0));
            viewer->height = static_cast<std::int32_t>(asSigned(fieldAt(own, 2)).value_or(0));
        } else if (name == "UpdateConfigurationMessage") {
            // The update replaces the whole map rather than merging into it.
            viewer->configuration.clear();
            if (const Value* map = fieldAt(own, 0))
                for (std::size_t n = 0; n + 1 < map->elements.size(); n += 2)
                    viewer->configuration[map->elements[n].s] = map->elements[n + 1].s;
        } else if (name == "CreateLayersMessage" || name == "UpdateLayersVisibilityMessage") {
            const bool create = name == "CreateLayersMessage";
            // A create replaces the list; an update only changes layers already known and warns
            // about others. Within one create, a repeated name only updates the first entry's
            // visibility.
            if (create)
                viewer->layers.clear();
            if (const Value* list = fieldAt(own, 1)) {
                for (const Value& layer : list->elements) {
                    const std::string layerName = asString(fieldAt(ownFields(&layer), 1)).value_or(std::string());
                    const bool visible = asBool(fieldAt(ownFields(&layer), 2)).value_or(false);
                    auto existing = std::find_if(viewer->layers.begin(), viewer->layers.end(),
                                                 [&](const auto& l) { return l.first == layerName; });
                    if (existing != viewer->layers.end())
                        existing->second = visible;
                    else if (create)
                        viewer->layers.emplace_back(layerName, visible);
                    else
                        fx.warnings.push_back("visibility of unknown layer \"" + layerName + "\"");
                }
            }
        } else if (name == "SetCursorMessage") {
            viewer->cursor = asString(fieldAt(own, 0)).value_or(std::string());
        } else if (name == "SetInteractionModeMessage") {
            // The mode defaults to 1.
            viewer->interactionMode = static_cast<std::int32_t>(asSigned(fieldAt(own, 0)).value_or(1));
        } else if (name == "EnableDollyMessage") {
            viewer->dolly = asBool(fieldAt(own, 0)).value_or(false);
        } else if (name == "EnableDoubleClickMessage") {
            viewer->doubleClick = asBool(fieldAt(own, 0)).value_or(false);
        } else if (name == "SetInteractionActionsMessage") {
            const auto mode = static_cast<std::int32_t>(asSigned(fieldAt(own, 0)).value_or(1));
            // Bindings are kept per interaction mode; a new mode gets an empty entry here.
            Bindings& bindings = viewer->bindings[mode];
            if (const auto mouse = actionList(fieldAt(own, 1))) {
                bindings.mouse.clear();
                for (const Value* action : *mouse) {
                    const Level& f = ownFields(action);
                    bindings.mouse.push_back({actionName(action), static_cast<std::int32_t>(asSigned(fieldAt(f, 1)).value_or(0)),
                                              static_cast<std::int32_t>(asSigned(fieldAt(f, 2)).value_or(0)),
                                              static_cast<std::int32_t>(asSigned(fieldAt(f, 3)).value_or(0))});
                }
            }
            if (const auto keys = actionList(fieldAt(own, 2))) {
                bindings.keys.clear();
                for (const Value* action : *keys) {
                    const Level& f = ownFields(action);
                    bindings.keys.push_back({actionName(action), static_cast<std::int32_t>(asSigned(fieldAt(f, 1)).value_or(0)),
                                             static_cast<std::int32_t>(asSigned(fieldAt(f, 2)).value_or(0))});
                }
            }
        } else if (name == "SetCameraDataMessage") {
            // NavigationMessage adds a third part: the camera data is field 0 of part 3 here, and
            // the nullable field 1 of part 3 for a preset.
            if (const Value* data = fieldAt(levelAt(body, 3), 0); isStruct(data))
                applyCameraData(viewer->camera, *data);
        } else if (name == "SetNavigationPresetMessage") {
            if (const Value* data = nullableElement(fieldAt(levelAt(body, 3), 1)); isStruct(data))
                applyCameraData(viewer->camera, *data);
        } else if (name == "SetProjectionModeMessage") {
            // The projection mode is field 0 of part 3.
            viewer->camera.projectionMode = static_cast<int>(asSigned(fieldAt(levelAt(body, 3), 0)).value_or(0));
        }
        return fx;
    }

    // Objects.
    if (name == "DestroyObjectMessage" && !isExtension) {
        const std::uint64_t id = asUnsigned(fieldAt(levelAt(body, 1), 0)).value_or(0);
        // An unknown id still goes through destroyObject, which then removes any objects naming
        // that id as their parent.
        if (!m_objects.count(id))
            fx.warnings.push_back("destroy of unknown object " + std::to_string(id));
        destroyObject(id);
        return fx;
    }
    if (name == "CreateGraticuleMessage") {
        // This extension body has one base part, so its own fields (id 0, visible 1) are in part 1
        // and createObject's layout does not apply; a second create keeps the first object.
        const Level& own = levelAt(body, 1);
        SceneObject object;
        object.id = asUnsigned(fieldAt(own, 0)).value_or(0);
        object.kind = "Graticule";
        object.visible = asBool(fieldAt(own, 1)).value_or(true);
        if (m_objects.count(object.id))
            fx.warnings.push_back("object " + std::to_string(object.id) + " created twice");
        else
            m_objects[object.id] = object;
        return fx;
    }
    if (name == "CreateOverlayLabelMessage") {
        // This body has three base parts, so its own fields are in part 3.
        createObject(kindOf(type), body, 3, fx);
        return fx;
    }
    if (name.compare(0, 6, "Create") == 0 || name == "CreateRasterSource") {
        // Every other Create message goes through createObject first; the branches below only add
        // replies or refine the stored object.
        createObject(kindOf(type), body, 2, fx);
        const std::uint64_t id = asUnsigned(fieldAt(levelAt(body, 1), 0)).value_or(0);
        const Level& own = levelAt(body, 2);
        if (name == "CreateGridEngineTerrainMessage") {
            const std::string path = asString(fieldAt(own, 0)).value_or(std::string());
            // Without the extension the terrain is still stored, but no survey messages are sent.
            if (!m_extensions.count("Quennet")) {
                fx.warnings.push_back("grid-engine terrain before the Quennet extension was loaded; no survey reports");
                return fx;
            }
            // The survey's values first; the tiles' heights follow (refreshTerrainRanges).
            const SurveyInfo info = m_surveyReader(path);
            SceneObject terrain;
            terrain.id = id;
            // Only an object stored as a grid-engine terrain under this id takes the colour map
            // (own field 3), z range and extent. This also refreshes an existing terrain created
            // twice; if the id belongs to another kind, the reports below use a bare copy holding
            // only the id and the survey values.
            if (auto found = m_objects.find(id); found != m_objects.end() && found->second.kind == "GridEngineTerrain") {
                found->second.colorMap = readColorMap(fieldAt(own, 3));
                found->second.zMin = info.zMin;
                found->second.zMax = info.zMax;
                found->second.extent = {info.minX, info.maxX, info.minY, info.maxY};
                terrain = found->second;
            }
            // The reply carries the id (field 0), the reference point (fields 1 and 2) and the
            // terrain and property names (fields 5 and 6); fields 3 and 4 are not written.
            Level meta;
            putUInt64(meta, 0, id);
            putDouble(meta, 1, info.refX);
            putDouble(meta, 2, info.refY);
            putStrings(meta, 5, info.terrainNames);
            putStrings(meta, 6, info.propertyNames);
            fx.replies.push_back({quennet("SurveyStaticMetaInfoMessage"), structValue({Level(), meta})});
            terrain.extent = {info.minX, info.maxX, info.minY, info.maxY};
            // Replies go out in this order: static meta info, extent, then the z range (and the
            // Height property's range when the terrain is coloured by it).
            reportExtent(terrain, fx);
            terrain.zMin = info.zMin;
            terrain.zMax = info.zMax;
            reportRange(terrain, fx);
        } else if (name == "CreateRasterSource") {
            const std::string definition = nullableString(fieldAt(own, 0)).value_or(std::string());
            // The definition is JSON text with a "Filename" key. Text that does not parse gives an
            // empty object and an empty name, so the reader is not called and the error path
            // follows.
            const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(definition)).object();
            const std::string file = json.value(QStringLiteral("Filename")).toString().toStdString();
            const std::optional<RasterInfo> raster = file.empty() ? std::nullopt : m_rasterReader(file);
            Level common;
            if (auto found = m_objects.find(id); found != m_objects.end() && found->second.kind == "RasterSource")
                found->second.raster = raster;
            if (raster) {
                Level extents;
                putDouble(extents, 0, raster->minX);
                putDouble(extents, 1, raster->maxX);
                putDouble(extents, 2, raster->minY);
                putDouble(extents, 3, raster->maxY);
                // On success the extents are a nullable struct in field 0 of the common struct; on
                // failure that field is left out.
                common.push_back({0, nullableValue(structValue({extents}))});
            } else {
                const std::string text = "Cannot read the raster \"" + file + "\"";
                fx.warnings.push_back(text);
                Level error;
                putString(error, 0, text);
                // The error reply carries the text (field 0), code 2 (field 1) and the object id
                // as a nullable value (field 4).
                putInt32(error, 1, 2);
                error.push_back({4, nullableValue(uintValue(WireType::UInt64, id))});
                fx.replies.push_back({core("ErrorMessage"), structValue({Level(), error})});
            }
            Level objectPart;
            putUInt64(objectPart, 0, id);
            Level own2;
            own2.push_back({0, structValue({common})});
            // RasterCreatedMessage is sent in both cases, after any ErrorMessage.
            fx.replies.push_back({core("RasterCreatedMessage"), structValue({Level(), objectPart, own2})});
        }
        return fx;
    }
    if (name == "PositionUpdateMessage" || name == "RotationUpdateMessage") {
        // Ids come from field 0 of part 1 and the values from field 0 of part 2, paired by index.
        const Value* ids = fieldAt(levelAt(body, 1), 0);
        const Value* values = fieldAt(levelAt(body, 2), 0);
        const std::size_t idCount = ids ? listSize(*ids) : 0;
        const std::size_t valueCount = values ? values->elements.size() : 0;
        if (idCount != valueCount)
            fx.warnings.push_back(name + " with " + std::to_string(idCount) + " ids and " + std::to_string(valueCount) + " values");
        for (std::size_t n = 0; n < idCount; ++n) {
            const std::uint64_t id = elementAt(*ids, n).u;
            const auto found = m_objects.find(id);
            if (found == m_objects.end()) {
                fx.warnings.push_back(name + " of unknown object " + std::to_string(id));
                continue;
            }
            // With more ids than values, the extra ids are only checked for existence; with more
            // values than ids, the extra values are ignored. Example: 3 ids and 2 values give a
            // count warning, and the third object is left as it was.
            if (n >= valueCount)
                continue;
            if (name == "PositionUpdateMessage")
                found->second.position = readVec3(&values->elements[n], 0, 0);
            else
                found->second.rotation = readQuat(&values->elements[n]);
        }
        return fx;
    }
    if (name.compare(0, 6, "Update") == 0 || name == "SetColorMapRangeMessage" || name == "AddToPointBufferMessage") {
        // Update messages without a branch below, such as UpdateMeshMessage, still warn about an
        // unknown object but change nothing.
        SceneObject* object = updatedObject(body, name.c_str(), fx);
        if (!object)
            return fx;
        const Level& own = levelAt(body, 2);
        if (name == "UpdateVisibilityMessage")
            object->visible = asBool(fieldAt(own, 0)).value_or(false);
        else if (name == "UpdateLineMessage") {
            // Own field 0 is a struct whose field 1 holds flat coordinates and whose field 2 holds
            // indices, the same layout createObject reads.
            object->points = floatTriples(fieldAt(ownFields(fieldAt(own, 0)), 1));
            object->indices = int32List(fieldAt(ownFields(fieldAt(own, 0)), 2));
        } else if (name == "UpdateMaterialMessage")
            readMaterial(*object, fieldAt(own, 0));
        else if (name == "UpdateLegendMessage" && object->legend)
            readLegendSettings(*object->legend, fieldAt(own, 0));
        else if (name == "UpdateScaleMessage")
            object->scale = readVec3(fieldAt(own, 0), 1, 1);
        else if (name == "UpdatePositionHistoryMessage")
            object->points = positionList(fieldAt(own, 0));
        else if (name == "UpdateOverlayLabelMessage") {
            // Text and style come from part 3, and the position from field 1 of part 2, mirroring
            // createObject's layout for overlay labels.
            object->text = asString(fieldAt(ownFields(fieldAt(levelAt(body, 3), 1)), 0)).value_or(std::string());
            object->label = readLabelStyle(fieldAt(levelAt(body, 3), 0));
            object->overlayAt = readOverlayPosition(fieldAt(own, 1));
        }
        else if (name == "SetColorMapRangeMessage")
            object->colorMap = readColorMap(fieldAt(own, 0));
        else if (name == "UpdatePointBufferMessage")
            readPointBufferSettings(*object, fieldAt(own, 0));
        else if (name == "UpdatePropertiesMessage") {
            // Properties are merged into the existing ones; a repeated key keeps its last value.
            if (const Value* map = fieldAt(own, 0))
                for (std::size_t n = 0; n + 1 < map->elements.size(); n += 2)
                    object->properties[map->elements[n].s] = map->elements[n + 1].s;
        }
        else if (name == "AddToPointBufferMessage")
            appendToBuffer(*object, fieldAt(own, 0));
        return fx;
    }
    return fx;
}

void Scene::createObject(const std::string& kind, const Value& body, std::size_t ownLevel, Effects& fx)
{
    // Base part fields: 0 id, 1 nullable parent, 2 name, 4 position, 5 rotation, 6 scale, 7 layer,
    // 8 visible, 9 pickable and 10 material; field 3 is not read.
    const Level& base = levelAt(body, 1);
    const Level& own = levelAt(body, ownLevel);
    SceneObject object;
    object.id = asUnsigned(fieldAt(base, 0)).value_or(0);
    object.kind = kind;
    if (const auto parent = asUnsigned(nullableElement(fieldAt(base, 1)))) {
        object.parent = *parent;
        // An unknown parent only warns; the link is kept, so destroying that id later also removes
        // this object.
        if (!m_objects.count(*parent))
            fx.warnings.push_back(kind + " " + std::to_string(object.id) + " with unknown parent " + std::to_string(*parent));
    }
    object.name = nullableString(fieldAt(base, 2)).value_or(std::string());
    object.position = readVec3(fieldAt(base, 4), 0, 0);
    object.rotation = readQuat(fieldAt(base, 5));
    object.scale = readVec3(fieldAt(base, 6), 1, 1);
    object.layer = nullableString(fieldAt(base, 7)).value_or(std::string());
    object.visible = asBool(fieldAt(base, 8)).value_or(true);
    object.pickable = asBool(fieldAt(base, 9)).value_or(true);
    readMaterial(object, fieldAt(base, 10));
    if (kind == "Line") {
        object.points = floatTriples(fieldAt(ownFields(fieldAt(own, 0)), 1));
        object.indices = int32List(fieldAt(ownFields(fieldAt(own, 0)), 2));
    } else if (kind == "Label" || kind == "OverlayLabel") {
        object.text = asString(fieldAt(ownFields(fieldAt(own, 1)), 0)).value_or(std::string());
        object.label = readLabelStyle(fieldAt(own, 0));
        // The overlay position is in the overlay's base part (2), while the label's own fields are
        // in part 3.
        if (kind == "OverlayLabel")
            object.overlayAt = readOverlayPosition(fieldAt(levelAt(body, 2), 1));
    } else if (kind == "Legend") {
        LegendSpec legend;
        legend.source = asUnsigned(fieldAt(own, 0)).value_or(0);
        readLegendSettings(legend, fieldAt(own, 1));
        object.legend = legend;
    }
    else if (kind == "GridEngineTerrain" || kind == "TerrainFromJson") {
        // Field 0 is the terrain's folder. For a grid-engine terrain, field 2 names the colouring
        // property, which reportRange compares with "Height".
        object.text = asString(fieldAt(own, 0)).value_or(std::string());
        if (kind == "GridEngineTerrain")
            object.property = nullableString(fieldAt(own, 2)).value_or(std::string());
    }
    else if (kind == "RasterSource")
        object.text = nullableString(fieldAt(own, 0)).value_or(std::string());
    else if (kind == "Terrain") {
        // Field 0 is a struct whose field 1 lists the ids of texture sources.
        if (const Value* sources = fieldAt(ownFields(fieldAt(own, 0)), 1); sources && sources->type == WireType::List)
            for (std::size_t n = 0; n < listSize(*sources); ++n)
                object.textures.push_back(elementAt(*sources, n).u);
    }
    else if (kind == "PointBuffer")
        readPointBufferSettings(object, fieldAt(own, 0));

    // Id 0 only warns; the object is still stored.
    if (object.id == 0)
        fx.warnings.push_back(kind + " with object id 0");
    // A duplicate id keeps the first object; m_objects[...] finds the existing entry here, so
    // nothing is inserted.
    if (m_objects.count(object.id)) {
        fx.warnings.push_back("object " + std::to_string(object.id) + " created twice (" + m_objects[object.id].kind
                              + ", then " + kind + ")");
        return;
    }
    m_objects[object.id] = std::move(object);
}

void Scene::appendToBuffer(SceneObject& object, const Value* list)
{
    if (!list || list->type != WireType::List)
        return;
    const std::size_t count = listSize(*list);
    // kept is the smaller of the capacity and kPointsKept.
    const std::size_t kept = std::min(object.capacity, kPointsKept);
    // Only the newest points of a long list are kept.
    const std::size_t points = count / 3;
    // Only the newest kept points of a long list are parsed. Example: with kept 10, a list of 45
    // numbers (15 points) starts at point 5 and adds 10.
    const std::size_t first = points > kept ? points - kept : 0;
    for (std::size_t n = first * 3; n + 2 < count; n += 3)
        object.buffer.push_back({numberAt(*list, n).value_or(0.0), numberAt(*list, n + 1).value_or(0.0),
                                 numberAt(*list, n + 2).value_or(0.0)});
    // held counts every point sent, capped at the capacity, even those not stored.
    object.held = std::min(object.capacity, object.held + points);
    // The oldest points go in steps, so a full buffer is not moved for every message.
    if (object.buffer.size() > kept + kept / 8) {
        const std::size_t excess = object.buffer.size() - kept;
        object.buffer.erase(object.buffer.begin(), object.buffer.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

void Scene::reportRange(const SceneObject& terrain, Effects& fx, bool heights, bool derived) const
{
    // With heights, the z range goes out as floats (field 1) for the terrain id (field 0).
    if (heights) {
        Level range;
        putFloat(range, 0, terrain.zMin);
        putFloat(range, 1, terrain.zMax);
        Level zRange;
        putUInt64(zRange, 0, terrain.id);
        zRange.push_back({1, structValue({range})});
        fx.replies.push_back({quennet("SurveyZRangeUpdatedMessage"), structValue({Level(), zRange})});
    }
    // Each property's range from its own values: the heights' for a terrain coloured by them, the
    // derived properties' from theirs. Of others (backscatter, points in a cell) nothing is known.
    auto reportProperty = [&](const std::string& name, float low, float high) {
        Level values;
        putFloat(values, 0, low);
        putFloat(values, 1, high);
        Level property;
        putUInt64(property, 0, terrain.id);
        property.push_back({1, structValue({values})});
        putString(property, 2, name);
        fx.replies.push_back({quennet("SurveyPropertyRangeUpdatedMessage"), structValue({Level(), property})});
    };
    // Property ranges go after the z range: Height only when heights changed and the terrain is
    // coloured by height, and the derived properties only when those changed.
    if (heights && terrain.property == "Height")
        reportProperty(terrain.property, static_cast<float>(terrain.zMin), static_cast<float>(terrain.zMax));
    if (derived)
        for (const auto& [name, values] : terrain.propertyRanges)
            reportProperty(name, values[0], values[1]);
}

const std::vector<std::string>& derivedProperties()
{
    // The properties tilesSeen computes from the heights themselves.
    static const std::vector<std::string> s_properties{"maxDepthDiff", "standardDeviation"};
    return s_properties;
}

std::vector<float> propertyValues(const std::vector<float>& heights, std::uint32_t width, std::uint32_t rows,
                                  const std::string& property)
{
    const bool spread = property == "standardDeviation";
    // Any other property name, or a height count that does not match width × rows, returns the
    // heights unchanged.
    if ((!spread && property != "maxDepthDiff") || heights.size() != static_cast<std::size_t>(width) * rows)
        return heights;
    std::vector<float> values(heights.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            if (!std::isfinite(heights[static_cast<std::size_t>(y) * width + x]))
                continue;
            double sum = 0, squares = 0, low = 0, high = 0;
            int count = 0;
            // Each finite cell looks at its 3 × 3 neighbourhood, clipped at the edges, skipping
            // non-finite cells. The cell itself counts, so count is at least 1.
            for (std::uint32_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, rows - 1); ++ny)
                for (std::uint32_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, width - 1); ++nx) {
                    const double h = heights[static_cast<std::size_t>(ny) * width + nx];
                    if (!std::isfinite(h))
                        continue;
                    low = count == 0 ? h : std::min(low, h);
                    high = count == 0 ? h : std::max(high, h);
                    sum += h;
                    squares += h * h;
                    ++count;
                }
            const double mean = sum / count;
            // maxDepthDiff is the highest minus the lowest height; standardDeviation is √(mean of
            // squares − mean²), floored at 0 against rounding. Example: heights 1, 2, 3 give 2 and
            // √(14/3 − 4) ≈ 0.816.
            values[static_cast<std::size_t>(y) * width + x] =
                static_cast<float>(spread ? std::sqrt(std::max(0.0, squares / count - mean * mean)) : high - low);
        }
    return values;
}

void Scene::reportExtent(const SceneObject& terrain, Effects& fx)
{
    Level extent;
    // Fields 1 to 4 hold minX, minY, maxX, maxY, an order different from the one RasterInfo is
    // filled in.
    putUInt64(extent, 0, terrain.id);
    putDouble(extent, 1, terrain.extent.minX);
    putDouble(extent, 2, terrain.extent.minY);
    putDouble(extent, 3, terrain.extent.maxX);
    putDouble(extent, 4, terrain.extent.maxY);
    fx.replies.push_back({quennet("SurveyExtentUpdatedMessage"), structValue({Level(), extent})});
}

std::optional<Scene::TilesSeen> Scene::tilesSeen(const std::string& terrainPath)
{
    // Each terrain path keeps the last known range of each tile file; the map is rebuilt from the
    // tiles found now, so deleted tiles drop out.
    std::map<std::string, TileRange>& known = m_tileRanges[terrainPath];
    std::map<std::string, TileRange> seen;
    bool any = false;
    TilesSeen all;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const std::string& path : terrainTiles(terrainPath)) {
        std::error_code error;
        TileRange range;
        const auto written = std::filesystem::last_write_time(path, error);
        // The write time is stored as a raw count, used only to compare with the next call.
        range.written = static_cast<std::int64_t>(written.time_since_epoch().count());
        if (!error)
            range.size = std::filesystem::file_size(path, error);
        // A failure of either file call marks the tile unread, so the cache is not used for it.
        range.read = !error;
        // File times are coarse: a tile written within the last moments is read again.
        const bool settled = now - written > std::chrono::seconds(1);
        const auto found = known.find(path);
        if (range.read && settled && found != known.end() && found->second.read && found->second.written == range.written
            && found->second.size == range.size) {
            range = found->second;
        } else if (const std::optional<ElevationTile> tile = readElevationTile(path)) {
            range.extent = tile->extents;
            for (const float height : tile->heights) {
                if (!std::isfinite(height))
                    continue;
                range.low = range.any ? std::min(range.low, height) : height;
                range.high = range.any ? std::max(range.high, height) : height;
                range.any = true;
            }
            for (const std::string& property : derivedProperties())
                for (const float value : propertyValues(tile->heights, tile->width, tile->height, property))
                    if (std::isfinite(value))
                        widen(range.derived, property, {value, value});
        } else {
            // A failed read keeps any false from ranges and stays unread, so it is tried again
            // next time.
            range.read = false; // read again next time
        }
        if (range.any) {
            for (const auto& [property, values] : range.derived)
                widen(all.derived, property, values);
            if (!any) {
                // The first tile with data seeds the totals; the others widen them, and the extent
                // becomes the union of the tile boxes.
                all.low = range.low, all.high = range.high, all.extent = range.extent;
            } else {
                all.low = std::min(all.low, range.low);
                all.high = std::max(all.high, range.high);
                all.extent.minX = std::min(all.extent.minX, range.extent.minX);
                all.extent.maxX = std::max(all.extent.maxX, range.extent.maxX);
                all.extent.minY = std::min(all.extent.minY, range.extent.minY);
                all.extent.maxY = std::max(all.extent.maxY, range.extent.maxY);
            }
            any = true;
        }
        seen.emplace(path, range);
    }
    known = std::move(seen);
    if (!any)
        return std::nullopt;
    // Nothing when no tile held a finite height.
    return all;
}

Effects Scene::refreshTerrainRanges()
{
    Effects fx;
    // Nothing is reported before the Quennet extension is loaded.
    if (!m_extensions.count("Quennet"))
        return fx;
    std::set<std::string> paths;
    for (auto& [id, object] : m_objects) {
        if (object.kind != "GridEngineTerrain")
            continue;
        paths.insert(object.text);
        const std::optional<TilesSeen> tiles = tilesSeen(object.text);
        if (!tiles)
            continue;
        // The box the drawn tiles cover, as a viewer holding the terrain frames it.
        const RasterInfo& e = tiles->extent;
        // The extent is sent again only when some side changed.
        if (e.minX != object.extent.minX || e.maxX != object.extent.maxX || e.minY != object.extent.minY
            || e.maxY != object.extent.maxY) {
            object.extent = e;
            reportExtent(object, fx);
        }
        // The heights are compared as floats, which is how reportRange sends them, so a change
        // smaller than float precision sends nothing.
        const bool heights = static_cast<float>(object.zMin) != tiles->low || static_cast<float>(object.zMax) != tiles->high;
        const bool derived = object.propertyRanges != tiles->derived;
        object.zMin = tiles->low;
        object.zMax = tiles->high;
        object.propertyRanges = tiles->derived;
        if (heights || derived)
            reportRange(object, fx, heights, derived);
    }
    // Cached tiles of paths that no terrain uses any more are dropped.
    for (auto it = m_tileRanges.begin(); it != m_tileRanges.end();)
        it = paths.count(it->first) ? std::next(it) : m_tileRanges.erase(it);
    return fx;
}

SceneObject* Scene::updatedObject(const Value& body, const char* what, Effects& fx)
{
    // A grid-engine terrain's update names the terrain in its own Id; its base part's Id stays 0.
    const bool ownId = std::strcmp(what, "UpdateGridEngineTerrainMessage") == 0;
    // Every other update names its object in field 0 of part 1.
    const std::uint64_t id = asUnsigned(fieldAt(levelAt(body, ownId ? 2 : 1), 0)).value_or(0);
    const auto found = m_objects.find(id);
    if (found == m_objects.end()) {
        fx.warnings.push_back(std::string(what) + " of unknown object " + std::to_string(id));
        return nullptr;
    }
    return &found->second;
}

Viewer* Scene::addressedViewer(const Value& body, const std::string& type, Effects& fx)
{
    // The viewer id is field 0 of part 1.
    const auto viewerId = static_cast<std::int32_t>(asSigned(fieldAt(levelAt(body, 1), 0)).value_or(0));
    const auto found = m_viewers.find(viewerId);
    if (found == m_viewers.end()) {
        fx.warnings.push_back(type + " for unknown viewer " + std::to_string(viewerId));
        return nullptr;
    }
    return &found->second;
}

void Scene::applyCameraData(Camera& camera, const Value& cameraData)
{
    // Fields: 0 nullable object id, 1 nullable target position, 3 camera position, 4 orientation,
    // 5 focal distance, 6 viewport height and 7 field of view; field 2 is not read.
    const Level& fields = ownFields(&cameraData);
    std::optional<Vec3> target;
    // An object id aims at that object's position; an unknown id gives no target.
    if (const auto objectId = asUnsigned(nullableElement(fieldAt(fields, 0)))) {
        const auto found = m_objects.find(*objectId);
        if (found != m_objects.end())
            target = found->second.position;
    }
    // An explicit target position overrides the object's.
    if (const Value* position = nullableElement(fieldAt(fields, 1)); isStruct(position))
        target = readVec3(position, 0, 0);
    std::optional<Vec3> cameraPosition;
    if (const Value* position = nullableElement(fieldAt(fields, 3)); isStruct(position))
        cameraPosition = readVec3(position, 0, 0);
    if (const Value* orientation = nullableElement(fieldAt(fields, 4)); isStruct(orientation))
        camera.orientation = readQuat(orientation);
    if (const auto focal = asDouble(nullableElement(fieldAt(fields, 5))))
        camera.focalDistance = *focal;
    if (const auto height = asDouble(nullableElement(fieldAt(fields, 6))))
        camera.viewportHeight = *height;
    if (const auto fov = asDouble(nullableElement(fieldAt(fields, 7))))
        camera.fieldOfView = *fov;

    if (cameraPosition)
        camera.position = *cameraPosition;
    if (target) {
        camera.target = target;
        // With both a camera position and a target, the focal distance is their distance,
        // overriding field 5. Example: camera (3, 4, 12) and target (0, 0, 0) give 13.
        if (cameraPosition) {
            const double dx = camera.position[0] - (*target)[0];
            const double dy = camera.position[1] - (*target)[1];
            const double dz = camera.position[2] - (*target)[2];
            camera.focalDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
        } else {
            // A target alone centres the view on it: the camera, looking straight down, moves over
            // it and keeps its height (the program sends the camera's own height as the target's).
            camera.position = {(*target)[0], (*target)[1], camera.position[2]};
            // Example: a camera at height 500 and a target (10, 20, 100) move the camera to (10,
            // 20, 500) with a focal distance of 400; a camera at or below the target keeps its
            // focal distance.
            if (camera.position[2] > (*target)[2])
                camera.focalDistance = camera.position[2] - (*target)[2];
        }
    }
}

void Scene::destroyObject(std::uint64_t id)
{
    // The id is erased first; then children are collected before any erase, because erasing while
    // iterating m_objects would break the loop.
    m_objects.erase(id);
    std::vector<std::uint64_t> children;
    for (const auto& [childId, object] : m_objects)
        if (object.parent && *object.parent == id)
            children.push_back(childId);
    // The recursion removes descendants at any depth.
    for (std::uint64_t child : children)
        destroyObject(child);
}

Value Scene::navigationState(std::int32_t viewerId, const Camera& camera)
{
    // Field 1 of the own part holds the plain state: position, orientation, focal distance,
    // viewport height and field of view.
    Level state;
    state.push_back({0, positionStruct(camera.position)});
    state.push_back({1, rotationStruct(camera.orientation)});
    putDouble(state, 2, camera.focalDistance);
    putDouble(state, 3, camera.viewportHeight);
    putDouble(state, 4, camera.fieldOfView);

    // Without a target set, the camera's x and y at height 0 are used.
    const Vec3 target = camera.target.value_or(Vec3{camera.position[0], camera.position[1], 0});
    Level data;
    // Field 2 repeats the state as nullable camera data, using the field ids applyCameraData
    // reads; field 0, the object id, is left out.
    data.push_back({1, nullableValue(positionStruct(target))});
    data.push_back({3, nullableValue(positionStruct(camera.position))});
    data.push_back({4, nullableValue(rotationStruct(camera.orientation))});
    data.push_back({5, nullableValue(doubleValue(camera.focalDistance))});
    data.push_back({6, nullableValue(doubleValue(camera.viewportHeight))});
    data.push_back({7, nullableValue(doubleValue(camera.fieldOfView))});

    Level own;
    own.push_back({1, structValue({state})});
    own.push_back({2, structValue({data})});
    return structValue({Level(), viewerPart(viewerId), own});
}

QJsonObject Scene::toJson() const
{
    QJsonArray viewers;
    for (const auto& [id, viewer] : m_viewers) {
        QJsonObject configuration;
        for (const auto& [key, value] : viewer.configuration)
            configuration.insert(QString::fromStdString(key), QString::fromStdString(value));
        QJsonArray layers;
        for (const auto& [name, visible] : viewer.layers)
            layers.append(QJsonObject{{QStringLiteral("name"), QString::fromStdString(name)}, {QStringLiteral("visible"), visible}});
        const Camera& c = viewer.camera;
        viewers.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("windowHandle"), QString::number(viewer.windowHandle)},
            {QStringLiteral("width"), viewer.width},
            {QStringLiteral("height"), viewer.height},
            {QStringLiteral("configuration"), configuration},
            {QStringLiteral("layers"), layers},
            {QStringLiteral("cursor"), QString::fromStdString(viewer.cursor)},
            {QStringLiteral("interactionMode"), viewer.interactionMode},
            {QStringLiteral("dolly"), viewer.dolly},
            {QStringLiteral("doubleClick"), viewer.doubleClick},
            {QStringLiteral("camera"), QJsonObject{{QStringLiteral("position"), vecJson(c.position)},
                                                   {QStringLiteral("orientation"), QJsonArray{c.orientation[0], c.orientation[1], c.orientation[2], c.orientation[3]}},
                                                   {QStringLiteral("focalDistance"), c.focalDistance},
                                                   {QStringLiteral("viewportHeight"), c.viewportHeight},
                                                   {QStringLiteral("fieldOfView"), c.fieldOfView},
                                                   {QStringLiteral("projectionMode"), c.projectionMode}}}});
    }
    QJsonArray objects;
    for (const auto& [id, object] : m_objects) {
        QJsonArray points;
        for (const Vec3& p : object.points)
            points.append(vecJson(p));
        // Ids are written as text so that 64-bit values stay exact.
        QJsonObject json{{QStringLiteral("id"), QString::number(id)},
                         {QStringLiteral("kind"), QString::fromStdString(object.kind)},
                         {QStringLiteral("name"), QString::fromStdString(object.name)},
                         {QStringLiteral("layer"), QString::fromStdString(object.layer)},
                         {QStringLiteral("position"), vecJson(object.position)},
                         {QStringLiteral("rotation"), QJsonArray{object.rotation[0], object.rotation[1], object.rotation[2], object.rotation[3]}},
                         {QStringLiteral("scale"), vecJson(object.scale)},
                         {QStringLiteral("visible"), object.visible},
                         {QStringLiteral("points"), points},
                         {QStringLiteral("text"), QString::fromStdString(object.text)}};
        if (object.kind == "PointBuffer")
            json.insert(QStringLiteral("bufferPoints"), static_cast<qint64>(object.held));
        if (object.raster)
            json.insert(QStringLiteral("extents"), QJsonArray{object.raster->minX, object.raster->maxX, object.raster->minY, object.raster->maxY});
        if (object.parent)
            json.insert(QStringLiteral("parent"), QString::number(*object.parent));
        json.insert(QStringLiteral("look"), lookJson(object));
        objects.append(json);
    }
    QJsonArray extensions;
    for (const std::string& name : m_extensions)
        extensions.append(QString::fromStdString(name));
    return QJsonObject{{QStringLiteral("viewers"), viewers}, {QStringLiteral("objects"), objects},
                       {QStringLiteral("extensions"), extensions}};
}

PointColours pointColours(const std::map<std::uint64_t, SceneObject>& objects, const SceneObject& buffer)
{
    PointColours colours;
    // The buffer's own map with its own range, unless a terrain takes over below.
    colours.map = buffer.colorMap.value_or(ColorMapSpec());
    const auto source = buffer.rangeSource ? objects.find(*buffer.rangeSource) : objects.end();
    if (source != objects.end() && source->second.kind == "GridEngineTerrain") {
        const SceneObject& terrain = source->second;
        // With a terrain as range source, a terrain map with a fixed range gives that range, and
        // otherwise the terrain's z range. autoRange is then forced on, so colourAt uses low and
        // high rather than the buffer map's min and max.
        const bool fixed = terrain.colorMap && !terrain.colorMap->autoRange;
        colours.low = fixed ? terrain.colorMap->min : terrain.zMin;
        colours.high = fixed ? terrain.colorMap->max : terrain.zMax;
        colours.map.autoRange = true; // the terrain's range, not the one in the buffer's map
    } else if (!buffer.buffer.empty()) {
        // Without such a terrain, the range spans the z (index 2) of the stored points; an empty
        // buffer leaves PointColours' defaults.
        colours.low = colours.high = buffer.buffer.front()[2];
        for (const Vec3& p : buffer.buffer)
            colours.low = std::min(colours.low, p[2]), colours.high = std::max(colours.high, p[2]);
    }
    return colours;
}

Rgba colourAt(const ColorMapSpec& map, double value, double low, double high)
{
    const Rgba clear{0, 0, 0, 0};
    if (!std::isfinite(value))
        return clear;
    // The first band that contains the value (ends included) decides, before any range or wrap.
    for (const ColorMapSpec::Band& band : map.bands)
        if (value >= band.min && value <= band.max)
            return band.color;
    double lo = map.autoRange ? low : map.min;
    double hi = map.autoRange ? high : map.max;
    // A reversed range is swapped, so min 10 and max 0 behave as 0 to 10.
    if (lo > hi)
        std::swap(lo, hi);
    const double width = hi - lo;
    double t = value;
    if (value < lo || value > hi) {
        if (map.wrap == 2)
            return clear;
        // wrap 2 makes values outside the range transparent, wrap 1 folds them back into it, and
        // anything else clamps them. Example with 0 to 10: 23 folds to 3, and -2 gives fmod -2,
        // then 8.
        if (map.wrap == 1 && width > 0) {
            t = lo + std::fmod(value - lo, width);
            if (t < lo)
                t += width;
        } else {
            t = std::clamp(value, lo, hi);
        }
    }
    // A zero-width range maps every value to the start colour.
    const double f = width > 0 ? (t - lo) / width : 0.0;

    // Hue, saturation and value of both ends; the hue runs the map's way round.
    auto hsv = [](const Rgba& c) {
        // RGB to hue, saturation and value, with the hue as a fraction of a turn in [0, 1).
        const double r = c[0], g = c[1], b = c[2];
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
        double h = 0;
        if (d > 0) {
            if (mx == r)
                h = std::fmod((g - b) / d, 6.0);
            else if (mx == g)
                h = (b - r) / d + 2.0;
            else
                h = (r - g) / d + 4.0;
            h /= 6.0;
            if (h < 0)
                h += 1.0;
        }
        return std::array<double, 3>{h, mx > 0 ? d / mx : 0.0, mx};
    };
    const auto a = hsv(map.start), b = hsv(map.end);
    double h0 = a[0], h1 = b[0];
    // Clockwise makes the hue rise from start to end, otherwise it falls. Example: red (0) to blue
    // (2/3) halfway is green (1/3) clockwise, but anticlockwise the start becomes 1 and halfway is
    // magenta (5/6).
    if (map.clockwise) {
        if (h0 > h1)
            h1 += 1.0;
    } else if (h1 > h0) {
        h0 += 1.0;
    }
    double h = h0 + (h1 - h0) * f;
    // Brings the hue back into [0, 1) after the shift above.
    h -= std::floor(h);
    const double sat = a[1] + (b[1] - a[1]) * f;
    const double val = a[2] + (b[2] - a[2]) * f;
    // Alpha is blended straight from the end colours, outside the HSV path.
    const double alpha = map.start[3] + (map.end[3] - map.start[3]) * f;
    const double c = val * sat;
    const double hp = h * 6.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, bl = 0;
    // The hue's sixth of the circle picks which channels get the chroma c and the intermediate x;
    // m lifts all three to the value.
    switch (static_cast<int>(hp) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, bl = x; break;
    case 3: g = x, bl = c; break;
    case 4: r = x, bl = c; break;
    default: r = c, bl = x; break;
    }
    const double m = val - c;
    return {static_cast<float>(r + m), static_cast<float>(g + m), static_cast<float>(bl + m), static_cast<float>(alpha)};
}

SurveyInfo readSurveyInfo(const std::string& terrainPath)
{
    SurveyInfo info;
    QString folder = platform::toNativePath(QString::fromStdString(terrainPath));
    // Trailing slashes are removed, but a lone "/" is kept.
    while (folder.endsWith(QLatin1Char('/')) && folder.size() > 1)
        folder.chop(1);
    if (folder.isEmpty())
        return info;
    // The file lies beside the terrain folder, in its parent: "/data/s1/terrain/" reads
    // "/data/s1/standin_survey.json". A missing file leaves every default.
    QFile file(QFileInfo(folder).dir().filePath(QStringLiteral("standin_survey.json")));
    if (!file.open(QIODevice::ReadOnly))
        return info;
    // At most 1 MiB is read; text that does not parse gives an empty object and therefore the
    // defaults.
    const QJsonObject json = QJsonDocument::fromJson(file.read(1 << 20)).object();
    auto number = [&](const char* key, double fallback) {
        const QJsonValue v = json.value(QLatin1String(key));
        // Values that are not numbers keep their fallback.
        return v.isDouble() ? v.toDouble() : fallback;
    };
    auto names = [&](const char* key, const std::vector<std::string>& fallback) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (!v.isArray())
            return fallback;
        std::vector<std::string> result;
        for (const QJsonValue& item : v.toArray())
            result.push_back(item.toString().toStdString());
        return result;
    };
    info.minX = number("minX", info.minX);
    info.minY = number("minY", info.minY);
    info.maxX = number("maxX", info.maxX);
    info.maxY = number("maxY", info.maxY);
    // The reference point defaults to the middle of the extent just read.
    info.refX = number("refX", (info.minX + info.maxX) / 2);
    info.refY = number("refY", (info.minY + info.maxY) / 2);
    info.zMin = number("zMin", info.zMin);
    info.zMax = number("zMax", info.zMax);
    info.terrainNames = names("terrainNames", info.terrainNames);
    info.propertyNames = names("propertyNames", info.propertyNames);
    return info;
}

} // namespace orlex_standin
