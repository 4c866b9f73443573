#pragma once

#include "base/core/state/async_notifier.h"
#include "base/core/state/async_value.h"
#include "base/core/state/notifier_provider_base.h"

#include <type_traits>

namespace tarvesk {

// The provider of an AsyncNotifier subclass N: watching it gives an AsyncValue of N's value;
// read(provider.notifier()) gives the notifier; container.future(provider) awaits its value.
template <typename N>
class AsyncNotifierProvider
    : public detail::NotifierProviderBase<AsyncNotifierProvider<N>, N, detail::AsyncNotifierElement<N>> {
    using Base = detail::NotifierProviderBase<AsyncNotifierProvider, N, detail::AsyncNotifierElement<N>>;

public:
    using Value = typename N::Value;
    using State = AsyncValue<Value>;
    using Base::Base;

    static_assert(std::is_base_of_v<AsyncNotifier<Value>, N>, "N must derive from AsyncNotifier<Value>");
};

}  // namespace tarvesk
