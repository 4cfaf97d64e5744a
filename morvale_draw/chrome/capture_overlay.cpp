/*
 * Shows the frozen picture of every monitor in a window that covers it and lets the user pick a
 * rectangle of the desktop, which is then reported. CaptureOverlay owns one CaptureOverlayWindow
 * per frozen screen and a single RegionSelection over the whole desktop. Each window turns pointer
 * and key events into desktop pixel positions, feeds them to that shared selection and asks the
 * overlay to repaint every window. The keyboard and pointer are grabbed only after a window has
 * painted once, and the grab is asked again every 10 ms while it fails. The first accept or cancel
 * releases the grabs, hides the windows and emits finished, which pickScreenRegion awaits to
 * return the region or nothing.
 */
#include "chrome/capture_overlay.h"

#include "core/async.h"
#include "desktop/x11_screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdio>

namespace {

const QColor accent(0x21, 0x96, 0xF3);
const QColor dimming(0, 0, 0, 120);
const QColor panel(20, 20, 24, 225);

// The magnifier: this many desktop pixels across, each this many device
// pixels wide (at a ratio of 1).
constexpr int magnifiedPixels = 15;
// With 15 pixels across at 8 each, the lens is 120 device pixels square at a ratio of 1; at a
// ratio of 2 each cell is 16, so the lens is 240.
constexpr int magnifiedZoom = 8;

// Matches a frozen screen to Qt's screen by name; when no name matches it falls back to the first
// screen Qt lists, and gives null only when Qt lists none.
QScreen* screenNamed(const QString& name) {
    const QList<QScreen*> all = QGuiApplication::screens();
    for (QScreen* screen : all) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return all.isEmpty() ? nullptr : all.front();
}

// Corners get diagonal arrows, edges straight ones and the inside the move cursor; none, a point
// outside the region, keeps the crosshair.
Qt::CursorShape cursorFor(RegionSelection::Part part) {
    using Part = RegionSelection::Part;
    switch (part) {
    case Part::topLeft:
    case Part::bottomRight:
        return Qt::SizeFDiagCursor;
    case Part::topRight:
    case Part::bottomLeft:
        return Qt::SizeBDiagCursor;
    case Part::top:
    case Part::bottom:
        return Qt::SizeVerCursor;
    case Part::left:
    case Part::right:
        return Qt::SizeHorCursor;
    case Part::inside:
        return Qt::SizeAllCursor;
    case Part::none:
        break;
    }
    return Qt::CrossCursor;
}

} // namespace

