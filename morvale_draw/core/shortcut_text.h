#pragma once

#include <QString>

// The name of the command modifier in shortcut texts: "Cmd" on macOS, "Ctrl"
// elsewhere. Key handling itself always uses Qt::ControlModifier, which Qt
// maps to Command on macOS.
inline QString commandKeyName() {
#ifdef Q_OS_MACOS
    return QStringLiteral("Cmd");
#else
    return QStringLiteral("Ctrl");
#endif
}

// A text written with "Cmd" (such as "Save (Cmd+S)"), in this platform's words.
inline QString withCommandKey(QString text) {
    return text.replace(QStringLiteral("Cmd"), commandKeyName());
}
