/*
 * Exercises the admin-users function, through which a manager creates, renames, suspends and
 * re-roles accounts and resets their passwords. A request is a JSON body with an action, sent with
 * a token; a refusal answers a status, an error code and a detail. The tests then look at what
 * follows: the profile row, the grants, new sign-ins, and whether sessions opened earlier live on.
 * The fixture's create() gives its accounts one shared password, so signInAs() can open sessions
 * for them.
 */
#include "server/row_store.h"
#include "server/user_accounts.h"
#include "tests/server/server_fixture.h"

#include <functional>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// 17 characters, long enough for the server, which refuses the 11-character password further down.
const QString kNewPassword = u"a long password 1"_s;

class AdminUsersTest : public ManagerServerTest {
protected:
    Answer admin(const QJsonObject& body, const QString& token) { return raw(QJsonDocument(body).toJson(), token); }
    // Takes bytes as they are, so a test can also send bodies that are no JSON object, or no JSON
    // at all.
    Answer raw(const QByteArray& body, const QString& token) {
        return backend().post("/functions/v1/admin-users", body, token);
    }
    // Creates an account through the function; fails the test when refused.
    QString create(const QString& username, const QString& role) {
        const Answer answer = admin({{u"action"_s, u"create"_s},
                                     {u"username"_s, username},
                                     {u"password"_s, kNewPassword},
                                     {u"display_name"_s, u"حساب جديد"_s},
                                     {u"role"_s, role}},
                                    manager_);
        // EXPECT, because GoogleTest allows ASSERT only in functions returning void. After a
        // refusal the lookup still runs and looks for a profile that may not exist.
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return scalar(u"SELECT id FROM profiles WHERE username = ?"_s, {username}).toString();
    }
    // The default is the password create() sets; after a reset the caller has to pass the new one.
    Answer signInAs(const QString& username, const QString& password = kNewPassword) {
        return backend().signIn(demoEmail(username), password);
    }
    QString tokenOf(const Answer& session) { return session.object().value(u"access_token"_s).toString(); }
    QStringList myAccess(const QString& token) {
        const Answer answer = backend().rpc("my_access", {}, token);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        QStringList resources;
        for (const QJsonValue& value : answer.json.toArray()) resources.append(value.toString());
        return resources;
    }
    QString roleOf(const QString& userId) {
        return scalar(u"SELECT r.name FROM profiles p JOIN roles r ON r.id = p.role_id WHERE p.id = ?"_s, {userId})
            .toString();
    }
    QString roleId(const QString& name) { return scalar(u"SELECT id FROM roles WHERE name = ?"_s, {name}).toString(); }
    // Takes "core" from a profile without banning its account, as an older server would have left it.
    void deactivateProfileOnly(const QString& userId) {
        server::SqlDatabase db(databaseFile());
        server::ServerSchema schema;
        server::RowStore rows(db);
        server::UserAccounts(rows, schema).setActive(userId, false);
        rows.flushLog();
    }
};

