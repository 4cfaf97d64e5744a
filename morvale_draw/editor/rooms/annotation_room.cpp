#include "editor/rooms/annotation_room.h"

void AnnotationRoom::setTextSize(double value) {
    textSize = value;
    access_.rebuild();
}

void AnnotationRoom::setMarkerSize(double value) {
    markerSize = value;
    access_.rebuild();
}

void AnnotationRoom::setHighlighterWidth(double value) {
    highlighterWidth = value;
    access_.rebuild();
}

void AnnotationRoom::setRedactMosaic(bool value) {
    redactMosaic = value;
    access_.rebuild();
}

DrawObjectPtr AnnotationRoom::selected() const {
    if (!access_.selectedId) {
        return nullptr;
    }
    for (const DrawObjectPtr& object : access_.objects) {
        if (object->id == *access_.selectedId) {
            return object;
        }
    }
    return nullptr;
}

bool AnnotationRoom::editsSelection() const {
    const DrawObjectPtr object = selected();
    return access_.tool == Tool::select && object && object->type != ObjectType::image;
}

void AnnotationRoom::recordSelectedChange() {
    if (selectedAdjustOpen_ && selectedAdjustRecorded_) {
        return;
    }
    access_.pushUndo();
    selectedAdjustRecorded_ = selectedAdjustOpen_;
}

template <typename Change> void AnnotationRoom::changeSelected(Change change) {
    recordSelectedChange();
    change();
    access_.unsavedChanges = true;
    access_.rebuild();
}

void AnnotationRoom::recolorSelected(QRgb value) {
    const DrawObjectPtr object = selected();
    if (!editsSelection() || object->color == value) {
        return;
    }
    changeSelected([&] { object->color = value; });
}

void AnnotationRoom::resizeSelected(double value) {
    const DrawObjectPtr object = selected();
    if (!editsSelection()) {
        return;
    }
    double& field = object->type == ObjectType::text ? object->fontSize : object->size;
    if (field == value) {
        return;
    }
    changeSelected([&] { field = value; });
}

void AnnotationRoom::setSelectedMosaic(bool value) {
    const DrawObjectPtr object = selected();
    if (!editsSelection() || object->type != ObjectType::redact || object->mosaic == value) {
        return;
    }
    changeSelected([&] { object->mosaic = value; });
}

void AnnotationRoom::beginSelectedAdjust() {
    selectedAdjustOpen_ = true;
    selectedAdjustRecorded_ = false;
}

void AnnotationRoom::endSelectedAdjust() {
    selectedAdjustOpen_ = false;
    selectedAdjustRecorded_ = false;
}
