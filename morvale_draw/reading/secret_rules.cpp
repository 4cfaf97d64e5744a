#include "reading/secret_rules.h"

#include <algorithm>

namespace {

int digitCount(const QString& text) {
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }));
}

bool cardNumber(const QString& secret) {
    const int digits = digitCount(secret);
    return digits >= 13 && digits <= 19 && passesLuhn(secret);
}

bool phoneNumber(const QString& secret) {
    const int digits = digitCount(secret);
    return digits >= 9 && digits <= 15;
}

// Eight groups of one to four hex digits, or fewer around one "::". A
// group of five is let through: the recogniser now and then reads a
// character twice, and a redaction too many costs less than one missing.
bool ipv6Address(const QString& secret) {
    const qsizetype gap = secret.indexOf(QLatin1String("::"));
    if (gap >= 0 && secret.indexOf(QLatin1String("::"), gap + 1) >= 0) {
        return false;
    }
    QStringList groups = secret.split(QLatin1Char(':'));
    const qsizetype empty = std::count(groups.begin(), groups.end(), QString());
    groups.removeAll(QString());
    for (const QString& group : groups) {
        if (group.size() > 5) {
            return false;
        }
    }
    if (gap < 0) {
        return empty == 0 && groups.size() == 8;
    }
    // "::1" and "fe80::1" are addresses; a C++ scope "a::b" of hex-looking
    // names has no digit.
    return groups.size() <= 7 && digitCount(secret) > 0 &&
           (groups.size() >= 2 || secret.startsWith(QLatin1String("::")));
}

// A value shown as dots or stars is hidden already; a placeholder in
// angle brackets is no secret.
bool labelledValue(const QString& secret) {
    static const QRegularExpression hidden(QStringLiteral("^[*•·●x.]+$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return !hidden.match(secret).hasMatch() && !secret.startsWith(QLatin1Char('<'));
}

QRegularExpression pattern(const char* expression, bool caseless = false) {
    return QRegularExpression(QString::fromUtf8(expression),
                              caseless ? QRegularExpression::CaseInsensitiveOption
                                       : QRegularExpression::NoPatternOption);
}

std::vector<SecretRule> makeRules() {
    std::vector<SecretRule> rules;
    auto add = [&](const char* id, const char* name, QRegularExpression expression,
                   bool (*validate)(const QString&) = nullptr) {
        Q_ASSERT(expression.isValid());
        rules.push_back({QString::fromUtf8(id), QString::fromUtf8(name), std::move(expression),
                         validate});
    };
    // A block runs from its BEGIN line to its END line, or to the end of
    // what was read when the region cut it off.
    add("private_key", "Private key",
        pattern(R"(-{3,}\s?BEGIN ([A-Z0-9]+ )*PRIVATE KEY\s?-{3,}[\s\S]*?)"
                R"((-{3,}\s?END ([A-Z0-9]+ )*PRIVATE KEY\s?-{3,}|$))"));
    add("jwt", "JSON Web Token",
        pattern(R"((?<![\w-])eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})"));
    add("aws_key", "AWS access key", pattern(R"(\b(AKIA|ASIA)[0-9A-Z]{16}\b)"));
    add("github_token", "GitHub token",
        pattern(R"(\b(gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,}))"));
    add("sk_key", "API key (sk-)", pattern(R"((?<![\w-])sk-[A-Za-z0-9_-]{20,})"));
    add("slack_token", "Slack token", pattern(R"(\bxox[abposr]-[A-Za-z0-9-]{10,})"));
    add("bearer", "Bearer token",
        pattern(R"(\bBearer[ \t]+(?<secret>[A-Za-z0-9._~+/=-]{8,}))", true));
    // A label may end a longer name (db_password, GITLAB_TOKEN, and
    // "dbpassword" when the underscore was not read).
    add("labelled", "Password or secret",
        pattern(R"((password|passwd|pwd|secret|client[_-]?secret|token|auth[_-]?token|)"
                R"(access[_-]?token|api[_-]?key|apikey)\b["']?[ \t]?[:=][ \t]?["']?)"
                R"((?<secret>[^\s"',;]{3,}))",
                true),
        labelledValue);
    add("email", "E-mail address",
        pattern(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})"));
    add("card", "Card number", pattern(R"((?<![\d-])\d(?:[ -]?\d){12,18}(?![\d-]))"),
        cardNumber);
    add("ipv4", "IPv4 address",
        pattern(R"((?<![\d.])((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3})"
                R"((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(?![\d.]|\.\d))"));
    add("ipv6", "IPv6 address",
        pattern(R"((?<![\w:])(?=[0-9A-Fa-f:]*:[0-9A-Fa-f:]*:)[0-9A-Fa-f:]{3,39}(?![\w:]))"),
        ipv6Address);
    // International with "+", or a national number in three groups; never
    // part of a longer run of digit groups (a card number, a date).
    add("phone", "Phone number",
        pattern(R"((?<!\d[ .-])(?<![\d\w+])(\+\d{1,3}[ .-]?)?(\(\d{1,4}\)|\d{2,4})[ .-]?)"
                R"(\d{3,4}[ .-]?\d{3,5}(?![ .-]?\d)(?!\w))"),
        phoneNumber);
    return rules;
}