TEST_F(AdminUsersTest, EachRefusalAnswersItsCodeAndStatusWithoutSql) {
    const QString op = userId(u"operator"_s);
    const QString me = userId(u"manager"_s);
    const QString second = create(u"second.boss"_s, u"manager"_s);
    // Signed in while the account is still active, so the token belongs to a real session whose
    // owner then loses core.
    const QString inactiveManager = tokenOf(signInAs(u"second.boss"_s));
    // This also leaves the demo manager as the only active one, which the last case relies on: the
    // second boss still has the manager role, but an inactive manager does not count.
    deactivateProfileOnly(second);
    // From here on create() means this lambda, which hides the fixture's method: it only builds a
    // body and sends nothing.
    auto create = [](const QString& username, const QString& password, const QString& role) {
        return QJsonDocument(QJsonObject{{u"action"_s, u"create"_s},
                                         {u"username"_s, username},
                                         {u"password"_s, password},
                                         {u"display_name"_s, u"x"_s},
                                         {u"role"_s, role}})
            .toJson();
    };
    auto body = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
    // Everything except the display name is valid, so the display name alone decides the answer.
    auto named = [](const QString& displayName) {
        return QJsonDocument(QJsonObject{{u"action"_s, u"create"_s},
                                         {u"username"_s, u"omar"_s},
                                         {u"password"_s, kNewPassword},
                                         {u"display_name"_s, displayName},
                                         {u"role"_s, u"operator"_s}})
            .toJson();
    };
    struct Case {
        const char* what;
        QString token;
        QByteArray body;
        int status;
        QString code;
    };
    // The answers fall into groups: 401 without a valid token, 403 without the right to manage,
    // 400 for bad input, 404 for an unknown user and 409 for a conflict with existing accounts.
    // Usernames are refused at 2 and at 33 letters, and one in upper case is refused instead of
    // being lowered. Password length counts characters, not bytes: ten Arabic letters take twenty
    // bytes in UTF-8 and are still too short. Suspending oneself answers cannot_deactivate_self
    // even though this is also the last active manager. Since each case is refused, none changes
    // the state for the next.
    const QList<Case> cases = {
        {"no token", {}, body({{u"action"_s, u"set_role"_s}}), 401, u"not_signed_in"_s},
        {"a forged token", u"abc.def.ghi"_s, body({{u"action"_s, u"set_role"_s}}), 401, u"not_signed_in"_s},
        {"an operator", backend().tokenOf(u"operator"_s), create(u"newbie"_s, kNewPassword, u"operator"_s), 403,
         u"forbidden"_s},
        {"a manager without core", inactiveManager, create(u"newbie"_s, kNewPassword, u"operator"_s), 403,
         u"forbidden"_s},
        {"not JSON", manager_, "{action", 400, u"invalid_body"_s},
        {"a list", manager_, "[]", 400, u"invalid_body"_s},
        {"an empty body", manager_, "", 400, u"invalid_body"_s},
        {"no action", manager_, "{}", 400, u"missing_field"_s},
        {"a numeric action", manager_, body({{u"action"_s, 1}}), 400, u"missing_field"_s},
        {"an unknown action", manager_, body({{u"action"_s, u"delete_user"_s}}), 400, u"unknown_action"_s},
        {"no role", manager_,
         body({{u"action"_s, u"create"_s}, {u"username"_s, u"abc"_s}, {u"display_name"_s, u"x"_s}}), 400,
         u"missing_field"_s},
        {"active as text", manager_,
         body({{u"action"_s, u"set_active"_s}, {u"user_id"_s, op}, {u"active"_s, u"false"_s}}), 400,
         u"missing_field"_s},
        {"a numeric user id", manager_,
         body({{u"action"_s, u"set_role"_s}, {u"user_id"_s, 7}, {u"role"_s, u"operator"_s}}), 400, u"missing_field"_s},
        {"an upper-case name as sent", manager_, create(u"Omar"_s, kNewPassword, u"operator"_s), 400,
         u"invalid_username"_s},
        {"a two-letter name", manager_, create(u"om"_s, kNewPassword, u"operator"_s), 400, u"invalid_username"_s},
        {"a 33-letter name", manager_, create(QString(33, u'a'), kNewPassword, u"operator"_s), 400,
         u"invalid_username"_s},
        {"a name with a space", manager_, create(u"omar x"_s, kNewPassword, u"operator"_s), 400, u"invalid_username"_s},
        {"a name with a line break after it", manager_, create(u"abc\n"_s, kNewPassword, u"operator"_s), 400,
         u"invalid_username"_s},
        {"a rename to a name with a line break after it", manager_,
         body({{u"action"_s, u"set_username"_s}, {u"user_id"_s, op}, {u"username"_s, u"abc\n"_s}}), 400,
         u"invalid_username"_s},
        {"a 129-character password", manager_, create(u"omar"_s, QString(129, u'p'), u"operator"_s), 400,
         u"long_password"_s},
        {"a reset to a megabyte password", manager_,
         body({{u"action"_s, u"reset_password"_s}, {u"user_id"_s, op}, {u"password"_s, QString(1 << 20, u'p')}}), 400,
         u"long_password"_s},
        {"a 65-character display name", manager_, named(QString(65, u'ع')), 400, u"invalid_display_name"_s},
        {"a display name of a million characters", manager_, named(QString(1'000'000, u'a')), 400,
         u"invalid_display_name"_s},
        {"a NUL inside the display name", manager_, named(u"عامل"_s + QChar(0) + u"x"_s), 400,
         u"invalid_display_name"_s},
        {"a line break inside the display name", manager_, named(u"عامل\nالفرن"_s), 400, u"invalid_display_name"_s},
        {"a rename to a bad name", manager_,
         body({{u"action"_s, u"set_username"_s}, {u"user_id"_s, op}, {u"username"_s, u"x@y"_s}}), 400,
         u"invalid_username"_s},
        {"11 characters", manager_, create(u"omar"_s, u"elevenchars"_s, u"operator"_s), 400, u"weak_password"_s},
        {"ten Arabic letters, twenty bytes", manager_, create(u"omar"_s, u"كلمةمرورقص"_s, u"operator"_s), 400,
         u"weak_password"_s},
        {"a short reset", manager_,
         body({{u"action"_s, u"reset_password"_s}, {u"user_id"_s, op}, {u"password"_s, u"short"_s}}), 400,
         u"weak_password"_s},
        {"an Arabic role name", manager_, create(u"omar"_s, kNewPassword, u"مشغل"_s), 400, u"unknown_role"_s},
        {"set_role to no role", manager_,
         body({{u"action"_s, u"set_role"_s}, {u"user_id"_s, op}, {u"role"_s, u"owner"_s}}), 400, u"unknown_role"_s},
        {"a taken name", manager_, create(u"operator"_s, kNewPassword, u"operator"_s), 409, u"username_taken"_s},
        {"a rename to a taken name", manager_,
         body({{u"action"_s, u"set_username"_s}, {u"user_id"_s, op}, {u"username"_s, u"supervisor"_s}}), 409,
         u"username_taken"_s},
        {"an unknown user", manager_,
         body({{u"action"_s, u"set_role"_s}, {u"user_id"_s, u"no-such-id"_s}, {u"role"_s, u"operator"_s}}), 404,
         u"user_not_found"_s},
        {"suspending oneself", manager_,
         body({{u"action"_s, u"set_active"_s}, {u"user_id"_s, me}, {u"active"_s, false}}), 400,
         u"cannot_deactivate_self"_s},
        {"demoting the last active manager", manager_,
         body({{u"action"_s, u"set_role"_s}, {u"user_id"_s, me}, {u"role"_s, u"operator"_s}}), 409, u"last_manager"_s},
    };
    // Taken after the setup, because creating the second manager writes to the log itself.
    const qlonglong opsBefore = opCount();
    for (const Case& c : cases) {
        const Answer answer = raw(c.body, c.token);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
        EXPECT_EQ(answer.object().value(u"error"_s).toString(), c.code) << c.what;
        // The detail has to say something, but must not carry a statement or a message of the
        // database engine.
        const QString detail = answer.object().value(u"detail"_s).toString();
        EXPECT_FALSE(detail.isEmpty()) << c.what;
        EXPECT_FALSE(detail.contains(u"SELECT"_s, Qt::CaseInsensitive) ||
                     detail.contains(u"sqlite"_s, Qt::CaseInsensitive))
            << c.what << ": " << detail.toStdString();
    }
    // Nothing refused reached the synced tables.
    EXPECT_EQ(opCount(), opsBefore);
    EXPECT_EQ(roleOf(me), u"manager"_s);
    // Three demo accounts and second.boss make 4, so none of the refused creations left a sign-in
    // account behind.
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM auth_users"_s).toInt(), 4);
}

