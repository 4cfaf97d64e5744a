/*
 * Applies the sidebar's annotation settings to the current tool and to the selected object. Each
 * setter first stores the value on the tool when the tool's row shows that section. It then tries
 * the same change on the selection through edited(), which skips pictures. A change to the
 * selection goes through changeSelected, which records history, marks the document unsaved and
 * rebuilds, so the setter rebuilds by itself only when the selection did not change. Between
 * beginSelectedAdjust and endSelectedAdjust, only the first change pushes an undo entry.
 */
#include "editor/rooms/annotation_room.h"

void AnnotationRoom::changeSetting(sidebar::Section section, double& setting, double value) {
    if (toolHas(section)) {
        setting = value;
    }
    // The && short-circuits, so resizeSelected runs only when the selected object's kind shows
    // this section; a text size never resizes a marker. When it does change something it has
    // already rebuilt, so the rebuild below happens only when nothing changed.
    const bool changed = selectionHas(section) && resizeSelected(value);
    if (!changed) {
        access_.rebuild();
    }
}

void AnnotationRoom::setTextSize(double value) {
    changeSetting(sidebar::textSize, textSize, value);
}

void AnnotationRoom::setMarkerSize(double value) {
    changeSetting(sidebar::markerSize, markerSize, value);
}

void AnnotationRoom::setHighlighterWidth(double value) {
    changeSetting(sidebar::highlighterWidth, highlighterWidth, value);
}

void AnnotationRoom::setRedactMosaic(bool value) {
    if (toolHas(sidebar::mosaic)) {
        redactMosaic = value;
    }
    // No section check is needed here, because setSelectedMosaic itself acts only on redactions.
    if (!setSelectedMosaic(value)) {
        access_.rebuild();
    }
}

void AnnotationRoom::setArrowFilled(bool value) {
    if (toolHas(sidebar::arrowHead)) {
        arrowFilled = value;
    }
    if (!setSelectedArrowFilled(value)) {
        access_.rebuild();
    }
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

DrawObjectPtr AnnotationRoom::edited() const {
    DrawObjectPtr object = selected();
    return object && object->type != ObjectType::image ? object : nullptr;
}

bool AnnotationRoom::editsSelection() const {
    return edited() != nullptr;
}

bool AnnotationRoom::selectionHas(sidebar::Section section) const {
    const DrawObjectPtr object = edited();
    const ToolRow* maker = object ? rowMaking(object->type) : nullptr;
    return maker && maker->shows(section);
}

bool AnnotationRoom::toolHas(sidebar::Section section) const {
    return toolRow(access_.tool).shows(section);
}

void AnnotationRoom::recordSelectedChange() {
    // Inside an open adjust, later changes skip history once an entry is recorded. Outside one,
    // selectedAdjustRecorded_ is set back to false, so every change pushes its own entry.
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

bool AnnotationRoom::recolorSelected(QRgb value) {
    const DrawObjectPtr object = edited();
    if (!object || object->color == value) {
        return false;
    }
    changeSelected([&] { object->color = value; });
    return true;
}

bool AnnotationRoom::resizeSelected(double value) {
    const DrawObjectPtr object = edited();
    if (!object) {
        return false;
    }
    // Text keeps its size in fontSize and every other kind keeps it in size.
    double& field = object->type == ObjectType::text ? object->fontSize : object->size;
    if (field == value) {
        return false;
    }
    changeSelected([&] { field = value; });
    return true;
}

bool AnnotationRoom::setSelectedMosaic(bool value) {
    const DrawObjectPtr object = edited();
    if (!object || object->type != ObjectType::redact || object->mosaic == value) {
        return false;
    }
    changeSelected([&] { object->mosaic = value; });
    return true;
}

bool AnnotationRoom::setSelectedArrowFilled(bool value) {
    const DrawObjectPtr object = edited();
    if (!object || object->type != ObjectType::arrow || object->filledHead == value) {
        return false;
    }
    changeSelected([&] { object->filledHead = value; });
    return true;
}

void AnnotationRoom::beginSelectedAdjust() {
    selectedAdjustOpen_ = true;
    selectedAdjustRecorded_ = false;
}

void AnnotationRoom::endSelectedAdjust() {
    selectedAdjustOpen_ = false;
    selectedAdjustRecorded_ = false;
}
