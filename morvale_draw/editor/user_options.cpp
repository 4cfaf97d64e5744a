/*
 * Reads and writes the three user options in the preference store, under the organisation and
 * application names below; a key never written reads as off.
 */
#include "editor/user_options.h"

#include <QSettings>

UserOptions UserOptions::load() {
    QSettings store(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    // Picks up what other processes wrote since this one last looked.
    store.sync();
    UserOptions options;
    options.copyCaptures = store.value(copyCapturesKey, false).toBool();
    options.copySaves = store.value(copySavesKey, false).toBool();
    options.allowScriptGeneration = store.value(allowScriptGenerationKey, false).toBool();
    return options;
}

void UserOptions::store() const {
    QSettings store(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    store.setValue(copyCapturesKey, copyCaptures);
    store.setValue(copySavesKey, copySaves);
    store.setValue(allowScriptGenerationKey, allowScriptGeneration);
    // Flushes at once, so another editor's load, which syncs first, sees the change.
    store.sync();
}
