#pragma once

#include <QByteArray>
#include <QString>

// Temporary pictures handed to and from other programs (the clipboard tools,
// the region capture). A predictable name in a world-writable directory lets
// another local user plant a symbolic link there or read the picture, so
// every file lives in a directory only the user can enter and is created
// exclusively with owner-only permissions.

// $XDG_RUNTIME_DIR/morvale-draw where the runtime directory is usable, else
// a directory of the user's own in the system temp directory. Created with
// mode 0700 when missing; a directory that is a link, belongs to someone
// else or is open to others is never used. Throws EditorError when no such
// directory can be had.
QString privateTempDirectory();

// Creates a new file `prefix` + milliseconds since the epoch + ".png" in the
// private directory, exclusively (an existing name, link or not, is skipped
// for the next millisecond), mode 0600, holding `contents`. Returns its path;
// throws EditorError with the system's reason when it cannot.
QString createPrivateTempFile(const QString& prefix, const QByteArray& contents = {});

// Removes a file; a file that is already gone is no error.
void removeTempFile(const QString& path);

// Every file made by createPrivateTempFile and not removed yet is removed
// when the process exits normally, also when it is ended by a signal that
// quits the event loop: an operation still waiting then (a capture whose
// selection runs, a drag) never resumes to remove its own.

// Removes a file when it leaves scope, whatever the path taken out.
class TempFileRemover {
public:
    explicit TempFileRemover(QString path) : path_(std::move(path)) {}
    ~TempFileRemover() { removeTempFile(path_); }
    TempFileRemover(const TempFileRemover&) = delete;
    TempFileRemover& operator=(const TempFileRemover&) = delete;

private:
    QString path_;
};
