// The pointer on a viewer's window as the viewer server answers it: the world position under a
// pixel at several zooms and turns, pointer reports and their interval, picks, navigation,
// measuring, drawing, context menus and keys.
#include "interaction.h"
#include "scene.h"
#include "view.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orlex_standin;

namespace {

// Every core message type begins with this prefix: send puts it before the short names the tests
// use, and nameOf cuts exactly its length off a reply's type.
const std::string kCorePrefix = "Tavrin.Dremm.Orlex.";
// acos(-1) gives pi to double precision, for turning degrees into radians in the camera's rotation
// and in the yaw check.
const double kPi = std::acos(-1.0);

// A struct with a single level whose fields 0, 1 and 2 hold x, y and z as doubles; positionOf
// reads the same ids back from the last level.
Value position(double x, double y, double z)
{
    return structValue({{{0, doubleValue(x)}, {1, doubleValue(y)}, {2, doubleValue(z)}}});
}

// The level that viewer messages carry after their empty base part: field 0 as Int32 1, the number
// the fixture's Interaction is built with and that configure looks up through scene.viewer(1).
Level viewerLevel()
{
    return {{0, intValue(WireType::Int32, 1)}};
}

// The fields of a sent message's own part, and its name without the namespace.
const Level& own(const Reply& reply)
{
    // Base parts come first and the message's own fields last, so back() is the own part; the body
    // must hold at least one level.
    return reply.body.levels.back();
}

std::string nameOf(const Reply& reply)
{
    // The type must start with kCorePrefix: a type shorter than the prefix makes substr throw
    // std::out_of_range.
    return reply.type.substr(kCorePrefix.size());
}

Vec3 positionOf(const Value& data)
{
    const Level& f = data.levels.back();
    // A missing field, or one that is neither double nor float, reads as 0.
    auto at = [&](std::uint16_t id) { return asDouble(findField(f, id) ? &findField(f, id)->value : nullptr).value_or(0); };
    return Vec3{at(0), at(1), at(2)};
}

std::optional<Vec3> positionIn(const Value* nullable)
{
    // An absent field and an empty nullable both give nullopt, which the tests assert on before
    // dereferencing.
    const Value* p = nullableElement(nullable);
    return p ? std::optional<Vec3>(positionOf(*p)) : std::nullopt;
}

const Value* field(const Reply& reply, std::uint16_t id)
{
    // Looks in the reply's own level only, so fields of base parts are never found; an absent
    // field gives null, which the as* readers take.
    const Field* f = findField(own(reply), id);
    return f ? &f->value : nullptr;
}

std::vector<Vec3> positionsOf(const Reply& measurement)
{
    std::vector<Vec3> points;
    // Field 3 of a MeasurementMessage holds its points as a list of position structs; the field
    // must be present, as its pointer is used unchecked.
    for (const Value& element : field(measurement, 3)->elements)
        points.push_back(positionOf(element));
    return points;
}

std::vector<std::string> names(const PointerEffects& fx)
{
    // The short names in the order the effects list them, so a test can compare the whole sequence
    // at once.
    std::vector<std::string> result;
    for (const Reply& reply : fx.messages)
        result.push_back(nameOf(reply));
    return result;
}

const Reply* find(const PointerEffects& fx, const std::string& name)
{
    // Returns the first match only, pointing into fx.messages: the pointer holds while that
    // PointerEffects lives unchanged.
    for (const Reply& reply : fx.messages)
        if (nameOf(reply) == name)
            return &reply;
    return nullptr;
}

// Viewer 1 on a 400 x 300 window, camera over (1000, 2000) with 300 m in view: one pixel a metre.
class InteractionTest : public ::testing::Test {
protected:
    // Declared before pointer so that it is built first, as pointer is constructed with a
    // reference to it.
    Scene scene;
    Interaction pointer{scene, 1};

