/*
 * Sends lists of row changes to the server's apply_changes call under manager, supervisor and
 * operator tokens, then checks the answer's status and code against what the database holds
 * afterwards. The fixture looks up seed ids once per test, and its session helper builds a machine
 * session that stays open unless the test adds an end. Many tests take opCount before a call and
 * compare it after, so a refused list or a replay that wrote something shows up even when its
 * status looks right. Changes in a list apply in order and stand or fall together, so parents come
 * before children. Seed rows, and those written by earlier steps of the same test, are shared
 * state that later steps rely on.
 */
#include "server/column_values.h"
#include "tests/server/server_fixture.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Adds ids of existing rows to the base fixture, because machine sessions, deliveries and plans in
// these tests must point at a real machine, client or status; a missing parent is itself one of
// the refusals tested.
class ApplyChangesTest : public ManagerServerTest {
protected:
    // The base has to run first, since the lookups below query the database it prepares. A fatal
    // assertion inside the base only returns from that function, so the HasFatalFailure check
    // stops the lookups from running on a half-built fixture.
    void SetUp() override {
        ManagerServerTest::SetUp();
        if (HasFatalFailure()) return;
        machineId_ = machineId(u"C1"_s);
        // Ordering before LIMIT 1 picks the client with the lowest sort_order, rather than
        // whichever row the database happens to return first.
        clientId_ = scalar(u"SELECT id FROM clients ORDER BY sort_order LIMIT 1"_s).toString();
        statusId_ = scalar(u"SELECT id FROM delivery_statuses WHERE is_initial = 1"_s).toString();
    }

    // Gives the columns of a session without ended_at, which therefore counts as still running:
    // session(1000) and session(2000) on this one machine overlap, and the server flags the
    // second. Tests that want no conflict insert ended_at themselves. The explicit conflict_status
    // of "none" matters too, because it is a review column that operators resend after the server
    // or a reviewer has changed it.
    QJsonObject session(qint64 startedAt) const {
        return {{u"machine_id"_s, machineId_},           {u"session_type"_s, u"normal"_s},
                {u"production_date"_s, u"2025-03-01"_s}, {u"started_at"_s, startedAt},
                {u"conflict_status"_s, u"none"_s},       {u"notes"_s, u""_s}};
    }

    // Filled by SetUp and only read by the tests, as values for id and foreign key columns.
    QString machineId_;
    QString clientId_;
    QString statusId_;
};

