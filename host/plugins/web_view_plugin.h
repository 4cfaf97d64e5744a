#pragma once

#include "host_channels.h"
#include "plugin_registry.h"

// The two embedded web view plug-ins. Nothing in this program shows web
// content, so no browser engine is built in: both channels answer every call
// with the error below.
namespace webview {
inline const QString channel = channels::webView;
inline const QString windowChannel = channels::webViewWindow;
inline const QString unavailableCode = QStringLiteral("UNAVAILABLE");
inline const QString unavailableMessage =
    QStringLiteral("embedded web view is not available in this build");

void registerWith(const PluginRegistrar& registrar);
void registerWindowWith(const PluginRegistrar& registrar);
} // namespace webview
