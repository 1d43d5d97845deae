/*
 * Turns pointer and key input on one viewer's window into camera changes on the Scene's viewer and
 * into messages for the client. Each public handler returns a PointerEffects holding those
 * messages in order, plus the redraw and camera flags. State carried between calls follows a
 * press. press or doubleClick record the button and place through beginPress; move marks a drag
 * once past the click slop and runs the bound navigation; release decides between click and drag.
 * In modes 2 and 3, an unmodified left press feeds a line instead: startMeasuring adds it to the
 * scene, updateLine follows the pointer, and finishMeasuring or cancelMeasuring ends it.
 * Pointer-motion reports are throttled, and the last withheld point is kept for sendHeldMove.
 */
#include "interaction.h"

#include "body_builder.h"
#include "protocol.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace orlex_standin {

namespace {

// A press that moves further than this (pixels) is a drag, not a click.
constexpr double kClickSlop = 4.0;
// Each wheel step or zoom key scales the viewport height by this factor.
constexpr double kZoomStep = 1.25;
// Five degrees in radians: one step of a rotate key.
constexpr double kRotateStep = 5.0 * 3.14159265358979323846 / 180.0;

Value nullableId(std::uint64_t id)
{
    // Object ids go out as nullable unsigned 64-bit values. Callers show a missing id by leaving
    // the field out.
    return nullableValue(uintValue(WireType::UInt64, id));
}

// The bindings the program sends for the 2-D presentation, until it sends its own.
const Bindings& defaultBindings()
{
    // Mouse: a left drag pans, and the wheel with no modifier zooms. Keys: Control with the up or
    // down arrow zooms, Shift with an arrow pans, and Control with the left or right arrow
    // rotates.
    static const Bindings bindings{
        {{"Pan", input::kLeft, input::kDrag, 0}, {"WheelZoom", 0, input::kWheel, 0}},
        {{"ZoomIn", input::kKeyUp, input::kControl}, {"ZoomOut", input::kKeyDown, input::kControl},
         {"PanLeft", input::kKeyLeft, input::kShift}, {"PanRight", input::kKeyRight, input::kShift},
         {"PanUp", input::kKeyUp, input::kShift}, {"PanDown", input::kKeyDown, input::kShift},
         {"RotateLeft", input::kKeyLeft, input::kControl}, {"RotateRight", input::kKeyRight, input::kControl}}};
    return bindings;
}

Quat multiply(const Quat& a, const Quat& b)
{
    // Hamilton product of quaternions stored as x, y, z, w. multiply(r, q) applies q first and
    // then r.
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

double planeDistance(const Vec3& a, const Vec3& b)
{
    // Distance in the x/y plane only; any difference in height does not count.
    return std::hypot(b[0] - a[0], b[1] - a[1]);
}

} // namespace

Interaction::Interaction(Scene& scene, std::int32_t viewerId)
    : m_scene(scene), m_viewerId(viewerId)
{
}

void Interaction::resize(int width, int height)
{
    // Clamping to at least 1 keeps the view transform from ever getting a zero width or height.
    m_width = std::max(1, width);
    m_height = std::max(1, height);
}

Viewer* Interaction::viewer() const
{
    return m_scene.viewer(m_viewerId);
}

ViewTransform Interaction::view() const
{
    const Viewer* v = viewer();
    // Without a viewer, a default camera still gives a usable transform.
    return ViewTransform(v ? v->camera : Camera(), m_width, m_height);
}

std::string Interaction::setting(const char* key) const
{
    const Viewer* v = viewer();
    if (!v)
        return std::string();
    // A missing viewer or key reads as an empty string. Every setting compared with "true" in this
    // file therefore counts as off.
    const auto found = v->configuration.find(key);
    return found != v->configuration.end() ? found->second : std::string();
}

std::int32_t Interaction::mode() const
{
    const Viewer* v = viewer();
    // Mode 1 applies when the viewer is gone.
    return v ? v->interactionMode : 1;
}

const Bindings& Interaction::bindings() const
{
    const Viewer* v = viewer();
    if (v) {
        // The bindings for the current mode win; failing those, the bindings for mode 1; failing
        // those, the built-in defaults. Example: in mode 3 with only mode-1 bindings sent, drags
        // use the mode-1 bindings.
        for (const std::int32_t m : {mode(), 1})
            if (const auto found = v->bindings.find(m); found != v->bindings.end())
                return found->second;
    }
    return defaultBindings();
}

Hit Interaction::hitAt(const QPointF& at) const
{
    auto size = [this](const char* key) {
        bool ok = false;
        const double value = QString::fromStdString(setting(key)).toDouble(&ok);
        // A pick size that is missing, not a number, or not positive falls back to 10.
        return ok && value > 0 ? value : 10.0;
    };
    Hit hit = hitTest(m_scene, m_viewerId, view(), at, size("scene.rayPick.size.x"), size("scene.rayPick.size.y"), m_heightAt);
    // The position is under the pointer; what was met gives its height.
    const Vec3 ground = view().toWorld(at);
    // x and y come from the pointer through the view; only the height (z) of what the pick met is
    // kept.
    hit.position[0] = ground[0];
    hit.position[1] = ground[1];
    return hit;
}

void Interaction::mouseEvent(PointerEffects& fx, std::int32_t kind, std::int32_t buttons, std::int32_t modifiers,
                             const QPointF& at) const
{
    Level own;
    putInt32(own, 1, kind);
    putInt32(own, 2, buttons);
    putInt32(own, 3, modifiers);
    // The pointer place goes out as floats in fields 4 and 5 and is always written, with no
    // default left out.
    own.push_back({4, floatValue(static_cast<float>(at.x()))});
    own.push_back({5, floatValue(static_cast<float>(at.y()))});
    fx.messages.push_back({core("MouseEventMessage"), viewerBody(m_viewerId, std::move(own))});
}

void Interaction::reportMove(PointerEffects& fx, const QPointF& at, std::int64_t nowMs)
{
    // Turning the setting off also drops any withheld point, so sendHeldMove then has nothing to
    // send.
    if (setting("NotifyMouseMove") != "true") {
        m_heldMove.reset();
        return;
    }
    // A missing or non-numeric interval reads as 0, which sends every move; negative values clamp
    // to 0.
    const std::int64_t interval = std::max(0, QString::fromStdString(setting("NotifyMouseMoveMinIntervalMs")).toInt());
    // Example: interval 50, last send at 1000. A move at 1030 is withheld, and heldMoveDue returns
    // 1050. A move at 1060 is sent and drops the withheld one. A value of -1 means nothing has
    // been sent yet.
    if (m_lastMoveSentMs >= 0 && nowMs - m_lastMoveSentMs < interval) {
        m_heldMove = at;
        return;
    }
    m_heldMove.reset();
    m_lastMoveSentMs = nowMs;
    const Hit hit = hitAt(at);
    Level own;
    // With no object under the pointer, field 0 is left out.
    if (hit.objectId)
        own.push_back({0, nullableId(*hit.objectId)});
    own.push_back({1, nullableValue(positionStruct(hit.position))});
    fx.messages.push_back({core("MouseMovedMessage"), viewerBody(m_viewerId, std::move(own))});
}

std::optional<std::int64_t> Interaction::heldMoveDue() const
{
    if (!m_heldMove)
        return std::nullopt;
    // The due time is recomputed from the current setting, so changing the interval moves it.
    return m_lastMoveSentMs + std::max(0, QString::fromStdString(setting("NotifyMouseMoveMinIntervalMs")).toInt());
}

PointerEffects Interaction::sendHeldMove(std::int64_t nowMs)
{
    PointerEffects fx;
    if (m_heldMove) {
        const QPointF at = *m_heldMove;
        m_heldMove.reset();
        // Forgetting the last send time makes reportMove send at once instead of withholding the
        // point again.
        m_lastMoveSentMs = -1;
        reportMove(fx, at, nowMs);
    }
    return fx;
}

void Interaction::zoomAbout(PointerEffects& fx, const QPointF& at, double factor)
{
    Viewer* v = viewer();
    // !(factor > 0) also rejects NaN.
    if (!v || !(factor > 0))
        return;
    Camera& camera = v->camera;
    const Vec3 fixed = view().toWorld(at);
    // Example: viewport height 4 with factor 0.1 gives 0.4, which clamps to 0.5. The effective
    // factor becomes 0.125, and the focal distance and the camera's offset from the fixed point
    // shrink by that same 0.125.
    const double height = std::clamp(camera.viewportHeight * factor, 0.5, 5.0e7);
    factor = height / camera.viewportHeight;
    camera.viewportHeight = height;
    camera.focalDistance *= factor;
    // Scaling the camera's offset from the world point under the pointer keeps that point at the
    // same place on screen.
    camera.position[0] = fixed[0] + (camera.position[0] - fixed[0]) * factor;
    camera.position[1] = fixed[1] + (camera.position[1] - fixed[1]) * factor;
    // Any hand navigation clears the camera's target.
    camera.target.reset();
    fx.cameraChanged = fx.redraw = true;
}

void Interaction::navigate(PointerEffects& fx, const std::string& action, const QPointF& from, const QPointF& to)
{
    Viewer* v = viewer();
    if (!v)
        return;
    Camera& camera = v->camera;
    if (action == "Pan") {
        const ViewTransform transform = view();
        const Vec3 a = transform.toWorld(from), b = transform.toWorld(to);
        // The camera moves by the start point minus the end point, in world units, so the ground
        // point that was under from ends up under to.
        camera.position[0] += a[0] - b[0];
        camera.position[1] += a[1] - b[1];
        camera.target.reset();
        fx.cameraChanged = fx.redraw = true;
    } else if (action == "Zoom") {
        // Vertical drag distance maps exponentially, always about the window centre: 200 pixels
        // down multiplies the height by e, and 200 pixels up divides it by e.
        zoomAbout(fx, QPointF(m_width / 2.0, m_height / 2.0), std::exp((to.y() - from.y()) / 200.0));
    } else if (action == "Rotate") {
        // Horizontal drag turns the camera by 0.01 radian per pixel, applied after its present
        // orientation.
        camera.orientation = multiply(yawRotation((to.x() - from.x()) * 0.01), camera.orientation);
        fx.cameraChanged = fx.redraw = true;
    }
}

void Interaction::beginPress(PointerEffects& fx, std::int32_t kind, const QPointF& at, std::int32_t button,
                             std::int32_t modifiers)
{
    // Every press is reported to the client before any gesture handling.
    mouseEvent(fx, kind, button, modifiers, at);
    m_pressButton = button;
    m_pressModifiers = modifiers;
    m_pressAt = m_lastAt = at;
    m_dragging = false;
    // A fresh press starts as a possible click; move decides whether it becomes a drag.
    m_gesturePress = false;
}

PointerEffects Interaction::press(const QPointF& at, std::int32_t button, std::int32_t modifiers, std::int64_t)
{
    PointerEffects fx;
    // Any line begun in another mode is dropped before this press is considered.
    leaveStaleMeasurement(fx);
    beginPress(fx, input::kPress, at, button, modifiers);
    const std::int32_t m = mode();
    // Only an unmodified left press in mode 2 or 3 is a measuring or drawing gesture. Every other
    // press stays a plain press, for bindings and clicks.
    if (button != input::kLeft || modifiers != 0 || (m != 2 && m != 3))
        return fx;
    m_gesturePress = true;
    if (!m_measuring) {
        startMeasuring(fx, at);
    } else if (m_measureMode == 2) {
        // The second click of a click-and-click measurement ends it there.
        updateLine(at);
        finishMeasuring(fx);
    } else {
        // Drawing mode: the press fixes a new corner at the ground under it.
        m_points.push_back(hitAt(at).position);
        updateLine(at);
        fx.redraw = true;
    }
    return fx;
}

PointerEffects Interaction::move(const QPointF& at, std::int64_t nowMs)
{
    PointerEffects fx;
    leaveStaleMeasurement(fx);
    // Once the pointer is more than 4 pixels from the press, the gesture stays a drag, even if the
    // pointer comes back.
    if (m_pressButton && !m_dragging && std::hypot(at.x() - m_pressAt.x(), at.y() - m_pressAt.y()) > kClickSlop)
        m_dragging = true;
    // Gesture presses never navigate. Otherwise the first drag binding that matches the pressed
    // button and the press's modifiers is run.
    if (m_dragging && !m_gesturePress) {
        for (const MouseBinding& binding : bindings().mouse)
            if (binding.event == input::kDrag && binding.buttons == m_pressButton && binding.modifiers == m_pressModifiers) {
                // Navigation uses the step since the last move, not since the press, so each move
                // adds only its own part.
                navigate(fx, binding.action, m_lastAt, at);
                break;
            }
    }
    if (m_measuring) {
        updateLine(at);
        fx.redraw = true;
    }
    m_lastAt = at;
    // Motion is reported whether or not a button is held.
    reportMove(fx, at, nowMs);
    return fx;
}

PointerEffects Interaction::release(const QPointF& at, std::int32_t button, std::int32_t modifiers, std::int64_t)
{
    PointerEffects fx;
    mouseEvent(fx, input::kRelease, button, modifiers, at);
    // Releasing any button other than the one pressed changes no state.
    if (button != m_pressButton)
        return fx;
    const bool click = !m_dragging;
    const bool gesture = m_gesturePress;
    m_pressButton = 0;
    m_dragging = false;
    m_gesturePress = false;
    if (gesture) {
        // Mode 2 ends either on a second click or at the end of a drag. A click leaves the line
        // following the pointer.
        if (m_measuring && m_measureMode == 2) {
            if (click)
                m_waitSecondClick = true; // the end comes with the next click
            else {
                updateLine(at);
                finishMeasuring(fx);
            }
        }
        return fx;
    }
    if (!click)
        return fx;
    // A left click while a line is open belongs to the line and is not reported as a pick.
    if (button == input::kLeft && !m_measuring) {
        const Hit hit = hitAt(at);
        Level own;
        if (hit.objectId)
            own.push_back({0, nullableId(*hit.objectId)});
        own.push_back({1, nullableValue(positionStruct(hit.position))});
        fx.messages.push_back({core("ObjectPickedMessage"), viewerBody(m_viewerId, std::move(own))});
    } else if (button == input::kRight && setting("ContextMenuEnabled") == "true") {
        const Hit hit = hitAt(at);
        Level own;
        if (hit.objectId)
            own.push_back({0, nullableId(*hit.objectId)});
        fx.messages.push_back({core("ShowContextMenuMessage"), viewerBody(m_viewerId, std::move(own))});
    }
    return fx;
}

PointerEffects Interaction::doubleClick(const QPointF& at, std::int32_t button, std::int32_t modifiers, std::int64_t nowMs)
{
    PointerEffects fx;
    beginPress(fx, input::kDoubleClick, at, button, modifiers);
    const std::int32_t m = mode();
    if (button == input::kLeft && modifiers == 0 && (m == 2 || m == 3)) {
        m_gesturePress = true;
        if (m == 3 && m_measuring) {
            // The first click of the two placed the last point.
            finishMeasuring(fx);
        } else {
            // Clearing the press button lets press run as a fresh single click, starting a line or
            // adding a corner.
            m_pressButton = 0;
            PointerEffects pressed = press(at, button, modifiers, nowMs);
            pressed.messages.erase(pressed.messages.begin()); // its press event is this double-click
            fx.messages.insert(fx.messages.end(), pressed.messages.begin(), pressed.messages.end());
            fx.redraw = fx.redraw || pressed.redraw;
        }
        return fx;
    }
    // Outside the gesture modes, a left double-click centres only when the viewer's doubleClick
    // flag is set.
    if (button == input::kLeft && viewer() && viewer()->doubleClick) {
        // The viewer's own double-click: centre on the point.
        const Vec3 point = view().toWorld(at);
        viewer()->camera.position[0] = point[0];
        viewer()->camera.position[1] = point[1];
        viewer()->camera.target.reset();
        fx.cameraChanged = fx.redraw = true;
    }
    return fx;
}

PointerEffects Interaction::wheel(const QPointF& at, double steps, std::int32_t modifiers)
{
    PointerEffects fx;
    for (const MouseBinding& binding : bindings().mouse)
        if (binding.event == input::kWheel && binding.modifiers == modifiers && binding.action == "WheelZoom") {
            // Positive steps give factors below 1. Example: 2 steps give 1.25^-2 = 0.64 of the
            // viewport height, which zooms in.
            zoomAbout(fx, at, std::pow(kZoomStep, -steps));
            break;
        }
    return fx;
}

PointerEffects Interaction::key(std::int32_t keyCode, std::int32_t modifiers, bool down)
{
    PointerEffects fx;
    // Return ends the object being drawn, Escape drops it (a measurement the program follows is
    // left to end by the pointer). A drawing dropped (by Escape, or by Return before its second
    // point) ends with no measurement report: the key is reported, as the program hears the keys
    // it has no binding for, so that it knows the drawing is over.
    if (m_measuring && m_measureMode == 3 && (keyCode == input::kKeyEscape || keyCode == input::kKeyReturn)) {
        // Releases of these keys are swallowed while drawing.
        if (down) {
            if (keyCode == input::kKeyEscape)
                cancelMeasuring(fx);
            else
                finishMeasuring(fx);
            if (!m_measuring && fx.messages.empty())
                keyboardEvent(fx, keyCode, modifiers, down);
        }
        return fx;
    }
    for (const KeyBinding& binding : bindings().keys) {
        if (binding.key != keyCode || binding.modifiers != modifiers)
            continue;
        // A bound key's release is swallowed; only the press acts.
        if (!down)
            return fx;
        const QPointF centre(m_width / 2.0, m_height / 2.0);
        // Key pans move a tenth of the window height (48 pixels for a 480-pixel window), through
        // the same path as a drag.
        const double step = m_height / 10.0;
        const std::string& a = binding.action;
        Viewer* v = viewer();
        if (a == "ZoomIn" || a == "ZoomOut")
            zoomAbout(fx, centre, a == "ZoomIn" ? 1.0 / kZoomStep : kZoomStep);
        else if (a == "PanLeft")
            navigate(fx, "Pan", centre, centre + QPointF(step, 0));
        else if (a == "PanRight")
            navigate(fx, "Pan", centre, centre - QPointF(step, 0));
        else if (a == "PanUp")
            navigate(fx, "Pan", centre, centre + QPointF(0, step));
        else if (a == "PanDown")
            navigate(fx, "Pan", centre, centre - QPointF(0, step));
        else if ((a == "RotateLeft" || a == "RotateRight") && v) {
            v->camera.orientation = multiply(yawRotation(a == "RotateLeft" ? kRotateStep : -kRotateStep), v->camera.orientation);
            fx.cameraChanged = fx.redraw = true;
        }
        return fx;
    }
    // Keys with no binding go to the client.
    keyboardEvent(fx, keyCode, modifiers, down);
    return fx;
}

void Interaction::keyboardEvent(PointerEffects& fx, std::int32_t keyCode, std::int32_t modifiers, bool down) const
{
    Level own;
    putInt32(own, 1, keyCode);
    putInt32(own, 2, modifiers);
    // putBool with a false default leaves field 3 out for a key release.
    putBool(own, 3, down);
    fx.messages.push_back({core("KeyboardEventMessage"), viewerBody(m_viewerId, std::move(own))});
}

void Interaction::startMeasuring(PointerEffects& fx, const QPointF& at)
{
    const Hit hit = hitAt(at);
    m_measuring = true;
    m_measureMode = mode();
    m_waitSecondClick = false;
    m_startTarget = hit.objectId;
    // In mode 2 the end point starts on the start point and then follows the pointer. Mode 3
    // stores only fixed corners; the pointer's corner is added only when shown.
    m_points = m_measureMode == 2 ? std::vector<Vec3>{hit.position, hit.position} : std::vector<Vec3>{hit.position};
    Rgba colour{1.0f, 0.1f, 0.1f, 1.0f};
    // The colour comes from numbers separated by commas or spaces. Fewer than three keeps the red
    // default, a fourth sets alpha, and a part that does not parse reads as 0.
    const QStringList parts = QString::fromStdString(setting("LineMeasurementColor"))
                                  .split(QRegExp(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    if (parts.size() >= 3)
        for (int n = 0; n < std::min(4, static_cast<int>(parts.size())); ++n)
            colour[static_cast<std::size_t>(n)] = parts[n].toFloat();
    m_lineId = m_scene.addOwnLine(m_points, colour);
    updateLine(at);
    // The start is reported as active, with no end target.
    measurementMessage(fx, true, std::nullopt);
    fx.redraw = true;
}

void Interaction::updateLine(const QPointF& pointer)
{
    if (!m_measuring)
        return;
    const Vec3 at = hitAt(pointer).position;
    std::vector<Vec3> shown = m_points;
    // Mode 2 moves the stored end point itself, so the finished measurement keeps it. Mode 3 only
    // shows a preview side.
    if (m_measureMode == 2)
        shown.back() = m_points.back() = at;
    else
        shown.push_back(at); // the next side follows the pointer
    std::string text;
    if (m_measureMode == 2 && setting("ShowLineMeasurementLabel") == "true")
        text = QString::number(planeDistance(m_points.front(), m_points.back()), 'f', 1).toStdString() + " m";
    m_scene.setOwnLine(m_lineId, std::move(shown), std::move(text));
}

void Interaction::finishMeasuring(PointerEffects& fx)
{
    if (!m_measuring)
        return;
    // A drawing with fewer than two fixed corners is dropped instead of reported.
    if (m_measureMode == 3 && m_points.size() < 2) {
        cancelMeasuring(fx);
        return;
    }
    // The end target is taken at the last pointer place.
    const std::optional<std::uint64_t> endTarget = hitAt(m_lastAt).objectId;
    // Setting the line to the fixed points drops the side that followed the pointer, and any
    // label.
    m_scene.setOwnLine(m_lineId, m_points, std::string());
    measurementMessage(fx, false, endTarget);
    m_measuring = false;
    m_waitSecondClick = false;
    fx.redraw = true;
}

PointerEffects Interaction::followMode()
{
    PointerEffects fx;
    leaveStaleMeasurement(fx);
    return fx;
}

void Interaction::leaveStaleMeasurement(PointerEffects& fx)
{
    // The program left the mode the line was begun in.
    if (m_measuring && mode() != m_measureMode)
        cancelMeasuring(fx);
}

void Interaction::cancelMeasuring(PointerEffects& fx)
{
    // Cancelling sends no message of its own.
    m_scene.removeOwn(m_lineId);
    m_measuring = false;
    m_waitSecondClick = false;
    m_points.clear();
    fx.redraw = true;
}

void Interaction::measurementMessage(PointerEffects& fx, bool active, std::optional<std::uint64_t> endTarget)
{
    Level own;
    // Field 0 is the scene's line id, so the start and end reports of one line share it.
    putUInt64(own, 0, m_lineId);
    if (m_startTarget)
        own.push_back({1, nullableId(*m_startTarget)});
    if (endTarget)
        own.push_back({2, nullableId(*endTarget)});
    std::vector<Value> positions;
    for (const Vec3& p : m_points)
        positions.push_back(positionStruct(p));
    own.push_back({3, listValue(WireType::Struct, std::move(positions))});
    putBool(own, 4, active);
    // Field 5 is 1 for a drawing (mode 3) and 0 for a distance; putInt32 leaves it out when 0.
    putInt32(own, 5, m_measureMode == 3 ? 1 : 0);
    fx.messages.push_back({core("MeasurementMessage"), viewerBody(m_viewerId, std::move(own))});
}

} // namespace orlex_standin