// Runs one refused change per case and expects an exact status and code for it. Whether anything
// was left behind is checked once after the loop, so a leftover from a single case fails the test.
TEST_F(ApplyChangesTest, EveryRefusalClassAnswersItsCodeAndChangesNothing) {
    const QString managerId = userId(u"manager"_s);
    // A session the operator may write, and the manager's device row.
    ASSERT_EQ(backend()
                  .applyChanges({change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, session(1000)),
                                 change(u"device_status"_s, u"dev-m"_s, u"PUT"_s,
                                        {{u"user_id"_s, managerId}, {u"device_id"_s, u"m"_s}})},
                                manager_)
                  .status,
              200);
    // Lets a case name its caller by user name. The cases run as the manager unless the refusal
    // depends on lacking a right.
    const QHash<QString, QString> tokens = {{u"manager"_s, manager_},
                                            {u"supervisor"_s, backend().tokenOf(u"supervisor"_s)},
                                            {u"operator"_s, backend().tokenOf(u"operator"_s)}};
    // Counted after the setup call above, whose own writes would otherwise look like leftovers of
    // the refused cases.
    const qlonglong opsBefore = opCount();

    struct Case {
        const char* what;
        QString user;
        QJsonObject change;
        int status;
        QString code;
        // Filled only for the cases that share P0001, where the text tells an unwritable table
        // from an unwritable column. Elsewhere it is {}, which contains() finds in any message, so
        // the code alone decides.
        QString messagePart;
    };
    // One character over the general limit. The same column also refuses 65 characters, but with
    // 23514; expecting 22001 here shows that the general limit answers ahead of the column's own
    // bound.
    const QString tooLong(server::kMaxTextLength + 1, u'x');
    // The codes are PostgreSQL error codes, apart from the status: 42501 goes with 403, the
    // conflicts with existing or missing rows (23505, 23503) with 409, and malformed or
    // out-of-range input with 400. Numbers sit just past a bound where that is possible: 999:59 is
    // 999 * 60 + 59 = 59999 minutes, so max_minutes of 60000 is the first value refused. A case
    // should break one rule only, or the code it gets depends on which check runs first.
    const QList<Case> cases = {
        {"unknown table", u"manager"_s, change(u"weather"_s, u"w"_s, u"PUT"_s), 400, u"P0001"_s,
         u"Table not writable"_s},
        {"device-only table", u"manager"_s, change(u"local_state"_s, u"k"_s, u"PUT"_s), 400, u"P0001"_s,
         u"Table not writable"_s},
        {"unknown column", u"manager"_s, change(u"machines"_s, u"m"_s, u"PUT"_s, {{u"colour"_s, u"red"_s}}), 400,
         u"P0001"_s, u"Column not writable"_s},
        {"server table access_grants",
         u"manager"_s,
         change(u"access_grants"_s, u"g"_s, u"PUT"_s, {{u"user_id"_s, managerId}, {u"resource"_s, u"x"_s}}),
         403,
         u"42501"_s,
         {}},
        {"server table public_profiles",
         u"manager"_s,
         change(u"public_profiles"_s, managerId, u"PATCH"_s, {{u"display_name"_s, u"x"_s}}),
         403,
         u"42501"_s,
         {}},
        {"server table delivery_events",
         u"manager"_s,
         change(u"delivery_events"_s, u"e"_s, u"DELETE"_s),
         403,
         u"42501"_s,
         {}},
        {"another user's device row",
         u"operator"_s,
         change(u"device_status"_s, u"dev-m"_s, u"PATCH"_s, {{u"app_version"_s, u"9"_s}}),
         403,
         u"42501"_s,
         {}},
        {"device row in another user's name",
         u"operator"_s,
         change(u"device_status"_s, u"dev-o"_s, u"PUT"_s, {{u"user_id"_s, managerId}}),
         403,
         u"42501"_s,
         {}},
        {"reference table without manage",
         u"operator"_s,
         change(u"machines"_s, machineId_, u"PATCH"_s, {{u"name_ar"_s, u"x"_s}}),
         403,
         u"42501"_s,
         {}},
        {"review field without review",
         u"operator"_s,
         change(u"machine_sessions"_s, u"s-1"_s, u"PATCH"_s, {{u"resolution"_s, u"mistake"_s}}),
         403,
         u"42501"_s,
         {}},
        {"deliveries without trucks",
         u"operator"_s,
         change(u"deliveries"_s, u"d"_s, u"PUT"_s, {{u"scheduled_date"_s, u"2025-03-01"_s}}),
         403,
         u"42501"_s,
         {}},
        {"prices without module_finance",
         u"supervisor"_s,
         change(u"plan_prices"_s, u"p"_s, u"PUT"_s, {{u"price_per_ton"_s, 10}}),
         403,
         u"42501"_s,
         {}},
        {"profile column other than the name",
         u"manager"_s,
         change(u"profiles"_s, managerId, u"PATCH"_s, {{u"active"_s, 0}}),
         403,
         u"42501"_s,
         {}},
        {"duplicate live setting key",
         u"manager"_s,
         change(u"app_settings"_s, u"dup"_s, u"PUT"_s, {{u"key"_s, u"schema_version"_s}, {u"value"_s, 13}}),
         409,
         u"23505"_s,
         {}},
        {"missing parent row",
         u"manager"_s,
         change(u"machine_phases"_s, u"ph"_s, u"PUT"_s, {{u"session_id"_s, u"nope"_s}, {u"started_at"_s, 1}}),
         409,
         u"23503"_s,
         {}},
        {"required column missing",
         u"manager"_s,
         change(u"deliveries"_s, u"d"_s, u"PUT"_s, {{u"client_id"_s, clientId_}}),
         400,
         u"23502"_s,
         {}},
        {"text too long",
         u"manager"_s,
         change(u"machines"_s, machineId_, u"PATCH"_s, {{u"name_ar"_s, tooLong}}),
         400,
         u"22001"_s,
         {}},
        {"text in an integer column",
         u"manager"_s,
         change(u"machines"_s, machineId_, u"PATCH"_s, {{u"sort_order"_s, u"first"_s}}),
         400,
         u"22P02"_s,
         {}},
        {"fraction in an integer column",
         u"manager"_s,
         change(u"machines"_s, machineId_, u"PATCH"_s, {{u"sort_order"_s, 1.5}}),
         400,
         u"22P02"_s,
         {}},
        // The bounds the administration screens keep.
        {"a second live machine with a taken code", u"manager"_s,
         change(u"machines"_s, u"m-2"_s, u"PUT"_s, {{u"code"_s, u"C1"_s}, {u"name_ar"_s, u"x"_s}}), 409, u"23505"_s,
         {}},
        {"a machine code with a line break after it", u"manager"_s,
         change(u"machines"_s, u"m-2"_s, u"PUT"_s, {{u"code"_s, u"C9\n"_s}}), 400, u"23514"_s, {}},
        {"a machine name of 65 characters", u"manager"_s,
         change(u"machines"_s, machineId_, u"PATCH"_s, {{u"name_ar"_s, QString(65, u'ك')}}), 400, u"23514"_s, {}},
        {"a client name on two lines", u"manager"_s,
         change(u"clients"_s, clientId_, u"PATCH"_s, {{u"name_ar"_s, u"شركة\nأ"_s}}), 400, u"23514"_s, {}},
        {"a status name with a NUL", u"manager"_s,
         change(u"delivery_statuses"_s, statusId_, u"PATCH"_s, {{u"name_ar"_s, u"تم"_s + QChar(0) + u"x"_s}}), 400,
         u"23514"_s, {}},
        {"a display name of a thousand characters", u"manager"_s,
         change(u"profiles"_s, managerId, u"PATCH"_s, {{u"display_name"_s, QString(1000, u'a')}}), 400, u"23514"_s,
         {}},
        {"a plan target of twenty nines", u"manager"_s,
         change(u"client_plans"_s, u"p-big"_s, u"PUT"_s,
                {{u"client_id"_s, clientId_}, {u"unit"_s, u"tons"_s}, {u"target"_s, 99999999999999999999.0},
                 {u"period_type"_s, u"month"_s}, {u"start_date"_s, u"2025-03-01"_s}}),
         400, u"23514"_s, {}},
        {"a target time past 999:59", u"manager"_s,
         change(u"machine_targets"_s, u"t-big"_s, u"PUT"_s,
                {{u"machine_id"_s, machineId_}, {u"session_type"_s, u"normal"_s}, {u"phase"_s, u"drying"_s},
                 {u"min_minutes"_s, 10}, {u"max_minutes"_s, 60000}, {u"source"_s, u"manual"_s}}),
         400, u"23514"_s, {}},
        {"unknown operation", u"manager"_s, change(u"machines"_s, machineId_, u"MERGE"_s), 400, u"22023"_s, {}},
        {"empty id", u"manager"_s, change(u"machines"_s, u""_s, u"DELETE"_s), 400, u"22023"_s, {}},
    };
    // The cases share one database and are independent only because none of them leaves a write
    // behind; "m-2", for example, is used by two of them.
    for (const Case& c : cases) {
        // The refused change follows one the caller may make, which must not survive either.
        const QJsonObject allowed =
            change(u"device_status"_s, u"dev-new"_s, u"PUT"_s, {{u"user_id"_s, userId(c.user)}});
        // The device row names the caller of the case as its user. With a fixed user the
        // operator's cases would be refused for that row already, also with 42501, and their own
        // change would go untested.
        const Answer answer = backend().applyChanges({allowed, c.change}, tokens.value(c.user));
        // Non-fatal checks let the remaining cases run after a mismatch, and c.what tells which
        // one failed.
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
        EXPECT_EQ(answer.code(), c.code) << c.what;
        EXPECT_TRUE(answer.message().contains(c.messagePart)) << c.what;
    }
    // An unchanged count means that no refused list left an entry behind, including for the
    // allowed change that preceded the refused one.
    EXPECT_EQ(opCount(), opsBefore);
    // Looks at the table itself as well, which would catch a row that was written without a
    // counted operation.
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM device_status WHERE id = 'dev-new'"_s).toInt(), 0);
    // The same allowed change alone goes through.
    EXPECT_EQ(
        backend()
            .applyChanges({change(u"device_status"_s, u"dev-new"_s, u"PUT"_s, {{u"user_id"_s, managerId}})}, manager_)
            .status,
        200);
}

