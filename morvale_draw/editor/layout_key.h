#pragma once

#include <optional>

class QKeyEvent;

// The key that the keyboard layout puts on the event's physical key when no
// Shift is held (Qt::Key_0 for Shift+0, whatever Shift makes of it), read from
// the X server's keymap in the layout group the event was typed in. None when
// that cannot be told: not on X11, or an event without a native key code.
std::optional<int> unshiftedKey(const QKeyEvent& event);
