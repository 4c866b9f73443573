#include "base/data/sqlite/async_lock.h"

#include <QMetaObject>

namespace tarvesk {

void AsyncLock::release() {
    if (waiters_.empty()) {
        locked_ = false;
        if (onIdle_) onIdle_();
        return;
    }
    // The turn passes straight to the next waiter: the lock stays taken until it runs.
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(
        &context_, [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace tarvesk
