#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Deflate segments that can be joined into one stream: each is compressed on
// its own (ISA-L, level 1) and ends with a full flush, so it ends on a byte
// boundary, is not the final block and refers to nothing before it. A stream
// of joined segments is closed by streamEnd; each segment can also be
// inflated alone.
class SegmentEncoder {
public:
    SegmentEncoder();
    ~SegmentEncoder();
    SegmentEncoder(const SegmentEncoder&) = delete;
    SegmentEncoder& operator=(const SegmentEncoder&) = delete;

    // Most bytes compress can write for n input bytes.
    static std::size_t bound(std::size_t n);

    // Compresses data[0..n) into out, which holds at least bound(n) bytes.
    // Returns the length, or 0 when the library fails (n must be below 4 GiB).
    std::size_t compress(const std::uint8_t* data, std::size_t n, std::uint8_t* out);

    // The two bytes that end a stream of joined segments: an empty final block.
    static constexpr std::uint8_t streamEnd[2] = {0x03, 0x00};

private:
    struct State;
    std::unique_ptr<State> state_;
};
