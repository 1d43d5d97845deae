/*
 * Draws one viewer's scene as a flat top-down sketch into an offscreen image and turns the
 * window's mouse, wheel and key events into calls on its interaction object. Each effect that
 * comes back goes through apply: it may force a redraw, rearm the held-move timer and reach the
 * sink when it carries messages or a camera change. Repaints are limited to one render per
 * kFrameMs; paint requests in between show the last frame again and arm a single-shot timer for
 * the next. Raster images and elevation tiles are cached per file and reloaded when the file's
 * modification stamp changes. Terrain tiles are also recoloured when their colouring key changes.
 * Heights for the interaction come from the tiles already loaded for drawing.
 */
#include "sketch_window.h"

#include "scene.h"

#include "view.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace orlex_standin {

namespace {

// Ids from kFirstVesselId to kLastVesselId are drawn as vessels, grouped in slots of
// kVesselIdsPerSlot ids that start at kFirstVesselId: 40000, 41000 and so on up to 44000.
constexpr std::uint64_t kFirstVesselId = 40000;
constexpr std::uint64_t kLastVesselId = 44999;
constexpr std::uint64_t kVesselIdsPerSlot = 1000;
// Only the newest kMaxPointsDrawn points of a point buffer are drawn; older ones are skipped.
constexpr std::size_t kMaxPointsDrawn = 60000;
// Sets both how often a terrain's tile folder may be listed again and the period of the refresh
// timer that looks for tiles grown on disk.
constexpr int kRescanMs = 1000;
// The shortest time between two renders of the frame; requests that come sooner reuse the old
// frame.
constexpr int kFrameMs = 200;

QColor toQColor(const Rgba& c)
{
    // Clamps each component to 0..1, because QColor::fromRgbF takes no values outside that range.
    auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return QColor::fromRgbF(unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
}

QRgb toRgb(const Rgba& c)
{
    return toQColor(c).rgba();
}

// Builds a text that changes whenever anything a tile's colours depend on changes: the map's end
// colours, direction, range settings, bands and the low and high values passed in. tile() compares
// this key with the one it last coloured with.
std::string colouringKey(const ColorMapSpec& map, double low, double high)
{
    std::string key;
    for (float v : map.start)
        key += std::to_string(v) + ",";
    for (float v : map.end)
        key += std::to_string(v) + ",";
    key += std::to_string(map.clockwise) + std::to_string(map.autoRange) + std::to_string(map.wrap) + ","
           + std::to_string(map.min) + "," + std::to_string(map.max) + "," + std::to_string(low) + ","
           + std::to_string(high);
    for (const ColorMapSpec::Band& b : map.bands)
        key += ";" + std::to_string(b.min) + "," + std::to_string(b.max) + "," + std::to_string(b.color[0])
               + std::to_string(b.color[1]) + std::to_string(b.color[2]);
    return key;
}

qint64 modifiedOf(const QString& path)
{
    const QFileInfo info(path);
    // A missing file gives -1. Otherwise the stamp is the modification time in microsecond units
    // plus the size modulo 1000. A rewrite in the same millisecond that changes the size (for
    // example from 2048 to 4096 bytes, giving +48 against +96) still yields a new stamp.
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() * 1000 + info.size() % 1000 : -1;
}

} // namespace

SketchWindow::SketchWindow(Scene& scene, std::int32_t viewerId, Sink sink)
    : m_scene(scene), m_viewerId(viewerId), m_interaction(scene, viewerId), m_sink(std::move(sink)),
      m_heldMove(new QTimer(this)), m_refresh(new QTimer(this)), m_renderLater(new QTimer(this))
{
    // m_clock supplies the millisecond times that every interaction call and held-move deadline is
    // measured in.
    m_clock.start();
    // The interaction asks the window for terrain heights, which it reads from the tiles this
    // window has loaded.
    m_interaction.setHeightAt([this](const SceneObject& terrain, double x, double y) { return heightAt(terrain, x, y); });
    m_heldMove->setSingleShot(true);
    // When the held-move timer fires, the interaction sends the move it held back, and its effects
    // are applied like those of any other event.
    connect(m_heldMove, &QTimer::timeout, this, [this] { apply(m_interaction.sendHeldMove(m_clock.elapsed())); });
    setMouseTracking(true);
    // StrongFocus with mouse tracking lets the window get key events and moves without a button
    // held.
    setFocusPolicy(Qt::StrongFocus);
    m_renderLater->setSingleShot(true);
    // The render-later timer only asks for a repaint; paintEvent then decides whether a new render
    // is due.
    connect(m_renderLater, &QTimer::timeout, this, [this] { update(); });
    // Gives the widget its own native window, so windowHandle() is not null and mousePressEvent
    // can request activation.
    setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(false);
    // The frame covers the whole window: no background is painted under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Terrains grow on disk without a message: look again now and then.
    connect(m_refresh, &QTimer::timeout, this, [this] {
        // Without terrains nothing on disk is watched, so the timer does nothing.
        if (!m_terrains.empty())
            showChanges();
    });
    m_refresh->start(kRescanMs);
}

const std::vector<std::string>& SketchWindow::tilesOf(const std::string& terrainPath)
{
    // operator[] creates an entry on first use. Its timer is not yet valid, which forces the first
    // listing.
    TerrainFolder& folder = m_terrains[terrainPath];
    // The folder is listed at most once per kRescanMs. Calls in between return the cached list,
    // even if tiles have appeared since.
    if (!folder.scanned.isValid() || folder.scanned.elapsed() >= kRescanMs) {
        folder.tiles = terrainTiles(terrainPath);
        folder.scanned.start();
    }
    return folder.tiles;
}

const SketchWindow::Picture* SketchWindow::raster(const std::string& fileName)
{
    // One cache entry per file name, created empty on first request and never removed.
    Picture& picture = m_rasters[fileName];
    const qint64 modified = modifiedOf(QString::fromStdString(fileName));
    // A null image is reloaded on every call, so a file that is missing or cannot be read is
    // retried each time and picked up once it can be read.
    if (picture.modified != modified || picture.image.isNull()) {
        picture.modified = modified;
        picture.image = QImage();
        if (const std::optional<RasterImage> image = readRasterImage(fileName)) {
            // Each source pixel packs red in its lowest byte, then green and blue, with alpha in
            // its top byte. This is unpacked into the ARGB32 layout that QImage scanlines use.
            QImage converted(static_cast<int>(image->width), static_cast<int>(image->height), QImage::Format_ARGB32);
            for (std::uint32_t y = 0; y < image->height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(converted.scanLine(static_cast<int>(y)));
                for (std::uint32_t x = 0; x < image->width; ++x) {
                    const std::uint32_t p = image->pixels[static_cast<std::size_t>(y) * image->width + x];
                    line[x] = qRgba(static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                    static_cast<int>((p >> 16) & 0xFF), static_cast<int>(p >> 24));
                }
            }
            picture.image = converted;
            // The extents read here are cached with the image; the draw loop places rasters by the
            // scene object's own raster extents instead.
            picture.minX = image->extents.minX, picture.maxX = image->extents.maxX;
            picture.minY = image->extents.minY, picture.maxY = image->extents.maxY;
        }
    }
    // Returns null when the file could not be read. Any returned pointer stays valid until that
    // file name's entry changes, because map entries do not move.
    return picture.image.isNull() ? nullptr : &picture;
}

const SketchWindow::Picture* SketchWindow::tile(const std::string& localPath, const std::string& property,
                                                const std::string& colouring, const ColorMapSpec& map, double low, double high)
{
    Picture& picture = m_tiles[localPath];
    const qint64 modified = modifiedOf(QString::fromStdString(localPath));
    // A new stamp drops the heights, the image and the colouring key. The image is then allocated
    // but left uncoloured; the cleared key forces the colouring step below.
    if (picture.modified != modified) {
        picture.modified = modified;
        picture.heights.clear();
        picture.image = QImage();
        picture.colouring.clear();
        // If reading fails, the image stays null and the function returns null. Unlike raster(),
        // it does not retry until the file's stamp changes.
        if (std::optional<ElevationTile> elevation = readElevationTile(localPath)) {
            picture.heights = std::move(elevation->heights);
            picture.image = QImage(static_cast<int>(elevation->width), static_cast<int>(elevation->height), QImage::Format_ARGB32);
            picture.minX = elevation->extents.minX, picture.maxX = elevation->extents.maxX;
            picture.minY = elevation->extents.minY, picture.maxY = elevation->extents.maxY;
        }
    }
    if (picture.image.isNull())
        return nullptr;
    // Recolours only when the key differs. Switching property or map recolours every tile of that
    // terrain on its next draw.
    if (picture.colouring != colouring) {
        const int width = picture.image.width();
        // The property values are one per pixel, row by row, so pixel (x, y) takes index y * width
        // + x.
        const std::vector<float> values = propertyValues(picture.heights, static_cast<std::uint32_t>(width),
                                                         static_cast<std::uint32_t>(picture.image.height()), property);
        for (int y = 0; y < picture.image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = toRgb(colourAt(map, values[static_cast<std::size_t>(y * width + x)], low, high));
        }
        picture.colouring = colouring;
    }
    return &picture;
}

void SketchWindow::showChanges()
{
    // Renders at once when the last frame is at least kFrameMs old. Otherwise the timer is armed
    // for the rest of the interval: a frame 150 ms old with kFrameMs 200 waits 50 ms. An already
    // running timer is left as it is.
    if (!m_rendered.isValid() || m_rendered.elapsed() >= kFrameMs)
        update();
    else if (!m_renderLater->isActive())
        m_renderLater->start(static_cast<int>(kFrameMs - m_rendered.elapsed()));
}

void SketchWindow::paintEvent(QPaintEvent*)
{
    // A frame younger than kFrameMs is shown again; the next one is drawn once it is due.
    const bool due = !m_rendered.isValid() || m_rendered.elapsed() >= kFrameMs;
    // A size change always forces a render, because the old frame would not fit the window.
    if (due || m_frame.size() != size()) {
        render();
        // The frame's age is counted from when rendering finished, not from the request.
        m_rendered.start();
    } else if (!m_renderLater->isActive()) {
        // The old frame is shown now and the timer brings the next render when it is due.
        m_renderLater->start(static_cast<int>(kFrameMs - m_rendered.elapsed()));
    }
    QPainter painter(this);
    // The frame fills the whole window, which is why the constructor set WA_OpaquePaintEvent.
    painter.drawImage(0, 0, m_frame);
}


namespace {

std::int32_t buttonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return input::kLeft;
    case Qt::MiddleButton: return input::kMiddle;
    case Qt::RightButton: return input::kRight;
    // Other buttons map to 0, which the interaction receives as they are.
    default: return 0;
    }
}

