#pragma once

#include <QString>
#include <cstdint>
#include <limits>

// The largest picture the editor takes in, from any source: a file, the
// clipboard, a screen capture, the image service or the history. It leaves
// room for three 8K monitors side by side (23040 × 4320, 99.5 million pixels)
// or a full-page capture of a long web page (2560 × 50000), while the picture,
// its display copy, a save copy and the history of one still fit in a few
// gigabytes. Decoders check it against the size a header declares, before
// they allocate anything for the pixels.
inline constexpr std::int64_t maxPicturePixels = 150'000'000;

// Qt counts the bits of one row in an int, so a row of the display copy
// (32 bits a pixel) holds at most this many pixels, whatever the total.
inline constexpr std::int64_t maxPictureWidth = (std::numeric_limits<int>::max() - 31) / 32;

inline bool pictureSizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= maxPicturePixels &&
           height <= maxPicturePixels / width && width <= maxPictureWidth;
}

// "the picture is too large (W × H pixels; at most N)", shown after the
// prefix of the command that met it ("Open failed: ", "Paste failed: ", ...).
inline QString pictureTooLargeReason(std::int64_t width, std::int64_t height) {
    if (width > maxPictureWidth && width <= maxPicturePixels && height > 0 &&
        height <= maxPicturePixels / width) {
        return QStringLiteral("the picture is too wide (%1 × %2 pixels; at most %3 in a row)")
            .arg(width)
            .arg(height)
            .arg(maxPictureWidth);
    }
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
