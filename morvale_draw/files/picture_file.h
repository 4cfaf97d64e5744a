#pragma once

#include "files/editable_png.h"
#include "raster/png_codec.h"

#include <QString>
#include <optional>

// A picture file read and decoded in one go, for a worker thread: it never
// throws, so a failure to read comes back as its reason.
struct LoadedPicture {
    DecodedPicture decoded;
    std::optional<QString> readFailure;
    // For a document's PNG: what its editable marks chunk gave (then the
    // decoded raster is the background under the marks).
    editable_png::ReadOutcome editable;
};

enum class PictureFormat {
    png, // documents: PNG only
    any, // pasted and captured pictures: any format Qt reads, by content
};

// `stop`, when given, ends the decode early once set (decodeAnyPicture).
LoadedPicture readPictureFile(const QString& path, PictureFormat format,
                              const std::atomic<bool>* stop = nullptr);

// A file opened as the document: readPictureFile, and for a PNG that keeps
// its marks editable, the background and the marks given back.
LoadedPicture readDocumentFile(const QString& path, PictureFormat format,
                               const std::atomic<bool>* stop = nullptr);
