/*
 * Paints brush dabs into a raster, each confined to the disc of radius r around (cx, cy). Draw and
 * erase fill the disc with one colour, pixelate replaces grid-aligned blocks that touch it with
 * their average, and blur replaces its pixels with a box average of side 2k + 1. Each dab clips
 * the disc's bounding square to the raster in 64-bit arithmetic, then walks it row by row with
 * discRow, which gives the exact run of disc pixels in that row. Each apply function returns the
 * rectangle it may have changed, or an empty one. Templates on the channel count serve 3- and
 * 4-channel rasters.
 */
#include "raster/brushes.h"

#include <algorithm>
#include <cmath>

namespace {

// Inclusive pixel bounds. Computed in 64 bits so that centres far outside the
// raster cannot overflow.
struct Span {
    qint64 first = 0;
    // The default span, first 0 and last −1, is empty; clipping against a size of 0 also gives
    // last −1.
    qint64 last = -1;
    bool empty() const { return last < first; }
};

Span clipped(qint64 first, qint64 last, qint64 size) {
    // For example, first −3 and last 12 with size 10 clip to 0..9.
    return {std::max<qint64>(first, 0), std::min<qint64>(last, size - 1)};
}

struct Square {
    Span columns;
    Span rows;
    bool empty() const { return columns.empty() || rows.empty(); }
    QRect rect() const {
        // Builds the QRect from two inclusive corners, so a span of 0..9 gives a width of 10.
        return empty() ? QRect()
                       : QRect(QPoint(int(columns.first), int(rows.first)),
                               QPoint(int(columns.last), int(rows.last)));
    }
};

// The bounding square of the disc, clipped to the raster.
Square discSquare(const Raster& raster, int cx, int cy, int r) {
    return {clipped(qint64(cx) - r, qint64(cx) + r, raster.width()),
            clipped(qint64(cy) - r, qint64(cy) + r, raster.height())};
}

qint64 integerSqrt(qint64 value) {
    // The double estimate is corrected both ways. For 24, sqrt gives 4.89, truncated to 4, and
    // since 16 ≤ 24 < 25 it stays 4.
    qint64 root = static_cast<qint64>(std::sqrt(static_cast<double>(value)));
    while (root * root > value) {
        --root;
    }
    while ((root + 1) * (root + 1) <= value) {
        ++root;
    }
    return root;
}

// The pixels of row y that lie in the disc, clipped to the square: exactly
// those x with (x - cx)² + (y - cy)² ≤ r².
Span discRow(const Square& square, int cx, int cy, int r, qint64 y) {
    const qint64 dy = y - cy;
    const qint64 left = qint64(r) * r - dy * dy;
    if (left < 0) {
        return {};
    }
    const qint64 half = integerSqrt(left);
    // The run can be empty when the centre lies off the raster. With cx = −3 and r = 5, the row at
    // dy = 5 gives the run 0 to −3, so nothing is painted there.
    return {std::max(square.columns.first, qint64(cx) - half),
            std::min(square.columns.last, qint64(cx) + half)};
}

template <int channels>
void fillRuns(Raster& raster, const Square& square, int cx, int cy, int r, const Rgba& color) {
    // The colour's bytes are in channel order; a 3-channel raster takes only the first three, so
    // alpha is dropped.
    const std::uint8_t values[4] = {color.r, color.g, color.b, color.a};
    // One detach check for the whole dab instead of one per row.
    std::uint8_t* base = raster.scanLine(0);
    const qsizetype stride = raster.bytesPerLine();
    for (qint64 y = square.rows.first; y <= square.rows.last; ++y) {
        const Span run = discRow(square, cx, cy, r, y);
        // Each row's pointer comes from the shared base and stride; for an empty run the inner
        // loop does nothing.
        std::uint8_t* pixel = base + y * stride + run.first * channels;
        for (qint64 x = run.first; x <= run.last; ++x, pixel += channels) {
            std::copy_n(values, channels, pixel);
        }
    }
}

QRect fillDisc(Raster& raster, int cx, int cy, int r, Rgba color) {
    const Square square = discSquare(raster, cx, cy, r);
    if (square.empty()) {
        return {};
    }
    if (raster.channels() == 4) {
        fillRuns<4>(raster, square, cx, cy, r, color);
    } else {
        fillRuns<3>(raster, square, cx, cy, r, color);
    }
    return square.rect();
}

// Floor division by a small positive count as a multiply and shift. With
// m = ⌊2^63 / n⌋ + 1 the quotient ⌊s · m / 2^63⌋ equals ⌊s / n⌋ whenever
// s · n < 2^63, which holds for any sum of 8-bit samples the blur forms.
std::uint64_t reciprocalOf(qint64 count) {
    // For a count of 3, m = ⌊2^63 / 3⌋ + 1, and a sum of 9 times m shifted right by 63 gives 3.
    return (std::uint64_t(1) << 63) / std::uint64_t(count) + 1;
}

inline std::uint8_t divideBy(std::uint32_t sum, std::uint64_t reciprocal) {
    // The 128-bit product keeps s · m from overflowing before the shift.
    return static_cast<std::uint8_t>((static_cast<unsigned __int128>(sum) * reciprocal) >> 63);
}

// Number of samples in the window [i - k, i + k] cut to [0, size - 1].
qint64 windowCount(qint64 i, qint64 k, qint64 size) {
    // For example, i = 1, k = 3 and size 10 give min(9, 4) − max(0, −2) + 1 = 5 samples.
    return std::min(size - 1, i + k) - std::max<qint64>(0, i - k) + 1;
}

template <int channels>
void blurRegion(Raster& raster, int cx, int cy, int r, qint64 k, const Square& region,
                const Square& disc, BlurScratch& scratch) {
    // The region is the disc's square widened by k on each side and clipped, so a window is cut
    // short only at the raster's edges. Each output pixel divides by its own, possibly smaller,
    // sample count.
    const qint64 regionWidth = region.columns.last - region.columns.first + 1;
    const qint64 regionHeight = region.rows.last - region.rows.first + 1;
    // Only the disc's columns and rows are ever written, so the horizontal
    // pass is kept for those columns only and the vertical one for those rows.
    const qint64 outFirstColumn = disc.columns.first - region.columns.first;
    const qint64 outLastColumn = disc.columns.last - region.columns.first;
    const qint64 outFirstRow = disc.rows.first - region.rows.first;
    const qint64 outLastRow = disc.rows.last - region.rows.first;
    const qint64 outWidth = outLastColumn - outFirstColumn + 1;
    const qint64 outHeight = outLastRow - outFirstRow + 1;
    const qint64 outStride = outWidth * channels;

    // The horizontal pass overwrites every scratch row, so a resize suffices; the column sums
    // accumulate, so assign zeroes them. Reusing one BlurScratch across dabs keeps these buffers
    // allocated.
    scratch.rows.resize(std::size_t(regionHeight * outStride));
    scratch.columnSums.assign(std::size_t(outStride), 0);
    scratch.reciprocals.resize(std::size_t(outWidth + outHeight));
    std::uint64_t* columnReciprocals = scratch.reciprocals.data();
    std::uint64_t* rowReciprocals = columnReciprocals + outWidth;
    for (qint64 i = 0; i < outWidth; ++i) {
        columnReciprocals[i] = reciprocalOf(windowCount(outFirstColumn + i, k, regionWidth));
    }
    for (qint64 j = 0; j < outHeight; ++j) {
        rowReciprocals[j] = reciprocalOf(windowCount(outFirstRow + j, k, regionHeight));
    }

    // Until the vertical pass ends nothing is written to the raster, so both
    // passes read the pixels as they were before this dab.
    std::uint8_t* base = raster.scanLine(0);
    const qsizetype stride = raster.bytesPerLine();

    for (qint64 j = 0; j < regionHeight; ++j) {
        const std::uint8_t* source =
            base + (region.rows.first + j) * stride + region.columns.first * channels;
        std::uint8_t* out = scratch.rows.data() + j * outStride;
        std::uint32_t sums[channels] = {};
        // The running sum starts as the window around the first output column. Each step emits the
        // average, then slides the window one column by adding the entering sample and dropping
        // the leaving one.
        const qint64 windowFirst = std::max<qint64>(0, outFirstColumn - k);
        const qint64 windowLast = std::min(regionWidth - 1, outFirstColumn + k);
        for (qint64 i = windowFirst; i <= windowLast; ++i) {
            for (int c = 0; c < channels; ++c) {
                sums[c] += source[i * channels + c];
            }
        }
        for (qint64 i = outFirstColumn; i <= outLastColumn; ++i) {
            const std::uint64_t reciprocal = columnReciprocals[i - outFirstColumn];
            for (int c = 0; c < channels; ++c) {
                *out++ = divideBy(sums[c], reciprocal);
            }
            if (const qint64 entering = i + k + 1; entering < regionWidth) {
                for (int c = 0; c < channels; ++c) {
                    sums[c] += source[entering * channels + c];
                }
            }
            if (const qint64 leaving = i - k; leaving >= 0) {
                for (int c = 0; c < channels; ++c) {
                    sums[c] -= source[leaving * channels + c];
                }
            }
        }
    }

    std::uint32_t* sums = scratch.columnSums.data();
    const auto addRow = [&](qint64 j) {
        const std::uint8_t* row = scratch.rows.data() + j * outStride;
        for (qint64 i = 0; i < outStride; ++i) {
            sums[i] += row[i];
        }
    };
    const auto removeRow = [&](qint64 j) {
        const std::uint8_t* row = scratch.rows.data() + j * outStride;
        for (qint64 i = 0; i < outStride; ++i) {
            sums[i] -= row[i];
        }
    };
    // The vertical pass slides the same way over the buffered rows, keeping one sum per output
    // byte.
    const qint64 windowLast = std::min(regionHeight - 1, outFirstRow + k);
    for (qint64 j = std::max<qint64>(0, outFirstRow - k); j <= windowLast; ++j) {
        addRow(j);
    }
    for (qint64 j = outFirstRow; j <= outLastRow; ++j) {
        const qint64 y = region.rows.first + j;
        const Span run = discRow(disc, cx, cy, r, y);
        const std::uint64_t reciprocal = rowReciprocals[j - outFirstRow];
        std::uint8_t* pixel = base + y * stride + run.first * channels;
        // The scratch columns start at the disc square's first column, so the run's offset from
        // that column selects its sums.
        const std::uint32_t* sum = sums + (run.first - disc.columns.first) * channels;
        for (qint64 x = run.first; x <= run.last; ++x) {
            for (int c = 0; c < channels; ++c) {
                *pixel++ = divideBy(*sum++, reciprocal);
            }
        }
        if (j + k + 1 < regionHeight) {
            addRow(j + k + 1);
        }
        if (j - k >= 0) {
            removeRow(j - k);
        }
    }
}

template <int channels>
QRect pixelateBlocks(Raster& raster, const Square& square, int cx, int cy, int r, qint64 s) {
    const qint64 width = raster.width();
    const qint64 height = raster.height();
    std::uint8_t* base = raster.scanLine(0);
    const qsizetype stride = raster.bytesPerLine();
    const qint64 rr = qint64(r) * r;

    QRect changed;
    // Blocks are aligned to multiples of s from the raster's origin, so successive dabs share one
    // grid. With s = 8 and columns 13..30, blocks start at 8, 16 and 24.
    for (qint64 by = square.rows.first / s * s; by <= square.rows.last; by += s) {
        const qint64 byLast = std::min(height - 1, by + s - 1);
        const qint64 nearestY = std::clamp<qint64>(cy, by, byLast);
        for (qint64 bx = square.columns.first / s * s; bx <= square.columns.last; bx += s) {
            const qint64 bxLast = std::min(width - 1, bx + s - 1);
            // The block's cell nearest the centre decides whether any cell is in the disc.
            const qint64 nearestX = std::clamp<qint64>(cx, bx, bxLast);
            const qint64 dx = nearestX - cx;
            const qint64 dy = nearestY - cy;
            if (dx * dx + dy * dy > rr) {
                continue;
            }
            std::uint64_t sums[channels] = {};
            for (qint64 y = by; y <= byLast; ++y) {
                const std::uint8_t* pixel = base + y * stride + bx * channels;
                for (qint64 x = bx; x <= bxLast; ++x) {
                    for (int c = 0; c < channels; ++c) {
                        sums[c] += *pixel++;
                    }
                }
            }
            // Blocks at the right or bottom edge are cut to the raster, and n counts only their
            // cells.
            const std::uint64_t n = std::uint64_t((byLast - by + 1) * (bxLast - bx + 1));
            std::uint8_t average[channels];
            for (int c = 0; c < channels; ++c) {
                // The average is truncated, not rounded.
                average[c] = static_cast<std::uint8_t>(sums[c] / n);
            }
            // The whole block is replaced, cells outside the disc included, so the returned
            // rectangle can reach past the disc's square.
            for (qint64 y = by; y <= byLast; ++y) {
                std::uint8_t* pixel = base + y * stride + bx * channels;
                for (qint64 x = bx; x <= bxLast; ++x, pixel += channels) {
                    std::copy_n(average, channels, pixel);
                }
            }
            changed |= QRect(QPoint(int(bx), int(by)), QPoint(int(bxLast), int(byLast)));
        }
    }
    return changed;
}

} // namespace

