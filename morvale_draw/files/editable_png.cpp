/*
 * Stores an editable document inside an ordinary PNG and gets it back. encode writes the flattened
 * picture as the PNG's pixels and adds one private chunk holding the background tiles that the
 * marks changed, packed into a second PNG, and the objects' records, deflated. restore reads that
 * chunk from a file whose pixels are already decoded, checks every size, count and hash against
 * them, and swaps the saved background tiles into the picture, undoing the swap when the result's
 * hash is wrong. Writer and Reader carry the big-endian records, Grid and the packing helpers
 * place tiles, and problemMessage words each outcome.
 */
#include "files/editable_png.h"

#include "core/object_kinds.h"
#include "raster/band_hash.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "raster/png_scan.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <libdeflate.h>
#include <zlib.h>
#include <memory>
#include <new>
#include <vector>

// Every field of an object is written below; one added to DrawObject must
// be written and read there too (and the version raised when old files
// would read wrong), then this size brought up to date. A small field can
// fit in padding and leave the size as it was: the round-trip test's table
// of fields is the other guard.
static_assert(sizeof(DrawObject) == 232,
              "DrawObject changed: store the new field in editable files (editable_png.cpp)");

namespace editable_png {
namespace {

// The background is stored in square tiles of this side where it differs
// from the flattened picture.
constexpr int tileSide = 32;
// The objects' records inflate to at most this much: far more than any
// document's marks, far less than would hurt to allocate.
constexpr std::uint32_t maxRecordBytes = 256u << 20;
// Coordinates and sizes a document of the editor's own holds easily; a file
// with wilder ones was not written by it.
constexpr double maxCoordinate = 1e7;
constexpr double maxSize = 1e5;

// Appends big-endian numbers to bytes: u32(0x01020304) adds 01 02 03 04. blob writes a four-byte
// length first, so its data must stay under 4 GiB to be read back.
class Writer {
public:
    QByteArray bytes;
    void u8(std::uint8_t value) { bytes.append(static_cast<char>(value)); }
    void u16(std::uint16_t value) {
        u8(static_cast<std::uint8_t>(value >> 8));
        u8(static_cast<std::uint8_t>(value));
    }
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value >> 16));
        u16(static_cast<std::uint16_t>(value));
    }
    void u64(std::uint64_t value) {
        u32(static_cast<std::uint32_t>(value >> 32));
        u32(static_cast<std::uint32_t>(value));
    }
    // Doubles by their bits: the round trip is exact.
    void f64(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u64(bits);
    }
    void blob(const QByteArray& data) {
        u32(static_cast<std::uint32_t>(data.size()));
        bytes.append(data);
    }
};

// Reads what Writer wrote; every read past the end, or a length longer
// than what is left, turns it bad and reads zeros from then on.
class Reader {
public:
    // Holds the pointer only: the bytes must outlive the reader, and every pointer that take
    // returns points into them.
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool bad() const { return bad_; }
    std::size_t left() const { return bad_ ? 0 : size_ - offset_; }
    bool atEnd() const { return !bad_ && offset_ == size_; }

