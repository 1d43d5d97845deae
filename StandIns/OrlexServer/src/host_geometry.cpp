/*
 * Asks the X server directly, over the xcb connection Qt holds, for a window's size, whether it
 * exists, or a resize that sends only width and height. It also installs native event filters that
 * swallow BadWindow and BadDrawable errors. Each public function first checks that Qt runs on X11
 * and otherwise returns a neutral result. Both filters use windowOfError to find the window an
 * error names. WindowErrorFilter matches one window, for a time or for an owner's life;
 * ForeignWindowErrorFilter matches any window outside this client's range of resource ids.
 */
#include "host_geometry.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace orlex_standin {

namespace {

// xcb allocates its replies and errors with malloc, so the unique_ptrs below release them with
// std::free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The window a BadWindow or BadDrawable error names; nothing for any other event.
std::optional<xcb_window_t> windowOfError(const QByteArray& eventType, const void* message)
{
    // Only Qt's xcb events carry an xcb_generic_event_t, so events from any other native source
    // are never matched.
    if (eventType != "xcb_generic_event_t")
        return std::nullopt;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // In xcb, a response_type of zero marks an error rather than an event or a reply.
    if (event->response_type != 0)
        return std::nullopt;
    const auto* error = static_cast<const xcb_generic_error_t*>(message);
    // XCB_WINDOW and XCB_DRAWABLE here are the error codes of BadWindow and BadDrawable.
    if (error->error_code != XCB_WINDOW && error->error_code != XCB_DRAWABLE)
        return std::nullopt;
    return error->resource_id;
}

// Swallows the BadWindow and BadDrawable errors naming one window, until its timer ends it or
// for as long as its parent lives.
class WindowErrorFilter : public QObject, public QAbstractNativeEventFilter {
public:
    WindowErrorFilter(xcb_window_t window, int timeoutMs, QObject* parent) : QObject(parent), m_window(window)
    {
        // Installing in the constructor and removing in the destructor ties the filtering to the
        // object's life.
        QCoreApplication::instance()->installNativeEventFilter(this);
        // A negative timeout leaves the ending to the parent. Otherwise deleteLater runs after
        // timeoutMs, and the destructor removes the filter.
        if (timeoutMs >= 0)
            QTimer::singleShot(timeoutMs, this, [this] { deleteLater(); });
    }
    ~WindowErrorFilter() override
    {
        // The application may already be gone when a filter with a parent is destroyed, hence the
        // check.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        const std::optional<xcb_window_t> window = windowOfError(eventType, message);
        // Returning true tells Qt the event was handled, so the error is dropped.
        return window && *window == m_window;
    }

private:
    xcb_window_t m_window;
};

// Swallows the BadWindow and BadDrawable errors naming a window of another client: the client's
// windows, ours held in one of them, can go at any time.
class ForeignWindowErrorFilter : public QAbstractNativeEventFilter {
public:
    explicit ForeignWindowErrorFilter(xcb_connection_t* connection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        // The server gives this client ids whose bits outside the mask equal the base. Example:
        // with base 0x04000000 and mask 0x001FFFFF, the id 0x04000123 masks to the base and is
        // ours, while 0x02A00005 masks to 0x02A00000 and is foreign.
        m_base = setup->resource_id_base;
        m_mask = setup->resource_id_mask;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        const std::optional<xcb_window_t> window = windowOfError(eventType, message);
        return window && (*window & ~m_mask) != m_base;
    }

private:
    std::uint32_t m_base = 0;
    std::uint32_t m_mask = 0;
};

} // namespace

QSize hostWindowSize(WId window)
{
    if (!QX11Info::isPlatformX11())
        return QSize();
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(connection, static_cast<xcb_drawable_t>(window));
    // With a null error pointer, xcb queues any error for this request as an event, where the
    // filters above can see it.
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> reply(xcb_get_geometry_reply(connection, cookie, nullptr));
    // A bad handle gives no reply, and the empty size tells callers that the window could not be
    // asked.
    if (!reply)
        return QSize();
    return QSize(reply->width, reply->height);
}

bool windowExists(WId window)
{
    if (!QX11Info::isPlatformX11())
        return true;
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_get_window_attributes_cookie_t cookie =
        xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window));
    xcb_generic_error_t* rawError = nullptr;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> reply(
        xcb_get_window_attributes_reply(connection, cookie, &rawError));
    const std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(rawError);
    return reply != nullptr;
}

bool resizeInPlace(WId window, const QSize& size)
{
    if (!QX11Info::isPlatformX11() || window == 0 || size.isEmpty())
        return false;
    // The size comes from the client: X takes at most 32767 each way.
    const QSize bounded = size.boundedTo(QSize(32767, 32767));
    // The values go in mask-bit order: width before height.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(bounded.width()), static_cast<std::uint32_t>(bounded.height())};
    // Only width and height are in the mask, so the window keeps the position the server holds for
    // it.
    xcb_configure_window(QX11Info::connection(), static_cast<xcb_window_t>(window),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // Flushing sends the request at once, instead of when Qt next flushes the connection.
    xcb_flush(QX11Info::connection());
    return true;
}

void ignoreWindowErrors(WId window, int timeoutMs)
{
    if (!QX11Info::isPlatformX11() || window == 0)
        return;
    // With no parent, the filter ends only through its own timer.
    new WindowErrorFilter(static_cast<xcb_window_t>(window), timeoutMs, nullptr);
}

void ignoreWindowErrorsWhile(WId window, QObject* owner)
{
    if (!QX11Info::isPlatformX11() || window == 0)
        return;
    // A timeout of -1 starts no timer, so the owner's destruction is what deletes the filter.
    new WindowErrorFilter(static_cast<xcb_window_t>(window), -1, owner);
}

void ignoreForeignWindowErrors()
{
    if (!QX11Info::isPlatformX11())
        return;
    // Function-local statics create and install the filter once, on the first call, and keep it
    // for the rest of the program.
    static ForeignWindowErrorFilter filter(QX11Info::connection());
    static const bool installed = [] {
        QCoreApplication::instance()->installNativeEventFilter(&filter);
        return true;
    }();
    (void)installed;
}

} // namespace orlex_standin