// One monitor's part of the overlay: its frozen picture, painted in the
// monitor's own pixels.
class CaptureOverlayWindow : public QWidget {
public:
    // The frozen screen is held by reference into the overlay's own list, which the overlay keeps
    // until it has deleted its windows; close must not delete the window because the overlay
    // deletes it itself.
    CaptureOverlayWindow(CaptureOverlay& overlay, const FrozenScreen& frozen)
        : overlay_(overlay), frozen_(frozen) {
        setObjectName(QStringLiteral("captureOverlay"));
        setWindowTitle(QStringLiteral("morvale-draw capture"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        // Each paint covers the whole window with the frozen picture first, so no background needs
        // clearing.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::CrossCursor);
        // On X11 the window manager is bypassed: it would place, decorate
        // or animate a full-screen window, and could hold the keyboard just
        // when the overlay asks for it. Elsewhere the compositor's full
        // screen state is the way to cover a monitor.
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        if (x11) {
            flags |= Qt::BypassWindowManagerHint;
        }
        setWindowFlags(flags);
        // With no Qt screen at all the geometry is left as it is.
        screen_ = screenNamed(frozen.name);
        if (screen_) {
            setScreen(screen_);
            setGeometry(screen_->geometry());
        }
        fullScreen_ = !x11;
    }

    void present() {
        if (fullScreen_) {
            showFullScreen();
        } else {
            show();
        }
        raise();
        activateWindow();
    }

    QScreen* shownOn() const { return screen_; }
    const FrozenScreen& frozen() const { return frozen_; }

protected:
    void paintEvent(QPaintEvent* event) override;

    // A right press cancels at once. A left press on the accept button is only remembered: the
    // accept comes on a release over the button, so a press that slides off it does nothing.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            overlay_.cancel();
            return;
        }
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const QPoint at = overlay_.desktopPoint(event->globalPosition());
        const qreal ratio = devicePixelRatioF();
        // With no selection the button rectangle is empty and contains nothing, so the press goes
        // to the selection.
        if (overlay_.acceptButton(ratio).contains(at)) {
            pressedAccept_ = true;
            return;
        }
        overlay_.selection().press(at);
        overlay_.refresh();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // The move caused by a keyboard nudge's warp is dropped, so the selection keeps the exact
        // desktop point the nudge set rather than one derived again from the rounded logical
        // position.
        if (overlay_.isWarpEcho(event->globalPosition())) {
            return;
        }
        RegionSelection& selection = overlay_.selection();
        selection.moveTo(overlay_.desktopPoint(event->globalPosition()));
        // While dragging, the cursor keeps the dragged part's shape even when the pointer leaves
        // that part.
        const RegionSelection::Part part =
            selection.dragging() ? selection.dragged() : selection.partAt(selection.pointer());
        setCursor(cursorFor(part));
        overlay_.refresh();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const QPoint at = overlay_.desktopPoint(event->globalPosition());
        // The flag is cleared on any left release, whether or not it ends over the button.
        if (pressedAccept_) {
            pressedAccept_ = false;
            if (overlay_.acceptButton(devicePixelRatioF()).contains(at)) {
                overlay_.accept();
            }
            return;
        }
        overlay_.selection().release(at);
        overlay_.refresh();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // A double click accepts only when a region exists; Enter below accepts whatever the
        // selection gives.
        if (event->button() == Qt::LeftButton && overlay_.selection().selection()) {
            overlay_.accept();
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        // The arrow keys nudge by 1, or 10 with Shift, and the real pointer is moved to the point
        // the nudge returns, so the pointer and the magnifier follow the keys.
        const int step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
        switch (event->key()) {
        case Qt::Key_Escape:
            overlay_.cancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            overlay_.accept();
            return;
        case Qt::Key_Left:
            overlay_.warpPointerTo(overlay_.selection().nudge(-step, 0));
            return;
        case Qt::Key_Right:
            overlay_.warpPointerTo(overlay_.selection().nudge(step, 0));
            return;
        case Qt::Key_Up:
            overlay_.warpPointerTo(overlay_.selection().nudge(0, -step));
            return;
        case Qt::Key_Down:
            overlay_.warpPointerTo(overlay_.selection().nudge(0, step));
            return;
        default:
            break;
        }
        // Any other key goes to the base class.
        QWidget::keyPressEvent(event);
    }

private:
    void paintSizeReadout(QPainter& painter, QRect area, qreal ratio);
    void paintMagnifier(QPainter& painter, qreal ratio);

    CaptureOverlay& overlay_;
    const FrozenScreen& frozen_;
    QScreen* screen_ = nullptr;
    bool fullScreen_ = false;
    bool pressedAccept_ = false;
    bool painted_ = false;
};

void CaptureOverlayWindow::paintEvent(QPaintEvent*) {
    if (!painted_) {
        // On the screen now: the keyboard and the pointer can be taken (a
        // grab on a window that is not viewable fails). Queued, so this
        // frame reaches the screen first.
        painted_ = true;
        QTimer::singleShot(0, &overlay_, [overlay = &overlay_] { overlay->windowExposed(); });
    }
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    // From here on one unit is one pixel of this monitor, and desktop
    // positions are shifted by the monitor's origin.
    painter.scale(1 / ratio, 1 / ratio);
    // Together with the scale above, a desktop point maps to this window's device pixels: on a
    // monitor at (1920, 0) with a ratio of 2, desktop (1930, 10) becomes (10, 10) after the shift
    // and widget point (5, 5), which is device pixel (10, 10).
    const QPoint origin = frozen_.geometry.topLeft();
    painter.translate(-origin);
    painter.drawImage(origin, frozen_.picture);

    RegionSelection& selection = overlay_.selection();
    const std::optional<QRect> chosen = selection.selection();
    const QRect mine = frozen_.geometry;
    // Everything on this monitor except the region is dimmed; the subtraction leaves up to four
    // rectangles, each filled on its own so the region stays undimmed.
    QRegion dim(mine);
    if (chosen) {
        dim -= QRegion(*chosen);
    }
    for (const QRect& part : dim) {
        painter.fillRect(part, dimming);
    }
    if (chosen) {
        // The border width is the ratio rounded, at least 1: a ratio of 1.5 gives 2.
        const int line = std::max(1, int(std::lround(ratio)));
        QPen pen(accent, line);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Drawn just outside the region: the border never covers its pixels.
        painter.drawRect(
            QRectF(*chosen).adjusted(-line / 2.0, -line / 2.0, line / 2.0, line / 2.0));
        // The handles are hidden only while a drag that holds no part of the region is under way.
        if (!selection.dragging() || selection.dragged() != RegionSelection::Part::none) {
            // Handles are 8 device pixels square at a ratio of 1, centred on corners and edge
            // midpoints; right and bottom sit one past the last pixel, on the border. For a region
            // at (10, 10) of 100 × 50: right 110, bottom 60, midX 60, midY 35.
            const int half = int(std::lround(4 * ratio));
            const QRect r = *chosen;
            const int midX = r.left() + r.width() / 2;
            const int midY = r.top() + r.height() / 2;
            const int right = r.right() + 1;
            const int bottom = r.bottom() + 1;
            painter.setPen(QPen(Qt::white, line));
            painter.setBrush(accent);
            for (const QPoint& at :
                 {QPoint(r.left(), r.top()), QPoint(midX, r.top()), QPoint(right, r.top()),
                  QPoint(right, midY), QPoint(right, bottom), QPoint(midX, bottom),
                  QPoint(r.left(), bottom), QPoint(r.left(), midY)}) {
                painter.drawRect(QRect(at - QPoint(half, half), QSize(2 * half, 2 * half)));
            }
        }
        paintSizeReadout(painter, *chosen, ratio);
        // The accept button shows only when no drag is under way; the tick is drawn inside it, its
        // size a quarter of the button's width.
        if (!selection.dragging()) {
            const QRect button = overlay_.acceptButton(ratio);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawEllipse(button);
            QPen tick(Qt::white, 2.5 * ratio);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            painter.setPen(tick);
            const QPointF c = QRectF(button).center();
            const qreal s = button.width() / 4.0;
            painter.drawPolyline(QPolygonF{c + QPointF(-s, 0), c + QPointF(-s / 3, s * 0.7),
                                           c + QPointF(s, -s * 0.6)});
        }
    }
    // A pointer on this monitor, or at the grid position one past its right or bottom edge, shows
    // the magnifier here; on a boundary between monitors both windows draw it.
    if (mine.contains(selection.pointer()) || mine.contains(selection.pointer() - QPoint(1, 1))) {
        paintMagnifier(painter, ratio);
    }
}

void CaptureOverlayWindow::paintSizeReadout(QPainter& painter, QRect area, qreal) {
    // Placed and sized on the monitor that holds the region's top-left
    // corner, the same in every window, so a region across monitors shows
    // one readout.
    const FrozenScreen* anchor = overlay_.screens().screenAt(area.topLeft());
    const QRect home = anchor ? anchor->geometry : frozen_.geometry;
    QScreen* homeScreen = anchor ? screenNamed(anchor->name) : screen_;
    // The passed ratio is not used: the home monitor's ratio sizes the readout, so every window
    // draws it the same size.
    const qreal ratio = homeScreen ? homeScreen->devicePixelRatio() : devicePixelRatioF();
    const QString text = QStringLiteral("%1 \u00D7 %2").arg(area.width()).arg(area.height());
    QFont font = painter.font();
    font.setPixelSize(int(std::lround(13 * ratio)));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int pad = int(std::lround(6 * ratio));
    const QSize box(metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + pad);
    const int gap = int(std::lround(6 * ratio));
    // Above the region's top-left corner; below it when the screen's top is
    // in the way; inside it when both are.
    QPoint at(area.left(), area.top() - gap - box.height());
    // Example: region top 20, gap 6, box 24 high on a screen whose top is 0 gives y = −10, above
    // the screen, so the box moves below the region; when that too runs past the screen's bottom
    // it goes inside, inset by the gap.
    if (at.y() < home.top()) {
        at.setY(area.bottom() + 1 + gap);
        if (at.y() + box.height() > home.bottom() + 1) {
            at.setY(area.top() + gap);
            at.setX(area.left() + gap);
        }
    }
    // The clamp keeps the box within the home monitor horizontally; the max keeps the upper limit
    // from falling below the lower when the box is wider than the screen.
    at.setX(std::clamp(at.x(), home.left(), std::max(home.left(), home.right() + 1 - box.width())));
    const QRect frame(at, box);
    painter.setPen(Qt::NoPen);
    painter.setBrush(panel);
    painter.drawRoundedRect(frame, 4 * ratio, 4 * ratio);
    painter.setPen(Qt::white);
    painter.drawText(frame, Qt::AlignCenter, text);
}

void CaptureOverlayWindow::paintMagnifier(QPainter& painter, qreal ratio) {
    const RegionSelection& selection = overlay_.selection();
    const QPoint pointer = selection.pointer();
    // The pixel right of and below the pointer's grid position.
    const QRect bounds = selection.bounds();
    // The pointer can sit one past the desktop's last pixel; it is clamped there, so a pointer at
    // x 1920 on a desktop ending at 1919 reads pixel 1919.
    const QPoint pixel(std::min(pointer.x(), bounds.right()),
                       std::min(pointer.y(), bounds.bottom()));
    const int cell = int(std::lround(magnifiedZoom * ratio));
    const int side = magnifiedPixels * cell;
    QFont font = painter.font();
    font.setPixelSize(int(std::lround(12 * ratio)));
    const QFontMetrics metrics(font);
    const int textHeight = 2 * metrics.height() + int(std::lround(8 * ratio));
    const QSize box(side, side + textHeight);
    const int offset = int(std::lround(24 * ratio));
    const QRect mine = frozen_.geometry;
    // Below right of the pointer, flipped where the screen ends.
    QPoint at = pointer + QPoint(offset, offset);
    if (at.x() + box.width() > mine.right() + 1) {
        at.setX(pointer.x() - offset - box.width());
    }
    if (at.y() + box.height() > mine.bottom() + 1) {
        at.setY(pointer.y() - offset - box.height());
    }
    const QRect frame(at, box);
    const QRect lens(at, QSize(side, side));
    painter.setPen(Qt::NoPen);
    painter.setBrush(panel);
    painter.drawRect(frame);
    // The pixels around the pointer, read from the frozen screens (a
    // neighbouring monitor's too), each a square of `cell`.
    const int radius = magnifiedPixels / 2;
    const QRect source(pixel - QPoint(radius, radius), QSize(magnifiedPixels, magnifiedPixels));
    const QImage around = overlay_.screens().copy(source);
    painter.drawImage(lens,
                      around.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.setPen(QPen(QColor(255, 255, 255, 50), 1));
    // Fourteen lines each way separate the fifteen cells.
    for (int i = 1; i < magnifiedPixels; ++i) {
        painter.drawLine(lens.left() + i * cell, lens.top(), lens.left() + i * cell, lens.bottom());
        painter.drawLine(lens.left(), lens.top() + i * cell, lens.right(), lens.top() + i * cell);
    }
    // The centre cell is the pixel under the pointer; it is outlined in black and then white so it
    // stands out on any colour.
    const QRect middle(lens.left() + radius * cell, lens.top() + radius * cell, cell, cell);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, std::max(1.0, ratio)));
    painter.drawRect(middle.adjusted(-1, -1, 0, 0));
    painter.setPen(QPen(Qt::white, std::max(1.0, ratio)));
    painter.drawRect(middle);
    painter.setPen(QPen(accent, std::max(1.0, ratio)));
    painter.drawRect(lens);

