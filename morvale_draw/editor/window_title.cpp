/*
 * Builds the window title from the file's name or "Untitled", the unsaved mark and the program's
 * name.
 */
#include "editor/window_title.h"

#include <QFileInfo>

QString windowTitle(const std::optional<QString>& filePath, bool hasPicture, bool unsavedChanges) {
    const QString program = QStringLiteral("morvale-draw");
    if (!hasPicture && !filePath) {
        return program;
    }
    QString name = filePath ? QFileInfo(*filePath).fileName() : QString();
    // A path ending in a separator gives an empty file name, which also shows as "Untitled".
    if (name.isEmpty()) {
        name = QStringLiteral("Untitled");
    }
    if (unsavedChanges) {
        name += QLatin1Char('*');
    }
    return name + QStringLiteral(" \u2014 ") + program;
}
