#pragma once

#include <QImage>
#include <cstdint>

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The editable background: 8-bit channels R, G, B and, when present, A, with
// straight alpha. It keeps the channel layout its decoder or creator gave
// (three or four channels). Storage is a QImage in Format_RGB888 or
// Format_RGBA8888, so copies are shared until written and rows can be handed
// to libpng and to the display conversion as they are.
class Raster {
public:
    Raster() = default;
    Raster(int width, int height, int channels, Rgba fill = {255, 255, 255, 255});
    // Takes an image of either storage format as it is; any other format is
    // converted to RGBA8888 (or RGB888 when it has no alpha channel).
    explicit Raster(QImage image);

    bool isNull() const { return image_.isNull(); }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    int channels() const { return image_.format() == QImage::Format_RGBA8888 ? 4 : 3; }
    bool hasAlpha() const { return channels() == 4; }

    // Alpha reads as 255 on a raster without an alpha channel.
    Rgba pixel(int x, int y) const;
    // Writing alpha to a raster without an alpha channel has no effect.
    void setPixel(int x, int y, Rgba value);

    std::uint8_t* scanLine(int y) { return image_.scanLine(y); }
    const std::uint8_t* constScanLine(int y) const { return image_.constScanLine(y); }
    qsizetype bytesPerLine() const { return image_.bytesPerLine(); }

    const QImage& image() const { return image_; }
    QImage& image() { return image_; }

    // A deep copy whose pixels do not share memory with this raster.
    Raster detachedCopy() const;

private:
    QImage image_;
};
