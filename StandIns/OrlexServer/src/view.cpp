/*
 * Converts between world metres and window pixels for a camera looking straight down, places scene
 * objects in the world by adding up their parent chains, decides whether a viewer draws an object,
 * and finds what lies under a pixel. hitTest ties these together. It filters objects with
 * objectShown, places their points with worldFrame, and projects them with
 * ViewTransform::toScreen. Point objects win over lines, and lines win over surfaces. Among
 * surfaces, a terrain height wins over point-buffer soundings, which win over a raster. Parent
 * chains are followed at most 16 objects deep, so a cycle of parents still ends.
 */
#include "view.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orlex_standin {

// The window size is clamped to at least 1 pixel, and the centre is half of it. The scale is
// window height over viewport height, with 1000 used when viewportHeight is not positive. For
// example, height 800 and viewport 400 give 2 pixels per metre. The yaw's cosine and sine are
// cached for every projection.
ViewTransform::ViewTransform(const Camera& camera, int width, int height)
    : m_cx(std::max(1, width) / 2.0), m_cy(std::max(1, height) / 2.0), m_ex(camera.position[0]),
      m_ey(camera.position[1]), m_scale(std::max(1, height) / (camera.viewportHeight > 0 ? camera.viewportHeight : 1000.0)),
      m_yaw(yawOf(camera.orientation)), m_cos(std::cos(m_yaw)), m_sin(std::sin(m_yaw))
{
}

QPointF ViewTransform::toScreen(double x, double y) const
{
    // Screen right is the camera's (cos, sin), screen up its (-sin, cos).
    const double dx = x - m_ex, dy = y - m_ey;
    // Rotates the world offset into the camera's axes. With yaw 90° (cos 0, sin 1), a point 1 m
    // north (dx 0, dy 1) gives right 1 and up 0, so it is drawn to the right of centre.
    const double right = dx * m_cos + dy * m_sin;
    const double up = -dx * m_sin + dy * m_cos;
    // Pixel y grows downward, so "up" is subtracted from the centre row.
    return QPointF(m_cx + right * m_scale, m_cy - up * m_scale);
}

Vec3 ViewTransform::toWorld(const QPointF& pixel) const
{
    // Inverts toScreen: first back to camera-axis metres, then the transposed rotation below. The
    // result always lies on Z 0.
    const double right = (pixel.x() - m_cx) / m_scale;
    const double up = (m_cy - pixel.y()) / m_scale;
    return {m_ex + right * m_cos - up * m_sin, m_ey + right * m_sin + up * m_cos, 0.0};
}

double yawOf(const Quat& q)
{
    // Treats q[3] as the scalar part and q[0..2] as x, y, z, and reads the turn about Z. For
    // yawRotation(a) = (0, 0, sin a/2, cos a/2), this becomes atan2(sin a, cos a) = a.
    return std::atan2(2.0 * (q[3] * q[2] + q[0] * q[1]), 1.0 - 2.0 * (q[1] * q[1] + q[2] * q[2]));
}

Quat yawRotation(double angle)
{
    // Half-angle form with the scalar last, the layout yawOf reads.
    return {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
}

Vec3 WorldFrame::apply(const Vec3& local, const Vec3& scale) const
{
    // Scales the local point per axis, turns it by the frame's yaw in the XY plane only, then adds
    // the frame origin. Z is scaled and shifted but never tilted.
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double px = local[0] * scale[0], py = local[1] * scale[1];
    return {x + c * px - s * py, y + s * px + c * py, z + local[2] * scale[2]};
}

WorldFrame worldFrame(const Scene& scene, const SceneObject& object)
{
    const auto& objects = scene.objects();
    std::vector<const SceneObject*> chain;
    // Collects the object and its ancestors, from child to root. The chain stops at a missing
    // parent id or after 16 entries, so a parent cycle cannot loop forever.
    for (const SceneObject* o = &object; o && chain.size() < 16;) {
        chain.push_back(o);
        const auto parent = o->parent ? objects.find(*o->parent) : objects.end();
        o = parent != objects.end() ? &parent->second : nullptr;
    }
    WorldFrame frame;
    // Applies the chain from the root down. Each position is turned by the yaw summed over its
    // ancestors. For example, a parent at (10, 0) with yaw 90° and a child at (1, 0) give a frame
    // at (10, 1).
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const SceneObject& o = **it;
        const double c = std::cos(frame.yaw), s = std::sin(frame.yaw);
        frame.x += c * o.position[0] - s * o.position[1];
        frame.y += s * o.position[0] + c * o.position[1];
        frame.z += o.position[2];
        frame.yaw += yawOf(o.rotation);
    }
    return frame;
}

