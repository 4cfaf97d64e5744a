#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// Pictures that come in from outside in the formats people have: PNG through
// the editor's own decoder (raster/png_codec.h), JPEG (turned upright by its
// EXIF orientation), WebP, BMP, GIF (the first frame), TIFF and ICO through
// Qt's image readers. decodeAnyPicture, declared in png_codec.h, is the entry.

// The format the first bytes announce, by its signature: "PNG", "JPEG",
// "WebP", "BMP", "GIF", "TIFF" or "ICO"; empty for anything else.
QString pictureFormatOf(const QByteArray& bytes);

// Whether JPEG bytes run to their end-of-image marker, walking the segments
// by their lengths (so a thumbnail inside the EXIF data does not count).
bool jpegComplete(const QByteArray& bytes);

// The size the header of a picture declares, without decoding its pixels:
// PNG's IHDR, the reader's header for the other formats, and for an ICO the
// largest of the sizes its entries' own headers declare. Invalid when no
// reader knows the bytes or the header is broken.
QSize declaredPictureSize(const QByteArray& bytes);
