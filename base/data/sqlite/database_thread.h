#pragma once

#include "base/core/errors/app_errors.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarvesk {

class DatabaseThread;

namespace detail {

template <typename T>
struct TaskResult {
    static constexpr bool isTask = false;
    using type = T;
};
template <typename T>
struct TaskResult<QCoro::Task<T>> {
    static constexpr bool isTask = true;
    using type = T;
};

// What a job gives back: its value, or the failure it threw. Written on the database thread before the
// awaiting coroutine is resumed, read on the caller's thread after.
template <typename T>
struct JobState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
    std::coroutine_handle<> waiter;
};

}  // namespace detail

// The value a job fn gives: fn()'s, or for a job returning QCoro::Task<T>, T.
template <typename Fn>
using JobValue = typename detail::TaskResult<std::invoke_result_t<Fn&>>::type;

// A thread of its own for database connections. Jobs run there one after another, in the order they were
// posted; the coroutine awaiting a job resumes on its own thread, from its event loop, with the job's
// value or the very exception it threw. A job owns copies of what it reads (texts, argument lists, the
// pointer to a connection that its caller's turn keeps for it) and touches no object of another thread.
class DatabaseThread {
public:
    explicit DatabaseThread(const QString& name);
    // Joins the thread after the jobs already posted (stop()).
    ~DatabaseThread();

    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    // Runs fn() on the thread and gives its value. A job returning a QCoro::Task runs on the thread
    // until that task completes (a transaction's body awaiting its statements); later jobs wait
    // behind it only as long as it keeps the thread busy. Fails with StateError once stopped.
    template <typename Fn>
    QCoro::Task<JobValue<Fn>> run(Fn fn);

    // True on the database thread itself.
    bool isCurrent() const { return QThread::currentThread() == &thread_; }
    bool isStopped() const { return stopped_; }

    // Runs the jobs posted so far, ends the thread and waits for it. Later jobs fail. Called on the
    // thread that made this object.
    void stop();

private:
    template <typename T>
    class Awaiter;
    template <typename T, typename Fn>
    static QCoro::Task<void> drive(std::shared_ptr<Fn> fn, std::shared_ptr<detail::JobState<T>> state,
                                   DatabaseThread* thread);

    void post(std::function<void()> job);
    // From the database thread: resumes the waiter on the thread that made this object.
    void resumeOwner(std::coroutine_handle<> waiter);

    QThread thread_;
    std::unique_ptr<QObject> worker_;  // lives on thread_; jobs are posted to it
    QObject owner_;                    // lives on the creating thread; resumptions are posted to it
    bool stopped_ = false;
};

template <typename T>
class DatabaseThread::Awaiter {
public:
    Awaiter(DatabaseThread& thread, std::shared_ptr<detail::JobState<T>> state, std::function<void()> job)
        : thread_(thread),
          state_(std::move(state)),
          job_(std::move(job)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        state_->waiter = waiter;
        thread_.post(std::move(job_));
    }
    void await_resume() const noexcept {}

private:
    DatabaseThread& thread_;
    std::shared_ptr<detail::JobState<T>> state_;
    std::function<void()> job_;
};

template <typename T, typename Fn>
QCoro::Task<void> DatabaseThread::drive(std::shared_ptr<Fn> fn, std::shared_ptr<detail::JobState<T>> state,
                                        DatabaseThread* thread) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await (*fn)();
            state->value = true;
        } else {
            state->value.emplace(co_await (*fn)());
        }
    } catch (...) {
        state->failure = std::current_exception();
    }
    thread->resumeOwner(state->waiter);
}

template <typename Fn>
QCoro::Task<JobValue<Fn>> DatabaseThread::run(Fn fn) {
    using T = JobValue<Fn>;
    if (stopped_) throw StateError(QStringLiteral("The database is closed."));
    auto state = std::make_shared<detail::JobState<T>>();
    auto work = std::make_shared<Fn>(std::move(fn));
    std::function<void()> job = [this, state, work] {
        if constexpr (detail::TaskResult<std::invoke_result_t<Fn&>>::isTask) {
            // Left to finish on this thread when it suspends; the task frees itself once done.
            drive<T>(work, state, this);
        } else {
            try {
                if constexpr (std::is_void_v<T>) {
                    (*work)();
                    state->value = true;
                } else {
                    state->value.emplace((*work)());
                }
            } catch (...) {
                state->failure = std::current_exception();
            }
            resumeOwner(state->waiter);
        }
    };
    // Named: see the README, "Developing" (coroutines under GCC 12).
    Awaiter<T> awaiter(*this, state, std::move(job));
    co_await awaiter;
    if (state->failure) std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>) {
        T value = std::move(*state->value);
        co_return value;
    }
}

}  // namespace tarvesk
