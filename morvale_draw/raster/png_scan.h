#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Reading the chunk structure of PNG bytes without decoding them, for the
// checks that come before any allocation and for the snapshot reader.
namespace pngscan {

bool hasSignature(const QByteArray& bytes);

std::uint32_t readBigEndian(const unsigned char* p);

// The CRC-32 that PNG chunks carry.
std::uint32_t crc32(std::uint32_t crc, const unsigned char* data, std::size_t length);

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
};

// The IHDR chunk that must follow the signature, with its CRC checked. None
// when there is none or it is malformed.
std::optional<Header> header(const QByteArray& bytes);

// The summed length of every IDAT chunk, walking chunks by their length
// fields only (no CRC checks; the decoder makes those).
std::size_t idatBytes(const QByteArray& bytes);

// Whether `idatBytes` of deflate could possibly inflate to the pixels the
// header declares: deflate expands at most 1032:1, so a short stream under
// a large header is refused before any buffer is made for it.
bool streamCanHold(const Header& header, std::size_t idatBytes);

struct Layout {
    Header header;
    int channels = 0;
    // 8-bit RGB or RGBA, not interlaced, no PLTE, tRNS or unknown critical
    // chunk: what the snapshot reader decodes on its own.
    bool plainRgb8 = false;
    // The zlib stream of all IDAT chunks, pointing into the bytes when there
    // is one chunk and into `joined` when several were joined.
    const std::uint8_t* idat = nullptr;
    std::size_t idatSize = 0;
};

// Walks every chunk up to IEND, checking each CRC and length. None when a
// chunk is damaged or reaches past the end, there is no IDAT, or the picture
// is larger than the limit. A file that ends right after its last chunk
// without IEND counts as whole here; the zlib checksum decides.
std::optional<Layout> scan(const QByteArray& bytes, std::vector<std::uint8_t>& joined);

// One chunk of a type found by walking the chunks' length fields up to IEND.
struct Chunk {
    // Where its data starts and how long the length field says it is; the
    // data may be cut short by the end of the bytes (`whole` false).
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    bool whole = false;
    // Whole and its CRC matches.
    bool crcMatches = false;
};
// The first chunk of `type` before IEND; none when there is none.
std::optional<Chunk> findChunk(const QByteArray& bytes, const char type[4]);

// PNG bytes with one more chunk of `type` put just before IEND, which must
// end them; false (and `png` untouched) when it does not. Throws
// std::bad_alloc when memory runs out.
bool insertChunkBeforeEnd(QByteArray& png, const char type[4], const QByteArray& data);

// Lets go of the snapshot reader's buffers (defined with the reader).
void releaseReaderScratch();

} // namespace pngscan