TEST_F(AdminUsersTest, CreateRenameAndResetTakeEffectAtTheNextSignIn) {
    // One account goes through the whole test, and each step starts from the name and password the
    // previous one left.
    const QString id = create(u"omar.k"_s, u"supervisor"_s);
    ASSERT_FALSE(id.isEmpty());
    // The profile replicates with its name, display name, role and active flag; the grants follow the role.
    const auto profile = query(u"SELECT username, display_name, active FROM profiles WHERE id = ?"_s, {id});
    ASSERT_EQ(profile.size(), 1);
    // The request names no active state; a new account starts with 1.
    EXPECT_EQ(profile.first(), (server::SqlRow{u"omar.k"_s, u"حساب جديد"_s, 1LL}));
    EXPECT_EQ(roleOf(id), u"supervisor"_s);
    const Answer first = signInAs(u"omar.k"_s);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(myAccess(tokenOf(first)),
              (QStringList{u"core"_s, u"dashboard"_s, u"trucks"_s, u"operations"_s, u"export"_s, u"review"_s}));

    ASSERT_EQ(
        admin({{u"action"_s, u"set_username"_s}, {u"user_id"_s, id}, {u"username"_s, u"omar.k2"_s}}, manager_).status,
        200);
    // The sign-in address is derived from the username, so a rename has to move it: the old name
    // fails with invalid_credentials, and the new one works with the unchanged password.
    EXPECT_EQ(signInAs(u"omar.k"_s).object().value(u"error_code"_s).toString(), u"invalid_credentials"_s);
    EXPECT_EQ(signInAs(u"omar.k2"_s).status, 200);
    EXPECT_EQ(scalar(u"SELECT username FROM profiles WHERE id = ?"_s, {id}).toString(), u"omar.k2"_s);
    // Renaming to one's own name changes nothing and is no conflict.
    EXPECT_EQ(
        admin({{u"action"_s, u"set_username"_s}, {u"user_id"_s, id}, {u"username"_s, u"omar.k2"_s}}, manager_).status,
        200);

    const QString fresh = u"another long password"_s;
    ASSERT_EQ(admin({{u"action"_s, u"reset_password"_s}, {u"user_id"_s, id}, {u"password"_s, fresh}}, manager_).status,
              200);
    // signInAs() falls back to kNewPassword here, the password from before the reset.
    EXPECT_EQ(signInAs(u"omar.k2"_s).status, 400);
    EXPECT_EQ(signInAs(u"omar.k2"_s, fresh).status, 200);

    ASSERT_EQ(admin({{u"action"_s, u"set_role"_s}, {u"user_id"_s, id}, {u"role"_s, u"operator"_s}}, manager_).status,
              200);
    EXPECT_EQ(myAccess(tokenOf(signInAs(u"omar.k2"_s, fresh))), (QStringList{u"core"_s, u"operations"_s}));
}

