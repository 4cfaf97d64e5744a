/*
 * Stores one rectangle in the application's QSettings as "x,y,width,height" text and reads it
 * back, refusing any text that does not parse to four integers with a positive size.
 */
#include "editor/capture_memory.h"

#include <QSettings>

namespace {
const QString regionKey = QStringLiteral("capture/last_region");

} // namespace

// An empty rectangle is never stored, so the earlier region stays; for example QRect(10, 20, 300,
// 200) is written as "10,20,300,200".
void rememberCaptureRegion(QRect region) {
    if (region.isEmpty()) {
        return;
    }
    QSettings settings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    // Four numbers, readable and editable in the file.
    settings.setValue(regionKey, QStringLiteral("%1,%2,%3,%4")
                                     .arg(region.x())
                                     .arg(region.y())
                                     .arg(region.width())
                                     .arg(region.height()));
}

std::optional<QRect> rememberedCaptureRegion() {
    const QSettings settings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    // A missing key, or text that does not split into exactly four parts, gives none.
    const QStringList parts = settings.value(regionKey).toString().split(u',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    const QRect region(numbers[0], numbers[1], numbers[2], numbers[3]);
    // Hand-edited values with a zero or negative size are refused, like unreadable ones.
    if (region.width() <= 0 || region.height() <= 0) {
        return std::nullopt;
    }
    return region;
}
