#pragma once

#include "ai/ai_templates.h"
#include "desktop/frozen_screens.h"

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// How the Settings dialog closed.
struct SettingsAnswer {
    enum class Action { cancel, cleared, save };
    Action action = Action::cancel;
    // The key field's text, for save only.
    QString key;
};

// The reading's settings as the user chose them in their dialog.
struct ReadingSettingsChoice {
    // Tesseract codes of the languages to read with, in the order shown.
    QStringList languages;
    // Ids of the secret rules turned off.
    QStringList rulesOff;
};

// One secret rule as its dialog shows it.
struct ReadingRuleEntry {
    QString id;
    QString name;
};

// One file type of a save dialog: its name (empty: the extensions, as the
// dialog names them) and its extensions, without dots.
struct FileType {
    QString label;
    QStringList extensions;
};

// A save dialog's answer: the path and the index of the file type chosen.
struct SaveChoice {
    QString path;
    int fileType = 0;
};

// What the editor state asks of the screen it is shown on: modal questions
// and transient notifications. The editor window implements it with real
// dialogs; tests answer it directly.
class EditorUi {
public:
    virtual ~EditorUi() = default;

    // A one-line message at the bottom of the editor for 4 seconds.
    virtual void showNotification(const QString& message) = 0;

    // A modal question with two buttons; true only for the accept button.
    // Dismissing the dialog answers false.
    virtual QCoro::Task<bool> confirm(QString title, QString body, QString cancelLabel,
                                      QString acceptLabel) = 0;

    // A modal question with several buttons, in this order; Enter presses
    // the one at `defaultIndex`. The index of the button pressed, or none
    // when the dialog is dismissed.
    virtual QCoro::Task<std::optional<int>> choose(QString title, QString body, QStringList buttons,
                                                   int defaultIndex) = 0;

    // The text dialog for placing text: the entered text, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askText(QString title) = 0;
    // The same dialog for changing a text, its field holding `current`. A
    // screen that cannot prefill it asks as for a new text.
    virtual QCoro::Task<std::optional<QString>> editText(QString title, QString current) {
        Q_UNUSED(current);
        return askText(std::move(title));
    }

    // Native file dialogs; none when cancelled. Extensions are given without dots.
    virtual QCoro::Task<std::optional<QString>> chooseOpenPath(QStringList extensions) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName,
                                                               QStringList extensions) = 0;
    // A save dialog with several file types, starting at `selectedType`. A
    // screen without file types asks with the first type's extensions.
    virtual QCoro::Task<std::optional<SaveChoice>> chooseSaveFile(QString title,
                                                                  QString suggestedName,
                                                                  QList<FileType> types,
                                                                  int selectedType) {
        Q_UNUSED(selectedType);
        const QStringList extensions = types.isEmpty() ? QStringList() : types.first().extensions;
        const std::optional<QString> path =
            co_await chooseSavePath(std::move(title), std::move(suggestedName), extensions);
        if (!path) {
            co_return std::nullopt;
        }
        co_return SaveChoice{*path, 0};
    }

    // The "AI Generate" dialog, starting at this model and quality: the
    // confirmed choice, or none when cancelled.
    virtual QCoro::Task<std::optional<GenerateChoice>> askGenerate(QString model,
                                                                   QString quality) = 0;

    // The "Settings" dialog with the key field prefilled and the session cost
    // (shown only when above zero). Its "Clear Key" button waits for
    // `clearKey` before the dialog closes as cleared.
    virtual QCoro::Task<SettingsAnswer> askSettings(QString keyText, double sessionCost,
                                                    std::function<QCoro::Task<>()> clearKey) = 0;

    // The reading's settings: a box per installed language and per secret
    // rule, set as `current`; the choice on Save, none on Cancel. A screen
    // without it answers none.
    virtual QCoro::Task<std::optional<ReadingSettingsChoice>>
    askReadingSettings(QStringList installed, std::vector<ReadingRuleEntry> rules,
                       ReadingSettingsChoice current) {
        Q_UNUSED(installed);
        Q_UNUSED(rules);
        Q_UNUSED(current);
        co_return std::nullopt;
    }

    // True while a modal dialog holds the keyboard.
    virtual bool modalDialogOpen() const = 0;

    // Takes the editor's window off the screen for a capture; false when
    // there is none on screen. showWindowAfterCapture() brings it back.
    virtual bool hideWindowForCapture() { return false; }
    virtual void showWindowAfterCapture() {}

    // The editor's own selection over the frozen screens: whether this
    // screen can show it (a screen that cannot leaves the selection to the
    // desktop's tool), and the region the user took, in the desktop's
    // pixels, or none when they cancelled.
    virtual bool canPickRegion() const { return false; }
    virtual QCoro::Task<std::optional<QRect>> pickRegion(FrozenScreens screens) {
        Q_UNUSED(screens);
        co_return std::nullopt;
    }

    // Asks the editor's window to close, as its close button does: the
    // window asks about unsaved work first and ends the program once it
    // closes.
    virtual void closeWindow() {}
};