    // Comparing n with what is left, rather than offset_ + n with size_, cannot overflow however
    // large a length the file declares.
    const std::uint8_t* take(std::size_t n) {
        if (bad_ || n > size_ - offset_) {
            bad_ = true;
            return nullptr;
        }
        const std::uint8_t* at = data_ + offset_;
        offset_ += n;
        return at;
    }
    // Builds the value high byte first: bytes 01 02 give 0x0102. A failed take leaves it at zero.
    std::uint64_t number(int byteCount) {
        const std::uint8_t* at = take(static_cast<std::size_t>(byteCount));
        std::uint64_t value = 0;
        for (int i = 0; at && i < byteCount; ++i) {
            value = (value << 8) | at[i];
        }
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    double f64() {
        const std::uint64_t bits = u64();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A number, turning the reader bad unless it is finite and at most
    // `limit` either way.
    double bounded(double limit) {
        const double value = f64();
        // NaN fails isfinite, so it cannot slip past the comparison, which is false for NaN.
        if (!std::isfinite(value) || std::abs(value) > limit) {
            bad_ = true;
            return 0;
        }
        return value;
    }
    // A length-prefixed byte string, no longer than what is left.
    std::optional<QByteArray> blob() {
        // When the reader is already bad, take fails even for length zero, so a blob after a
        // failure is always missing.
        const std::uint32_t length = u32();
        const std::uint8_t* at = take(length);
        if (!at) {
            return std::nullopt;
        }
        return QByteArray(reinterpret_cast<const char*>(at), static_cast<qsizetype>(length));
    }
    // A count of items of at least `itemBytes` each: more than the bytes
    // left could hold turns the reader bad before anything is allocated.
    std::uint32_t count(std::size_t itemBytes) {
        // Dividing what is left, rather than multiplying the count, cannot overflow: with 100
        // bytes left and 16-byte items, 7 or more fails.
        const std::uint32_t value = u32();
        if (bad_ || value > left() / itemBytes) {
            bad_ = true;
            return 0;
        }
        return value;
    }
    // Lets a caller turn the reader bad on a value it rejects, so later reads yield zeros and one
    // bad() check at the end covers them all.
    void fail() { bad_ = true; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool bad_ = false;
};

// Splits a picture into tileSide squares, rounding up: 100 by 70 pixels gives 4 across, 3 down, 12
// tiles; indices run row by row.
struct Grid {
    int across = 0;
    int down = 0;
    explicit Grid(const Raster& raster)
        : across((raster.width() + tileSide - 1) / tileSide),
          down((raster.height() + tileSide - 1) / tileSide) {}
    // 64-bit, so the product of a huge picture's tile counts cannot overflow int.
    std::int64_t count() const { return std::int64_t(across) * down; }
    // Index 7 of a 100 by 70 grid is at x 96, y 32 and is cut to 4 by 32, the part inside the
    // picture.
    QRect tile(std::int64_t index, const Raster& raster) const {
        const int x = int(index % across) * tileSide;
        const int y = int(index / across) * tileSide;
        return QRect(x, y, std::min(tileSide, raster.width() - x),
                     std::min(tileSide, raster.height() - y));
    }
};

// The packed picture of `count` tiles: as many side by side as the
// picture has across, in rows.
QSize packedSize(std::int64_t count, const Grid& grid) {
    // Every slot is a full tileSide square, edge tiles included: 5 changed tiles on a grid 4
    // across pack into 4 columns and 2 rows, 128 by 64 pixels.
    const std::int64_t columns = std::min<std::int64_t>(count, grid.across);
    const std::int64_t rows = (count + grid.across - 1) / grid.across;
    return QSize(int(columns * tileSide), int(rows * tileSide));
}

// Slot 5 with 4 across lands at 32, 32; slots fill rows left to right like grid indices.
QRect packedPlace(std::int64_t slot, const Grid& grid) {
    return QRect(int(slot % grid.across) * tileSide, int(slot / grid.across) * tileSide, tileSide,
                 tileSide);
}

bool sameTile(const Raster& a, const Raster& b, QRect tile) {
    // Compares each row's bytes within the tile; both rasters must share size and channel count,
    // which encode checks before calling.
    const std::size_t rowBytes = std::size_t(tile.width()) * a.channels();
    const std::size_t offset = std::size_t(tile.left()) * a.channels();
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        if (std::memcmp(a.constScanLine(y) + offset, b.constScanLine(y) + offset, rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

// Copies `from`'s pixels in `fromRect` to `to` at `toPoint`.
void copyRect(const Raster& from, QRect fromRect, Raster& to, QPoint toPoint) {
    // No bounds are checked: the caller sizes the rectangle and the target so every row fits.
    const int channels = from.channels();
    const std::size_t rowBytes = std::size_t(fromRect.width()) * channels;
    for (int row = 0; row < fromRect.height(); ++row) {
        std::memcpy(to.scanLine(toPoint.y() + row) + std::size_t(toPoint.x()) * channels,
                    from.constScanLine(fromRect.top() + row) +
                        std::size_t(fromRect.left()) * channels,
                    rowBytes);
    }
}

std::uint64_t wholeHash(const Raster& raster) {
    // Hands hashPixels the scan line stride and the row's pixel bytes separately.
    return hashPixels(raster.constScanLine(0), raster.image().bytesPerLine(),
                      raster.width() * raster.channels(), raster.height());
}

QByteArray deflated(const QByteArray& raw) {
    // Compression level 6, zlib-wrapped; the unique_ptr frees the compressor on every way out,
    // thrown ones included.
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    if (!compressor) {
        throw std::bad_alloc();
    }
    const std::size_t bound =
        libdeflate_zlib_compress_bound(compressor.get(), static_cast<std::size_t>(raw.size()));
    QByteArray out;
    out.resize(static_cast<qsizetype>(bound));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), raw.constData(),
                                 static_cast<std::size_t>(raw.size()), out.data(), bound);
    // libdeflate returns zero when the output did not fit; it is thrown as bad_alloc so encode's
    // catch turns it into an empty result.
    if (size == 0) {
        throw std::bad_alloc();
    }
    out.resize(static_cast<qsizetype>(size));
    return out;
}

std::optional<QByteArray> inflated(const std::uint8_t* data, std::size_t size,
                                   std::uint32_t rawSize) {
    // Deflate expands at most 1032:1: a longer declared size is a lie. The
    // buffer grows only as the stream really gives bytes, so a declared size
    // the stream does not hold never becomes memory.
    if (rawSize > maxRecordBytes || rawSize / 1032 > size + 64 || size > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw std::bad_alloc();
    }
    // Calls inflateEnd on every way out of the function, including a bad_alloc from resizing the
    // buffer.
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    QByteArray out;
    // Starts at 1 MiB at most and doubles up to the declared size: a declared 3 MiB grows 1, 2,
    // then 3 MiB.
    out.resize(std::min<qsizetype>(rawSize, qsizetype(1) << 20));
    for (;;) {
        // Recomputed each turn because resizing may move the buffer; total_out keeps the place
        // already filled.
        stream.next_out = reinterpret_cast<Bytef*>(out.data()) + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - qsizetype(stream.total_out));
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            break;
        }
        // Z_BUF_ERROR only means no progress with the buffers as they are; the checks below decide
        // whether to grow or give up.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return std::nullopt;
        }
        // The buffer is full: at the declared size the stream holds more than it said, below it
        // the buffer doubles.
        if (stream.avail_out == 0) {
            if (out.size() == qsizetype(rawSize)) {
                return std::nullopt; // more than it declared
            }
            out.resize(std::min<qsizetype>(rawSize, out.size() * 2));
        } else if (stream.avail_in == 0) {
            return std::nullopt; // cut short
        }
    }
    // Ending short of the declared size, or with bytes after the stream's end, also fails, so size
    // and data agree exactly.
    if (stream.total_out != rawSize || stream.avail_in != 0) {
        return std::nullopt;
    }
    return out;
}

// The order of these fields is the file format, and readObject reads them in the same order; a
// record with empty text, no image and no points takes 68 bytes.
void writeObject(Writer& out, const DrawObject& object) {
    out.u8(static_cast<std::uint8_t>(object.type));
    out.f64(object.start.x());
    out.f64(object.start.y());
    out.f64(object.end.x());
    out.f64(object.end.y());
    out.u32(object.color);
    out.f64(object.size);
    out.blob(object.text.toUtf8());
    out.u8(object.imageBytes ? 1 : 0);
    if (object.imageBytes) {
        out.blob(*object.imageBytes);
    }
    out.u32(static_cast<std::uint32_t>(object.points.size()));
    for (const QPointF& point : object.points) {
        out.f64(point.x());
        out.f64(point.y());
    }
    // The number goes out as its unsigned bits and readObject casts them back, so negative numbers
    // survive.
    out.u32(static_cast<std::uint32_t>(object.number));
    out.f64(object.fontSize);
    out.u8(object.mosaic ? 1 : 0);
    out.u8(object.filledHead ? 1 : 0);
}

// Every field is read even after the reader turns bad: reads then give zeros, and one check at the
// end rejects the object, so no read needs its own exit.
DrawObjectPtr readObject(Reader& in) {
    const std::uint8_t type = in.u8();
    // Refused before any cast to ObjectType, so only known kinds are built.
    if (type >= objectKindCount) {
        in.fail();
        return nullptr;
    }
    const double startX = in.bounded(maxCoordinate);
    const double startY = in.bounded(maxCoordinate);
    const double endX = in.bounded(maxCoordinate);
    const double endY = in.bounded(maxCoordinate);
    const QRgb color = in.u32();
    const double size = in.bounded(maxSize);
    const std::optional<QByteArray> text = in.blob();
    std::optional<QByteArray> imageBytes;
    const std::uint8_t hasImage = in.u8();
    // Only 0 and 1 are valid flags; anything else turns the reader bad.
    if (hasImage > 1) {
        in.fail();
    } else if (hasImage == 1) {
        imageBytes = in.blob();
    }
    // Bounds the points by the bytes left, 16 per point, so the reserve below never asks for more
    // than the records could hold.
    const std::uint32_t pointCount = in.count(16);
    std::vector<QPointF> points;
    if (!in.bad()) {
        points.reserve(pointCount);
    }
    for (std::uint32_t i = 0; i < pointCount && !in.bad(); ++i) {
        const double x = in.bounded(maxCoordinate);
        const double y = in.bounded(maxCoordinate);
        points.emplace_back(x, y);
    }
    const auto number = static_cast<std::int32_t>(in.u32());
    const double fontSize = in.bounded(maxSize);
    const std::uint8_t mosaic = in.u8();
    const std::uint8_t filledHead = in.u8();
    // A missing text also catches a failure that happened inside blob.
    if (mosaic > 1 || filledHead > 1 || !text || in.bad()) {
        in.fail();
        return nullptr;
    }
    const QString decodedText = QString::fromUtf8(*text);
    // fromUtf8 replaces bad sequences, so encoding back differs exactly when the stored bytes were
    // not valid UTF-8.
    if (decodedText.toUtf8() != *text) {
        in.fail(); // the editor writes valid UTF-8 only
        return nullptr;
    }
    // The constructor takes the fields it needs; the rest are set on the new object afterwards.
    auto object = std::make_shared<DrawObject>(static_cast<ObjectType>(type),
                                               QPointF(startX, startY), QPointF(endX, endY), color,
                                               size, decodedText, std::move(imageBytes));
    object->points = std::move(points);
    object->number = number;
    object->fontSize = fontSize;
    object->mosaic = mosaic == 1;
    object->filledHead = filledHead == 1;
    return object;
}

} // namespace

