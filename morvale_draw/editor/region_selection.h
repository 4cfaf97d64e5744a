#pragma once

#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

// What the capture's selection does with the pointer and the keys, without
// the widgets that show it. Positions are in the desktop's pixels and name
// the grid lines between pixels: a drag from x 150 to x 250 selects the 100
// pixels 150 to 249. Everything stays inside `bounds`.
class RegionSelection {
public:
    // What a press grabbed: a new selection, one of the eight handles (the
    // sides act along their whole length), or the selection to move it.
    enum class Part {
        none,
        topLeft,
        top,
        topRight,
        right,
        bottomRight,
        bottom,
        bottomLeft,
        left,
        inside,
    };

    // `windows`: frames topmost first, for a click's pick. `screens`: the
    // monitors, for a click where no window is. `handleReach`: how far from
    // an edge or corner a press still takes it; `clickSlop`: how far a
    // press may travel and still be a click.
    RegionSelection(QRect bounds, std::vector<QRect> windows = {}, std::vector<QRect> screens = {},
                    int handleReach = 8, int clickSlop = 3);

    QRect bounds() const { return bounds_; }
    // The selected pixels; none before the first drag or pick.
    std::optional<QRect> selection() const;
    // The pointer's grid position, as the magnifier shows it.
    QPoint pointer() const { return pointer_; }
    bool dragging() const { return dragging_; }
    // What a press at `point` would grab (the cursor shape shows it).
    Part partAt(QPoint point) const;
    // What the running drag holds; none when no drag runs.
    Part dragged() const { return dragging_ ? part_ : Part::none; }

    // The pointer moved (with or without the button down).
    void moveTo(QPoint point);
    // The left button went down / up. A release close to its press, away
    // from the selection, picks the window under it.
    void press(QPoint point);
    void release(QPoint point);
    // An arrow key: the pointer, and with it the dragged edge, moves by
    // (dx, dy). Returns where the pointer now is, for the screen to follow.
    QPoint nudge(int dx, int dy);

    // The frame of the topmost window under `point`, within bounds, else the
    // screen under it, else bounds.
    QRect windowAt(QPoint point) const;

    // Enter: the selection, or with none yet the window under the pointer.
    QRect acceptedRegion() const;

private:
    QPoint clamp(QPoint point) const;
    void setFromEdges(int left, int top, int right, int bottom);
    void dragTo(QPoint point);

    QRect bounds_;
    std::vector<QRect> windows_;
    std::vector<QRect> screens_;
    int handleReach_;
    int clickSlop_;
    QPoint pointer_;
    // Edges as grid lines: right and bottom one past the last pixel.
    bool hasSelection_ = false;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    bool dragging_ = false;
    bool moved_ = false;
    Part part_ = Part::none;
    QPoint pressAt_;
    // The edges when the drag began, for a move or a one-sided resize.
    int startLeft_ = 0, startTop_ = 0, startRight_ = 0, startBottom_ = 0;
};
