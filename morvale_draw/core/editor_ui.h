#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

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

    // The text dialog for placing text: the entered text, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askText(QString title) = 0;

    // Native file dialogs; none when cancelled. Extensions are given without dots.
    virtual QCoro::Task<std::optional<QString>> chooseOpenPath(QStringList extensions) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName,
                                                               QStringList extensions) = 0;

    // True while a modal dialog holds the keyboard.
    virtual bool modalDialogOpen() const = 0;
};