// Posts raw bytes instead of going through applyChanges, because a QJsonArray cannot express
// broken JSON, a missing list or a body that is not an object. The answer must still be JSON
// carrying a code.
TEST_F(ApplyChangesTest, BadRequestShapesAreRefusedAsJson) {
    const qlonglong opsBefore = opCount();
    // The loop includes 2000, which makes 2001 changes: one more than the 2000 per call that the
    // linear-time test below sends successfully.
    QJsonArray many;
    for (int i = 0; i <= 2000; ++i) many.append(change(u"machines"_s, u"m-"_s + QString::number(i), u"DELETE"_s));
    const QByteArray tooMany = QJsonDocument(QJsonObject{{u"changes"_s, many}}).toJson(QJsonDocument::Compact);
    // Has no status field because every shape here is answered with 400; only the code differs.
    struct Case {
        const char* what;
        QByteArray body;
        QString code;
    };
    const QList<Case> cases = {
        {"not JSON", "{\"changes\": [", u"PGRST102"_s},
        {"not an object", "[1, 2]", u"PGRST102"_s},
        {"changes missing", "{}", u"22023"_s},
        {"changes not a list", R"({"changes": {"table": "machines"}})", u"22023"_s},
        {"change not an object", R"({"changes": [5]})", u"22023"_s},
        {"table not a text", R"({"changes": [{"table": 1, "id": "x", "op": "PUT"}]})", u"22023"_s},
        {"data not an object", R"({"changes": [{"table": "machines", "id": "x", "op": "PUT", "data": 3}]})",
         u"22023"_s},
        {"data with another id", R"({"changes": [{"table": "machines", "id": "x", "op": "PUT", "data": {"id": "y"}}]})",
         u"22023"_s},
        {"id of 65 characters",
         R"({"changes": [{"table": "machines", "id": ")" + QByteArray(65, 'a') + R"(", "op": "DELETE"}]})", u"22023"_s},
        {"id of two lone surrogates", R"({"changes": [{"table": "machines", "id": "\ud800\udbff", "op": "DELETE"}]})",
         u"22023"_s},
        {"id ending in a lone surrogate", R"({"changes": [{"table": "machines", "id": "ab\udc00", "op": "DELETE"}]})",
         u"22023"_s},
        {"id with a NUL",
         R"({"changes": [{"table": "machines", "id": "m\u0000x", "op": "PUT", "data": {"code": "N", "name_ar": "n"}}]})",
         u"22023"_s},
        {"id with a line break", R"({"changes": [{"table": "machines", "id": "m\nx", "op": "DELETE"}]})", u"22023"_s},
        {"id with a C1 control", R"({"changes": [{"table": "machines", "id": "m\u0085", "op": "DELETE"}]})",
         u"22023"_s},
        {"more changes than one call takes", tooMany, u"54000"_s},
    };
    for (const Case& c : cases) {
        // The manager's token is used so that a missing right cannot be what refuses the request.
        const Answer answer = backend().post("/rest/v1/rpc/apply_changes", c.body, manager_);
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_EQ(answer.code(), c.code) << c.what << ": " << answer.body.toStdString();
    }
    EXPECT_EQ(opCount(), opsBefore);
}