    void SetUp() override
    {
        // This first configure also creates the viewer; reports are on with no minimum interval,
        // so each move yields its MouseMovedMessage at once unless a test configures otherwise.
        configure({{"NotifyMouseMove", "true"}, {"NotifyMouseMoveMinIntervalMs", "0"}});
        // Yaw 0 keeps north up, and 300 m over the 300 px window height gives the one metre per
        // pixel that the tests' pixel-to-ground numbers rely on.
        camera(1000, 2000, 300, 0);
        pointer.resize(400, 300);
    }

    void send(const std::string& shortName, std::vector<Level> levels)
    {
        // Goes straight to the scene, without the wire. Any warning fails the test; front() is
        // read only in that failing case, as gtest evaluates the streamed text only on failure,
        // and ASSERT_TRUE returns from send alone, so the calling test goes on.
        const Effects fx = scene.handle(kCorePrefix + shortName, structValue(std::move(levels)));
        ASSERT_TRUE(fx.warnings.empty()) << fx.warnings.front();
    }

    void configure(const std::vector<std::pair<std::string, std::string>>& settings)
    {
        // A map is written as a flat list of strings, key, value, key, value, in the order given.
        std::vector<Value> map;
        for (const auto& [key, value] : settings) {
            map.push_back(stringValue(key));
            map.push_back(stringValue(value));
        }
        // Only the first call, from SetUp, creates the viewer; later calls find viewer 1 and just
        // update it.
        if (!scene.viewer(1))
            send("CreateViewerMessage", {Level(), viewerLevel(), Level()});
        send("UpdateConfigurationMessage", {Level(), viewerLevel(), {{0, mapValue(WireType::String, WireType::String, map)}}});
    }

    void camera(double x, double y, double height, double yawDegrees)
    {
        // Half the yaw in radians: as a unit quaternion about the vertical axis, sin(half) goes to
        // field 2 and cos(half) to field 3, with fields 0 and 1 left out; 90 degrees gives half =
        // pi/4 and both about 0.7071.
        const double half = yawDegrees * kPi / 360;
        const Value rotation = structValue({{{2, floatValue(static_cast<float>(std::sin(half)))}, {3, floatValue(static_cast<float>(std::cos(half)))}}});
        // Each camera value is nullable, a one-element list: field 3 the position, raised to 1000,
        // field 4 the rotation, field 6 the viewport height, the metres in view.
        const Value data = structValue({{{3, nullableValue(position(x, y, 1000))}, {4, nullableValue(rotation)},
                                         {6, nullableValue(doubleValue(height))}}});
        // The camera data goes in field 0 of the fourth level, with the third left empty.
        send("SetCameraDataMessage", {Level(), viewerLevel(), Level(), {{0, data}}});
    }

    void mode(std::int32_t interactionMode)
    {
        // The tests use 2 for measuring, 3 for drawing and 1 to leave either.
        send("SetInteractionModeMessage", {Level(), viewerLevel(), {{0, intValue(WireType::Int32, interactionMode)}}});
    }

    // A line from (x0, y0) to (x1, y1), pickable or not.
    void line(std::uint64_t id, double x0, double y0, double x1, double y1, bool pickable = true)
    {
        // Points are flat x, y, z floats with z 0, so six values make a two-point line.
        std::vector<Value> points;
        for (double v : {x0, y0, 0.0, x1, y1, 0.0})
            points.push_back(floatValue(static_cast<float>(v)));
        // Field 0 holds the id as UInt64 and field 9 the pickable flag, which one pick test turns
        // off.
        Level object{{0, uintValue(WireType::UInt64, id)}, {9, boolValue(pickable)}};
        send("CreateLineMessage", {Level(), object, {{0, structValue({{{1, listValue(WireType::Float, points)}}})}}});
    }

    // A vertex marker (a cube) at (x, y).
    void marker(std::uint64_t id, double x, double y)
    {
        // The same object fields as a line, plus the cube's position in field 4; markers are
        // always pickable.
        Level object{{0, uintValue(WireType::UInt64, id)}, {4, position(x, y, 0)}, {9, boolValue(true)}};
        send("CreateCubeMessage", {Level(), object, Level()});
    }

