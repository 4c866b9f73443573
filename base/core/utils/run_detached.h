#pragma once

#include "base/core/errors/logging.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace tarvesk {

// Starts an asynchronous operation without waiting for it. The operation is held by this coroutine
// until it ends; its failure is logged, never thrown at anyone.
inline QCoro::Task<void> runDetached(std::function<QCoro::Task<void>()> operation, const char* what) {
    try {
        co_await operation();
    } catch (...) {
        logSwallowed(lcCore, what, std::current_exception());
    }
}

}  // namespace tarvesk
