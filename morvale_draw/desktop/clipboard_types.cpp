#include "desktop/clipboard_types.h"

#include <QList>

std::optional<QString> chooseImageType(const QByteArray& offeredTypes) {
    std::optional<QString> other;
    for (const QByteArray& line : offeredTypes.split('\n')) {
        const QString type = QString::fromUtf8(line.trimmed());
        if (type == u"image/png") {
            return type;
        }
        if (!other && type.startsWith(u"image/")) {
            other = type;
        }
    }
    return other;
}
