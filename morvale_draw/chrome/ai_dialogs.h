#pragma once

#include "ai/ai_templates.h"
#include "chrome/dialogs.h"
#include "editor/editor_ui.h"

#include <QList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "AI Generate": a template chip row, the prompt, model and quality, the
// estimate, and a Generate button enabled by a prompt or a chosen template.
class GenerateDialog : public ModalCard {
    Q_OBJECT
public:
    GenerateDialog(const QString& model, const QString& quality, QWidget* parent);

    // What the dialog shows now; the answer once it was accepted.
    GenerateChoice choice() const;

    QPlainTextEdit* promptField() const { return prompt_; }
    QPushButton* generateButton() const { return generate_; }

private:
    void chooseTemplate(int index);
    void refresh();

    const AITemplate* chosen_ = nullptr;
    QList<QPushButton*> chips_;
    QLabel* subtitle_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QComboBox* model_ = nullptr;
    QComboBox* quality_ = nullptr;
    QLabel* estimate_ = nullptr;
    QPushButton* generate_ = nullptr;
};

// "Settings": the OpenAI key (masked), the session's cost when something
// was spent, the user's options (UserOptions), and Cancel, Clear Key, Save.
class SettingsDialog : public ModalCard {
    Q_OBJECT
public:
    SettingsDialog(const QString& keyText, double sessionCost,
                   std::function<QCoro::Task<>()> clearKey, QWidget* parent);

    // The answer once the dialog has finished.
    SettingsAnswer answer() const;

    QLineEdit* keyField() const { return key_; }

private:
    void clearThenClose();
    void addOptions();

    std::function<QCoro::Task<>()> clearKey_;
    QLineEdit* key_ = nullptr;
    bool cleared_ = false;
    QCheckBox* copyCaptures_ = nullptr;
    QCheckBox* copySaves_ = nullptr;
    QCheckBox* allowScripts_ = nullptr;
};
