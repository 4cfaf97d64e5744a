#pragma once

#include "core/draw_object.h"
#include "raster/raster.h"

#include <QByteArray>
#include <QString>
#include <optional>

// "PNG, keep marks editable": an ordinary PNG of the flattened picture that
// also carries, in a private ancillary chunk of its own, the picture under
// the marks and the marks themselves, so that the editor can give them back
// to be moved, edited and deleted. Other programs skip the chunk and show
// the flattened picture.
//
// The chunk's type "mvEd" is ancillary (a reader may skip it), private and
// safe to copy. Its data: a format version, then the background as the
// tiles where it differs from the flattened picture (a PNG of those tiles,
// laid side by side; everywhere else the two are the same pixels), hashes
// of the whole background and of the flattened picture (a file whose
// pixels another program changed, copying the chunk along, is told from
// one of the editor's own), and the objects, deflated. Only the background
// the caller hands in is stored: whatever must not leave the editor (the
// pixels under a redaction) has to be sealed in it before.
namespace editable_png {

// The chunk's type, and the newest version this editor writes and reads.
inline constexpr char chunkType[5] = "mvEd";
inline constexpr std::uint32_t formatVersion = 1;

// The flattened picture encoded as the saved file, with the chunk that
// gives back `background` (same size and channel layout) and `objects`.
// Empty when memory runs out. Safe to call from any thread.
QByteArray encode(const Raster& flattened, const Raster& background, const ObjectList& objects);

// What the chunk of a file gave back.
struct Content {
    ObjectList objects;
};

struct ReadOutcome {
    enum class State {
        none,         // no chunk: an ordinary PNG
        restored,     // the picture is the background again; objects given back
        damaged,      // the chunk is cut off, fails its CRC or does not parse
        newerVersion, // written by a newer editor
        changed,      // the picture was changed by another program since
    };
    State state = State::none;
    std::optional<Content> content;
};

// Reads the chunk of the file `bytes`, whose pixels are decoded already in
// `picture`. When it is whole and matches the picture, `picture` becomes
// the background under the marks and the objects come back; otherwise
// `picture` is left as it was. Every length and count in the chunk is
// checked against the bytes that hold it before anything is allocated for
// it. Objects are made with fresh ids. Safe to call from any thread.
ReadOutcome restore(const QByteArray& bytes, Raster& picture);

// The message the window shows when a file's chunk could not be used, or
// empty for none and restored.
QString problemMessage(ReadOutcome::State state, const QString& fileName);

} // namespace editable_png
