/*
 * Checks how a role's flags and a profile's active state become access grants, which limit what a
 * user may do. Results are read through the my_access call, as a client sees them, and also
 * straight from the server's database. Two of the tests change a role or a profile through
 * apply_changes and look for the follow-up rows the server writes by itself.
 */
#include "server/row_store.h"
#include "server/user_accounts.h"
#include "tests/server/server_fixture.h"

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

class AccessTest : public ServerTest {
protected:
    QStringList myAccess(const QString& token) {
        const Answer answer = backend().rpc("my_access", {}, token);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        QStringList resources;
        for (const QJsonValue& value : answer.json.toArray()) resources.append(value.toString());
        return resources;
    }
    QStringList grantRows(const QString& user) {
        QStringList resources;
        for (const auto& row :
             query(u"SELECT resource FROM access_grants WHERE user_id = ? ORDER BY resource"_s, {userId(user)}))
            resources.append(row.value(0).toString());
        return resources;
    }
    QString roleId(const QString& name) { return scalar(u"SELECT id FROM roles WHERE name = ?"_s, {name}).toString(); }
};

TEST_F(AccessTest, EachDemoRoleGetsTheResourcesOfItsFlags) {
    const QList<std::pair<QString, QStringList>> cases = {
        {u"manager"_s,
         {u"core"_s, u"dashboard"_s, u"trucks"_s, u"operations"_s, u"export"_s, u"review"_s, u"manage"_s,
          u"module_finance"_s}},
        {u"supervisor"_s, {u"core"_s, u"dashboard"_s, u"trucks"_s, u"operations"_s, u"export"_s, u"review"_s}},
        {u"operator"_s, {u"core"_s, u"operations"_s}},
    };
    for (const auto& [user, expected] : cases) {
        EXPECT_EQ(myAccess(backend().tokenOf(user)), expected) << user.toStdString();
        // my_access has its own order while grantRows() sorts by name, so the same expectation is
        // sorted for the second comparison. For the manager, export then comes before operations.
        QStringList sorted = expected;
        sorted.sort();
        EXPECT_EQ(grantRows(user), sorted) << user.toStdString();
    }
}

TEST_F(AccessTest, AnInactiveAccountHasNoCoreAndMayWriteNothing) {
    const QString token = backend().tokenOf(u"operator"_s);
    {
        server::SqlDatabase db(databaseFile());
        server::ServerSchema schema;
        server::RowStore rows(db);
        // Switches off the profile alone, from a second connection to the server's database. The
        // token issued earlier keeps working, which the 200 expected inside myAccess() shows.
        server::UserAccounts(rows, schema).setActive(userId(u"operator"_s), false);
        rows.flushLog();
    }
    // Core depends on the active flag and goes; operations comes from the role and stays.
    EXPECT_EQ(myAccess(token), QStringList{u"operations"_s});
    const QString mine = userId(u"operator"_s);
    // The row carries the operator's own id, so the refusal is about the missing core and not
    // about someone else's data. 42501 is PostgreSQL's code for insufficient privilege.
    const Answer refused = backend().applyChanges(
        {change(u"device_status"_s, u"dev-1"_s, u"PUT"_s, {{u"user_id"_s, mine}, {u"device_id"_s, u"d"_s}})}, token);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.code(), u"42501"_s);
}

TEST_F(AccessTest, RoleFlagChangesFollowIntoEveryHolderGrants) {
    const QString manager = backend().tokenOf(u"manager"_s);
    const qlonglong opsBefore = opCount();
    // One flag goes on and one off in a single change: trucks is gained, operations is lost with
    // can_view_stopwatch, and core is untouched.
    const Answer answer = backend().applyChanges({change(u"roles"_s, roleId(u"operator"_s), u"PATCH"_s,
                                                         {{u"can_view_trucks"_s, 1}, {u"can_view_stopwatch"_s, 0}})},
                                                 manager);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(myAccess(backend().tokenOf(u"operator"_s)), (QStringList{u"core"_s, u"trucks"_s}));
    EXPECT_EQ(grantRows(u"operator"_s), (QStringList{u"core"_s, u"trucks"_s}));
    // The role row, the removed grant and the new grant each reach the operation log.
    EXPECT_EQ(opCount() - opsBefore, 3);
    EXPECT_EQ(
        scalar(u"SELECT op FROM sync_ops WHERE table_name = 'access_grants' ORDER BY op_id DESC LIMIT 1"_s).toString(),
        u"PUT"_s);
    // The removal is logged under the user who lost the grant.
    EXPECT_EQ(scalar(u"SELECT owner_id FROM sync_ops WHERE op = 'REMOVE'"_s).toString(), userId(u"operator"_s));
}

TEST_F(AccessTest, RenamingAProfileKeepsItsPublicProfile) {
    const QString manager = backend().tokenOf(u"manager"_s);
    const QString op = userId(u"operator"_s);
    ASSERT_EQ(backend()
                  .applyChanges({change(u"profiles"_s, op, u"PATCH"_s, {{u"display_name"_s, u"Omar"_s}})}, manager)
                  .status,
              200);
    // The change touched profiles alone; the server carries the new name over to public_profiles.
    EXPECT_EQ(scalar(u"SELECT display_name FROM public_profiles WHERE id = ?"_s, {op}).toString(), u"Omar"_s);
    EXPECT_EQ(scalar(u"SELECT display_name FROM profiles WHERE id = ?"_s, {op}).toString(), u"Omar"_s);
}

}  // namespace
}  // namespace tarvesk::test
