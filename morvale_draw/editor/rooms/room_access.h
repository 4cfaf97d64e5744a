#pragma once

#include "core/draw_object.h"
#include "core/tool.h"

#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// What a room of the editor may touch of the document: the object list, the
// selection (one object, or a group), the tool and the unsaved mark, and the two calls back into the
// editor, one history entry before a change and one rebuild after it.
struct RoomAccess {
    ObjectList& objects;
    std::optional<qint64>& selectedId;
    // Objects selected together with selectedId, which is the last of them
    // (see EditorScreenState::selectedGroup).
    std::vector<qint64>& selectedGroup;
    Tool& tool;
    bool& unsavedChanges;
    std::function<void()> pushUndo;
    std::function<void()> rebuild;
};
