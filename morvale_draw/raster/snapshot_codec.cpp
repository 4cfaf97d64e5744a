/*
 * Encodes a raster as PNG bytes whose single IDAT holds one separately compressed deflate segment
 * per band of rows, plus a private chunk with each band's hash, checksum and place, and decodes
 * such bytes back. lastBytes_, lastKey_ and last_ tie the newest snapshot to the cacheKey of the
 * raster it matches; encodeBands copies the old segments of bands whose hash is unchanged, and
 * decodeBands inflates only the bands whose hash differs from the target's. Bytes that parseLayout
 * rejects, or a decode where most bands differ, go to decodePngInto, and encode falls back to
 * encodePng when memory runs out. issued_, bandBuffer_ and segments_ keep memory between calls.
 */
#include "raster/snapshot_codec.h"

#include "raster/band_hash.h"
#include "raster/deflate_segments.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "raster/png_filters.h"
#include "raster/png_scan.h"

#include <cstring>
#include <isa-l/igzip_lib.h>
#include <new>
#include <zlib.h>

namespace {

constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char bandChunk[4] = {'b', 'a', 'N', 'd'};
// Each table entry holds an 8-byte hash, then adler, raw length, offset and length as 4 bytes
// each, all big-endian.
constexpr std::size_t bandEntryBytes = 24;
// The largest chunk length PNG allows, 2^31 - 1; an IDAT longer than this falls back to the plain
// encoding.
constexpr std::size_t maxChunkLength = 0x7FFFFFFF;

// Big-endian, as PNG stores its integers; get32 and get64 read them back the same way.
void put32(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

void put64(unsigned char* p, std::uint64_t value) {
    put32(p, static_cast<std::uint32_t>(value >> 32));
    put32(p + 4, static_cast<std::uint32_t>(value));
}

std::uint32_t get32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::uint64_t get64(const unsigned char* p) {
    return (std::uint64_t(get32(p)) << 32) | get32(p + 4);
}

// Writes length, type and data of a chunk whose data already lies at p + 8,
// then its CRC; returns the end.
unsigned char* sealChunk(unsigned char* p, const char type[4], std::size_t length) {
    put32(p, static_cast<std::uint32_t>(length));
    std::memcpy(p + 4, type, 4);
    // The CRC covers type and data, length + 4 bytes, but not the length field; e.g. an IHDR with
    // 13 bytes of data ends at p + 25.
    put32(p + 8 + length, pngscan::crc32(0, p + 4, length + 4));
    return p + 12 + length;
}

// Reads the layout of a snapshot: header, band table and the single IDAT.
// None for bytes that are not a snapshot of this codec or do not add up.
std::optional<SnapshotCodec::Layout> parseLayout(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    if (size < 8 || std::memcmp(data, signature, 8) != 0) {
        return std::nullopt;
    }
    SnapshotCodec::Layout layout;
    bool haveTable = false;
    std::size_t idatStart = 0;
    std::size_t idatLength = 0;
    int idatCount = 0;
    std::size_t offset = 8;
    // A chunk needs at least 12 bytes for length, type and CRC; trailing bytes shorter than that
    // end the walk as IEND would.
    while (offset + 12 <= size) {
        const std::size_t length = get32(data + offset);
        // Written as a subtraction so a huge length cannot overflow; the loop condition keeps size
        // - offset - 12 from wrapping.
        if (length > size - offset - 12) {
            return std::nullopt;
        }
        const unsigned char* type = data + offset + 4;
        const unsigned char* body = data + offset + 8;
        // A bad CRC anywhere rejects the band layout; decodeBands then leaves the bytes to
        // decodePngInto.
        if (pngscan::crc32(0, type, length + 4) != get32(body + length)) {
            return std::nullopt;
        }
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
            const std::int64_t width = get32(body);
            const std::int64_t height = get32(body + 4);
            // Only 8-bit RGB (colour type 2) or RGBA (colour type 6), not interlaced, with
            // compression and filter method 0, which is what encodeBands writes.
            if (body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[10] != 0 || body[11] != 0 ||
                body[12] != 0 || !pictureSizeAllowed(width, height)) {
                return std::nullopt;
            }
            layout.width = static_cast<int>(width);
            layout.height = static_cast<int>(height);
            layout.channels = body[9] == 6 ? 4 : 3;
        } else if (std::memcmp(type, bandChunk, 4) == 0 && length >= 8) {
            layout.bandRows = static_cast<int>(get32(body));
            const std::size_t count = get32(body + 4);
            // The chunk must hold exactly its 8-byte header and count entries; e.g. 4 bands need 8
            // + 4 * 24 = 104 bytes.
            if (length != 8 + count * bandEntryBytes || layout.bandRows <= 0) {
                return std::nullopt;
            }
            layout.bands.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* entry = body + 8 + i * bandEntryBytes;
                layout.bands[i] = {get64(entry), get32(entry + 8), get32(entry + 12),
                                   get32(entry + 16), get32(entry + 20)};
            }
            haveTable = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Only the last IDAT seen is kept, but a second one makes the layout invalid below.
            idatStart = offset + 8;
            idatLength = length;
            ++idatCount;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (std::memcmp(type, "tRNS", 4) == 0 || (type[0] & 0x20) == 0) {
            return std::nullopt; // not a snapshot of this codec
        }
        offset += length + 12;
    }
    if (!haveTable || idatCount != 1 || layout.width <= 0 || layout.height <= 0 ||
        layout.bandRows <= 0) {
        return std::nullopt;
    }
    // Ceiling division: a height of 100 with 32 rows per band needs (100 + 31) / 32 = 4 bands, the
    // last of 4 rows.
    const std::size_t expectedBands =
        (static_cast<std::size_t>(layout.height) + static_cast<std::size_t>(layout.bandRows) - 1) /
        static_cast<std::size_t>(layout.bandRows);
    if (layout.bands.size() != expectedBands || idatLength < 2) {
        return std::nullopt;
    }
    // Band offsets count from here, after the IDAT's two zlib header bytes.
    layout.segmentsStart = idatStart + 2; // after the zlib header
    const std::size_t segmentsLength = idatLength - 2;
    // Each stored row has one filter type byte before its pixels; e.g. width 10 at 3 channels
    // gives 31 bytes, so a last band of 4 rows must have a rawLength of 124.
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * layout.channels + 1;
    for (std::size_t i = 0; i < layout.bands.size(); ++i) {
        const SnapshotCodec::Band& band = layout.bands[i];
        const std::size_t rows =
            std::min<std::size_t>(layout.bandRows, layout.height - i * layout.bandRows);
        if (band.rawLength != rows * rowBytes ||
            std::size_t(band.offset) + band.length > segmentsLength) {
            return std::nullopt;
        }
    }
    return layout;
}

// Band decoding writes into the target in place, so it needs a raster of the same size and
// channels whose QImage data is not shared with another image.
bool reusableFor(const Raster& target, const SnapshotCodec::Layout& layout) {
    return !target.isNull() && target.image().isDetached() && target.width() == layout.width &&
           target.height() == layout.height && target.channels() == layout.channels;
}

} // namespace

