/*
 * Reads the keyboard's lock lights over its own Xlib connection and turns them into labels for
 * display. States set for testing come first; failing those, the X server is asked only when Qt
 * runs on xcb, and otherwise default states are returned.
 */
#include "shell/lock_keys.h"

#include "res/command_ids.h"
#include "res/strings.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

// An empty optional means the real keyboard is read.
std::optional<LockKeyStates>& TestStates() {
  static std::optional<LockKeyStates> states;
  return states;
}

// A display connection of our own, opened once and kept for the program's life: Qt talks
// to the server through xcb and offers no Xlib handle.
Display* KeyboardDisplay() {
  // Runs once, so a failed open is remembered as null and not tried again.
  static Display* const display = [] {
    Display* opened = XOpenDisplay(nullptr);
    if (opened != nullptr) {
      int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
      // The version numbers go in as the library's and come back as the server's. Without the
      // extension the connection is of no use, so it is closed and callers need only test for
      // null.
      if (!XkbQueryExtension(opened, &opcode, &event, &error, &major, &minor)) {
        XCloseDisplay(opened);
        opened = nullptr;
      }
    }
    return opened;
  }();
  return display;
}

// Whether the named indicator is lit; a keyboard without that indicator counts as off.
bool IndicatorOn(Display* display, const char* name) {
  // True asks for an existing atom only: a name the server has never seen gives None instead of
  // being created.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) {
    return false;
  }
  int index = 0;
  Bool on = False;
  Bool real = False;
  // An indicator without a real light behind it also counts as off.
  if (!XkbGetNamedIndicator(display, atom, &index, &on, nullptr, &real) || !real) {
    return false;
  }
  return on != False;
}

LockKeyStates ReadX11States() {
  Display* display = KeyboardDisplay();
  if (display == nullptr) {
    return {};
  }
  LockKeyStates states;
  // These must match the server's indicator names exactly; a misspelt one simply reads as off.
  states.kana = IndicatorOn(display, "Kana");
  states.caps = IndicatorOn(display, "Caps Lock");
  states.num = IndicatorOn(display, "Num Lock");
  states.scroll = IndicatorOn(display, "Scroll Lock");
  return states;
}

}  // namespace

LockKeyStates ReadLockKeyStates() {
  if (TestStates()) {
    return *TestStates();
  }
  // Tested before KeyboardDisplay is reached, so other platforms open no X connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    return {};
  }
  return ReadX11States();
}

void SetLockKeyStatesForTesting(std::optional<LockKeyStates> states) { TestStates() = states; }

QString LockKeyLabel(LockKey key) {
  unsigned id = ID_INDICATOR_KANA;
  switch (key) {
    case LockKey::Kana: id = ID_INDICATOR_KANA; break;
    case LockKey::Caps: id = ID_INDICATOR_CAPS; break;
    case LockKey::Num: id = ID_INDICATOR_NUM; break;
    case LockKey::Scroll: id = ID_INDICATOR_SCRL; break;
  }
  return QString::fromStdString(kt_res::LoadString(id));
}

// A lock that is off gives an empty string, not a label.
QString LockKeyPaneText(LockKey key, const LockKeyStates& states) {
  bool on = false;
  switch (key) {
    case LockKey::Kana: on = states.kana; break;
    case LockKey::Caps: on = states.caps; break;
    case LockKey::Num: on = states.num; break;
    case LockKey::Scroll: on = states.scroll; break;
  }
  return on ? LockKeyLabel(key) : QString();
}
