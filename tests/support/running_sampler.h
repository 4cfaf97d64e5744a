#pragma once

#include <QtGlobal>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// How long the calling thread really ran, counted as the profiler counts it:
// a timer due every millisecond of the thread's processor clock leaves one
// sample each time it finds the thread on a core, so the samples are
// milliseconds the thread executed. The processor clock alone
// (CLOCK_THREAD_CPUTIME_ID) also counts time the virtual machine's host
// took the core away while the thread was on it, which this machine does
// not report as steal: 90 to 200 ms at a time on a loaded host, in a turn
// that did nothing. The timer cannot fire while the core is taken away, so
// those stretches leave one sample, not a hundred.
//
// Needs perf events on one's own thread, kernel time included
// (perf_event_paranoid below 2, or CAP_PERF_EVENT); available() says
// whether they were granted.
class RunningSampler {
public:
    static constexpr qint64 periodMicroseconds = 1000;

    RunningSampler() {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_SOFTWARE;
        attr.config = PERF_COUNT_SW_TASK_CLOCK;
        attr.sample_period = periodMicroseconds * 1000;
        attr.sample_type = PERF_SAMPLE_TIME;
        attr.exclude_hv = 1;
        file_ = static_cast<int>(
            ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        if (file_ < 0) {
            return;
        }
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        mapped_ = page_ * (1 + dataPages);
        void* map = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED, file_, 0);
        if (map == MAP_FAILED) {
            ::close(file_);
            file_ = -1;
            return;
        }
        header_ = static_cast<perf_event_mmap_page*>(map);
        data_ = static_cast<const unsigned char*>(map) + page_;
    }

    ~RunningSampler() {
        if (header_) {
            ::munmap(header_, mapped_);
        }
        if (file_ >= 0) {
            ::close(file_);
        }
    }

    RunningSampler(const RunningSampler&) = delete;
    RunningSampler& operator=(const RunningSampler&) = delete;

    bool available() const { return header_ != nullptr; }

    // Microseconds the thread ran since the call before (or construction),
    // to the sampling period.
    qint64 takeRunningMicroseconds() {
        if (!header_) {
            return 0;
        }
        const __u64 head = __atomic_load_n(&header_->data_head, __ATOMIC_ACQUIRE);
        __u64 at = header_->data_tail;
        qint64 samples = 0;
        while (at < head) {
            perf_event_header record{};
            copyOut(at, &record, sizeof record);
            if (record.size == 0) {
                break;
            }
            if (record.type == PERF_RECORD_SAMPLE) {
                ++samples;
            } else if (record.type == PERF_RECORD_LOST) {
                // The buffer was full: the kernel counts what it dropped.
                __u64 lost[2] = {};
                copyOut(at + sizeof record, lost, sizeof lost);
                samples += static_cast<qint64>(lost[1]);
            }
            at += record.size;
        }
        __atomic_store_n(&header_->data_tail, head, __ATOMIC_RELEASE);
        return samples * periodMicroseconds;
    }

private:
    // Room for two seconds of samples between two calls.
    static constexpr std::size_t dataPages = 8;

    void copyOut(__u64 offset, void* target, std::size_t size) const {
        const std::size_t ring = page_ * dataPages;
        auto* out = static_cast<unsigned char*>(target);
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = data_[(offset + i) % ring];
        }
    }

    int file_ = -1;
    std::size_t page_ = 0;
    std::size_t mapped_ = 0;
    perf_event_mmap_page* header_ = nullptr;
    const unsigned char* data_ = nullptr;
};