// Holds one zlib inflate stream across calls, set up on first use and reset for each segment; the
// destructor ends it only if it was set up.
struct SnapshotCodec::Inflater {
    z_stream stream{};
    bool ready = false;

    ~Inflater() {
        if (ready) {
            inflateEnd(&stream);
        }
    }

    // Inflates one segment; true when it yields exactly `expected` bytes.
    bool run(const unsigned char* in, std::size_t inLength, unsigned char* out,
             std::size_t expected) {
        if (!ready) {
            // A window of -15 selects raw deflate, as the segments carry no zlib header of their
            // own.
            if (inflateInit2(&stream, -15) != Z_OK) {
                return false;
            }
            ready = true;
        } else if (inflateReset(&stream) != Z_OK) {
            return false;
        }
        stream.next_in = const_cast<unsigned char*>(in);
        stream.avail_in = static_cast<uInt>(inLength);
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(expected);
        // Only Z_OK or Z_BUF_ERROR count, so a segment that ends the deflate stream fails; all
        // input must be used and total_out, zero after the reset, must equal `expected`.
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        return (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_in == 0 &&
               stream.total_out == expected;
    }
};

SnapshotCodec::SnapshotCodec() = default;

SnapshotCodec::~SnapshotCodec() {
    // inflater_ is owned here and made on demand by decodeChangedBands.
    delete inflater_;
}

QByteArray SnapshotCodec::encode(const Raster& raster) {
    try {
        return encodeBands(raster);
    } catch (const std::bad_alloc&) {
        // A history entry without its picture would undo into nothing; an
        // entry with the plain encoding is the next best, and empty when
        // even that fails (restoring it then fails and keeps the document).
        lastBytes_ = QByteArray();
        // Forgetting the newest snapshot and freeing the work buffers gives memory back before
        // encodePng runs.
        last_.reset();
        releaseBuffers();
        return encodePng(raster);
    }
}

QByteArray SnapshotCodec::encodeBands(const Raster& raster) {
    const qint64 key = raster.image().cacheKey();
    // Same cacheKey as the newest snapshot means unchanged pixels, so the same bytes are shared
    // without any work.
    if (!lastBytes_.isNull() && key == lastKey_) {
        return lastBytes_;
    }
    const int width = raster.width();
    const int height = raster.height();
    const int channels = raster.channels();
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * channels;
    const std::size_t rowBytes = pixelBytes + 1;
    // One hash per band of bandRows rows; e.g. a height of 100 gives 4.
    const std::vector<std::uint64_t> hashes = bandHashes(raster, bandRows);
    // Old segments can be copied only when the previous layout cut a picture of the same shape
    // into the same bands.
    const bool canReuse = last_ && last_->width == width && last_->height == height &&
                          last_->channels == channels && last_->bandRows == bandRows;

    // Compress the bands that changed into segments_, one after another.
    Layout layout{width, height, channels, bandRows, 0, std::vector<Band>(hashes.size())};
    std::vector<bool> fresh(hashes.size(), false);
    std::size_t freshBytes = 0;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        Band& band = layout.bands[i];
        band.hash = hashes[i];
        // An unchanged band keeps its old adler and lengths; its offset is set in the copy loop
        // below, which reads the segment from lastBytes_.
        if (canReuse && last_->bands[i].hash == hashes[i]) {
            const Band& old = last_->bands[i];
            band.adler = old.adler;
            band.rawLength = old.rawLength;
            band.length = old.length;
            continue;
        }
        const int firstRow = static_cast<int>(i) * bandRows;
        const int rows = std::min(bandRows, height - firstRow);
        const std::size_t raw = rowBytes * rows;
        // bandBuffer_ only grows, so one allocation serves every band and later encodes.
        if (bandBuffer_.size() < raw) {
            bandBuffer_.resize(raw);
        }
        // Up filter, since screen pictures repeat the row above a lot; the
        // first row of a band uses Sub, so that a band's bytes depend on its
        // own pixels only and stay valid when a neighbouring band changes.
        for (int r = 0; r < rows; ++r) {
            const int y = firstRow + r;
            const pngfilter::Type filter = r == 0 ? pngfilter::sub : pngfilter::up;
            std::uint8_t* out = bandBuffer_.data() + rowBytes * r;
            out[0] = filter;
            pngfilter::filterRow(filter, raster.constScanLine(y),
                                 r > 0 ? raster.constScanLine(y - 1) : nullptr, out + 1, pixelBytes,
                                 channels);
        }
        const std::size_t bound = SegmentEncoder::bound(raw);
        // Growing to at least double keeps repeated growth cheap; freshBytes and band.offset are
        // indices, not pointers, so moving the buffer breaks nothing.
        if (segments_.size() < freshBytes + bound) {
            segments_.resize(std::max(freshBytes + bound, segments_.size() * 2));
        }
        band.length = static_cast<std::uint32_t>(
            encoder_.compress(bandBuffer_.data(), raw, segments_.data() + freshBytes));
        // A zero length is taken as failure and thrown as bad_alloc, which sends encode to the
        // plain encoding.
        if (band.length == 0) {
            throw std::bad_alloc();
        }
        // Adler-32 of the filtered bytes, which the zlib trailer needs; 1 is the Adler-32 of no
        // data.
        band.adler = isal_adler32(1, bandBuffer_.data(), raw);
        band.rawLength = static_cast<std::uint32_t>(raw);
        band.offset = static_cast<std::uint32_t>(freshBytes); // place in segments_ for now
        freshBytes += band.length;
        fresh[i] = true;
    }

