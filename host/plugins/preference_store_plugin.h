#pragma once

#include "host_channels.h"
#include "plugin_registry.h"

#include <QSettings>
#include <memory>

// The persistent key-value preferences of the program, kept by QSettings.
// Methods:
//   "getAll"                       -> a map of every key to its value
//   "get"    {"key"}               -> the value, or null when unset
//   "set"    {"key", "value"}      -> true
//   "remove" {"key"}               -> true
// A missing or empty key is the error "INVALID_ARGUMENT".
namespace preferences {
inline const QString channel = channels::preferences;

// The store itself; the editor's own QSettings use the same organisation and
// application, so both sides see one set of preferences.
std::unique_ptr<QSettings> openStore();

void registerWith(const PluginRegistrar& registrar);
} // namespace preferences
