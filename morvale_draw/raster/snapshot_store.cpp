/*
 * Keeps snapshots of a picture as grids of shared tiles and restores a picture from them. capture
 * shares the tiles of the newest snapshot and copies only the tiles that changed, found from the
 * dirty marks that beforeWrite and afterWrite record around each write or, without them, by
 * hashing every tile; new tiles go to a worker thread to be packed. The worker also runs base jobs
 * that prepare starts for a new picture, drops the oldest raw copies when raw bytes exceed the
 * budget, and fills the account's pool with blocks when idle. restore writes back only the tiles
 * whose hash differs.
 */
#include "raster/snapshot_store.h"

#include "raster/band_hash.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Spread over two threads once a restore writes this many tiles: inflating a
// whole 5K picture takes tens of milliseconds on one.
constexpr std::size_t parallelTiles = 128;

// Address of rect's top-left pixel; e.g. left 64 at 4 channels is 256 bytes into row top.
const std::uint8_t* tileStart(const std::uint8_t* bits, qsizetype bytesPerLine, const QRect& rect,
                              int channels) {
    return bits + rect.top() * bytesPerLine + static_cast<qsizetype>(rect.left()) * channels;
}

// A new raw tile of the pixels in `rect`.
PictureTilePtr copyTile(std::uint64_t hash, const std::uint8_t* bits, qsizetype bytesPerLine,
                        const QRect& rect, int channels,
                        const std::shared_ptr<TileAccount>& account) {
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * channels;
    const std::size_t size = rowBytes * rect.height();
    TileBlock raw = account->take(size);
    const std::uint8_t* source = tileStart(bits, bytesPerLine, rect, channels);
    for (int r = 0; r < rect.height(); ++r) {
        // Tile rows are stored packed, rowBytes apart, while the picture's rows lie bytesPerLine
        // apart, so each row is copied by itself.
        std::memcpy(raw.get() + rowBytes * r, source + r * bytesPerLine, rowBytes);
    }
    return std::make_shared<PictureTile>(hash, std::move(raw), size, account);
}

std::uint64_t hashTile(const std::uint8_t* bits, qsizetype bytesPerLine, const QRect& rect,
                       int channels) {
    // Hashes width * channels bytes of each row, so any padding at a row's end is left out.
    return hashPixels(tileStart(bits, bytesPerLine, rect, channels), bytesPerLine,
                      rect.width() * channels, rect.height());
}

// Runs work(i) for every i in [0, n), on this thread and one more when n is large.
template <typename Work> void forEachTile(std::size_t n, Work work) {
    // work may run for two different i at once, so it must allow that.
    if (n < parallelTiles) {
        for (std::size_t i = 0; i < n; ++i) {
            work(i);
        }
        return;
    }
    // e.g. n = 200: the helper takes 100 to 199 and this thread 0 to 99; the join keeps the
    // captured references alive for the helper.
    std::thread helper([&] {
        for (std::size_t i = n / 2; i < n; ++i) {
            work(i);
        }
    });
    for (std::size_t i = 0; i < n / 2; ++i) {
        work(i);
    }
    helper.join();
}

} // namespace

// A snapshot of a picture made on the worker from a shared copy of its
// pixels: compressed tiles only, no raw copy of the whole picture.
struct SnapshotStore::BaseJob {
    // A shared copy of the picture's pixels, released once the tiles are made.
    QImage source;
    TileGrid grid;
    qint64 key = 0;
    // Checked before each tile, so a cancel stops the job between tiles.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable doneSignal;
    bool done = false;
    // Set only for a complete snapshot; stays null when cancelled or when a tile fails.
    std::shared_ptr<PictureSnapshot> result;

    void run(const std::shared_ptr<TileAccount>& account) {
        auto snapshot = std::make_shared<PictureSnapshot>();
        snapshot->grid = grid;
        snapshot->tiles.resize(grid.count());
        const std::uint8_t* bits = source.constBits();
        const qsizetype bytesPerLine = source.bytesPerLine();
        bool complete = true;
        for (std::size_t i = 0; i < grid.count(); ++i) {
            if (cancelled) {
                complete = false;
                break;
            }
            const QRect rect = grid.rect(i);
            const std::uint64_t hash = hashTile(bits, bytesPerLine, rect, grid.channels);
            PictureTilePtr tile = copyTile(hash, bits, bytesPerLine, rect, grid.channels, account);
            // Each tile is packed and its raw copy dropped before the next is made.
            if (!tile->pack() || !tile->dropRaw()) {
                complete = false;
                break;
            }
            snapshot->tiles[i] = std::move(tile);
        }
        // The pixels are let go here, so the editor's next write need not copy them.
        source = QImage();
        // done is set under the mutex that wait() uses, so a waiter cannot miss the signal.
        std::lock_guard lock(mutex);
        if (complete) {
            result = std::move(snapshot);
        }
        done = true;
        doneSignal.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex);
        doneSignal.wait(lock, [this] { return done; });
    }
};

