#pragma once

#include <QString>

// Names of the channels that the host program serves on its messenger.
namespace channels {
inline const QString fileSelector = QStringLiteral("com.morvale.vandrel/file_selector");
inline const QString pathProvider = QStringLiteral("com.morvale.vandrel/path_provider");
inline const QString preferences = QStringLiteral("com.morvale.vandrel/preferences");
inline const QString webView = QStringLiteral("com.morvale.vandrel/web_view");
inline const QString webViewWindow = QStringLiteral("com.morvale.vandrel/web_view_window");
inline const QString print = QStringLiteral("com.morvale.vandrel/print");
} // namespace channels