// Follows one client row through the three operations, with each step building on the row the
// previous one left.
TEST_F(ApplyChangesTest, PutReplacesAndRevivesPatchSetsColumnsDeleteSoftDeletes) {
    // Sends one change per call, so a check between two steps sees the result of a finished call.
    // A refusal is reported but does not end the test.
    auto apply = [&](const QJsonObject& c) {
        const Answer answer = backend().applyChanges({c}, manager_);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
    };
    apply(change(u"clients"_s, u"c-1"_s, u"PUT"_s, {{u"name_ar"_s, u"A"_s}, {u"sort_order"_s, 3}, {u"active"_s, 1}}));
    // Sends the number as text on purpose: it must be stored as the integer 7, unlike the word
    // "first", which the same kind of column refuses.
    apply(change(u"clients"_s, u"c-1"_s, u"PATCH"_s, {{u"sort_order"_s, u"7"_s}}));
    // The name and active come from the PUT and 7 from the PATCH, which shows that a PATCH leaves
    // the columns it does not mention alone.
    EXPECT_EQ(query(u"SELECT name_ar, sort_order, active FROM clients WHERE id = 'c-1'"_s).value(0),
              (server::SqlRow{u"A"_s, 7LL, 1LL}));

    // The row stays in the table with deleted_at set, which is why the query by id below still
    // finds it.
    apply(change(u"clients"_s, u"c-1"_s, u"DELETE"_s));
    // Kept for comparison after the second delete. A replayed delete that moved the instant would
    // count as a new change to the row.
    const QVariant deletedAt = scalar(u"SELECT deleted_at FROM clients WHERE id = 'c-1'"_s);
    EXPECT_FALSE(deletedAt.isNull());
    apply(change(u"clients"_s, u"c-1"_s, u"DELETE"_s));  // a second delete keeps the first instant
    EXPECT_EQ(scalar(u"SELECT deleted_at FROM clients WHERE id = 'c-1'"_s), deletedAt);

    // A PUT replaces the whole row: sort_order was 7 and becomes null because it is not sent, and
    // the null deleted_at brings the row back to life.
    apply(change(u"clients"_s, u"c-1"_s, u"PUT"_s, {{u"name_ar"_s, u"B"_s}}));
    EXPECT_EQ(query(u"SELECT name_ar, sort_order, deleted_at FROM clients WHERE id = 'c-1'"_s).value(0),
              (server::SqlRow{u"B"_s, QVariant(), QVariant()}));

    // PATCH and DELETE of a row that does not exist do nothing.
    apply(change(u"clients"_s, u"ghost"_s, u"PATCH"_s, {{u"name_ar"_s, u"x"_s}}));
    // Both calls are expected to answer 200, since a replayed list may name a row that is not
    // there, and neither may create one.
    apply(change(u"clients"_s, u"ghost"_s, u"DELETE"_s));
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM clients WHERE id = 'ghost'"_s).toInt(), 0);
}

// Sends values whose JSON type differs from the column's type and checks the stored form, first in
// the table and then through a read request.
TEST_F(ApplyChangesTest, ValuesAreStoredInTheirColumnsTypes) {
    // The weight goes in as text and must come out as the real 12.5, the note goes in as a number
    // and becomes the text "42", and created_at is a floating-point number without a fraction,
    // which an integer column accepts where 1.5 is refused.
    const QJsonArray list = {
        change(u"app_settings"_s, u"set-1"_s, u"PUT"_s, {{u"key"_s, u"truck_tons"_s}, {u"value"_s, 9.5}}),
        change(u"app_settings"_s, u"set-2"_s, u"PUT"_s, {{u"key"_s, u"label"_s}, {u"value"_s, u"abc"_s}}),
        change(u"deliveries"_s, u"d-1"_s, u"PUT"_s,
               {{u"client_id"_s, clientId_},
                {u"scheduled_date"_s, u"2025-03-01"_s},
                {u"status_id"_s, statusId_},
                {u"weight_tons"_s, u"12.5"_s},
                {u"notes"_s, 42},
                {u"created_at"_s, 1740787200000.0}}),
    };
    // The first truck_tons row is the seed's; retire it so the key is free.
    const QString seeded = scalar(u"SELECT id FROM app_settings WHERE key = 'truck_tons'"_s).toString();
    // Has to happen before the list is sent: a second live row with the same key is refused with
    // 23505, and that would undo the whole list. A soft-deleted row no longer holds its key.
    ASSERT_EQ(backend().applyChanges({change(u"app_settings"_s, seeded, u"DELETE"_s)}, manager_).status, 200);
    const Answer answer = backend().applyChanges(list, manager_);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // Counts the changes in the list: two settings and one delivery.
    EXPECT_EQ(answer.object().value(u"applied"_s).toInt(), 3);
    // The value column holds JSON text, so the number 9.5 is stored as 9.5 without quotes, while
    // the string below keeps its quotes as part of the stored text.
    EXPECT_EQ(scalar(u"SELECT value FROM app_settings WHERE id = 'set-1'"_s), QVariant(u"9.5"_s));
    EXPECT_EQ(scalar(u"SELECT value FROM app_settings WHERE id = 'set-2'"_s), QVariant(u"\"abc\""_s));
    EXPECT_EQ(query(u"SELECT weight_tons, notes, created_at FROM deliveries WHERE id = 'd-1'"_s).value(0),
              (server::SqlRow{12.5, u"42"_s, 1740787200000LL}));

    // Reading turns the JSON text back into a number. The single row in the answer also shows that
    // the retired seed row, which has the same key, is left out.
    const Answer read = backend().get("/rest/v1/app_settings?select=key,value&key=eq.truck_tons", manager_);
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.json.toArray(), (QJsonArray{QJsonObject{{u"key"_s, u"truck_tons"_s}, {u"value"_s, 9.5}}}));
}