std::int32_t modifiersOf(Qt::KeyboardModifiers modifiers)
{
    // Only Shift, Control and Alt are passed on; Meta and keypad flags are dropped.
    return (modifiers & Qt::ShiftModifier ? input::kShift : 0) | (modifiers & Qt::ControlModifier ? input::kControl : 0)
         | (modifiers & Qt::AltModifier ? input::kAlt : 0);
}

// The server's key code of a key: the arrows 23 to 26, letters and digits as their capital
// characters, F1 to F12 from 112, and the ASCII controls.
std::int32_t keyCodeOf(int key)
{
    switch (key) {
    case Qt::Key_Left: return input::kKeyLeft;
    case Qt::Key_Up: return input::kKeyUp;
    case Qt::Key_Right: return input::kKeyRight;
    case Qt::Key_Down: return input::kKeyDown;
    case Qt::Key_Return:
    case Qt::Key_Enter: return input::kKeyReturn;
    case Qt::Key_Escape: return input::kKeyEscape;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Delete: return 127;
    default: break;
    }
    // Example: Qt::Key_F5 is four past Key_F1, so it gives 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return 112 + (key - Qt::Key_F1);
    // Qt gives letter keys their capital ASCII code whatever the case typed, so 'a' and 'A' both
    // give 65.
    if (key >= 0x20 && key < 0x7F)
        return key;
    // Returning 0 makes both key handlers ignore the key.
    return 0;
}

