// Under X11 the stand-in puts exactly one child window into the window it is given, draws its
// sketch there, and takes it away again with the viewer.
#include "client_bytes.h"

#include "orlex_standin/control.h"
#include "platform/pipes.h"
#include "platform/socket_io.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <X11/Xlib.h>

using namespace std::chrono_literals;
using clientbytes::Bytes;
using clientbytes::message;

namespace {

// Child windows of an X window (Xlib stays inside this file).
int childCount(unsigned long window)
{
    // Each call opens and closes its own display connection, so the count shows the server's state
    // at that moment; returning -1 on a failed connection or query keeps a failure apart from a
    // window with no children.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status ok = XQueryTree(display, window, &root, &parent, &children, &count);
    // XQueryTree allocates the child list, which is freed whether or not the query succeeded; only
    // the count is used.
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return ok ? static_cast<int>(count) : -1;
}

// The size of the first child of an X window, or an empty size.
QSize firstChildSize(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return QSize();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    QSize size;
    // Only the first child is measured; with no children or a failed attribute query the size
    // stays empty, and an empty size never equals the expected sizes.
    if (XQueryTree(display, window, &root, &parent, &children, &count) && count > 0) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[0], &attributes))
            size = QSize(attributes.width, attributes.height);
    }
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return size;
}

// Reads until count bytes have arrived or ten seconds have passed in total; a short result after a
// timeout or a failed read makes the caller's byte comparison fail instead of blocking the test.
QByteArray readExactly(int fd, int count)
{
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + 10000ms;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each read asks only for the bytes still missing, so it cannot take the start of a later
        // message; the time left is recomputed on every pass, so several partial reads share one
        // ten-second budget.
        if (left.count() <= 0 || platform::readAvailable(fd, got, left, static_cast<std::size_t>(count - got.size())).status
                                     != platform::IoStatus::Ok)
            break;
    }
    return got;
}


