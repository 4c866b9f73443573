#pragma once

#include "base/core/errors/app_errors.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>
#include <utility>

namespace tarvesk {

// A failed user-administration call. Its text form is the Arabic message alone, so the screens' guarded
// actions show it unchanged.
class AdminUsersException : public UserMessage {
public:
    explicit AdminUsersException(QString message, std::optional<QString> code = std::nullopt)
        : UserMessage(std::move(message)),
          code_(std::move(code)) {}

    // The error code the server sent, when it sent one.
    const std::optional<QString>& code() const noexcept { return code_; }

private:
    std::optional<QString> code_;
};

// Changes to accounts, which live on the backend. Each call fails with AdminUsersException; the change
// reaches this device later, by replication of the profiles table. `role` is the role's name (such as
// "operator"), `userId` a profile's id.
class AdminUsersApi {
public:
    virtual ~AdminUsersApi() = default;

    virtual QCoro::Task<void> createUser(QString username, QString password, QString displayName, QString role) = 0;
    // true reactivates, false suspends.
    virtual QCoro::Task<void> setActive(QString userId, bool active) = 0;
    virtual QCoro::Task<void> resetPassword(QString userId, QString password) = 0;
    virtual QCoro::Task<void> setRole(QString userId, QString role) = 0;
    virtual QCoro::Task<void> setUsername(QString userId, QString username) = 0;
};

}  // namespace tarvesk
