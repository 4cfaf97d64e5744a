/*
 * Builds the reading settings card: a check box for each installed language and each secret rule,
 * each kept with its key so choice can read the boxes back. A language box starts checked when
 * current lists it. A rule box starts checked unless current turns it off. So choice returns
 * languages as a list of what is on and rules as a list of what is off. Save sets saved_ before
 * accepting; Cancel only rejects.
 */
#include "chrome/reading_dialogs.h"

#include "chrome/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The object name gives each heading a fixed name apart from its visible text.
QLabel* heading(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setFont(theme::textFont(14, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
    return label;
}

} // namespace

ReadingSettingsDialog::ReadingSettingsDialog(const QStringList& installed,
                                             const std::vector<ReadingRuleEntry>& rules,
                                             const ReadingSettingsChoice& current, QWidget* parent)
    : ModalCard(QStringLiteral("Reading settings"), parent) {
    // Boxes are added in call order: heading, languages, spacing, heading, rules. The language_
    // and rule_ prefixes keep a language and a rule with the same key from sharing an object name.
    auto addBox = [this](const QString& name, const QString& text, bool checked) {
        auto* box = new QCheckBox(text);
        box->setObjectName(name);
        box->setChecked(checked);
        box->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
        content()->addWidget(box);
        return box;
    };
    content()->addWidget(heading(QStringLiteral("Languages of Copy text"), "languagesHeading"));
    for (const QString& language : installed) {
        languages_.emplace_back(language, addBox(QStringLiteral("language_") + language, language,
                                                 current.languages.contains(language)));
    }
    content()->addSpacing(8);
    content()->addWidget(heading(QStringLiteral("Find secrets looks for"), "rulesHeading"));
    for (const ReadingRuleEntry& rule : rules) {
        rules_.emplace_back(rule.id, addBox(QStringLiteral("rule_") + rule.id, rule.name,
                                            !current.rulesOff.contains(rule.id)));
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("filled", true);
    setInitialFocus(save);
    actions()->addWidget(cancel);
    actions()->addWidget(save);
    connect(cancel, &QPushButton::clicked, this, &ModalCard::reject);
    // saved_ is set before accept, so it already reads true when the dialog closes.
    connect(save, &QPushButton::clicked, this, [this] {
        saved_ = true;
        accept();
    });
}

// choice reads the live boxes, so calling it before Save returns unsaved ticks. A duplicated
// installed language gets two boxes and can be listed twice.
ReadingSettingsChoice ReadingSettingsDialog::choice() const {
    ReadingSettingsChoice chosen;
    for (const auto& [language, box] : languages_) {
        if (box->isChecked()) {
            chosen.languages << language;
        }
    }
    // Only rules that were shown can be off. For rules a, b, c with b unticked, rulesOff is {b}; a
    // rule off in current but missing from rules is dropped.
    for (const auto& [id, box] : rules_) {
        if (!box->isChecked()) {
            chosen.rulesOff << id;
        }
    }
    return chosen;
}
