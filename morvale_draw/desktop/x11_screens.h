#pragma once

#include "desktop/frozen_screens.h"

#include <QString>
#include <optional>

// The X server named by $DISPLAY, read directly: every screen's pixels and
// the window frames, at one moment. None when there is no X server to ask;
// throws EditorError when the server refuses the picture.
std::optional<FrozenScreens> grabX11Screens();

// Takes the keyboard and the pointer of this process's X connection for
// its `window`, as a selection over the whole desktop must; none when both
// are held, else why not (another client holds one: try again shortly).
// The pointer's events still reach the process's other windows.
std::optional<QString> holdX11Input(quintptr window);
void releaseX11Input();