QColor penColour(const std::optional<Rgba>& colour, const QColor& fallback)
{
    if (!colour)
        return fallback;
    QColor c = toQColor(*colour);
    // A pen or brush is always drawn opaque, even when the program's colour has a lower alpha.
    c.setAlpha(255);
    return c;
}

// Before the program names a colour: the view's background and the vessel.
const QColor kDefaultBackground(236, 240, 244);
const QColor kVesselColour(250, 200, 40);

// The view's background as the viewer's configuration gives it ("graphics.backgroundColor": red,
// green and blue from 0 to 1, an alpha after them ignored).
QColor backgroundColour(const Viewer& viewer)
{
    const auto found = viewer.configuration.find("graphics.backgroundColor");
    if (found == viewer.configuration.end())
        return kDefaultBackground;
    // Example: "0.1 0.2 0.3 1" splits into four parts; the first three give the colour and the
    // fourth is ignored.
    const QStringList parts = QString::fromStdString(found->second).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return kDefaultBackground;
    std::array<double, 3> rgb{};
    for (std::size_t n = 0; n < rgb.size(); ++n) {
        bool ok = false;
        rgb[n] = parts.at(static_cast<int>(n)).toDouble(&ok);
        // A single unreadable or infinite part discards the whole setting rather than only that
        // channel.
        if (!ok || !std::isfinite(rgb[n]))
            return kDefaultBackground;
    }
    // Each channel is clamped, so "2 -1 0.5" gives full red, no green and half blue.
    return QColor::fromRgbF(std::clamp(rgb[0], 0.0, 1.0), std::clamp(rgb[1], 0.0, 1.0), std::clamp(rgb[2], 0.0, 1.0));
}