    std::size_t segmentsLength = 0;
    for (const Band& band : layout.bands) {
        segmentsLength += band.length;
    }
    // Two zlib header bytes, the segments, the two bytes of SegmentEncoder::streamEnd and the
    // four-byte Adler-32 trailer.
    const std::size_t idatLength = 2 + segmentsLength + 2 + 4;
    if (idatLength > maxChunkLength) {
        // Beyond one chunk (a picture of gigabytes): encode plainly.
        lastBytes_ = encodePng(raster);
        lastKey_ = key;
        last_.reset();
        return lastBytes_;
    }
    const std::size_t tableLength = 8 + layout.bands.size() * bandEntryBytes;
    // Signature 8, IHDR 12 + 13, band chunk 12 plus its data, IDAT 12 plus its data, and an empty
    // IEND of 12.
    QByteArray png = takeBuffer(8 + 25 + 12 + tableLength + 12 + idatLength + 12);
    auto* p = reinterpret_cast<unsigned char*>(png.data());
    std::memcpy(p, signature, 8);
    p += 8;
    // IHDR data starts 8 bytes into the chunk, after the length and type that sealChunk fills in.
    put32(p + 8, static_cast<std::uint32_t>(width));
    put32(p + 12, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 6 for RGBA or 2 for RGB, then compression, filter and interlace
    // methods 0.
    p[16] = 8;
    p[17] = channels == 4 ? 6 : 2;
    p[18] = p[19] = p[20] = 0;
    p = sealChunk(p, "IHDR", 13);

    unsigned char* tableStart = p + 8;
    // Chunk data is written before sealing, so the IDAT's place is computed ahead: past the table
    // data, its CRC, and the IDAT's own length and type.
    unsigned char* idat = tableStart + tableLength + 4 + 8;
    idat[0] = 0x78; // zlib header, fastest compression
    idat[1] = 0x01;
    unsigned char* segmentOut = idat + 2;
    layout.segmentsStart =
        static_cast<std::size_t>(segmentOut - reinterpret_cast<unsigned char*>(png.data()));
    // Starting from the Adler-32 of no data, adler32_combine appends each band's checksum by its
    // raw length, giving the checksum of all filtered bytes without reading them again.
    uLong adler = 1;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < layout.bands.size(); ++i) {
        Band& band = layout.bands[i];
        // Fresh segments come from segments_, reused ones from the previous bytes at their old
        // place.
        const unsigned char* source =
            fresh[i] ? segments_.data() + band.offset
                     : reinterpret_cast<const unsigned char*>(lastBytes_.constData()) +
                           last_->segmentsStart + last_->bands[i].offset;
        std::memcpy(segmentOut + offset, source, band.length);
        // From here band.offset counts from this IDAT's first segment, as the table stores it.
        band.offset = static_cast<std::uint32_t>(offset);
        offset += band.length;
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawLength));
    }
    std::memcpy(segmentOut + offset, SegmentEncoder::streamEnd, 2);
    put32(segmentOut + offset + 2, static_cast<std::uint32_t>(adler));

    // The table is written only now because the final offsets are known only after the copy loop.
    put32(tableStart, static_cast<std::uint32_t>(bandRows));
    put32(tableStart + 4, static_cast<std::uint32_t>(layout.bands.size()));
    for (std::size_t i = 0; i < layout.bands.size(); ++i) {
        unsigned char* entry = tableStart + 8 + i * bandEntryBytes;
        const Band& band = layout.bands[i];
        put64(entry, band.hash);
        put32(entry + 8, band.adler);
        put32(entry + 12, band.rawLength);
        put32(entry + 16, band.offset);
        put32(entry + 20, band.length);
    }
    // Sealed in file order, each call returning where the next chunk starts, which matches the
    // positions computed for tableStart and idat.
    p = sealChunk(p, bandChunk, tableLength);
    p = sealChunk(p, "IDAT", idatLength);
    sealChunk(p, "IEND", 0);

    // The bytes are remembered with the key of the raster they show, so the next encode can reuse
    // both and decodeBands can see a target that already holds them.
    lastBytes_ = png;
    lastKey_ = key;
    last_ = std::move(layout);
    keepForReuse(png);
    return png;
}