// For each case a session is opened first, the manager's changes are applied, and then both tokens
// of that old session are tried.
TEST_F(AdminUsersTest, APasswordResetOrASuspensionEndsTheUsersEarlierSessions) {
    const QString fresh = u"another long password"_s;
    const auto reset = [&](const QString& id) {
        return QJsonObject{{u"action"_s, u"reset_password"_s}, {u"user_id"_s, id}, {u"password"_s, fresh}};
    };
    const auto active = [](const QString& id, bool on) {
        return QJsonObject{{u"action"_s, u"set_active"_s}, {u"user_id"_s, id}, {u"active"_s, on}};
    };
    // The accounts start as supervisor, so operator is a real change of role.
    const auto role = [](const QString& id) {
        return QJsonObject{{u"action"_s, u"set_role"_s}, {u"user_id"_s, id}, {u"role"_s, u"operator"_s}};
    };
    struct Case {
        const char* what;
        // A function, because the id is known only once the case's account has been created.
        std::function<QList<QJsonObject>(const QString& id)> changes;
        bool ends;
        QString passwordAfter;
    };
    // A reset and a suspension end what was open, even if the account is active again by the time
    // of the check. A role change does not, and neither does activating an account that was active
    // already, which must not log anyone out.
    const QList<Case> cases = {
        {"a password reset", [&](const QString& id) { return QList{reset(id)}; }, true, fresh},
        {"a suspension and a re-activation",
         [&](const QString& id) { return QList{active(id, false), active(id, true)}; }, true, kNewPassword},
        {"a role change", [&](const QString& id) { return QList{role(id)}; }, false, kNewPassword},
        {"re-activating an active account", [&](const QString& id) { return QList{active(id, true)}; }, false,
         kNewPassword},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // worker1 to worker4: a fresh account per case, so no session is touched by another case's
        // changes.
        const QString name = u"worker"_s + QString::number(++n);
        const QString id = create(name, u"supervisor"_s);
        const Answer before = signInAs(name);
        ASSERT_EQ(before.status, 200) << before.body.toStdString();
        for (const QJsonObject& change : c.changes(id)) ASSERT_EQ(admin(change, manager_).status, 200);
        // The refresh runs first, so in the cases that keep the session the old access token is
        // shown to work even after a renewal.
        const Answer renewed = backend().refresh(before.object().value(u"refresh_token"_s).toString());
        const Answer asked = backend().rpc("my_access", {}, tokenOf(before));
        if (c.ends) {
            EXPECT_EQ(renewed.status, 400) << renewed.body.toStdString();
            // The account is active here, so the refresh fails because its token is gone; while an
            // account is suspended the answer is user_banned instead, as the suspension test
            // shows.
            EXPECT_EQ(renewed.object().value(u"error_code"_s).toString(), u"refresh_token_not_found"_s);
            EXPECT_EQ(asked.status, 401) << asked.body.toStdString();
        } else {
            EXPECT_EQ(renewed.status, 200) << renewed.body.toStdString();
            EXPECT_EQ(asked.status, 200) << asked.body.toStdString();
        }
        // A new sign-in works, with the password the account has now.
        EXPECT_EQ(signInAs(name, c.passwordAfter).status, 200);
    }
}

