// What the stand-in's window draws, north up: a raster at its extents, a terrain's elevation tile
// in the colours of its map, a point buffer and a vessel along its heading.
#include "scene.h"
#include "sketch_window.h"
#include "view.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <xtiffio.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace orlex_standin;

namespace {

const std::string kCore = "Tavrin.Dremm.Orlex.";
const std::string kQuennetPrefix = "Tavrin.Dremm.Orlex.Extensions.Quennet.";

Value position(double x, double y, double z)
{
    return structValue({{{0, doubleValue(x)}, {1, doubleValue(y)}, {2, doubleValue(z)}}});
}

Level objectPart(std::uint64_t id, double x, double y, const Quat& rotation = {0, 0, 0, 1})
{
    return {{0, uintValue(WireType::UInt64, id)},
            {4, position(x, y, 0)},
            {5, structValue({{{2, floatValue(static_cast<float>(rotation[2]))}, {3, floatValue(static_cast<float>(rotation[3]))}}})}};
}

Value colour(float r, float g, float b)
{
    return structValue({{{0, floatValue(r)}, {1, floatValue(g)}, {2, floatValue(b)}, {3, floatValue(1)}}});
}

// A GeoTIFF of one colour (eight-bit RGB) or of one height (float), 'size' metres a side.
void writeTiff(const QString& path, double west, double north, double size, bool floats, float height = 0,
               const QColor& paint = QColor(200, 20, 20))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    TIFF* tif = XTIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tif, nullptr);
    const int pixels = 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pixels);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pixels);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, floats ? 32 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, floats ? 1 : 3);
    if (floats)
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, floats ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    double tie[6] = {0, 0, 0, west, north, 0};
    double scale[3] = {size / pixels, size / pixels, 0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    std::vector<float> heights(pixels, height);
    std::vector<unsigned char> rgb;
    for (int n = 0; n < pixels; ++n)
        rgb.insert(rgb.end(), {static_cast<unsigned char>(paint.red()), static_cast<unsigned char>(paint.green()),
                               static_cast<unsigned char>(paint.blue())});
    for (int row = 0; row < pixels; ++row)
        TIFFWriteScanline(tif, floats ? static_cast<void*>(heights.data()) : static_cast<void*>(rgb.data()), static_cast<std::uint32_t>(row), 0);
    XTIFFClose(tif);
}

} // namespace

