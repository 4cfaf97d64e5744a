#include "window_place.h"

#include "plugins/preference_store_plugin.h"

#include <QWidget>

namespace {
const QString geometryKey = QStringLiteral("window/geometry");
} // namespace

namespace window_place {

void restore(QWidget& window) {
    const QByteArray geometry = preferences::openStore()->value(geometryKey).toByteArray();
    if (!geometry.isEmpty()) {
        window.restoreGeometry(geometry);
    }
}

void remember(const QWidget& window) {
    const auto store = preferences::openStore();
    store->setValue(geometryKey, window.saveGeometry());
    store->sync();
}

} // namespace window_place
