#pragma once

#include "base/core/state/notifier.h"
#include "base/core/state/notifier_provider_base.h"

#include <type_traits>

namespace tarvesk {

// The provider of a Notifier subclass N: watching it gives N's state; read(provider.notifier())
// gives the notifier to call its methods. N is made once per container (by default with its default
// constructor); overrideWith replaces how it is made (N's build must then be virtual to be replaced).
template <typename N>
class NotifierProvider : public detail::NotifierProviderBase<NotifierProvider<N>, N, detail::NotifierElement<N>> {
    using Base = detail::NotifierProviderBase<NotifierProvider, N, detail::NotifierElement<N>>;

public:
    using State = typename N::State;
    using Base::Base;

    static_assert(std::is_base_of_v<Notifier<State>, N>, "N must derive from Notifier<State>");
};

}  // namespace tarvesk