TEST(SketchWindow, DrawsRasterTerrainTailAndVesselWhereTheyLie)
{
    const QString root = platform::winRoot();
    writeTiff(root + QStringLiteral("/c/maps/red.tif"), 1000, 2100, 100, false);
    // Heights from -50 to -10 over the survey; this tile lies at the top.
    writeTiff(root + QStringLiteral("/c/grids/S/Terrain/zMedian/3/0/0.tiff"), 1200, 2100, 100, true, -10);
    QFile values(root + QStringLiteral("/c/grids/S/standin_survey.json"));
    ASSERT_TRUE(values.open(QIODevice::WriteOnly));
    values.write(R"({"zMin": -50, "zMax": -10})");
    values.close();

    Scene scene;
    auto send = [&](const std::string& type, std::vector<Level> levels) { return scene.handle(type, structValue(std::move(levels))); };
    send(kCore + "CreateViewerMessage", {Level(), {{0, intValue(WireType::Int32, 1)}}, Level()});
    const Value camera = structValue({{{3, nullableValue(position(1150, 2100, 500))}, {6, nullableValue(doubleValue(400))}}});
    send(kCore + "SetCameraDataMessage", {Level(), {{0, intValue(WireType::Int32, 1)}}, Level(), {{0, camera}}});
    const Effects raster = send(kCore + "CreateRasterSource",
                                {Level(), objectPart(10, 0, 0), {{0, nullableValue(stringValue(R"({"Filename":"C:/maps/red.tif"})"))}}});
    ASSERT_TRUE(raster.warnings.empty());
    send(kCore + "LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    // Red at the top of the range, blue at the bottom, the hue falling through magenta.
    const Value map = structValue({{{0, colour(0, 0, 1)}, {1, colour(1, 0, 0)}, {3, boolValue(true)}}});
    send(kQuennetPrefix + "CreateGridEngineTerrainMessage",
         {Level(), objectPart(11, 0, 0), {{0, stringValue("C:/grids/S/Terrain")}, {3, map}}});
    const Value settings = structValue({{{3, structValue({{{0, colour(0, 1, 0)}, {1, colour(0, 1, 0)}}})}}});
    send(kQuennetPrefix + "CreatePointBufferMessage", {Level(), objectPart(12, 0, 0), {{0, settings}}});
    std::vector<Value> points;
    for (int n = 0; n < 10; ++n)
        for (double v : {1050.0 + n, 2150.0, -30.0})
            points.push_back(doubleValue(v));
    send(kQuennetPrefix + "AddToPointBufferMessage",
         {Level(), {{0, uintValue(WireType::UInt64, 12)}}, {{0, listValue(WireType::Double, points)}}});
    // Heading east: a quarter turn clockwise seen from above.
    const double half = -std::acos(-1.0) / 4;
    send(kCore + "CreateCubeMessage", {Level(), objectPart(40000, 1150, 2150, {0, 0, std::sin(half), std::cos(half)}), Level()});

    SketchWindow window(scene, 1);
    window.resize(400, 400);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString shot = qEnvironmentVariable("CORV_TEST_SCRATCH") + QStringLiteral("/sketch.png");
    image.save(shot);

    // Metre x, y at pixel 200 + x - 1150, 200 - (y - 2100).
    EXPECT_EQ(image.pixelColor(100, 250), QColor(200, 20, 20)) << shot.toStdString();
    EXPECT_EQ(image.pixelColor(300, 250), QColor(255, 0, 0));      // the top of the terrain's range
    EXPECT_EQ(image.pixelColor(200, 350), QColor(236, 240, 244));  // nothing there
    EXPECT_EQ(image.pixelColor(105, 150), QColor(0, 255, 0));      // the tail
    // The vessel points east: its hull reaches right of its position, not left or up.
    EXPECT_EQ(image.pixelColor(203, 150), QColor(250, 200, 40));
    EXPECT_NE(image.pixelColor(191, 150), QColor(250, 200, 40));
    EXPECT_NE(image.pixelColor(200, 141), QColor(250, 200, 40));

    // The heights the server answers an elevation query with: the drawn tile's, none beside it.
    EXPECT_EQ(window.heightAt(scene.objects().at(11), 1250, 2050), std::optional<double>(-10));
    EXPECT_EQ(window.heightAt(scene.objects().at(11), 1150, 2050), std::nullopt);
}

// What the program sends for the look of the view is drawn: the background of the viewer's
// configuration, the vessel in its symbol's material colour (as created, then as updated), a
// user object's name beside it (an object of another layer keeps its name to itself), and
// images one over the other by the height of the terrains that show them, whatever their order.
TEST(SketchWindow, DrawsTheBackgroundVesselColourUserObjectNamesAndImagesByHeight)
{
    const QString root = platform::winRoot();
    writeTiff(root + QStringLiteral("/c/maps/red.tif"), 1000, 2100, 100, false, 0, QColor(200, 20, 20));
    writeTiff(root + QStringLiteral("/c/maps/blue.tif"), 1050, 2100, 100, false, 0, QColor(20, 20, 200));
    Scene scene;
    auto send = [&](const std::string& type, std::vector<Level> levels) { return scene.handle(type, structValue(std::move(levels))); };
    const Level viewer{{0, intValue(WireType::Int32, 1)}};
    send(kCore + "CreateViewerMessage", {Level(), viewer, Level()});
    const Value camera = structValue({{{3, nullableValue(position(1150, 2100, 500))}, {6, nullableValue(doubleValue(400))}}});
    send(kCore + "SetCameraDataMessage", {Level(), viewer, Level(), {{0, camera}}});
    send(kCore + "UpdateConfigurationMessage",
         {Level(), viewer, {{0, mapValue(WireType::String, WireType::String, {stringValue("graphics.backgroundColor"), stringValue("1 0.501961 0")})}}});
    // The red image on the upper terrain though sent first; the blue one below it.
    auto image = [&](std::uint64_t source, std::uint64_t terrain, const char* file, double height) {
        send(kCore + "CreateRasterSource",
             {Level(), objectPart(source, 0, 0), {{0, nullableValue(stringValue(std::string(R"({"Filename":")") + file + R"("})"))}}});
        Level placed = objectPart(terrain, 0, 0);
        placed[1] = {4, position(0, 0, height)};
        const Value data = structValue({{{1, listValue(WireType::UInt64, {uintValue(WireType::UInt64, source)})}}});
        send(kCore + "CreateTerrainMessage", {Level(), placed, {{0, data}}});
    };
    image(10, 11, "C:/maps/red.tif", -12000);
    image(12, 13, "C:/maps/blue.tif", -12100);
    // A vessel symbol created cyan; the anchor keeps no colour.
    Level symbol = objectPart(40000, 1150, 2150);
    symbol.push_back({10, structValue({{{5, structValue({{{1, colour(0, 1, 1)}}})}}})});
    send(kCore + "CreateCubeMessage", {Level(), symbol, Level()});
    send(kCore + "CreateCubeMessage", {Level(), objectPart(40001, 1150, 2150), Level()});
    // Two named markers: a user object and one of the plan.
    for (const auto& [id, x, layer] : {std::tuple<std::uint64_t, double, const char*>{20, 1250, "UserObjects"}, {21, 1250, "Planning"}}) {
        Level marker = objectPart(id, x, id == 20 ? 2150 : 2000);
        marker.push_back({2, nullableValue(stringValue("Buoy 7"))});
        marker.push_back({7, nullableValue(stringValue(layer))});
        marker.push_back({10, structValue({{{5, structValue({{{1, colour(0.5f, 0, 0.5f)}}})}}})});
        send(kCore + "CreateCubeMessage", {Level(), marker, Level()});
    }
    auto draw = [&](const char* name) {
        SketchWindow window(scene, 1);
        window.resize(400, 400);
        QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(qEnvironmentVariable("CORV_TEST_SCRATCH") + QStringLiteral("/") + QLatin1String(name));
        return shot;
    };
    // Pixels that differ from the background in a box.
    auto marked = [](const QImage& shot, const QRect& box) {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                n += shot.pixelColor(x, y) != QColor(255, 128, 0);
        return n;
    };
    const QImage first = draw("look.png");
    // Metre x, y at pixel 200 + x - 1150, 200 - (y - 2100).
    EXPECT_EQ(first.pixelColor(200, 380), QColor(255, 128, 0)) << "see look.png";
    EXPECT_EQ(first.pixelColor(120, 250), QColor(200, 20, 20));  // both images: the upper one
    EXPECT_EQ(first.pixelColor(180, 250), QColor(20, 20, 200));  // the lower one alone
    EXPECT_EQ(first.pixelColor(200, 146), QColor(0, 255, 255));   // the vessel's hull
    EXPECT_GT(marked(first, QRect(310, 140, 60, 16)), 20) << "the user object's name";
    EXPECT_EQ(marked(first, QRect(310, 290, 60, 16)), 0) << "the plan marker's name";

    Level recolour{{0, uintValue(WireType::UInt64, 40000)}};
    send(kCore + "UpdateMaterialMessage", {Level(), recolour, {{0, structValue({{{5, structValue({{{1, colour(1, 0, 0)}}})}}})}}});
    EXPECT_EQ(draw("look-recoloured.png").pixelColor(200, 146), QColor(255, 0, 0)) << "see look-recoloured.png";
}

// A shown graticule is drawn as grey lines of round metres (100 m in a view 400 m high); a hidden
// one is not drawn.
TEST(SketchWindow, DrawsTheGraticuleOnlyWhileItIsShown)
{
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        Scene scene;
        auto send = [&](const std::string& type, std::vector<Level> levels) { return scene.handle(type, structValue(std::move(levels))); };
        send(kCore + "CreateViewerMessage", {Level(), {{0, intValue(WireType::Int32, 1)}}, Level()});
        const Value camera = structValue({{{3, nullableValue(position(1150, 2100, 500))}, {6, nullableValue(doubleValue(400))}}});
        send(kCore + "SetCameraDataMessage", {Level(), {{0, intValue(WireType::Int32, 1)}}, Level(), {{0, camera}}});
        send(kCore + "LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
        const Effects made = send(kQuennetPrefix + "CreateGraticuleMessage",
                                  {Level(), {{0, uintValue(WireType::UInt64, 20)}, {1, boolValue(visible)}}});
        ASSERT_TRUE(made.warnings.empty());

        SketchWindow window(scene, 1);
        window.resize(400, 400);
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Easting 1100 lies at pixel x 150 (metre x at pixel 200 + x - 1150): rows where the
        // line darkens the background there.
        int grey = 0;
        for (int y = 100; y < 400; ++y)
            grey += std::min(image.pixelColor(149, y).red(), image.pixelColor(150, y).red()) < 200 ? 1 : 0;
        if (visible)
            EXPECT_GT(grey, 100);
        else
            EXPECT_EQ(grey, 0);
    }
}

// The program makes a vessel of two objects at one place: its symbol (id 40000 + 1000 n, a marker
// mesh, a hull outline line or a model), which the heading turns, and an anchor cube (the next id)
// that stays unturned. One vessel is drawn, as if the symbol were alone, along the symbol's
// heading, and named as the program named either object (else by the slot).
TEST(SketchWindow, DrawsOneVesselPerSlotAlongItsSymbolsHeading)
{
    enum Named { None, Symbol, Anchor };
    auto draw = [](bool withAnchor, const std::string& symbolType, Named named, const char* name) {
        Scene scene;
        auto send = [&](const std::string& type, std::vector<Level> levels) { return scene.handle(type, structValue(std::move(levels))); };
        send(kCore + "CreateViewerMessage", {Level(), {{0, intValue(WireType::Int32, 1)}}, Level()});
        const Value camera = structValue({{{3, nullableValue(position(1150, 2100, 500))}, {6, nullableValue(doubleValue(400))}}});
        send(kCore + "SetCameraDataMessage", {Level(), {{0, intValue(WireType::Int32, 1)}}, Level(), {{0, camera}}});
        const double half = -std::acos(-1.0) / 4;
        auto nameIf = [](Level part, bool withName) {
            if (withName)
                part.push_back({2, nullableValue(stringValue("SIM2"))});
            return part;
        };
        Level symbolOwn;
        if (symbolType == "CreateLineMessage") {
            std::vector<Value> points;
            for (double v : {0.0, 5.0, 0.0, 1.0, -3.0, 0.0, -1.0, -3.0, 0.0})
                points.push_back(floatValue(static_cast<float>(v)));
            symbolOwn = {{0, structValue({{{1, listValue(WireType::Float, points)}}})}};
        }
        send(kCore + symbolType, {Level(), nameIf(objectPart(40000, 1150, 2150, {0, 0, std::sin(half), std::cos(half)}), named == Symbol), symbolOwn});
        if (withAnchor)
            send(kCore + "CreateCubeMessage", {Level(), nameIf(objectPart(40001, 1150, 2150), named == Anchor), Level()});
        SketchWindow window(scene, 1);
        window.resize(400, 400);
        QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(qEnvironmentVariable("CORV_TEST_SCRATCH") + QStringLiteral("/") + QString::fromLatin1(name));
        return image;
    };
    const QImage symbol = draw(false, "CreateMeshMessage", None, "vessel-symbol.png");
    // Heading east: the hull reaches right of the position, not up.
    EXPECT_EQ(symbol.pixelColor(203, 150), QColor(250, 200, 40));
    EXPECT_NE(symbol.pixelColor(200, 141), QColor(250, 200, 40));
    EXPECT_TRUE(draw(true, "CreateMeshMessage", None, "vessel-symbol-and-anchor.png") == symbol)
        << "see vessel-symbol-and-anchor.png beside vessel-symbol.png";
    EXPECT_TRUE(draw(true, "CreateLineMessage", None, "vessel-outline-and-anchor.png") == symbol)
        << "see vessel-outline-and-anchor.png beside vessel-symbol.png";
    // A name on either object is the label, not the slot's number.
    const QImage bySymbol = draw(true, "CreateMeshMessage", Symbol, "vessel-named-symbol.png");
    EXPECT_FALSE(bySymbol == symbol) << "see vessel-named-symbol.png";
    EXPECT_TRUE(draw(true, "CreateMeshMessage", Anchor, "vessel-named-anchor.png") == bySymbol)
        << "see vessel-named-anchor.png beside vessel-named-symbol.png";
}

namespace {

Value material(float r, float g, float b, bool emissive, float width)
{
    Level fields{{1, colour(r, g, b)}, {4, nullableValue(floatValue(width))}};
    if (emissive)
        fields.push_back({3, nullableValue(colour(r, g, b))});
    return structValue({{{5, structValue({fields})}}});
}

// A closed outline (a polygon as the program sends one) of a square 'size' metres a side.
std::vector<Level> squareLine(std::uint64_t id, double x, double y, double size, const Value& materialData)
{
    std::vector<Value> points, indices;
    for (double v : {0.0, 0.0, 0.0, size, 0.0, 0.0, size, size, 0.0, 0.0, size, 0.0})
        points.push_back(floatValue(static_cast<float>(v)));
    for (int n : {0, 1, 2, 3, 0, -1})
        indices.push_back(intValue(WireType::Int32, n));
    Level object = objectPart(id, x, y);
    object.push_back({10, materialData});
    return {Level(), object,
            {{0, structValue({{{1, listValue(WireType::Float, points)}, {2, listValue(WireType::Int32, indices)}}})}}};
}

} // namespace

TEST(SketchWindow, DrawsOutlinesInTheirMaterialLabelsAndTheLegendAsSent)
{
    Scene scene;
    auto send = [&](const std::string& type, std::vector<Level> levels) {
        const Effects fx = scene.handle(type, structValue(std::move(levels)));
        EXPECT_TRUE(fx.warnings.empty()) << (fx.warnings.empty() ? std::string() : fx.warnings.front());
    };
    const Level viewer{{0, intValue(WireType::Int32, 1)}};
    send(kCore + "CreateViewerMessage", {Level(), viewer, Level()});
    // Centre (0, 0), 400 m over 400 pixels: pixel 200 + x, 200 - y.
    const Value camera = structValue({{{3, nullableValue(position(0, 0, 500))}, {6, nullableValue(doubleValue(400))}}});
    send(kCore + "SetCameraDataMessage", {Level(), viewer, Level(), {{0, camera}}});

    send(kCore + "CreateLineMessage", squareLine(20, -150, -150, 100, material(1, 0, 0, true, 3)));
    send(kCore + "CreateLineMessage", squareLine(21, 50, -150, 100, material(1, 0, 0, true, 3)));
    // A level line, 100 m north of the centre.
    std::vector<Value> level;
    for (double v : {0.0, 0.0, 0.0, 300.0, 0.0, 0.0})
        level.push_back(floatValue(static_cast<float>(v)));
    Level levelLine = objectPart(22, -150, 100);
    levelLine.push_back({10, material(0, 0.5f, 0, true, 3)});
    send(kCore + "CreateLineMessage", {Level(), levelLine, {{0, structValue({{{1, listValue(WireType::Float, level)}}})}}});
    // The highlight: a new diffuse colour and no emissive one.
    send(kCore + "UpdateMaterialMessage", {Level(), {{0, uintValue(WireType::UInt64, 21)}}, {{0, material(0, 0, 1, false, 5)}}});
    // A marker in its own colour (a plan's vertex): its fill stays with it, off the legend's bar.
    Level marker = objectPart(23, 150, 150);
    marker.push_back({10, material(1, 0, 1, true, 1)});
    send(kCore + "CreateCubeMessage", {Level(), marker, Level()});

    // The mode label: white on black at (0, 370).
    const Value style = structValue({{{1, doubleValue(15)}, {4, colour(1, 1, 1)}, {5, colour(0, 0, 0)}, {9, boolValue(true)}}});
    const Value text = structValue({{{0, stringValue("Measuring")}}});
    const Value overlay = structValue({{{0, doubleValue(0)}, {1, doubleValue(370)}}});
    send(kCore + "CreateOverlayLabelMessage",
         {Level(), {{0, uintValue(WireType::UInt64, 30)}}, {{1, overlay}}, {{0, style}, {1, text}}});

    // A legend of a point buffer whose map runs from blue (low) to red (high).
    send(kCore + "LoadExtensionMessage", {Level(), {{0, stringValue("Quennet")}}});
    const Value map = structValue({{{0, colour(0, 0, 1)}, {1, colour(1, 0, 0)}, {4, structValue({{{0, floatValue(-50)}, {1, floatValue(-10)}}})}}});
    send(kQuennetPrefix + "CreatePointBufferMessage", {Level(), objectPart(40, 0, 0), {{0, structValue({{{3, map}}})}}});
    const Value legend = structValue({{{0, nullableValue(stringValue("Depth"))}, {1, nullableValue(stringValue("m"))},
                                       {3, boolValue(true)}, {5, colour(1, 1, 1)}}});
    send(kQuennetPrefix + "CreateLegendMessage",
         {Level(), objectPart(41, 0, 0), {{0, uintValue(WireType::UInt64, 40)}, {1, legend}}});

    SketchWindow window(scene, 1);
    window.resize(400, 400);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString shot = qEnvironmentVariable("CORV_TEST_SCRATCH") + QStringLiteral("/outlines.png");
    image.save(shot);

    EXPECT_EQ(image.pixelColor(50, 300), QColor(255, 0, 0)) << shot.toStdString();  // left edge of the first square
    EXPECT_EQ(image.pixelColor(100, 300), QColor(236, 240, 244));                    // its inside stays empty
    EXPECT_EQ(image.pixelColor(250, 300), QColor(0, 0, 255));                        // the highlighted one
    EXPECT_EQ(image.pixelColor(200, 100), QColor(0, 128, 0));                        // the level line
    EXPECT_EQ(image.pixelColor(1, 371), QColor(0, 0, 0));                            // the label's background

    // The legend's bar on its white box: green in its middle, red at the top, blue at the bottom.
    int barX = -1;
    for (int x = 399; x > 200 && barX < 0; --x) {
        const QColor c = image.pixelColor(x, 140);
        if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
            barX = x;
    }
    ASSERT_GE(barX, 0) << "no legend drawn";
    EXPECT_EQ(image.pixelColor(barX + 20, 140), QColor(255, 255, 255));
    int red = -1, blue = -1;
    for (int y = 40; y < 300; ++y) {
        const QColor c = image.pixelColor(barX, y);
        if (red < 0 && c.red() > 200 && c.green() < 60 && c.blue() < 60)
            red = y;
        if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
            blue = y;
    }
    EXPECT_GE(red, 0);
    EXPECT_GT(blue, red + 100);
}

// A planned line on a surveyed line: the plan is drawn over the ship track, whose id is higher.
TEST(SketchWindow, PlansAreDrawnOverShipTracks)
{
    Scene scene;
    const Level viewer{{0, intValue(WireType::Int32, 1)}};
    scene.handle(kCore + "CreateViewerMessage", structValue({Level(), viewer, Level()}));
    const Value camera = structValue({{{3, nullableValue(position(0, 0, 500))}, {6, nullableValue(doubleValue(400))}}});
    scene.handle(kCore + "SetCameraDataMessage", structValue({Level(), viewer, Level(), {{0, camera}}}));
    auto northSouth = [&](std::uint64_t id, const char* layer, const Value& materialData) {
        std::vector<Value> points;
        for (double v : {0.0, -150.0, 0.0, 0.0, 150.0, 0.0})
            points.push_back(floatValue(static_cast<float>(v)));
        Level object = objectPart(id, 0, 0);
        object.push_back({7, nullableValue(stringValue(layer))});
        object.push_back({10, materialData});
        const Effects fx = scene.handle(kCore + "CreateLineMessage",
                                        structValue({Level(), object, {{0, structValue({{{1, listValue(WireType::Float, points)}}})}}}));
        EXPECT_TRUE(fx.warnings.empty());
    };
    northSouth(2, "Planning", material(1, 0, 1, true, 3));
    northSouth(108, "Tracks", material(0.5f, 0.5f, 0.5f, true, 3));
    SketchWindow window(scene, 1);
    window.resize(400, 400);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.pixelColor(200, 250), QColor(255, 0, 255));
}

TEST(SketchWindow, ThousandsOfObjectsAreDrawnQuickly)
{
    Scene scene;
    scene.handle(kCore + "CreateViewerMessage", structValue({Level(), {{0, intValue(WireType::Int32, 1)}}, Level()}));
    for (std::uint64_t n = 0; n < 5000; ++n) {
        const double x = static_cast<double>(n % 70) * 14 - 490, y = static_cast<double>(n / 70) * 14 - 490;
        scene.handle(kCore + "CreateLineMessage", structValue(squareLine(1000 + n, x, y, 10, material(0, 0.5f, 0, true, 2))));
        scene.handle(kCore + "CreateCubeMessage", structValue({Level(), objectPart(20000 + n, x + 5, y + 5), Level()}));
    }
    SketchWindow window(scene, 1);
    window.resize(800, 600);
    QElapsedTimer timer;
    timer.start();
    const QImage image = window.grab().toImage();
    // About 0.2 s here; the bound catches drawing that grows faster than the objects, not a slow machine.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(image.isNull());
}

// Turned a quarter left, the camera looks with north to the right and east down: a raster east
// of the centre and a line running east from it are drawn below it.
TEST(SketchWindow, TurnedCameraTurnsRastersAndLines)
{
    const QString root = platform::winRoot();
    writeTiff(root + QStringLiteral("/c/maps/east.tif"), 1050, 2100, 100, false);
    Scene scene;
    auto send = [&](const std::string& type, std::vector<Level> levels) { return scene.handle(type, structValue(std::move(levels))); };
    const Level viewer{{0, intValue(WireType::Int32, 1)}};
    send(kCore + "CreateViewerMessage", {Level(), viewer, Level()});
    const double half = std::acos(-1.0) / 4;
    const Value turn = structValue({{{2, floatValue(static_cast<float>(std::sin(half)))}, {3, floatValue(static_cast<float>(std::cos(half)))}}});
    const Value camera = structValue({{{3, nullableValue(position(1050, 2050, 500))}, {4, nullableValue(turn)}, {6, nullableValue(doubleValue(400))}}});
    send(kCore + "SetCameraDataMessage", {Level(), viewer, Level(), {{0, camera}}});
    send(kCore + "CreateRasterSource", {Level(), objectPart(10, 0, 0), {{0, nullableValue(stringValue(R"({"Filename":"C:/maps/east.tif"})"))}}});
    std::vector<Value> points;
    for (double v : {0.0, 0.0, 0.0, 150.0, 0.0, 0.0})
        points.push_back(floatValue(static_cast<float>(v)));
    Level line = objectPart(11, 1050, 2030);
    line.push_back({10, material(0, 0, 1, true, 3)});
    send(kCore + "CreateLineMessage", {Level(), line, {{0, structValue({{{1, listValue(WireType::Float, points)}}})}}});

    SketchWindow window(scene, 1);
    window.resize(400, 400);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString shot = qEnvironmentVariable("CORV_TEST_SCRATCH") + QStringLiteral("/turned.png");
    image.save(shot);
    EXPECT_EQ(image.pixelColor(200, 260), QColor(200, 20, 20)) << shot.toStdString(); // east of the centre: below
    EXPECT_EQ(image.pixelColor(200, 140), QColor(236, 240, 244));                      // west: nothing
    EXPECT_EQ(image.pixelColor(180, 330), QColor(0, 0, 255));                          // the line, 20 m south: left
    EXPECT_EQ(image.pixelColor(330, 180), QColor(236, 240, 244));
}

// An image is shown through the terrains that show it: the program hides its GeoTIFFs by hiding
// their terrains' layer "TIFF" (in 3-D) or a terrain itself. An image with one terrain still
// shown stays, and a raster that no terrain shows stands on its own. What is not drawn is not
// picked either.
TEST(SketchWindow, ImagesHideWithTheTerrainsThatShowThem)
{
    const QString root = platform::winRoot();
    writeTiff(root + QStringLiteral("/c/maps/red.tif"), 1000, 2100, 100, false, 0, QColor(200, 20, 20));
    writeTiff(root + QStringLiteral("/c/maps/green.tif"), 1100, 2100, 100, false, 0, QColor(20, 200, 20));
    writeTiff(root + QStringLiteral("/c/maps/blue.tif"), 1200, 2100, 100, false, 0, QColor(20, 20, 200));
    const Level viewer{{0, intValue(WireType::Int32, 1)}};
    auto layer = [](const char* name, bool visible) { return structValue({{{1, stringValue(name)}, {2, boolValue(visible)}}}); };

    struct Case {
        const char* what;
        bool tiffLayer;      // layer "TIFF" shown
        bool redTerrain;     // the red image's terrain (layer "TIFF") visible
        bool greenOwnTerrain; // the green image's second terrain (no layer) visible
        bool red, green, blue; // drawn
    };
    const Case cases[] = {
        {"all shown", true, true, true, true, true, true},
        {"layer TIFF hidden", false, true, true, false, true, true},
        {"the red image's terrain hidden", true, false, true, false, true, true},
        {"layer TIFF and the green image's other terrain hidden", false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        auto send = [&](const std::string& type, std::vector<Level> levels) {
            const Effects fx = scene.handle(kCore + type, structValue(std::move(levels)));
            EXPECT_TRUE(fx.warnings.empty()) << type << ": " << fx.warnings.front();
        };
        send("CreateViewerMessage", {Level(), viewer, Level()});
        const Value camera = structValue({{{3, nullableValue(position(1150, 2100, 500))}, {6, nullableValue(doubleValue(400))}}});
        send("SetCameraDataMessage", {Level(), viewer, Level(), {{0, camera}}});
        send("CreateLayersMessage", {Level(), viewer, {{1, listValue(WireType::Struct, {layer("TIFF", true), layer("MAPS", true)})}}});
        auto source = [&](std::uint64_t id, const char* file) {
            send("CreateRasterSource",
                 {Level(), objectPart(id, 0, 0), {{0, nullableValue(stringValue(std::string(R"({"Filename":")") + file + R"("})"))}}});
        };
        auto terrain = [&](std::uint64_t id, std::uint64_t shows, const char* layerName) {
            Level placed = objectPart(id, 0, 0);
            if (*layerName)
                placed.push_back({7, nullableValue(stringValue(layerName))});
            const Value data = structValue({{{1, listValue(WireType::UInt64, {uintValue(WireType::UInt64, shows)})}}});
            send("CreateTerrainMessage", {Level(), placed, {{0, data}}});
        };
        source(10, "C:/maps/red.tif");
        terrain(11, 10, "TIFF");
        source(12, "C:/maps/green.tif");
        terrain(13, 12, "TIFF");
        terrain(14, 12, "");
        source(15, "C:/maps/blue.tif");

        if (!c.tiffLayer)
            send("UpdateLayersVisibilityMessage", {Level(), viewer, {{1, listValue(WireType::Struct, {layer("TIFF", false)})}}});
        if (!c.redTerrain)
            send("UpdateVisibilityMessage", {Level(), {{0, uintValue(WireType::UInt64, 11)}}, Level()});
        if (!c.greenOwnTerrain)
            send("UpdateVisibilityMessage", {Level(), {{0, uintValue(WireType::UInt64, 14)}}, Level()});

        SketchWindow window(scene, 1);
        window.resize(400, 400);
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString shot = qEnvironmentVariable("CORV_TEST_SCRATCH") + QStringLiteral("/hidden-images.png");
        image.save(shot);
        // Metre x, y at pixel 200 + x - 1150, 200 - (y - 2100).
        const QColor background(236, 240, 244);
        EXPECT_EQ(image.pixelColor(100, 250), c.red ? QColor(200, 20, 20) : background) << shot.toStdString();
        EXPECT_EQ(image.pixelColor(180, 250), c.green ? QColor(20, 200, 20) : background);
        EXPECT_EQ(image.pixelColor(300, 250), c.blue ? QColor(20, 20, 200) : background);

        const ViewTransform view(scene.viewer(1)->camera, 400, 400);
        EXPECT_EQ(hitTest(scene, 1, view, QPointF(100, 250), 4, 4, {}).objectId, c.red ? std::optional<std::uint64_t>(10) : std::nullopt);
        EXPECT_EQ(hitTest(scene, 1, view, QPointF(180, 250), 4, 4, {}).objectId, c.green ? std::optional<std::uint64_t>(12) : std::nullopt);
    }
}
