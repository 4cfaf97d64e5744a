#pragma once

#include "host_channels.h"
#include "plugin_registry.h"

// The standard directories of the desktop. Each method answers the path as a
// text, or null where the desktop has no such directory:
// "temporary", "home", "documents", "pictures", "downloads", "cache",
// "applicationData", "applicationConfig".
namespace pathprovider {
inline const QString channel = channels::pathProvider;

void registerWith(const PluginRegistrar& registrar);
} // namespace pathprovider
