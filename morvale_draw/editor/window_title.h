#pragma once

#include <QString>
#include <optional>

// The main window's title, which tells windows apart in the taskbar and the
// window switcher: the document's file name, a "*" while it has unsaved
// changes, then the program's name ("a.png* — morvale-draw"). The empty
// editor shows the program's name alone; a picture that never had a file
// (pasted, captured, generated) is "Untitled", with the mark until it is
// saved, copied or dragged out (EditorScreenState::hasUnsavedWork).
QString windowTitle(const std::optional<QString>& filePath, bool hasPicture, bool unsavedChanges);