// A device that got no answer sends its list again, so applying it twice must leave the same rows
// and add no operations, even though the list itself moves some rows back and forth.
TEST_F(ApplyChangesTest, ReapplyingAListChangesNothingFurther) {
    // Must be another status than the initial one, or the delivery in the list would have no
    // status change to record.
    const QString loadingId = scalar(u"SELECT id FROM delivery_statuses WHERE sort_order = 2"_s).toString();
    // The order matters: s-1 precedes its phase, and the delivery is put before its client is
    // deleted. On the second run that client is already soft-deleted when the delivery refers to
    // it, and m-x is revived and deleted again, yet both must end exactly as they were.
    const QJsonArray list = {
        change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, session(1000)),
        change(u"machine_phases"_s, u"p-1"_s, u"PUT"_s,
               {{u"session_id"_s, u"s-1"_s}, {u"phase"_s, u"boiling"_s}, {u"started_at"_s, 1000}}),
        change(u"machine_sessions"_s, u"s-2"_s, u"PUT"_s, session(2000)),  // overlaps s-1: flagged
        change(u"deliveries"_s, u"d-1"_s, u"PUT"_s,
               {{u"client_id"_s, clientId_},
                {u"scheduled_date"_s, u"2025-03-01"_s},
                {u"status_id"_s, statusId_},
                {u"status_changed_at"_s, 5}}),
        change(u"machine_phases"_s, u"p-1"_s, u"PATCH"_s, {{u"ended_at"_s, 1500}}),
        change(u"clients"_s, clientId_, u"DELETE"_s),
        // The truck is loaded within the same list: a replay starts it from "new" again, then loads it.
        change(u"deliveries"_s, u"d-1"_s, u"PATCH"_s, {{u"status_id"_s, loadingId}, {u"status_changed_at"_s, 6}}),
        change(u"machines"_s, u"m-x"_s, u"PUT"_s, {{u"code"_s, u"X"_s}, {u"name_ar"_s, u"مؤقت"_s}}),
        change(u"machines"_s, u"m-x"_s, u"DELETE"_s),
    };
    ASSERT_EQ(backend().applyChanges(list, manager_).status, 200);
    // One event per net change of a delivery's status: from none to loading.
    ASSERT_EQ(scalar(u"SELECT COUNT(*) FROM delivery_events WHERE delivery_id = 'd-1'"_s).toInt(), 1);
    // The event must point to the final status. An event for the initial status in between would
    // mean that changes were recorded one by one instead of per list.
    EXPECT_EQ(scalar(u"SELECT to_status_id FROM delivery_events WHERE delivery_id = 'd-1'"_s).toString(), loadingId);
    // The baselines are taken after the first run. Operation counts catch a replay that rewrites a
    // row with equal values, which the row snapshots below could not show.
    const qlonglong ops = opCount();
    const qlonglong bucketOps = scalar(u"SELECT COUNT(*) FROM sync_bucket_ops"_s).toLongLong();
    // Sorting by id makes the lists comparable row by row, whatever order the database would
    // return them in.
    const auto machines = query(u"SELECT * FROM machines ORDER BY id"_s);
    const auto sessions = query(u"SELECT * FROM machine_sessions ORDER BY id"_s);
    const auto deliveries = query(u"SELECT * FROM deliveries ORDER BY id"_s);
    const auto events = query(u"SELECT * FROM delivery_events ORDER BY id"_s);
    const auto clients = query(u"SELECT * FROM clients ORDER BY id"_s);
    // Makes sure the replay has a flag to preserve: s-1 has no end, so s-2 starting at 2000
    // overlaps it, although the list says "none" for s-2 and will say so again.
    ASSERT_EQ(scalar(u"SELECT conflict_status FROM machine_sessions WHERE id = 's-2'"_s).toString(), u"flagged"_s);

    // Sends the identical list, including the delivery's PUT with the initial status. The step
    // back to it and forward again must cancel out without another event.
    const Answer again = backend().applyChanges(list, manager_);
    ASSERT_EQ(again.status, 200) << again.body.toStdString();
    EXPECT_EQ(opCount(), ops);
    EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM sync_bucket_ops"_s).toLongLong(), bucketOps);
    EXPECT_EQ(query(u"SELECT * FROM machines ORDER BY id"_s), machines);
    EXPECT_EQ(query(u"SELECT * FROM machine_sessions ORDER BY id"_s), sessions);
    EXPECT_EQ(query(u"SELECT * FROM deliveries ORDER BY id"_s), deliveries);
    EXPECT_EQ(query(u"SELECT * FROM delivery_events ORDER BY id"_s), events);
    EXPECT_EQ(query(u"SELECT * FROM clients ORDER BY id"_s), clients);
}

// The counterpart of the refusals above: the same kinds of change pass when the caller owns the
// device row or holds the right to review.
TEST_F(ApplyChangesTest, OwnDeviceRowAndReviewDecisionsAreAllowedToTheirHolders) {
    const QString operatorToken = backend().tokenOf(u"operator"_s);
    // The device row has to carry the caller's own id; with the manager's id the operator gets
    // 403.
    const QString me = userId(u"operator"_s);
    EXPECT_EQ(backend()
                  .applyChanges({change(u"device_status"_s, u"dev-o"_s, u"PUT"_s,
                                        {{u"user_id"_s, me}, {u"device_id"_s, u"o"_s}, {u"last_synced_at"_s, 5}}),
                                 change(u"device_status"_s, u"dev-o"_s, u"PATCH"_s, {{u"last_synced_at"_s, 6}}),
                                 change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, session(1000))},
                                operatorToken)
                  .status,
              200);
    // Sets the review columns as a supervisor. The operator's PATCH of resolution on such a
    // session is refused with 42501 in the first test.
    const Answer review =
        backend().applyChanges({change(u"machine_sessions"_s, u"s-1"_s, u"PATCH"_s,
                                       {{u"conflict_status"_s, u"resolved"_s}, {u"resolution"_s, u"mistake"_s}})},
                               backend().tokenOf(u"supervisor"_s));
    EXPECT_EQ(review.status, 200) << review.body.toStdString();
    EXPECT_EQ(scalar(u"SELECT resolution FROM machine_sessions WHERE id = 's-1'"_s).toString(), u"mistake"_s);
    // The PUT stored 5 and the PATCH later in the same list set 6, so this also checks that
    // changes apply in list order.
    EXPECT_EQ(scalar(u"SELECT last_synced_at FROM device_status WHERE id = 'dev-o'"_s).toLongLong(), 6);
}

