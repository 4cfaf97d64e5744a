#include "files/early_picture.h"

#include "core/editor_error.h"
#include "core/file_io.h"
#include "raster/display_conversion.h"
#include "raster/png_scan.h"

#include <QtConcurrent/QtConcurrentRun>
#include <mutex>
#include <new>

namespace {

struct Pending {
    QString path;
    QFuture<ReadPicture> future;
};

std::mutex pendingMutex;

Pending& pending() {
    static Pending instance;
    return instance;
}

// PNG only: the other formats' readers are plug-ins that the application
// object finds, and it may not exist yet.
ReadPicture readPng(const QString& path) {
    ReadPicture read{readDocumentFile(path, PictureFormat::png), {}};
    if (const std::optional<Raster>& raster = read.loaded.decoded.raster) {
        try {
            refreshDisplay(*raster, read.display);
        } catch (const std::bad_alloc&) {
            read.display = QImage(); // the open converts it again, or reports
        }
    }
    return read;
}

} // namespace

namespace early_picture {

void begin(const QString& path) {
    try {
        if (!pngscan::hasSignature(readFileStart(path, 8))) {
            return;
        }
    } catch (const EditorError&) {
        return; // the open itself reports it
    }
    QFuture<ReadPicture> future = QtConcurrent::run([path] { return readPng(path); });
    std::lock_guard lock(pendingMutex);
    pending() = Pending{path, std::move(future)};
}

QFuture<ReadPicture> take(const QString& path) {
    std::lock_guard lock(pendingMutex);
    Pending taken = std::exchange(pending(), Pending{});
    return taken.path == path ? taken.future : QFuture<ReadPicture>();
}

} // namespace early_picture
