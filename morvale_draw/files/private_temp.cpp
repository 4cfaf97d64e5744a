/*
 * Keeps temporary pictures in a directory checked to be a real, owner-only directory of this user,
 * and creates each file there exclusively with mode 0600. createPrivateTempFile asks
 * privateTempDirectory for the directory on every call and records each finished file in a
 * process-wide set guarded by a mutex. removeTempFile unlinks a file and drops it from the set.
 * Whatever is still in the set is unlinked by a handler registered with atexit on the set's first
 * use.
 */
#include "files/private_temp.h"

#include "core/editor_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A real directory (not a link) of this user that nobody else may enter.
bool isPrivateDirectory(const QByteArray& path) {
    struct stat info {};
    // lstat does not follow a link, so a link to a directory is seen as a link and refused.
    if (lstat(path.constData(), &info) != 0) {
        return false;
    }
    // The mode bits 077 are the group and other permissions; any one of them set makes the
    // directory open to others.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// `path` as a private directory, made when missing; false when it exists in
// any other form.
bool ensurePrivateDirectory(const QByteArray& path) {
    // EEXIST falls through to the check below, which decides whether the existing entry may be
    // used.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return isPrivateDirectory(path);
}

// The files made and not yet removed. Never destroyed, so that it is still
// there when the exit handler runs, after static objects are gone.
struct LiveFiles {
    std::mutex mutex;
    std::set<QByteArray> names;
};

LiveFiles& liveFiles() {
    // The set is created on the heap once, and the exit handler is registered in the same step.
    // When the handler calls liveFiles again, it only gets back the same pointer.
    static LiveFiles* files = [] {
        auto* made = new LiveFiles;
        std::atexit([] {
            LiveFiles& live = liveFiles();
            const std::lock_guard<std::mutex> lock(live.mutex);
            for (const QByteArray& name : live.names) {
                unlink(name.constData());
            }
            live.names.clear();
        });
        return made;
    }();
    return *files;
}

} // namespace

QString privateTempDirectory() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateDirectory(runtime)) {
        const QByteArray path = runtime + "/morvale-draw";
        if (ensurePrivateDirectory(path)) {
            return QString::fromLocal8Bit(path);
        }
    }
    const QByteArray shared =
        QFile::encodeName(QDir::tempPath()) + "/morvale-draw-" + QByteArray::number(geteuid());
    if (ensurePrivateDirectory(shared)) {
        return QString::fromLocal8Bit(shared);
    }
    // Someone else holds the usual name: a fresh directory of random name,
    // kept for the rest of the run.
    static QByteArray fallback;
    // The fallback is made again once it has stopped being a private directory. mkdtemp replaces
    // the six X's and creates the directory with owner-only permissions.
    if (fallback.isEmpty() || !isPrivateDirectory(fallback)) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/morvale-draw-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw EditorError(systemReason(errno));
        }
        fallback = pattern;
    }
    return QString::fromLocal8Bit(fallback);
}

QString createPrivateTempFile(const QString& prefix, const QByteArray& contents) {
    const QString directory = privateTempDirectory();
    constexpr int attempts = 1000;
    qint64 milliseconds = QDateTime::currentMSecsSinceEpoch();
    // Each attempt tries the next millisecond, up to a thousand names.
    for (int attempt = 0; attempt < attempts; ++attempt, ++milliseconds) {
        const QString path = directory + QLatin1Char('/') + prefix + QString::number(milliseconds) +
                             QStringLiteral(".png");
        const QByteArray name = QFile::encodeName(path);
        const int fd =
            open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throw EditorError(systemReason(errno));
        }
        qsizetype written = 0;
        while (written < contents.size()) {
            const ssize_t count = write(fd, contents.constData() + written,
                                        static_cast<std::size_t>(contents.size() - written));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // A write that makes no progress is reported as no space left. The partial file is
            // unlinked, so no half-written picture stays behind.
            if (count <= 0) {
                const int error = count < 0 ? errno : ENOSPC;
                close(fd);
                unlink(name.constData());
                throw EditorError(systemReason(error));
            }
            written += count;
        }
        if (close(fd) != 0) {
            const int error = errno;
            unlink(name.constData());
            throw EditorError(systemReason(error));
        }
        LiveFiles& live = liveFiles();
        const std::lock_guard<std::mutex> lock(live.mutex);
        // Only a fully written and closed file is recorded. Its encoded name is the same key that
        // removeTempFile erases.
        live.names.insert(name);
        return path;
    }
    throw EditorError(QStringLiteral("No free temporary file name in ") + directory);
}

void removeTempFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QByteArray name = QFile::encodeName(path);
    unlink(name.constData());
    LiveFiles& live = liveFiles();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.names.erase(name);
}