struct SnapshotStore::Worker {
    // Raw bytes allowed before trimRaw drops raw copies; read and written from both threads.
    std::atomic<std::size_t> budget;
    // The size of a whole tile of the newest picture.
    std::atomic<std::size_t> reserveBlockSize{0};
    std::shared_ptr<TileAccount> account;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // Weak, so a tile that every snapshot dropped before its turn is skipped rather than packed.
    std::deque<std::weak_ptr<PictureTile>> packQueue;
    std::deque<std::shared_ptr<BaseJob>> baseJobs;
    // Packed tiles that may still hold their raw copy, oldest first.
    std::deque<std::weak_ptr<PictureTile>> rawOrder;
    // True while a taken item is being worked on, so waitUntilIdle does not mistake empty queues
    // for finished work.
    bool busy = false;
    bool stopping = false;
    // Declared last, so the thread starts only after every other member is built.
    std::thread thread;

    Worker(std::size_t budget, std::shared_ptr<TileAccount> account)
        : budget(budget), account(std::move(account)), thread([this] { loop(); }) {}

    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            // Queued jobs are cancelled; the loop returns on stopping even with work still queued.
            for (const auto& job : baseJobs) {
                job->cancelled = true;
            }
        }
        wake.notify_all();
        thread.join();
        // Jobs never started still answer whoever waits on them.
        for (const auto& job : baseJobs) {
            std::lock_guard jobLock(job->mutex);
            job->done = true;
            job->doneSignal.notify_all();
        }
    }

    void loop() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return stopping || !baseJobs.empty() || !packQueue.empty(); });
            if (stopping) {
                return;
            }
            busy = true;
            // Base jobs go before packing.
            if (!baseJobs.empty()) {
                std::shared_ptr<BaseJob> job = std::move(baseJobs.front());
                baseJobs.pop_front();
                // The lock is released while working, so the UI thread can queue more meanwhile.
                lock.unlock();
                job->run(account);
                lock.lock();
            } else {
                // Null when every snapshot has dropped the tile.
                std::shared_ptr<PictureTile> tile = packQueue.front().lock();
                packQueue.pop_front();
                lock.unlock();
                if (tile && tile->pack()) {
                    lock.lock();
                    // Only tiles packed here join rawOrder, as tiles whose raw copy trimRaw may
                    // drop.
                    rawOrder.push_back(tile);
                    lock.unlock();
                }
                tile.reset();
                trimRaw();
                lock.lock();
            }
            // Reserve blocks are made only when both queues are empty, so they never delay queued
            // work.
            if (baseJobs.empty() && packQueue.empty()) {
                lock.unlock();
                keepReserve();
                lock.lock();
            }
            busy = false;
            if (baseJobs.empty() && packQueue.empty()) {
                idle.notify_all();
            }
        }
    }

    // Blocks for the next edit's tiles, written once here so that the UI
    // thread does not meet their page faults: a tall stroke on a 5K picture
    // copies a few megabytes.
    void keepReserve() {
        const std::size_t size = reserveBlockSize.load();
        // e.g. a budget of 16 MiB gives 4 MiB, which tiles of 256 KiB fill with 16 blocks; larger
        // budgets stop at 8 MiB.
        const std::size_t reserve = std::min<std::size_t>(budget.load() / 4, 8u << 20);
        while (size > 0 && account->pooledBytes.load() + size <= reserve) {
            TileBlock block(new std::uint8_t[size]);
            // Writing every byte makes the page faults happen here, on the worker.
            std::memset(block.get(), 0, size);
            account->give(std::move(block), size);
        }
    }

    // The newest tiles keep their raw copies, up to the budget.
    void trimRaw() {
        // Oldest raw copies go first; entries of tiles already gone are just popped, and an empty
        // rawOrder ends the loop even when still over budget.
        while (account->rawBytes.load() > budget) {
            std::shared_ptr<PictureTile> oldest;
            {
                std::lock_guard lock(mutex);
                if (rawOrder.empty()) {
                    return;
                }
                oldest = rawOrder.front().lock();
                rawOrder.pop_front();
            }
            if (oldest) {
                oldest->dropRaw();
            }
        }
    }
};

