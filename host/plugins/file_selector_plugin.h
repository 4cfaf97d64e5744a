#pragma once

#include "host_channels.h"
#include "plugin_registry.h"

// Open and save dialogs, window-modal on the registrar's window. Methods:
//   "openFile" {"title", "extensions"}                  -> the chosen path or null
//   "saveFile" {"title", "suggestedName", "extensions"} -> the chosen path or null
//   "saveFile" {..., "fileTypes": [{"label", "extensions"}, ...], "selectedFileType"}
//       -> {"path", "fileType": the index of the type chosen} or null
// Extensions are given without dots; every argument may be left out. A
// file type without a label is named by its extensions ("PNG/JPG"). A
// cancelled dialog answers null.
namespace fileselector {
inline const QString channel = channels::fileSelector;

void registerWith(const PluginRegistrar& registrar);
} // namespace fileselector
