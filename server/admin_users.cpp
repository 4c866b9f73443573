/*
 * Carries out a manager's account actions from a JSON body. checkCaller decides whether the caller
 * may act, and run, which does not repeat that check, picks the action by name. Each action first
 * checks the fields of the body, then does its database checks and writes together in one
 * transaction. A refusal at any step is thrown as a FunctionRefusal, so the steps after it do not
 * run.
 */
#include "server/admin_users.h"

#include "schema/field_bounds.h"
#include "server/access_rules.h"
#include "server/api_error.h"
#include "server/password_checks.h"
#include "server/password_hasher.h"
#include "server/row_store.h"
#include "server/store.h"
#include "server/user_accounts.h"

#include <QRegularExpression>

#include <chrono>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// A hash waits at most this long for its turn at the password checks the sign-in shares.
constexpr std::chrono::seconds kHashWait{20};

[[noreturn]] void refuse(int status, const QString& code, const QString& detail) {
    throw FunctionRefusal(status, code, detail);
}

// An absent field and one of another type are refused alike, but an empty text passes; callers
// that need more must check it themselves.
QString textField(const QJsonObject& body, const QString& name) {
    const QJsonValue value = body.value(name);
    if (!value.isString()) refuse(400, u"missing_field"_s, u"\""_s + name + u"\" must be a text"_s);
    return value.toString();
}

bool boolField(const QJsonObject& body, const QString& name) {
    const QJsonValue value = body.value(name);
    if (!value.isBool()) refuse(400, u"missing_field"_s, u"\""_s + name + u"\" must be true or false"_s);
    return value.toBool();
}

// Checked as sent: a name that would only pass after changing it is the caller's mistake to see.
QString checkedUsername(const QJsonObject& body) {
    // The anchored pattern must cover the whole name, so "ab" (too short) and "Omar" (a capital)
    // are both refused, not matched in part.
    static const QRegularExpression kUsername(QRegularExpression::anchoredPattern(u"[a-z0-9._-]{3,32}"_s));
    const QString username = textField(body, u"username"_s);
    if (!kUsername.match(username).hasMatch())
        refuse(400, u"invalid_username"_s, u"a user name is 3 to 32 of a-z, 0-9, dot, underscore and hyphen"_s);
    return username;
}

// Call this before inTransaction: waiting for a turn can take up to kHashWait, and the store
// should not be locked meanwhile.
QByteArray checkedPasswordHash(const QJsonObject& body, PasswordChecks& checks) {
    const QString password = textField(body, u"password"_s);
    // Counts code points, not UTF-16 units, so an emoji stored as a surrogate pair is one
    // character toward both limits.
    const qsizetype length = password.toUcs4().size();
    if (length < kMinPasswordLength)
        refuse(400, u"weak_password"_s,
               u"a password has at least "_s + QString::number(kMinPasswordLength) + u" characters"_s);
    if (length > kMaxPasswordLength)
        refuse(400, u"long_password"_s,
               u"a password has at most "_s + QString::number(kMaxPasswordLength) + u" characters"_s);
    QByteArray hash;
    if (!checks.run(std::chrono::steady_clock::now() + kHashWait, [&] { hash = PasswordHasher::hash(password); }))
        refuse(429, u"busy"_s, u"too many password changes at once; try again"_s);
    return hash;
}

// Trimmed, 1 to kMaxNameLength characters, without control characters (a NUL or a line break).
QString checkedDisplayName(const QJsonObject& body) {
    const QString name = textField(body, u"display_name"_s).trimmed();
    if (name.isEmpty()) refuse(400, u"missing_field"_s, u"\"display_name\" must not be empty"_s);
    if (!isOneLine(name) || name.toUcs4().size() > kMaxNameLength)
        refuse(400, u"invalid_display_name"_s,
               u"a display name is 1 to "_s + QString::number(kMaxNameLength) +
                   u" characters without control characters"_s);
    return name;
}

QString roleIdOf(SqlDatabase& db, const QString& roleName) {
    const auto role = db.queryOne(u"SELECT id FROM roles WHERE name = ?"_s, {roleName});
    if (!role) refuse(400, u"unknown_role"_s, u"no role is named \""_s + roleName + u'"');
    return role->value(0).toString();
}

// The join asks for both halves of an account, the sign-in row and the profile; an id with only
// one of them is answered as not found.
void checkUserExists(SqlDatabase& db, const QString& userId) {
    if (!db.queryOne(u"SELECT 1 FROM auth_users u JOIN profiles p ON p.id = u.id WHERE u.id = ?"_s, {userId}))
        refuse(404, u"user_not_found"_s, u"no account has this id"_s);
}

// The account userId is left out of both searches, so renaming an account to its present name is
// no conflict. A new account has no id yet and passes a null QString; IS NOT then still keeps the
// existing rows in the search, where <> against NULL would match none.
void checkUsernameFree(SqlDatabase& db, const QString& username, const QString& email, const QString& userId) {
    const bool taken =
        db.queryOne(u"SELECT 1 FROM profiles WHERE username = ? AND id IS NOT ?"_s, {username, userId}) ||
        db.queryOne(u"SELECT 1 FROM auth_users WHERE email = ? AND id IS NOT ?"_s,
                    {UserAccounts::normalizedEmail(email), userId});
    if (taken) refuse(409, u"username_taken"_s, u"another account has this user name"_s);
}

