#pragma once

#include "core/draw_object.h"
#include "raster/raster.h"

#include <QRgb>

// Burning vector objects into raster pixels, for saving, copying and
// flattening. Every kind but pictures is burnt through the canvas's own
// drawing, anti-aliased and at the same coordinates, so a saved or copied
// picture shows what the canvas showed. Pictures are laid in whole pixels,
// their corners rounded halves away from zero.

// The raster colour of an object colour: each 8-bit channel as it is.
Rgba toImgColor(QRgb color);

// Draws every object onto `raster` in list order, later ones on top. Image
// objects decode their bytes again (their cached picture is not used); one
// without bytes or with bytes that do not decode is skipped.
void rasterizeObjects(Raster& raster, const ObjectList& objects);

// Burns one image object's picture into the raster: resized, nearest
// neighbour, to the rectangle spanned by start and end and laid over the
// raster source-over, cut at the raster's edges. False, with nothing drawn,
// when the object has no bytes, they do not decode, or the rectangle rounds
// to less than a pixel.
bool rasterizeImageObject(Raster& raster, const DrawObject& object);
// The same with the object's picture decoded already.
bool rasterizeImageObject(Raster& raster, const DrawObject& object, const Raster& picture);

// Nearest-neighbour resize of `picture` to width × height, composited with
// its top-left pixel at (x, y): target pixel (i, j) of the resized picture
// takes source pixel (⌊i·sw/width⌋, ⌊j·sh/height⌋).
void compositeResized(Raster& raster, const Raster& picture, int x, int y, int width, int height);
