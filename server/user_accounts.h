#pragma once

#include <QByteArray>
#include <QString>

namespace tarvesk::server {

class RowStore;
class ServerSchema;
class SqlDatabase;

// A sign-in account with its profile.
struct NewUser {
    QString username;  // the profile's user name; the e-mail address is formed from it by the caller
    QString email;
    QByteArray passwordHash;  // PasswordHasher::hash, taken before the transaction: it is slow
    QString displayName;
    QString roleId;  // empty for none
    bool active = true;
};

// Accounts of the sign-in service: the server's own `auth_users` row (e-mail, password hash, ban) and
// the synced `profiles` row, whose grants follow. Runs inside the caller's transaction; the caller
// flushes the row log.
class UserAccounts {
public:
    UserAccounts(RowStore& rows, const ServerSchema& schema)
        : rows_(rows),
          schema_(schema) {}

    // Returns the new user id.
    QString create(const NewUser& user);
    void setBanned(const QString& userId, bool banned);
    bool isBanned(const QString& userId);
    // Ends every session of the user: its refresh tokens renew nothing and its access tokens are refused.
    void endSessions(const QString& userId);
    void setActive(const QString& userId, bool active);
    // The profile's user name and the account's sign-in address together.
    void setUsername(const QString& userId, const QString& username, const QString& email);
    void setPasswordHash(const QString& userId, const QByteArray& passwordHash);
    void setRole(const QString& userId, const QString& roleId);

    // Whether some active, unbanned profile holds a role that may manage: without one, nobody could
    // manage accounts any more.
    static bool hasActiveManager(SqlDatabase& db);

    // Addresses are compared trimmed and lower-cased.
    static QString normalizedEmail(const QString& email) { return email.trimmed().toLower(); }

private:
    void updateProfile(const QString& userId, const QString& column, const QVariant& value);

    RowStore& rows_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
