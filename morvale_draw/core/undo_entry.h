#pragma once

#include "core/draw_object.h"

#include <QByteArray>
#include <optional>

// A history snapshot: the background as lossless PNG bytes (none when there
// was no background) and clones of the objects. Never changed once made.
struct UndoEntry {
    std::optional<QByteArray> pngBytes;
    ObjectList objectsCopy;

    static UndoEntry make(std::optional<QByteArray> pngBytes, const ObjectList& objects) {
        UndoEntry entry{std::move(pngBytes), {}};
        entry.objectsCopy.reserve(objects.size());
        for (const DrawObjectPtr& object : objects) {
            entry.objectsCopy.push_back(object->clone());
        }
        return entry;
    }
};
