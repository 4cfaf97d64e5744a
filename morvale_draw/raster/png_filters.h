#pragma once

#include <cstddef>
#include <cstdint>

// PNG row filters for 8-bit samples. `bpp` is the number of bytes of one
// pixel (3 or 4 here); `prior` is the unfiltered row above, or null for the
// first row, which PNG treats as a row of zeros.
namespace pngfilter {

enum Type : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Writes the filtered bytes of `row` (without the filter type byte) to `out`.
void filterRow(Type type, const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
               std::size_t length, int bpp);

// Reverses a filter in place. False for an unknown filter type.
bool unfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prior,
                 std::size_t length, int bpp);

} // namespace pngfilter
