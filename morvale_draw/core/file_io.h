#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for documents. Both throw EditorError with
// the system's reason ("No such file or directory", ...).

// Only regular files are read: a named pipe, device, socket or folder is
// refused before anything is read from it ("not a regular file (a named
// pipe)"), and so is a file larger than any picture the editor takes in.
QByteArray readWholeFile(const QString& path);

// The first `count` bytes of a file (fewer when it is shorter), with the same
// checks, for a look at its signature and header before all of it is read.
QByteArray readFileStart(const QString& path, qsizetype count);

// Writes into a temporary file beside `path` and renames it over the old
// file only once everything is written, so a failed write leaves an existing
// file exactly as it was. A symbolic link is followed: the file it leads to
// is replaced, beside itself, and the link stays. A name that is something
// other than a regular file (a device, a named pipe, a socket, a folder) is
// refused ("not a regular file (a device)"), as is a link to nothing.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