// Where each word of the text sits in the text the rules run over.
struct WordSpan {
    qsizetype begin;
    qsizetype end;
    const RecognisedWord* word;
};

// The part of a word's box that holds characters [from, to) of it, assuming
// equal widths, grown by one character each way inside the word: a
// proportional font's narrow letters must not leave an edge uncovered.
QRect partOf(const RecognisedWord& word, qsizetype from, qsizetype to) {
    const qsizetype length = word.text.size();
    if (from <= 0 && to >= length) {
        return word.box;
    }
    const double character = double(word.box.width()) / std::max<qsizetype>(1, length);
    const int left = word.box.left() + int((std::max<qsizetype>(0, from - 1)) * character);
    const int right =
        word.box.left() + int(std::min(length, to + 1) * character + 0.999) - 1;
    return QRect(QPoint(left, word.box.top()),
                 QPoint(std::min(right, word.box.right()), word.box.bottom()));
}

} // namespace

const std::vector<SecretRule>& secretRules() {
    static const std::vector<SecretRule> rules = makeRules();
    return rules;
}

bool passesLuhn(const QString& number) {
    int sum = 0;
    bool twice = false;
    int digits = 0;
    for (qsizetype i = number.size() - 1; i >= 0; --i) {
        if (!number[i].isDigit()) {
            continue;
        }
        int digit = number[i].digitValue();
        if (twice) {
            digit *= 2;
            if (digit > 9) {
                digit -= 9;
            }
        }
        sum += digit;
        twice = !twice;
        ++digits;
    }
    return digits > 0 && sum % 10 == 0;
}

std::vector<SecretFinding> findSecrets(const RecognisedText& text,
                                       const QSet<QString>& disabledRules) {
    // The lines as the clipboard gets them, one per line, words apart by
    // single spaces (a rule never has to allow for the gaps of a column),
    // or by none where the gap was too narrow for a space: a key split in
    // two is still found, and joining two ordinary words finds nothing.
    QString all;
    std::vector<WordSpan> spans;
    for (const RecognisedLine& line : text.lines) {
        for (std::size_t w = 0; w < line.words.size(); ++w) {
            if (w > 0 && line.words[w].spacesBefore > 0 && !line.words[w].narrowGap) {
                all += QLatin1Char(' ');
            }
            spans.push_back({all.size(), all.size() + line.words[w].text.size(), &line.words[w]});
            all += line.words[w].text;
        }
        all += QLatin1Char('\n');
    }
    std::vector<SecretFinding> findings;
    // Characters already claimed by an earlier rule.
    std::vector<std::pair<qsizetype, qsizetype>> claimed;
    for (const SecretRule& rule : secretRules()) {
        if (disabledRules.contains(rule.id)) {
            continue;
        }
        const bool hasSecretGroup = rule.pattern.namedCaptureGroups().contains(QStringLiteral("secret"));
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(all);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const QString group = hasSecretGroup ? QStringLiteral("secret") : QString();
            const qsizetype begin = hasSecretGroup ? match.capturedStart(group) : match.capturedStart();
            const qsizetype end = hasSecretGroup ? match.capturedEnd(group) : match.capturedEnd();
            QString secret = all.mid(begin, end - begin);
            // A block that reached the end of the text keeps no trailing
            // line break.
            while (secret.endsWith(QLatin1Char('\n'))) {
                secret.chop(1);
            }
            if (secret.isEmpty() || (rule.validate && !rule.validate(secret))) {
                continue;
            }
            const qsizetype last = begin + secret.size();
            const bool overlaps = std::any_of(claimed.begin(), claimed.end(), [&](const auto& span) {
                return begin < span.second && span.first < last;
            });
            if (overlaps) {
                continue;
            }
            QRect box;
            for (const WordSpan& span : spans) {
                if (span.end <= begin || span.begin >= last) {
                    continue;
                }
                box |= partOf(*span.word, begin - span.begin, last - span.begin);
            }
            if (box.isEmpty()) {
                continue;
            }
            claimed.emplace_back(begin, last);
            findings.push_back({rule.id, rule.name, secret, box.adjusted(-2, -2, 2, 2)});
        }
    }
    return findings;
}
