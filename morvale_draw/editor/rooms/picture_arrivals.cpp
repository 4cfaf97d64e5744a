/*
 * Adds prepared pictures to the document as image objects under one undo step, then chooses the
 * select tool with the last picture selected.
 */
#include "editor/rooms/picture_arrivals.h"

#include "core/palette.h"

void PictureArrivals::placePictureObjects(std::vector<PictureToPlace> pictures) {
    if (pictures.empty()) {
        return;
    }
    access_.pushUndo();
    for (PictureToPlace& picture : pictures) {
        // Image objects carry no colour of their own.
        auto object = std::make_shared<DrawObject>(
            ObjectType::image, picture.start, picture.end, palette::transparent, 3.0,
            std::move(picture.label), std::move(picture.png));
        object->uiImage = std::move(picture.display);
        // Each picture overwrites the selection, so the last one appended stays selected.
        access_.selectedId = object->id;
        access_.objects.push_back(std::move(object));
    }
    access_.tool = Tool::select;
    access_.unsavedChanges = true;
    access_.rebuild();
}
