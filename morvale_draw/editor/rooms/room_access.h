#pragma once

#include "core/draw_object.h"
#include "core/tool.h"

#include <QtGlobal>
#include <functional>
#include <optional>

// What a room of the editor may touch of the document: the object list, the
// selection, the tool and the unsaved mark, and the two calls back into the
// editor, one history entry before a change and one rebuild after it.
struct RoomAccess {
    ObjectList& objects;
    std::optional<qint64>& selectedId;
    Tool& tool;
    bool& unsavedChanges;
    std::function<void()> pushUndo;
    std::function<void()> rebuild;
};