    PointerEffects click(const QPointF& at, std::int32_t button = input::kLeft, std::int64_t t = 0)
    {
        // Press and release share pixel and time, so no drag starts; the release's messages follow
        // the press's, while the release's cameraChanged is not merged.
        PointerEffects fx = pointer.press(at, button, 0, t);
        PointerEffects up = pointer.release(at, button, 0, t);
        fx.messages.insert(fx.messages.end(), up.messages.begin(), up.messages.end());
        return fx;
    }
};

// A camera (centre, height, yaw) and a pixel, with the ground position expected under that pixel.
struct MappingCase {
    const char* name;
    double centreX, centreY, height, yawDegrees;
    QPointF pixel;
    double worldX, worldY;
};

} // namespace

TEST_F(InteractionTest, PointerReportGivesTheWorldPositionUnderThePixelAtEveryZoomAndTurn)
{
    // At 1 m per pixel, a pixel 100 right of and 100 above the centre (200, 150) lies at (1100,
    // 2100), as screen y grows downward; height 30 makes it 0.1 m per pixel, (1010, 2010); height
    // 30000 makes 100 m per pixel, so the corner (0, 300), 200 px left and 150 down, lies at
    // (480000, 5985000).
    const MappingCase cases[] = {
        {"centre", 1000, 2000, 300, 0, {200, 150}, 1000, 2000},
        {"north up, right and up", 1000, 2000, 300, 0, {300, 50}, 1100, 2100},
        {"zoomed in 10 times", 1000, 2000, 30, 0, {300, 50}, 1010, 2010},
        {"zoomed out to 30 km", 500000, 6000000, 30000, 0, {0, 300}, 480000, 5985000},
        // Turned a quarter left: screen up looks west, screen right north.
        {"turned 90 degrees", 1000, 2000, 300, 90, {200, 50}, 900, 2000},
        {"turned 90 degrees, right", 1000, 2000, 300, 90, {300, 150}, 1000, 2100},
        {"turned 180 degrees", 1000, 2000, 300, 180, {300, 50}, 900, 1900},
        {"turned -45 degrees", 0, 0, 300, -45, {200, 150 - 100 * std::sqrt(2.0)}, 100, 100},
    };
    // Turned 45 degrees right, screen up looks north-east, so the pixel 100√2 px above the centre
    // lies 100√2 m that way from (0, 0), at (100, 100).
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        camera(c.centreX, c.centreY, c.height, c.yawDegrees);
        // Reported at once, as the fixture's interval is 0.
        const PointerEffects fx = pointer.move(c.pixel, 0);
        const Reply* moved = find(fx, "MouseMovedMessage");
        ASSERT_NE(moved, nullptr);
        // Field 1 of a MouseMovedMessage holds the ground position as a nullable struct.
        const std::optional<Vec3> at = positionIn(field(*moved, 1));
        ASSERT_TRUE(at);
        // The tolerance is a thousandth of the metres in view: 0.3 m at height 300, 30 m at 30000.
        EXPECT_NEAR((*at)[0], c.worldX, 1e-3 * c.height);
        EXPECT_NEAR((*at)[1], c.worldY, 1e-3 * c.height);
        // And the sketch draws that point at that pixel.
        const QPointF back = pointer.view().toScreen(c.worldX, c.worldY);
        EXPECT_NEAR(back.x(), c.pixel.x(), 0.01);
        EXPECT_NEAR(back.y(), c.pixel.y(), 0.01);
    }
}

