/*
 * Compresses one buffer per call with ISA-L's stateless deflate at level 1, keeping the stream
 * struct and the level buffer in the pimpl State so they are reused across calls. Each call
 * initialises the stream again, so no call depends on an earlier one. A full flush without
 * end_of_stream leaves the output open, so segments can be followed by others.
 */
#include "raster/deflate_segments.h"

#include <isa-l/igzip_lib.h>
#include <limits>
#include <vector>

struct SegmentEncoder::State {
    isal_zstream stream{};
    std::vector<std::uint8_t> levelBuffer; // made on first use
};

SegmentEncoder::SegmentEncoder() : state_(std::make_unique<State>()) {}

SegmentEncoder::~SegmentEncoder() = default;

std::size_t SegmentEncoder::bound(std::size_t n) {
    // Stored blocks at worst: five bytes of header for every 64 KiB, plus
    // the block headers and the flush marker.
    return n + (n / 65535 + 2) * 5 + 64;
}

std::size_t SegmentEncoder::compress(const std::uint8_t* data, std::size_t n, std::uint8_t* out) {
    const std::size_t capacity = bound(n);
    // avail_out and avail_in are 32-bit, so an input whose bound does not fit is refused with 0
    // rather than cut short.
    if (capacity > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    if (state_->levelBuffer.empty()) {
        // Allocated once and kept, since level 1 needs this buffer on every call.
        state_->levelBuffer.resize(ISAL_DEF_LVL1_DEFAULT);
    }
    isal_zstream& stream = state_->stream;
    isal_deflate_stateless_init(&stream);
    stream.level = 1;
    stream.level_buf = state_->levelBuffer.data();
    stream.level_buf_size = static_cast<std::uint32_t>(state_->levelBuffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.flush = FULL_FLUSH;
    stream.end_of_stream = 0;
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<std::uint32_t>(n);
    stream.next_out = out;
    stream.avail_out = static_cast<std::uint32_t>(capacity);
    // Leftover input means the output space ran out, which is reported as failure like a library
    // error.
    if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0) {
        return 0;
    }
    return stream.total_out;
}
