#pragma once

#include <QJsonObject>
#include <QString>

namespace tarvesk::server {

class PasswordChecks;
class Store;

// The "admin-users" function: a manager's changes to accounts (sign-in name, password, role,
// suspension), which live beside the synced profiles. The body is {"action": create | set_username |
// reset_password | set_role | set_active, ...the action's fields}. Each action runs in one transaction
// and never leaves the plant without an active user who may manage accounts.
// Refusals are FunctionRefusals with the codes the application maps to its messages.
class AdminUsers {
public:
    // Passwords are hashed at the turns of `passwordChecks`, the limit the sign-in keeps.
    AdminUsers(Store& store, PasswordChecks& passwordChecks, QString signInDomain)
        : store_(store),
          passwordChecks_(passwordChecks),
          signInDomain_(std::move(signInDomain)) {}

    // Refuses with 403 forbidden unless the caller's access set holds "core" and "manage".
    void checkCaller(const QString& callerId) const;
    // Applies one action for a caller that passed checkCaller.
    void run(const QString& callerId, const QJsonObject& body);

private:
    void create(const QJsonObject& body);
    void setUsername(const QJsonObject& body);
    void resetPassword(const QJsonObject& body);
    void setRole(const QJsonObject& body);
    void setActive(const QString& callerId, const QJsonObject& body);

    QString emailOf(const QString& username) const { return username + u'@' + signInDomain_; }

    Store& store_;
    PasswordChecks& passwordChecks_;
    const QString signInDomain_;
};

}  // namespace tarvesk::server