SnapshotStore::SnapshotStore(std::size_t rawBudget)
    : worker_(std::make_unique<Worker>(rawBudget, account_)) {
    // The pool limit follows the raw budget, here and in setRawBudget.
    account_->poolLimit = rawBudget;
}

std::size_t SnapshotStore::rawBudget() const {
    return worker_->budget.load();
}

void SnapshotStore::setRawBudget(std::size_t bytes) {
    worker_->budget = bytes;
    account_->poolLimit = bytes;
}

SnapshotStore::~SnapshotStore() {
    if (base_) {
        // Cancelling first means destroying the worker, which joins its thread, does not wait for
        // a whole base job.
        base_->cancelled = true;
    }
    worker_.reset();
}

std::size_t SnapshotStore::rawBytes() const {
    return account_->rawBytes.load();
}

std::size_t SnapshotStore::pooledBytes() const {
    return account_->pooledBytes.load();
}

std::size_t SnapshotStore::packedBytes() const {
    return account_->packedBytes.load();
}

void SnapshotStore::waitUntilIdle() {
    std::unique_lock lock(worker_->mutex);
    worker_->idle.wait(lock, [this] {
        return worker_->baseJobs.empty() && worker_->packQueue.empty() && !worker_->busy;
    });
}

void SnapshotStore::queueForPacking(const std::vector<PictureTilePtr>& tiles) {
    if (tiles.empty()) {
        return;
    }
    {
        std::lock_guard lock(worker_->mutex);
        for (const PictureTilePtr& tile : tiles) {
            // Stored as weak pointers, so the queue does not keep a tile alive.
            worker_->packQueue.push_back(tile);
        }
    }
    worker_->wake.notify_one();
}

void SnapshotStore::remember(std::shared_ptr<const PictureSnapshot> snapshot,
                             const Raster& raster) {
    current_ = std::move(snapshot);
    key_ = raster.image().cacheKey();
    // Every tile starts clean: the snapshot equals the raster under this key.
    dirty_.assign(current_ ? current_->grid.count() : 0, false);
    dirtyKnown_ = true;
}

void SnapshotStore::adoptFinishedBase(const Raster& raster) {
    if (!base_) {
        return;
    }
    // Moved out, so base_ is empty afterwards whatever the outcome.
    const std::shared_ptr<BaseJob> job = std::move(base_);
    base_.reset();
    const bool stillThePicture = !raster.isNull() && raster.image().cacheKey() == job->key;
    if (!stillThePicture) {
        // The picture changed or went away since the job began, so its tiles would not match;
        // cancelling stops it sooner.
        job->cancelled = true;
    }
    // Blocks until the worker has finished or stopped this job, including one still waiting its
    // turn in the queue.
    job->wait();
    if (stillThePicture && job->result) {
        remember(job->result, raster);
    }
}

void SnapshotStore::prepare(const Raster& raster) {
    if (raster.isNull()) {
        return;
    }
    const qint64 key = raster.image().cacheKey();
    // A job for this very key is already queued or running.
    if (base_ && base_->key == key) {
        return;
    }
    adoptFinishedBase(raster);
    // Known already when it is the same image, written since or not: a
    // capture then finds what changed.
    if (current_ && current_->grid == TileGrid::of(raster) && (key_ >> 32) == (key >> 32)) {
        return;
    }
    auto job = std::make_shared<BaseJob>();
    // The job shares the image's pixels rather than copying them.
    job->source = raster.image();
    job->grid = TileGrid::of(raster);
    job->key = key;
    base_ = job;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->baseJobs.push_back(std::move(job));
    }
    worker_->wake.notify_one();
}

void SnapshotStore::reset() {
    if (base_) {
        // Waited for, so the job has stopped before the store forgets everything.
        base_->cancelled = true;
        base_->wait();
        base_.reset();
    }
    current_.reset();
    key_ = 0;
    dirty_.clear();
    dirtyKnown_ = true;
}

