#pragma once

#include "support/running_sampler.h"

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
// How long the UI thread may run in one turn, keeping a queued event
// waiting, and how long the event may wait at all. The sanitizer build runs
// several times slower.
#ifdef MORVALE_TEST_SANITIZED
inline constexpr qint64 uiRunLimitMs = 400;
inline constexpr qint64 uiWaitLimitMs = 2000;
#else
inline constexpr qint64 uiRunLimitMs = 100;
inline constexpr qint64 uiWaitLimitMs = 1000;
#endif

// How long the UI thread keeps a queued event waiting, as a user's click
// would wait: a timer due every few milliseconds notes, for each of its
// turns, how late it came and how long the UI thread ran since the turn
// before.
//
// Lateness alone measures the machine as much as the program: on two cores
// shared with other builds, a thread that is due often waits 50 to 300 ms
// for a core while workers fault in hundreds of megabytes, and the host of
// this virtual machine takes cores away for 100 ms and more. So the tight
// bound is on the time the UI thread ran (RunningSampler, or its processor
// clock where perf events are not allowed), and lateness is bound loosely,
// against a thread that sleeps on something (a lock, a child, a disk). The
// summary also gives lateness less the time the thread waited for a core
// (the run-queue wait the kernel counts), which still holds the host's
// interruptions: this machine reports no steal time to take out.
// Runs from construction until stop() or destruction.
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
        sampler_.takeRunningMicroseconds();
        timer_.start();
    }

    void stop() {
        note();
        timer_.stop();
    }

    // Within both limits above.
    bool withinLimits() const { return worstRunMs() <= uiRunLimitMs && worstMs() <= uiWaitLimitMs; }
    QString summary() const {
        return QStringLiteral("the UI thread ran at most %1 ms in a turn (%2; that turn ended "
                              "%3 ms after the start), answered within %4 ms, %5 ms less its "
                              "waits for a core")
            .arg(worstRunMs())
            .arg(sampler_.available()
                     ? QStringLiteral("%1 ms by its processor clock").arg(worstBusy_ / 1000)
                     : QStringLiteral("by its processor clock"))
            .arg(worstRunAt_)
            .arg(worstMs())
            .arg(worstHeld_ / 1000);
    }

    // The longest wait seen beyond the timer's interval, in milliseconds.
    qint64 worstMs() const { return worst_ / 1000; }
    // The longest the UI thread ran between two turns.
    qint64 worstRunMs() const { return worstRun_ / 1000; }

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
        const qint64 ran = sampler_.available() ? sampler_.takeRunningMicroseconds() : cpu - cpu_;
        worst_ = std::max(worst_, late);
        worstHeld_ = std::max(worstHeld_, late - (queued - queued_));
        worstBusy_ = std::max(worstBusy_, cpu - cpu_);
        if (ran > worstRun_) {
            worstRun_ = ran;
            worstRunAt_ = since_.elapsed();
        }
        cpu_ = cpu;
        queued_ = queued;
    }

    int interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    QElapsedTimer since_;
    RunningSampler sampler_;
    qint64 worstRun_ = 0;
    qint64 worstRunAt_ = 0;
    qint64 cpu_ = 0;
    qint64 queued_ = 0;
    qint64 worst_ = 0;
    qint64 worstHeld_ = 0;
    qint64 worstBusy_ = 0;
};
