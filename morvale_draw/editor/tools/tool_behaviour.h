#pragma once

#include <QPointF>
#include <optional>

class EditorScreenState;

// What the screen needs after a tool handled an event: nothing, a repaint of
// the live part of the canvas (the preview, the object being dragged), or a
// rebuild of every region. EditorScreenState::showUpdate applies it.
enum class ScreenUpdate { none, live, rebuild };

// One pointer move of a drag: where the pointer is now, and where the hover
// position was before it (the brush outline repaints both places).
struct DragMove {
    QPointF position;
    std::optional<QPointF> previousHover;
};

// What one kind of tool does with the pointer. Every handler does nothing
// unless a tool says otherwise; the pointer entry points of the editor
// (onTapUp, onPanStart, onPanUpdate, onPanEnd) pick the current tool's
// behaviour from the catalog and apply what it returns.
class ToolBehaviour {
public:
    virtual ~ToolBehaviour() = default;

    // A press and release without movement, over an open background.
    virtual ScreenUpdate tap(EditorScreenState& state, QPointF position) const;
    // The start, each move and the end of a drag. `begin` and `update` only
    // come while a background is open; `finish` comes always.
    virtual ScreenUpdate begin(EditorScreenState& state, QPointF position) const;
    virtual ScreenUpdate update(EditorScreenState& state, const DragMove& move) const;
    virtual ScreenUpdate finish(EditorScreenState& state) const;
    // Drops whatever this kind of tool keeps between the start and the end
    // of a drag, without making anything.
    virtual void cancel(EditorScreenState& state) const;
    // Whether the canvas shows a cross-hair while the tool is chosen.
    virtual bool crosshair() const { return false; }
};

// The behaviours, one file each; the catalog gives each tool one of them.
const ToolBehaviour& selectBehaviour();
const ToolBehaviour& shapeBehaviour();
const ToolBehaviour& brushBehaviour();
const ToolBehaviour& textBehaviour();
const ToolBehaviour& annotationBehaviour();
const ToolBehaviour& markerBehaviour();
const ToolBehaviour& cropBehaviour();
const ToolBehaviour& textReadingBehaviour();