TEST_F(InteractionTest, PointerReportsFollowTheSettingAndItsMinimumInterval)
{
    configure({{"NotifyMouseMove", "false"}});
    // With reports off, a move sends nothing at all.
    EXPECT_TRUE(pointer.move({10, 10}, 0).messages.empty());

    configure({{"NotifyMouseMove", "true"}, {"NotifyMouseMoveMinIntervalMs", "100"}});
    // The first move after the change goes out at once, at 1000, and the 100 ms interval counts
    // from it.
    EXPECT_EQ(names(pointer.move({10, 10}, 1000)), std::vector<std::string>{"MouseMovedMessage"});
    // Moves within the interval are held; the newest goes out when it is due.
    EXPECT_TRUE(pointer.move({20, 10}, 1030).messages.empty());
    EXPECT_TRUE(pointer.move({30, 10}, 1060).messages.empty());
    // Due 100 ms after the last move sent, at 1000, not after the held ones.
    ASSERT_EQ(pointer.heldMoveDue(), std::optional<std::int64_t>(1100));
    const PointerEffects held = pointer.sendHeldMove(1100);
    ASSERT_EQ(names(held), std::vector<std::string>{"MouseMovedMessage"});
    // The newest held pixel (30, 10) is 170 px left of the centre, so x = 1000 − 170 = 830: the
    // move to (20, 10) was replaced, not queued.
    EXPECT_NEAR((*positionIn(field(held.messages[0], 1)))[0], 830, 1e-6);
    // Sending the held move clears it, so nothing is due any more.
    EXPECT_FALSE(pointer.heldMoveDue());
}

TEST_F(InteractionTest, ClickPicksTheNearestPickableObjectWithinThePickBox)
{
    configure({{"scene.rayPick.size.x", "20"}, {"scene.rayPick.size.y", "20"}});
    line(200, 900, 1990, 1100, 1990);              // 10 px below the centre
    line(201, 900, 1996, 1100, 1996, false);       // nearer, not pickable
    line(202, 900, 2030, 1100, 2030);              // outside the box

    PointerEffects fx = click({200, 150});
    // Press and release each report a MouseEventMessage; the pick comes with the release.
    EXPECT_EQ(names(fx), (std::vector<std::string>{"MouseEventMessage", "MouseEventMessage", "ObjectPickedMessage"}));
    const Reply& picked = fx.messages.back();
    EXPECT_EQ(asUnsigned(nullableElement(field(picked, 0))), std::optional<std::uint64_t>(200));
    // The position is the ground under the pixel, y 2000, not the picked line's y 1990.
    EXPECT_NEAR((*positionIn(field(picked, 1)))[1], 2000, 1e-6);

    // Nothing there: the position on the ground, no id.
    fx = click({50, 20});
    // With nothing in the box, field 0 is absent rather than an empty nullable; pixel (50, 20) is
    // 150 px left of the centre, x 850.
    EXPECT_EQ(field(fx.messages.back(), 0), nullptr);
    EXPECT_NEAR((*positionIn(field(fx.messages.back(), 1)))[0], 850, 1e-6);

    // Press and release report the button, its kind and the pixel.
    const Reply& press = fx.messages.front();
    // front() is the press's MouseEventMessage: field 1 the kind, field 2 the button, field 4 the
    // pixel's x, 50.
    EXPECT_EQ(asSigned(field(press, 1)), std::optional<std::int64_t>(input::kPress));
    EXPECT_EQ(asSigned(field(press, 2)), std::optional<std::int64_t>(input::kLeft));
    EXPECT_EQ(asDouble(field(press, 4)), std::optional<double>(50));
}