// The raster sources, lowest first: each at the height of the shown terrain that shows it (the
// highest of several), one that no such terrain shows below all; equal heights in the order of
// their ids.
std::vector<const SceneObject*> rastersByHeight(const std::map<std::uint64_t, SceneObject>& objects,
                                                const std::function<bool(const SceneObject&)>& shown)
{
    // Maps each raster source id to the highest position z of any shown terrain that lists it
    // among its textures.
    std::map<std::uint64_t, double> heights;
    for (const auto& [id, object] : objects)
        if (object.kind == "Terrain" && shown(object))
            for (const std::uint64_t source : object.textures) {
                const auto [at, added] = heights.emplace(source, object.position[2]);
                if (!added)
                    at->second = std::max(at->second, object.position[2]);
            }
    std::vector<std::pair<double, const SceneObject*>> rasters;
    for (const auto& [id, object] : objects)
        if (object.kind == "RasterSource") {
            const auto height = heights.find(id);
            // A raster that no shown terrain lists gets minus infinity and is sorted below every
            // listed one.
            rasters.emplace_back(height != heights.end() ? height->second : -std::numeric_limits<double>::infinity(), &object);
        }
    // stable_sort keeps the map's ascending id order among equal heights. Example: rasters 7 and 3
    // both at height 10 come out as 3, 7.
    std::stable_sort(rasters.begin(), rasters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const SceneObject*> ordered;
    for (const auto& raster : rasters)
        ordered.push_back(raster.second);
    return ordered;
}

// The name a user object (layer "UserObjects") is shown with; empty for other objects.
const std::string& userObjectName(const SceneObject& object)
{
    // A static empty string, so that a reference can be returned for objects outside the layer.
    static const std::string s_none;
    return object.layer == "UserObjects" ? object.name : s_none;
}

// A label's text in its colour, ringed in its outline colour where that differs.
void drawOutlinedText(QPainter& painter, const QRectF& box, int flags, const QString& text, const LabelLook& look)
{
    const QColor colour = penColour(look.text, QColor(20, 20, 20));
    const QColor outline = penColour(look.outline, colour);
    // When no outline colour is given, the outline equals the text colour and the ring is not
    // drawn.
    if (outline != colour) {
        painter.setPen(outline);
        // The text is drawn shifted one pixel left, right, up and down in the outline colour. The
        // plain text drawn on top then appears ringed.
        for (const QPointF& step : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            painter.drawText(box.translated(step), flags, text);
    }
    painter.setPen(colour);
    painter.drawText(box, flags, text);
}

} // namespace

void SketchWindow::apply(PointerEffects effects)
{
    if (effects.redraw) {
        // Invalidating the timer makes paintEvent render at once instead of reusing a frame
        // younger than kFrameMs.
        m_rendered.invalidate(); // the pointer wants its answer drawn now
        update();
    }
    // Rearmed after every event, because any interaction call may set or move the held-move
    // deadline.
    scheduleHeldMove();
    // Effects are moved into the sink. Effects with only a redraw, or nothing at all, are not
    // passed on.
    if (m_sink && (!effects.messages.empty() || effects.cameraChanged))
        m_sink(std::move(effects));
}

void SketchWindow::scheduleHeldMove()
{
    // A running timer is not rearmed, so an earlier deadline already set stays. A deadline already
    // passed fires on the next loop turn, since the delay is clamped to 0.
    if (const std::optional<std::int64_t> due = m_interaction.heldMoveDue())
        if (!m_heldMove->isActive())
            m_heldMove->start(static_cast<int>(std::max<std::int64_t>(0, *due - m_clock.elapsed())));
}

void SketchWindow::resizeEvent(QResizeEvent*)
{
    // Keeps the interaction's view size equal to the window's, which its screen-to-world
    // conversions depend on.
    m_interaction.resize(width(), height());
}

void SketchWindow::mousePressEvent(QMouseEvent* event)
{
    if (windowHandle())
        windowHandle()->requestActivate(); // keys come here once the view was clicked
    setFocus(Qt::MouseFocusReason);
    apply(m_interaction.press(event->localPos(), buttonOf(event->button()), modifiersOf(event->modifiers()), m_clock.elapsed()));
}

void SketchWindow::mouseMoveEvent(QMouseEvent* event)
{
    apply(m_interaction.move(event->localPos(), m_clock.elapsed()));
}

void SketchWindow::mouseReleaseEvent(QMouseEvent* event)
{
    apply(m_interaction.release(event->localPos(), buttonOf(event->button()), modifiersOf(event->modifiers()), m_clock.elapsed()));
}

void SketchWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    apply(m_interaction.doubleClick(event->localPos(), buttonOf(event->button()), modifiersOf(event->modifiers()), m_clock.elapsed()));
}

void SketchWindow::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 in angleDelta, so each notch becomes a step of 1.0 and finer wheels
    // give fractions.
    apply(m_interaction.wheel(event->position(), event->angleDelta().y() / 120.0, modifiersOf(event->modifiers())));
}

void SketchWindow::keyPressEvent(QKeyEvent* event)
{
    if (const std::int32_t code = keyCodeOf(event->key()))
        apply(m_interaction.key(code, modifiersOf(event->modifiers()), true));
}

void SketchWindow::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat sends release and press pairs while a key is held. Dropping the releases keeps
    // the key down for the interaction until it is really released; the repeated presses still
    // reach it.
    if (event->isAutoRepeat())
        return;
    if (const std::int32_t code = keyCodeOf(event->key()))
        apply(m_interaction.key(code, modifiersOf(event->modifiers()), false));
}

std::optional<double> SketchWindow::heightAt(const SceneObject& terrain, double x, double y)
{
    // Only tiles already in m_tiles with an image count, so heights exist only where this window
    // has drawn tiles.
    for (const std::string& path : tilesOf(terrain.text)) {
        const auto found = m_tiles.find(path);
        if (found == m_tiles.end() || found->second.image.isNull())
            continue;
        const Picture& p = found->second;
        // A tile covers x in [minX, maxX) and y in (minY, maxY], so a point on a shared edge
        // belongs to exactly one of two neighbouring tiles.
        if (x < p.minX || x >= p.maxX || y <= p.minY || y > p.maxY)
            continue;
        const int w = p.image.width(), h = p.image.height();
        const int column = std::clamp(static_cast<int>((x - p.minX) / (p.maxX - p.minX) * w), 0, w - 1);
        // Rows are counted down from maxY. Example: minY 0, maxY 100, h 50 and y 99 give row 0; y
        // 1 gives row 49.
        const int row = std::clamp(static_cast<int>((p.maxY - y) / (p.maxY - p.minY) * h), 0, h - 1);
        const float value = p.heights[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(column)];
        // A non-finite height, such as a hole in the tile, is skipped and the next tile is tried.
        if (std::isfinite(value))
            return value;
    }
    return std::nullopt;
}

