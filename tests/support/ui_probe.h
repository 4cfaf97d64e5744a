#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVALE_TEST_SANITIZED 1
#endif
#endif
// How long the UI thread may keep a queued event waiting by its own doing,
// and how long it may wait at all. The sanitizer build runs several times
// slower.
#ifdef MORVALE_TEST_SANITIZED
inline constexpr qint64 uiHeldLimitMs = 400;
inline constexpr qint64 uiWaitLimitMs = 2000;
#else
inline constexpr qint64 uiHeldLimitMs = 100;
inline constexpr qint64 uiWaitLimitMs = 1000;
#endif

// How long the UI thread keeps a queued event waiting, as a user's click
// would wait: a timer due every few milliseconds notes how late each of its
// turns comes.
//
// On two cores shared with other builds, a thread that is due often waits
// 50 to 300 ms for a core while workers fault in hundreds of megabytes: the
// machine's load, not the program's. The kernel counts that time (the
// run-queue wait of /proc/thread-self/schedstat), so the probe takes it out:
// what is left of a turn's lateness is the time the UI thread itself held the
// event up, running or blocked (on a lock, a child, a disk, the X server),
// which is what a user on an idle machine would feel. That is bound tightly;
// the whole lateness only loosely. The processor time the thread spent is
// reported beside them. Runs from construction until stop() or destruction.
class UiProbe {
public:
    explicit UiProbe(int intervalMs = 5) : interval_(intervalMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval_);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
        clock_.start();
        since_.start();
        cpu_ = threadCpuMicroseconds();
        queued_ = threadQueuedMicroseconds();
        timer_.start();
    }

    void stop() {
        note();
        timer_.stop();
    }

    // Within both limits above.
    bool withinLimits() const {
        return worstHeldMs() <= uiHeldLimitMs && worstMs() <= uiWaitLimitMs;
    }
    QString summary() const {
        return QStringLiteral("the UI thread held a queued event up at most %1 ms by itself "
                              "(%2 ms of processor time in a turn, ending %3 ms after the start) "
                              "and answered within %4 ms")
            .arg(worstHeldMs())
            .arg(worstBusyMs())
            .arg(worstBusyAt_)
            .arg(worstMs());
    }

    // The longest wait seen beyond the timer's interval, in milliseconds.
    qint64 worstMs() const { return worst_ / 1000; }
    // The longest such wait less the time the thread waited for a core.
    qint64 worstHeldMs() const { return worstHeld_ / 1000; }
    // The most processor time the UI thread spent between two turns.
    qint64 worstBusyMs() const { return worstBusy_ / 1000; }

private:
    static qint64 threadCpuMicroseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    }

    // Time this thread spent runnable but waiting for a core: the second
    // field of its schedstat, in nanoseconds.
    static qint64 threadQueuedMicroseconds() {
        const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            return 0;
        }
        char text[96] = {};
        const ssize_t size = ::read(file, text, sizeof text - 1);
        ::close(file);
        unsigned long long running = 0;
        unsigned long long queued = 0;
        if (size <= 0 || std::sscanf(text, "%llu %llu", &running, &queued) != 2) {
            return 0;
        }
        return static_cast<qint64>(queued / 1000);
    }

    void note() {
        const qint64 late = clock_.nsecsElapsed() / 1000 - qint64(interval_) * 1000;
        clock_.restart();
        const qint64 cpu = threadCpuMicroseconds();
        const qint64 queued = threadQueuedMicroseconds();
        worst_ = std::max(worst_, late);
        worstHeld_ = std::max(worstHeld_, late - (queued - queued_));
        if (cpu - cpu_ > worstBusy_) {
            worstBusy_ = cpu - cpu_;
            worstBusyAt_ = since_.elapsed();
        }
        cpu_ = cpu;
        queued_ = queued;
    }

    int interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    QElapsedTimer since_;
    qint64 worstBusyAt_ = 0;
    qint64 cpu_ = 0;
    qint64 queued_ = 0;
    qint64 worst_ = 0;
    qint64 worstHeld_ = 0;
    qint64 worstBusy_ = 0;
};
