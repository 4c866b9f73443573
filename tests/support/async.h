#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace tarvesk::test {

// Runs a coroutine to completion on this (the UI) thread, spinning the event loop meanwhile.
template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// Spins the event loop until the condition holds or the time runs out; returns the condition.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets queued events and finished coroutines run.
inline void spin(int ms = 0) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

}  // namespace tarvesk::test