bool objectShown(const Scene& scene, const Viewer* viewer, const SceneObject& object)
{
    // Without a viewer, or for an object with no layer, the layer counts as visible. A layer
    // missing from the viewer's list also counts as visible. Otherwise the first entry with that
    // name decides.
    auto layerVisible = [&](const std::string& layer) {
        if (!viewer || layer.empty())
            return true;
        for (const auto& [name, visible] : viewer->layers)
            if (name == layer)
                return visible;
        return true;
    };
    const auto& objects = scene.objects();
    int depth = 0;
    // The object and up to 15 ancestors must each be visible and on a visible layer. One hidden
    // link hides the whole subtree.
    for (const SceneObject* o = &object; o && depth < 16; ++depth) {
        if (!o->visible || !layerVisible(o->layer))
            return false;
        const auto parent = o->parent ? objects.find(*o->parent) : objects.end();
        o = parent != objects.end() ? &parent->second : nullptr;
    }
    if (object.kind != "RasterSource")
        return true;
    // A raster is an image through the terrains that show it (they carry the layer): hidden with
    // all of them; one that no terrain shows stands on its own.
    bool taken = false;
    // Each "Terrain" that lists this raster's id among its textures is checked by recursion. The
    // first terrain that is shown makes the raster shown.
    for (const auto& [id, terrain] : objects) {
        if (terrain.kind != "Terrain"
            || std::find(terrain.textures.begin(), terrain.textures.end(), object.id) == terrain.textures.end())
            continue;
        if (objectShown(scene, viewer, terrain))
            return true;
        taken = true;
    }
    // False only when at least one terrain uses the raster and none of them is shown.
    return !taken;
}

namespace {

// Distance from p to the segment a-b, pixels.
double segmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF d = b - a;
    const double length2 = d.x() * d.x() + d.y() * d.y();
    // t is the projection of p onto a-b, clamped to the segment. A zero-length segment measures to
    // a. For example, a (0,0), b (10,0) and p (5,3) give t 0.5 and distance 3; p (15,0) clamps t
    // to 1 and gives distance 5.
    double t = length2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + d * t - p;
    return std::hypot(q.x(), q.y());
}

bool isSurface(const std::string& kind)
{
    // Kinds left out of the first, point-and-line pass. Some of them are handled by the surface
    // pass.
    return kind == "RasterSource" || kind == "GridEngineTerrain" || kind == "PointBuffer" || kind == "Graticule"
        || kind == "Legend" || kind == "OverlayLabel";
}

} // namespace

