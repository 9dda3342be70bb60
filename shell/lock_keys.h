// The keyboard's lock states (kana, caps, num, scroll) for the status bar's indicator panes.
#pragma once

#include <optional>
#include <QString>

struct LockKeyStates {
  bool kana = false;
  bool caps = false;
  bool num = false;
  bool scroll = false;
  bool operator==(const LockKeyStates&) const = default;
};

enum class LockKey { Kana, Caps, Num, Scroll };

// The current states: from the X server's keyboard indicators where the program runs on
// X11, all off elsewhere (Wayland, offscreen), unless a test has set them.
LockKeyStates ReadLockKeyStates();

// Replaces what ReadLockKeyStates reports; std::nullopt goes back to the keyboard.
void SetLockKeyStatesForTesting(std::optional<LockKeyStates> states);

// The text of a lock's indicator pane: its label while the lock is on, blank otherwise.
QString LockKeyPaneText(LockKey key, const LockKeyStates& states);

// The label of a lock's pane, also what sizes the pane.
QString LockKeyLabel(LockKey key);
