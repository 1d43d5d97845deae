// Whether a window manager has taken an X screen; for tests that start one of their own. A window
// shown while the manager is still starting can be left unmapped for good, so wait for this first.
// Tests that include it link X11; include it after gtest and Qt (Xlib's macros clash with them).
#pragma once

#include <X11/Xlib.h>

namespace corvtest {

// The manager names its check window on the root once it has taken the screen.
inline bool windowManagerRuns(Display* display)
{
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && count == 1;
}

} // namespace corvtest
