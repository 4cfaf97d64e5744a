/*
 * Writes a solid-colour PNG by deflating each scanline as it is made, then wrapping the single
 * compressed stream in IHDR, IDAT and IEND chunks built with png_reader's helpers.
 */
#include "support/large_png.h"

#include "support/png_reader.h"

#include <png.h>
#include <vector>
#include <zlib.h>

QByteArray largeSolidPng(int width, int height, int channels, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) {
    // One filter byte plus the pixels: width 3 with 3 channels gives 10 bytes. Byte 0 stays 0,
    // which is filter type None.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels + 1;
    std::vector<std::uint8_t> row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
        std::uint8_t* pixel = row.data() + 1 + static_cast<std::size_t>(x) * channels;
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
        if (channels == 4) {
            pixel[3] = 255;
        }
    }
    z_stream stream{};
    deflateInit(&stream, 6);
    QByteArray compressed;
    std::vector<std::uint8_t> out(1 << 16);
    // deflate is called again while it fills the whole 64 KiB buffer, since a full buffer can mean
    // more output is still waiting.
    const auto drain = [&](int flush) {
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()),
                              static_cast<qsizetype>(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (int y = 0; y < height; ++y) {
        // The cast keeps the low byte, so row 300 gets red 44.
        row[1] = static_cast<std::uint8_t>(y);
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(rowBytes);
        drain(Z_NO_FLUSH);
    }
    stream.next_in = nullptr;
    stream.avail_in = 0;
    drain(Z_FINISH);
    deflateEnd(&stream);
    return pngSignature() +
           pngHeaderChunk(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8,
                          channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB) +
           pngChunk("IDAT", compressed) + pngChunk("IEND", {});
}
