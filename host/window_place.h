#pragma once

#include <QRect>

class QWidget;

// The main window's size and place, kept in the preference store between
// runs. Restoring does nothing for a new user. A remembered place is fitted
// to the screen the window opens on: a window remembered on a larger screen,
// or at another scale factor, comes back no larger than that screen's
// available area and wholly on it.
namespace window_place {
void restore(QWidget& window);
void remember(const QWidget& window);

// `geometry` (the client area) fitted into `available` together with its
// frame (the margins a window manager adds around it): shrunk to fit, then
// moved onto the area. All in the same logical coordinates.
QRect fitted(QRect geometry, QMargins frame, QRect available);
} // namespace window_place