QByteArray SnapshotCodec::takeBuffer(std::size_t size) {
    for (auto it = issued_.begin(); it != issued_.end(); ++it) {
        // Only a buffer that issued_ alone holds may be written over; reusing its capacity spares
        // a fresh allocation.
        if (it->isDetached() && static_cast<std::size_t>(it->capacity()) >= size) {
            QByteArray buffer = std::move(*it);
            issued_.erase(it);
            // Resizing within the capacity keeps the same memory.
            buffer.resize(static_cast<qsizetype>(size));
            return buffer;
        }
    }
    // Some room to spare, so that a later, slightly larger snapshot fits too;
    // pages never written cost nothing.
    QByteArray buffer;
    // e.g. a request of 1000 bytes reserves 1250.
    buffer.reserve(static_cast<qsizetype>(size + size / 4));
    buffer.resize(static_cast<qsizetype>(size));
    return buffer;
}

void SnapshotCodec::releaseBuffers() {
    // Swapping with empty vectors frees their memory, which resize or clear would keep.
    std::vector<std::uint8_t>().swap(bandBuffer_);
    std::vector<std::uint8_t>().swap(segments_);
}

void SnapshotCodec::keepForReuse(const QByteArray& bytes) {
    constexpr std::size_t maxIssued = 64;
    constexpr int maxSpare = 2;
    // The new snapshot is also held by lastBytes_ and the caller, so it is not detached here and
    // never counts as spare.
    issued_.push_back(bytes);
    int spare = 0;
    // Walking newest to oldest keeps the two newest buffers that only issued_ holds and erases
    // older such ones; the erase result is turned back into a reverse iterator on the next older
    // element.
    for (auto it = issued_.rbegin(); it != issued_.rend();) {
        if (it->isDetached() && ++spare > maxSpare) {
            it = std::make_reverse_iterator(issued_.erase(std::next(it).base()));
        } else {
            ++it;
        }
    }
    // Past 64 entries the oldest is dropped, whether held elsewhere or not.
    if (issued_.size() > maxIssued) {
        issued_.erase(issued_.begin());
    }
}

