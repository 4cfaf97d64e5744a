#pragma once

// Helpers for tests that run the real desktop tools (xclip, maim, wl-copy,
// grim ...) beside the editor.

#include "editor/editor_screen_state.h"
#include "raster/raster.h"
#include "support/png_reader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <unistd.h>

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

// Runs a program to its end (30 s at most), feeding `input` when given.
inline ToolRun runTool(const QString& program, const QStringList& arguments,
                       const std::optional<QByteArray>& input = std::nullopt) {
    QProcess process;
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForStarted(10000)) {
        return result;
    }
    if (input) {
        process.write(*input);
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    return result;
}

// A private runtime directory for the test (XDG_RUNTIME_DIR), so the editor's
// temporary files can be listed.
class PrivateRuntime {
public:
    PrivateRuntime() {
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }
    ~PrivateRuntime() { qunsetenv("XDG_RUNTIME_DIR"); }

    // Where the editor keeps its temporary pictures.
    QString pictures() const { return dir_.filePath(QStringLiteral("morvale-draw")); }
    // The files there whose names start with `prefix`.
    QStringList files(const QString& prefix) const {
        return QDir(pictures()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::System);
    }

private:
    QTemporaryDir dir_;
};

// PATH set to an empty directory (or `directory`) while it lives.
class PathOverride {
public:
    explicit PathOverride(const QString& directory = {}) : saved_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(directory.isEmpty() ? empty_.path() : directory));
    }
    ~PathOverride() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
    QTemporaryDir empty_;
};

// Awaits `task` and then sets `done`, so a test can start an operation and
// go on driving the desktop while it waits.
inline QCoro::Task<> markWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}

// Child processes of this test named `name` (as /proc shows the command).
inline int childrenNamed(const QString& name) {
    int count = 0;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const qsizetype open = line.indexOf(u'(');
        const qsizetype close = line.lastIndexOf(u')');
        if (open < 0 || close < 0) {
            continue;
        }
        const QStringList rest = line.mid(close + 2).split(u' ');
        // Zombies do not count: they are already gone.
        if (line.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[0] != u"Z" &&
            rest[1] == self) {
            ++count;
        }
    }
    return count;
}

// Where `picture` differs from `raster` (RGB compared; alpha too where both
// have it), or an empty text when it shows the same pixels.
inline QString pngDifference(const PngPicture& picture, const Raster& raster) {
    if (!picture.ok || picture.bitDepth != 8 || picture.channels < 3) {
        return QStringLiteral("not an 8-bit colour PNG");
    }
    if (picture.width != raster.width() || picture.height != raster.height()) {
        return QStringLiteral("%1x%2 instead of %3x%4")
            .arg(picture.width)
            .arg(picture.height)
            .arg(raster.width())
            .arg(raster.height());
    }
    for (int y = 0; y < raster.height(); ++y) {
        for (int x = 0; x < raster.width(); ++x) {
            const std::uint8_t* p = picture.at(x, y);
            const Rgba q = raster.pixel(x, y);
            if (p[0] != q.r || p[1] != q.g || p[2] != q.b ||
                (picture.channels == 4 && raster.hasAlpha() && p[3] != q.a)) {
                return QStringLiteral("pixel %1,%2 is %3 %4 %5 instead of %6 %7 %8")
                    .arg(x)
                    .arg(y)
                    .arg(p[0])
                    .arg(p[1])
                    .arg(p[2])
                    .arg(q.r)
                    .arg(q.g)
                    .arg(q.b);
            }
        }
    }
    return {};
}

inline bool pngShows(const PngPicture& picture, const Raster& raster) {
    return pngDifference(picture, raster).isEmpty();
}

// A PNG of `raster` written by libpng, as other programs put them on the
// clipboard.
inline QByteArray pngOf(const Raster& raster) {
    PngRecipe recipe;
    recipe.width = raster.width();
    recipe.height = raster.height();
    recipe.colorType = raster.hasAlpha() ? 6 : 2;
    const std::size_t rowBytes = std::size_t(raster.width()) * raster.channels();
    for (int y = 0; y < raster.height(); ++y) {
        const std::uint8_t* row = raster.constScanLine(y);
        recipe.rows.emplace_back(row, row + rowBytes);
    }
    return writePngWithLibpng(recipe);
}