void SnapshotStore::beforeWrite(const Raster& raster, const QRect& area) {
    adoptFinishedBase(raster);
    if (raster.image().cacheKey() != key_) {
        dirtyKnown_ = false; // someone wrote without saying where
    }
    // Dirty marks mean nothing without a snapshot of the same grid; capture then compares or
    // copies every tile.
    if (!dirtyKnown_ || !current_ || !(current_->grid == TileGrid::of(raster))) {
        return;
    }
    const TileGrid& grid = current_->grid;
    std::vector<PictureTilePtr> warmed;
    for (std::size_t i : grid.tilesIn(area)) {
        // A clean tile still equals the raster there.
        if (!dirty_[i] &&
            current_->tiles[i]->keepRaw(raster.constScanLine(0), raster.bytesPerLine(),
                                        grid.rect(i), grid.channels)) {
            warmed.push_back(current_->tiles[i]);
        }
    }
    if (!warmed.empty()) {
        // Already compressed: they only join the line of raw copies to trim.
        std::lock_guard lock(worker_->mutex);
        for (const PictureTilePtr& tile : warmed) {
            // They join rawOrder so trimRaw can later drop these raw copies under the budget.
            worker_->rawOrder.push_back(tile);
        }
    }
}

void SnapshotStore::afterWrite(const Raster& raster, const QRect& area) {
    // Any mismatch makes the dirty record unknown, so the next capture hashes every tile.
    if (!current_ || !(current_->grid == TileGrid::of(raster)) || !dirtyKnown_) {
        dirtyKnown_ = false;
        return;
    }
    for (std::size_t i : current_->grid.tilesIn(area)) {
        dirty_[i] = true;
    }
    // Recording the new key lets capture trust dirty_ only if no other write came after this one.
    key_ = raster.image().cacheKey();
}

std::vector<std::size_t> SnapshotStore::changedTiles(const Raster& raster,
                                                     std::vector<std::uint64_t>& hashes) {
    const TileGrid grid = TileGrid::of(raster);
    std::vector<std::size_t> changed;
    // No matching snapshot: every index from 0 to count - 1 counts as changed.
    if (!current_ || !(current_->grid == grid)) {
        changed.resize(grid.count());
        for (std::size_t i = 0; i < changed.size(); ++i) {
            changed[i] = i;
        }
        return changed;
    }
    // Key unchanged since the last afterWrite or remember: dirty_ lists exactly the written tiles.
    if (dirtyKnown_ && raster.image().cacheKey() == key_) {
        for (std::size_t i = 0; i < dirty_.size(); ++i) {
            if (dirty_[i]) {
                changed.push_back(i);
            }
        }
        return changed;
    }
    // Written without a report: compare every tile.
    const std::uint8_t* bits = raster.constScanLine(0);
    const qsizetype bytesPerLine = raster.bytesPerLine();
    std::vector<char> differs(grid.count(), 0);
    // Filled only on this path; capture takes an empty vector as a sign to hash the changed tiles
    // itself.
    hashes.resize(grid.count());
    // Each call writes only its own slots, so the two threads never touch the same element.
    forEachTile(grid.count(), [&](std::size_t i) {
        hashes[i] = hashTile(bits, bytesPerLine, grid.rect(i), grid.channels);
        differs[i] = hashes[i] != current_->tiles[i]->hash();
    });
    for (std::size_t i = 0; i < differs.size(); ++i) {
        if (differs[i]) {
            changed.push_back(i);
        }
    }
    return changed;
}

std::shared_ptr<const PictureSnapshot> SnapshotStore::capture(const Raster& raster) {
    if (raster.isNull()) {
        return nullptr;
    }
    adoptFinishedBase(raster);
    const TileGrid grid = TileGrid::of(raster);
    // A whole tile's size, for the worker's keepReserve; a picture narrower than a tile uses its
    // own width.
    worker_->reserveBlockSize =
        static_cast<std::size_t>(std::min(grid.width, TileGrid::tileWidth)) * grid.rowsPerTile() *
        raster.channels();
    std::vector<std::uint64_t> hashes;
    const std::vector<std::size_t> changed = changedTiles(raster, hashes);
    const bool sameGrid = current_ && current_->grid == grid;
    // Nothing changed: the same snapshot is returned and its key renewed.
    if (sameGrid && changed.empty()) {
        remember(current_, raster);
        return current_;
    }
    auto snapshot = std::make_shared<PictureSnapshot>();
    snapshot->grid = grid;
    // Copies the vector of shared pointers, so unchanged tiles are shared with the previous
    // snapshot; with another grid every slot starts null and each changed tile is copied.
    snapshot->tiles = sameGrid ? current_->tiles : std::vector<PictureTilePtr>(grid.count());
    const std::uint8_t* bits = raster.constScanLine(0);
    const qsizetype bytesPerLine = raster.bytesPerLine();
    // Indexed by k, so the two threads of forEachTile write different slots.
    std::vector<PictureTilePtr> fresh(changed.size());
    forEachTile(changed.size(), [&](std::size_t k) {
        const std::size_t i = changed[k];
        const QRect rect = grid.rect(i);
        const std::uint64_t hash =
            hashes.empty() ? hashTile(bits, bytesPerLine, rect, grid.channels) : hashes[i];
        if (snapshot->tiles[i] && snapshot->tiles[i]->hash() == hash) {
            return; // written, but to the same pixels
        }
        fresh[k] = copyTile(hash, bits, bytesPerLine, rect, grid.channels, account_);
    });
    for (std::size_t k = 0; k < changed.size(); ++k) {
        if (fresh[k]) {
            snapshot->tiles[changed[k]] = fresh[k];
        }
    }
    // Only the tiles made here go to the worker for packing.
    std::erase(fresh, nullptr);
    queueForPacking(fresh);
    remember(snapshot, raster);
    return snapshot;
}