void SnapshotCodec::reset() {
    lastBytes_ = QByteArray();
    lastKey_ = 0;
    last_.reset();
    // Buffers still held by history entries stay, so later snapshots can reuse them once those
    // entries go.
    std::erase_if(issued_, [](const QByteArray& bytes) { return bytes.isDetached(); });
    releaseBuffers();
}

bool SnapshotCodec::decodeInto(const QByteArray& bytes, Raster& target) {
    if (failNextDecodeForTest) {
        failNextDecodeForTest = false;
        return false;
    }
    try {
        return decodeBands(bytes, target);
    } catch (const std::bad_alloc&) {
        // The work buffers are freed to give memory back.
        releaseBuffers();
        return false;
    }
}

bool SnapshotCodec::decodeBands(const QByteArray& bytes, Raster& target) {
    // The bytes are the very buffer remembered and the target still has the remembered key, so its
    // pixels already match.
    if (!lastBytes_.isNull() && bytes.constData() == lastBytes_.constData() &&
        bytes.size() == lastBytes_.size() && !target.isNull() &&
        target.image().cacheKey() == lastKey_) {
        return true; // target already holds exactly these pixels
    }
    std::optional<Layout> layout = parseLayout(bytes);
    // Band decoding is tried first; when it declines, e.g. when most bands differ, the whole PNG
    // is decoded. The layout, or none, is remembered either way, so later calls can reuse it.
    if (layout && reusableFor(target, *layout) && decodeChangedBands(bytes, *layout, target)) {
        remember(bytes, target, std::move(layout));
        return true;
    }
    if (!decodePngInto(bytes, target)) {
        return false;
    }
    remember(bytes, target, std::move(layout));
    return true;
}

