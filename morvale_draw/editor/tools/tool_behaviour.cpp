/*
 * Default handlers for every pointer event: each does nothing and asks for no screen update, so a
 * tool overrides only the events it acts on.
 */
#include "editor/tools/tool_behaviour.h"

ScreenUpdate ToolBehaviour::tap(EditorScreenState&, QPointF) const {
    return ScreenUpdate::none;
}

ScreenUpdate ToolBehaviour::begin(EditorScreenState&, QPointF) const {
    return ScreenUpdate::none;
}

ScreenUpdate ToolBehaviour::update(EditorScreenState&, const DragMove&) const {
    return ScreenUpdate::none;
}

ScreenUpdate ToolBehaviour::finish(EditorScreenState&) const {
    return ScreenUpdate::none;
}

void ToolBehaviour::cancel(EditorScreenState&) const {}