void SketchWindow::render()
{
    if (m_frame.size() != size())
        m_frame = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    const auto viewerFound = m_scene.viewers().find(m_viewerId);
    const Viewer* viewer = viewerFound != m_scene.viewers().end() ? &viewerFound->second : nullptr;
    // Without a viewer entry for this id, the sketch uses a default camera and background.
    const QColor background = viewer ? backgroundColour(*viewer) : kDefaultBackground;
    m_frame.fill(background);
    // The sketch's own texts (names, the heading lines) stand out from any background.
    const QColor ink = background.lightness() < 128 ? QColor(235, 235, 235) : QColor(20, 20, 20);
    QPainter painter(&m_frame);

    const Camera camera = viewer ? viewer->camera : Camera();
    const ViewTransform view(camera, width(), height());
    auto toScreen = [&](double x, double y) { return view.toScreen(x, y); };
    // World to screen as a painter transform, for pictures.
    const Vec3 c0 = view.toWorld(QPointF(width() / 2.0, height() / 2.0));
    const QPointF o = toScreen(c0[0], c0[1]);
    const QPointF ex = toScreen(c0[0] + 1, c0[1]) - o, ey = toScreen(c0[0], c0[1] + 1) - o;
    const QTransform world(ex.x(), ex.y(), ey.x(), ey.y(), o.x() - ex.x() * c0[0] - ey.x() * c0[1], o.y() - ex.y() * c0[0] - ey.y() * c0[1]);
    auto drawPicture = [&](const QImage& image, double minX, double minY, double maxX, double maxY) {
        // Places image pixel (0, 0) at (minX, maxY) and flips y, so image rows run southward. A
        // 100 by 50 image over x 0..1000 and y 0..500 gets 10 metres per pixel in both directions.
        const QTransform onWorld((maxX - minX) / image.width(), 0, 0, -(maxY - minY) / image.height(), minX, maxY);
        // The image transform is applied first and the world transform after it, because Qt's
        // operator* applies the left factor first.
        painter.setTransform(onWorld * world);
        painter.drawImage(0, 0, image);
        painter.resetTransform();
    };
    // Anchors and line boxes are tested against the window grown by 50 pixels on each side, so
    // symbols and labels at the edge are still drawn.
    const QRectF screen(-50, -50, width() + 100, height() + 100);

    const auto& objects = m_scene.objects();
    auto shown = [&](const SceneObject& object) { return objectShown(m_scene, viewer, object); };

    // Counts what the heading reports as drawn. Every shown terrain, graticule and non-empty point
    // buffer counts, even when none of its tiles or points reach the screen.
    int drawn = 0;
    // Rasters, then terrains, under everything else; a raster over the rasters of lower terrains
    // (the height the program gives an image's terrain puts it above or below the other images).
    for (const SceneObject* next : rastersByHeight(objects, shown)) {
        const SceneObject& object = *next;
        if (!object.raster || !shown(object))
            continue;
        // The raster's file name is the "Filename" member of the JSON in its text. Unreadable JSON
        // gives an empty name, and raster() then returns null.
        const std::string file = QJsonDocument::fromJson(QByteArray::fromStdString(object.text))
                                     .object()
                                     .value(QStringLiteral("Filename"))
                                     .toString()
                                     .toStdString();
        if (const Picture* picture = raster(file)) {
            drawPicture(picture->image, object.raster->minX, object.raster->minY, object.raster->maxX, object.raster->maxY);
            ++drawn;
        }
    }
    for (const auto& [id, object] : objects) {
        if (object.kind != "GridEngineTerrain" || !shown(object))
            continue;
        const ColorMapSpec map = object.colorMap.value_or(ColorMapSpec());
        // An automatic map spans the values of the property the terrain is coloured by.
        const auto derived = object.propertyRanges.find(object.property);
        // Without a derived range for the property, the terrain's zMin and zMax bound the map.
        const double low = derived != object.propertyRanges.end() ? derived->second[0] : object.zMin;
        const double high = derived != object.propertyRanges.end() ? derived->second[1] : object.zMax;
        // The property name is part of the key, so switching the property recolours the tiles even
        // when the map and range are unchanged.
        const std::string colouring = object.property + ":" + colouringKey(map, low, high);
        for (const std::string& path : tilesOf(object.text))
            if (const Picture* picture = tile(path, object.property, colouring, map, low, high))
                drawPicture(picture->image, picture->minX, picture->minY, picture->maxX, picture->maxY);
        ++drawn;
    }

    // A shown graticule: grey lines of round projected metres across the view, each labelled.
    for (const auto& [id, object] : objects) {
        if (object.kind != "Graticule" || !shown(object))
            continue;
        ++drawn;
        // Takes the world box between the window's top-left and bottom-right corners. min and max
        // keep it ordered whichever way the view is turned.
        const Vec3 a = view.toWorld(QPointF(0, 0)), b = view.toWorld(QPointF(width(), height()));
        const double minX = std::min(a[0], b[0]), maxX = std::max(a[0], b[0]);
        const double minY = std::min(a[1], b[1]), maxY = std::max(a[1], b[1]);
        const double span = std::max(maxX - minX, maxY - minY);
        if (!(span > 0) || !std::isfinite(span))
            continue;
        // Aims for about 4 to 10 lines across the view. For a span of 3000, span/4 is 750 and the
        // power of ten below it is 100; 3000/100 is 30, which is over 20, so the step becomes 500.
        // For a span of 1000 the step stays 100.
        double step = std::pow(10.0, std::floor(std::log10(span / 4)));
        if (span / step > 20)
            step *= 5;
        else if (span / step > 10)
            step *= 2;
        painter.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
        // Starts at the first multiple of the step at or above minX. With minX -130 and step 100
        // the first line is at -100.
        for (double x = std::ceil(minX / step) * step; x <= maxX; x += step) {
            const QPointF top = toScreen(x, maxY), bottom = toScreen(x, minY);
            painter.drawLine(top, bottom);
            painter.drawText(top + QPointF(3, 48), QString::number(x, 'f', 0));
        }
        for (double y = std::ceil(minY / step) * step; y <= maxY; y += step) {
            const QPointF left = toScreen(minX, y), right = toScreen(maxX, y);
            painter.drawLine(left, right);
            painter.drawText(left + QPointF(3, -3), QString::number(y, 'f', 0));
        }
    }

    // Point buffers: the newest points, coloured by depth.
    for (const auto& [id, object] : objects) {
        if (object.kind != "PointBuffer" || object.buffer.empty() || !shown(object))
            continue;
        ++drawn;
        const PointColours colours = pointColours(objects, object);
        const ColorMapSpec& map = colours.map;
        const double low = colours.low, high = colours.high;
        // Two by two pixels each, written straight into the frame.
        const std::size_t first = object.buffer.size() > kMaxPointsDrawn ? object.buffer.size() - kMaxPointsDrawn : 0;
        // The painter is ended while the frame's pixels are written directly, then reopened. Its
        // state set before this point, such as pen, brush and hints, starts again from the
        // defaults.
        painter.end();
        const int w = m_frame.width(), h = m_frame.height();
        for (std::size_t n = first; n < object.buffer.size(); ++n) {
            const Vec3& p = object.buffer[n];
            const QPointF at = toScreen(p[0], p[1]);
            // The lower bound is 1 because each point also writes the pixel to its left and the
            // row above it.
            if (!(at.x() >= 1 && at.y() >= 1 && at.x() < w && at.y() < h))
                continue;
            const Rgba c = colourAt(map, p[2], low, high);
            // Points whose map colour has no alpha are left out entirely.
            if (c[3] <= 0)
                continue;
            // Forces full alpha, matching the frame's RGB32 format.
            const QRgb rgb = toRgb(c) | 0xFF000000u;
            const int x = static_cast<int>(at.x()), y = static_cast<int>(at.y());
            for (int row = y - 1; row <= y; ++row) {
                auto* line = reinterpret_cast<QRgb*>(m_frame.scanLine(row));
                line[x - 1] = rgb;
                line[x] = rgb;
            }
        }
        painter.begin(&m_frame);
    }

    // Thousands of objects are drawn without smoothing.
    painter.setRenderHint(QPainter::Antialiasing, objects.size() < 2000);
    std::vector<const SceneObject*> overlays, legends;
    // Plans over the rest: a planned line on a surveyed line is drawn over its ship track.
    std::vector<const SceneObject*> drawOrder;
    drawOrder.reserve(objects.size());
    // Two passes over the map: all objects outside the "Planning" layer first, then those in it,
    // each pass in id order. Later objects paint over earlier ones.
    for (const bool planning : {false, true})
        for (const auto& entry : objects)
            if ((entry.second.layer == "Planning") == planning)
                drawOrder.push_back(&entry.second);
    for (const SceneObject* next : drawOrder) {
        const SceneObject& object = *next;
        const std::uint64_t id = object.id;
        // These kinds were drawn in the layers above and are skipped here.
        if (object.kind == "RasterSource" || object.kind == "GridEngineTerrain" || object.kind == "PointBuffer"
            || object.kind == "Graticule" || !shown(object))
            continue;
        if (object.kind == "OverlayLabel") {
            // Overlay labels and legends are collected and drawn after everything else and the
            // centre cross, so they stay on top.
            overlays.push_back(&object);
            continue;
        }
        if (object.kind == "Legend") {
            legends.push_back(&object);
            continue;
        }
        // The anchor is the object's placement as worldFrame resolves it, including any parent.
        const WorldFrame frame = worldFrame(m_scene, object);
        const QPointF anchor = toScreen(frame.x, frame.y);
        // Only top-level objects in the vessel range are drawn as vessels; a vessel id with a
        // parent goes through the ordinary drawing below.
        if (id >= kFirstVesselId && id <= kLastVesselId && !object.parent) {
            // One vessel per slot of ids: the symbol (the slot's first id, turned to the heading)
            // where it is shown, else the anchor (the next id, never turned); named as the
            // program named either, else by the slot.
            const std::uint64_t slot = id - (id - kFirstVesselId) % kVesselIdsPerSlot;
            if (id != slot) {
                const auto symbol = objects.find(slot);
                if (symbol != objects.end() && !symbol->second.parent && shown(symbol->second))
                    continue;
            }
            std::string name = object.name;
            // The name is the object's own, else the slot's, else the next id's, whichever comes
            // first and is not empty.
            for (const std::uint64_t part : {slot, slot + 1}) {
                const auto named = objects.find(part);
                if (name.empty() && named != objects.end())
                    name = named->second.name;
            }
            // The visibility test comes after the name lookup but before anything is drawn or
            // counted.
            if (!screen.contains(anchor))
                continue;
            ++drawn;
            // A vessel: a bow-first triangle along its heading, turned with the view (whatever
            // the program made the symbol of: a marker, a hull outline or a model).
            painter.save();
            painter.translate(anchor);
            // The hull is turned by the vessel's yaw less the view's, in radians converted to
            // degrees, negated for the screen's downward y.
            painter.rotate(-(frame.yaw - view.yaw()) * 180.0 / 3.14159265358979323846);
            QPolygonF hull;
            // The bow is the point 14 pixels up, before the rotation is applied.
            hull << QPointF(0, -14) << QPointF(7, 8) << QPointF(0, 4) << QPointF(-7, 8);
            // In the colour the program gave the symbol (the anchor's when it has none).
            std::optional<Rgba> colour;
            // Takes the colour of the slot's object if it has one, else that of the next id.
            // penColour falls back to kVesselColour when neither does.
            for (const std::uint64_t part : {slot, slot + 1})
                if (const auto coloured = objects.find(part); !colour && coloured != objects.end())
                    colour = coloured->second.colour;
            painter.setPen(QPen(QColor(20, 20, 20), 1.5));
            painter.setBrush(penColour(colour, kVesselColour));
            painter.drawPolygon(hull);
            painter.restore();
            painter.setPen(ink);
            // With no name found, the slot's number is shown, for example "41000".
            painter.drawText(anchor + QPointF(10, -8), QString::fromStdString(name.empty() ? std::to_string(slot) : name));
            continue;
        }
        if (object.points.size() >= 2) {
            QPainterPath path;
            // forEachStripPoint says which points begin a new strip, so separate strips are not
            // joined by a line.
            forEachStripPoint(object, [&, &object = object](std::size_t index, bool startsStrip) {
                const Vec3 w = frame.apply(object.points[index], object.scale);
                const QPointF point = toScreen(w[0], w[1]);
                if (startsStrip)
                    path.moveTo(point);
                else
                    path.lineTo(point);
            });
            // (A level or upright line has a bounding box of no height or width.)
            if (!path.controlPointRect().adjusted(-1, -1, 1, 1).intersects(screen))
                continue;
            ++drawn;
            // Line widths outside 1 to 8 pixels are clamped.
            const double width = std::clamp(object.lineWidth, 1.0, 8.0);
            painter.setBrush(Qt::NoBrush);
            // A two-pixel-wider dark pen is drawn first, and the coloured line on top of it leaves
            // a one-pixel dark edge on each side.
            if (Scene::isOwn(object.id)) {
                // The server's own line (measuring, drawing): cased so that any colour shows.
                painter.setPen(QPen(QColor(20, 20, 20), width + 2));
                painter.drawPath(path);
            }
            painter.setPen(QPen(penColour(object.colour, QColor(30, 70, 160)), width));
            painter.drawPath(path);
            // The object's text takes precedence over its user-object name.
            const std::string& text = !object.text.empty() ? object.text : userObjectName(object);
            if (!text.empty()) {
                painter.setPen(ink);
                // The label goes at the middle of the path's length, offset 6 pixels right and up.
                painter.drawText(path.pointAtPercent(0.5) + QPointF(6, -6), QString::fromStdString(text));
            }
            continue;
        }
        if (!screen.contains(anchor))
            continue;
        ++drawn;
        if (!object.text.empty() && object.kind == "Label") {
            QFont font = painter.font();
            // The label size is scaled by 0.7 and kept between 8 and 28 pixels. A size of 20 gives
            // 14 pixels.
            font.setPixelSize(static_cast<int>(std::clamp(object.label.size * 0.7, 8.0, 28.0)));
            painter.setFont(font);
            const QString text = QString::fromStdString(object.text);
            QRectF box = painter.fontMetrics().boundingRect(text);
            // The text box sits above and to the right of the anchor, 4 pixels off in each
            // direction.
            box.moveBottomLeft(anchor + QPointF(4, -4));
            if (object.label.withBackground)
                painter.fillRect(box.adjusted(-2, -1, 2, 1), toQColor(object.label.background));
            drawOutlinedText(painter, box, Qt::AlignLeft | Qt::AlignVCenter, text, object.label);
            // The painter's font is reset, so the next object's text does not inherit this size.
            painter.setFont(QFont());
            painter.drawEllipse(anchor, 2, 2);
        } else if (object.colour) {
            // A marker in its own colour (vertex and user markers, selections).
            painter.setPen(QPen(QColor(20, 20, 20), 1));
            painter.setBrush(penColour(object.colour, Qt::gray));
            painter.drawRect(QRectF(anchor - QPointF(4, 4), QSizeF(8, 8)));
            if (const std::string& name = userObjectName(object); !name.empty()) {
                painter.setPen(ink);
                painter.drawText(anchor + QPointF(8, 4), QString::fromStdString(name));
            }
        } else {
            // Objects with no label text and no colour fall back to an orange dot labelled with
            // their kind and id.
            painter.setPen(QPen(QColor(150, 60, 20), 1));
            painter.setBrush(QColor(240, 160, 60));
            painter.drawEllipse(anchor, 4, 4);
            painter.setPen(QColor(90, 90, 90));
            painter.drawText(anchor + QPointF(6, 4), QStringLiteral("%1 %2").arg(QString::fromStdString(object.kind)).arg(id));
        }
    }

    // A red cross at the camera's position, drawn above all scene objects.
    const QPointF centre = toScreen(camera.position[0], camera.position[1]);
    painter.setPen(QPen(QColor(200, 30, 30), 1.5));
    painter.drawLine(centre + QPointF(-8, 0), centre + QPointF(8, 0));
    painter.drawLine(centre + QPointF(0, -8), centre + QPointF(0, 8));

    // Legends: a colour bar of the source's map, top the high end, with the texts as sent.
    int right = width() - 12;
    for (const SceneObject* object : legends) {
        const LegendSpec& legend = *object->legend;
        const auto source = objects.find(legend.source);
        // A legend whose source is missing or has no colour map is skipped and takes no space.
        if (source == objects.end() || !source->second.colorMap)
            continue;
        const SceneObject& s = source->second;
        ColorMapSpec map = *s.colorMap;
        double low = s.zMin, high = s.zMax;
        // A point buffer's colours come from pointColours, as when its points are drawn, so the
        // bar matches them.
        if (s.kind == "PointBuffer") {
            const PointColours colours = pointColours(objects, s);
            map = colours.map, low = colours.low, high = colours.high;
        }
        // The bar spans the map's fixed min and max unless the map sets its range automatically,
        // in which case it spans the source's low and high.
        const double lo = map.autoRange ? low : map.min, hi = map.autoRange ? high : map.max;
        // The value texts go through the legend's negate and scale. With negate on and valueScale
        // 1, a high of 50 is shown as -50.0.
        auto shownValue = [&](double v) { return (legend.negate ? -v : v) * legend.valueScale; };
        const int barHeight = std::clamp(height() / 3, 60, 240);
        const QString unit = QString::fromStdString(legend.unit);
        const QString top = QString::number(shownValue(hi), 'f', 1) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
        const QString bottom = QString::number(shownValue(lo), 'f', 1) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
        const QString title = QString::fromStdString(legend.title);
        const QFontMetrics metrics = painter.fontMetrics();
        // The title may be 22 pixels wider than the value texts before it widens the box, because
        // it starts at the box's left edge rather than to the right of the bar.
        const int textWidth = std::max({metrics.horizontalAdvance(top), metrics.horizontalAdvance(bottom), metrics.horizontalAdvance(title) - 22});
        const QRect box(right - (textWidth + 36), 50, textWidth + 36, barHeight + 2 * metrics.height() + 12);
        painter.fillRect(box, toQColor(legend.background));
        const QRect bar(box.left() + 6, box.top() + metrics.height() + 6, 18, barHeight);
        for (int y = 0; y < bar.height(); ++y) {
            // Row y shows the value at that row's centre, counting from hi at the top. With lo 0,
            // hi 100 and 100 rows, row 0 shows 99.5 and row 99 shows 0.5.
            const double v = hi - (hi - lo) * (y + 0.5) / bar.height();
            painter.fillRect(QRect(bar.left(), bar.top() + y, bar.width(), 1), toQColor(colourAt(map, v, low, high)));
        }
        painter.setPen(penColour(legend.text, QColor(20, 20, 20)));
        painter.drawText(QPoint(box.left() + 6, box.top() + metrics.ascent() + 3), title);
        painter.drawText(QPoint(bar.right() + 6, bar.top() + metrics.ascent() / 2), top);
        painter.drawText(QPoint(bar.right() + 6, bar.bottom() + metrics.ascent() / 2), bottom);
        // Only the frame: a marker drawn before left its fill as the brush.
        painter.setPen(QColor(20, 20, 20));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bar);
        right = box.left() - 8;
    }

    // Overlay labels at their pixel places (the mode label among them); one that would cover
    // another goes above it.
    std::vector<QRectF> placed;
    for (const SceneObject* object : overlays) {
        if (object->text.empty() || !object->overlayAt)
            continue;
        QFont font = painter.font();
        font.setPixelSize(static_cast<int>(std::clamp(object->label.size, 8.0, 28.0)));
        painter.setFont(font);
        const QString text = QString::fromStdString(object->text);
        QRectF box = painter.fontMetrics().boundingRect(text).adjusted(-4, -2, 4, 2);
        box.moveTopLeft(QPointF((*object->overlayAt)[0], (*object->overlayAt)[1]));
        // A box that overlaps one already placed is moved up by its own height plus 2 pixels, for
        // at most 8 tries. After that it is placed even if it still overlaps.
        for (int tries = 0; tries < 8 && std::any_of(placed.begin(), placed.end(), [&](const QRectF& r) { return r.intersects(box); }); ++tries)
            box.translate(0, -box.height() - 2);
        placed.push_back(box);
        if (object->label.withBackground)
            painter.fillRect(box, toQColor(object->label.background));
        drawOutlinedText(painter, box, Qt::AlignCenter, text, object->label);
        painter.setFont(QFont());
    }

    painter.setPen(ink);
    // The heading is drawn last, over everything. A camera without a positive viewport height is
    // reported as 1000 m high.
    painter.drawText(QRectF(8, 6, width() - 16, 40), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Viewer stand-in: top-down sketch\n"
                                    "viewer %1, centre %2 / %3, %4 m high, %5 objects drawn")
                         .arg(m_viewerId)
                         .arg(camera.position[0], 0, 'f', 1)
                         .arg(camera.position[1], 0, 'f', 1)
                         .arg(camera.viewportHeight > 0 ? camera.viewportHeight : 1000.0, 0, 'f', 1)
                         .arg(drawn));
}

} // namespace orlex_standin