bool SnapshotCodec::decodeChangedBands(const QByteArray& bytes, const Layout& layout,
                                       Raster& target) {
    // When the target is untouched since the last encode or decode, its band hashes are those in
    // last_ and need not be computed.
    const bool knownHashes = last_ && target.image().cacheKey() == lastKey_ &&
                             last_->bandRows == layout.bandRows &&
                             last_->bands.size() == layout.bands.size();
    std::vector<std::uint64_t> current;
    if (knownHashes) {
        for (const Band& band : last_->bands) {
            current.push_back(band.hash);
        }
    } else {
        current = bandHashes(target, layout.bandRows);
    }

    // Inflate every band that differs before touching the target, so that a
    // damaged snapshot leaves it as it was.
    std::vector<std::size_t> changed;
    std::size_t total = 0;
    for (std::size_t i = 0; i < layout.bands.size(); ++i) {
        if (current[i] != layout.bands[i].hash) {
            changed.push_back(i);
            total += layout.bands[i].rawLength;
        }
    }
    // e.g. with 10 bands, 6 changed gives 12 > 10 and the full decode runs; 5 changed still goes
    // band by band.
    if (changed.size() * 2 > layout.bands.size()) {
        return false; // inflating the whole stream in one go is faster then
    }
    if (bandBuffer_.size() < total) {
        bandBuffer_.resize(total);
    }
    if (!inflater_) {
        inflater_ = new Inflater;
    }
    const std::size_t pixelBytes = static_cast<std::size_t>(layout.width) * layout.channels;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    std::size_t offset = 0;
    for (std::size_t i : changed) {
        const Band& band = layout.bands[i];
        unsigned char* out = bandBuffer_.data() + offset;
        // Each segment must inflate to its exact raw length and match its stored Adler-32 before
        // anything is written.
        if (!inflater_->run(data + layout.segmentsStart + band.offset, band.length, out,
                            band.rawLength) ||
            isal_adler32(1, out, band.rawLength) != band.adler) {
            return false;
        }
        for (std::size_t row = 0; row < band.rawLength; row += pixelBytes + 1) {
            // A row's first byte is its filter type; a value above Paeth, the highest PNG type,
            // rejects the band.
            if (out[row] > pngfilter::paeth) {
                return false;
            }
        }
        offset += band.rawLength;
    }

    // Second pass: rows go top to bottom, so an Up row reads the row above it already restored in
    // the target.
    offset = 0;
    for (std::size_t i : changed) {
        const int firstRow = static_cast<int>(i) * layout.bandRows;
        const int rows = std::min(layout.bandRows, layout.height - firstRow);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* source = bandBuffer_.data() + offset + (pixelBytes + 1) * r;
            const int y = firstRow + r;
            std::uint8_t* row = target.scanLine(y);
            // The filtered bytes are copied into the target row and unfiltered in place there.
            std::memcpy(row, source + 1, pixelBytes);
            const std::uint8_t* prior = y > 0 ? target.constScanLine(y - 1) : nullptr;
            pngfilter::unfilterRow(source[0], row, prior, pixelBytes, layout.channels);
        }
        offset += layout.bands[i].rawLength;
    }
    return true;
}

void SnapshotCodec::remember(const QByteArray& bytes, const Raster& raster,
                             std::optional<Layout> layout) {
    // Ties these bytes and their layout to the key the raster has now, which a decode has just
    // changed by writing.
    lastBytes_ = bytes;
    lastKey_ = raster.image().cacheKey();
    last_ = std::move(layout);
}