    // The label shows the pixel's desktop position and its colour as upper-case hex, read from the
    // copied square at its centre.
    const QColor colour = around.pixelColor(radius, radius);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect text(lens.left(), lens.bottom() + 1, side, textHeight);
    painter.drawText(text, Qt::AlignCenter,
                     QStringLiteral("%1, %2\n%3")
                         .arg(pixel.x())
                         .arg(pixel.y())
                         .arg(colour.name(QColor::HexRgb).toUpper()));
}

// The selection's lambda reads screens_ after the parameter has been moved into it, which holds as
// long as screens_ is declared before selection_.
CaptureOverlay::CaptureOverlay(FrozenScreens screens, QObject* parent)
    : QObject(parent), screens_(std::move(screens)),
      selection_(screens_.bounds(), screens_.windows, [this] {
          std::vector<QRect> monitors;
          for (const FrozenScreen& screen : screens_.screens) {
              monitors.push_back(screen.geometry);
          }
          return monitors;
      }()) {
    // One window per frozen screen, created hidden; show presents them.
    for (const FrozenScreen& screen : screens_.screens) {
        windows_.push_back(new CaptureOverlayWindow(*this, screen));
    }
    // The pointer's place when the overlay opens, for the magnifier.
    selection_.moveTo(desktopPoint(QCursor::pos()));
}

