#pragma once

#include "desktop/frozen_screens.h"

#include <optional>

// The X server named by $DISPLAY, read directly: every screen's pixels and
// the window frames, at one moment. None when there is no X server to ask;
// throws EditorError when the server refuses the picture.
std::optional<FrozenScreens> grabX11Screens();
