#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <ctime>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVALE_TEST_SANITIZED 1
#endif
#endif
// What the UI thread's own work may hold up a queued event, and what it may
// wait at all. The sanitizer build runs several times slower.
#ifdef MORVALE_TEST_SANITIZED
inline constexpr qint64 uiBusyLimitMs = 400;
inline constexpr qint64 uiWaitLimitMs = 2000;
#else
inline constexpr qint64 uiBusyLimitMs = 100;
inline constexpr qint64 uiWaitLimitMs = 1000;
#endif

// How long the UI thread keeps a queued event waiting, as a user's click
// would wait: a timer due every few milliseconds notes how late each of its
// turns comes, and how much processor time the UI thread spent since the
// turn before. Runs from construction until stop() or destruction.
//
// The two differ on a loaded machine: on two cores shared with other
// builds, a thread that is due often waits 50 to 300 ms for a core while
// workers fault in hundreds of megabytes. The processor time is what the
// program's own work on the UI thread held it up, and is what tests bound
// tightly; the wall-clock wait is bound loosely, against a thread that
// sleeps on something (a lock, a child, a disk).
class UiProbe {
public:
    explicit UiProbe(int intervalMs = 5) : interval_(intervalMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval_);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
        clock_.start();
        cpu_ = threadCpuMicroseconds();
        timer_.start();
    }

    void stop() {
        note();
        timer_.stop();
    }

    // Within both limits above.
    bool withinLimits() const {
        return worstBusyMs() <= uiBusyLimitMs && worstMs() <= uiWaitLimitMs;
    }
    QString summary() const {
        return QStringLiteral("the UI thread was busy at most %1 ms at a time and answered "
                              "within %2 ms")
            .arg(worstBusyMs())
            .arg(worstMs());
    }

    // The longest wait seen beyond the timer's interval, in milliseconds.
    qint64 worstMs() const { return worst_; }
    // The most processor time the UI thread spent between two turns.
    qint64 worstBusyMs() const { return worstBusy_ / 1000; }

private:
    static qint64 threadCpuMicroseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    }

    void note() {
        worst_ = std::max(worst_, clock_.restart() - interval_);
        const qint64 cpu = threadCpuMicroseconds();
        worstBusy_ = std::max(worstBusy_, cpu - cpu_);
        cpu_ = cpu;
    }

    int interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 cpu_ = 0;
    qint64 worst_ = 0;
    qint64 worstBusy_ = 0;
};
