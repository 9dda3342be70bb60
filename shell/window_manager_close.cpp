/*
 * Picks out of the native xcb events the client message with which a window manager asks a window
 * to close, and tells which window it is.
 */
#include "shell/window_manager_close.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

struct CloseAtoms {
  Atom protocols = None;
  Atom deleteWindow = None;
};

// Interned once, on Qt's own display connection; none without one.
const CloseAtoms& Atoms() {
  // The first call's result is kept for good, None included, so that call must come after the
  // QGuiApplication exists.
  static const CloseAtoms atoms = [] {
    CloseAtoms found;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (Display* display = x11 ? x11->display() : nullptr) {
      found.protocols = XInternAtom(display, "WM_PROTOCOLS", True);
      found.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", True);
    }
    return found;
  }();
  return atoms;
}

}  // namespace

bool IsWindowManagerClose(const QByteArray& eventType, const void* message, unsigned long& window) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent through SendEvent: 161 & 0x7f gives 33,
  // XCB_CLIENT_MESSAGE.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const CloseAtoms& atoms = Atoms();
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  // Without the None test, a message of type 0 would match atoms that were not found.
  if (atoms.protocols == None || client->format != 32 || client->type != atoms.protocols ||
      client->data.data32[0] != atoms.deleteWindow) {
    return false;
  }
  // Set on a match only; otherwise the caller's value stays.
  window = client->window;
  return true;
}
