/*
 * Turns presses, drags, releases and arrow keys into a rectangle of desktop pixels, held as four
 * grid-line edges. press() records what the pointer grabbed and the edges at that moment. moveTo()
 * and nudge() feed dragTo(), which draws a new rectangle, moves the old one, or moves one or two
 * of its edges. release() ends the drag and turns a still click away from the selection into a
 * window pick through windowAt(). Every incoming point passes clamp() first, so no edge leaves the
 * bounds' grid.
 */
#include "editor/region_selection.h"

#include <algorithm>
#include <cstdlib>

RegionSelection::RegionSelection(QRect bounds, std::vector<QRect> windows,
                                 std::vector<QRect> screens, int handleReach, int clickSlop)
    : bounds_(bounds), windows_(std::move(windows)), screens_(std::move(screens)),
      handleReach_(handleReach), clickSlop_(clickSlop), pointer_(bounds.topLeft()) {}

std::optional<QRect> RegionSelection::selection() const {
    // A zero-width or zero-height selection counts as none: a drag that comes back to its press
    // column leaves left_ == right_, so acceptedRegion() falls back to a window pick.
    if (!hasSelection_ || right_ <= left_ || bottom_ <= top_) {
        return std::nullopt;
    }
    return QRect(left_, top_, right_ - left_, bottom_ - top_);
}

QPoint RegionSelection::clamp(QPoint point) const {
    // Grid lines run from the first pixel's left edge to the last one's right.
    return {std::clamp(point.x(), bounds_.left(), bounds_.right() + 1),
            std::clamp(point.y(), bounds_.top(), bounds_.bottom() + 1)};
}

// Sorting the edges lets a handle cross its opposite side. Dragging the left handle from 100 past
// a right edge at 200 to 250 stores 200..250. dragTo() always rebuilds from the start edges, so
// the pointer keeps driving the grabbed side.
void RegionSelection::setFromEdges(int left, int top, int right, int bottom) {
    left_ = std::min(left, right);
    right_ = std::max(left, right);
    top_ = std::min(top, bottom);
    bottom_ = std::max(top, bottom);
    hasSelection_ = true;
}

// With no selection nothing can be grabbed, so the first press always starts a new selection.
RegionSelection::Part RegionSelection::partAt(QPoint point) const {
    if (!selection()) {
        return Part::none;
    }
    const int reach = handleReach_;
    const bool nearLeft = std::abs(point.x() - left_) <= reach;
    const bool nearRight = std::abs(point.x() - right_) <= reach;
    const bool nearTop = std::abs(point.y() - top_) <= reach;
    const bool nearBottom = std::abs(point.y() - bottom_) <= reach;
    // The selection's box widened by the reach on every side; a point outside it grabs nothing,
    // even when it lies on an edge's extended line.
    const bool withinX = point.x() >= left_ - reach && point.x() <= right_ + reach;
    const bool withinY = point.y() >= top_ - reach && point.y() <= bottom_ + reach;
    if (!withinX || !withinY) {
        return Part::none;
    }
    // On a small selection two opposite sides are both near: the nearer wins.
    const bool leftSide =
        nearLeft && (!nearRight || std::abs(point.x() - left_) <= std::abs(point.x() - right_));
    const bool rightSide = nearRight && !leftSide;
    const bool topSide =
        nearTop && (!nearBottom || std::abs(point.y() - top_) <= std::abs(point.y() - bottom_));
    const bool bottomSide = nearBottom && !topSide;
    // Corners are tested before sides, so a point near two adjacent edges grabs the corner handle.
    if (topSide && leftSide)
        return Part::topLeft;
    if (topSide && rightSide)
        return Part::topRight;
    if (bottomSide && leftSide)
        return Part::bottomLeft;
    if (bottomSide && rightSide)
        return Part::bottomRight;
    if (topSide)
        return Part::top;
    if (bottomSide)
        return Part::bottom;
    if (leftSide)
        return Part::left;
    if (rightSide)
        return Part::right;
    // Strictly inside: a point on an edge was already claimed by that side above.
    if (point.x() > left_ && point.x() < right_ && point.y() > top_ && point.y() < bottom_) {
        return Part::inside;
    }
    return Part::none;
}

