/*
 * Stands in for the editor's dialogs in tests. Each dialog method appends a title to questions,
 * stores its parameters in the last* fields and answers from the front of its own queue through
 * take(), falling back to a cancel-like value when the queue is empty. Tests fill the queues
 * before driving the editor, then read questions, notifications and the last* fields afterwards.
 * askText and editText share textAnswers, and chooseSaveFile shares savePathAnswers with
 * chooseSavePath, so answers are used up in call order across those dialogs.
 */
#pragma once

#include "editor/editor_ui.h"

#include <QStringList>
#include <deque>
#include <optional>

// Answers the editor's dialogs from queued answers, records what it was asked
// and the notifications shown. An empty queue answers "cancelled".
class FakeEditorUi : public EditorUi {
public:
    QStringList notifications;
    QStringList questions; // titles of the dialogs asked, in order

    std::deque<bool> confirmAnswers;
    std::deque<std::optional<QString>> textAnswers;
    std::deque<std::optional<QString>> openPathAnswers;
    std::deque<std::optional<QString>> savePathAnswers;
    std::deque<std::optional<GenerateChoice>> generateAnswers;
    // A "cleared" answer runs the dialog's clearKey first, as its button does.
    std::deque<SettingsAnswer> settingsAnswers;
    // Returned unchanged by modalDialogOpen(); tests set it directly.
    bool modalOpen = false;

    // Parameters of the last file dialogs.
    QStringList lastOpenExtensions;
    QString lastSaveTitle;
    QString lastSaveSuggestedName;
    QStringList lastSaveExtensions;

    void showNotification(const QString& message) override { notifications << message; }

    QCoro::Task<bool> confirm(QString title, QString body, QString, QString) override {
        questions << title;
        lastConfirmBody = body;
        // An empty queue answers no, so an unplanned confirmation declines.
        co_return take(confirmAnswers, false);
    }

    // Answers of choose(): the index of the button, none for dismissed.
    std::deque<std::optional<int>> choiceAnswers;
    QStringList lastChoiceButtons;
    int lastChoiceDefault = -1;
    QCoro::Task<std::optional<int>> choose(QString title, QString body, QStringList buttons,
                                           int defaultIndex) override {
        questions << title;
        lastConfirmBody = body;
        lastChoiceButtons = buttons;
        lastChoiceDefault = defaultIndex;
        co_return take(choiceAnswers, std::optional<int>());
    }

    QCoro::Task<std::optional<QString>> askText(QString title) override {
        questions << title;
        co_return take(textAnswers, std::optional<QString>());
    }

    // The text shown in the field when a text is edited.
    QString lastEditCurrent;
    QCoro::Task<std::optional<QString>> editText(QString title, QString current) override {
        questions << title;
        lastEditCurrent = current;
        co_return take(textAnswers, std::optional<QString>());
    }

    QCoro::Task<std::optional<QString>> chooseOpenPath(QStringList extensions) override {
        // Open dialogs are recorded under the fixed title "open", which CommandFixture::effect()
        // reads as the open command.
        questions << QStringLiteral("open");
        lastOpenExtensions = extensions;
        co_return take(openPathAnswers, std::optional<QString>());
    }

    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName,
                                                       QStringList extensions) override {
        questions << title;
        lastSaveTitle = title;
        lastSaveSuggestedName = suggestedName;
        lastSaveExtensions = extensions;
        co_return take(savePathAnswers, std::optional<QString>());
    }

    // Save dialogs with file types take their path from savePathAnswers
    // and the type chosen from here (the one the dialog started at when
    // empty).
    std::deque<int> saveTypeAnswers;
    QList<FileType> lastSaveTypes;
    int lastSelectedSaveType = -1;
    QCoro::Task<std::optional<SaveChoice>> chooseSaveFile(QString title, QString suggestedName,
                                                          QList<FileType> types,
                                                          int selectedType) override {
        questions << title;
        lastSaveTitle = title;
        lastSaveSuggestedName = suggestedName;
        // Only the first type's extensions are kept here; all types are in lastSaveTypes.
        lastSaveExtensions = types.isEmpty() ? QStringList() : types.first().extensions;
        lastSaveTypes = types;
        lastSelectedSaveType = selectedType;
        // Both queues are taken before the path is checked, so a cancelled dialog still uses up
        // one type answer and the two queues stay in step. With no queued type, the answer is
        // selectedType, as if the choice were left where it started.
        const std::optional<QString> path = take(savePathAnswers, std::optional<QString>());
        const int type = take(saveTypeAnswers, selectedType);
        if (!path) {
            co_return std::nullopt;
        }
        co_return SaveChoice{*path, type};
    }

    QCoro::Task<std::optional<GenerateChoice>> askGenerate(QString model,
                                                           QString quality) override {
        questions << QStringLiteral("AI Generate");
        lastGenerateModel = model;
        lastGenerateQuality = quality;
        co_return take(generateAnswers, std::optional<GenerateChoice>());
    }

    QCoro::Task<SettingsAnswer> askSettings(QString keyText, double sessionCost,
                                            std::function<QCoro::Task<>()> clearKey) override {
        questions << QStringLiteral("Settings");
        lastSettingsKeyText = keyText;
        lastSettingsCost = sessionCost;
        // An empty queue gives a default SettingsAnswer. A cleared answer awaits clearKey before
        // it is returned, so the key is gone by the time the editor sees the answer.
        const SettingsAnswer answer = take(settingsAnswers, SettingsAnswer());
        if (answer.action == SettingsAnswer::Action::cleared && clearKey) {
            co_await clearKey();
        }
        co_return answer;
    }

    bool modalDialogOpen() const override { return modalOpen; }

    QString lastConfirmBody;
    QString lastGenerateModel;
    QString lastGenerateQuality;
    QString lastSettingsKeyText;
    double lastSettingsCost = -1;

private:
    // Copies the front value and pops it, so each queued answer is used once; fallback stands for
    // a dialog the test did not prepare.
    template <typename T> static T take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) {
            return fallback;
        }
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};
