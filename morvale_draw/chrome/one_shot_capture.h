#pragma once

#include "start_request.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QRect>
#include <memory>
#include <optional>

class DesktopBackend;

// Exit statuses of a capture written straight to a file; the host lists
// them in --help with the rest.
namespace capture_status {
constexpr int written = 0;
constexpr int failed = 1;
constexpr int notWritten = 10;
constexpr int unsupportedFormat = 11;
constexpr int cancelled = 14;
} // namespace capture_status

// --capture --output FILE: the region (the selection, the whole screen or
// the last region) written to FILE in the format its name says, and on the
// clipboard with --copy, without the editor's window. Ends the program with
// one of capture_status; failures are written to standard error.
class OneShotCapture : public QObject {
    Q_OBJECT
public:
    OneShotCapture(StartRequest request, QObject* parent = nullptr);
    // The desktop to use instead of the session's own (tests).
    void setDesktop(std::shared_ptr<DesktopBackend> desktop) { desktop_ = std::move(desktop); }

    // Runs after `request.delayMs` and quits the application with the status.
    void start();
    // The whole run, without the delay; the status.
    QCoro::Task<int> run();

private:
    int fail(int status, const QString& message);
    // The region's pixels, or none after a cancel or a failure (status_ set).
    QCoro::Task<std::optional<QImage>> takePicture();
    QCoro::Task<std::optional<QImage>> takeWithTool();

    StartRequest request_;
    std::shared_ptr<DesktopBackend> desktop_;
    int status_ = capture_status::written;
};
