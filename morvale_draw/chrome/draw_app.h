#pragma once

#include "start_request.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QMainWindow;
class EditorScreen;
class Messenger;

// The application shell: title, dark theme and the one editor screen, placed
// into the host's window. It holds no document state; it guards the window's
// close so unsaved changes are not lost without asking.
class DrawApp : public QObject {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("morvale-draw");
    // The program's exit status when a capture asked for at start failed
    // (the host's "failed", in its --help).
    static constexpr int captureFailedStatus = 1;

    // Builds the editor into the window; `arguments` are the program's
    // arguments after the program name. With a messenger the editor's file
    // dialogs go through the host's file selector.
    DrawApp(QMainWindow& window, QStringList arguments, Messenger* messenger = nullptr);

    EditorScreen* screen() const { return screen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> askToClose();
    // The program was started for a capture: the window appears only with
    // the picture; a cancelled one ends the program, a failed one with its
    // message on standard error and captureFailedStatus.
    QCoro::Task<> captureAtStart(StartRequest request);

    // A plain widget pointer: the window may be part-way through its
    // destruction when events reach the filter.
    QPointer<QWidget> window_;
    EditorScreen* screen_ = nullptr;
    bool askingToClose_ = false;
    bool closeAgreed_ = false;
};
