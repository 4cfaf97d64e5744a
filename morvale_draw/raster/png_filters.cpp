/*
 * Applies and reverses the five PNG row filters on 8-bit samples, one row at a time. filterRow
 * writes the differences against a prediction into a separate buffer, and unfilterRow adds the
 * same prediction back in place. The prediction comes from the left neighbour `bpp` bytes back,
 * the row above, their mean, or the Paeth choice among left, above and above-left. Rows must be
 * handled top to bottom so that `prior` is already the unfiltered row above. Bytes before the
 * first pixel, and a null `prior`, count as zero.
 */
#include "raster/png_filters.h"

#include <cstdlib>
#include <cstring>

namespace pngfilter {
namespace {

// Branch-free so that the compiler turns the loops into vector code; the
// encoder side of every filter reads only unfiltered bytes, so nothing
// depends on the previous output.
inline int paethPredictor(int a, int b, int c) {
    // pa, pb and pc are the distances of a, b and c from the estimate a + b - c, and ties go to a,
    // then b. For example, a=10, b=20 and c=15 give an estimate of 15, with pa=5, pb=5 and pc=0,
    // so c is returned.
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

void filterPaeth(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
                 std::size_t length, int bpp) {
    const std::size_t lead = static_cast<std::size_t>(bpp);
    if (!prior) {
        // Above is zero: the predictor always picks the left neighbour.
        std::memcpy(out, row, lead);
        for (std::size_t i = lead; i < length; ++i) {
            out[i] = static_cast<std::uint8_t>(row[i] - row[i - lead]);
        }
        return;
    }
    // The first pixel has no left or upper-left neighbour, so a and c are zero, and the predictor
    // returns b, the byte above.
    for (std::size_t i = 0; i < lead; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    }
    // The offsets line up index i of `here` with its left, above and above-left bytes.
    // `__restrict` lets the compiler assume the buffers do not overlap, so `out` must not alias
    // `row` or `prior`.
    const std::uint8_t* __restrict left = row;
    const std::uint8_t* __restrict here = row + lead;
    const std::uint8_t* __restrict above = prior + lead;
    const std::uint8_t* __restrict aboveLeft = prior;
    std::uint8_t* __restrict target = out + lead;
    const std::size_t count = length - lead;
    for (std::size_t i = 0; i < count; ++i) {
        const int predicted = paethPredictor(left[i], above[i], aboveLeft[i]);
        target[i] = static_cast<std::uint8_t>(here[i] - predicted);
    }
}

// Runs left to right, in place, so `row[i - lead]` has already been restored when it is read.
// Zeros take the place of missing neighbours, exactly as on the encoder side.
void unfilterPaeth(std::uint8_t* row, const std::uint8_t* prior, std::size_t length, int bpp) {
    const std::size_t lead = static_cast<std::size_t>(bpp);
    for (std::size_t i = 0; i < length; ++i) {
        const int a = i >= lead ? row[i - lead] : 0;
        const int b = prior ? prior[i] : 0;
        const int c = (prior && i >= lead) ? prior[i - lead] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + paethPredictor(a, b, c));
    }
}

} // namespace

// `out` receives `length` bytes. With sub, the first pixel is copied as is because its left
// neighbour is zero. With up and no prior row, the row is copied unchanged. With average, the mean
// is floored: a=7 and b=4 predict 5.
void filterRow(Type type, const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
               std::size_t length, int bpp) {
    const std::size_t lead = static_cast<std::size_t>(bpp);
    switch (type) {
    case none:
        std::memcpy(out, row, length);
        return;
    case sub:
        std::memcpy(out, row, lead);
        for (std::size_t i = lead; i < length; ++i) {
            out[i] = static_cast<std::uint8_t>(row[i] - row[i - lead]);
        }
        return;
    case up:
        if (!prior) {
            std::memcpy(out, row, length);
            return;
        }
        for (std::size_t i = 0; i < length; ++i) {
            out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        }
        return;
    case average:
        for (std::size_t i = 0; i < length; ++i) {
            const int a = i >= lead ? row[i - lead] : 0;
            const int b = prior ? prior[i] : 0;
            out[i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
        }
        return;
    case paeth:
        filterPaeth(row, prior, out, length, bpp);
        return;
    }
}

// `type` is the raw filter byte from the file, so any value above 4 falls to default and returns
// false. A none row needs no work, and sub starts at `lead` because the first pixel has nothing to
// its left to add.
bool unfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prior,
                 std::size_t length, int bpp) {
    const std::size_t lead = static_cast<std::size_t>(bpp);
    switch (type) {
    case none:
        return true;
    case sub:
        for (std::size_t i = lead; i < length; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - lead]);
        }
        return true;
    case up:
        if (prior) {
            for (std::size_t i = 0; i < length; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            }
        }
        return true;
    case average:
        for (std::size_t i = 0; i < length; ++i) {
            const int a = i >= lead ? row[i - lead] : 0;
            const int b = prior ? prior[i] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + ((a + b) >> 1));
        }
        return true;
    case paeth:
        unfilterPaeth(row, prior, length, bpp);
        return true;
    default:
        return false;
    }
}

} // namespace pngfilter
