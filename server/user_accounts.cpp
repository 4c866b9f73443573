/*
 * Keeps one user in two tables under a single id: `auth_users`, written with plain SQL, and
 * `profiles`, written through the row store. Changes of role or activity update the profile first
 * and then refresh the user's grants, so that the refresh works from the new values. Bans,
 * password hashes and sessions are touched by SQL alone and leave the profile as it is.
 */
#include "server/user_accounts.h"

#include "server/access_rules.h"
#include "server/row_store.h"
#include "server/sql_database.h"

#include <QDateTime>
#include <QUuid>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

QString UserAccounts::create(const NewUser& user) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The address is stored in normalized form here and in setUsername; both have to do it alike,
    // or comparing addresses would miss accounts.
    rows_.db().run(u"INSERT INTO auth_users (id, email, password_hash, banned, created_at) VALUES (?, ?, ?, 0, ?)"_s,
                   {id, normalizedEmail(user.email), QString::fromLatin1(user.passwordHash),
                    qlonglong(QDateTime::currentMSecsSinceEpoch())});
    // The profile takes the id of the `auth_users` row, which is what later joins rely on. An
    // empty role id is stored as NULL, so the profile points at no role.
    rows_.put(*schema_.table(u"profiles"_s), id,
              {{u"username"_s, user.username},
               {u"display_name"_s, user.displayName},
               {u"role_id"_s, user.roleId.isEmpty() ? QVariant() : QVariant(user.roleId)},
               {u"active"_s, qlonglong(user.active ? 1 : 0)}});
    AccessRules(rows_, schema_).refreshUser(id);
    return id;
}

void UserAccounts::setBanned(const QString& userId, bool banned) {
    rows_.db().run(u"UPDATE auth_users SET banned = ? WHERE id = ?"_s, {qlonglong(banned ? 1 : 0), userId});
}

// An id without a row reads as not banned.
bool UserAccounts::isBanned(const QString& userId) {
    const auto row = rows_.db().queryOne(u"SELECT banned FROM auth_users WHERE id = ?"_s, {userId});
    return row && row->value(0).toLongLong() != 0;
}

void UserAccounts::endSessions(const QString& userId) {
    // Only sessions still open are stamped, so a repeated call keeps the time of the first
    // revocation.
    rows_.db().run(u"UPDATE auth_sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL"_s,
                   {qlonglong(QDateTime::currentMSecsSinceEpoch()), userId});
}

void UserAccounts::updateProfile(const QString& userId, const QString& column, const QVariant& value) {
    rows_.update(*schema_.table(u"profiles"_s), userId, {{column, value}});
    AccessRules(rows_, schema_).refreshUser(userId);
}

void UserAccounts::setActive(const QString& userId, bool active) {
    updateProfile(userId, u"active"_s, qlonglong(active ? 1 : 0));
}

void UserAccounts::setUsername(const QString& userId, const QString& username, const QString& email) {
    rows_.db().run(u"UPDATE auth_users SET email = ? WHERE id = ?"_s, {normalizedEmail(email), userId});
    rows_.update(*schema_.table(u"profiles"_s), userId, {{u"username"_s, username}});
}

void UserAccounts::setPasswordHash(const QString& userId, const QByteArray& passwordHash) {
    rows_.db().run(u"UPDATE auth_users SET password_hash = ? WHERE id = ?"_s,
                   {QString::fromLatin1(passwordHash), userId});
}

void UserAccounts::setRole(const QString& userId, const QString& roleId) {
    updateProfile(userId, u"role_id"_s, roleId);
}

// One matching row is enough. The inner joins drop profiles without a role or without an
// `auth_users` row.
bool UserAccounts::hasActiveManager(SqlDatabase& db) {
    return db
        .queryOne(
            u"SELECT 1 FROM profiles p JOIN roles r ON r.id = p.role_id JOIN auth_users u ON u.id = p.id"
            " WHERE p.active = 1 AND r.can_manage = 1 AND u.banned = 0 LIMIT 1"_s)
        .has_value();
}

}  // namespace tarvesk::server