// Returns an empty array on every failure, a mismatched background and running out of memory
// included.
QByteArray encode(const Raster& flattened, const Raster& background, const ObjectList& objects) {
    try {
        QByteArray png = encodePng(flattened);
        if (png.isEmpty()) {
            return {};
        }
        // Tiles are compared byte for byte, so the background must match the flattened picture in
        // size and channels.
        if (background.width() != flattened.width() || background.height() != flattened.height() ||
            background.channels() != flattened.channels()) {
            return {};
        }
        const Grid grid(background);
        std::vector<std::uint32_t> changed;
        // Indices are collected in ascending order, which restore insists on.
        for (std::int64_t index = 0; index < grid.count(); ++index) {
            if (!sameTile(background, flattened, grid.tile(index, background))) {
                changed.push_back(static_cast<std::uint32_t>(index));
            }
        }
        QByteArray tilesPng;
        // With no changed tile the tiles PNG stays empty and its size is written as zero; restore
        // requires the two to be zero together.
        if (!changed.empty()) {
            const QSize packed = packedSize(std::int64_t(changed.size()), grid);
            Raster tiles(packed.width(), packed.height(), background.channels());
            if (tiles.isNull()) {
                return {};
            }
            for (std::size_t slot = 0; slot < changed.size(); ++slot) {
                const QRect from = grid.tile(changed[slot], background);
                copyRect(background, from, tiles, packedPlace(std::int64_t(slot), grid).topLeft());
            }
            tilesPng = encodePng(tiles);
            if (tilesPng.isEmpty()) {
                return {};
            }
        }

        // The records hold the changed tile indices, then the object count and the objects,
        // deflated below as one stream.
        Writer records;
        for (std::uint32_t index : changed) {
            records.u32(index);
        }
        records.u32(static_cast<std::uint32_t>(objects.size()));
        for (const DrawObjectPtr& object : objects) {
            writeObject(records, *object);
        }
        const QByteArray packedRecords = deflated(records.bytes);

        Writer chunk;
        // A fixed 51-byte header: version, width, height, channels, two hashes, tile side, the
        // changed and object counts, the raw and packed record sizes and the tiles PNG's size; the
        // packed records and the tiles PNG follow.
        chunk.u32(formatVersion);
        chunk.u32(static_cast<std::uint32_t>(background.width()));
        chunk.u32(static_cast<std::uint32_t>(background.height()));
        chunk.u8(static_cast<std::uint8_t>(background.channels()));
        // The background's hash confirms the restored result; the flattened picture's hash tells
        // restore whether the file's pixels are still the ones saved.
        chunk.u64(wholeHash(background));
        chunk.u64(wholeHash(flattened));
        chunk.u16(tileSide);
        chunk.u32(static_cast<std::uint32_t>(changed.size()));
        chunk.u32(static_cast<std::uint32_t>(objects.size()));
        chunk.u32(static_cast<std::uint32_t>(records.bytes.size()));
        chunk.u32(static_cast<std::uint32_t>(packedRecords.size()));
        chunk.u32(static_cast<std::uint32_t>(tilesPng.size()));
        chunk.bytes.append(packedRecords);
        chunk.bytes.append(tilesPng);
        // The chunk goes in before the end chunk, so the file stays a PNG that other readers open.
        if (!pngscan::insertChunkBeforeEnd(png, chunkType, chunk.bytes)) {
            return {};
        }
        return png;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// picture is the file's pixels as decoded; it is written to only after every check has passed,
// becomes the background in place, and is put back when the result's hash is wrong. A file without
// the chunk gives the default outcome.
ReadOutcome restore(const QByteArray& bytes, Raster& picture) {
    using State = ReadOutcome::State;
    const std::optional<pngscan::Chunk> chunk = pngscan::findChunk(bytes, chunkType);
    if (!chunk) {
        return {};
    }
    // A checksum mismatch means damage, not another format.
    if (!chunk->crcMatches) {
        return {State::damaged, std::nullopt};
    }
    Reader in(chunk->data, chunk->length);
    const std::uint32_t version = in.u32();
    // Version 0 is never written, so it counts as damage; a newer version gets its own outcome so
    // the message can say so.
    if (in.bad() || version == 0) {
        return {State::damaged, std::nullopt};
    }
    if (version > formatVersion) {
        return {State::newerVersion, std::nullopt};
    }
    const std::uint32_t width = in.u32();
    const std::uint32_t height = in.u32();
    const std::uint8_t channels = in.u8();
    const std::uint64_t hash = in.u64();
    const std::uint64_t flattenedHash = in.u64();
    const std::uint16_t side = in.u16();
    const std::uint32_t changedCount = in.u32();
    const std::uint32_t objectCount = in.u32();
    const std::uint32_t recordsSize = in.u32();
    const std::uint32_t packedRecordsSize = in.u32();
    const std::uint32_t tilesPngSize = in.u32();
    // The saved size and channels must match the decoded picture, and the tile side this code's,
    // or the tile indices would point elsewhere.
    if (in.bad() || picture.isNull() || width != std::uint32_t(picture.width()) ||
        height != std::uint32_t(picture.height()) || channels != picture.channels() ||
        side != tileSide) {
        return {State::damaged, std::nullopt};
    }
    const Grid grid(picture);
    // Pointers into the chunk; atEnd then requires the chunk to be exactly the header and both
    // parts, and a failed take makes it false too.
    const std::uint8_t* packedRecords = in.take(packedRecordsSize);
    const std::uint8_t* tilesData = in.take(tilesPngSize);
    // The count cannot exceed the grid's tiles, and a tiles PNG exists exactly when some tile
    // changed.
    if (!in.atEnd() || changedCount > grid.count() || (changedCount == 0) != (tilesPngSize == 0)) {
        return {State::damaged, std::nullopt};
    }
    try {
        const std::optional<QByteArray> records =
            inflated(packedRecords, packedRecordsSize, recordsSize);
        if (!records) {
            return {State::damaged, std::nullopt};
        }
        Reader recordsIn(reinterpret_cast<const std::uint8_t*>(records->constData()),
                         static_cast<std::size_t>(records->size()));
        std::vector<std::uint32_t> changed;
        changed.reserve(changedCount);
        // Indices must rise strictly, so none repeats and each lies in the grid; a rejected one is
        // still pushed, but the bad reader fails the check below.
        for (std::uint32_t i = 0; i < changedCount && !recordsIn.bad(); ++i) {
            const std::uint32_t index = recordsIn.u32();
            if (index >= grid.count() || (!changed.empty() && index <= changed.back())) {
                recordsIn.fail();
            }
            changed.push_back(index);
        }
        // Each object takes at least 67 bytes.
        if (recordsIn.count(67) != objectCount || recordsIn.bad()) {
            return {State::damaged, std::nullopt};
        }
        ObjectList objects;
        objects.reserve(objectCount);
        // readObject returns null only with the reader bad, which ends the loop; atEnd below then
        // fails.
        for (std::uint32_t i = 0; i < objectCount && !recordsIn.bad(); ++i) {
            if (DrawObjectPtr object = readObject(recordsIn)) {
                objects.push_back(std::move(object));
            }
        }
        // Trailing bytes after the last object also count as damage.
        if (!recordsIn.atEnd()) {
            return {State::damaged, std::nullopt};
        }

        std::optional<Raster> tiles;
        if (changedCount > 0) {
            // The tiles' picture must be exactly the size the count asks
            // for, which the picture's own size bounds: checked on its
            // header, before it is decoded.
            const QByteArray tilesPng = QByteArray::fromRawData(
                reinterpret_cast<const char*>(tilesData), static_cast<qsizetype>(tilesPngSize));
            const QSize expected = packedSize(changedCount, grid);
            const std::optional<pngscan::Header> header = pngscan::header(tilesPng);
            if (!header || header->width != expected.width() ||
                header->height != expected.height()) {
                return {State::damaged, std::nullopt};
            }
            tiles = decodePng(tilesPng);
            // The decoded tiles must match too, and share the picture's channel count so
            // copyRect's byte copies line up.
            if (!tiles || tiles->width() != expected.width() ||
                tiles->height() != expected.height() || tiles->channels() != channels) {
                return {State::damaged, std::nullopt};
            }
        }

        // Another program that changed the pixels (anywhere, under the
        // marks too) and copied this chunk along: the marks belong to
        // another picture.
        if (wholeHash(picture) != flattenedHash) {
            return {State::changed, std::nullopt};
        }
        // The picture becomes the background in place; the flattened tiles
        // are kept aside to put back should the result not be what was
        // saved (the file's pixels were changed by another program that
        // copied this chunk along).
        std::optional<Raster> kept;
        // kept holds one slot per changed tile, packed the same way as the tiles picture.
        if (!changed.empty()) {
            kept = Raster(tiles->width(), tiles->height(), channels);
            if (kept->isNull()) {
                throw std::bad_alloc();
            }
        }
        // Per tile, the flattened pixels are saved into kept, then the saved background is copied
        // over them; an edge tile copies only its real size, 4 columns for a 4-wide tile, from the
        // top-left of its slot.
        for (std::size_t slot = 0; slot < changed.size(); ++slot) {
            const QRect place = grid.tile(changed[slot], picture);
            const QRect packed(packedPlace(std::int64_t(slot), grid).topLeft(), place.size());
            copyRect(picture, place, *kept, packed.topLeft());
            copyRect(*tiles, packed, picture, place.topLeft());
        }
        // When the swapped picture is not the saved background, the flattened pixels go back slot
        // by slot, leaving the picture as decoded.
        if (wholeHash(picture) != hash) {
            for (std::size_t slot = 0; slot < changed.size(); ++slot) {
                const QRect place = grid.tile(changed[slot], picture);
                const QRect packed(packedPlace(std::int64_t(slot), grid).topLeft(), place.size());
                copyRect(*kept, packed, picture, place.topLeft());
            }
            return {State::changed, std::nullopt};
        }
        return {State::restored, Content{std::move(objects)}};
    } catch (const std::bad_alloc&) {
        return {State::damaged, std::nullopt};
    }
}

QString problemMessage(ReadOutcome::State state, const QString& fileName) {
    // none and restored need no message, so they give an empty string.
    switch (state) {
    case ReadOutcome::State::none:
    case ReadOutcome::State::restored:
        return {};
    case ReadOutcome::State::damaged:
        return QStringLiteral("The editable marks in %1 are damaged; it opened as a plain picture")
            .arg(fileName);
    case ReadOutcome::State::newerVersion:
        return QStringLiteral("%1 keeps its marks in a newer format than this editor reads; it "
                              "opened as a plain picture")
            .arg(fileName);
    case ReadOutcome::State::changed:
        return QStringLiteral("%1 was changed by another program since its marks were saved; it "
                              "opened as a plain picture")
            .arg(fileName);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

} // namespace editable_png