// Grabs are released before the windows go, so input is never left held by a deleted window.
CaptureOverlay::~CaptureOverlay() {
    letInputGo();
    for (CaptureOverlayWindow* window : windows_) {
        delete window;
    }
}

void CaptureOverlay::show() {
    for (CaptureOverlayWindow* window : windows_) {
        window->present();
    }
}

// Example: a screen at (1920, 0) with a ratio of 2 and a global point (2020.3, 50) gives (100.3,
// 50) inside, which becomes (201, 100), so desktop (2121, 100). floor(x + 0.5) rounds halves the
// same way on both sides of zero.
QPoint CaptureOverlay::desktopPoint(QPointF globalLogical) const {
    const QPoint rounded = globalLogical.toPoint();
    QScreen* screen = QGuiApplication::screenAt(rounded);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return rounded;
    }
    // Qt keeps a screen's origin in the desktop's pixels and scales the
    // rest by the screen's ratio.
    const QPointF inside = globalLogical - QPointF(screen->geometry().topLeft());
    const qreal ratio = screen->devicePixelRatio();
    return screen->geometry().topLeft() + QPoint(int(std::floor(inside.x() * ratio + 0.5)),
                                                 int(std::floor(inside.y() * ratio + 0.5)));
}

// Example at a ratio of 1 (side 28, gap 6): a region ending at right 199, bottom 99 puts the
// button at (172, 106); if the desktop ends at 120, 106 + 28 runs past it, so it moves inside to y
// 100 − 6 − 28 = 66. It never starts left of the desktop.
QRect CaptureOverlay::acceptButton(qreal ratio) const {
    const std::optional<QRect> chosen = selection_.selection();
    if (!chosen) {
        return {};
    }
    const int side = int(std::lround(28 * ratio));
    const int gap = int(std::lround(6 * ratio));
    const QRect bounds = selection_.bounds();
    // Below the region's bottom-right corner, or inside it at the bottom
    // when the screen ends there.
    QPoint at(chosen->right() + 1 - side, chosen->bottom() + 1 + gap);
    if (at.y() + side > bounds.bottom() + 1) {
        at.setY(chosen->bottom() + 1 - gap - side);
    }
    at.setX(std::max(at.x(), bounds.left()));
    return QRect(at, QSize(side, side));
}