TEST_F(AdminUsersTest, AccountsMadeOrRenamedTakeTheServersSignInDomain) {
    // The second start uses the same database file, so the first server is stopped before it, and
    // the existing accounts are there again.
    server_.stop();
    ASSERT_TRUE(server_.start({u"--db"_s, databaseFile(), u"--sign-in-domain"_s, u"plant.example"_s}))
        << server_.output().toStdString();
    // backend() and manager_ belong to the first run, so the new port gets its own client and
    // token.
    Backend plant(server_.port());
    const QString token = plant.tokenOf(u"manager"_s);
    ASSERT_EQ(plant
                  .post("/functions/v1/admin-users",
                        QJsonObject{{u"action"_s, u"create"_s},
                                    {u"username"_s, u"nadia"_s},
                                    {u"password"_s, kNewPassword},
                                    {u"display_name"_s, u"نادية"_s},
                                    {u"role"_s, u"operator"_s}},
                        token)
                  .status,
              200);
    // Same username and password twice; only the domain differs. The account exists under the
    // domain the server was started with and not under tarvesk.local.
    EXPECT_EQ(plant.signIn(u"nadia@plant.example"_s, kNewPassword).status, 200);
    EXPECT_EQ(plant.signIn(u"nadia@tarvesk.local"_s, kNewPassword).status, 400);
}

TEST_F(AdminUsersTest, TheLastActiveManagerCannotBeSwitchedOffByAnyPath) {
    const QString me = userId(u"manager"_s);
    const QString other = create(u"second.boss"_s, u"manager"_s);
    auto setRole = [&](const QString& user, const QString& role) {
        return admin({{u"action"_s, u"set_role"_s}, {u"user_id"_s, user}, {u"role"_s, role}}, manager_);
    };
    auto setActive = [&](const QString& user, bool active) {
        return admin({{u"action"_s, u"set_active"_s}, {u"user_id"_s, user}, {u"active"_s, active}}, manager_);
    };
    // Goes through apply_changes and not the admin function, so the rule has to hold on that path
    // too. Clearing can_manage would take it from every holder of the role at once.
    auto offlineRoleWrite = [&](const QString& role, int canManage) {
        return backend().applyChanges({change(u"roles"_s, roleId(role), u"PATCH"_s, {{u"can_manage"_s, canManage}})},
                                      manager_);
    };
    struct Step {
        const char* what;
        // Stored as a call, so each request is sent at its turn in the loop and not while the list
        // is built.
        std::function<Answer()> call;
        int status;
        QString code;  // the function's "error", or the REST "code"
    };
    // The order matters. Active managers go from 2 to 1 with the suspension, so the next two steps
    // are refused, as each would leave 0. Re-activating the other brings the count back to 2, and
    // demoting oneself then leaves 1, which is allowed.
    const QList<Step> steps = {
        {"suspending the other manager leaves one", [&] { return setActive(other, false); }, 200, {}},
        {"demoting oneself, the last active one", [&] { return setRole(me, u"supervisor"_s); }, 409, u"last_manager"_s},
        {"an offline write taking manage from the last manager's role",
         [&] { return offlineRoleWrite(u"manager"_s, 0); }, 403, u"42501"_s},
        {"reactivating the other manager", [&] { return setActive(other, true); }, 200, {}},
        {"now demoting oneself leaves the other", [&] { return setRole(me, u"supervisor"_s); }, 200, {}},
    };
    for (const Step& step : steps) {
        const Answer answer = step.call();
        EXPECT_EQ(answer.status, step.status) << step.what << ": " << answer.body.toStdString();
        if (step.status == 200) continue;
        // The admin function puts its code under "error", the REST calls where code() finds it.
        const QString code =
            answer.object().contains(u"error"_s) ? answer.object().value(u"error"_s).toString() : answer.code();
        EXPECT_EQ(code, step.code) << step.what;
    }
    // From here manager_ is a supervisor's token, so the requests below use the second manager's
    // session.
    EXPECT_EQ(roleOf(me), u"supervisor"_s);
    EXPECT_EQ(scalar(u"SELECT can_manage FROM roles WHERE name = 'manager'"_s).toInt(), 1);
    // The second manager alone is left; the same offline write from them is refused too.
    const QString otherToken = tokenOf(signInAs(u"second.boss"_s));
    // The manager role is now held by one active account, so clearing its can_manage would again
    // leave nobody.
    const Answer last = backend().applyChanges(
        {change(u"roles"_s, roleId(u"manager"_s), u"PATCH"_s, {{u"can_manage"_s, 0}})}, otherToken);
    EXPECT_EQ(last.status, 403);
    EXPECT_EQ(last.code(), u"42501"_s);
    // A roles write that leaves a manager still passes.
    EXPECT_EQ(
        backend()
            .applyChanges({change(u"roles"_s, roleId(u"manager"_s), u"PATCH"_s, {{u"can_export"_s, 0}})}, otherToken)
            .status,
        200);
}

