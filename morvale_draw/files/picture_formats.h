#pragma once

#include "raster/raster.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The file formats pictures are opened from and saved as; the name's
// extension says which one a file is written in.
enum class SaveFormat { png, jpeg, webp };

// How a saved file holds the marks: burnt into the picture only, or also
// kept apart to be edited again (PNG only, files/editable_png.h).
enum class SaveMarks { flattened, editable };

// Extensions (without dots) the open dialog and a drop onto the editor offer.
QStringList openableExtensions();
bool hasOpenableExtension(const QString& path);

// Extensions the Save As dialog offers: PNG, JPEG, and WebP when this Qt can
// write it.
QStringList saveAsExtensions();

// The format an extension names (any case), or none. Pictures are written
// only in the format their name says: a name without one of these
// extensions (none at all, or .gif, .bmp, ...) is not written.
std::optional<SaveFormat> saveFormatForName(const QString& path);
// Why a picture is not written under `path` (saveFormatForName is none).
QString unwritableNameReason(const QString& path);

// Encodes the picture for a file: PNG as Save always wrote it; JPEG at
// quality 90 with transparent areas laid on white; WebP lossless. Throws
// EditorError when the format cannot hold it; empty when memory runs out.
// Safe to call from any thread.
QByteArray encodePicture(const Raster& picture, SaveFormat format);
