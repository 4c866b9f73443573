#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <optional>

namespace tarvesk {

// The open session's actions, bound to its SessionLifecycle, which carries them out.
struct SessionControls {
    // Signs out and wipes the local data; none when done, else the Arabic reason for refusing.
    std::function<QCoro::Task<std::optional<QString>>()> logout;
    // Disconnects the session's replication; nothing when no session is open.
    std::function<QCoro::Task<void>()> disconnect;
    // Connects the session's replication with the current connection parameters.
    std::function<QCoro::Task<void>()> connect;
    // Sends a rejected change (its stored payload) again; none on success, else the backend's refusal. Fails
    // with the no-connection text (a UserMessage) when the backend could not be asked.
    std::function<QCoro::Task<std::optional<QString>>(QString payload)> resend;
    // Whether the session currently downloads older data.
    std::function<bool()> loadOlderData;
    std::function<QCoro::Task<void>(bool)> setOlderData;
};

}  // namespace tarvesk
