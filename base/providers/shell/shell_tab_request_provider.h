#pragma once

#include "base/core/state/provider.h"

#include <QString>

#include <optional>

namespace tarvesk {

// One request to open a shell tab. The serial grows with each request, so asking twice for the same
// tab is two requests.
struct TabRequest {
    QString id;
    int serial = 0;

    bool operator==(const TabRequest&) const = default;
};

// The last request to open a shell tab; none until the first. The shell selects the visible tab of
// that id on every new state.
class ShellTabRequest : public Notifier<std::optional<TabRequest>> {
public:
    std::optional<TabRequest> build(Ref&) { return std::nullopt; }

    TabRequest open(const QString& tabId) {
        const std::optional<TabRequest> last = state();
        const TabRequest next{tabId, last ? last->serial + 1 : 1};
        setState(next);
        return next;
    }
};

inline const auto shellTabRequestProvider = NotifierProvider<ShellTabRequest>("shellTabRequest");

}  // namespace tarvesk
