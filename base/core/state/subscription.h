#pragma once

#include <memory>

namespace tarvesk {

namespace detail {
class ListenerBase;
}

// A listener on a provider; closing it (or destroying the handle) stops the calls. Harmless after the
// container was disposed.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::weak_ptr<detail::ListenerBase> listener);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void close();
    bool isActive() const;

private:
    std::weak_ptr<detail::ListenerBase> listener_;
};

}  // namespace tarvesk
