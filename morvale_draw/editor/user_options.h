#pragma once

#include <QString>

// Choices the user makes once in Settings, kept in the preference store.
// All are off for a new user.
struct UserOptions {
    // Every capture, and every save, also goes to the clipboard.
    bool copyCaptures = false;
    bool copySaves = false;
    // Scripts on the session bus may generate pictures, charged to the key.
    bool allowScriptGeneration = false;

    static inline const QString copyCapturesKey = QStringLiteral("sharing/copy_captures");
    static inline const QString copySavesKey = QStringLiteral("sharing/copy_saves");
    static inline const QString allowScriptGenerationKey =
        QStringLiteral("automation/allow_generation");

    // Read afresh, so a change made by another editor is seen.
    static UserOptions load();
    void store() const;
};
