#include "core/file_io.h"

#include "core/editor_error.h"
#include "raster/picture_limits.h"
#include "path_bytes.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Larger than any PNG of a picture within the limit could be, even stored
// without compression at 16 bits a channel.
constexpr std::int64_t maxFileBytes = maxPicturePixels * 8 + (std::int64_t(64) << 20);

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notRegularReason(mode_t mode) {
    const char* kind = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a named pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "something else";
    return QStringLiteral("not a regular file (%1)").arg(QLatin1String(kind));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opened without blocking, so that a named pipe without a writer cannot
// hang the caller, and checked on the open descriptor, so that what is
// read is what was checked. The descriptor is the caller's to close.
int openRegularFile(const QString& path, struct stat& info) {
    const QByteArray name = pathToBytes(path);
    Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        throw EditorError(systemReason(errno));
    }
    if (::fstat(file.get(), &info) != 0) {
        throw EditorError(systemReason(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw EditorError(notRegularReason(info.st_mode));
    }
    return file.release();
}

// Where a save of `path` writes: the path itself for a new file or a regular
// one, the file a symbolic link leads to (so the link stays a link), and
// nothing else. An atomic rename would replace a device, a named pipe, a
// socket or a folder's entry with a plain file, so those are refused.
QString saveTarget(const QString& path) {
    const QByteArray name = pathToBytes(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT) {
            return path;
        }
        throw EditorError(systemReason(errno));
    }
    QString target = path;
    if (S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(name.constData(), nullptr);
        if (!resolved) {
            if (errno == ENOENT) {
                throw EditorError(QStringLiteral("a link to a file that does not exist"));
            }
            throw EditorError(systemReason(errno));
        }
        target = pathFromBytes(QByteArray(resolved));
        std::free(resolved);
        if (::stat(pathToBytes(target).constData(), &info) != 0) {
            throw EditorError(systemReason(errno));
        }
    }
    if (!S_ISREG(info.st_mode)) {
        throw EditorError(notRegularReason(info.st_mode));
    }
    return target;
}

// Writes all of `bytes` to the descriptor; false (errno set) when it cannot.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += count;
    }
    return true;
}

// What QSaveFile does, for a name that is no valid text (QSaveFile would
// turn it into another name): a new file beside the target, written whole,
// synced and renamed over it, with the target's permissions, or the
// default ones (the umask applies) for a new file.
void writeBytesAtomically(const QByteArray& target, const QByteArray& bytes) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray name = slash >= 0 ? target.mid(slash + 1) : target;
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + '.' + name + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        throw EditorError(systemReason(errno));
    }
    Descriptor file(fd);
    if (exists) {
        ::fchmod(file.get(), existing.st_mode & 07777);
    }
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw EditorError(systemReason(error));
    }
    if (::close(file.release()) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw EditorError(systemReason(error));
    }
}

} // namespace

QByteArray readWholeFile(const QString& path) {
    struct stat info {};
    const Descriptor file(openRegularFile(path, info));
    if (info.st_size > maxFileBytes) {
        throw EditorError(QStringLiteral("the file is too large (%1 bytes)").arg(info.st_size));
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    QByteArray bytes;
    try {
        bytes.resize(static_cast<qsizetype>(info.st_size));
    } catch (const std::bad_alloc&) {
        throw EditorError(QStringLiteral("not enough memory to read the file"));
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::read(file.get(), bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EditorError(systemReason(errno));
        }
        if (count == 0) {
            break; // the file got shorter while it was read
        }
        done += count;
    }
    bytes.truncate(done);
    return bytes;
}
void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QString target = saveTarget(path);
    if (pathHasKeptBytes(target)) {
        writeBytesAtomically(pathToBytes(target), bytes);
        return;
    }
    QSaveFile file(target);
    // Unbuffered: a buffered QSaveFile loses a short write (a full disk, a
    // file size limit) at commit and reports a truncated file as saved.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        throw EditorError(file.errorString());
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw EditorError(reason);
        }
        written += count;
    }
    if (!file.commit()) {
        throw EditorError(file.errorString());
    }
}

QByteArray readFileStart(const QString& path, qsizetype count) {
    struct stat info {};
    const Descriptor file(openRegularFile(path, info));
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        const ssize_t got =
            ::read(file.get(), bytes.data() + done, static_cast<std::size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            throw EditorError(systemReason(errno));
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}
