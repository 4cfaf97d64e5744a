#pragma once

#include "editor/rooms/room_access.h"

#include <QRgb>

// The annotation tools' own settings (text size, marker size, highlighter
// width, redaction style) and the sidebar's changes to the selected object.
class AnnotationRoom {
public:
    explicit AnnotationRoom(RoomAccess access) : access_(std::move(access)) {}

    double textSize = 48.0;
    double markerSize = 44.0;
    double highlighterWidth = 24.0;
    bool redactMosaic = false;
    void setTextSize(double value);
    void setMarkerSize(double value);
    void setHighlighterWidth(double value);
    void setRedactMosaic(bool value);

    // With the select tool and an object selected, the sidebar shows and
    // changes that object. Each change is one history entry; between
    // begin and end (a slider drag) all changes make one entry.
    bool editsSelection() const;
    void recolorSelected(QRgb value);
    void resizeSelected(double value);
    void setSelectedMosaic(bool value);
    void beginSelectedAdjust();
    void endSelectedAdjust();

private:
    DrawObjectPtr selected() const;
    void recordSelectedChange();
    // A change to the selection: its history entry, the change, the mark.
    template <typename Change> void changeSelected(Change change);

    RoomAccess access_;
    bool selectedAdjustOpen_ = false;
    bool selectedAdjustRecorded_ = false;
};