// The desktop point is turned back into Qt's logical position on its monitor: origin kept, offset
// divided by the ratio. Desktop (2121, 100) on a monitor at (1920, 0) with a ratio of 2 becomes
// offset (100.5, 50), rounded to (101, 50) by the point division.
void CaptureOverlay::warpPointerTo(QPoint desktop) {
    const FrozenScreen* frozen = screens_.screenAt(desktop);
    QScreen* screen = frozen ? screenNamed(frozen->name) : QGuiApplication::primaryScreen();
    if (screen) {
        const qreal ratio = screen->devicePixelRatio();
        const QPoint logical =
            screen->geometry().topLeft() +
            ((desktop - (frozen ? frozen->geometry.topLeft() : QPoint())) / ratio);
        // Remembered so the move event this warp causes can be recognised and skipped.
        warpedTo_ = logical;
        QCursor::setPos(screen, logical);
    }
    refresh();
}

// The warped position stays remembered, so any later move landing on exactly that logical point is
// skipped as well.
bool CaptureOverlay::isWarpEcho(QPointF globalLogical) const {
    return warpedTo_ && globalLogical.toPoint() == *warpedTo_;
}

void CaptureOverlay::refresh() {
    for (CaptureOverlayWindow* window : windows_) {
        window->update();
    }
}

