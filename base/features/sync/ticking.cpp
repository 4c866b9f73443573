/*
 * Repeats a callback from a child timer, the first call one full interval after construction.
 */
#include "base/features/sync/ticking.h"

namespace tarvesk {

Ticking::Ticking(QObject* owner, std::function<void()> onTick)
    : QObject(owner) {
    timer_.setInterval(30 * 1000);
    connect(&timer_, &QTimer::timeout, this, [onTick = std::move(onTick)] { onTick(); });
    timer_.start();
}

}  // namespace tarvesk
