#pragma once

#include "base/core/utils/wait_settled.h"

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

// Readable failure messages for Qt strings in GoogleTest.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tarvesk::test {

namespace detail {
// For a test that starts a task and looks at it before it ends: its value or failure lands here.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, tarvesk::detail::Settled<T>& out, std::exception_ptr& error) {
    return tarvesk::detail::settle(std::move(task), out, error);
}
}  // namespace detail

// Runs a coroutine to completion on this (the UI) thread, spinning the event loop meanwhile; a failure
// of the coroutine is rethrown here.
template <typename T>
T await(QCoro::Task<T> task) {
    return waitSettled(std::move(task));
}

// How often a wait looks at its condition again when no event wakes it sooner.
inline constexpr int kPollMs = 5;

// Spins the event loop until the condition holds or the time runs out; returns the condition. Between
// looks the thread sleeps in the event loop instead of spinning, so that the work waited for (threads,
// the server's process) gets the CPU.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    bool ticked = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticked] { ticked = true; });
    tick.start(kPollMs);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        ticked = false;
        while (!ticked) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets queued events and finished coroutines run, for at least `ms`.
inline void spin(int ms = 0) {
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (ms <= 0) return;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(std::min(ms, kPollMs));
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace tarvesk::test
