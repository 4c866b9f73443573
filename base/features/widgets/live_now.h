#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace tarvesk {

class ProviderScope;

// The current server-corrected time of a screen: follows the one-second ticker, so onTick redraws the
// screen every second; before the first tick the server clock read once.
class LiveNow {
public:
    LiveNow(ProviderScope& scope, std::function<void()> onTick);

    qint64 value() const;

private:
    ProviderScope& scope_;
    std::optional<qint64> last_;
};

}  // namespace tarvesk