TEST_F(AdminUsersTest, ASuspendedAccountKeepsOnlyTheAccessCheckWhichHasNoCore) {
    const QString id = create(u"night.shift"_s, u"operator"_s);
    // Opened before the suspension, since this account cannot sign in while suspended.
    const Answer session = signInAs(u"night.shift"_s);
    ASSERT_EQ(session.status, 200);
    const QString token = tokenOf(session);
    const QString refreshToken = session.object().value(u"refresh_token"_s).toString();
    ASSERT_EQ(myAccess(token), (QStringList{u"core"_s, u"operations"_s}));

    // Suspending through the function also bans the sign-in account, beyond what
    // deactivateProfileOnly() does.
    ASSERT_EQ(admin({{u"action"_s, u"set_active"_s}, {u"user_id"_s, id}, {u"active"_s, false}}, manager_).status, 200);
    // myAccess() also expects status 200: the old token still gets an answer here, so a device can
    // learn that core is gone.
    EXPECT_EQ(myAccess(token), QStringList{u"operations"_s});
    // The password is right, so the code tells a suspended user apart from one who mistyped, who
    // gets invalid_credentials.
    EXPECT_EQ(signInAs(u"night.shift"_s).object().value(u"error_code"_s).toString(), u"user_banned"_s);
    EXPECT_EQ(backend().refresh(refreshToken).object().value(u"error_code"_s).toString(), u"user_banned"_s);
    // Every other use of the token is refused as a session that ended, which the device retries, not parks.
    const QList<std::pair<const char*, Answer>> refused = {
        {"apply_changes", backend().applyChanges({}, token)},
        {"a table read", backend().get("/rest/v1/machines?select=id", token)},
        {"server-time", backend().post("/functions/v1/server-time", QByteArray(), token)},
        {"the sync stream", backend().post("/sync/stream", QJsonObject{}, token)},
    };
    // The apply_changes batch is empty, so its refusal concerns the session and not a change in
    // it.
    for (const auto& [what, answer] : refused) {
        EXPECT_EQ(answer.status, 401) << what << ": " << answer.body.toStdString();
        EXPECT_EQ(answer.code(), u"PGRST301"_s) << what;
    }
    // Re-activated, the account signs in afresh; the session from before the suspension stays ended.
    EXPECT_EQ(admin({{u"action"_s, u"set_active"_s}, {u"user_id"_s, id}, {u"active"_s, true}}, manager_).status, 200);
    // During the suspension this same call answered 200 without core. Now that the account is
    // active it is refused, so the old token does not regain core.
    EXPECT_EQ(backend().rpc("my_access", {}, token).status, 401);
    const Answer again = signInAs(u"night.shift"_s);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(myAccess(tokenOf(again)), (QStringList{u"core"_s, u"operations"_s}));
}

}  // namespace
}  // namespace tarvesk::test
