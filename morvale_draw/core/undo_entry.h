#pragma once

#include "core/draw_object.h"

#include <memory>

struct PictureSnapshot;

// A history snapshot: the background (none when there was no background) and
// clones of the objects. Never changed once made. Background snapshots share
// the tiles that did not change between them (see SnapshotStore).
struct UndoEntry {
    std::shared_ptr<const PictureSnapshot> background;
    ObjectList objectsCopy;

    static UndoEntry make(std::shared_ptr<const PictureSnapshot> background,
                          const ObjectList& objects) {
        UndoEntry entry{std::move(background), {}};
        entry.objectsCopy.reserve(objects.size());
        for (const DrawObjectPtr& object : objects) {
            entry.objectsCopy.push_back(cloneWithPicture(*object));
        }
        return entry;
    }

    // A clone that shares the decoded picture too: the same bytes decode to
    // the same picture, so a restore need not decode it again.
    static DrawObjectPtr cloneWithPicture(const DrawObject& object) {
        DrawObjectPtr copy = object.clone();
        if (copy->uiImage.isNull()) {
            copy->uiImage = object.uiImage;
        }
        return copy;
    }
};
