#pragma once

#include "raster/raster.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

// PNG in and out of a Raster. Decoders keep the file's channel layout: RGB
// stays three channels and anything with alpha (including a palette, grey or
// RGB picture with transparency) becomes four; 16-bit samples become 8-bit,
// grey and palette pictures become RGB. Gamma chunks are not applied.
// Every decoder refuses a picture larger than maxPicturePixels
// (raster/picture_limits.h) before it allocates its pixels.

// What a decoder made of some bytes: the picture, or why there is none.
struct DecodedPicture {
    enum class Failure { none, notDecodable, tooLarge, outOfMemory };
    std::optional<Raster> raster;
    Failure failure = Failure::none;
    // For tooLarge and outOfMemory: the reason to show after a command's
    // prefix, such as "the picture is too large (...)". Empty otherwise.
    QString reason;
    // The format the bytes were recognised as ("PNG", "JPEG", ...), also when
    // they did not decode; empty when no reader knows them.
    QString format;
};

// PNG only: other formats, truncated or corrupt data give notDecodable.
// Safe to call from any thread.
DecodedPicture decodePngPicture(const QByteArray& bytes);

// Any format Qt can read, recognised by content (raster/picture_decode.cpp);
// PNG goes through decodePngPicture. Safe to call from any thread. Once
// `stop` (which may be null) is set, from any thread, a reader still taking
// in bytes fails at its next read and no conversion starts: a decode whose
// result nobody waits for any more ends early and gives notDecodable.
DecodedPicture decodeAnyPicture(const QByteArray& bytes, const std::atomic<bool>* stop = nullptr);

// The same, for callers that need no reason.
std::optional<Raster> decodePng(const QByteArray& bytes);
std::optional<Raster> decodeAnyImage(const QByteArray& bytes);

// The file format of saved pictures: every row Paeth-filtered, deflate level 6
// (zlib), filtered and compressed in bands on two threads.
// Safe to call from any thread (concurrent calls take turns). Empty when
// memory runs out.
QByteArray encodePng(const Raster& raster);

// Decodes PNG bytes into `target`, on the UI thread (history snapshots). When
// target is an unshared raster of the same size and channel layout, its
// memory is reused, which spares the page faults of a fresh buffer. Chunk
// CRCs and the zlib checksum are checked. False (and target untouched) when
// the bytes do not decode, are too large, or memory runs out; it never throws.
bool decodePngInto(const QByteArray& bytes, Raster& target);

// Lets go of the scratch buffers the encoder and decodePngInto keep between
// calls at the size of the largest picture they met.
void releasePngScratch();
