/*
 * Maps each method name of the path provider channel to a Qt standard location and answers its
 * writable directory.
 */
#include "plugins/path_provider_plugin.h"

#include <QStandardPaths>
#include <array>
#include <utility>

namespace pathprovider {
namespace {

constexpr std::array<std::pair<const char*, QStandardPaths::StandardLocation>, 8> locations = {{
    {"temporary", QStandardPaths::TempLocation},
    {"home", QStandardPaths::HomeLocation},
    {"documents", QStandardPaths::DocumentsLocation},
    {"pictures", QStandardPaths::PicturesLocation},
    {"downloads", QStandardPaths::DownloadLocation},
    {"cache", QStandardPaths::CacheLocation},
    {"applicationData", QStandardPaths::AppDataLocation},
    {"applicationConfig", QStandardPaths::AppConfigLocation},
}};

void handle(const MethodCall& call, const Reply& reply) {
    // The first pair whose name equals the method decides; no match falls through to
    // notImplemented.
    for (const auto& [method, location] : locations) {
        if (call.method == QLatin1String(method)) {
            const QString path = QStandardPaths::writableLocation(location);
            // An empty result means the desktop has no such directory, and it is sent as null, not
            // as empty text.
            reply.success(path.isEmpty() ? QVariant() : QVariant(path));
            return;
        }
    }
    reply.notImplemented();
}

} // namespace

void registerWith(const PluginRegistrar& registrar) {
    registrar.messenger->setHandler(channel, &handle);
}
} // namespace pathprovider