// Each window's first paint queues this call; the grab is asked for only once, and not after the
// overlay has finished.
void CaptureOverlay::windowExposed() {
    if (!inputHeld_ && !done_) {
        holdInput();
    }
}

// The window whose monitor holds the pointer takes focus; when none does, the first window does.
void CaptureOverlay::holdInput() {
    if (windows_.empty() || done_) {
        return;
    }
    // The window under the pointer takes the keyboard; the pointer's grab
    // keeps clicks from reaching anything else. A grab another client holds
    // for a moment (the window manager handling a key) is asked again.
    CaptureOverlayWindow* first = windows_.front();
    for (CaptureOverlayWindow* window : windows_) {
        if (window->frozen().geometry.contains(selection_.pointer())) {
            first = window;
        }
    }
    QWindow* handle = first->windowHandle();
    if (!handle) {
        return;
    }
    first->activateWindow();
    first->setFocus(Qt::OtherFocusReason);
    bool held = false;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Asked of the server directly, to learn why a grab fails.
        const std::optional<QString> refused = holdX11Input(first->winId());
        held = !refused;
        // The message is printed once, when the 200th retry still fails, about two seconds in at
        // 10 ms apart; the retries go on after it.
        if (refused && grabTries_ == 200) {
            std::fprintf(stderr, "morvale_native: the selection cannot take the %s\n",
                         qPrintable(*refused));
        }
    } else {
        // Both grabs are needed; when the keyboard grab fails the pointer grab is not asked for.
        held = handle->setKeyboardGrabEnabled(true) && handle->setMouseGrabEnabled(true);
    }
    if (held) {
        inputHeld_ = true;
        return;
    }
    // Another client (the window manager handling a key) holds a grab for
    // a moment: asked again until it lets go.
    ++grabTries_;
    // Retried until the grab is held or the overlay has finished.
    QTimer::singleShot(10, this, [this] { holdInput(); });
}

// Does nothing unless a grab is held; on X11 one call to the server lets both go.
void CaptureOverlay::letInputGo() {
    if (!inputHeld_) {
        return;
    }
    inputHeld_ = false;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        releaseX11Input();
        return;
    }
    for (CaptureOverlayWindow* window : windows_) {
        if (QWindow* handle = window->windowHandle()) {
            handle->setKeyboardGrabEnabled(false);
            handle->setMouseGrabEnabled(false);
        }
    }
}

// Only the first of accept or cancel has effect; the grabs are released and the windows hidden
// before finished is emitted.
void CaptureOverlay::accept() {
    if (done_) {
        return;
    }
    done_ = true;
    result_ = selection_.acceptedRegion();
    letInputGo();
    for (CaptureOverlayWindow* window : windows_) {
        window->hide();
    }
    emit finished();
}

void CaptureOverlay::cancel() {
    if (done_) {
        return;
    }
    done_ = true;
    result_.reset();
    letInputGo();
    for (CaptureOverlayWindow* window : windows_) {
        window->hide();
    }
    emit finished();
}

// Empty screens give nothing without an overlay ever being shown. The overlay has no parent; an
// owner that goes away cancels it, which emits finished. When the owner is gone by the end,
// nothing is returned even if a region was picked.
QCoro::Task<std::optional<QRect>> pickScreenRegion(FrozenScreens screens, QPointer<QObject> owner) {
    if (screens.empty()) {
        co_return std::nullopt;
    }
    const bool owned = !owner.isNull();
    QPointer<CaptureOverlay> overlay = new CaptureOverlay(std::move(screens));
    if (owned) {
        // The editor going away takes the selection with it.
        QObject::connect(owner.data(), &QObject::destroyed, overlay.data(),
                         [overlay] { overlay->cancel(); });
    }
    overlay->show();
    const bool finished =
        co_await async::signalOrDestroyed(overlay.data(), &CaptureOverlay::finished);
    std::optional<QRect> region;
    // The overlay being destroyed instead of finishing gives no region.
    if (finished && overlay) {
        region = overlay->result();
    }
    if (overlay) {
        overlay->deleteLater();
    }
    if (owned && !owner) {
        co_return std::nullopt;
    }
    co_return region;
}
