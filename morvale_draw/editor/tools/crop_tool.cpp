/*
 * Drives the crop rectangle from pointer input. A press on a handle stores that grip and a copy of
 * the rectangle, and each move recomputes from that copy plus the offset since the press. A press
 * elsewhere starts a new rectangle clipped to the base image. The release clears the grip and
 * drops an empty rectangle. cropGrabs uses the same grip radius, so a tap on a handle keeps the
 * rectangle.
 */
#include "core/crop_geometry.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"

namespace {

// Handles are grabbed this far away, in screen pixels.
constexpr double gripScreenPixels = 10.0;

// The grip meaning "draw a new rectangle from the press".
constexpr int newRectangle = -1;

double gripRadius(const EditorScreenState& state) {
    // Handles keep a constant size on screen; at zoom 2 the radius is 5 image pixels. A zoom of
    // zero or less counts as 1, so the division is never by zero.
    return gripScreenPixels / (state.zoom > 0 ? state.zoom : 1.0);
}

// A drag draws a new rectangle or moves a handle or the inside of the chosen
// one; a tap outside it drops it. Enter applies it (the keyboard's part).
class CropTool final : public ToolBehaviour {
public:
    ScreenUpdate tap(EditorScreenState& state, QPointF position) const override {
        if (!state.cropGrabs(position)) {
            state.cancelCrop();
        }
        return ScreenUpdate::none;
    }

    ScreenUpdate begin(EditorScreenState& state, QPointF position) const override {
        const std::optional<crop::Grip> grip =
            state.cropRect ? crop::gripAt(*state.cropRect, position, gripRadius(state))
                           : std::nullopt;
        state.cropPress = position;
        if (grip) {
            state.cropGrip = static_cast<int>(*grip);
            state.cropAtPress = *state.cropRect;
            return ScreenUpdate::none;
        }
        state.cropGrip = newRectangle;
        // The new rectangle starts as a point at the press, and later moves give it its size.
        // baseImage is read without a check, so a crop drag needs a loaded picture.
        state.cropRect = crop::fromDrag(position, position,
                                        QSize(state.baseImage->width(), state.baseImage->height()));
        return ScreenUpdate::live;
    }

    ScreenUpdate update(EditorScreenState& state, const DragMove& move) const override {
        if (!state.cropGrip) {
            return ScreenUpdate::none;
        }
        const QSize bounds(state.baseImage->width(), state.baseImage->height());
        if (*state.cropGrip == newRectangle) {
            state.cropRect = crop::fromDrag(state.cropPress, move.position, bounds);
        } else {
            // Uses the rectangle saved at the press, not the current one, with the whole offset
            // since the press, so the result depends only on where the pointer is now.
            state.cropRect =
                crop::dragged(state.cropAtPress, static_cast<crop::Grip>(*state.cropGrip),
                              move.position - state.cropPress, bounds);
        }
        return ScreenUpdate::live;
    }

    ScreenUpdate finish(EditorScreenState& state) const override {
        state.cropGrip.reset();
        if (state.cropRect && state.cropRect->isEmpty()) {
            state.cropRect.reset();
        }
        return ScreenUpdate::live;
    }

    void cancel(EditorScreenState& state) const override {
        state.cropGrip.reset();
        state.cropRect.reset();
    }

    bool crosshair() const override { return true; }
};

} // namespace

const ToolBehaviour& cropBehaviour() {
    static const CropTool behaviour;
    return behaviour;
}

bool EditorScreenState::cropGrabs(QPointF position) const {
    if (!cropRect) {
        return false;
    }
    return crop::gripAt(*cropRect, position, gripRadius(*this)).has_value();
}
