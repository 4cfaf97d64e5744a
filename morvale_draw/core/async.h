#pragma once

#include "messenger.h"

#include <QCoroTask>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// Waiting helpers. Each wait resumes exactly once: when the awaited signal
// fires, or when the object is destroyed first, so no coroutine is left
// suspended forever because its dialog, process or reply went away.
namespace async {

// Starts a coroutine that nobody waits for. A QCoro task runs at once up to
// its first wait and, once its Task is gone, frees itself when it ends; so
// the operation goes on by itself and must re-check stillAttached() (or its
// own guard) after every wait, as every coroutine here does. Every place
// that starts an operation without awaiting it says so through this.
template <typename Result> void runDetached(QCoro::Task<Result> task) {
    static_cast<void>(task);
}

// Resumes when `signal` of `object` fires or `object` is destroyed. The result
// tells which: true for the signal, false for destruction (or a null object).
template <typename Object, typename Signal> class SignalOrDestroyed {
public:
    SignalOrDestroyed(Object* object, Signal signal) : object_(object), signal_(signal) {}

    bool await_ready() const noexcept { return object_.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        auto state = std::make_shared<State>();
        state->handle = handle;
        state->fired = &fired_;
        auto finish = [state](bool fired) {
            if (state->done) {
                return;
            }
            state->done = true;
            QObject::disconnect(state->signalConnection);
            QObject::disconnect(state->destroyedConnection);
            *state->fired = fired;
            // Resume from the event loop, never inside the emitter's call
            // stack (or the destructor of the object that went away).
            QTimer::singleShot(0, [handle = state->handle]() { handle.resume(); });
        };
        state->signalConnection =
            QObject::connect(object_.data(), signal_, [finish](auto&&...) { finish(true); });
        state->destroyedConnection =
            QObject::connect(object_.data(), &QObject::destroyed, [finish]() { finish(false); });
    }

    bool await_resume() const noexcept { return fired_; }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool* fired = nullptr;
        bool done = false;
        QMetaObject::Connection signalConnection;
        QMetaObject::Connection destroyedConnection;
    };

    QPointer<Object> object_;
    Signal signal_;
    bool fired_ = false;
};

template <typename Object, typename Signal>
SignalOrDestroyed<Object, Signal> signalOrDestroyed(Object* object, Signal signal) {
    return SignalOrDestroyed<Object, Signal>(object, signal);
}

// Runs `work` on a thread of the global pool and resumes with its result on
// the thread of `context` (the UI thread). None when `context` is destroyed
// first; the work then still runs to its end and its result is dropped, so
// it must own everything it touches (take copies, never the state). It must
// not throw.
template <typename Work>
QCoro::Task<std::optional<std::invoke_result_t<Work>>> inWorker(QObject* context, Work work) {
    using Result = std::invoke_result_t<Work>;
    QFuture<Result> future = QtConcurrent::run(std::move(work));
    auto* watcher = new QFutureWatcher<Result>(context);
    watcher->setFuture(future);
    const bool finished = co_await signalOrDestroyed(watcher, &QFutureWatcherBase::finished);
    if (!finished) {
        co_return std::nullopt;
    }
    watcher->deleteLater();
    co_return future.takeResult();
}

// Lets go of `value` on a thread of the global pool: freeing the hundreds of
// megabytes of a large picture would hold up the UI thread. Whatever else
// still shares its memory keeps it.
template <typename Value> void releaseInWorker(Value value) {
    static_cast<void>(QtConcurrent::run([held = std::move(value)]() mutable {
        const Value gone = std::move(held);
        static_cast<void>(gone);
    }));
}

// Resumes once `messenger` has answered a call on `channel`. The messenger
// answers every call exactly once and never from inside send(), so this wait
// always ends, in a later turn of the event loop.
class ChannelCall {
public:
    ChannelCall(Messenger& messenger, QString channel, MethodCall call)
        : messenger_(messenger), channel_(std::move(channel)), call_(std::move(call)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        messenger_.send(channel_, std::move(call_), [this, handle](const ChannelAnswer& answer) {
            answer_ = answer;
            handle.resume();
        });
    }

    ChannelAnswer await_resume() { return std::move(answer_); }

private:
    Messenger& messenger_;
    QString channel_;
    MethodCall call_;
    ChannelAnswer answer_;
};

inline ChannelCall channelCall(Messenger& messenger, QString channel, MethodCall call) {
    return ChannelCall(messenger, std::move(channel), std::move(call));
}

// How a wait for a child process ended.
enum class ProcessEnd {
    finished,      // the process ran and exited (normally or by a signal)
    failedToStart, // it could not be started
    gone,          // the QProcess was destroyed first (its owner went away)
};

// Resumes when a started `process` exits or fails to start, or when the
// QProcess object is destroyed (which also kills the child).
class ProcessEnded {
public:
    explicit ProcessEnded(QProcess* process) : process_(process) {}

    bool await_ready() noexcept {
        if (process_.isNull()) {
            end_ = ProcessEnd::gone;
            return true;
        }
        // Qt reports some start failures before start() returns.
        if (process_->state() == QProcess::NotRunning) {
            end_ = process_->error() == QProcess::FailedToStart ? ProcessEnd::failedToStart
                                                                : ProcessEnd::finished;
            return true;
        }
        return false;
    }

    void await_suspend(std::coroutine_handle<> handle) {
        auto state = std::make_shared<State>();
        state->end = &end_;
        auto finish = [state, handle](ProcessEnd end) {
            if (state->done) {
                return;
            }
            state->done = true;
            for (const QMetaObject::Connection& connection : state->connections) {
                QObject::disconnect(connection);
            }
            *state->end = end;
            QTimer::singleShot(0, [handle]() { handle.resume(); });
        };
        QProcess* process = process_.data();
        state->connections.push_back(
            QObject::connect(process, &QProcess::finished, [finish](int, QProcess::ExitStatus) {
                finish(ProcessEnd::finished);
            }));
        state->connections.push_back(
            QObject::connect(process, &QProcess::errorOccurred, [finish](QProcess::ProcessError e) {
                if (e == QProcess::FailedToStart) {
                    finish(ProcessEnd::failedToStart);
                }
            }));
        state->connections.push_back(QObject::connect(process, &QObject::destroyed,
                                                      [finish]() { finish(ProcessEnd::gone); }));
    }

    ProcessEnd await_resume() const noexcept { return end_; }

private:
    struct State {
        ProcessEnd* end = nullptr;
        bool done = false;
        std::vector<QMetaObject::Connection> connections;
    };

    QPointer<QProcess> process_;
    ProcessEnd end_ = ProcessEnd::gone;
};

inline ProcessEnded processEnded(QProcess* process) {
    return ProcessEnded(process);
}

} // namespace async
