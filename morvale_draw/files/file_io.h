#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for documents. Both throw EditorError with
// the system's reason ("No such file or directory", ...).

QByteArray readWholeFile(const QString& path);

// Writes into a temporary file beside `path` and renames it over the old
// file only once everything is written, so a failed write leaves an existing
// file exactly as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
