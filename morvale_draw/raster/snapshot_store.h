#pragma once

#include "raster/picture_snapshot.h"
#include "raster/raster.h"

#include <QRect>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Takes and restores history snapshots of the background (PictureSnapshot)
// so that both cost about as much as the area that changed.
// - It remembers the snapshot that matches the raster now. Writers that
//   report their writes (beforeWrite/afterWrite: the brushes) tell it which
//   tiles changed; any other change is found by comparing tile hashes.
// - A capture copies only the changed tiles and shares the rest.
// - A restore writes back only the tiles that differ, into the raster it is
//   given, and says which areas it wrote.
// - A worker thread compresses new tiles; raw copies are kept for the newest
//   tiles up to rawBudget bytes (with the picture kept aside, below), which
//   holds both sides of a change of the whole of a 5K picture. Blocks that tiles let go of are kept
//   for the next ones, up to half the budget.
// - A picture replaced by one of another size (a crop, or a restore across
//   one) is kept aside while history can return to it: going back swaps it
//   in instead of filling a fresh buffer.
// - prepare() snapshots a new picture in the background (compressed tiles
//   straight from its pixels), so the first edit need not copy all of it;
//   and a picture that changed much (a quarter of it, or written without a
//   report), so that undoing that change need not copy it first.
// Everything but the worker runs on the thread that owns the store.
class SnapshotStore {
public:
    static constexpr std::size_t defaultRawBudget = std::size_t(128) << 20;

    explicit SnapshotStore(std::size_t rawBudget = defaultRawBudget);
    ~SnapshotStore();
    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    // A snapshot equal to the raster's pixels; never null for a raster with
    // pixels.
    std::shared_ptr<const PictureSnapshot> capture(const Raster& raster);

    // A writer about to change pixels of `raster` (within `area`, as far as
    // it can tell), and done changing `area`. Between the two nothing else
    // may write. The tiles about to change keep a raw copy of what they
    // were, so that undoing the edit soon after need not inflate them.
    void beforeWrite(const Raster& raster, const QRect& area = QRect());
    void afterWrite(const Raster& raster, const QRect& area);

    // Makes `raster` equal to `snapshot`, writing only the tiles that differ
    // (a raster of another size or layout is replaced). `changed` receives
    // the areas written. False, with the raster as it was, when a tile does
    // not inflate.
    bool restore(const std::shared_ptr<const PictureSnapshot>& snapshot, Raster& raster,
                 std::vector<QRect>& changed);

    // Keeps `raster`, which the editor just replaced by a picture of another
    // size, for a restore to its size: when it still equals the snapshot
    // taken of it, that restore swaps it in without writing a pixel.
    void setAside(Raster raster);
    // Lets go of the picture kept aside once no snapshot in use is of it.
    void dropUnusedSpare();
    bool hasSpare() const { return !spare_.isNull(); }
    std::size_t spareBytes() const;

    // Starts snapshotting in the background a picture that the store does
    // not know yet, or that changed much since its last snapshot.
    void prepare(const Raster& raster);

    // Forgets the current picture (a new document); tiles held by history
    // entries stay valid.
    void reset();

    std::size_t rawBudget() const;
    void setRawBudget(std::size_t bytes);
    std::size_t rawBytes() const;
    std::size_t packedBytes() const;
    // Raw blocks kept for reuse; at most the budget.
    std::size_t pooledBytes() const;
    // Until the worker has compressed every tile and trimmed raw copies to
    // the budget; for benchmarks and tests.
    void waitUntilIdle();

    // Makes the next restore fail as a damaged tile would: for tests of
    // what callers do then.
    bool failNextRestoreForTest = false;

private:
    struct Worker;
    struct BaseJob;

    void adoptFinishedBase(const Raster& raster);
    // Hashes of every tile come back in `hashes` when they were computed.
    std::vector<std::size_t> changedTiles(const Raster& raster, std::vector<std::uint64_t>& hashes);
    void remember(std::shared_ptr<const PictureSnapshot> snapshot, const Raster& raster);
    void queueForPacking(const std::vector<PictureTilePtr>& tiles);
    // The next capture will copy about `bytes`: the worker readies blocks.
    void expectCapture(std::size_t bytes);

    std::shared_ptr<TileAccount> account_ = std::make_shared<TileAccount>();
    // The snapshot the raster equals, apart from `dirty_`, while the
    // raster's cacheKey is `key_` and no unreported write happened.
    std::shared_ptr<const PictureSnapshot> current_;
    qint64 key_ = 0;
    std::vector<bool> dirty_;
    std::size_t dirtyCount_ = 0;
    bool dirtyKnown_ = true;
    std::shared_ptr<BaseJob> base_;
    Raster spare_;
    // What spare_ holds, while it still holds exactly that.
    std::weak_ptr<const PictureSnapshot> spareSnapshot_;
    std::unique_ptr<Worker> worker_;
};
