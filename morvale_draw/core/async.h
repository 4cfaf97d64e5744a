#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <vector>

// Waiting helpers. Each wait resumes exactly once: when the awaited signal
// fires, or when the object is destroyed first, so no coroutine is left
// suspended forever because its dialog, process or reply went away.
namespace async {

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
