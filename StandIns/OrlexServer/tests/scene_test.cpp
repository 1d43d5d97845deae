/*
 * Exercises Scene, which takes a message's full type name and a body of nested levels of numbered
 * fields, updates its viewers and objects, and returns Effects: replies, warnings, the viewers
 * created or destroyed, and a terminate flag. It also covers free functions that read extents from
 * GeoTIFF tags, pick and read terrain tiles, turn rasters into pictures, and colour values by a
 * colour map. The SceneTest fixture builds bodies with small helpers and sends them through
 * handle(). File tests write under platform::winRoot() plus "/c/..." and give the scene "C:/..."
 * paths. Extension terrain messages only get replies after the Quennet extension is loaded.
 */
#include "scene.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <xtiffio.h>

#include <cmath>

using namespace orlex_standin;

namespace {

// Every message type is one of these prefixes plus a short name; handle() gets the full name, and
// reply types are checked against the same prefixes.
const std::string kCorePrefix = "Tavrin.Dremm.Orlex.";
const std::string kExtPrefix = "Tavrin.Dremm.Orlex.Extensions.Quennet.";

// A point as a one-level struct with x, y and z doubles in fields 0, 1 and 2, used both for object
// positions and for camera and target points.
Value position(double x, double y, double z)
{
    return structValue({{{0, doubleValue(x)}, {1, doubleValue(y)}, {2, doubleValue(z)}}});
}

// Viewer 0 is sent as an empty level, not as an explicit field: the camera test creates its viewer
// with Level() and then finds it as viewers().at(0).
Level viewerPart(std::int32_t viewerId)
{
    return viewerId ? Level{{0, intValue(WireType::Int32, viewerId)}} : Level{};
}

// The CreateObjectMessage part of a new object.
Level objectPart(std::uint64_t id, const Value& where, std::optional<std::uint64_t> parent = std::nullopt)
{
    // Field 0 is the id, field 1 the parent (only when one is given), field 4 the position, and
    // field 7 the layer, which the objects test reads back as "Vessel".
    Level level{{0, uintValue(WireType::UInt64, id)}};
    if (parent)
        level.push_back({1, nullableValue(uintValue(WireType::UInt64, *parent))});
    level.push_back({4, where});
    level.push_back({5, structValue({})});
    level.push_back({6, structValue({})});
    level.push_back({7, nullableValue(stringValue("Vessel"))});
    return level;
}

// Only the id in field 0: the part that update and destroy messages address an object by, and that
// some replies echo.
Level updatePart(std::uint64_t id)
{
    return {{0, uintValue(WireType::UInt64, id)}};
}

// Wraps the given fields in a struct of a single level.
Value cameraData(std::vector<Field> fields)
{
    return structValue({fields});
}

// Each test gets a new Scene, so ids, viewers and loaded extensions never carry over between
// tests.
class SceneTest : public ::testing::Test {
protected:
    Scene scene;