bool SnapshotStore::restore(const std::shared_ptr<const PictureSnapshot>& snapshot, Raster& raster,
                            std::vector<QRect>& changed) {
    changed.clear();
    if (failNextRestoreForTest) {
        failNextRestoreForTest = false;
        return false;
    }
    const TileGrid& grid = snapshot->grid;
    // Capturing first gives the picture's present tiles, both to find what differs and to write
    // back if restoring fails.
    const std::shared_ptr<const PictureSnapshot> now = capture(raster);
    if (!now || !(now->grid == grid)) {
        // Another size or layout: a new raster, filled tile by tile.
        Raster fresh(grid.width, grid.height, grid.channels);
        if (fresh.isNull()) {
            return false;
        }
        std::uint8_t* bits = fresh.scanLine(0);
        const qsizetype bytesPerLine = fresh.bytesPerLine();
        // Atomic, since both threads of forEachTile may set it.
        std::atomic<bool> ok{true};
        forEachTile(grid.count(), [&](std::size_t i) {
            if (!snapshot->tiles[i]->writeTo(bits, bytesPerLine, grid.rect(i), grid.channels)) {
                ok = false;
            }
        });
        if (!ok) {
            return false;
        }
        // The raster is replaced only after every tile is written, so a failure leaves it as it
        // was.
        raster = std::move(fresh);
        changed.push_back(QRect(0, 0, grid.width, grid.height));
        remember(snapshot, raster);
        return true;
    }

    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < grid.count(); ++i) {
        // Equal pointers mean the same tile; otherwise equal hashes are taken as equal pixels.
        if (snapshot->tiles[i] != now->tiles[i] &&
            snapshot->tiles[i]->hash() != now->tiles[i]->hash()) {
            differing.push_back(i);
        }
    }
    if (!differing.empty()) {
        // One write access for the whole restore; it copies the pixels only
        // when something else (a save in progress) shares them.
        std::uint8_t* bits = raster.scanLine(0);
        const qsizetype bytesPerLine = raster.bytesPerLine();
        std::vector<char> written(differing.size(), 0);
        forEachTile(differing.size(), [&](std::size_t k) {
            const std::size_t i = differing[k];
            written[k] =
                snapshot->tiles[i]->writeTo(bits, bytesPerLine, grid.rect(i), grid.channels);
        });
        if (std::find(written.begin(), written.end(), 0) != written.end()) {
            // Put back what the picture was, from the snapshot just taken.
            for (std::size_t i : differing) {
                now->tiles[i]->writeTo(bits, bytesPerLine, grid.rect(i), grid.channels);
            }
            // The picture written back is remembered with now, the snapshot that matches it.
            remember(now, raster);
            return false;
        }
        // Tiles side by side on one row join, so the display converts runs.
        for (std::size_t k = 0; k < differing.size(); ++k) {
            const QRect rect = grid.rect(differing[k]);
            // e.g. tiles 4, 5 and 6 of one tile row give one rectangle; consecutive indices that
            // wrap to the next row have another top and start a new one.
            if (k > 0 && differing[k] == differing[k - 1] + 1 && !changed.empty() &&
                changed.back().top() == rect.top()) {
                changed.back() = changed.back().united(rect);
            } else {
                changed.push_back(rect);
            }
        }
    }
    // The raster now equals the restored snapshot, so it becomes the base for the next capture,
    // with every tile clean.
    remember(snapshot, raster);
    return true;
}
