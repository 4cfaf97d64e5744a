/*
 * Places layout items left to right and starts a new row when the next item would pass the right
 * edge. sizeHint runs the same pass without moving anything, to get the height of the rows at
 * wrapWidth_. The destructor empties the list through takeAt and deletes each item.
 */
#include "chrome/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int wrapWidth, int spacing)
    : QLayout(parent), wrapWidth_(wrapWidth), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    return items_.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    return sizeHint();
}

QSize FlowLayout::sizeHint() const {
    return {wrapWidth_, arrange(QRect(0, 0, wrapWidth_, 0), false)};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        const QSize size = item->sizeHint();
        // A row wraps only once it already holds an item, so an item wider than the area still
        // gets a row of its own. For example, with the area at x 0 and 100 wide, an item 50 wide
        // at x 60 ends at 110, which is past 100, so it wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + gap_;
            rowHeight = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), size));
        }
        x += size.width() + gap_;
        rowHeight = std::max(rowHeight, size.height());
    }
    // Height measured from the top of rect, with the top margin (through area.y) and the bottom
    // margin included. The trailing gap is added only to x, never to the height.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}
