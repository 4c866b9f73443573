#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace tarvesk::test {

// The longest time this thread's event loop went without running a timer: a 1 ms timer notes the
// largest gap between two of its runs. A gap well over the interval is time the thread was held, by its
// own work or, on a busy machine, by waiting for a CPU; the CPU time the thread spent inside a gap tells
// the two apart.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = clock_.nsecsElapsed();
            clock_.start();
            const qint64 cpu = threadCpuNs();
            if (gap > longestNs_) {
                longestNs_ = gap;
                longestGapBusyNs_ = cpu - cpuAt_;
            }
            longestBusyNs_ = std::max(longestBusyNs_, cpu - cpuAt_);
            cpuAt_ = cpu;
        });
        restart();
    }

    void restart() {
        longestNs_ = 0;
        longestBusyNs_ = 0;
        longestGapBusyNs_ = 0;
        clock_.start();
        cpuAt_ = threadCpuNs();
        timer_.start();
    }
    void stop() { timer_.stop(); }

    double longestMs() const { return double(longestNs_) / 1e6; }
    // The most CPU time the thread spent between two runs of the timer: its own longest piece of work.
    double longestBusyMs() const { return double(longestBusyNs_) / 1e6; }
    // The CPU time the thread spent inside the longest gap: near it, the thread's own work; far under it,
    // a wait (for a CPU on a busy machine, or on something it blocked on).
    double longestGapBusyMs() const { return double(longestGapBusyNs_) / 1e6; }

private:
    static qint64 threadCpuNs() {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longestNs_ = 0;
    qint64 longestBusyNs_ = 0;
    qint64 longestGapBusyNs_ = 0;
    qint64 cpuAt_ = 0;
};

}  // namespace tarvesk::test
