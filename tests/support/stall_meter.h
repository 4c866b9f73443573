#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tarvesk::test {

// The longest time this thread's event loop went without running a timer: a 1 ms timer notes the
// largest gap between two of its runs. A gap well over the interval is time the thread was held.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longestNs_ = std::max(longestNs_, clock_.nsecsElapsed());
            clock_.start();
        });
        restart();
    }

    void restart() {
        longestNs_ = 0;
        clock_.start();
        timer_.start();
    }
    void stop() { timer_.stop(); }

    double longestMs() const { return double(longestNs_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longestNs_ = 0;
};

}  // namespace tarvesk::test
