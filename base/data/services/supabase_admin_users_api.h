#pragma once

#include "base/data/services/admin_users_api.h"

#include <QByteArray>
#include <QJsonObject>

namespace tarvesk {

class BackendClient;

// The Arabic text of a code of the "admin-users" function; a general text for any other code or none.
QString adminUsersMessage(const std::optional<QString>& code);

// What a refused call of "admin-users" means to the user: the status and body of the answer.
AdminUsersException adminUsersRefusal(int status, const QByteArray& body);

// The accounts service over the session's backend client: each operation invokes the function
// "admin-users" with its body, carrying the signed-in user's credentials. The answer is not read.
class SupabaseAdminUsersApi : public AdminUsersApi {
public:
    explicit SupabaseAdminUsersApi(BackendClient& backend)
        : backend_(backend) {}

    QCoro::Task<void> createUser(QString username, QString password, QString displayName, QString role) override;
    QCoro::Task<void> setActive(QString userId, bool active) override;
    QCoro::Task<void> resetPassword(QString userId, QString password) override;
    QCoro::Task<void> setRole(QString userId, QString role) override;
    QCoro::Task<void> setUsername(QString userId, QString username) override;

private:
    QCoro::Task<void> call(QJsonObject body);

    BackendClient& backend_;
};

}  // namespace tarvesk
