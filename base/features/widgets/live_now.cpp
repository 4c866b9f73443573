/*
 * Stores each value the ticker brings and calls onTick from the watcher's second call on.
 */
#include "base/features/widgets/live_now.h"

#include "base/core/state/provider_scope.h"
#include "base/providers/sessions/session_providers.h"
#include "base/providers/sync/server_clock_provider.h"

namespace tarvesk {

LiveNow::LiveNow(ProviderScope& scope, std::function<void()> onTick)
    : scope_(scope) {
    bool first = true;
    scope.watch(nowTickerProvider, [this, first, onTick = std::move(onTick)](const AsyncValue<qint64>& now) mutable {
        // While the ticker has no value, the last time stays.
        if (now.hasValue()) last_ = now.value();
        if (!first && onTick) onTick();
        first = false;
    });
}

qint64 LiveNow::value() const {
    // A stored tick wins, so the time stands still between ticks.
    if (last_) return *last_;
    return scope_.container().read(serverClockProvider)->nowMs();
}

}  // namespace tarvesk