    Effects send(const std::string& shortName, std::vector<Level> levels)
    {
        // The body is a struct of the levels in the order given: here mostly an empty first level,
        // the viewer or object part, then the message's own fields.
        return scene.handle(kCorePrefix + shortName, structValue(std::move(levels)));
    }
    Effects sendExt(const std::string& shortName, std::vector<Level> levels)
    {
        return scene.handle(kExtPrefix + shortName, structValue(std::move(levels)));
    }
    // The CameraState of the navigation answer for a viewer.
    Level cameraState(std::int32_t viewerId)
    {
        // The viewer goes in the second level. These are EXPECTs, not ASSERTs, so if no reply
        // comes, at(0) throws std::out_of_range and the test fails there.
        const Effects fx = send("QueryNavigationStateMessage", {Level(), viewerPart(viewerId), Level()});
        EXPECT_EQ(fx.replies.size(), 1u);
        EXPECT_EQ(fx.replies.at(0).type, kCorePrefix + "QueryNavigationStateResponseMessage");
        // The camera state is the first level of the struct in field 1 of the answer's third
        // level.
        return findField(fx.replies.at(0).body.levels.at(2), 1)->value.levels.at(0);
    }
    static double stateNumber(const Level& state, std::uint16_t id)
    {
        // An absent field reads as 0, because a zero value may be left out of a message, as RefX
        // is in the terrain test.
        const Field* f = findField(state, id);
        return f ? f->value.d : 0.0;
    }
    static Vec3 statePosition(const Level& state)
    {
        // The position is the nested struct in field 0 of the state; a missing coordinate counts
        // as 0, for the same reason.
        const Level& p = findField(state, 0)->value.levels.at(0);
        auto get = [&](std::uint16_t id) { return findField(p, id) ? findField(p, id)->value.d : 0.0; };
        return {get(0), get(1), get(2)};
    }
    static bool warned(const Effects& fx, const std::string& text)
    {
        // Matches a substring, so tests check a key phrase such as "unknown viewer 4" without
        // depending on the full warning text.
        for (const std::string& w : fx.warnings)
            if (w.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(SceneTest, ViewerIsCreatedOnceAndConfirmedWithItsId)
{
    // The third level holds the window handle (field 1, Int64) and the configuration map (field
    // 2). The reply echoes only the viewer part, between two empty levels.
    Effects fx = send("CreateViewerMessage", {Level(), viewerPart(3),
                                              {{1, intValue(WireType::Int64, 0x2e00001)},
                                               {2, mapValue(WireType::String, WireType::String, {stringValue("k"), stringValue("v")})}}});
    ASSERT_EQ(fx.replies.size(), 1u);
    EXPECT_EQ(fx.replies[0].type, kCorePrefix + "ViewerCreatedMessage");
    EXPECT_TRUE(fx.replies[0].body == structValue({Level(), viewerPart(3), Level()}));
    EXPECT_EQ(fx.viewersCreated, std::vector<std::int32_t>{3});
    EXPECT_EQ(scene.viewers().at(3).windowHandle, 0x2e00001);
    EXPECT_EQ(scene.viewers().at(3).configuration.at("k"), "v");

    // A second create of the same id draws a warning and adds nothing to viewersCreated.
    fx = send("CreateViewerMessage", {Level(), viewerPart(3), Level()});
    EXPECT_TRUE(warned(fx, "created twice"));
    EXPECT_TRUE(fx.viewersCreated.empty());

    // Destroying an unknown viewer is still answered: the reply carries 1 in field 0 of its third
    // level. A real destroy has no warnings and removes the viewer.
    fx = send("DestroyViewerMessage", {Level(), viewerPart(4), Level()});
    EXPECT_TRUE(warned(fx, "unknown viewer 4"));
    ASSERT_EQ(fx.replies.size(), 1u);
    EXPECT_TRUE(fx.replies[0].body == structValue({Level(), viewerPart(4), {{0, intValue(WireType::Int32, 1)}}}));
    fx = send("DestroyViewerMessage", {Level(), viewerPart(3), Level()});
    EXPECT_TRUE(fx.warnings.empty());
    EXPECT_EQ(fx.viewersDestroyed, std::vector<std::int32_t>{3});
    EXPECT_TRUE(scene.viewers().empty());
}

TEST_F(SceneTest, CameraFollowsTheCameraMessages)
{
    send("CreateViewerMessage", {Level(), Level(), Level()});
    send("CreateCubeMessage", {Level(), objectPart(7, position(-5, 6, 0)), Level()});

    // Camera and target: the focal distance is the distance between them.
    send("SetCameraDataMessage",
         {Level(), Level(), Level(),
          {{0, cameraData({{1, nullableValue(position(10, 20, 0))}, {3, nullableValue(position(10, 20, 500))},
                           {6, nullableValue(doubleValue(300))}})}}});
    // The camera (field 3) is at (10,20,500) over the target (field 1) at (10,20,0), so the
    // state's position is the camera and field 2 is their distance, 500. Field 3 is the 300 sent
    // in field 6.
    Level state = cameraState(0);
    EXPECT_EQ(statePosition(state), (Vec3{10, 20, 500}));
    EXPECT_EQ(stateNumber(state, 2), 500);
    EXPECT_EQ(stateNumber(state, 3), 300);

    // A target alone: the camera over it at its own height, however often it comes, also with the
    // camera's own height as the target's (as a turn of the view sends it).
    for (const double targetHeight : {-10.0, 500.0, 500.0}) {
        // Each target (50,60,h) puts the camera at (50,60,500): it keeps the height of 500 it
        // already had, whether the target is below it or at that same height, and sending it again
        // changes nothing.
        send("SetCameraDataMessage",
             {Level(), Level(), Level(), {{0, cameraData({{1, nullableValue(position(50, 60, targetHeight))}})}}});
        EXPECT_EQ(statePosition(cameraState(0)), (Vec3{50, 60, 500})) << targetHeight;
    }

    // An object as target; a preset with orientation and field of view.
    send("SetCameraDataMessage", {Level(), Level(), Level(), {{0, cameraData({{0, nullableValue(uintValue(WireType::UInt64, 7))}})}}});
    EXPECT_EQ(statePosition(cameraState(0)), (Vec3{-5, 6, 500}));
    // Orientation floats in fields 2 and 3. Both 0.5 and 0.75 are exact in float, so they compare
    // equal after being read back as doubles.
    const Value turned = structValue({{{2, floatValue(0.5f)}, {3, floatValue(0.75f)}}});
    // The preset's camera data sits nullable in field 1 of the third level. Its field 7 value of
    // 1.0 comes back in field 4 of the state, and its field 4 gives the orientation.
    send("SetNavigationPresetMessage",
         {Level(), Level(), Level(),
          {{0, structValue({})}, {1, nullableValue(cameraData({{4, nullableValue(turned)}, {7, nullableValue(doubleValue(1.0))}}))}}});
    state = cameraState(0);
    EXPECT_EQ(stateNumber(state, 4), 1.0);
    const Level& orientation = findField(state, 1)->value.levels.at(0);
    EXPECT_EQ(findField(orientation, 2)->value.d, 0.5);
    EXPECT_EQ(findField(orientation, 3)->value.d, 0.75);

    send("SetProjectionModeMessage", {Level(), Level(), Level(), {{0, intValue(WireType::Int32, 1)}}});
    // The projection mode from field 0 of the own level is stored on viewer 0's camera, the viewer
    // addressed by the empty second level.
    EXPECT_EQ(scene.viewers().at(0).camera.projectionMode, 1);

    // A viewer nobody created: answered from a default camera, with a warning.
    const Effects fx = send("QueryNavigationStateMessage", {Level(), viewerPart(9), Level()});
    EXPECT_TRUE(warned(fx, "unknown viewer 9"));
    EXPECT_EQ(fx.replies.size(), 1u);
}

TEST_F(SceneTest, ObjectsKeepTheirStateAndBadIdsAreReported)
{
    send("CreateCubeMessage", {Level(), objectPart(5, position(1, 2, 3)), Level()});
    // A second create with the same id, even of another kind, only warns; the object keeps the
    // kind Cube from its first create.
    EXPECT_TRUE(warned(send("CreateLineMessage", {Level(), objectPart(5, position(0, 0, 0)), Level()}), "created twice"));
    EXPECT_EQ(scene.objects().at(5).kind, "Cube");
    EXPECT_EQ(scene.objects().at(5).layer, "Vessel");

    // The line's points are a flat float list in field 1: six floats give two points, (0,0,0) and
    // (10,0,0).
    const Value line = structValue({{{1, listValue(WireType::Float, {floatValue(0), floatValue(0), floatValue(0),
                                                                      floatValue(10), floatValue(0), floatValue(0)})}}});
    send("CreateLineMessage", {Level(), objectPart(6, position(0, 0, 0), 5), {{0, line}}});
    EXPECT_EQ(scene.objects().at(6).points.size(), 2u);
    // The parent comes from field 1 of objectPart; parent 5 exists, so no warning is expected.
    EXPECT_EQ(*scene.objects().at(6).parent, 5u);
    const Value label = structValue({{{0, stringValue("Survey 12")}}});
    // The label's text is field 0 of the struct in field 1 of the third level; field 0 of that
    // level is an empty struct.
    send("CreateLabelMessage", {Level(), objectPart(8, position(0, 0, 0)), {{0, structValue({})}, {1, label}}});
    EXPECT_EQ(scene.objects().at(8).text, "Survey 12");

    send("UpdateVisibilityMessage", {Level(), updatePart(5), Level()}); // Visible absent: false
    // Visibility is replaced, not kept, when the field is absent: the cube that was created
    // visible turns invisible.
    EXPECT_FALSE(scene.objects().at(5).visible);
    // The id list (second level) and the position list (third level) pair by index. Object 5 moves
    // to (7,8,9); 99 is unknown, so it draws a warning without stopping the update of 5.
    Effects fx = send("PositionUpdateMessage",
                      {Level(), {{0, listValue(WireType::UInt64, {uintValue(WireType::UInt64, 5), uintValue(WireType::UInt64, 99)})}},
                       {{0, listValue(WireType::Struct, {position(7, 8, 9), position(0, 0, 0)})}}});
    EXPECT_EQ(scene.objects().at(5).position, (Vec3{7, 8, 9}));
    EXPECT_TRUE(warned(fx, "unknown object 99"));
    // Warnings for an unknown object name both the message type (or the action) and the id.
    EXPECT_TRUE(warned(send("UpdateScaleMessage", {Level(), updatePart(42), Level()}), "UpdateScaleMessage of unknown object 42"));
    EXPECT_TRUE(warned(send("DestroyObjectMessage", {Level(), updatePart(42)}), "destroy of unknown object 42"));
    // Parent 77 was never created, so creating object 11 under it draws a warning.
    EXPECT_TRUE(warned(send("CreateCubeMessage", {Level(), objectPart(11, position(0, 0, 0), 77), Level()}), "unknown parent 77"));

    // The parent takes its children along.
    EXPECT_TRUE(send("DestroyObjectMessage", {Level(), updatePart(5)}).warnings.empty());
    EXPECT_EQ(scene.objects().count(5), 0u);
    EXPECT_EQ(scene.objects().count(6), 0u);
    EXPECT_EQ(scene.objects().count(8), 1u);
}

TEST_F(SceneTest, OwnLinesPassOverIdsTheClientTook)
{
    // The client itself takes kFirstOwnId and the id after it, so addOwnLine must pass over both
    // and return kFirstOwnId + 2, leaving the cubes untouched.
    for (std::uint64_t id : {Scene::kFirstOwnId, Scene::kFirstOwnId + 1})
        send("CreateCubeMessage", {Level(), objectPart(id, position(1, 2, 3)), Level()});
    const std::uint64_t own = scene.addOwnLine({{0, 0, 0}, {1, 0, 0}}, Rgba{});
    EXPECT_EQ(own, Scene::kFirstOwnId + 2);
    EXPECT_EQ(scene.objects().at(own).kind, "Line");
    for (std::uint64_t id : {Scene::kFirstOwnId, Scene::kFirstOwnId + 1})
        EXPECT_EQ(scene.objects().at(id).kind, "Cube") << id;
}

TEST_F(SceneTest, LayersAndConfigurationOfAViewer)
{
    send("CreateViewerMessage", {Level(), Level(), Level()});
    // A layer is a name in field 1 plus field 2 only when visible, so a hidden layer is sent with
    // the field absent.
    auto layer = [](const char* name, bool visible) {
        Level fields{{1, stringValue(name)}};
        if (visible)
            fields.push_back({2, boolValue(true)});
        return structValue({fields});
    };
    // Vessel visible and Tracks hidden, in that order; the viewer keeps them as (name, visible)
    // pairs in this order.
    send("CreateLayersMessage", {Level(), Level(), {{1, listValue(WireType::Struct, {layer("Vessel", true), layer("Tracks", false)})}}});
    // Layers are updated by name: Tracks becomes visible, while "Nope" draws a warning and is not
    // added, so exactly two layers remain and index 1 is Tracks.
    Effects fx = send("UpdateLayersVisibilityMessage", {Level(), Level(), {{1, listValue(WireType::Struct, {layer("Tracks", true), layer("Nope", true)})}}});
    EXPECT_TRUE(warned(fx, "unknown layer \"Nope\""));
    const auto& layers = scene.viewers().at(0).layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_TRUE(layers[1].second);

    send("UpdateConfigurationMessage", {Level(), Level(), {{0, mapValue(WireType::String, WireType::String, {stringValue("a"), stringValue("1")})}}});
    // Each update replaces the whole configuration, so after the second one only "b" is left.
    send("UpdateConfigurationMessage", {Level(), Level(), {{0, mapValue(WireType::String, WireType::String, {stringValue("b"), stringValue("2")})}}});
    EXPECT_EQ(scene.viewers().at(0).configuration, (std::map<std::string, std::string>{{"b", "2"}}));
    // SetCursorMessage to viewer 5, which was never created, draws the same unknown-viewer
    // warning.
    EXPECT_TRUE(warned(send("SetCursorMessage", {Level(), viewerPart(5), {{0, stringValue("Cross")}}}), "unknown viewer 5"));
}

TEST_F(SceneTest, ProcessMessagesAndExtensions)
{
    // Terminate sets the flag and answers with a body of two empty levels.
    Effects fx = send("TerminateMessage", {Level(), Level()});
    EXPECT_TRUE(fx.terminate);
    ASSERT_EQ(fx.replies.size(), 1u);
    EXPECT_TRUE(fx.replies[0].body == structValue({Level(), Level()}));
    // Version 8 draws a warning that quotes it; a version message without field 0 draws none.
    EXPECT_TRUE(warned(send("OrlexVersionMessage", {Level(), {{0, intValue(WireType::Int32, 8)}}}), "protocol version 8"));
    EXPECT_TRUE(send("OrlexVersionMessage", {Level(), Level()}).warnings.empty());

    // Multibeam is answered with its name in field 1 of the second level, but it is not recorded
    // as loaded.
    fx = send("LoadExtensionMessage", {Level(), {{0, stringValue("Multibeam")}}});
    ASSERT_EQ(fx.replies.size(), 1u);
    EXPECT_TRUE(fx.replies[0].body == structValue({Level(), {{1, stringValue("Multibeam")}}}));
    EXPECT_FALSE(scene.extensionLoaded("Multibeam"));
}

TEST_F(SceneTest, GridEngineTerrainIsReportedOnceTheExtensionIsLoaded)
{
    // The terrain's folder path goes in field 0 of the third level.
    auto terrain = [](std::uint64_t id, const char* path) {
        return std::vector<Level>{Level(), objectPart(id, position(0, 0, 0)), {{0, stringValue(path)}}};
    };
    // Before Quennet is loaded, a terrain message gets no replies and only a warning naming the
    // extension.
    Effects fx = sendExt("CreateGridEngineTerrainMessage", terrain(20, "C:/qeldata/grids/V/S1/Terrain"));
    EXPECT_TRUE(fx.replies.empty());
    EXPECT_TRUE(warned(fx, "Quennet"));
    send("LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});

    // The scene later gets "C:\\qeldata\\...\\Terrain\\", with backslashes and a trailing
    // separator, and finds this folder under winRoot. The survey file lies beside the Terrain
    // folder.
    const QString surveyFolder = platform::winRoot() + QStringLiteral("/c/qeldata/grids/V/S2");
    QDir().mkpath(surveyFolder + QStringLiteral("/Terrain"));
    QFile file(surveyFolder + QStringLiteral("/standin_survey.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Midpoints give the reference (1050, 2020): (1000+1100)/2 and (2000+2040)/2. The maxY of 2040
    // shows up in the extent update, and the z range is -12.5 to 3.
    file.write(R"({"minX": 1000, "maxX": 1100, "minY": 2000, "maxY": 2040, "zMin": -12.5, "zMax": 3, "terrainNames": ["T1", "T2"]})");
    file.close();

    fx = sendExt("CreateGridEngineTerrainMessage", terrain(21, "C:\\qeldata\\grids\\V\\S2\\Terrain\\"));
    // One create gives three replies, in order: the static meta info, the extent, then the z
    // range.
    ASSERT_EQ(fx.replies.size(), 3u);
    EXPECT_EQ(fx.replies[0].type, kExtPrefix + "SurveyStaticMetaInfoMessage");
    const Level& meta = fx.replies[0].body.levels.at(1);
    EXPECT_EQ(findField(meta, 0)->value.u, 21u);
    EXPECT_EQ(findField(meta, 1)->value.d, 1050);
    EXPECT_EQ(findField(meta, 2)->value.d, 2020);
    EXPECT_EQ(findField(meta, 5)->value.elements.at(1).s, "T2");
    // Field 5 lists the survey file's terrain names; field 6 lists property names, starting with
    // Height.
    EXPECT_EQ(findField(meta, 6)->value.elements.at(0).s, "Height");
    EXPECT_EQ(fx.replies[1].type, kExtPrefix + "SurveyExtentUpdatedMessage");
    EXPECT_EQ(findField(fx.replies[1].body.levels.at(1), 4)->value.d, 2040);
    EXPECT_EQ(fx.replies[2].type, kExtPrefix + "SurveyZRangeUpdatedMessage");
    const Value zRange = structValue({Level(), {{0, uintValue(WireType::UInt64, 21)},
                                                {1, structValue({{{0, floatValue(-12.5f)}, {1, floatValue(3.0f)}}})}}});
    EXPECT_TRUE(fx.replies[2].body == zRange);

    // No file: the defaults, centred on the origin.
    fx = sendExt("CreateGridEngineTerrainMessage", terrain(22, "C:/qeldata/grids/V/S3/Terrain"));
    ASSERT_EQ(fx.replies.size(), 3u);
    EXPECT_EQ(findField(fx.replies[0].body.levels.at(1), 1), nullptr); // RefX 0 is left out
    EXPECT_EQ(findField(fx.replies[1].body.levels.at(1), 1)->value.d, -500);
}

TEST_F(SceneTest, RasterSourceIsConfirmedWithItsExtents)
{
    std::string asked;
    // The reader stands in for the file lookup: it records the filename asked for, returns nothing
    // for missing.tif, and returns fixed extents for anything else.
    scene.setRasterReader([&](const std::string& file) -> std::optional<RasterInfo> {
        asked = file;
        if (file == "C:/maps/missing.tif")
            return std::nullopt;
        return RasterInfo{100, 1100, 200, 700};
    });
    // The raster definition is a JSON string, nullable, in field 0 of the third level; its
    // Filename is passed to the reader unchanged.
    auto source = [](std::uint64_t id, const std::string& definition) {
        return std::vector<Level>{Level(), objectPart(id, position(0, 0, 0)), {{0, nullableValue(stringValue(definition))}}};
    };
    Effects fx = send("CreateRasterSource", source(30, R"({"Filename":"C:/maps/chart.tif","RasterType":"RGBABitmapRasterSource"})"));
    EXPECT_EQ(asked, "C:/maps/chart.tif");
    ASSERT_EQ(fx.replies.size(), 1u);
    EXPECT_EQ(fx.replies[0].type, kCorePrefix + "RasterCreatedMessage");
    const Value& reply = fx.replies[0].body;
    ASSERT_EQ(reply.levels.size(), 3u);
    EXPECT_EQ(findField(reply.levels[1], 0)->value.u, 30u);
    // The extents sit nullable in field 0 of the first level of the struct in field 0 of the third
    // level. nullableElement unwraps them, and they come back in the order the reader gave them.
    const Value* extents = nullableElement(&findField(findField(reply.levels[2], 0)->value.levels.at(0), 0)->value);
    ASSERT_NE(extents, nullptr);
    EXPECT_TRUE(*extents == structValue({{{0, doubleValue(100)}, {1, doubleValue(1100)}, {2, doubleValue(200)}, {3, doubleValue(700)}}}));

    // When the reader finds nothing, an ErrorMessage comes first, then a reply naming object 31
    // with an empty struct where the extents would be.
    fx = send("CreateRasterSource", source(31, R"({"Filename":"C:/maps/missing.tif"})"));
    ASSERT_EQ(fx.replies.size(), 2u);
    EXPECT_EQ(fx.replies[0].type, kCorePrefix + "ErrorMessage");
    EXPECT_TRUE(fx.replies[1].body == structValue({Level(), updatePart(31), {{0, structValue({})}}}));
}

TEST(RasterInfo, ExtentsComeFromTheGeoTiffTags)
{
    const QString dir = platform::winRoot() + QStringLiteral("/c/maps");
    QDir().mkpath(dir);
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/chart.tif"));
    {
        // A 4x2 image whose pixel (0,0) is tied to (500000, 7000000), with pixels 10 wide and 5
        // high.
        TIFF* tif = XTIFFOpen(path.constData(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        double tie[6] = {0, 0, 0, 500000, 7000000, 0};
        double scale[3] = {10, 5, 0};
        TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
        TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
        unsigned char row[4] = {1, 2, 3, 4};
        TIFFWriteScanline(tif, row, 0, 0);
        TIFFWriteScanline(tif, row, 1, 0);
        XTIFFClose(tif);
    }
    // maxX = 500000 + 4·10 = 500040 and minY = 7000000 − 2·5 = 6999990. The path is written with
    // backslashes and a different case from the file on disk, and still resolves.
    const auto info = readRasterInfo("C:\\maps\\CHART.tif");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->minX, 500000);
    EXPECT_EQ(info->maxX, 500040);
    EXPECT_EQ(info->maxY, 7000000);
    EXPECT_EQ(info->minY, 6999990);
    // A file that does not exist gives no info.
    EXPECT_FALSE(readRasterInfo("C:/maps/none.tif"));
}

} // namespace

TEST(ColourMap, ValuesFollowTheHueRampBandsAndEndMode)
{
    // A ramp from red to blue over values 0 to 10.
    ColorMapSpec map;
    map.start = {1, 0, 0, 1}; // red, hue 0
    map.end = {0, 0, 1, 1};   // blue, hue 2/3
    map.min = 0;
    map.max = 10;
    // wrap 0 clamps to the ends; 1 wraps modulo the range (15 → 5); 2 cuts out-of-range values to
    // transparent. NaN is also transparent. Rising hue goes 0 → 2/3, so half way is hue 1/3,
    // green. Falling goes 0 → −1/3, so half way is −1/6 ≡ 5/6, magenta.
    struct Case {
        bool clockwise;
        int wrap;
        double value;
        Rgba expected;
    } cases[] = {
        {true, 0, 0, {1, 0, 0, 1}},
        {true, 0, 10, {0, 0, 1, 1}},
        {true, 0, 5, {0, 1, 0, 1}},      // hue rising: half way is green
        {false, 0, 5, {1, 0, 1, 1}},     // hue falling through magenta
        {true, 0, -4, {1, 0, 0, 1}},     // clamped
        {true, 0, 14, {0, 0, 1, 1}},
        {true, 1, 15, {0, 1, 0, 1}},     // wrapped to 5
        {true, 2, 10.5, {0, 0, 0, 0}},   // cut
        {true, 0, std::nan(""), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        map.clockwise = c.clockwise;
        map.wrap = c.wrap;
        // The last two arguments are the caller's automatic range. With autoRange off, these cases
        // only come out right from map.min and map.max.
        const Rgba got = colourAt(map, c.value, 0, 0);
        for (int n = 0; n < 4; ++n)
            EXPECT_NEAR(got[static_cast<std::size_t>(n)], c.expected[static_cast<std::size_t>(n)], 1e-5)
                << c.value << " clockwise " << c.clockwise << " wrap " << c.wrap << " component " << n;
    }
    // A band wins inside its range; an automatic range comes from the caller.
    map.clockwise = true;
    map.wrap = 0;
    // A green band over [2,3] overrides the ramp for 2.5.
    map.bands.push_back({{0, 1, 0, 1}, 2, 3});
    EXPECT_EQ(colourAt(map, 2.5, 0, 0), (Rgba{0, 1, 0, 1}));
    // With autoRange, the range −20 to 20 comes from the caller, and the value 20 at its top gives
    // the end colour, blue.
    map.autoRange = true;
    const Rgba top = colourAt(map, 20, -20, 20);
    EXPECT_NEAR(top[2], 1, 1e-5);
    EXPECT_NEAR(top[0], 0, 1e-5);
}

TEST_F(SceneTest, TerrainsAndPointBuffersKeepWhatTheyAreDrawnWith)
{
    send("LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    auto color = [](float r, float g, float b) {
        return structValue({{{0, floatValue(r)}, {1, floatValue(g)}, {2, floatValue(b)}}});
    };
    // Start colour in field 0, end colour in field 1, field 2 true, field 3 only when the range is
    // automatic, and the min/max floats in field 4.
    auto colourMap = [&](float min, float max, bool autoRange) {
        Level fields{{0, color(1, 0, 0)}, {1, color(0, 0, 1)}, {2, boolValue(true)}};
        if (autoRange)
            fields.push_back({3, boolValue(true)});
        fields.push_back({4, structValue({{{0, floatValue(min)}, {1, floatValue(max)}}})});
        return structValue({fields});
    };
    // The colour map goes in field 3 of the third level. There is no survey file under C:/none, so
    // the terrain reports the default heights.
    sendExt("CreateGridEngineTerrainMessage",
            {Level(), objectPart(50, position(0, 0, 0)), {{0, stringValue("C:/none/Terrain")}, {3, colourMap(-40, -10, false)}}});
    const SceneObject& terrain = scene.objects().at(50);
    ASSERT_TRUE(terrain.colorMap);
    EXPECT_EQ(terrain.colorMap->min, -40);
    EXPECT_EQ(terrain.colorMap->start, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(terrain.colorMap->end[2], 1);
    EXPECT_EQ(terrain.zMin, -50); // the values reported for it
    // SetColorMapRangeMessage replaces the terrain's colour map, so max becomes −5.
    sendExt("SetColorMapRangeMessage", {Level(), updatePart(50), {{0, colourMap(-30, -5, false)}}});
    EXPECT_EQ(scene.objects().at(50).colorMap->max, -5);

    // A buffer of four points that follows the terrain's range; the oldest points leave once it is full.
    const Value settings = structValue({{{0, intValue(WireType::Int64, 4)}, {3, colourMap(0, 0, true)},
                                         {4, nullableValue(uintValue(WireType::UInt64, 50))}}});
    sendExt("CreatePointBufferMessage", {Level(), objectPart(60, position(0, 0, 0)), {{0, settings}}});
    auto add = [&](std::vector<double> values) {
        std::vector<Value> elements;
        for (double v : values)
            elements.push_back(doubleValue(v));
        return sendExt("AddToPointBufferMessage", {Level(), updatePart(60), {{0, listValue(WireType::Double, elements)}}});
    };
    // Six doubles make two points, (1,2,−30) and (3,4,−31).
    add({1, 2, -30, 3, 4, -31});
    // Eleven doubles make three points plus two leftover values, which are dropped. That gives
    // five points in a buffer of four, so the oldest, (1,2,−30), leaves.
    add({5, 6, -32, 7, 8, -33, 9, 10, -34, 11, 12});
    const SceneObject& buffer = scene.objects().at(60);
    ASSERT_EQ(buffer.buffer.size(), 4u); // the trailing two values are no point
    EXPECT_EQ(buffer.buffer.front(), (Vec3{3, 4, -31}));
    EXPECT_EQ(buffer.buffer.back(), (Vec3{9, 10, -34}));
    EXPECT_EQ(buffer.rangeSource, std::optional<std::uint64_t>(50));
    EXPECT_TRUE(buffer.colorMap->autoRange);
    // Two more points push out the two oldest, leaving (7,8,−33) to (15,16,−36).
    add({13, 14, -35, 15, 16, -36});
    EXPECT_EQ(scene.objects().at(60).buffer.size(), 4u);
    EXPECT_EQ(scene.objects().at(60).buffer.front(), (Vec3{7, 8, -33}));
    EXPECT_EQ(scene.objects().at(60).buffer.back(), (Vec3{15, 16, -36}));
    // Adding a single point to a full buffer draws no warning.
    EXPECT_TRUE(add({1, 1, 1}).warnings.empty());
    EXPECT_TRUE(warned(sendExt("AddToPointBufferMessage", {Level(), updatePart(61), {}}), "unknown object 61"));
}

TEST(RasterInfo, TerrainTilesComeFromTheFinestLevelAndReadBack)
{
    const QString terrain = platform::winRoot() + QStringLiteral("/c/qeldata/Grids/V/Tiles/Terrain");
    // Levels "2", "10" and "x", each with a column folder 7.
    for (const char* level : {"2", "10", "x"})
        QDir().mkpath(terrain + QStringLiteral("/zMedian/") + QLatin1String(level) + QStringLiteral("/7"));
    auto writeTile = [](const QString& path, bool floats) {
        TIFF* tif = XTIFFOpen(QFile::encodeName(path).constData(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, floats ? 32 : 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        if (floats)
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        double tie[6] = {0, 0, 0, 1000, 2000, 0};
        double scale[3] = {5, 5, 0};
        TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
        TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
        // A 2x2 float tile with one empty (NaN) cell, and an 8-bit grey tile with the same
        // georeference.
        float heights[2][2] = {{-10.5f, std::nanf("")}, {-20, -30}};
        unsigned char grey[2][2] = {{0, 255}, {10, 20}};
        for (int row = 0; row < 2; ++row)
            TIFFWriteScanline(tif, floats ? static_cast<void*>(heights[row]) : static_cast<void*>(grey[row]), row, 0);
        XTIFFClose(tif);
    };
    // Level 2 holds one float tile. Level 10 holds a float tile (1), a grey tile (2) and an
    // unreadable file (3).
    writeTile(terrain + QStringLiteral("/zMedian/2/7/0.tiff"), true);
    writeTile(terrain + QStringLiteral("/zMedian/10/7/1.tiff"), true);
    writeTile(terrain + QStringLiteral("/zMedian/10/7/2.tiff"), false);
    // A file that cannot be read as an image, written as tile 3.
    QFile broken(terrain + QStringLiteral("/zMedian/10/7/3.tiff"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("II*\0garbage", 11);
    broken.close();

    // Level 10, not level 2 (numbers, not text order); the folder named "x" is no level.
    const std::vector<std::string> tiles = terrainTiles("C:/qeldata/Grids/V/Tiles/Terrain");
    // All three files of level 10 are listed, the float tile 1.tiff first; the tile of level 2 is
    // not.
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_NE(tiles[0].find("/zMedian/10/7/1.tiff"), std::string::npos);
    // A terrain folder that does not exist gives no tiles.
    EXPECT_TRUE(terrainTiles("C:/qeldata/Grids/V/None/Terrain").empty());

    // minY = 2000 − 2·5 = 1990. Heights are row by row from the top: [0] = −10.5, [1] = the empty
    // cell, [3] = −30.
    const auto tile = readElevationTile(tiles[0]);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->extents.minX, 1000);
    EXPECT_EQ(tile->extents.minY, 1990);
    EXPECT_EQ(tile->heights[0], -10.5f);
    EXPECT_TRUE(std::isnan(tile->heights[1]));
    EXPECT_EQ(tile->heights[3], -30);
    EXPECT_FALSE(readElevationTile(tiles[1])); // eight-bit grey is no elevation
    EXPECT_FALSE(readElevationTile(tiles[2]));

    // Drawn as pictures: grey from the file, floats from lowest to highest, empty cells clear.
    const auto grey = readRasterImage("C:/qeldata/Grids/V/Tiles/Terrain/zMedian/10/7/2.tiff");
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->pixels[1] & 0xFF, 255u);
    EXPECT_EQ(grey->pixels[1] >> 24, 255u);
    // Float pixels are scaled from the tile's lowest to its highest height; the NaN cell becomes 0
    // in every byte.
    const auto floats = readRasterImage("C:/qeldata/Grids/V/Tiles/Terrain/zMedian/10/7/1.tiff");
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->pixels[0] & 0xFF, 255u); // -10.5 is the highest
    EXPECT_EQ(floats->pixels[1], 0u);
    EXPECT_EQ(floats->pixels[3] & 0xFF, 0u);   // -30 the lowest
    // The unreadable file gives no picture.
    EXPECT_FALSE(readRasterImage("C:/qeldata/Grids/V/Tiles/Terrain/zMedian/10/7/3.tiff"));
}

namespace {

// A float elevation tile of 'width' columns, row 0 at the north edge, written beside and renamed
// in as the grid writer does.
void writeHeights(const QString& path, std::uint32_t width, const std::vector<float>& heights)
{
    // Creates the tile's folder, so callers can name new levels and columns freely.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString part = path + QStringLiteral(".part");
    TIFF* tif = XTIFFOpen(QFile::encodeName(part).constData(), "w");
    ASSERT_NE(tif, nullptr);
    // The row count is size / width, so 4 values at width 2 give 2 rows; a remainder would be
    // dropped.
    const auto rows = static_cast<std::uint32_t>(heights.size() / width);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Every tile gets the same georeference: pixels 5 by 5, tied at (1000, 2000).
    double tie[6] = {0, 0, 0, 1000, 2000, 0};
    double scale[3] = {5, 5, 0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    std::vector<float> row(width);
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::copy_n(heights.begin() + static_cast<std::ptrdiff_t>(r * width), width, row.begin());
        TIFFWriteScanline(tif, row.data(), r, 0);
    }
    XTIFFClose(tif);
    // QFile::rename does not overwrite an existing file, so the old tile is removed first.
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(part, path));
}

// The range reports among a message's replies: {type, id, min, max, property}; those of the
// properties derived from the heights only when asked for.
struct RangeReport {
    // The reply type without the extension prefix.
    std::string type;
    std::uint64_t id = 0;
    float min = 0, max = 0;
    std::string property;
};
// Picks out z-range and property-range replies in reply order, keeping either only the derived
// properties or only the others.
std::vector<RangeReport> rangeReports(const Effects& fx, bool derived = false)
{
    std::vector<RangeReport> reports;
    for (const Reply& reply : fx.replies) {
        // Only these two reply types carry ranges; every other reply is skipped.
        if (reply.type != kExtPrefix + "SurveyZRangeUpdatedMessage" && reply.type != kExtPrefix + "SurveyPropertyRangeUpdatedMessage")
            continue;
        const Level& own = reply.body.levels.at(1);
        RangeReport report;
        report.type = reply.type.substr(kExtPrefix.size());
        // An absent id or bound reads as 0, as with other left-out zero fields.
        report.id = findField(own, 0) ? findField(own, 0)->value.u : 0;
        const Level& range = findField(own, 1)->value.levels.at(0);
        report.min = findField(range, 0) ? static_cast<float>(findField(range, 0)->value.d) : 0.0f;
        report.max = findField(range, 1) ? static_cast<float>(findField(range, 1)->value.d) : 0.0f;
        report.property = findField(own, 2) ? findField(own, 2)->value.s : std::string();
        // standardDeviation and maxDepthDiff are worked out from the heights; every other
        // property, Height included, counts as not derived.
        const bool isDerived = report.property == "standardDeviation" || report.property == "maxDepthDiff";
        if (isDerived == derived)
            reports.push_back(report);
    }
    return reports;
}

} // namespace

TEST_F(SceneTest, TerrainHeightRangeFollowsItsTilesAndIsReported)
{
    send("LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    const QString zMedian = platform::winRoot() + QStringLiteral("/c/qeldata/grids/V/Growing/Terrain/zMedian/3");
    // Clears tiles from earlier runs, which would otherwise widen the ranges.
    QDir(zMedian).removeRecursively();
    const float empty = std::nanf("");
    // The first tile's range is −42 to −40.5; the empty cell is not counted.
    writeHeights(zMedian + QStringLiteral("/0/0.tiff"), 2, {-40.5f, empty, -42, -41});
    auto terrain = [](std::uint64_t id, const char* property) {
        return std::vector<Level>{Level(), objectPart(id, position(0, 0, 0)),
                                  {{0, stringValue("C:/qeldata/grids/V/Growing/Terrain")},
                                   {2, nullableValue(stringValue(property))}}};
    };
    // A property terrain gets a z report followed by a Height property report, both with the same
    // id and range; otherwise it gets the z report alone.
    auto expectReports = [](const Effects& fx, std::uint64_t id, float min, float max, bool property) {
        const std::vector<RangeReport> reports = rangeReports(fx);
        ASSERT_EQ(reports.size(), property ? 2u : 1u);
        EXPECT_EQ(reports[0].type, "SurveyZRangeUpdatedMessage");
        for (const RangeReport& report : reports) {
            EXPECT_EQ(report.id, id) << report.type;
            EXPECT_EQ(report.min, min) << report.type;
            EXPECT_EQ(report.max, max) << report.type;
        }
        if (property) {
            EXPECT_EQ(reports[1].type, "SurveyPropertyRangeUpdatedMessage");
            EXPECT_EQ(reports[1].property, "Height");
        }
    };

    // Created over a tile already there: the survey's values (no file: the defaults), then the
    // tile's heights; the empty cell is no height.
    expectReports(sendExt("CreateGridEngineTerrainMessage", terrain(70, "Height")), 70, -50, -10, true);
    // Reading the tile narrows the range to −42 to −40.5, and zMin follows.
    expectReports(scene.refreshTerrainRanges(), 70, -42, -40.5f, true);
    EXPECT_EQ(scene.objects().at(70).zMin, -42);
    // Nothing changed, so a refresh sends nothing: ranges are only reported when they change.
    EXPECT_TRUE(scene.refreshTerrainRanges().replies.empty());

    struct Step {
        const char* what;
        const char* tile;
        std::vector<float> heights;
        std::optional<std::array<float, 2>> reported; // none: nothing is sent
    };
    // −41 and −41.5 lie within the range, so nothing is sent. −47 lowers the minimum. −38 in the
    // first column raises the maximum. −44 lies within the range. An all-empty tile adds nothing.
    const Step steps[] = {
        {"a tile within the range", "/0/1.tiff", {-41, -41.5f, empty, empty}, std::nullopt},
        {"a deeper tile", "/1/0.tiff", {-47, -45, empty, -46}, std::array<float, 2>{-47, -40.5f}},
        {"a tile filled further, shallower", "/0/1.tiff", {-41, -41.5f, -38, empty}, std::array<float, 2>{-47, -38}},
        {"a tile that grows within the range", "/1/0.tiff", {-47, -45, -44, -46}, std::nullopt},
        {"a tile that holds no height yet", "/2/0.tiff", {empty, empty, empty, empty}, std::nullopt},
    };
    for (const Step& step : steps) {
        writeHeights(zMedian + QLatin1String(step.tile), 2, step.heights);
        const Effects fx = scene.refreshTerrainRanges();
        if (!step.reported) {
            EXPECT_TRUE(rangeReports(fx).empty()) << step.what;
            continue;
        }
        SCOPED_TRACE(step.what);
        expectReports(fx, 70, (*step.reported)[0], (*step.reported)[1], true);
        EXPECT_EQ(scene.objects().at(70).zMin, (*step.reported)[0]);
        EXPECT_EQ(scene.objects().at(70).zMax, (*step.reported)[1]);
    }

    // A terrain coloured by a property the tiles cannot give: its heights only.
    expectReports(sendExt("CreateGridEngineTerrainMessage", terrain(71, "reflection")), 71, -50, -10, false);
    // Both columns' tiles together span −47 to −38.
    expectReports(scene.refreshTerrainRanges(), 71, -47, -38, false);
    // −55 lowers both terrains' minimum: terrain 70 sends its z and Height reports, then terrain
    // 71 its z report, three in all.
    writeHeights(zMedian + QStringLiteral("/3/0.tiff"), 2, {-55, empty, empty, empty});
    const Effects fx = scene.refreshTerrainRanges();
    const std::vector<RangeReport> reports = rangeReports(fx);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].id, 70u);
    EXPECT_EQ(reports[2].id, 71u);
    EXPECT_EQ(reports[2].type, "SurveyZRangeUpdatedMessage");
    EXPECT_EQ(reports[2].min, -55);
}

// The tiles hold heights; a standard deviation and a depth difference come from each cell's
// neighbourhood of heights, and each property's range is reported from its own values, not the
// heights'.
TEST_F(SceneTest, DerivedPropertiesRangesComeFromTheirOwnValues)
{
    send("LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    const QString zMedian = platform::winRoot() + QStringLiteral("/c/qeldata/grids/V/Spread/Terrain/zMedian/3");
    // Clears earlier tiles so that only this 3x3 grid counts.
    QDir(zMedian).removeRecursively();
    // A 1 m hole in a flat seabed at 40 m: each cell's neighbourhood holds it.
    writeHeights(zMedian + QStringLiteral("/0/0.tiff"), 3, {-40, -40, -40, -40, -41, -40, -40, -40, -40});
    sendExt("CreateGridEngineTerrainMessage", {Level(), objectPart(90, position(0, 0, 0)),
                                               {{0, stringValue("C:/qeldata/grids/V/Spread/Terrain")},
                                                {2, nullableValue(stringValue("standardDeviation"))}}});
    // The height range is −41 to −40; the derived ranges come from the neighbourhood values.
    const Effects fx = scene.refreshTerrainRanges();
    const std::vector<RangeReport> heights = rangeReports(fx);
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(heights[0].type, "SurveyZRangeUpdatedMessage");
    EXPECT_EQ(heights[0].min, -41);
    EXPECT_EQ(heights[0].max, -40);
    std::map<std::string, std::array<float, 2>> derived;
    for (const RangeReport& report : rangeReports(fx, true)) {
        EXPECT_EQ(report.type, "SurveyPropertyRangeUpdatedMessage");
        EXPECT_EQ(report.id, 90u);
        derived[report.property] = {report.min, report.max};
    }
    // Exactly the two derived properties are reported, each once, for terrain 90.
    ASSERT_EQ(derived.size(), 2u);
    // One deeper height among n: the standard deviation is sqrt((n - 1)) / n; least in the middle
    // (n = 9), most in a corner (n = 4).
    EXPECT_NEAR(derived["standardDeviation"][0], std::sqrt(8.0) / 9, 1e-5);
    EXPECT_NEAR(derived["standardDeviation"][1], std::sqrt(3.0) / 4, 1e-5);
    // Every cell's neighbourhood, corners included, holds the hole, so the depth difference is 1
    // everywhere.
    EXPECT_EQ(derived["maxDepthDiff"], (std::array<float, 2>{1, 1}));
    // A second refresh with no new tiles sends no derived ranges again.
    EXPECT_TRUE(rangeReports(scene.refreshTerrainRanges(), true).empty()) << "reported once";
}

TEST_F(SceneTest, GridEngineTerrainUpdateNamesTheTerrainInItsOwnId)
{
    send("LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    sendExt("CreateGridEngineTerrainMessage", {Level(), objectPart(80, position(0, 0, 0)), {{0, stringValue("C:/none/Terrain")}}});
    struct Case {
        const char* what;
        std::uint64_t baseId, ownId;
        const char* warning; // nullptr: none
    };
    const Case cases[] = {
        {"as the program sends it: base Id 0, the terrain in its own Id", 0, 80, nullptr},
        {"an unknown terrain", 0, 81, "UpdateGridEngineTerrainMessage of unknown object 81"},
        {"the terrain in the base part only", 80, 0, "UpdateGridEngineTerrainMessage of unknown object 0"},
    };
    for (const Case& c : cases) {
        // The own level carries a float in field 1, with the terrain's own id put before it in
        // field 0 when it is non-zero.
        Level own{{1, floatValue(5.0f)}};
        if (c.ownId)
            own.insert(own.begin(), {0, uintValue(WireType::UInt64, c.ownId)});
        // The scene looks the terrain up by the own-level id: with base id 80 and no own id it
        // warns of object 0.
        const Effects fx = sendExt("UpdateGridEngineTerrainMessage", {Level(), c.baseId ? updatePart(c.baseId) : Level(), own});
        if (c.warning)
            EXPECT_TRUE(warned(fx, c.warning)) << c.what;
        else
            EXPECT_TRUE(fx.warnings.empty()) << c.what << ": " << (fx.warnings.empty() ? "" : fx.warnings[0]);
    }
}

TEST_F(SceneTest, PointBufferKeepsItsNewestPointsWithinABoundWhateverItsCapacity)
{
    send("LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    // Capacity 1,000,000 in field 0, far more than the points kept.
    const Value settings = structValue({{{0, intValue(WireType::Int64, 1000000)}}});
    sendExt("CreatePointBufferMessage", {Level(), objectPart(90, position(0, 0, 0)), {{0, settings}}});
    // Pings of 1,199 soundings, as a depth tail gets them, and one long list.
    auto add = [&](std::size_t points, double firstX) {
        std::vector<Value> elements;
        elements.reserve(points * 3);
        for (std::size_t n = 0; n < points; ++n) {
            elements.push_back(doubleValue(firstX + static_cast<double>(n)));
            elements.push_back(doubleValue(0));
            elements.push_back(doubleValue(-40));
        }
        sendExt("AddToPointBufferMessage", {Level(), updatePart(90), {{0, listValue(WireType::Double, elements)}}});
    };
    double x = 0;
    // 200 adds of 1,199 points each, with x running on from one add to the next.
    for (int ping = 0; ping < 200; ++ping, x += 1199)
        add(1199, x);
    add(300000, x);
    x += 300000;
    const SceneObject& buffer = scene.objects().at(90);
    // held counts every point added, 200·1199 + 300000 = 539800, even though only some are kept.
    EXPECT_EQ(buffer.held, 200u * 1199u + 300000u);
    // The buffer may run up to an eighth over kPointsKept before trimming, but never drops below
    // it.
    EXPECT_LE(buffer.buffer.size(), kPointsKept + kPointsKept / 8);
    EXPECT_GE(buffer.buffer.size(), kPointsKept);
    EXPECT_EQ(buffer.buffer.back()[0], x - 1);
    // The kept points are the newest run without gaps: the front's x is x minus their count.
    EXPECT_EQ(buffer.buffer.front()[0], x - static_cast<double>(buffer.buffer.size()));
    // toJson reports held, not the number of points kept.
    EXPECT_EQ(scene.toJson().value(QStringLiteral("objects")).toArray().at(0).toObject().value(QStringLiteral("bufferPoints")).toInt(),
              static_cast<int>(buffer.held));
}

TEST_F(SceneTest, PointBufferFollowingATerrainTakesTheRangeItsColoursUse)
{
    send("LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    auto color = [](float r, float g, float b) {
        return structValue({{{0, floatValue(r)}, {1, floatValue(g)}, {2, floatValue(b)}}});
    };
    // Purple to red, as the program sends a depth map; the range given or automatic.
    auto colourMap = [&](std::optional<std::array<float, 2>> range) {
        // Start (0.8,0,1) and end (1,0,0); the range is sent as automatic when none is given.
        Level fields{{0, color(0.8f, 0, 1)}, {1, color(1, 0, 0)}};
        if (!range)
            fields.push_back({3, boolValue(true)});
        fields.push_back({4, structValue({{{0, floatValue(range ? (*range)[0] : 0)}, {1, floatValue(range ? (*range)[1] : 0)}}})});
        return structValue({fields});
    };
    sendExt("CreateGridEngineTerrainMessage", {Level(), objectPart(50, position(0, 0, 0)), {{0, stringValue("C:/none/Terrain")}}});
    // The depth tail as the program sets it for a terrain with a fixed range: its own range (0, 0),
    // the terrain as its range source.
    const Value settings = structValue({{{3, colourMap(std::array<float, 2>{0, 0})}, {4, nullableValue(uintValue(WireType::UInt64, 50))}}});
    sendExt("CreatePointBufferMessage", {Level(), objectPart(60, position(0, 0, 0)), {{0, settings}}});

    struct Case {
        const char* what;
        std::optional<std::array<float, 2>> terrainRange; // none: automatic, the heights reported (-50 to -10)
        double low, high;
    };
    const Case cases[] = {
        {"fixed 30 to 50 m", std::array<float, 2>{-50, -30}, -50, -30},
        {"automatic", std::nullopt, -50, -10},
    };
    for (const Case& c : cases) {
        // The terrain's map decides the buffer's range: a fixed −50 to −30, or, when automatic,
        // the terrain's reported heights.
        sendExt("SetColorMapRangeMessage", {Level(), updatePart(50), {{0, colourMap(c.terrainRange)}}});
        const PointColours colours = pointColours(scene.objects(), scene.objects().at(60));
        EXPECT_EQ(colours.low, c.low) << c.what;
        EXPECT_EQ(colours.high, c.high) << c.what;
        // Soundings across the range are drawn in colours of their own, not one block.
        const Rgba deep = colourAt(colours.map, c.low, colours.low, colours.high);
        const Rgba middle = colourAt(colours.map, (c.low + c.high) / 2, colours.low, colours.high);
        const Rgba shallow = colourAt(colours.map, c.high, colours.low, colours.high);
        EXPECT_EQ(deep, (Rgba{0.8f, 0, 1, 1})) << c.what;
        EXPECT_EQ(shallow, (Rgba{1, 0, 0, 1})) << c.what;
        EXPECT_NE(middle, deep) << c.what;
        EXPECT_NE(middle, shallow) << c.what;
    }

    // Without a range source the buffer's own points give the range.
    sendExt("UpdatePointBufferMessage", {Level(), updatePart(60), {{0, structValue({{{3, colourMap(std::nullopt)}}})}}});
    sendExt("AddToPointBufferMessage", {Level(), updatePart(60), {{0, listValue(WireType::Double, {doubleValue(0), doubleValue(0), doubleValue(-44),
                                                                                                  doubleValue(1), doubleValue(0), doubleValue(-41)})}}});
    const PointColours own = pointColours(scene.objects(), scene.objects().at(60));
    // The points' heights −44 and −41 give the range.
    EXPECT_EQ(own.low, -44);
    EXPECT_EQ(own.high, -41);
}
