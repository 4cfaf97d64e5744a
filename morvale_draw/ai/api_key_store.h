#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The user's OpenAI key, kept in the desktop's credential store (the Secret
// Service: GNOME Keyring, KWallet; the keychain on macOS). The preference
// store may hold a key of older versions: it is read and removed, never
// written.

// Name of the credential entry and of the older preference entry.
inline const char* const apiKeyEntry = "openai_api_key";

// The first non-empty key of: the credential store, the older preference
// entry, OPENAI_API_KEY, ai.env. A credential store that cannot be reached
// counts as holding no key, so the later sources still work there.
QCoro::Task<std::optional<QString>> loadApiKey();

// Stores a non-empty key, replacing any earlier one; an empty one clears.
// Throws EditorError with the store's reason when it cannot keep the key.
QCoro::Task<> saveApiKey(QString key);

// Removes the stored key and the older preference entry; a key that is not
// there is no error. Throws EditorError when a reachable store refuses.
QCoro::Task<> clearApiKey();
