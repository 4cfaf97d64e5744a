#include "files/file_io.h"

#include "core/editor_error.h"

#include <QFile>
#include <QSaveFile>

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EditorError(file.errorString());
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw EditorError(file.errorString());
    }
    return bytes;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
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
