// Bringing another program's window to the front.
#pragma once

#include <QtGlobal>

#include <vector>

namespace platform {

// Raises and activates a visible top-level window of one of these processes, through the window
// manager where there is one (on X11 the window's _NET_WM_PID names its process). False when none
// of them has such a window, or on platforms without one (offscreen).
bool raiseWindowOf(const std::vector<qint64>& processes);

} // namespace platform
