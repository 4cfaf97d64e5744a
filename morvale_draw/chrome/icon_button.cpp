/*
 * Paints a QAbstractButton by hand: a glyph drawn as text in an icon font, centred in a square
 * box, or, once a text is set, the glyph at the left followed by the label. The setters repaint
 * only on a real change, and setLabelPixels also calls updateGeometry because the label width
 * feeds sizeHint. Painting goes in layers: the active tint and border, then the hover or press
 * layer, then the focus ring, and last the content. The content colour depends on the enabled and
 * active states.
 */
#include "chrome/icon_button.h"

#include "chrome/theme.h"

#include <QEvent>
#include <QPainter>

namespace {
// labelGap is the space between icon and label; labelPadding applies at both ends of a labelled
// button.
constexpr int labelGap = 4;
constexpr int labelPadding = 8;
} // namespace

IconButton::IconButton(QString glyph, int iconPixels, int boxPixels, QWidget* parent)
    : QAbstractButton(parent), glyph_(std::move(glyph)), iconPixels_(iconPixels),
      boxPixels_(boxPixels), contentColor_(theme::onSurfaceVariant) {
    // Tab focus only, so a mouse click never moves the keyboard away from where it was.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint on mouse enter and leave, which the hover layer in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setOutlined(bool outlined) {
    if (outlined_ != outlined) {
        outlined_ = outlined;
        update();
    }
}

void IconButton::setActive(bool active) {
    if (active_ != active) {
        active_ = active;
        update();
    }
}

void IconButton::setContentColor(QColor color) {
    if (contentColor_ != color) {
        contentColor_ = color;
        update();
    }
}

void IconButton::setLabelPixels(int pixels) {
    labelPixels_ = pixels;
    updateGeometry();
    update();
}

QFont IconButton::glyphFont() const {
    return outlined_ ? theme::outlinedIconFont(iconPixels_) : theme::iconFont(iconPixels_);
}

QSize IconButton::sizeHint() const {
    if (text().isEmpty()) {
        return {boxPixels_, boxPixels_};
    }
    const QFontMetrics metrics(theme::textFont(labelPixels_, QFont::Medium));
    // For example, a 14-pixel icon and a label 40 pixels wide give 8 + 14 + 4 + 40 + 8 = 74
    // pixels.
    const int width =
        labelPadding + iconPixels_ + labelGap + metrics.horizontalAdvance(text()) + labelPadding;
    return {width, boxPixels_};
}

void IconButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // A disabled button does nothing, so it should not look clickable.
        if (isEnabled()) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
        }
    }
}

// Repaints so the focus ring appears; focusOutEvent repaints so it goes away.
void IconButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    update();
}

void IconButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A half-pixel inset puts strokes on pixel centres. A radius of half the shorter side makes
    // the box a circle or a pill.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(box.width(), box.height()) / 2;
    if (active_) {
        painter.setPen(QPen(theme::primary, 2));
        painter.setBrush(theme::withOpacity(theme::primary, 0.2));
        // Inset another half pixel so the 2-pixel border stays inside the widget.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    if (isEnabled() && (isDown() || underMouse())) {
        const QColor layerBase = active_ ? theme::primary : theme::onSurfaceVariant;
        painter.setPen(Qt::NoPen);
        // Pressing gives a stronger layer (0.12) than hovering (0.08).
        painter.setBrush(theme::withOpacity(layerBase, isDown() ? 0.12 : 0.08));
        painter.drawRoundedRect(box, radius, radius);
    }

    if (hasFocus()) {
        // The keyboard is here: a ring in the light text colour, clear on
        // the dark bar and beside the active tool's tinted border.
        painter.setPen(QPen(theme::onSurface, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring sits 3 pixels inside the box, with its radius reduced to match, so it does not
        // cover the active border.
        painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }

    QColor content = contentColor_;
    // The disabled colour overrides both the active colour and contentColor_.
    if (!isEnabled()) {
        content = theme::withOpacity(theme::onSurface, 0.38);
    } else if (active_) {
        content = theme::primary;
    }
    painter.setPen(content);

    if (text().isEmpty()) {
        painter.setFont(glyphFont());
        painter.drawText(rect(), Qt::AlignCenter, glyph_);
        return;
    }
    // The icon is at the left padding and centred vertically: a 24-pixel box with a 14-pixel icon
    // puts it at y 5.
    const QRect iconRect(labelPadding, (height() - iconPixels_) / 2, iconPixels_, iconPixels_);
    painter.setFont(glyphFont());
    painter.drawText(iconRect, Qt::AlignCenter, glyph_);
    painter.setFont(theme::textFont(labelPixels_, QFont::Medium));
    // iconRect.right() + 1 is the icon's right edge, so the label starts at 8 + 14 + 4 = 26 for a
    // 14-pixel icon. It runs to the padding before the right edge.
    const QRect labelRect(iconRect.right() + 1 + labelGap, 0,
                          width() - iconRect.right() - 1 - labelGap - labelPadding, height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}
