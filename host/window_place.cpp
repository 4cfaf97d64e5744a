#include "window_place.h"

#include "plugins/preference_store_plugin.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
const QString geometryKey = QStringLiteral("window/geometry");

// A title bar and borders, as most window managers draw them, for a window
// not framed yet.
constexpr QMargins unframedAllowance(8, 40, 8, 8);

// The screen the remembered place lies on most, else the primary one.
QScreen* screenFor(const QRect& frame) {
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

} // namespace

namespace window_place {

QRect fitted(QRect geometry, QMargins frame, QRect available) {
    if (available.isEmpty()) {
        return geometry;
    }
    const int extraWidth = frame.left() + frame.right();
    const int extraHeight = frame.top() + frame.bottom();
    QSize size = geometry.size();
    size.setWidth(std::max(1, std::min(size.width(), available.width() - extraWidth)));
    size.setHeight(std::max(1, std::min(size.height(), available.height() - extraHeight)));
    QRect outer(geometry.topLeft() - QPoint(frame.left(), frame.top()),
                QSize(size.width() + extraWidth, size.height() + extraHeight));
    outer.moveLeft(std::clamp(outer.left(), available.left(),
                              std::max(available.left(), available.right() + 1 - outer.width())));
    outer.moveTop(std::clamp(outer.top(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - outer.height())));
    return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size);
}

void restore(QWidget& window) {
    // Without a remembered place the window's first frame is fitted the same
    // way, so that a small screen shows the whole window too.
    const QByteArray geometry = preferences::openStore()->value(geometryKey).toByteArray();
    if (!geometry.isEmpty() && window.restoreGeometry(geometry) &&
        (window.isMaximized() || window.isFullScreen())) {
        return;
    }
    // Before the window is shown the window manager has not framed it yet:
    // room for a title bar and borders is kept instead.
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (frame.isNull()) {
        frame = unframedAllowance;
    }
    QScreen* screen = screenFor(outer);
    if (!screen) {
        return;
    }
    // A place that lies on the screen already is the user's own: it is kept
    // as it was, to the pixel.
    if (screen->availableGeometry().contains(inner)) {
        return;
    }
    const QRect place = fitted(inner, frame, screen->availableGeometry());
    if (place != inner) {
        window.setGeometry(place);
    }
}

void remember(const QWidget& window) {
    const auto store = preferences::openStore();
    store->setValue(geometryKey, window.saveGeometry());
    store->sync();
}

} // namespace window_place
