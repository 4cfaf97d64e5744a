/*
 * Answers questions about a captured desktop: its overall bounds, which screen a point belongs to,
 * and the pixels of any rectangle, joined across monitors when the rectangle spans several.
 * screenPlaces turns Qt's screens, with their names, into rectangles in the same desktop pixels
 * that FrozenScreen geometries use.
 */
#include "desktop/frozen_screens.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <limits>

QRect FrozenScreens::bounds() const {
    // Starts null, and uniting with a null rectangle yields the other one, so an empty screen list
    // gives a null rectangle.
    QRect all;
    for (const FrozenScreen& screen : screens) {
        all |= screen.geometry;
    }
    return all;
}

const FrozenScreen* FrozenScreens::screenAt(QPoint point) const {
    const FrozenScreen* nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const FrozenScreen& screen : screens) {
        if (screen.geometry.contains(point)) {
            return &screen;
        }
        // When the point is outside, its distance is to the screen's nearest point, found by
        // clamping: a point (-10, 5) beside a screen at (0, 0) clamps to (0, 5) and is 100 away,
        // squared. The squares are computed in qint64 so that far points cannot overflow, and ties
        // keep the earlier screen.
        const QPoint clamped(qBound(screen.geometry.left(), point.x(), screen.geometry.right()),
                             qBound(screen.geometry.top(), point.y(), screen.geometry.bottom()));
        const QPoint away = clamped - point;
        const qint64 distance = qint64(away.x()) * away.x() + qint64(away.y()) * away.y();
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    return nearest;
}

QImage FrozenScreens::copy(QRect region) const {
    if (region.isEmpty()) {
        return {};
    }
    // One screen holding all of it: the picture itself when it is all of
    // it (shared, not copied: a fresh full-screen buffer costs its page
    // faults), else a plain copy of its rows.
    for (const FrozenScreen& screen : screens) {
        // Pictures in other formats fall through to the next test, which an equal rectangle also
        // passes, and are converted there.
        if (screen.geometry == region && screen.picture.format() == QImage::Format_RGB32) {
            return screen.picture;
        }
        if (screen.geometry.contains(region)) {
            return screen.picture.copy(region.translated(-screen.geometry.topLeft()))
                .convertToFormat(QImage::Format_RGB32);
        }
    }
    QImage joined(region.size(), QImage::Format_RGB32);
    if (joined.isNull()) {
        return {};
    }
    joined.fill(Qt::black);
    QPainter painter(&joined);
    // Source mode copies each screen's pixels as they are, instead of blending them over the black
    // fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const FrozenScreen& screen : screens) {
        const QRect part = screen.geometry & region;
        if (!part.isEmpty()) {
            painter.drawImage(part.topLeft() - region.topLeft(), screen.picture,
                              part.translated(-screen.geometry.topLeft()));
        }
    }
    return joined;
}

std::vector<ScreenPlace> screenPlaces(QSize desktopSize) {
    std::vector<ScreenPlace> places;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        // Only the size is scaled: a 1280x720 screen at ratio 1.5 becomes 1920x1080, rounded to
        // the nearest pixel, at its unchanged origin.
        QRect native(logical.topLeft(), QSize(int(std::lround(logical.width() * ratio)),
                                              int(std::lround(logical.height() * ratio))));
        if (desktopSize.isValid()) {
            native &= QRect(QPoint(0, 0), desktopSize);
        }
        if (!native.isEmpty()) {
            places.push_back({screen->name(), native});
        }
    }
    return places;
}
