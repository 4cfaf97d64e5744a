#pragma once

#include "raster/png_codec.h"

#include <QString>
#include <optional>

// A picture file read and decoded in one go, for a worker thread: it never
// throws, so a failure to read comes back as its reason.
struct LoadedPicture {
    DecodedPicture decoded;
    std::optional<QString> readFailure;
};

enum class PictureFormat {
    png, // documents: PNG only
    any, // pasted and captured pictures: any format Qt reads, by content
};

// `stop`, when given, ends the decode early once set (decodeAnyPicture).
LoadedPicture readPictureFile(const QString& path, PictureFormat format,
                              const std::atomic<bool>* stop = nullptr);
