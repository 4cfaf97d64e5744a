#pragma once

#include "raster/deflate_segments.h"
#include "raster/raster.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

// History snapshots of the background as lossless PNG bytes, made cheap for
// an editor that snapshots before every edit. The picture is cut into bands
// of rows, Up-filtered and each compressed on its own (deflate segments of
// ISA-L, joined into one zlib stream), and a private ancillary
// chunk lists each band's place in the stream and its fingerprint; other PNG
// decoders skip that chunk. The codec remembers its newest snapshot, so
// - a raster that has not changed since shares that snapshot's bytes,
// - a changed raster compresses again only the bands whose pixels changed,
// - decoding into a raster rewrites only the bands that differ from it.
// Whether a raster changed is told by QImage::cacheKey(), which every write
// access to its pixels changes.
class SnapshotCodec {
public:
    SnapshotCodec();
    ~SnapshotCodec();
    SnapshotCodec(const SnapshotCodec&) = delete;
    SnapshotCodec& operator=(const SnapshotCodec&) = delete;

    // Never throws: when memory runs out it falls back to encodePng, and
    // gives empty bytes when that fails too.
    QByteArray encode(const Raster& raster);

    // Makes `target` hold the picture of `bytes` (see decodePngInto for when
    // its memory is reused). False, with target untouched, when the bytes do
    // not decode (damaged, too large, out of memory); never throws.
    bool decodeInto(const QByteArray& bytes, Raster& target);

    // Forgets the newest snapshot and lets go of kept buffers that no history
    // entry holds any more, for when the history has been emptied.
    void reset();

    // Makes the next decodeInto fail, as damaged bytes or a lack of memory
    // would: for tests of what callers do then.
    bool failNextDecodeForTest = false;

    static constexpr int bandRows = 32;

    struct Band {
        std::uint64_t hash = 0;
        std::uint32_t adler = 1;     // of the band's filtered bytes
        std::uint32_t rawLength = 0; // filtered bytes, filter type bytes included
        std::uint32_t offset = 0;    // of the compressed segment, from the first segment
        std::uint32_t length = 0;    // of the compressed segment
    };
    struct Layout {
        int width = 0;
        int height = 0;
        int channels = 0;
        int bandRows = 0;
        std::size_t segmentsStart = 0; // where the first segment lies in the PNG bytes
        std::vector<Band> bands;
    };

private:
    QByteArray encodeBands(const Raster& raster);
    bool decodeBands(const QByteArray& bytes, Raster& target);
    void releaseBuffers();
    QByteArray takeBuffer(std::size_t size);
    void keepForReuse(const QByteArray& bytes);
    bool decodeChangedBands(const QByteArray& bytes, const Layout& layout, Raster& target);
    void remember(const QByteArray& bytes, const Raster& raster, std::optional<Layout> layout);

    QByteArray lastBytes_;
    qint64 lastKey_ = 0;
    std::optional<Layout> last_;

    // Every snapshot handed out, newest last. One that nothing else holds any
    // more (its entry left the history) is written over by a later snapshot,
    // which spares the page faults of a fresh buffer of that size.
    std::vector<QByteArray> issued_;

    std::vector<std::uint8_t> bandBuffer_;
    std::vector<std::uint8_t> segments_;
    SegmentEncoder encoder_;
    struct Inflater;
    Inflater* inflater_ = nullptr;
};
