#pragma once

#include "core/async.h"
#include "core/editor_error.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

// A request to stop an operation that waits (a generation's HTTP request,
// the work on its picture). Whoever waits listens to cancelRequested() or
// asks requested() after each wait.
class Cancellation : public QObject {
    Q_OBJECT
public:
    bool requested() const { return requested_; }
    void request() {
        if (!requested_) {
            requested_ = true;
            emit cancelRequested();
        }
    }

signals:
    void cancelRequested();

private:
    bool requested_ = false;
};

using CancellationPtr = std::shared_ptr<Cancellation>;

// Thrown by an operation that stopped because it was cancelled; callers end
// it silently, as they do a cancelled dialog.
class OperationCancelled : public EditorError {
public:
    OperationCancelled() : EditorError(QStringLiteral("cancelled")) {}
};

// Throws OperationCancelled once `cancel` (which may be null) was requested.
inline void throwIfCancelled(const CancellationPtr& cancel) {
    if (cancel && cancel->requested()) {
        throw OperationCancelled();
    }
}

namespace async {

// async::inWorker that also resumes at once, with none, when `cancel` is
// requested; the work then runs to its end and its result is dropped.
template <typename Work>
QCoro::Task<std::optional<std::invoke_result_t<Work>>>
inWorkerUntilCancelled(QObject* owner, CancellationPtr cancel, Work work) {
    // Destroying the context is what ends the wait early.
    QPointer<QObject> context(new QObject(owner));
    if (cancel) {
        QObject::connect(cancel.get(), &Cancellation::cancelRequested, context.data(),
                         [context] { context->deleteLater(); });
        if (cancel->requested()) {
            delete context.data();
            co_return std::nullopt;
        }
    }
    auto result = co_await inWorker(context.data(), std::move(work));
    delete context.data();
    co_return result;
}

} // namespace async
