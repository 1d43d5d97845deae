#include "platform/window_raise.h"

#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property; empty when it has none of that type.
std::vector<uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    if (property == XCB_ATOM_NONE)
        return values;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 65536), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return values;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    return values;
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    const Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

bool raiseWindowOf(const std::vector<qint64>& processes)
{
    if (processes.empty() || !QX11Info::isPlatformX11())
        return false;
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_window_t root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const xcb_atom_t activeAtom = atom(connection, "_NET_ACTIVE_WINDOW");
    // The window manager's list of the windows it manages; without one, the root's children.
    std::vector<uint32_t> windows = cardinals(connection, root, atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    const bool managed = !windows.empty();
    if (!managed) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    // The top-most shown window of those processes; else, where a window manager keeps them, a
    // hidden one (minimised), which activating brings back.
    xcb_window_t found = XCB_WINDOW_NONE;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const std::vector<uint32_t> pid = cardinals(connection, *it, pidAtom, XCB_ATOM_CARDINAL);
        if (pid.empty() || std::find(processes.begin(), processes.end(), qint64(pid.front())) == processes.end())
            continue;
        if (viewable(connection, *it)) {
            found = *it;
            break;
        }
        if (managed && found == XCB_WINDOW_NONE)
            found = *it;
    }
    if (found == XCB_WINDOW_NONE)
        return false;
    if (managed && activeAtom != XCB_ATOM_NONE) {
        // Asked of the window manager as a pager asks (source 2): done for the operator's own
        // action, whatever the window had last seen of the keyboard.
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = found;
        event.type = activeAtom;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, found, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, found, XCB_CURRENT_TIME);
    }
    xcb_flush(connection);
    return true;
}

} // namespace platform