// A PUT replaces the whole row, so an operator's late PUT could wipe the review columns. This
// checks that the decision survives while the operator's other edits still apply.
TEST_F(ApplyChangesTest, AnOperatorsPutCannotUndoAReviewersDecision) {
    const QString operatorToken = backend().tokenOf(u"operator"_s);
    ASSERT_EQ(backend()
                  .applyChanges({change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, session(1000))}, operatorToken)
                  .status,
              200);
    // Used twice: as the supervisor's PATCH, and merged into an operator's PUT to repeat the
    // decision exactly as stored.
    const QJsonObject decision{{u"conflict_status"_s, u"resolved"_s},
                               {u"resolution"_s, u"mistake"_s},
                               {u"resolved_by"_s, userId(u"supervisor"_s)}};
    ASSERT_EQ(backend()
                  .applyChanges({change(u"machine_sessions"_s, u"s-1"_s, u"PATCH"_s, decision)},
                                backend().tokenOf(u"supervisor"_s))
                  .status,
              200);

    // Still says "none" for conflict_status, like a device that has not yet heard of the decision.
    QJsonObject noted = session(1000);
    noted.insert(u"notes"_s, u"edited"_s);
    // Inserting the decision overwrites that "none" with "resolved" and adds the other review
    // columns, giving a PUT that agrees with the stored row.
    QJsonObject keepingDecision = noted;
    for (auto it = decision.begin(); it != decision.end(); ++it) keepingDecision.insert(it.key(), it.value());
    QJsonObject withoutReviewColumns = noted;
    withoutReviewColumns.remove(u"conflict_status"_s);
    // Differs from the stored decision in the resolution alone, so nothing else can be what
    // refuses it.
    QJsonObject otherResolution = keepingDecision;
    otherResolution.insert(u"resolution"_s, u"swapped"_s);
    struct Case {
        const char* what;
        QJsonObject data;
        int status;
    };
    // The cases run on one row, in order. Leaving review columns out or sending their starting
    // value counts as not knowing better and is ignored; naming a different decision counts as an
    // attempt to review and gets 403.
    const QList<Case> cases = {
        // A device that never saw the decision sends the review columns as it knows them: they keep the
        // decision, and the rest of the change applies.
        {"review columns left out", withoutReviewColumns, 200},
        {"review columns set back to none", noted, 200},
        {"another resolution", otherResolution, 403},
        {"the decision as stored", keepingDecision, 200},
    };
    for (const Case& c : cases) {
        const Answer answer =
            backend().applyChanges({change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, c.data)}, operatorToken);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
        // Checked after accepted cases too: a 200 that quietly cleared or replaced the resolution
        // would be the very loss this test is about.
        EXPECT_EQ(scalar(u"SELECT resolution FROM machine_sessions WHERE id = 's-1'"_s).toString(), u"mistake"_s)
            << c.what;
    }
    // Shows that the accepted PUTs were applied outside the review columns and not merely ignored
    // as a whole.
    EXPECT_EQ(scalar(u"SELECT notes FROM machine_sessions WHERE id = 's-1'"_s).toString(), u"edited"_s);
}

// Here the server itself set the review columns, by flagging an overlap. An operator who resends
// the session must neither be refused for differing from them nor clear the flag.
TEST_F(ApplyChangesTest, AnOperatorsReplayStaysANoOpOnceTheServerFlaggedTheSession) {
    const QString operatorToken = backend().tokenOf(u"operator"_s);
    // Neither session has an end, so s-1 is still running at 2000 when s-2 starts. The one that
    // arrives later is flagged and names the earlier.
    const QJsonArray list = {change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, session(1000)),
                             change(u"machine_sessions"_s, u"s-2"_s, u"PUT"_s, session(2000))};
    ASSERT_EQ(backend().applyChanges(list, operatorToken).status, 200);
    const QString flagSql = u"SELECT conflict_status, conflict_with, conflict_reason FROM machine_sessions WHERE id = 's-2'"_s;
    const server::SqlRow flag{u"flagged"_s, u"s-1"_s, u"overlap"_s};
    // Fatal, because without the flag the replay below would have nothing to preserve and would
    // pass for the wrong reason.
    ASSERT_EQ(query(flagSql).value(0), flag);
    const qlonglong ops = opCount();
    const auto sessions = query(u"SELECT * FROM machine_sessions ORDER BY id"_s);

    // The list says "none" for s-2 while the row now says "flagged". Taken literally that is an
    // operator changing a review column, yet it has to be accepted and write nothing.
    const Answer replay = backend().applyChanges(list, operatorToken);
    ASSERT_EQ(replay.status, 200) << replay.body.toStdString();
    EXPECT_EQ(opCount(), ops);
    EXPECT_EQ(query(u"SELECT * FROM machine_sessions ORDER BY id"_s), sessions);

    QJsonObject noted = session(2000);
    noted.insert(u"notes"_s, u"edited"_s);
    QJsonObject withoutReviewColumns = session(2000);
    withoutReviewColumns.remove(u"conflict_status"_s);
    // Names s-9 where the row holds s-1. That is a new claim rather than an old starting value, so
    // it is refused.
    QJsonObject otherConflict = session(2000);
    otherConflict.insert(u"conflict_with"_s, u"s-9"_s);
    // Holds the whole change and not just its data, since one of the cases is a PATCH and the
    // others are PUTs.
    struct Case {
        const char* what;
        QJsonObject change;
        int status;
    };
    const QList<Case> cases = {
        {"the session again without its review columns",
         change(u"machine_sessions"_s, u"s-2"_s, u"PUT"_s, withoutReviewColumns), 200},
        {"the session edited", change(u"machine_sessions"_s, u"s-2"_s, u"PUT"_s, noted), 200},
        {"the status set back to none",
         change(u"machine_sessions"_s, u"s-2"_s, u"PATCH"_s, {{u"conflict_status"_s, u"none"_s}}), 200},
        {"another conflict named", change(u"machine_sessions"_s, u"s-2"_s, u"PUT"_s, otherConflict), 403},
    };
    for (const Case& c : cases) {
        const Answer answer = backend().applyChanges({c.change}, operatorToken);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
        // Compares all three flag columns, so a PUT that kept the status but nulled conflict_with
        // or the reason would fail.
        EXPECT_EQ(query(flagSql).value(0), flag) << c.what;
    }
    // The note comes from the second case. The PATCH after it does not mention notes, and the last
    // case is refused as a whole.
    EXPECT_EQ(scalar(u"SELECT notes FROM machine_sessions WHERE id = 's-2'"_s).toString(), u"edited"_s);
}

