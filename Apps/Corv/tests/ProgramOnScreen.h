// For tests that run the main window in their own process and look at it on the X screen: where
// a window of another process lies on the screen, and whether a window manager runs.
#pragma once

#include "platform/paths.h"
#include "test_scratch.h"

#include <QCoreApplication>
#include <QDir>
#include <QRect>
#include <QWidget>
#include <QX11Info>

#include <X11/Xlib.h>

#include "test_window_manager.h"

namespace corvtest {

// Where a window of another process lies on the screen.
inline QRect screenRect(WId window)
{
    Display* display = QX11Info::display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, static_cast<Window>(window), &attributes))
        return QRect();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, static_cast<Window>(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

// Whether a window manager has taken this program's screen.
inline bool windowManagerRuns()
{
    return windowManagerRuns(QX11Info::display());
}

} // namespace corvtest