Hit hitTest(const Scene& scene, std::int32_t viewerId, const ViewTransform& view, const QPointF& pixel,
            double boxWidth, double boxHeight, const HeightAt& heightAt)
{
    // An unknown viewer id leaves viewer null, so objectShown then ignores layers.
    const Viewer* viewer = nullptr;
    if (const auto found = scene.viewers().find(viewerId); found != scene.viewers().end())
        viewer = &found->second;
    const Vec3 ground = view.toWorld(pixel);
    Hit hit;
    // With no hit, the result has no objectId and its position is the ground point under the
    // pixel, on Z 0.
    hit.position = ground;

    // Within the pick box: half its width and height round the pointer.
    const double halfW = std::max(1.0, boxWidth / 2), halfH = std::max(1.0, boxHeight / 2);
    auto inBox = [&](const QPointF& at) {
        return std::fabs(at.x() - pixel.x()) <= halfW && std::fabs(at.y() - pixel.y()) <= halfH;
    };
    // Lines are measured against a circle of radius "reach", the larger half-side, rather than
    // against the box.
    const double reach = std::max(halfW, halfH);
    // One running best distance is shared by points and lines, across all objects.
    double best = std::numeric_limits<double>::max();
    // A point object (a marker, a symbol) stands over the lines round it, as a solid does in a
    // ray pick: one within the box is met before any line, so a vertex marker is picked, not the
    // line it sits on.
    bool pointMet = false;
    for (const auto& [id, object] : scene.objects()) {
        if (!object.pickable || isSurface(object.kind) || !objectShown(scene, viewer, object))
            continue;
        const WorldFrame frame = worldFrame(scene, object);
        // Two or more points make a line. No points makes a point object at its frame origin. An
        // object with exactly one point matches neither branch and is never picked here.
        if (object.points.size() >= 2) {
            Vec3 a{};
            QPointF sa;
            // id is copied into an init-capture because a structured binding cannot be captured
            // directly before C++20.
            forEachStripPoint(object, [&, id = id, &object = object](std::size_t index, bool startsStrip) {
                const Vec3 b = frame.apply(object.points[index], object.scale);
                const QPointF sb = view.toScreen(b[0], b[1]);
                // The first point of a strip has no segment behind it. Its distance is set beyond
                // reach so it never wins, but it still becomes "a" for the next point.
                const double d = startsStrip ? reach + 1 : segmentDistance(pixel, sa, sb);
                // Once a point object has been met, no line can replace it, even a closer one.
                if (!pointMet && d <= reach && d < best) {
                    best = d;
                    // The point on the line nearest the pointer, its height between the ends.
                    const QPointF ab = sb - sa;
                    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
                    const double t = length2 > 0 ? std::clamp(((pixel.x() - sa.x()) * ab.x() + (pixel.y() - sa.y()) * ab.y()) / length2, 0.0, 1.0) : 0.0;
                    hit.objectId = id;
                    // Interpolates in world space, height included. For example, end heights 0 and
                    // 10 at t 0.25 give Z 2.5.
                    hit.position = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
                }
                a = b;
                sa = sb;
            });
        } else if (object.points.empty()) {
            // A point object is tested against the rectangular box, not the reach circle.
            const QPointF at = view.toScreen(frame.x, frame.y);
            if (inBox(at)) {
                const double d = std::hypot(at.x() - pixel.x(), at.y() - pixel.y());
                // The first point met replaces any line hit, whatever its distance. Later points
                // must be closer than the best so far.
                if (!pointMet || d < best) {
                    pointMet = true;
                    best = d;
                    hit.objectId = id;
                    hit.position = {frame.x, frame.y, frame.z};
                }
            }
        }
    }
    // A point or line hit ends the search before any surface is tried.
    if (hit.objectId)
        return hit;

    // Surfaces: the terrain with a height here wins over the soundings of a point buffer (whose
    // tile may not be drawn yet), and they over a raster.
    std::optional<std::uint64_t> raster;
    std::optional<Vec3> sounding;
    std::optional<std::uint64_t> buffer;
    double nearest = std::numeric_limits<double>::max();
    for (const auto& [id, object] : scene.objects()) {
        if (!object.pickable || !objectShown(scene, viewer, object))
            continue;
        // Only runs when heightAt is given. The first terrain in map order that has a height
        // returns at once: X and Y stay on the ground point, and Z becomes the terrain height.
        if (object.kind == "GridEngineTerrain" && heightAt) {
            if (const std::optional<double> height = heightAt(object, ground[0], ground[1])) {
                hit.objectId = id;
                hit.position[2] = *height;
                return hit;
            }
        } else if (object.kind == "PointBuffer") {
            // Soundings are taken as world coordinates as they are, without the object's frame.
            // The nearest one in the box over all point buffers is kept.
            for (const Vec3& p : object.buffer) {
                const QPointF at = view.toScreen(p[0], p[1]);
                if (!inBox(at))
                    continue;
                const double d = std::hypot(at.x() - pixel.x(), at.y() - pixel.y());
                if (d < nearest)
                    nearest = d, sounding = p, buffer = id;
            }
        } else if (object.kind == "RasterSource" && object.raster && !raster) {
            const RasterInfo& r = *object.raster;
            if (ground[0] >= r.minX && ground[0] <= r.maxX && ground[1] >= r.minY && ground[1] <= r.maxY)
                raster = id;
        }
    }
    // A sounding wins over a raster. A terrain height has already returned above.
    if (sounding) {
        hit.objectId = buffer;
        hit.position = *sounding;
        return hit;
    }
    // With no raster either, objectId stays empty and the position stays the ground point.
    hit.objectId = raster;
    return hit;
}

} // namespace orlex_standin