// Runs `work` in one transaction of the store; refused whole when no active user could manage accounts after it.
template <class Work>
void inTransaction(Store& store, Work&& work) {
    store.locked([&](SqlDatabase& db) {
        SqlTransaction transaction(db);
        RowStore rows(db);
        UserAccounts accounts(rows, store.schema());
        work(db, accounts);
        // Must follow work, because it judges the accounts as the action leaves them. Suspending
        // the only manager, for example, ends here with 409 and never reaches the commit.
        if (!UserAccounts::hasActiveManager(db))
            refuse(409, u"last_manager"_s, u"no active account able to manage accounts would be left"_s);
        // Comes before the commit so that whatever it writes belongs to the same transaction as
        // the change.
        rows.flushLog();
        transaction.commit();
        return 0;
    });
}

}  // namespace

void AdminUsers::checkCaller(const QString& callerId) const {
    const QStringList resources = store_.read([&](SqlDatabase& db) {
        RowStore rows(db);
        return AccessRules(rows, store_.schema()).resources(callerId);
    });
    // A suspended manager's role still grants "manage"; only "core" tells that the account is active.
    if (!resources.contains(u"core"_s) || !resources.contains(u"manage"_s))
        refuse(403, u"forbidden"_s, u"managing accounts needs an active account with the manage right"_s);
}

void AdminUsers::run(const QString& callerId, const QJsonObject& body) {
    const QJsonValue action = body.value(u"action"_s);
    if (!action.isString()) refuse(400, u"missing_field"_s, u"\"action\" must be a text"_s);
    const QString name = action.toString();
    // Names are compared exactly, so "Create" is an unknown action.
    if (name == u"create"_s)
        create(body);
    else if (name == u"set_username"_s)
        setUsername(body);
    else if (name == u"reset_password"_s)
        resetPassword(body);
    else if (name == u"set_role"_s)
        setRole(body);
    else if (name == u"set_active"_s)
        setActive(callerId, body);
    else
        refuse(400, u"unknown_action"_s, u"unknown action \""_s + name + u'"');
}

void AdminUsers::create(const QJsonObject& body) {
    const QString username = checkedUsername(body);
    const QString displayName = checkedDisplayName(body);
    const QString role = textField(body, u"role"_s);
    // Hashing comes last among the field checks, so a body with a bad name or no role is refused
    // without spending a turn on it.
    const QByteArray hash = checkedPasswordHash(body, passwordChecks_);
    inTransaction(store_, [&](SqlDatabase& db, UserAccounts& accounts) {
        const QString roleId = roleIdOf(db, role);
        // Checked inside the transaction that also creates the account, so the answer still holds
        // when the row is written.
        checkUsernameFree(db, username, emailOf(username), QString());
        accounts.create({username, emailOf(username), hash, displayName, roleId, true});
    });
}

void AdminUsers::setUsername(const QJsonObject& body) {
    const QString userId = textField(body, u"user_id"_s);
    const QString username = checkedUsername(body);
    inTransaction(store_, [&](SqlDatabase& db, UserAccounts& accounts) {
        checkUserExists(db, userId);
        checkUsernameFree(db, username, emailOf(username), userId);
        // The sign-in address is built from the user name, so both change together; setting only
        // one would leave the account signing in under its old name.
        accounts.setUsername(userId, username, emailOf(username));
    });
}

void AdminUsers::resetPassword(const QJsonObject& body) {
    const QString userId = textField(body, u"user_id"_s);
    const QByteArray hash = checkedPasswordHash(body, passwordChecks_);
    inTransaction(store_, [&](SqlDatabase& db, UserAccounts& accounts) {
        checkUserExists(db, userId);
        accounts.setPasswordHash(userId, hash);
        // Whoever signed in with the old password signs in again with the new one.
        accounts.endSessions(userId);
    });
}

void AdminUsers::setRole(const QJsonObject& body) {
    const QString userId = textField(body, u"user_id"_s);
    const QString role = textField(body, u"role"_s);
    inTransaction(store_, [&](SqlDatabase& db, UserAccounts& accounts) {
        checkUserExists(db, userId);
        // The role is looked up before setRole is entered, so an unknown role name refuses with
        // nothing changed.
        accounts.setRole(userId, roleIdOf(db, role));
    });
}

void AdminUsers::setActive(const QString& callerId, const QJsonObject& body) {
    const QString userId = textField(body, u"user_id"_s);
    const bool active = boolField(body, u"active"_s);
    // Only suspending oneself is refused here; suspending somebody else still has to pass the
    // last-manager check in inTransaction.
    if (!active && userId == callerId) refuse(400, u"cannot_deactivate_self"_s, u"an account cannot suspend itself"_s);
    inTransaction(store_, [&](SqlDatabase& db, UserAccounts& accounts) {
        checkUserExists(db, userId);
        // Suspended: no sign-in and no renewal, but the device's access check still learns that "core" is gone.
        // Re-activated: the sessions from before the suspension stay ended; the user signs in afresh.
        if (active && accounts.isBanned(userId)) accounts.endSessions(userId);
        // The isBanned test above must stay ahead of setBanned below: once the ban is lifted it
        // would no longer tell a re-activation from an account that was active all along, whose
        // sessions are kept.
        accounts.setActive(userId, active);
        accounts.setBanned(userId, !active);
    });
}

}  // namespace tarvesk::server
