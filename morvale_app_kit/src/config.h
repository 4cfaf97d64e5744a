#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Where the user's configuration lives and what the small settings file
// `ai.env` in it says. The environment is read at every call, never cached.
class MorvaleConfig {
public:
    MorvaleConfig() = delete;

    // $XDG_CONFIG_HOME/morvale, or <home>/.config/morvale; none without a
    // home. The directory need not exist.
    static std::optional<QString> dir();

    // $HOME, cut before "/Library/Containers/" when a sandbox container
    // below the user's home stands in for it; none when HOME is unset.
    static std::optional<QString> home();

    // The settings of `name=value` lines (see the .cpp for the grammar).
    static QMap<QString, QString> parseEnv(const QStringList& lines);

    // The settings of <dir>/ai.env; empty when there is no such readable
    // UTF-8 file.
    static QCoro::Task<QMap<QString, QString>> readEnv();

    // The key from OPENAI_API_KEY (when not empty), else from ai.env.
    static QCoro::Task<std::optional<QString>> aiKey();

    // Trims Unicode white space and byte-order marks from both ends.
    static QString trim(const QString& text);
};