void RegionSelection::press(QPoint point) {
    point = clamp(point);
    pointer_ = point;
    pressAt_ = point;
    dragging_ = true;
    moved_ = false;
    part_ = partAt(point);
    // Snapshot of the edges at the press; moves and one-sided resizes are measured from these, not
    // from the edges of the previous step.
    startLeft_ = left_;
    startTop_ = top_;
    startRight_ = right_;
    startBottom_ = bottom_;
}

void RegionSelection::moveTo(QPoint point) {
    pointer_ = clamp(point);
    if (dragging_) {
        dragTo(pointer_);
    }
}

void RegionSelection::dragTo(QPoint point) {
    const QPoint shift = point - pressAt_;
    // Example with clickSlop 3: a shift of (2, -3) is still a click. Once moved_ is set, coming
    // back within the slop still drags.
    if (!moved_ && std::abs(shift.x()) <= clickSlop_ && std::abs(shift.y()) <= clickSlop_) {
        // Still a click: a hand's tremble does not start a selection.
        return;
    }
    moved_ = true;
    switch (part_) {
    case Part::none:
        // The new rectangle starts at the press point, not at the point where the slop was passed,
        // so the first pixels of the drag are kept.
        setFromEdges(pressAt_.x(), pressAt_.y(), point.x(), point.y());
        return;
    case Part::inside: {
        // The whole selection follows, stopping at the screen's edges.
        const int dx =
            std::clamp(shift.x(), bounds_.left() - startLeft_, bounds_.right() + 1 - startRight_);
        const int dy =
            std::clamp(shift.y(), bounds_.top() - startTop_, bounds_.bottom() + 1 - startBottom_);
        setFromEdges(startLeft_ + dx, startTop_ + dy, startRight_ + dx, startBottom_ + dy);
        return;
    }
    default:
        break;
    }
    // Edges the grabbed part does not name keep their start values.
    int left = startLeft_, top = startTop_, right = startRight_, bottom = startBottom_;
    const Part part = part_;
    if (part == Part::topLeft || part == Part::left || part == Part::bottomLeft)
        left = point.x();
    if (part == Part::topRight || part == Part::right || part == Part::bottomRight)
        right = point.x();
    if (part == Part::topLeft || part == Part::top || part == Part::topRight)
        top = point.y();
    if (part == Part::bottomLeft || part == Part::bottom || part == Part::bottomRight) {
        bottom = point.y();
    }
    setFromEdges(left, top, right, bottom);
}

void RegionSelection::release(QPoint point) {
    if (!dragging_) {
        return;
    }
    moveTo(point);
    dragging_ = false;
    // A press on a handle or inside the selection without moving leaves the selection unchanged.
    if (!moved_ && part_ == Part::none) {
        // A click away from the selection: the window under the pointer
        // becomes the selection. A click on it (the first of a double-click
        // that takes it) keeps it.
        const QRect picked = windowAt(pressAt_);
        // windowAt() gives a QRect whose right() and bottom() are the last pixels; adding 1 turns
        // them into grid lines.
        setFromEdges(picked.left(), picked.top(), picked.right() + 1, picked.bottom() + 1);
    }
    part_ = Part::none;
}

QPoint RegionSelection::nudge(int dx, int dy) {
    // Without a drag only the pointer moves; acceptedRegion() then picks the window under it.
    const QPoint target = clamp(pointer_ + QPoint(dx, dy));
    if (dragging_) {
        // A key press is meant: no click slop to get past first.
        moved_ = true;
        pointer_ = target;
        dragTo(target);
    } else {
        pointer_ = target;
    }
    return pointer_;
}

QRect RegionSelection::windowAt(QPoint point) const {
    // Frames are tried topmost first, and the first whose unclipped frame holds the point wins. A
    // frame lying wholly outside bounds is skipped, even when it holds the point.
    for (const QRect& frame : windows_) {
        const QRect shown = frame & bounds_;
        if (!shown.isEmpty() && frame.contains(point)) {
            return shown;
        }
    }
    for (const QRect& screen : screens_) {
        if (screen.contains(point)) {
            return screen & bounds_;
        }
    }
    return bounds_;
}

QRect RegionSelection::acceptedRegion() const {
    if (const std::optional<QRect> chosen = selection()) {
        return *chosen;
    }
    return windowAt(pointer_);
}
