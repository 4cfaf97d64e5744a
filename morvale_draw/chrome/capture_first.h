#pragma once

#include "start_request.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

class DrawApp;
class QMainWindow;

// --capture into the editor: the selection comes up first, before the
// editor is built, so it is on the screen as soon as the program runs; the
// editor is built once a region is taken, and never for a cancel (the
// program ends). Where the desktop gives no frozen screens the editor is
// built at once and its own capture runs, as before.
class CaptureFirst : public QObject {
    Q_OBJECT
public:
    // `buildEditor` builds the editor into `window` for a start request.
    CaptureFirst(QMainWindow& window, StartRequest request,
                 std::function<DrawApp*(const StartRequest&)> buildEditor);

    // Runs after the request's delay.
    void start();

private:
    QCoro::Task<> run();

    QPointer<QMainWindow> window_;
    StartRequest request_;
    std::function<DrawApp*(const StartRequest&)> buildEditor_;
};
