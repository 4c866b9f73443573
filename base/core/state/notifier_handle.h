#pragma once

#include <utility>

namespace tarvesk {

// provider.notifier(): reads give the notifier object of a (async) notifier provider.
template <typename P>
class NotifierHandle {
public:
    explicit NotifierHandle(P provider)
        : provider_(std::move(provider)) {}
    const P& provider() const { return provider_; }

private:
    P provider_;
};

}  // namespace tarvesk