// A plan's vertex markers sit on its line's vertices: within the box a marker is met before the
// line, whichever id is lower; away from the markers the line is picked.
TEST_F(InteractionTest, MarkersOnALineArePickedBeforeTheLine)
{
    configure({{"scene.rayPick.size.x", "20"}, {"scene.rayPick.size.y", "20"}});
    line(2, 900, 2000, 1100, 2000);
    marker(402000, 1000, 2000); // the middle of the line, at the centre pixel
    marker(402001, 1006, 2000);
    struct Case {
        const char* name;
        QPointF pixel;
        std::uint64_t picked;
    };
    // Pixel 205 is 5 m from the first marker and 1 m from the second, so the second wins; pixel
    // 150 is at x 950, 50 m from both markers, where only the line lies in the box.
    const Case cases[] = {
        {"on the marker", {200, 150}, 402000},
        {"nearer the second marker", {205, 150}, 402001},
        {"on the line, off the markers", {150, 150}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PointerEffects fx = click(c.pixel);
        ASSERT_FALSE(fx.messages.empty());
        EXPECT_EQ(asUnsigned(nullableElement(field(fx.messages.back(), 0))), std::optional<std::uint64_t>(c.picked));
    }
}

TEST_F(InteractionTest, LeftDragPansWithoutPickAndWheelZoomsAboutThePointer)
{
    configure({{"NotifyMouseMove", "false"}});
    // Taken before the press: the ground under the centre, (1000, 2000).
    const Vec3 grabbed = pointer.view().toWorld({200, 150});
    pointer.press({200, 150}, input::kLeft, 0, 0);
    // Reports are off, so the drag's moves only move the camera.
    EXPECT_TRUE(pointer.move({250, 150}, 10).cameraChanged);
    pointer.move({250, 100}, 15);
    const PointerEffects up = pointer.release({250, 100}, input::kLeft, 0, 20);
    EXPECT_EQ(names(up), std::vector<std::string>{"MouseEventMessage"}); // no pick after a drag
    EXPECT_FALSE(pointer.move({300, 50}, 30).cameraChanged);          // released: no more panning
    // The ground point pressed on stays under the pointer.
    const Vec3 now = pointer.view().toWorld({250, 100});
    EXPECT_NEAR(now[0], grabbed[0], 1e-6);
    EXPECT_NEAR(now[1], grabbed[1], 1e-6);

    const Vec3 under = pointer.view().toWorld({100, 100});
    // One wheel step at (100, 100) divides the viewport height by 1.25, 300 to 240, and shifts the
    // camera so the ground under that pixel stays put.
    const PointerEffects wheel = pointer.wheel({100, 100}, 1, 0);
    EXPECT_TRUE(wheel.cameraChanged);
    EXPECT_NEAR(scene.viewers().at(1).camera.viewportHeight, 300 / 1.25, 1e-9);
    const Vec3 still = pointer.view().toWorld({100, 100});
    EXPECT_NEAR(still[0], under[0], 1e-6);
    EXPECT_NEAR(still[1], under[1], 1e-6);
}

TEST_F(InteractionTest, MeasuringByDragOrTwoClicksSendsStartEndAndDrawsTheLine)
{
    mode(2);
    // LineMeasurementColor's "r, g, b, a" text becomes the drawn line's colour, checked here by
    // its first component.
    configure({{"NotifyMouseMove", "false"}, {"LineMeasurementColor", "0.9, 0.9, 0.9, 1"}});
    // Both gestures run in one fixture: each starts with a press at the centre, (1000, 2000), and
    // ends at (230, 110), 30 px right and 40 up, so at (1030, 2040).
    for (const bool byClicks : {false, true}) {
        SCOPED_TRACE(byClicks ? "two clicks" : "drag");
        const PointerEffects start = pointer.press({200, 150}, input::kLeft, 0, 0);
        const Reply* active = find(start, "MeasurementMessage");
        ASSERT_NE(active, nullptr);
        // Field 4 true marks the measurement as still going, and field 0 names the line object the
        // scene draws for it.
        EXPECT_EQ(asBool(field(*active, 4)), std::optional<bool>(true));
        const std::uint64_t lineId = asUnsigned(field(*active, 0)).value_or(0);
        ASSERT_TRUE(scene.objects().count(lineId));
        EXPECT_FLOAT_EQ(scene.objects().at(lineId).colour.value()[0], 0.9f);

        PointerEffects end;
        if (byClicks) {
            // In the two-click gesture the first click's release ends nothing.
            EXPECT_FALSE(find(pointer.release({200, 150}, input::kLeft, 0, 10), "MeasurementMessage"));
            pointer.move({260, 70}, 20);
            end = click({230, 110}, input::kLeft, 30);
        } else {
            pointer.move({260, 70}, 20);
            // The line follows the pointer while dragging.
            EXPECT_NEAR(scene.objects().at(lineId).points.back()[0], 1060, 1e-6);
            pointer.move({230, 110}, 25);
            end = pointer.release({230, 110}, input::kLeft, 0, 30);
        }
        const Reply* done = find(end, "MeasurementMessage");
        ASSERT_NE(done, nullptr);
        // Field 4 false marks the end; field 0 keeps the line id the start reported.
        EXPECT_FALSE(asBool(field(*done, 4)).value_or(false));
        EXPECT_EQ(asUnsigned(field(*done, 0)), std::optional<std::uint64_t>(lineId));
        const std::vector<Vec3> points = positionsOf(*done);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_NEAR(points[0][0], 1000, 1e-6);
        EXPECT_NEAR(points[0][1], 2000, 1e-6);
        EXPECT_NEAR(points[1][0], 1030, 1e-6);
        EXPECT_NEAR(points[1][1], 2040, 1e-6);
        EXPECT_FALSE(find(end, "ObjectPickedMessage")); // measuring clicks are no picks
        // The program removes the measured line with the next pick.
        send("DestroyObjectMessage", {Level(), {{0, uintValue(WireType::UInt64, lineId)}}});
    }
}

// The program leaves measuring (or drawing) with the first click placed and takes it again: the
// line begun goes at once, and the next click begins a new measurement instead of ending the old
// one from its first point.
TEST_F(InteractionTest, AGestureOfAModeTheProgramLeftIsDroppedAtOnce)
{
    for (const std::int32_t begunIn : {2, 3}) {
        SCOPED_TRACE(begunIn);
        mode(begunIn);
        // Pixel (100, 100) is the ground point (900, 2050); this click places the first point and
        // reports the measurement begun.
        const PointerEffects first = click({100, 100});
        const Reply* begun = find(first, "MeasurementMessage");
        ASSERT_NE(begun, nullptr);
        const std::uint64_t lineId = asUnsigned(field(*begun, 0)).value_or(0);
        mode(1);
        // After mode 1, followMode sends nothing, and the begun line is gone from the scene.
        EXPECT_TRUE(pointer.followMode().messages.empty());
        EXPECT_FALSE(scene.objects().count(lineId));
        mode(begunIn);
        EXPECT_TRUE(pointer.followMode().messages.empty());

        const PointerEffects next = click({300, 200});
        const Reply* again = find(next, "MeasurementMessage");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(asBool(field(*again, 4)), std::optional<bool>(true)) << "a new measurement begins";
        const std::vector<Vec3> points = positionsOf(*again);
        ASSERT_FALSE(points.empty());
        // (300, 200) is the ground point (1100, 1950): the new measurement starts there, not at
        // the dropped first point (900, 2050).
        EXPECT_NEAR(points.front()[0], 1100, 1e-6);
        EXPECT_NEAR(points.front()[1], 1950, 1e-6);
        // Leaves the mode and drops this gesture too, so the next pass starts with nothing begun.
        mode(1);
        pointer.followMode();
    }
}

TEST_F(InteractionTest, DrawingModeCollectsClicksUntilADoubleClickAndEscapeDropsIt)
{
    mode(3);
    configure({{"NotifyMouseMove", "false"}});
    const PointerEffects first = click({100, 100});
    ASSERT_TRUE(find(first, "MeasurementMessage"));
    click({200, 100});
    // This press and release add a third point at (200, 200), 50 px below the centre, y 1950; the
    // double click that follows ends the drawing without adding a fourth.
    pointer.press({200, 200}, input::kLeft, 0, 0);
    pointer.release({200, 200}, input::kLeft, 0, 0);
    const PointerEffects twice = pointer.doubleClick({200, 200}, input::kLeft, 0, 0);
    const Reply* done = find(twice, "MeasurementMessage");
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(asBool(field(*done, 4)).value_or(false));
    const std::vector<Vec3> points = positionsOf(*done);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[2][1], 1950, 1e-6);
    // The double click's own MouseEventMessage comes first, with kind kDoubleClick in field 1.
    EXPECT_EQ(asSigned(field(twice.messages.front(), 1)), std::optional<std::int64_t>(input::kDoubleClick));

    // An object begun and dropped, by Escape or by Return before its second point: its line
    // goes, no measurement is reported, the key is.
    for (const std::int32_t key : {input::kKeyEscape, input::kKeyReturn}) {
        SCOPED_TRACE(key);
        // Each pass begins a new object with a single point at (50, 50).
        const PointerEffects again = click({50, 50});
        const std::uint64_t lineId = asUnsigned(field(*find(again, "MeasurementMessage"), 0)).value_or(0);
        // A key down (true); the report carries the key in field 1 and the pressed flag in field
        // 3.
        const PointerEffects dropped = pointer.key(key, 0, true);
        ASSERT_EQ(names(dropped), std::vector<std::string>{"KeyboardEventMessage"});
        EXPECT_EQ(asSigned(field(dropped.messages[0], 1)), std::optional<std::int64_t>(key));
        EXPECT_EQ(asBool(field(dropped.messages[0], 3)), std::optional<bool>(true));
        EXPECT_FALSE(scene.objects().count(lineId));
    }
    // Return with two points ends the object: its end is reported, not the key.
    click({50, 50});
    // With a second point the object is whole, so Return ends it.
    click({80, 50});
    EXPECT_EQ(names(pointer.key(input::kKeyReturn, 0, true)), std::vector<std::string>{"MeasurementMessage"});
}

