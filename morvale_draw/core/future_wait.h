#pragma once

#include "core/async.h"

#include <QFuture>
#include <QFutureWatcher>

namespace async {

// Resumes with the result of `future` (work started elsewhere) on the thread
// of `context`: at once, without a turn of the event loop, when it has
// finished already. None when `context` is destroyed first.
template <typename Result>
QCoro::Task<std::optional<Result>> whenFinished(QObject* context, QFuture<Result> future) {
    if (!future.isFinished()) {
        auto* watcher = new QFutureWatcher<Result>(context);
        watcher->setFuture(future);
        const bool finished = co_await signalOrDestroyed(watcher, &QFutureWatcherBase::finished);
        if (!finished) {
            co_return std::nullopt;
        }
        watcher->deleteLater();
    }
    co_return future.takeResult();
}

} // namespace async
