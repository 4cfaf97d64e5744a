#pragma once

#include <QString>
#include <cstdint>

// The largest picture the editor takes in, from any source: a file, the
// clipboard, a screen capture, the image service or the history. It leaves
// room for three 8K monitors side by side (23040 × 4320, 99.5 million pixels)
// or a full-page capture of a long web page (2560 × 50000), while the picture,
// its display copy, a save copy and the history of one still fit in a few
// gigabytes. Decoders check it against the size a header declares, before
// they allocate anything for the pixels.
inline constexpr std::int64_t maxPicturePixels = 150'000'000;

inline bool pictureSizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= maxPicturePixels &&
           height <= maxPicturePixels / width;
}

// "the picture is too large (W × H pixels; at most N)", shown after the
// prefix of the command that met it ("Open failed: ", "Paste failed: ", ...).
inline QString pictureTooLargeReason(std::int64_t width, std::int64_t height) {
    return QStringLiteral("the picture is too large (%1 × %2 pixels; at most %3)")
        .arg(width)
        .arg(height)
        .arg(maxPicturePixels);
}

// For an allocation that failed although the picture is within the limit.
inline QString pictureOutOfMemoryReason(std::int64_t width, std::int64_t height) {
    return QStringLiteral("not enough memory for a picture of %1 × %2 pixels")
        .arg(width)
        .arg(height);
}
