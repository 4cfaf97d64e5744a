#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

// The desktop as it looked at one moment, for a selection drawn over it:
// menus and tooltips that close when the pointer moves stay in the picture.
// Everything is in the desktop's own pixels (X11: the root window's), which
// on a scaled screen are the screen's physical pixels, not Qt's logical ones.

// One monitor.
struct FrozenScreen {
    // The output, as QScreen::name() calls it, so the overlay for this
    // picture goes onto that screen.
    QString name;
    // Where the monitor sits, in the desktop's pixels.
    QRect geometry;
    // Exactly geometry.size(), opaque.
    QImage picture;
};

struct FrozenScreens {
    std::vector<FrozenScreen> screens;
    // The frames of the windows on the desktop (with their title bars and
    // borders), topmost first, in the desktop's pixels: a click picks the
    // first one under the pointer.
    std::vector<QRect> windows;

    bool empty() const { return screens.empty(); }
    // The rectangle every screen lies in.
    QRect bounds() const;
    // The screen that holds `point`, or the nearest one; null when empty.
    const FrozenScreen* screenAt(QPoint point) const;
    // The pixels of `region` as they were; where no screen shows (between
    // monitors of different sizes) the picture is black. Null for an empty
    // region.
    QImage copy(QRect region) const;
};

// The screens Qt knows, in the desktop's pixels: Qt keeps a screen's origin
// as the desktop gives it and divides only its size by the screen's device
// pixel ratio. `desktopSize`, when valid, bounds them (a rounded size at a
// fractional ratio must not reach past the desktop).
struct ScreenPlace {
    QString name;
    QRect geometry;
};
std::vector<ScreenPlace> screenPlaces(QSize desktopSize = {});
