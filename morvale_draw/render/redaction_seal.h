#pragma once

#include "core/draw_object.h"
#include "raster/raster.h"

#include <QImage>
#include <QRect>

// A pixel tool that reads the background (blur, pixelate) must see under a
// redaction only what the redaction shows, or a stroke across the box's edge
// would carry the hidden pixels out into the picture. While a seal lives, the
// pixels of `region` under every redaction of `objects` hold what that
// redaction shows (its solid colour, or its mosaic as the canvas shows it);
// when it ends they get their own values back, so the brush leaves the
// hidden pixels as they were and the box stays an editable object.
class RedactionSeal {
public:
    RedactionSeal(Raster& raster, const ObjectList& objects, QRect region);
    ~RedactionSeal();
    RedactionSeal(const RedactionSeal&) = delete;
    RedactionSeal& operator=(const RedactionSeal&) = delete;

    // True when some redaction lies in the region and its pixels were swapped.
    bool sealed() const { return !kept_.isNull(); }

private:
    Raster& raster_;
    QRect region_;            // the part of the asked region inside the raster
    QImage kept_;             // the region's own pixels, while sealed
    std::vector<QRect> areas_; // the redaction areas inside the region
};

// Writes into `raster`, within `region`, what every redaction of `objects`
// shows, in list order; mosaics are taken from the raster as it is before
// any of them is written (see ShownRedactions), as the canvas and the saved
// picture take them.
// Returns the redaction areas met inside the region.
std::vector<QRect> paintRedactionsAsShown(Raster& raster, const ObjectList& objects, QRect region);
