#pragma once

#include <cstddef>
#include <cstdint>

// A very fast deflate encoder for screen pictures, which are mostly runs of
// one colour and rows that repeat the row above. It looks for matches only at
// two distances, the previous pixel and the pixel above, so it needs no
// hashing; the symbols are then coded with Huffman codes made for them (or the
// fixed table, when that comes out shorter).
namespace fastdeflate {

// Most bytes compressSegment can write for n input bytes.
std::size_t segmentBound(std::size_t n);

// Compresses data[0..n) as one non-final fixed-Huffman block followed by an
// empty stored block. The output ends on a byte boundary and refers to
// nothing before `data`, so segments can be joined into one stream and each
// can be inflated on its own. `rowStride` is the distance to the byte above
// (ignored when larger than deflate's 32 KiB window). Returns the length.
std::size_t compressSegment(const std::uint8_t* data, std::size_t n, int pixelBytes,
                            std::size_t rowStride, std::uint8_t* out);

// The two bytes that end a stream of joined segments: an empty final block.
inline constexpr std::uint8_t streamEnd[2] = {0x03, 0x00};

} // namespace fastdeflate
