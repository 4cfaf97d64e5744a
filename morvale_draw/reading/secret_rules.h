#pragma once

#include "reading/text_recognition.h"

#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <vector>

// What counts as a secret in recognised text: one table of rules, each a
// regular expression and, where the shape alone says too little, a check of
// the value it found.
struct SecretRule {
    // How settings name the rule across runs ("email").
    QString id;
    // What the user reads: in Settings and on each proposal ("E-mail address").
    QString name;
    QRegularExpression pattern;
    // The named group "secret" is what is covered when the pattern has it
    // (the value after a label, not the label); else the whole match.
    // Null, or false for a match that only looks like the secret.
    bool (*validate)(const QString& secret) = nullptr;
};

// Every rule, in order of precedence: where two matches overlap, the
// earlier rule's stands.
const std::vector<SecretRule>& secretRules();

struct SecretFinding {
    QString ruleId;
    QString ruleName;
    QString text;
    // What to cover, in picture pixels: the secret's words, or its part of
    // a word, grown by a little so that anti-aliased edges go too.
    QRect box;
};

// The secrets in `text`, by every rule not in `disabledRules` (ids).
std::vector<SecretFinding> findSecrets(const RecognisedText& text,
                                       const QSet<QString>& disabledRules = {});

// The Luhn check of the digits in `number` (other characters are skipped).
bool passesLuhn(const QString& number);