TEST_F(InteractionTest, RightClickAsksForAContextMenuOnlyWhereTheProgramEnabledThem)
{
    line(300, 900, 2000, 1100, 2000);
    EXPECT_FALSE(find(click({200, 150}, input::kRight), "ShowContextMenuMessage"));
    configure({{"ContextMenuEnabled", "true"}});
    // Two pixels below the line: the menu names the object under the pointer in field 0, and a
    // right click sends no pick.
    const PointerEffects fx = click({200, 152}, input::kRight);
    const Reply* menu = find(fx, "ShowContextMenuMessage");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(asUnsigned(nullableElement(field(*menu, 0))), std::optional<std::uint64_t>(300));
    EXPECT_FALSE(find(fx, "ObjectPickedMessage"));
}

TEST_F(InteractionTest, BoundKeysNavigateAndOtherKeysAreReported)
{
    // Control+Up zooms in by the wheel's factor 1.25: 300 to 240.
    EXPECT_TRUE(pointer.key(input::kKeyUp, input::kControl, true).cameraChanged); // ZoomIn
    EXPECT_NEAR(scene.viewers().at(1).camera.viewportHeight, 240, 1e-9);
    // Control+Left turns the camera 5 degrees to the left, a yaw of 5π/180.
    EXPECT_TRUE(pointer.key(input::kKeyLeft, input::kControl, true).cameraChanged); // RotateLeft
    EXPECT_NEAR(yawOf(scene.viewers().at(1).camera.orientation), 5 * kPi / 180, 1e-6);

    // A key bound to nothing is reported: field 1 the key, field 2 the modifiers, field 3 pressed.
    const PointerEffects down = pointer.key('A', input::kShift, true);
    ASSERT_EQ(names(down), std::vector<std::string>{"KeyboardEventMessage"});
    EXPECT_EQ(asSigned(field(down.messages[0], 1)), std::optional<std::int64_t>('A'));
    EXPECT_EQ(asSigned(field(down.messages[0], 2)), std::optional<std::int64_t>(input::kShift));
    EXPECT_EQ(asBool(field(down.messages[0], 3)), std::optional<bool>(true));
}

