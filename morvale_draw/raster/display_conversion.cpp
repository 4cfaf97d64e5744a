/*
 * Converts the raster's 8-bit RGBA or RGB scanlines into a premultiplied ARGB32 QImage, either
 * whole or for one rectangle. refreshDisplay makes a new image only when the format or size no
 * longer matches. refreshDisplayArea falls back to refreshDisplay in that case, and otherwise
 * converts just the clipped area. convertArea picks a row converter by channel count. For three
 * channels it uses a shuffle routine when the processor reports SSSE3, and the scalar routine
 * finishes the leftover pixels.
 */
#include "raster/display_conversion.h"

#include "raster/huge_pages.h"

#include <QRgb>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVALE_HAVE_SSSE3_PATH 1
#endif

namespace {

void convertRgbaRow(const std::uint8_t* __restrict source, std::uint32_t* __restrict target,
                    int count) {
    // Bytes R, G, B, A read as one little-endian word are 0xAABBGGRR; swapping
    // red and blue gives 0xAARRGGBB. Kept free of branches so it vectorises.
    std::uint32_t allAlpha = 0xFF;
    for (int x = 0; x < count; ++x) {
        std::uint32_t p;
        std::memcpy(&p, source + 4 * x, 4);
        target[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        allAlpha &= p >> 24;
    }
    // An opaque row is already valid premultiplied data and skips the second pass. Otherwise only
    // pixels that are not opaque are scaled; e.g. alpha 128 with red 255 becomes red 128.
    if (allAlpha == 0xFF) {
        return;
    }
    for (int x = 0; x < count; ++x) {
        if (qAlpha(target[x]) != 255) {
            target[x] = qPremultiply(target[x]);
        }
    }
}

void convertRgbRow(const std::uint8_t* __restrict source, std::uint32_t* __restrict target,
                   int count) {
    // Four pixels are three little-endian words: R0 G0 B0 R1 | G1 B1 R2 G2 |
    // B2 R3 G3 B3.
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        std::uint32_t w[3];
        std::memcpy(w, source + 3 * x, 12);
        // Pixel 0 moves R0 from bits 0–7 to 16–23, keeps G0 in 8–15 and moves B0 from 16–23 down
        // to 0–7. Alpha is set for every pixel because RGB has none.
        target[x] =
            0xFF000000u | ((w[0] & 0xFFu) << 16) | (w[0] & 0xFF00u) | ((w[0] >> 16) & 0xFFu);
        target[x + 1] =
            0xFF000000u | ((w[0] >> 24) << 16) | ((w[1] & 0xFFu) << 8) | ((w[1] >> 8) & 0xFFu);
        target[x + 2] = 0xFF000000u | (w[1] & 0xFF0000u) | ((w[1] >> 24) << 8) | (w[2] & 0xFFu);
        target[x + 3] =
            0xFF000000u | ((w[2] & 0xFF00u) << 8) | ((w[2] >> 8) & 0xFF00u) | (w[2] >> 24);
    }
    for (; x < count; ++x) {
        const std::uint8_t* p = source + 3 * x;
        target[x] = 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) |
                    std::uint32_t(p[2]);
    }
}

#ifdef MORVALE_HAVE_SSSE3_PATH
// Sixteen pixels per step with byte shuffles; the build targets plain
// x86-64, so this is chosen at run time on processors that have SSSE3.
__attribute__((target("ssse3"))) void convertRgbRowSsse3(const std::uint8_t* source,
                                                         std::uint32_t* target, int count) {
    // Three bytes R, G, B to the four bytes B, G, R, A of an ARGB32 word.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // Each step reads exactly the 48 bytes of sixteen pixels. alignr and the shift bring input
    // bytes 12, 24 and 36 to the start of a register, so each shuffle sees the next four pixels.
    for (; x + 16 <= count; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * x + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * x + 32));
        auto* out = reinterpret_cast<__m128i*>(target + x);
        _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(a, order), opaque));
        _mm_storeu_si128(out + 1,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), order), opaque));
        _mm_storeu_si128(out + 2,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), order), opaque));
        _mm_storeu_si128(out + 3,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), order), opaque));
    }
    // The fewer than sixteen remaining pixels go through the scalar routine.
    convertRgbRow(source + 3 * x, target + x, count - x);
}

bool hasSsse3() {
    // Queried once, so the CPU check stays out of the per-row loop.
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

void convertArea(const Raster& raster, QImage& display, const QRect& area) {
    const int channels = raster.channels();
    const int left = area.left();
    const int count = area.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t* source =
            raster.constScanLine(y) + static_cast<qsizetype>(left) * channels;
        auto* target = reinterpret_cast<std::uint32_t*>(display.scanLine(y)) + left;
        if (channels == 4) {
            convertRgbaRow(source, target, count);
        } else {
#ifdef MORVALE_HAVE_SSSE3_PATH
            if (hasSsse3()) {
                convertRgbRowSsse3(source, target, count);
                continue;
            }
#endif
            convertRgbRow(source, target, count);
        }
    }
}

bool fitsRaster(const QImage& display, const Raster& raster) {
    return display.format() == QImage::Format_ARGB32_Premultiplied &&
           display.width() == raster.width() && display.height() == raster.height();
}

} // namespace

void refreshDisplay(const Raster& raster, QImage& display) {
    if (raster.isNull()) {
        return;
    }
    if (!fitsRaster(display, raster)) {
        display =
            hugePageImage(raster.width(), raster.height(), QImage::Format_ARGB32_Premultiplied);
        if (display.isNull()) {
            return; // out of memory: no display rather than a write through null
        }
    }
    convertArea(raster, display, QRect(0, 0, raster.width(), raster.height()));
}

void refreshDisplayArea(const Raster& raster, QImage& display, const QRect& area) {
    if (raster.isNull()) {
        return;
    }
    if (!fitsRaster(display, raster)) {
        // A new or resized image is stale everywhere, so every pixel is converted, not just area.
        refreshDisplay(raster, display);
        return;
    }
    // Areas partly outside the raster are cut down; an area wholly outside converts nothing.
    const QRect clipped = area.intersected(QRect(0, 0, raster.width(), raster.height()));
    if (!clipped.isEmpty()) {
        convertArea(raster, display, clipped);
    }
}
