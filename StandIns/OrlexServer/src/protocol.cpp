/*
 * Answers questions about message type names from two lookup tables that are built once, on first
 * use. clientTypes() maps each type the client sends to the number of base parts in its body, and
 * decodedTypes() lists what the client can read, with core and extension names kept apart.
 * clientBaseParts, clientDecodes, clientSentTypes and clientDecodedTypes only read these tables,
 * while shortName strips the namespace prefix from a full name.
 */
#include "protocol.h"

#include <algorithm>
#include <map>

namespace orlex_standin {

// kCore is also the start of kQuennet, so a test for the core prefix matches extension types as
// well.
const char* const kCore = "Tavrin.Dremm.Orlex.";
const char* const kQuennet = "Tavrin.Dremm.Orlex.Extensions.Quennet.";

namespace {

const std::map<std::string, int>& clientTypes()
{
    // The lambda fills a function-local static, so the map is built once, on the first call, and
    // shared afterwards.
    static const std::map<std::string, int> types = [] {
        std::map<std::string, int> t;
        const std::string core = kCore;
        const std::string ext = kQuennet;
        for (const char* name : {"OrlexVersionMessage", "TerminateMessage", "TerminatedMessage", "LoadExtensionMessage",
                                 "DestroyObjectMessage"})
            t[core + name] = 1;
        // Bases CreateObjectMessage, UpdateObjectMessage, UpdateObjectsMessage and ViewerMessage.
        for (const char* name : {"CreateLineMessage", "CreateMeshMessage", "CreateModelMessage", "CreateCubeMessage",
                                 "UpdateVisibilityMessage", "UpdatePropertiesMessage", "UpdateLineMessage",
                                 "UpdateMaterialMessage", "UpdateScaleMessage", "UpdateMeshMessage",
                                 "PositionUpdateMessage", "RotationUpdateMessage", "UpdatePositionHistoryMessage",
                                 "CreateViewerMessage", "ResizeViewerMessage", "DestroyViewerMessage",
                                 "UpdateConfigurationMessage", "CreateLayersMessage", "UpdateLayersVisibilityMessage",
                                 "SetCursorMessage", "SetInteractionModeMessage", "EnableDollyMessage",
                                 "EnableDoubleClickMessage", "SetInteractionActionsMessage",
                                 "QueryNavigationStateMessage", "CreateRasterSource", "CreateTerrainMessage",
                                 "CreateTerrainFromJsonMessage", "CreateOceanMessage", "CreateLabelMessage",
                                 "QueryTerrainElevationsMessage"})
            t[core + name] = 2;
        // Bases NavigationMessage, CreateOverlayMessage and UpdateOverlayMessage.
        for (const char* name : {"SetNavigationPresetMessage", "SetCameraDataMessage", "SetProjectionModeMessage",
                                 "CreateOverlayLabelMessage", "UpdateOverlayLabelMessage"})
            t[core + name] = 3;
        // Extension names carry the kQuennet prefix, so they are keyed apart from core names even
        // where the short names match.
        t[ext + "CreateGraticuleMessage"] = 1;
        for (const char* name : {"CreateGridEngineTerrainMessage", "UpdateGridEngineTerrainMessage",
                                 "SetColorMapRangeMessage", "CreatePointBufferMessage", "UpdatePointBufferMessage",
                                 "AddToPointBufferMessage", "UpdateGraticuleMessage", "CreateLegendMessage",
                                 "UpdateLegendMessage"})
            t[ext + name] = 2;
        // A std::map iterates in name order, and that order is the one clientSentTypes returns.
        return t;
    }();
    return types;
}

// The types the client decodes: the core's always, the extension's once it was loaded.
const std::vector<std::string>& decodedTypes(bool extension)
{
    // Core names count in clientDecodes whatever extensionLoaded says.
    static const std::vector<std::string> core = [] {
        std::vector<std::string> t;
        for (const char* name :
             {"ErrorMessage", "HandshakeMessage", "KeyboardEventMessage", "ListObjectsResponseMessage",
              "MeasurementMessage", "MouseEventMessage", "MouseMovedMessage", "ObjectPickedMessage",
              "QueryNavigationStateResponseMessage", "QueryObjectDistanceResponseMessage",
              "QueryInteractionActionsResponseMessage", "QueryProjectedCoordinatesResponseMessage",
              "ShowContextMenuMessage", "TerminatedMessage", "ViewerCreatedMessage", "ViewerDestroyedMessage",
              "ExtensionLoadedMessage", "RasterCreatedMessage", "QueryTerrainColorsResponseMessage",
              "QueryTerrainElevationsResponseMessage"})
            t.push_back(std::string(kCore) + name);
        return t;
    }();
    // Extension names count only once the caller reports the extension as loaded.
    static const std::vector<std::string> ext = [] {
        std::vector<std::string> t;
        for (const char* name : {"SurveyStaticMetaInfoMessage", "SurveyExtentUpdatedMessage",
                                 "SurveyZRangeUpdatedMessage", "SurveyPropertyRangeUpdatedMessage"})
            t.push_back(std::string(kQuennet) + name);
        return t;
    }();
    return extension ? ext : core;
}

bool holds(const std::vector<std::string>& types, const std::string& type)
{
    // A linear search; the lists hold 20 and 4 names.
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

std::optional<int> clientBaseParts(const std::string& type)
{
    // Keys are full names: kCore + "CreateLineMessage" gives 2, while the bare "CreateLineMessage"
    // gives nothing.
    const auto found = clientTypes().find(type);
    if (found == clientTypes().end())
        return std::nullopt;
    return found->second;
}

bool clientDecodes(const std::string& type, bool extensionLoaded)
{
    // The extension list is searched only when extensionLoaded is true.
    return holds(decodedTypes(false), type) || (extensionLoaded && holds(decodedTypes(true), type));
}

std::vector<std::string> clientSentTypes()
{
    std::vector<std::string> names;
    // The names come out in the map's sorted order.
    for (const auto& [name, parts] : clientTypes())
        names.push_back(name);
    return names;
}

std::vector<std::string> clientDecodedTypes()
{
    // Core names come first, then the extension's, whether or not the extension was loaded.
    std::vector<std::string> names = decodedTypes(false);
    names.insert(names.end(), decodedTypes(true).begin(), decodedTypes(true).end());
    return names;
}

std::string shortName(const std::string& type)
{
    // A name without a dot comes back whole; a name ending in a dot gives an empty string.
    const auto dot = type.rfind('.');
    return dot == std::string::npos ? type : type.substr(dot + 1);
}

} // namespace orlex_standin
