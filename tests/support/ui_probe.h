#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

// How long the UI thread keeps a queued event waiting, as a user's click
// would wait: a timer due every few milliseconds notes how late each of its
// turns comes. Runs from construction until stop() or destruction.
class UiProbe {
public:
    explicit UiProbe(int intervalMs = 5) : interval_(intervalMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval_);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { worst_ = std::max(worst_, clock_.restart() - interval_); });
        clock_.start();
        timer_.start();
    }

    void stop() {
        worst_ = std::max(worst_, clock_.restart() - interval_);
        timer_.stop();
    }

    // The longest wait seen so far beyond the timer's interval.
    qint64 worstMs() const { return worst_; }

private:
    int interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
};

// The longest wait a probe may see. The UI thread's own steps take a few
// milliseconds each; what remains is the machine: on two cores shared with
// other builds, a thread that is due often waits 50 to 150 ms for a core
// while workers fault in hundreds of megabytes, and the sanitizer build runs
// several times slower. The bound stays well below the freezes of seconds
// that work on the UI thread made before.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVALE_TEST_SANITIZED 1
#endif
#endif
#ifdef MORVALE_TEST_SANITIZED
inline constexpr qint64 uiAnswerLimitMs = 1000;
#else
inline constexpr qint64 uiAnswerLimitMs = 250;
#endif
