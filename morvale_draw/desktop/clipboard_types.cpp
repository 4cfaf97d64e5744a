/*
 * Reads the newline-separated type lists and text/uri-list bodies that a desktop's clipboard tools
 * report, trimming each line before comparing it.
 */
#include "desktop/clipboard_types.h"

#include <QList>
#include <QUrl>

std::optional<QString> chooseImageType(const QByteArray& offeredTypes) {
    std::optional<QString> other;
    for (const QByteArray& line : offeredTypes.split('\n')) {
        const QString type = QString::fromUtf8(line.trimmed());
        // image/png wins at once, even after other image types: "image/jpeg\nimage/png" gives
        // image/png.
        if (type == u"image/png") {
            return type;
        }
        if (!other && type.startsWith(u"image/")) {
            other = type;
        }
    }
    return other;
}

bool offersFileList(const QByteArray& offeredTypes) {
    for (const QByteArray& line : offeredTypes.split('\n')) {
        if (line.trimmed() == "text/uri-list") {
            return true;
        }
    }
    return false;
}

QStringList localFilesFromUriList(const QByteArray& uriList) {
    QStringList files;
    for (const QByteArray& line : uriList.split('\n')) {
        const QByteArray entry = line.trimmed();
        // Blank lines and lines starting with '#' are skipped, since text/uri-list allows comment
        // lines.
        if (entry.isEmpty() || entry.startsWith('#')) {
            continue;
        }
        // StrictMode rejects malformed entries, and only valid file: URLs are kept, so http and
        // other schemes drop out.
        const QUrl url = QUrl::fromEncoded(entry, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile()) {
            files << url.toLocalFile();
        }
    }
    return files;
}