// forEachStripPoint calls back once for each kept point with its index and whether it opens a new
// strip; the callback's back() needs the first call to open one.
TEST(LineStrips, IndexListsAreCutAtMinusOneAndKeepOnlyIndicesOfPoints)
{
    using Strips = std::vector<std::vector<std::size_t>>;
    const struct {
        std::size_t points;
        std::vector<std::int32_t> indices;
        Strips strips;
    } cases[] = {
        {3, {}, {{0, 1, 2}}},
        {0, {}, {}},
        {4, {0, 1, -1, 2, 3}, {{0, 1}, {2, 3}}},
        {3, {-1, 0, -1, -1, 1, 2, -1}, {{0}, {1, 2}}}, // no empty strips
        {2, {0, 5, 1, -7, 2}, {{0, 1}}},              // outside the points: left out, no cut
    };
    // No indices gives all points in order as one strip, and zero points none; -1 cuts, but runs
    // of -1 and -1 at either end make no empty strip; with 2 points, 5, -7 and 2 are out of range
    // and are left out without a cut, giving {0, 1}.
    for (const auto& c : cases) {
        SceneObject line;
        line.points.resize(c.points);
        line.indices = c.indices;
        Strips strips;
        forEachStripPoint(line, [&](std::size_t index, bool startsStrip) {
            if (startsStrip)
                strips.emplace_back();
            strips.back().push_back(index);
        });
        // On failure the message names the case by its point and index counts.
        EXPECT_EQ(strips, c.strips) << c.points << " points, " << c.indices.size() << " indices";
    }
}

