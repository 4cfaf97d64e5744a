/*
 * Serves the preferences channel from a QSettings store that openStore opens afresh for each call.
 * window_place keeps the window geometry in the same store.
 */
#include "plugins/preference_store_plugin.h"

#include <QVariantMap>

namespace preferences {

std::unique_ptr<QSettings> openStore() {
    return std::make_unique<QSettings>(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
}

namespace {

void handle(const MethodCall& call, const Reply& reply) {
    const auto store = openStore();
    // getAll takes no arguments, so it is answered before any key check.
    if (call.method == QLatin1String("getAll")) {
        QVariantMap all;
        for (const QString& key : store->allKeys()) {
            all.insert(key, store->value(key));
        }
        reply.success(all);
        return;
    }
    const bool known = call.method == QLatin1String("get") || call.method == QLatin1String("set") ||
                       call.method == QLatin1String("remove");
    if (!known) {
        reply.notImplemented();
        return;
    }
    const QVariantMap arguments = call.arguments.toMap();
    const QString key = arguments.value(QStringLiteral("key")).toString();
    // Arguments that are not a map, or that lack a non-empty "key", are rejected before any read
    // or write.
    if (call.arguments.typeId() != QMetaType::QVariantMap || key.isEmpty()) {
        reply.error(QStringLiteral("INVALID_ARGUMENT"),
                    QStringLiteral("A preference key is required"));
        return;
    }
    if (call.method == QLatin1String("get")) {
        reply.success(store->value(key));
    } else if (call.method == QLatin1String("set")) {
        store->setValue(key, arguments.value(QStringLiteral("value")));
        // sync writes the change to storage before the caller is answered true.
        store->sync();
        reply.success(true);
    } else {
        store->remove(key);
        store->sync();
        reply.success(true);
    }
}

} // namespace

void registerWith(const PluginRegistrar& registrar) {
    registrar.messenger->setHandler(channel, &handle);
}
} // namespace preferences
