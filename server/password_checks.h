#pragma once

#include <chrono>
#include <cstddef>
#include <semaphore>
#include <utility>

namespace tarvesk::server {

// Each password hash or check takes 64 MiB for a moment: the sign-in and the account changes share
// this one limit of so many at once, the others wait their turn until a deadline.
class PasswordChecks {
public:
    static constexpr std::ptrdiff_t kAtOnce = 2;

    // Runs `work` once a turn is free; false, without running it, when none came by `deadline`.
    template <class Work>
    bool run(std::chrono::steady_clock::time_point deadline, Work&& work) {
        if (!turns_.try_acquire_until(deadline)) return false;
        const Turn turn(turns_);
        std::forward<Work>(work)();
        return true;
    }

private:
    class Turn {
    public:
        explicit Turn(std::counting_semaphore<kAtOnce>& turns)
            : turns_(turns) {}
        ~Turn() { turns_.release(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        std::counting_semaphore<kAtOnce>& turns_;
    };

    std::counting_semaphore<kAtOnce> turns_{kAtOnce};
};

}  // namespace tarvesk::server