// Pointer input as a person gives it, through the XTest extension.
bool xdotool(const QStringList& arguments)
{
    // Returns true only on exit code 0; if xdotool cannot be started the call returns nonzero, and
    // the pointer steps fail their ASSERT.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Field 'id' of the last level of a logged struct.
QJsonValue fieldOf(const QJsonObject& structJson, int id)
{
    const QJsonArray levels = structJson.value(QStringLiteral("levels")).toArray();
    for (const QJsonValue& f : levels.last().toArray())
        if (f.toObject().value(QStringLiteral("id")).toInt() == id)
            return f.toObject().value(QStringLiteral("v"));
    return QJsonValue();
}

// The CreateViewerMessage of a client with its native window and configuration.
QByteArray createViewer(unsigned long handle, const std::vector<const char*>& settings)
{
    Bytes body;
    body.hex("01 01 31");
    // The handle is written as a zigzag varint: a left shift by one is the zigzag form of a
    // non-negative value, then seven bits go out per byte, low group first, with 0x80 set on every
    // byte but the last. For handle 100 the zigzag value is 200, which gives 0xC8 and then 0x01.
    for (quint64 zigzag = static_cast<quint64>(handle) << 1; ; zigzag >>= 7) {
        if (zigzag < 0x80) {
            body.raw(QByteArray(1, static_cast<char>(zigzag)));
            break;
        }
        body.raw(QByteArray(1, static_cast<char>((zigzag & 0x7f) | 0x80)));
    }
    // This byte is the number of key/value pairs, half the number of strings, so settings must
    // alternate keys and values; the six strings in the pointer test give 3.
    body.hex("4D 09 09").raw(QByteArray(1, static_cast<char>(settings.size() / 2)));
    for (const char* text : settings)
        body.text(text);
    return message("CreateViewerMessage", body.hex("00"));
}

// Polls the condition for up to ten seconds, letting Qt process events for at most 50 ms between
// polls so the host window can be mapped and repainted meanwhile.
bool waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

TEST(StandinWindow, OneChildWindowLivesInTheHostWindowWithTheViewer)
{
    // The Xlib helpers treat winId() as an X window id, which holds only on the xcb platform.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget host;
    host.setWindowTitle(QStringLiteral("host"));
    host.resize(640, 480);
    host.show();
    const unsigned long handle = host.winId();
    ASSERT_TRUE(waitUntil([&] { return host.isVisible(); }));
    ASSERT_EQ(childCount(handle), 0);

    orlex_standin::StandinProcess::Options options;
    options.pipeName = QStringLiteral("window");
    orlex_standin::StandinProcess server(options);
    ASSERT_TRUE(server.start()) << server.process().errorString().toStdString();
    // Requests go to the pipe named by options.pipeName, and replies come back on the one with
    // "Out" appended.
    platform::UniqueFd toServer = platform::connectPipe(options.pipeName);
    platform::UniqueFd fromServer = platform::connectPipe(options.pipeName + QStringLiteral("Out"));
    ASSERT_TRUE(toServer.valid() && fromServer.valid());

    Bytes handleVarint;
    // Builds the same zigzag varint as createViewer, here for a viewer message that carries no
    // settings.
    for (quint64 zigzag = static_cast<quint64>(handle) << 1; ; zigzag >>= 7) {
        if (zigzag < 0x80) {
            handleVarint.raw(QByteArray(1, static_cast<char>(zigzag)));
            break;
        }
        handleVarint.raw(QByteArray(1, static_cast<char>((zigzag & 0x7f) | 0x80)));
    }
    const QByteArray requests = clientbytes::versionMessage()
                                + message("CreateViewerMessage", Bytes().hex("01 01 31").raw(handleVarint).hex("00"))
                                + message("CreateCubeMessage", Bytes().hex("01 06 05 8A 08").f64(100).hex("28").f64(50)
                                                                   .hex("00 AA 00 CA 06 00 CA 0A AA 2A 00 00 00 CA 0B 00 01 00"));
    ASSERT_EQ(platform::writeAll(toServer.get(), requests.constData(), requests.size()).status, platform::IoStatus::Ok);
    const QByteArray created = message("ViewerCreatedMessage", Bytes().hex("01 01 00"));
    // Only the confirmation's length is read, so no later output is consumed by this step.
    ASSERT_EQ(readExactly(fromServer.get(), created.size()).toHex(' '), created.toHex(' '));
    EXPECT_EQ(childCount(handle), 1); // there as soon as the confirmation is

    // The sketch's background shows inside the host window.
    const QColor sketch(236, 240, 244);
    // The colour is sampled five pixels in from the bottom-right corner of the host window and
    // polled, because drawing may come after the confirmation.
    const bool drawn = waitUntil([&] {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(handle).toImage();
        return !image.isNull() && image.pixelColor(image.width() - 5, image.height() - 5) == sketch;
    });
    // When ORLEX_STANDIN_SCREENSHOT names a path, the whole screen is saved there after the wait,
    // whether or not the sketch was found.
    const QString shot = qEnvironmentVariable("ORLEX_STANDIN_SCREENSHOT");
    if (!shot.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    EXPECT_TRUE(drawn);

    // The window follows the size the client reports.
    EXPECT_EQ(firstChildSize(handle), QSize(640, 480));
    const QByteArray resize = message("ResizeViewerMessage", Bytes().hex("01 01 30 D8 04 50 90 03 00"));
    ASSERT_EQ(platform::writeAll(toServer.get(), resize.constData(), resize.size()).status, platform::IoStatus::Ok);
    // The child is polled until it reaches 300 by 200, because the resize has no reply to wait
    // for.
    EXPECT_TRUE(waitUntil([&] { return firstChildSize(handle) == QSize(300, 200); }));

    const QByteArray destroy = message("DestroyViewerMessage", Bytes().hex("01 01 00"));
    ASSERT_EQ(platform::writeAll(toServer.get(), destroy.constData(), destroy.size()).status, platform::IoStatus::Ok);
    const QByteArray destroyed = message("ViewerDestroyedMessage", Bytes().hex("01 01 00"));
    ASSERT_EQ(readExactly(fromServer.get(), destroyed.size()).toHex(' '), destroyed.toHex(' '));
    // Checked right after the destroy confirmation, without polling, so the child must be gone by
    // the time that reply arrives.
    EXPECT_EQ(childCount(handle), 0);
}

TEST(StandinWindow, PointerOnTheSketchBecomesTheViewersEvents)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget host;
    host.resize(400, 300);
    host.move(0, 0);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return host.isVisible(); }));

    orlex_standin::StandinProcess::Options options;
    options.pipeName = QStringLiteral("pointer");
    orlex_standin::StandinProcess server(options);
    ASSERT_TRUE(server.start()) << server.process().errorString().toStdString();
    platform::UniqueFd toServer = platform::connectPipe(options.pipeName);
    platform::UniqueFd fromServer = platform::connectPipe(options.pipeName + QStringLiteral("Out"));
    ASSERT_TRUE(toServer.valid() && fromServer.valid());
    orlex_standin::StandinControl control;
    ASSERT_TRUE(control.connectTo(server.controlPath()));

    // Camera at (0, 0), 1000 m in view over 300 pixels.
    const QByteArray requests = clientbytes::versionMessage()
        + createViewer(host.winId(), {"ContextMenuEnabled", "true", "NotifyMouseMove", "true",
                                      "NotifyMouseMoveMinIntervalMs", "0"});
    ASSERT_EQ(platform::writeAll(toServer.get(), requests.constData(), requests.size()).status, platform::IoStatus::Ok);
    // This test waits on the control log and leaves the output pipe unread.
    ASSERT_TRUE(control.waitFor(QStringLiteral("out"), orlex_standin::coreType("ViewerCreatedMessage")));
    const QColor sketch(236, 240, 244);
    // As in the first test, pointer input starts only once the sketch shows.
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
        return !image.isNull() && image.pixelColor(image.width() - 5, image.height() - 5) == sketch;
    }));

    // 30 pixels right of and above the centre: 100 m east and north.
    const QPoint centre = host.mapToGlobal(QPoint(200, 150));
    // With 1000 m over 300 pixels, each pixel is 10/3 m, so 30 pixels give the expected 100 m; the
    // 2 m tolerance allows about 0.6 pixel.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x() + 30), QString::number(centre.y() - 30)}));
    const auto moved = control.waitFor(QStringLiteral("out"), orlex_standin::coreType("MouseMovedMessage"));
    ASSERT_TRUE(moved);
    // The point is the first element of field 1 in the last level of the body; fields 0 and 1 of
    // that point are compared with east and north.
    const QJsonObject at = fieldOf(moved->value(QStringLiteral("body")).toObject(), 1).toArray().first().toObject();
    EXPECT_NEAR(fieldOf(at, 0).toDouble(), 100, 2);
    EXPECT_NEAR(fieldOf(at, 1).toDouble(), 100, 2);

    // In xdotool, button 1 is the left button and 3 the right; both clicks happen where the move
    // left the cursor.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(control.waitFor(QStringLiteral("out"), orlex_standin::coreType("ObjectPickedMessage")));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    EXPECT_TRUE(control.waitFor(QStringLiteral("out"), orlex_standin::coreType("ShowContextMenuMessage")));

    // A drag 60 pixels to the right pans the camera 200 m west, and the log says so.
    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove_relative"),
                         QStringLiteral("--"), QStringLiteral("60"), QStringLiteral("0"), QStringLiteral("mouseup"),
                         QStringLiteral("1")}));
    EXPECT_TRUE(control.waitFor(QStringLiteral("event"), QString(), 0, 10000,
                                QStringLiteral("viewer 0: camera centre -200.0 / 0.0, 1000.0 m high")));
    // A full-screen image is always saved into the CORV_TEST_SCRATCH folder as a record of the
    // final state.
    QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("CORV_TEST_SCRATCH") + QStringLiteral("/pointer.png"));
}

} // namespace