// Combines the two tests before it: the server flags a session, a supervisor settles it, and only
// then does the operator's original list arrive again.
TEST_F(ApplyChangesTest, AnOperatorsReplayAfterAReviewersDecisionIsAcceptedAndChangesNothing) {
    const QString operatorToken = backend().tokenOf(u"operator"_s);
    // Ends with an explicit PATCH back to "none", which has to be harmless both on the first run,
    // against the server's flag, and on the replay, against the decision.
    const QJsonArray list = {change(u"machine_sessions"_s, u"s-1"_s, u"PUT"_s, session(1000)),
                             change(u"machine_sessions"_s, u"s-2"_s, u"PUT"_s, session(2000)),
                             change(u"machine_sessions"_s, u"s-2"_s, u"PATCH"_s, {{u"conflict_status"_s, u"none"_s}})};
    ASSERT_EQ(backend().applyChanges(list, operatorToken).status, 200);
    ASSERT_EQ(scalar(u"SELECT conflict_status FROM machine_sessions WHERE id = 's-2'"_s).toString(), u"flagged"_s);
    const QJsonObject decision{{u"conflict_status"_s, u"resolved"_s},
                               {u"resolution"_s, u"kept_both"_s},
                               {u"resolved_by"_s, userId(u"supervisor"_s)}};
    ASSERT_EQ(backend()
                  .applyChanges({change(u"machine_sessions"_s, u"s-2"_s, u"PATCH"_s, decision)},
                                backend().tokenOf(u"supervisor"_s))
                  .status,
              200);
    // Taken after the decision, so the comparison covers the replay alone.
    const qlonglong ops = opCount();
    const auto sessions = query(u"SELECT * FROM machine_sessions ORDER BY id"_s);

    // The operator's device never heard back from its first call and sends the list again.
    const Answer replay = backend().applyChanges(list, operatorToken);
    EXPECT_EQ(replay.status, 200) << replay.body.toStdString();
    EXPECT_EQ(opCount(), ops);
    // Compares whole rows, so s-2 must keep its resolution and resolved_by as well as its status.
    EXPECT_EQ(query(u"SELECT * FROM machine_sessions ORDER BY id"_s), sessions);
}

// A session paused offline on one device and ended on another: the pause closes at the end, whichever of
// the two reaches the server first, and a replay of either changes nothing further.
TEST_F(ApplyChangesTest, AnOpenPauseClosesWhenItsSessionEndsWhereverThePauseCameFrom) {
    const QString operatorToken = backend().tokenOf(u"operator"_s);
    // A template: the loop replaces paused_at with a time inside its own session and adds the
    // phase. It has no resumed_at, so the server has to supply the end of the pause.
    const QJsonObject pause{{u"paused_at"_s, 3000}, {u"reason"_s, u"maintenance"_s}, {u"note"_s, u""_s}};
    struct Case {
        const char* what;
        bool phaseEnded;  // the ending device ended the pause's phase too
        bool pauseFirst;  // the pause reached the server before the end
        // Offset from the session's base time. It is 5000 when the phase was ended, since a pause
        // cannot outlast its phase, and 6000, the session's end, when the phase was left open.
        qlonglong resumedAt;
    };
    const QList<Case> cases{
        {"the pause arrives after the end", true, false, 5000},
        {"the pause was there before the end", true, true, 5000},
        {"a phase the ending device never saw", false, false, 6000},
        {"a phase the ending device never saw, paused first", false, true, 6000},
    };
    int n = 0;
    // Covers both arrival orders with and without an ended phase. The counter gives each case its
    // own ids, so earlier cases stay in the table untouched.
    for (const Case& c : cases) {
        const QString suffix = QString::number(++n);
        const QString sessionId = u"s-"_s + suffix;
        const QString phaseId = u"p-"_s + suffix;
        const QString pauseId = u"pa-"_s + suffix;
        // Sessions apart in time, so they never overlap one another.
        const qlonglong base = n * 100000;
        QJsonObject started = session(base + 1000);
        ASSERT_EQ(
            backend()
                .applyChanges(
                    {change(u"machine_sessions"_s, sessionId, u"PUT"_s, started),
                     change(
                         u"machine_phases"_s, phaseId, u"PUT"_s,
                         {{u"session_id"_s, sessionId}, {u"phase"_s, u"boiling"_s}, {u"started_at"_s, base + 1000}})},
                    operatorToken)
                .status,
            200)
            << c.what;
        QJsonObject paused = pause;
        paused.insert(u"phase_id"_s, phaseId);
        paused.insert(u"paused_at"_s, base + 3000);
        const QJsonArray pauseList{change(u"phase_pauses"_s, pauseId, u"PUT"_s, paused)};
        // When the phase is ended, that change goes ahead of the session's end, so the phase
        // already has its own end time of base + 5000 when the session closes.
        QJsonArray endList;
        if (c.phaseEnded)
            endList.append(change(u"machine_phases"_s, phaseId, u"PATCH"_s, {{u"ended_at"_s, base + 5000}}));
        endList.append(change(u"machine_sessions"_s, sessionId, u"PATCH"_s, {{u"ended_at"_s, base + 6000}}));
        // The two lists go out as separate calls, like two devices, so the second meets a state in
        // which the first is already stored.
        const QList<QJsonArray> order = c.pauseFirst ? QList{pauseList, endList} : QList{endList, pauseList};
        for (const QJsonArray& list : order)
            ASSERT_EQ(backend().applyChanges(list, operatorToken).status, 200) << c.what;
        // No list ever sends resumed_at; the expected value can only come from the server closing
        // the pause.
        EXPECT_EQ(scalar(u"SELECT resumed_at FROM phase_pauses WHERE id = ?"_s, {pauseId}).toLongLong(),
                  base + c.resumedAt)
            << c.what;

        // Resending the pause is the delicate part: its PUT lacks resumed_at, and a plain
        // replacement would reopen a pause that the server had closed.
        const qlonglong ops = opCount();
        for (const QJsonArray& list : order)
            ASSERT_EQ(backend().applyChanges(list, operatorToken).status, 200) << c.what;
        EXPECT_EQ(opCount(), ops) << c.what;
    }
}

