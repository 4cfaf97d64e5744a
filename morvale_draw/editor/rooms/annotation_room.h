#pragma once

#include "editor/rooms/room_access.h"
#include "editor/tools/tool_catalog.h"

#include <QRgb>

// The annotation tools' own settings (text size, marker size, highlighter
// width, redaction style, arrow head) and the sidebar's changes to the
// selected object.
class AnnotationRoom {
public:
    explicit AnnotationRoom(RoomAccess access) : access_(std::move(access)) {}

    double textSize = 48.0;
    double markerSize = 44.0;
    double highlighterWidth = 24.0;
    bool redactMosaic = false;
    // New arrows get a filled head instead of an open one.
    bool arrowFilled = false;
    // The sidebar's choices. Each sets the current tool's own value when the
    // tool has that setting, and the selected object's when its kind has it
    // (changeSelection), then rebuilds once.
    void setTextSize(double value);
    void setMarkerSize(double value);
    void setHighlighterWidth(double value);
    void setRedactMosaic(bool value);
    void setArrowFilled(bool value);

    // The sidebar shows and changes the selected object whatever the tool,
    // unless it is a picture, which has no settings.
    bool editsSelection() const;
    // Whether the selected object has the sidebar's `section`: the sections
    // of the tool that makes its kind.
    bool selectionHas(sidebar::Section section) const;
    // Whether the current tool has `section`.
    bool toolHas(sidebar::Section section) const;
    // Changes of the selected object; each is one history entry (between
    // begin and end, a slider drag, all of them make one), does nothing and
    // answers false when the object has no such setting or already has the
    // value, and rebuilds when it changed something.
    bool recolorSelected(QRgb value);
    bool resizeSelected(double value);
    bool setSelectedMosaic(bool value);
    bool setSelectedArrowFilled(bool value);
    void beginSelectedAdjust();
    void endSelectedAdjust();

private:
    DrawObjectPtr selected() const;
    DrawObjectPtr edited() const;
    void recordSelectedChange();
    // A change to the selection: its history entry, the change, the mark.
    template <typename Change> void changeSelected(Change change);
    // Sets a setting of the tool (when it has `section`) and the selection's
    // matching field (when it has it), rebuilding once.
    void changeSetting(sidebar::Section section, double& setting, double value);

    RoomAccess access_;
    bool selectedAdjustOpen_ = false;
    bool selectedAdjustRecorded_ = false;
};
