#include "config.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString containers = QStringLiteral("/Library/Containers/");

bool isTrimmed(QChar c) {
    return c.isSpace() || c == QChar(0xFEFF);
}

// The environment variable's value, or none when it is not set at all (an
// empty value is kept: the callers tell the two apart).
std::optional<QString> environment(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

// Lines split at LF, CR LF or a lone CR, terminators dropped.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines << text.mid(start);
    }
    return lines;
}

} // namespace

QString MorvaleConfig::trim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isTrimmed(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

std::optional<QString> MorvaleConfig::home() {
    std::optional<QString> value = environment("HOME");
    if (!value) {
        return std::nullopt;
    }
    const qsizetype at = value->indexOf(containers);
    if (at > 0) {
        return value->left(at);
    }
    return value;
}

std::optional<QString> MorvaleConfig::dir() {
    const std::optional<QString> xdg = environment("XDG_CONFIG_HOME");
    if (xdg && !xdg->isEmpty() && !xdg->contains(containers)) {
        return *xdg + QStringLiteral("/morvale");
    }
    const std::optional<QString> userHome = home();
    if (!userHome) {
        return std::nullopt;
    }
    return *userHome + QStringLiteral("/.config/morvale");
}

// Each line: trimmed; blank lines and whole-line "#" comments skipped; an
// "export " prefix dropped; name and value split at the first "=" (a line
// without one, or starting with one, is skipped); the value trimmed and one
// pair of matching surrounding quotes removed, without escapes; empty values
// skipped; a later name replaces an earlier one.
QMap<QString, QString> MorvaleConfig::parseEnv(const QStringList& lines) {
    QMap<QString, QString> settings;
    for (const QString& raw : lines) {
        QString line = trim(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1String("export "))) {
            line = trim(line.mid(7));
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            continue;
        }
        QString value = trim(line.mid(equals + 1));
        if (value.size() >= 2) {
            const QChar first = value.front();
            const QChar last = value.back();
            if ((first == QLatin1Char('"') && last == QLatin1Char('"')) ||
                (first == QLatin1Char('\'') && last == QLatin1Char('\''))) {
                value = value.mid(1, value.size() - 2);
            }
        }
        if (value.isEmpty()) {
            continue;
        }
        settings.insert(trim(line.left(equals)), value);
    }
    return settings;
}

QCoro::Task<QMap<QString, QString>> MorvaleConfig::readEnv() {
    const std::optional<QString> directory = dir();
    if (!directory) {
        co_return {};
    }
    QFile file(*directory + QStringLiteral("/ai.env"));
    if (QFileInfo(file.fileName()).isDir() || !file.open(QIODevice::ReadOnly)) {
        co_return {};
    }
    const QByteArray bytes = file.readAll();
    // Stateless: the whole file is one piece, so a sequence cut short at its
    // very end is an error too, not a remainder kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        co_return {};
    }
    co_return parseEnv(splitLines(text));
}

QCoro::Task<std::optional<QString>> MorvaleConfig::aiKey() {
    const std::optional<QString> fromEnvironment = environment("OPENAI_API_KEY");
    if (fromEnvironment && !fromEnvironment->isEmpty()) {
        co_return fromEnvironment;
    }
    const QMap<QString, QString> settings = co_await readEnv();
    const auto found = settings.constFind(QStringLiteral("OPENAI_API_KEY"));
    if (found == settings.constEnd()) {
        co_return std::nullopt;
    }
    co_return *found;
}
