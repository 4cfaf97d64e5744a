#pragma once

#include "raster/raster.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The two forms of a placed picture (pasted, captured or generated): the PNG
// bytes an image object keeps, and the display copy the canvas paints, in
// the canvas's own format (see display_conversion.h). Both are made from the
// raster through the editor's encoder and conversion, never Qt's readers and
// their allocation limit, so every picture within maxPicturePixels works.
// Safe on a worker thread; never throws.
struct ObjectPicture {
    QByteArray png;
    QImage display;
    // Why there is none (memory ran out); empty when both are made.
    QString failure;
};

ObjectPicture makeObjectPicture(const Raster& picture);

// The display copy of an image object's PNG bytes, through the editor's PNG
// decoder and pixel limit. A null image and the reason when they do not
// decode, are too large, or memory runs out.
QImage decodeObjectPicture(const QByteArray& png, QString* failure);
