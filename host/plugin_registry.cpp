/*
 * Lists the native plug-ins by name and registers each, in list order, with the registrar a
 * registry hands out under that name.
 */
#include "plugin_registry.h"

#include "plugins/file_selector_plugin.h"
#include "plugins/path_provider_plugin.h"
#include "plugins/preference_store_plugin.h"
#include "plugins/web_view_plugin.h"

const std::vector<NativePlugin>& nativePlugins() {
    // Built once on first use and kept for the process.
    static const std::vector<NativePlugin> plugins = {
        {QStringLiteral("file_selector"), &fileselector::registerWith},
        {QStringLiteral("web_view"), &webview::registerWith},
        {QStringLiteral("path_provider"), &pathprovider::registerWith},
        {QStringLiteral("preferences"), &preferences::registerWith},
        {QStringLiteral("web_view_window"), &webview::registerWindowWith},
    };
    return plugins;
}

void registerNativePlugins(PluginRegistry& registry) {
    for (const NativePlugin& plugin : nativePlugins()) {
        plugin.registerWith(registry.registrarFor(plugin.name));
    }
}