TEST_F(ApplyChangesTest, TenThousandSessionsOnOneMachineTakeLinearTimeAndHoldNoReaderUp) {
    // Calls of the largest size, each session after the last on one machine: the overlap check must not
    // read the machine's whole history for every one of them.
    // Meanwhile another device checks its access: token checks and reads do not wait for the writer.
    std::atomic<bool> writing = true;
    // In milliseconds. Only the reader thread updates it, and the main thread looks at it after
    // the join.
    std::atomic<qint64> slowestRead = 0;
    std::thread reader([&] {
        // The thread gets its own client, so its requests do not go through the one the main
        // thread is writing with.
        Backend other(server_.port());
        while (writing) {
            QElapsedTimer read;
            read.start();
            EXPECT_EQ(other.rpc("my_access", {}, manager_).status, 200);
            slowestRead = std::max<qint64>(slowestRead, read.elapsed());
        }
    });
    QElapsedTimer timer;
    timer.start();
    // Five calls of 2000, the largest size accepted, make the ten thousand sessions.
    for (int call = 0; call < 5; ++call) {
        QJsonArray list;
        for (int i = 0; i < 2000; ++i) {
            // Numbers the sessions on across calls: the last of call 0 starts at 1999000 and ends
            // at 1999500, and the first of call 1 starts at 2000000. The end at start + 500 leaves
            // a gap; without it each session would overlap the ones before.
            const qint64 start = (qint64(call) * 2000 + i) * 1000;
            QJsonObject data = session(start);
            data.insert(u"ended_at"_s, start + 500);
            list.append(change(u"machine_sessions"_s, u"s-"_s + QString::number(call) + u'-' + QString::number(i),
                               u"PUT"_s, data));
        }
        const Answer answer = backend().applyChanges(list, manager_);
        // Quotes only the start of the body, to keep a failure message readable.
        ASSERT_EQ(answer.status, 200) << answer.body.left(300).toStdString();
    }
    // Must come before the join, because the reader loops until it sees this flag and the join
    // would otherwise wait forever.
    writing = false;
    reader.join();
    // Allows 20 seconds for ten thousand sessions, about 2 ms each. The limit is generous for
    // linear work, while a check that rereads a growing history slows down with every call.
    EXPECT_LT(timer.elapsed(), 20000);
    // Applies to the slowest single read, not the average, so one read held up behind a long write
    // is enough to fail.
    EXPECT_LT(slowestRead, 500);
    // Only this test's sessions: the demo plant keeps one flagged pair of its own.
    EXPECT_EQ(
        scalar(u"SELECT COUNT(*) FROM machine_sessions WHERE conflict_status = 'flagged' AND id LIKE 's-%'"_s).toInt(),
        0);
}

// Mixes accepted and refused lists from many threads at once, to check that each caller gets the
// answer to its own list and that undoing one leaves its neighbours alone.
TEST_F(ApplyChangesTest, ConcurrentCallsCommittedTogetherKeepTheirOwnOutcomes) {
    // Calls that arrive together share a commit; a refused one must still undo only its own writes.
    constexpr int kCalls = 40;
    // Sized up front so that each thread writes its own element; the vector does not grow while
    // they run, and no lock is needed.
    std::vector<int> statuses(kCalls);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCalls; ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; the rest is captured by reference and outlives the threads through the join below.
        callers.emplace_back([&, i] {
            Backend client(server_.port());
            const QString id = u"c-"_s + QString::number(i);
            QJsonObject data = session(1000 + i * 1000);
            // Call 0 covers 1000 to 1500 and call 1 covers 2000 to 2500, so the outcome does not
            // depend on the order in which the calls arrive.
            data.insert(u"ended_at"_s, 1500 + i * 1000);  // apart from the others: nothing gets flagged
            QJsonArray list{change(u"machine_sessions"_s, id, u"PUT"_s, data)};
            // Every other call ends with a phase of a session that does not exist: the database refuses it.
            if (i % 2)
                list.append(
                    change(u"machine_phases"_s, u"p-"_s + id, u"PUT"_s,
                           {{u"session_id"_s, u"missing"_s}, {u"phase"_s, u"boiling"_s}, {u"started_at"_s, 1}}));
            statuses[size_t(i)] = client.applyChanges(list, manager_).status;
        });
    }
    // Every status has to be written before it is read, so the checks start after the last join.
    for (std::thread& caller : callers) caller.join();
    for (int i = 0; i < kCalls; ++i) {
        const QString id = u"c-"_s + QString::number(i);
        // Odd calls name a missing session and get 409, even ones 200. A mix-up between calls
        // sharing a commit would show as a status on the wrong index.
        EXPECT_EQ(statuses[size_t(i)], i % 2 ? 409 : 200) << i;
        // In a refused call the session came first and was valid on its own, so finding none
        // proves that it was undone along with the phase.
        EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM machine_sessions WHERE id = ?"_s, {id}).toInt(), i % 2 ? 0 : 1) << i;
        // The log must agree with the table: one entry for an accepted session and none for a
        // refused one, which would otherwise tell devices of a row that does not exist.
        EXPECT_EQ(scalar(u"SELECT COUNT(*) FROM sync_ops WHERE row_id = ?"_s, {id}).toInt(), i % 2 ? 0 : 1) << i;
    }
}

}  // namespace
}  // namespace tarvesk::test
