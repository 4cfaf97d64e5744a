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
    QElapsedTimer total_;
    qint64 worst_ = 0;
};

// What a user may wait for the window to answer. The sanitizer build runs
// everything several times slower, so it is held to a looser bound.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVALE_TEST_SANITIZED 1
#endif
#endif
#ifdef MORVALE_TEST_SANITIZED
inline constexpr qint64 uiAnswerLimitMs = 400;
#else
inline constexpr qint64 uiAnswerLimitMs = 100;
#endif