Rgba brushChannels(QRgb color) {
    const auto channel = [](int value) {
        // Each 0–255 channel goes through a 0–1 fraction and back, rounded, then taken modulo 256.
        const double fraction = value / 255.0;
        return static_cast<std::uint8_t>(std::lround(255.0 * fraction) % 256);
    };
    return {channel(qRed(color)), channel(qGreen(color)), channel(qBlue(color)),
            channel(qAlpha(color))};
}

QRect applyDraw(Raster& raster, int cx, int cy, int r, Rgba color) {
    return fillDisc(raster, cx, cy, r, color);
}

QRect applyErase(Raster& raster, int cx, int cy, int r) {
    // Erasing paints opaque white; on a 3-channel raster only the white RGB bytes are written.
    return fillDisc(raster, cx, cy, r, {255, 255, 255, 255});
}

QRect applyPixelate(Raster& raster, int cx, int cy, int r, int blockSize) {
    const Square square = discSquare(raster, cx, cy, r);
    if (square.empty() || blockSize < 1) {
        return {};
    }
    return raster.channels() == 4 ? pixelateBlocks<4>(raster, square, cx, cy, r, blockSize)
                                  : pixelateBlocks<3>(raster, square, cx, cy, r, blockSize);
}

QRect applyBlur(Raster& raster, int cx, int cy, int r, int k, BlurScratch& scratch) {
    // A window of one sample averages a pixel with itself.
    if (k <= 0) {
        return {};
    }
    // The blur reads up to k pixels beyond the disc, so its region is widened by k, while only the
    // disc is written and reported.
    const Square region{clipped(qint64(cx) - r - k, qint64(cx) + r + k, raster.width()),
                        clipped(qint64(cy) - r - k, qint64(cy) + r + k, raster.height())};
    const Square disc = discSquare(raster, cx, cy, r);
    if (region.empty() || disc.empty()) {
        return {};
    }
    if (raster.channels() == 4) {
        blurRegion<4>(raster, cx, cy, r, k, region, disc, scratch);
    } else {
        blurRegion<3>(raster, cx, cy, r, k, region, disc, scratch);
    }
    return disc.rect();
}

QRect applyBlur(Raster& raster, int cx, int cy, int r, int k) {
    // Makes a temporary scratch for a single dab; a stroke can pass one BlurScratch to every dab
    // instead.
    BlurScratch scratch;
    return applyBlur(raster, cx, cy, r, k, scratch);
}
