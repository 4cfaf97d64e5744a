#pragma once

#include "editor/rooms/room_access.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>
#include <vector>

// A picture ready to join the document as an image object: where it goes,
// its label, its PNG and the copy the canvas paints.
struct PictureToPlace {
    QPointF start;
    QPointF end;
    QString label;
    QByteArray png;
    QImage display;
};

// Pictures brought in over a document (capture, paste, drop, generation).
class PictureArrivals {
public:
    explicit PictureArrivals(RoomAccess access) : access_(std::move(access)) {}

    // The one step that puts pictures on the document: under one history
    // entry they join on top, in order, the last one selected, with the
    // select tool chosen so that it can be moved at once.
    void placePictureObjects(std::vector<PictureToPlace> pictures);

private:
    RoomAccess access_;
};