TEST_F(InteractionTest, SoundingsOfAPointBufferAreReadWhereNoTerrainTileIsDrawnYet)
{
    // A 6 × 6 px pick box at 1 m per pixel.
    configure({{"scene.rayPick.size.x", "6"}, {"scene.rayPick.size.y", "6"}});
    // The extension is loaded before its messages are handled, and the load answers with one
    // reply.
    const Effects loaded = scene.handle(kCorePrefix + "LoadExtensionMessage", structValue({Level(), {{0, stringValue("Quennet")}}}));
    ASSERT_EQ(loaded.replies.size(), 1u);
    std::vector<Value> points;
    // Three soundings as x, y, z triples: (1000, 2000, −44.5), (1002, 2000, −45) and (1100, 2100,
    // −47).
    for (const double v : {1000.0, 2000.0, -44.5, 1002.0, 2000.0, -45.0, 1100.0, 2100.0, -47.0})
        points.push_back(doubleValue(v));
    // The buffer is created empty and then filled, both times under id 70 in field 0 of the second
    // level; these types carry the extension's namespace, not kCorePrefix.
    for (const auto& [type, own] : std::vector<std::pair<std::string, Level>>{
             {"CreatePointBufferMessage", {{0, structValue({Level()})}}},
             {"AddToPointBufferMessage", {{0, listValue(WireType::Double, points)}}}}) {
        const Effects fx = scene.handle("Tavrin.Dremm.Orlex.Extensions.Quennet." + type, structValue({Level(), {{0, uintValue(WireType::UInt64, 70)}}, own}));
        ASSERT_TRUE(fx.warnings.empty()) << fx.warnings.front();
    }
    struct Case {
        const char* what;
        QPointF pixel;
        std::optional<std::uint64_t> id;
        double height;
    };
    // Pixel 201.8 is x 1001.8, 0.2 m from the second sounding and 1.8 m from the first, so −45.0
    // wins; pixel 250 is x 1050, 48 m from the nearest sounding and outside the box, so no id and
    // height 0.
    const Case cases[] = {
        {"on a sounding", {200, 150}, 70, -44.5},
        {"the nearer of two soundings in the pick box", {201.8, 150}, 70, -45.0},
        {"an unsounded place", {250, 150}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const PointerEffects fx = click(c.pixel);
        const Reply& picked = fx.messages.back();
        // Each click here ends with a pick report, whether or not anything was found.
        ASSERT_EQ(nameOf(picked), "ObjectPickedMessage") << c.what;
        EXPECT_EQ(asUnsigned(nullableElement(field(picked, 0))), c.id) << c.what;
        EXPECT_NEAR((*positionIn(field(picked, 1)))[2], c.height, 1e-9) << c.what;
    }
}
