// The window manager's request to close a window, among the X events Qt receives.
#pragma once

#include <QByteArray>

// Whether the native event (as a native event filter gets it) is the window manager's request to
// close a window (WM_DELETE_WINDOW); window receives that window's X id. Never on another platform.
bool IsWindowManagerClose(const QByteArray& eventType, const void* message, unsigned long& window);
