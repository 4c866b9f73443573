// The hosted backend bundle on a real PostgreSQL 15 started here, against the local backend: the same
// plant in both, the same calls, the same outcomes.

#include "backend/testing/api_session.h"
#include "backend/testing/pg_cluster.h"
#include "backend/testing/pg_connection.h"
#include "backend/testing/plant_copy.h"
#include "backend/testing/grown_plant.h"
#include "server/sync_rules.h"
#include "tests/server/server_fixture.h"
#include "tests/support/photo_bytes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace tarvesk::test {
namespace {

using backend::ApiSession;
using backend::PgCluster;
using backend::PgConnection;
using backend::PgError;
using namespace Qt::Literals::StringLiterals;

QString sourceDir() { return qEnvironmentVariable("TARVESK_SOURCE_DIR"); }

// QJsonDocument takes an array or an object at its top, not a bare value, so the value is wrapped
// in an array and the two brackets are cut off again. The string a becomes ["a"], and mid(1) with
// chopped(1) leaves "a" with its quotes.
QString json(const QJsonValue& value) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// The reverse of json(): the brackets are put around the text so that a bare string, number or
// null parses as well. Text that is not JSON gives an empty array, and first() of that is an
// undefined value, which equals no expected one.
QJsonValue parseJson(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(u"["_s.toUtf8() + text.toUtf8() + "]");
    return document.array().first();
}

// What a call of apply_changes gave: the number applied, or the refusal's SQLSTATE.
struct Outcome {
    // Stays at -1 for a refusal, so a refused call cannot compare equal to one that applied zero
    // changes.
    int applied = -1;
    QString code;
    // Compares the count and the code together, so a refusal with another SQLSTATE than the
    // expected one fails the test.
    bool operator==(const Outcome&) const = default;
};
Outcome applied(int n) { return {n, {}}; }
Outcome refused(const char* code) { return {-1, QString::fromLatin1(code)}; }
// GoogleTest finds this by argument lookup when an EXPECT_EQ of two outcomes fails. Without it the
// message would show the raw bytes of the struct instead of "applied 2" or "refused 42501".
void PrintTo(const Outcome& outcome, std::ostream* out) {
    if (outcome.code.isEmpty())
        *out << "applied " << outcome.applied;
    else
        *out << "refused " << outcome.code.toStdString();
}

// The program's one world: a PostgreSQL cluster with the bundle, and the local backend over the demo
// plant, whose rows are copied into the bundle's database so both start alike.
class World {
public:
    // The order of these steps matters. get() waits for the seeding thread and hands on its
    // exception if it threw. The rows are copied to PostgreSQL before the server process opens the
    // file, so both sides begin with the same plant. The sign-ins come last because they need the
    // running server.
    World() {
        file_ = seeded_.get();
        backend::copyPlant(file_, pg_);
        // A constructor cannot use the ASSERT macros, which return from the function, so failures
        // are thrown. The server's own output becomes the message.
        if (!server_.start({u"--db"_s, file_})) throw std::runtime_error(server_.output().toStdString());
        local_ = std::make_unique<Backend>(server_.port());
        // The ids are read from the local database and used on both sides: the copied plant has
        // the same user ids, which is what lets one name such as "operator" stand for a caller of
        // either backend.
        for (const QString& user : {u"manager"_s, u"supervisor"_s, u"operator"_s}) {
            tokens_.insert(user, local_->tokenOf(user));
            ids_.insert(user,
                        localScalar(u"SELECT id FROM auth_users WHERE email = ?"_s, {demoEmail(user)}).toString());
        }
    }

    PgCluster& cluster() { return cluster_; }
    PgConnection& pg() { return pg_; }
    QString userId(const QString& user) const { return ids_.value(user); }

    // Reads the local backend's file directly, through a connection of its own, while the server
    // process has it open. No row gives an invalid QVariant, which reads as an empty string or
    // zero in the callers, so a look-up that found nothing shows up later as an odd id.
    QVariant localScalar(const QString& sql, const QVariantList& args = {}) const {
        server::SqlDatabase db(file_);
        const QList<server::SqlRow> rows = db.query(sql, args);
        return rows.isEmpty() ? QVariant() : rows.first().value(0);
    }

    // The changes are pasted into the body as text and not parsed here, so a malformed argument
    // such as {"a":1} reaches the server exactly as the step wrote it. A status other than 200
    // becomes the refusal, with the code taken from the answer.
    Outcome localApply(const QString& user, const QString& changes) {
        const QByteArray body = "{\"changes\":" + changes.toUtf8() + "}";
        const Answer answer = local_->post("/rest/v1/rpc/apply_changes", body, tokens_.value(user));
        if (answer.status == 200) return applied(answer.object().value(u"applied"_s).toInt());
        return {-1, answer.code()};
    }

    // The hosted counterpart of localApply: the same change list goes as a jsonb parameter to the
    // SQL function, run as the signed-in user. PostgreSQL reports a refusal as an error, and its
    // SQLSTATE becomes the outcome's code, so the two results can be compared directly.
    Outcome hostedApply(const QString& user, const QString& changes) {
        try {
            const std::optional<QString> result = asUser(user, u"SELECT public.apply_changes($1::jsonb)"_s, {changes});
            return applied(parseJson(*result).toObject().value(u"applied"_s).toInt());
        } catch (const PgError& error) {
            return {-1, error.sqlState()};
        }
    }

    // An upload into the local backend's receipts bucket; true when it was stored.
    bool localUpload(const QString& user, const QString& path, const char* contentType, const QByteArray& body) const {
        httplib::Client client("127.0.0.1", server_.port());
        // The test cases send bodies of up to 8 MiB and one byte, so both waits are set to thirty
        // seconds.
        client.set_write_timeout(30);
        client.set_read_timeout(30);
        const httplib::Result result = client.Post(("/storage/v1/object/receipts/" + path).toStdString(), headers(user),
                                                   body.toStdString(), contentType);
        // The result converts to false when no HTTP answer came at all. That counts as not stored,
        // the same as a refusal by status.
        return result && result->status == 200;
    }
    int localDownloadStatus(const QString& user, const QString& path) const {
        httplib::Client client("127.0.0.1", server_.port());
        const httplib::Result result =
            client.Get(("/storage/v1/object/authenticated/receipts/" + path).toStdString(), headers(user));
        // Zero stands for no answer, so it cannot be mistaken for the 200 or 403 that the callers
        // expect.
        return result ? result->status : 0;
    }

    // Writes into the local database without going through the server's calls or its access rules.
    // The tests use it to put in values that a device may not send, such as a finished reading.
    void localWrite(const QString& sql, const QVariantList& args) const { server::SqlDatabase(file_).run(sql, args); }

    // The admin-users function of the local backend: the refusal's code, or empty when it was done.
    QString localAdmin(const QString& caller, const QJsonObject& body) {
        const Answer answer = local_->post("/functions/v1/admin-users", body, tokens_.value(caller));
        return answer.status == 200 ? QString() : answer.object().value(u"error"_s).toString();
    }
    // The same change on the bundle's profile side, with the role named by its id as the hosted function
    // sends it: the refusal's message, or empty when it was done.
    QString hostedAdmin(QJsonObject body) {
        // The tests name a role by its name, which is what the local function takes. Here it is
        // looked up and replaced by its id. take() removes the name from the object, and since the
        // body was passed by value the caller's copy still holds it for the next use.
        if (body.contains(u"role"_s))
            body.insert(u"role_id"_s,
                        *pg_.scalar(u"SELECT id FROM roles WHERE name = $1"_s, {body.take(u"role"_s).toString()}));
        try {
            api_.query(u"service_role"_s, {}, u"SELECT public.admin_account_change($1::jsonb)"_s, {json(body)});
            return {};
        } catch (const PgError& error) {
            // Reduces the database's error text to the bare message so that it equals the local
            // function's error field. A text that starts "ERROR:  last_manager" and goes on with
            // context lines becomes "last_manager": the first line is kept and the prefix removed.
            return QString::fromUtf8(error.what()).section(u'\n', 0, 0).remove(u"ERROR:  "_s);
        }
    }

    QJsonValue localAccess(const QString& user) { return local_->rpc("my_access", {}, tokens_.value(user)).json; }
    // A re-activated account's earlier sessions have ended on the local backend: it signs in afresh.
    void signInAgain(const QString& user) { tokens_.insert(user, local_->tokenOf(user)); }
    // Returns the array as my_access gave it. Comparing it with localAccess therefore checks the
    // order of the resources as well as their presence.
    QJsonValue hostedAccess(const QString& user) {
        return parseJson(*asUser(user, u"SELECT public.my_access()"_s, {}));
    }

    // One statement as the signed-in user, in a transaction of its own, as the platform runs a request.
    std::optional<QString> asUser(const QString& user, const QString& sql, const QStringList& params) {
        return asUserId(userId(user), sql, params);
    }
    // Takes a bare id instead of one of the three user names, so a test can call as someone who
    // has no profile or was added by the test itself.
    std::optional<QString> asUserId(const QString& uid, const QString& sql, const QStringList& params) {
        return api_.scalar(u"authenticated"_s, uid, sql, params);
    }
    // A request through the platform's REST layer, as any of its roles.
    ApiSession& api() { return api_; }
    QString token(const QString& user) const { return tokens_.value(user); }
    int localPort() const { return server_.port(); }

    // A row as JSON from each backend (null when there is none), without the server's own columns.
    QJsonValue localRow(const QString& table, const QString& id) const {
        // The columns come from the synced schema and not from the table, so a column the server
        // keeps for itself is left out. The id is not among definition->columns either, which is
        // why hostedRow takes it away on its side.
        const server::ServerSchema schema;
        const TableDefinition* definition = schema.table(table);
        server::SqlDatabase db(file_);
        const std::optional<server::SqlRow> row = db.queryOne(
            u"SELECT "_s + server::RowStore::columnList(*definition) + u" FROM "_s + table + u" WHERE id = ?"_s, {id});
        if (!row) return QJsonValue::Null;
        QJsonObject object;
        // A null column is stored as an explicit JSON null. to_jsonb on the hosted side writes
        // nulls the same way, and leaving the key out here would make two equal rows compare as
        // different.
        for (qsizetype i = 0; i < definition->columns.size(); ++i)
            object.insert(definition->columns.at(i).name, row->value(i).isNull()
                                                              ? QJsonValue(QJsonValue::Null)
                                                              : QJsonValue::fromVariant(row->value(i)));
        return object;
    }
    // Removes the id and in_history, which exists on the hosted side alone; what remains must
    // match localRow key by key. A column added to the bundle but not to the synced schema would
    // therefore show up as a difference in each row comparison.
    QJsonValue hostedRow(const QString& table, const QString& id) {
        const std::optional<QString> row = pg_.scalar(
            u"SELECT to_jsonb(t) - 'id' - 'in_history' FROM public."_s + table + u" t WHERE id = $1"_s, {id});
        return row ? parseJson(*row) : QJsonValue(QJsonValue::Null);
    }

private:
    httplib::Headers headers(const QString& user) const {
        return {{"apikey", kAnonKey}, {"Authorization", "Bearer " + tokens_.value(user).toStdString()}};
    }

    // Static, because it runs while the members are still being constructed. It creates and fills
    // the database before it returns the address, so the connection initialised from its result
    // finds the bundle loaded.
    static QString loadedPlant(PgCluster& cluster) {
        cluster.createBundleDatabase(u"plant"_s, sourceDir());
        return cluster.connectionString(u"plant"_s);
    }

    // The demo plant is seeded while the cluster starts.
    static QString seed(const QString& file) {
        // Runs on the thread that std::async starts, before the World exists in full, so it
        // touches nothing but the file it is given. An exception is kept in the future and comes
        // out of get() in the constructor.
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        server::Store store(file);
        server::DemoSeed::run(store, QString::fromLatin1(kDemoPassword));
        return file;
    }

    // Members are constructed in the order they are declared, and the ones below depend on it: the
    // directory before the seeding that writes into it, the cluster before the connections to it.
    // Destruction runs backwards, so the server process and the connections are gone before the
    // cluster, and the directory goes last.
    QTemporaryDir dir_;
    // Started as a member initialiser so that the seeding overlaps with the start of the cluster
    // on the next line. The destructor of a future from std::async waits for its task, so even
    // when the cluster fails to start the directory is not removed under the seeding thread.
    std::future<QString> seeded_ = std::async(std::launch::async, seed, dir_.filePath(u"server.sqlite"_s));
    PgCluster cluster_{u"plant"_s};
    // The connection for setting up and inspecting the plant, outside the API roles. Statements
    // through it show what is stored, while those through api_ show what a request may see.
    PgConnection pg_{loadedPlant(cluster_)};
    // Logs in as the API login and takes on the role and user of each request. It must come after
    // pg_, whose initialiser creates the database named here.
    ApiSession api_{cluster_.connectionString(u"plant"_s, QString::fromLatin1(PgCluster::kApiLogin))};
    QString file_;
    ServerProcess server_;
    std::unique_ptr<Backend> local_;
    QHash<QString, QString> tokens_;
    QHash<QString, QString> ids_;
};

// Holds the world in a pointer instead of a plain static object, so that TearDownTestSuite can
// destroy it at a chosen moment and not during static destruction.
std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> slot;
    return slot;
}
// Builds the world on first use. An exception from the constructor leaves the slot empty, so the
// next caller would try again from the start.
World& world() {
    if (!worldSlot()) worldSlot() = std::make_unique<World>();
    return *worldSlot();
}

// The tests share one world, and what a test changes is there for the next. They rely on running
// in the order written: GrantsAndAccessMatchTheLocalBackend expects the operator without trucks,
// and ApplyChangesGivesTheLocalBackendsOutcomes later grants them. A test that changes roles,
// profiles or grants has to put them back unless the later ones expect the change.
class HostedBackendTest : public ::testing::Test {
protected:
    // Builds the world before the first test, so a cluster or server that does not start is
    // reported for the suite and not as the fault of one test.
    static void SetUpTestSuite() { world(); }
    // Before the program's end, while Qt is still there to stop the processes.
    static void TearDownTestSuite() { worldSlot().reset(); }
    World& w() { return world(); }
    PgConnection& pg() { return world().pg(); }
};

// --- the tables ----------------------------------------------------------------------------------------

QString pgType(ColumnType type) {
    // Has no default branch, so a compiler that warns about unhandled enumerators points here when
    // a column type is added. Text leaves the switch and takes the return below it, which also
    // gives the function a value on every path.
    switch (type) {
    case ColumnType::Integer: return u"bigint"_s;
    case ColumnType::Real: return u"double precision"_s;
    case ColumnType::Text: break;
    }
    return u"text"_s;
}

TEST_F(HostedBackendTest, TablesAndIndexesAreTheSyncedSchemas) {
    const server::ServerSchema schema;
    QStringList synced;
    // The columns are compared as a list in attnum order, so a column in another position fails as
    // well as a missing one or one of another type. System columns have negative numbers, and
    // dropped ones remain in pg_attribute with a flag; the query leaves out both.
    for (const TableDefinition& table : schema.tables()) {
        synced.append(table.name);
        QStringList expected{u"id text"_s};
        for (const Column& column : table.columns) expected.append(column.name + u' ' + pgType(column.type));
        QStringList actual;
        for (const backend::PgRow& row :
             pg().query(u"SELECT a.attname || ' ' || format_type(a.atttypid, a.atttypmod) FROM pg_attribute a"
                        " WHERE a.attrelid = ('public.' || $1)::regclass AND a.attnum > 0 AND NOT a.attisdropped"
                        " AND a.attname <> 'in_history' ORDER BY a.attnum"_s,
                        {table.name}))
            actual.append(*row.first());
        EXPECT_EQ(actual, expected) << table.name.toStdString();
        for (const Index& index : table.indexes) {
            QStringList columns;
            for (const IndexedColumn& column : index.columns) columns.append(column.name);
            // An index is looked up under its table's name, an underscore and its own name. A
            // missing one ends the test, because the next line dereferences the definition.
            const std::optional<QString> definition =
                pg().scalar(u"SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' AND indexname = $1"_s,
                            {table.name + u'_' + index.name});
            ASSERT_TRUE(definition) << "missing index " << (table.name + u'_' + index.name).toStdString();
            // The definition has to end with the plain column list, for instance "(a, b)". A
            // descending column, an expression or a WHERE clause behind the list would make this
            // fail, and so would another column order.
            EXPECT_TRUE(definition->endsWith(u"("_s + columns.join(u", "_s) + u')')) << definition->toStdString();
        }
    }
    QStringList tables;
    for (const backend::PgRow& row :
         pg().query(u"SELECT tablename FROM pg_tables WHERE schemaname = 'public' AND tablename <> 'sync_gates'"_s))
        tables.append(*row.first());
    // The catalog query has no ORDER BY and the schema has its own order, so both lists are
    // sorted. The comparison then finds a missing table and an extra one alike.
    tables.sort();
    synced.sort();
    EXPECT_EQ(tables, synced) << "the bundle's public tables are the synced ones (and the sync gates)";
    EXPECT_TRUE(pg().scalar(u"SELECT indexdef FROM pg_indexes WHERE indexname = 'sync_gates_user'"_s)
                    .value_or(QString())
                    .endsWith(u"(user_id)"_s));
}

TEST_F(HostedBackendTest, SeedWritesTheRolesAndTheSchemaVersion) {
    w().cluster().createBundleDatabase(u"fresh"_s, sourceDir());
    // Connected before the second load on purpose of reading afterwards: the queries below see the
    // database as two loads left it, so doubled roles or settings would show in the results.
    PgConnection fresh(w().cluster().connectionString(u"fresh"_s));
    // Loading the bundle a second time over a seeded plant fails nowhere and adds nothing.
    ASSERT_NO_THROW(w().cluster().loadBundle(u"fresh"_s, sourceDir()));
    QStringList roles;
    for (const backend::PgRow& row : fresh.query(
             u"SELECT name || ':' || can_view_dashboard || can_view_trucks || can_view_stopwatch || can_export ||"
             " can_review_conflicts || can_manage || can_view_receipts FROM roles ORDER BY name"_s))
        roles.append(*row.first());
    // The seven digits are the flags in the order of the SELECT, because an integer joined to text
    // with || becomes its digit. operator:0010000 thus holds can_view_stopwatch alone, and
    // supervisor:1111100 lacks can_manage and can_view_receipts.
    EXPECT_EQ(roles, (QStringList{u"manager:1111111"_s, u"operator:0010000"_s, u"supervisor:1111100"_s}));
    // string_agg joins the values of all matching rows, so a second schema_version row from the
    // repeated load would read "12,12" and fail.
    EXPECT_EQ(fresh.scalar(u"SELECT string_agg(value, ',') FROM app_settings WHERE key = 'schema_version'"_s), u"12"_s);
}

// --- access --------------------------------------------------------------------------------------------

TEST_F(HostedBackendTest, GrantsAndAccessMatchTheLocalBackend) {
    // SQLite's group_concat joins rows in the order they reach it, so the subquery sorts them
    // first. PostgreSQL has the ORDER BY inside the aggregate. Both give one line of text, and a
    // missing, extra or different grant makes the lines differ.
    const QVariant localGrants = w().localScalar(
        u"SELECT group_concat(id || ' ' || user_id || ' ' || resource, ',') FROM"
        " (SELECT * FROM access_grants ORDER BY id)"_s);
    EXPECT_EQ(pg().scalar(u"SELECT string_agg(id || ' ' || user_id || ' ' || resource, ',' ORDER BY id)"
                          " FROM access_grants"_s),
              localGrants.toString());
    EXPECT_EQ(pg().scalar(u"SELECT string_agg(id || ' ' || display_name, ',' ORDER BY id) FROM public_profiles"_s),
              w().localScalar(u"SELECT group_concat(id || ' ' || display_name, ',') FROM"
                              " (SELECT * FROM public_profiles ORDER BY id)"_s)
                  .toString());
    for (const QString& user : {u"manager"_s, u"supervisor"_s, u"operator"_s})
        EXPECT_EQ(w().hostedAccess(user), w().localAccess(user)) << user.toStdString();
    // The loop before shows that the two backends agree, and this pins what they agree on. Without
    // a fixed value both could be wrong in the same way.
    EXPECT_EQ(w().hostedAccess(u"operator"_s), QJsonArray({u"core"_s, u"operations"_s}));
    // A caller without a profile has nothing.
    EXPECT_EQ(parseJson(*w().asUserId(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                      u"SELECT public.my_access()"_s, {})),
              QJsonArray());
}

// --- apply_changes: one table of calls, made on both backends in turn ---------------------------------

struct Step {
    // Shown through SCOPED_TRACE when an expectation fails. The steps run in one loop, so this
    // text is what tells which of them failed.
    const char* what;
    const char* user;
    QString changes;  // with ${name} placeholders
    Outcome expected;
    // A row both backends must hold alike afterwards, and the values it must have.
    QString table = {};
    // Names the row to compare after the call. With an empty table the step checks the outcome
    // alone.
    QString id = {};
    // With a table given and no values here, the row has to be absent on both sides. With values,
    // these are pinned and the remaining columns just have to be alike on the two backends.
    QJsonObject values = {};
};

// Builds one change as JSON text and not as an object, so that the lists can be joined as strings.
// The data key is present even for a DELETE, as an empty object.
QString change(const QString& table, const QString& id, const QString& op, const QJsonObject& data = {}) {
    return json(QJsonObject{{u"table"_s, table}, {u"id"_s, id}, {u"op"_s, op}, {u"data"_s, data}});
}
// Joins change texts without checking them. An empty list gives [], and the same change may stand
// in a list more than once, which the replay tests use.
QString list(const QStringList& changes) { return u"["_s + changes.join(u',') + u']'; }
// Takes the object by value, so the shared session it is called with keeps its own start time.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    object.insert(key, value);
    return object;
}

// Makes each step's call on both backends in turn: both must give the step's outcome and hold its row alike.
void expectSameOutcomes(const QList<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const QString user = QString::fromLatin1(step.user);
        // Both calls are made before anything is compared. A step that fails on one side has still
        // run on the other, so the steps after it begin from states as close as they can be.
        const Outcome local = world().localApply(user, step.changes);
        const Outcome hosted = world().hostedApply(user, step.changes);
        EXPECT_EQ(local, step.expected) << "local backend";
        EXPECT_EQ(hosted, step.expected) << "hosted bundle";
        if (step.table.isEmpty()) continue;
        const QJsonValue localValue = world().localRow(step.table, step.id);
        // Compares the whole row between the backends, including columns the step does not
        // mention. A trigger that writes something on one side and not on the other is found here
        // even when the outcome was right.
        EXPECT_EQ(world().hostedRow(step.table, step.id), localValue);
        EXPECT_EQ(localValue.isNull(), step.values.isEmpty()) << "the row is there when values are given";
        const QJsonObject localRow = localValue.toObject();
        // The pinned values are checked against the local row alone. The hosted one was compared
        // with it just above, so a value that is right here is right there too.
        for (auto it = step.values.begin(); it != step.values.end(); ++it)
            EXPECT_EQ(localRow.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(HostedBackendTest, ApplyChangesGivesTheLocalBackendsOutcomes) {
    // The ids are read from the local database and go into calls to both backends, which works
    // because the plant was copied with its ids.
    const QString machine = w().localScalar(u"SELECT id FROM machines WHERE code = 'C1'"_s).toString();
    // Picks a session the demo plant left flagged for overlap and without a decision. The review
    // steps below take it from flagged to resolved, so they need one nobody has decided on yet.
    const QString flagged = w().localScalar(
                                   u"SELECT id FROM machine_sessions WHERE conflict_status = 'flagged'"
                                   " AND conflict_reason = 'overlap' AND resolution IS NULL LIMIT 1"_s)
                                .toString();
    const QString flaggedWith =
        w().localRow(u"machine_sessions"_s, flagged).toObject().value(u"conflict_with"_s).toString();
    const QString status = w().localScalar(u"SELECT id FROM delivery_statuses WHERE is_initial = 1"_s).toString();
    const QString done = w().localScalar(u"SELECT id FROM delivery_statuses WHERE is_final = 1"_s).toString();
    const QString client = w().localScalar(u"SELECT id FROM clients ORDER BY sort_order LIMIT 1"_s).toString();
    const QString operatorRole = w().localScalar(u"SELECT id FROM roles WHERE name = 'operator'"_s).toString();
    const QString operatorId = w().userId(u"operator"_s);
    const QString managerId = w().userId(u"manager"_s);
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString truck = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // One session of an hour: 1767333600000 less 1767330000000 is 3,600,000 ms. The pause and the
    // overlapping session further down get times inside this hour, so changing either end changes
    // what those steps show.
    const QJsonObject newSession{{u"machine_id"_s, machine},
                                 {u"production_date"_s, u"2026-01-02"_s},
                                 {u"started_at"_s, qint64(1767330000000)},
                                 {u"ended_at"_s, qint64(1767333600000)},
                                 {u"conflict_status"_s, u"none"_s}};
    // The counter runs from 0 to 2000, which makes 2,001 changes, one more than a list may hold.
    // The list is refused whole, so none of these deletes takes effect.
    QStringList tooMany;
    for (int i = 0; i < 2001; ++i) tooMany.append(change(u"machines"_s, u"m"_s + QString::number(i), u"DELETE"_s));
    // Puts the truck in its initial status at the start of the hour. The next change sets the
    // final status an hour later, and sending both again must not add to the truck's history.
    const QString deliveryPut = change(u"deliveries"_s, truck, u"PUT"_s,
                                       {{u"client_id"_s, client},
                                        {u"scheduled_date"_s, u"2026-01-02"_s},
                                        {u"status_id"_s, status},
                                        {u"status_changed_at"_s, qint64(1767330000000)}});
    const QString deliveryDone = change(u"deliveries"_s, truck, u"PATCH"_s,
                                        {{u"status_id"_s, done}, {u"status_changed_at"_s, qint64(1767333600000)}});
    // Another device, offline, had set the same status earlier.
    const QString deliveryDoneEarlier = change(
        u"deliveries"_s, truck, u"PATCH"_s, {{u"status_id"_s, done}, {u"status_changed_at"_s, qint64(1767332000000)}});
    const QString phase = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString pause = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // The steps run from top to bottom and build on one another. The session has to exist before
    // its phase and pause, the flag is kept before the supervisor resolves it, and the operator's
    // replay comes after that decision. The pause is sent without an end and gets 1767333600000,
    // the end of its session. The overlapping session starts at 1767331000000, inside the first
    // one's hour.
    const QList<Step> steps = {
        // Refused whole, before anything is looked at: park (22023, 54000) or retry ("not writable").
        {"changes not a list", "manager", u"{\"a\":1}"_s, refused("22023")},
        {"2,001 changes", "manager", list(tooMany), refused("54000")},
        {"65-character id", "manager", list({change(u"machines"_s, QString(65, u'a'), u"PUT"_s)}), refused("22023")},
        {"control character in an id", "manager", list({change(u"machines"_s, u"a\nb"_s, u"PUT"_s)}), refused("22023")},
        {"unknown operation", "manager", list({change(u"machines"_s, u"x"_s, u"UPSERT"_s)}), refused("22023")},
        {"data names another id", "manager", list({change(u"machines"_s, u"x"_s, u"PUT"_s, {{u"id"_s, u"y"_s}})}),
         refused("22023")},
        {"unknown table", "manager", list({change(u"trucks_v2"_s, u"x"_s, u"PUT"_s)}), refused("P0001")},
        {"unknown column", "manager", list({change(u"machines"_s, u"x"_s, u"PUT"_s, {{u"colour"_s, 1}})}),
         refused("P0001")},
        {"text in an integer column", "manager",
         list({change(u"machines"_s, u"x"_s, u"PUT"_s, {{u"sort_order"_s, u"two"_s}})}), refused("22P02")},
        {"fraction in an integer column", "manager",
         list({change(u"machines"_s, u"x"_s, u"PUT"_s, {{u"sort_order"_s, 1.5}})}), refused("22P02")},
        // Rights.
        {"operator writes machines", "operator", list({change(u"machines"_s, u"x"_s, u"PUT"_s)}), refused("42501")},
        {"grants are the server's", "manager",
         list({change(u"access_grants"_s, u"g"_s, u"PUT"_s, {{u"user_id"_s, managerId}, {u"resource"_s, u"x"_s}})}),
         refused("42501")},
        {"profiles: only the display name", "manager",
         list({change(u"profiles"_s, operatorId, u"PATCH"_s, {{u"active"_s, 0}})}), refused("42501")},
        {"another user's device row", "operator",
         list({change(u"device_status"_s, u"d1"_s, u"PUT"_s, {{u"user_id"_s, managerId}})}), refused("42501")},
        {"own device row",
         "operator",
         list({change(u"device_status"_s, u"d2"_s, u"PUT"_s,
                      {{u"user_id"_s, operatorId}, {u"app_version"_s, u"1.2"_s}})}),
         applied(1),
         u"device_status"_s,
         u"d2"_s,
         {{u"user_id"_s, operatorId}, {u"app_version"_s, u"1.2"_s}}},
        // Guarded review columns: neutral values pass, a decision needs "review".
        {"operator starts a session with a neutral review column",
         "operator",
         list({change(u"machine_sessions"_s, session, u"PUT"_s, newSession)}),
         applied(1),
         u"machine_sessions"_s,
         session,
         {{u"conflict_status"_s, u"none"_s}, {u"resolution"_s, QJsonValue::Null}}},
        {"a pause made offline under a session ended elsewhere closes at its end",
         "operator",
         list(
             {change(
                  u"machine_phases"_s, phase, u"PUT"_s,
                  {{u"session_id"_s, session}, {u"phase"_s, u"boiling"_s}, {u"started_at"_s, qint64(1767330000000)}}),
              change(
                  u"phase_pauses"_s, pause, u"PUT"_s,
                  {{u"phase_id"_s, phase}, {u"paused_at"_s, qint64(1767331000000)}, {u"reason"_s, u"maintenance"_s}})}),
         applied(2),
         u"phase_pauses"_s,
         pause,
         {{u"resumed_at"_s, qint64(1767333600000)}}},
        {"operator sets a resolution", "operator",
         list({change(u"machine_sessions"_s, session, u"PATCH"_s, {{u"resolution"_s, u"mistake"_s}})}),
         refused("42501")},
        {"operator's neutral review columns over a server flag keep it",
         "operator",
         list({change(u"machine_sessions"_s, flagged, u"PATCH"_s,
                      {{u"conflict_status"_s, QJsonValue::Null}, {u"notes"_s, u"n"_s}})}),
         applied(1),
         u"machine_sessions"_s,
         flagged,
         {{u"conflict_status"_s, u"flagged"_s}, {u"conflict_with"_s, flaggedWith}, {u"notes"_s, u"n"_s}}},
        {"the reviewer's decision",
         "supervisor",
         list({change(u"machine_sessions"_s, flagged, u"PATCH"_s,
                      {{u"resolution"_s, u"keep"_s}, {u"conflict_status"_s, u"resolved"_s}})}),
         applied(1),
         u"machine_sessions"_s,
         flagged,
         {{u"resolution"_s, u"keep"_s}, {u"conflict_status"_s, u"resolved"_s}}},
        {"operator's replay over the reviewer's decision keeps it",
         "operator",
         list({change(u"machine_sessions"_s, flagged, u"PATCH"_s,
                      {{u"conflict_status"_s, u"none"_s}, {u"resolution"_s, QJsonValue::Null}, {u"notes"_s, u"n"_s}})}),
         applied(1),
         u"machine_sessions"_s,
         flagged,
         {{u"resolution"_s, u"keep"_s}, {u"conflict_status"_s, u"resolved"_s}, {u"notes"_s, u"n"_s}}},
        {"an overlapping session is flagged", "operator",
         list({change(u"machine_sessions"_s, u"overlap-"_s + session, u"PUT"_s,
                      with(newSession, u"started_at"_s, qint64(1767331000000)))}),
         applied(1)},
        // Constraints park the change.
        {"a second live schema_version", "manager",
         list({change(u"app_settings"_s, u"dup"_s, u"PUT"_s, {{u"key"_s, u"schema_version"_s}, {u"value"_s, 13}})}),
         refused("23505")},
        {"a target of no machine", "manager",
         list({change(u"machine_targets"_s, u"t1"_s, u"PUT"_s, {{u"machine_id"_s, u"nope"_s}})}), refused("23503")},
        {"a session without its start", "operator",
         list({change(u"machine_sessions"_s, u"s-x"_s, u"PUT"_s,
                      {{u"machine_id"_s, machine}, {u"production_date"_s, u"2026-01-02"_s}})}),
         refused("23502")},
        // Trucks and their events; a replayed list changes nothing.
        {"a truck and its status",
         "supervisor",
         list({deliveryPut, deliveryDone}),
         applied(2),
         u"deliveries"_s,
         truck,
         {{u"status_id"_s, done}}},
        {"the same list again",
         "supervisor",
         list({deliveryPut, deliveryDone}),
         applied(2),
         u"deliveries"_s,
         truck,
         {{u"status_id"_s, done}}},
        {"the same status set again, earlier, by another device",
         "manager",
         list({deliveryDoneEarlier}),
         applied(1),
         u"deliveries"_s,
         truck,
         {{u"status_id"_s, done}, {u"status_changed_at"_s, qint64(1767332000000)}}},
        {"a setting's JSON value",
         "manager",
         list({change(u"app_settings"_s, u"week"_s, u"PUT"_s,
                      {{u"key"_s, u"week_start"_s}, {u"value"_s, u"friday"_s}})}),
         applied(1),
         u"app_settings"_s,
         u"week"_s,
         {{u"value"_s, u"\"friday\""_s}}},
        {"a setting's JSON object",
         "manager",
         list({change(u"app_settings"_s, u"shifts"_s, u"PUT"_s,
                      {{u"key"_s, u"shifts"_s},
                       {u"value"_s, QJsonObject{{u"night"_s, QJsonArray{22, 6}}, {u"day"_s, u"07: 15"_s}}}})}),
         applied(1),
         u"app_settings"_s,
         u"shifts"_s,
         {{u"value"_s, u"{\"day\":\"07: 15\",\"night\":[22,6]}"_s}}},
        {"a PATCH of a row that is not there", "manager",
         list({change(u"machines"_s, u"never"_s, u"PATCH"_s, {{u"code"_s, u"X"_s}})}), applied(1), u"machines"_s,
         u"never"_s},
        {"a role made and deleted (no soft delete)", "manager",
         list({change(u"roles"_s, u"temp-role"_s, u"PUT"_s, {{u"name"_s, u"temp"_s}}),
               change(u"roles"_s, u"temp-role"_s, u"DELETE"_s)}),
         applied(2), u"roles"_s, u"temp-role"_s},
        {"64-character id, soft delete", "manager",
         list({change(u"machines"_s, QString(64, u'b'), u"PUT"_s, {{u"code"_s, u"C64"_s}}),
               change(u"machines"_s, QString(64, u'b'), u"DELETE"_s)}),
         applied(2)},
        {"display name",
         "manager",
         list({change(u"profiles"_s, operatorId, u"PATCH"_s, {{u"display_name"_s, u"مشغل ١"_s}})}),
         applied(1),
         u"public_profiles"_s,
         operatorId,
         {{u"display_name"_s, u"مشغل ١"_s}}},
        {"a role flag", "manager", list({change(u"roles"_s, operatorRole, u"PATCH"_s, {{u"can_view_trucks"_s, 1}})}),
         applied(1)},
    };

    expectSameOutcomes(steps);

    // The overlap was flagged alike, one event per status change in all, and the role's new flag reached
    // the holder's access.
    const QString overlapId = u"overlap-"_s + session;
    EXPECT_EQ(w().hostedRow(u"machine_sessions"_s, overlapId), w().localRow(u"machine_sessions"_s, overlapId));
    // The later session points at the one it runs into. It starts 1,000,000 ms after the other and
    // both end at the same moment.
    EXPECT_EQ(w().localRow(u"machine_sessions"_s, overlapId).toObject().value(u"conflict_with"_s).toString(), session);
    // The status set again is in the history too, after the first device's.
    const QString events = u"SELECT count(*) FROM delivery_events WHERE delivery_id = '"_s + truck + u'\'';
    // Five changes wrote this truck's status: the put and the final status, both sent twice, and
    // the earlier change from another device. Two events remain, one for the final status and one
    // for the other device's change. The replay added none.
    EXPECT_EQ(w().localScalar(events).toLongLong(), 2);
    EXPECT_EQ(pg().scalar(events), u"2"_s);
    const QString last = u"SELECT max(changed_at) FROM delivery_events WHERE delivery_id = '"_s + truck + u'\'';
    // The other device's change carries the time 1767332000000, earlier than the event already
    // there at 1767333600000. Its event is placed one millisecond after that one, so the history
    // stays in the order in which the changes arrived. The truck's own row keeps the time that was
    // sent.
    EXPECT_EQ(w().localScalar(last).toLongLong(), 1767333600001);
    EXPECT_EQ(pg().scalar(last), u"1767333600001"_s);
    EXPECT_EQ(w().hostedAccess(u"operator"_s), w().localAccess(u"operator"_s));
    // The role flag set in the last step adds trucks between core and operations, so the order of
    // the resources is fixed and not that in which they were granted.
    EXPECT_EQ(w().hostedAccess(u"operator"_s), QJsonArray({u"core"_s, u"trucks"_s, u"operations"_s}));
    const QString softDeleted = QString(64, u'b');
    // Deleting a machine keeps its row and sets deleted_at, whereas the role in the steps above is
    // gone after its DELETE.
    EXPECT_FALSE(w().hostedRow(u"machines"_s, softDeleted).toObject().value(u"deleted_at"_s).isNull());
}

TEST_F(HostedBackendTest, AReplayedListChangesNothing) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString put = change(u"clients"_s, id, u"PUT"_s, {{u"name_ar"_s, u"عميل"_s}, {u"active"_s, 1}});
    // Sends the number as text. Digits are taken for an integer column, while the word "two" in
    // the earlier test is refused with 22P02.
    const QString patch = change(u"clients"_s, id, u"PATCH"_s, {{u"sort_order"_s, u"7"_s}});
    const QString remove = change(u"clients"_s, id, u"DELETE"_s);
    // xmin is the transaction that wrote the current version of a row. An UPDATE makes a new
    // version even when it sets the same values, so an unchanged xmin shows that the row was not
    // written again, which a comparison of the columns could not show.
    const auto version = [&] { return pg().scalar(u"SELECT xmin::text FROM clients WHERE id = $1"_s, {id}); };
    const auto row = [&] { return w().hostedRow(u"clients"_s, id); };

    ASSERT_EQ(w().hostedApply(u"manager"_s, list({put})), applied(1));
    const std::optional<QString> written = version();
    // The replay still answers applied(1): the count is the number of changes accepted, not the
    // number of rows that were altered. A device can take it as done and drop the change from its
    // queue.
    ASSERT_EQ(w().hostedApply(u"manager"_s, list({put})), applied(1));
    EXPECT_EQ(version(), written) << "a row already as the change has it is not rewritten";

    // A row written several times in one call ends as it was, and a row revived and deleted again keeps
    // its deletion time.
    for (const QStringList& changes : {QStringList{put, patch}, QStringList{put, patch, remove}}) {
        // The answer counts the whole list, so put, patch and delete give 3 both times. In the
        // second round the put brings the deleted client back, the patch sets 7 again and the
        // delete removes it again, and the row must equal the first round's, deletion time
        // included.
        ASSERT_EQ(w().hostedApply(u"manager"_s, list(changes)), applied(int(changes.size())));
        const QJsonValue once = row();
        ASSERT_EQ(w().hostedApply(u"manager"_s, list(changes)), applied(int(changes.size())));
        EXPECT_EQ(row(), once);
    }
    EXPECT_FALSE(row().toObject().value(u"deleted_at"_s).isNull());
}

TEST_F(HostedBackendTest, TheLastManagerKeepsTheRightToManage) {
    const QString managerRole = w().localScalar(u"SELECT id FROM roles WHERE name = 'manager'"_s).toString();
    const QString operatorRole = w().localScalar(u"SELECT id FROM roles WHERE name = 'operator'"_s).toString();
    // Builds a change that gives a role the right to manage or takes it away. The steps below
    // combine it in different orders within one list.
    const auto manage = [](const QString& role, int value) {
        return change(u"roles"_s, role, u"PATCH"_s, {{u"can_manage"_s, value}});
    };
    // A refused list leaves nothing behind, so the first two steps expect can_manage still at 1.
    // The third takes the right away and gives it back; the check comes after the last change,
    // when a manager exists again, and both changes count as applied. Each step ends with the
    // roles as they were, so the next begins from the same state.
    expectSameOutcomes({
        {"the only managing role gives up the right",
         "manager",
         list({manage(managerRole, 0)}),
         refused("42501"),
         u"roles"_s,
         managerRole,
         {{u"can_manage"_s, 1}}},
        {"the only managing role deleted",
         "manager",
         list({change(u"roles"_s, managerRole, u"DELETE"_s)}),
         refused("42501"),
         u"roles"_s,
         managerRole,
         {{u"can_manage"_s, 1}}},
        // The rule holds for the list as a whole: a manager for a moment gone and back is no refusal.
        {"the right gone and back in one list",
         "manager",
         list({manage(managerRole, 0), manage(managerRole, 1)}),
         applied(2),
         u"roles"_s,
         managerRole,
         {{u"can_manage"_s, 1}}},
        // Another role taking the right first leaves a manager (the operator is active).
        {"another role holds the right meanwhile",
         "manager",
         list({manage(operatorRole, 1), manage(managerRole, 0), manage(managerRole, 1), manage(operatorRole, 0)}),
         applied(4),
         u"roles"_s,
         operatorRole,
         {{u"can_manage"_s, 0}}},
    });

    // The admin-users function's account changes: the local function, and the bundle's profile side
    // that the hosted function calls with the platform's service role. A suspended account counts as no
    // manager in both (the local backend looks at the sign-in ban as well, which moves with it).
    const QString manager = w().userId(u"manager"_s);
    const QString operatorId = w().userId(u"operator"_s);
    // Builds the body with the role's name for the local function. hostedAdmin turns the name into
    // an id, so one body serves both backends.
    const auto setRole = [](const QString& user, const char* role) {
        return QJsonObject{{u"action"_s, u"set_role"_s}, {u"user_id"_s, user}, {u"role"_s, QString::fromLatin1(role)}};
    };
    const auto setActive = [](const QString& user, bool active) {
        return QJsonObject{{u"action"_s, u"set_active"_s}, {u"user_id"_s, user}, {u"active"_s, active}};
    };
    struct AccountChange {
        const char* what;
        const char* caller;
        QJsonObject body;
        // Empty when the change is to be made. Both admin helpers return an empty string for
        // success, so this field is compared with their result without a special case.
        QString refusal;
    };
    // A chain in which each change starts from the state the one before left. When the first
    // manager is suspended, the operator is the one active manager, so giving up the role is
    // refused with last_manager. After the first one is active again, the same change goes
    // through, and the plant ends as it began.
    const QList<AccountChange> accountChanges = {
        {"the only manager takes another role", "manager", setRole(manager, "operator"), u"last_manager"_s},
        {"a second manager", "manager", setRole(operatorId, "manager"), {}},
        {"the first one suspended by the second", "operator", setActive(manager, false), {}},
        {"the second leaves only a suspended manager", "operator", setRole(operatorId, "operator"), u"last_manager"_s},
        {"the first one back", "operator", setActive(manager, true), {}},
        {"the second steps down", "operator", setRole(operatorId, "operator"), {}},
    };
    for (const AccountChange& account : accountChanges) {
        SCOPED_TRACE(account.what);
        EXPECT_EQ(w().localAdmin(QString::fromLatin1(account.caller), account.body), account.refusal) << "local";
        EXPECT_EQ(w().hostedAdmin(account.body), account.refusal) << "hosted";
        // True for the one change that activates an account again. A body without the key gives an
        // undefined value, which is not equal to true. The access check right below needs a token
        // that works, so the sign-in has to come before it.
        if (account.body.value(u"active"_s) == QJsonValue(true)) w().signInAgain(u"manager"_s);
        // Checked for both users after each change, refused ones included, so a refusal that had
        // already altered a grant on one backend would be seen.
        for (const QString& user : {u"manager"_s, u"operator"_s})
            EXPECT_EQ(w().hostedAccess(user), w().localAccess(user)) << user.toStdString();
    }
    EXPECT_EQ(w().hostedAccess(u"manager"_s).toArray().first(), u"core"_s);
}

TEST_F(HostedBackendTest, ReceiptImageRowsFollowThePhotoRules) {
    const QString uid = w().userId(u"manager"_s);
    const QString image = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The path a photo has to have: the uploader's id as the folder and the image's own id as the
    // file name. The refused steps change one of the two parts at a time.
    const QString path = uid + u'/' + image + u".jpg"_s;
    // Fixes the table and the id, so the steps differ in their data alone. The refusals come
    // before the first accepted put, which means that they are tested on an image that has no row
    // yet.
    const auto put = [&](const QJsonObject& data) {
        return list({change(u"receipt_images"_s, image, u"PUT"_s, data)});
    };
    // The device may set the reading status to pending, which asks for a reading, but not to done,
    // and it may not write a result. The put at the end creates the row that the rest of the test
    // works on.
    expectSameOutcomes({
        {"an id that is no UUID", "manager", list({change(u"receipt_images"_s, u"not-a-uuid"_s, u"PUT"_s)}),
         refused("22023"), u"receipt_images"_s, u"not-a-uuid"_s},
        {"another folder", "manager", put({{u"storage_path"_s, u"someone/"_s + image + u".jpg"_s}}), refused("42501")},
        {"a thumbnail of another photo", "manager",
         put({{u"thumbnail_storage_path"_s,
               uid + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u"_t.jpg"_s}}),
         refused("42501")},
        {"a reading result", "manager", put({{u"ocr_result"_s, u"{}"_s}}), refused("42501")},
        {"a reading status of the backend's", "manager", put({{u"ocr_status"_s, u"done"_s}}), refused("42501")},
        {"the writer's own photo",
         "manager",
         put({{u"storage_path"_s, path}, {u"ocr_status"_s, u"pending"_s}}),
         applied(1),
         u"receipt_images"_s,
         image,
         {{u"storage_path"_s, path}, {u"ocr_status"_s, u"pending"_s}}},
    });

    // What the reader wrote stays through a device's PUT that leaves it out; the operator has no finance.
    const QString read = u"UPDATE receipt_images SET ocr_status = 'done', ocr_result = '{\"amount\":5}' WHERE id = "_s;
    // One statement text serves both databases, with the placeholder added here: SQLite takes a
    // question mark and PostgreSQL a numbered parameter. Both writes are needed, or the row
    // comparison in the next steps would fail.
    w().localWrite(read + u'?', {image});
    pg().query(read + u"$1"_s, {image});
    // The same status "done" that was refused for the new photo is accepted here, because it
    // equals what the row holds and so changes nothing. Asking for another reading sets the status
    // back to pending and leaves the old result in place.
    expectSameOutcomes({
        {"a PUT that leaves the reading out",
         "manager",
         put({{u"storage_path"_s, path}}),
         applied(1),
         u"receipt_images"_s,
         image,
         {{u"ocr_status"_s, u"done"_s}, {u"ocr_result"_s, u"{\"amount\":5}"_s}}},
        {"a PUT that sends the reading back unchanged",
         "manager",
         put({{u"storage_path"_s, path}, {u"ocr_status"_s, u"done"_s}, {u"ocr_result"_s, u"{\"amount\":5}"_s}}),
         applied(1),
         u"receipt_images"_s,
         image,
         {{u"ocr_status"_s, u"done"_s}}},
        {"a device asks for another reading",
         "manager",
         list({change(u"receipt_images"_s, image, u"PATCH"_s, {{u"ocr_status"_s, u"pending"_s}})}),
         applied(1),
         u"receipt_images"_s,
         image,
         {{u"ocr_status"_s, u"pending"_s}, {u"ocr_result"_s, u"{\"amount\":5}"_s}}},
        {"no finance", "operator",
         list({change(u"receipt_images"_s, image, u"PATCH"_s, {{u"upload_status"_s, u"x"_s}})}), refused("42501")},
    });

    // The read-receipt function's writes, as the platform's service role makes them: one start at a time.
    const QString start =
        u"UPDATE receipt_images SET ocr_status = 'processing', ocr_error = NULL WHERE id = $1"
        " AND (ocr_status IS NULL OR ocr_status <> 'processing') RETURNING 'started'"_s;
    // Runs on the hosted side alone, as a role without a user id. From here on this photo's status
    // differs between the two backends, so later steps must not compare its row.
    const auto asService = [&](const QString& sql) { return w().api().scalar(u"service_role"_s, {}, sql, {image}); };
    // The UPDATE carries its own condition and returns a row just when it changed one. The first
    // call moves the status to processing and gets "started"; the second finds it processing,
    // matches nothing and gets no value. A caller can thus tell whether the start was its own,
    // without a separate read.
    EXPECT_EQ(asService(start), u"started"_s);
    EXPECT_EQ(asService(start), std::nullopt);
    // Leaves processing for failed, which meets the condition of the start statement again, so a
    // failed reading can be started another time.
    EXPECT_EQ(asService(u"UPDATE receipt_images SET ocr_status = 'failed', ocr_error = 'ai_not_configured: off'"
                        " WHERE id = $1 RETURNING ocr_status"_s),
              u"failed"_s);
}

// --- row-level security and storage --------------------------------------------------------------------

TEST_F(HostedBackendTest, ReadsFollowTheUsersResources) {
    const QString plan = *pg().scalar(u"SELECT id FROM client_plans LIMIT 1"_s);
    const QString delivery = *pg().scalar(u"SELECT id FROM deliveries LIMIT 1"_s);
    // Makes sure that a price exists for a known plan and delivery. With an empty table the
    // manager would see "f" too, and the difference between the users would show nothing.
    pg().query(u"INSERT INTO plan_prices (id, price_per_ton) VALUES ($1, 10) ON CONFLICT DO NOTHING"_s, {plan});
    pg().query(u"INSERT INTO delivery_prices (id, price_per_ton) VALUES ($1, 10) ON CONFLICT DO NOTHING"_s, {delivery});
    pg().exec(u"INSERT INTO expenses_receipts (id, amount) VALUES ('r1', 5) ON CONFLICT DO NOTHING"_s);
    const QString suspended = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The suspended user gets the manager role on purpose. With a weaker role, an empty result
    // could come from the role, while here it can only come from active being 0.
    pg().query(
        u"INSERT INTO profiles (id, username, role_id, active) SELECT $1, 'gone', id, 0 FROM roles"
        " WHERE name = 'manager'"_s,
        {suspended});

    // The expected values are the letters t and f, as PostgreSQL prints a boolean. The three
    // columns are the same query run by three callers.
    struct Read {
        const char* sql;
        const char* manager;
        const char* operatorSees;
        const char* suspendedSees;
    };
    const QString operatorId = w().userId(u"operator"_s);
    // The query on the grants needs both of its halves. bool_and shows that no foreign grant is
    // visible, and the count shows that at least one row is, since an empty result would prove
    // nothing about whose rows they are.
    const QList<Read> reads = {
        {"SELECT count(*) > 0 FROM plan_prices", "t", "f", "f"},
        {"SELECT count(*) > 0 FROM delivery_prices", "t", "f", "f"},
        {"SELECT count(*) > 0 FROM expenses_receipts", "t", "f", "f"},
        {"SELECT count(*) > 0 FROM machine_sessions", "t", "t", "f"},
        {"SELECT count(*) > 0 FROM app_settings WHERE key = 'schema_version'", "t", "t", "t"},
        {"SELECT bool_and(user_id = auth.uid()::text) AND count(*) > 0 FROM access_grants", "t", "t", "t"},
    };
    for (const Read& read : reads) {
        const QString sql = QString::fromLatin1(read.sql);
        EXPECT_EQ(w().asUser(u"manager"_s, sql, {}), QString::fromLatin1(read.manager)) << read.sql;
        EXPECT_EQ(w().asUser(u"operator"_s, sql, {}), QString::fromLatin1(read.operatorSees)) << read.sql;
        // A query result of NULL arrives as an empty optional and is read as "f", so a caller who
        // sees nothing compares the same way in either form.
        EXPECT_EQ(w().asUserId(suspended, sql, {}).value_or(u"f"_s), QString::fromLatin1(read.suspendedSees))
            << read.sql;
    }
    // No direct writes, not even for a manager, and the sync gates are the sync service's alone.
    for (const char* write : {"INSERT INTO machines (id) VALUES ('direct')", "UPDATE machines SET code = 'x'",
                              "DELETE FROM access_grants", "SELECT count(*) FROM sync_gates"}) {
        try {
            // Run as the manager, who has the widest rights of the three users, so a refusal here
            // is not due to a weak role. 42501 is PostgreSQL's code for insufficient privilege.
            w().asUser(u"manager"_s, QString::fromLatin1(write), {});
            ADD_FAILURE() << write << " was allowed";
        } catch (const PgError& error) {
            EXPECT_EQ(error.sqlState(), u"42501"_s) << write;
        }
    }
    // The refused statements included a delete of the grants. The manager's access still starts
    // with core, so none of it took effect.
    EXPECT_EQ(w().hostedAccess(u"manager"_s).toArray().first(), u"core"_s);
    EXPECT_EQ(parseJson(*w().asUserId(suspended, u"SELECT public.my_access()"_s, {})).toArray().contains(u"core"_s),
              false);
}

// The access checks of the row rules run once a statement (an init plan), not once a row.
TEST_F(HostedBackendTest, RowRulesCheckAccessOnceAStatement) {
    for (const char* table : {"machine_sessions", "delivery_prices", "access_grants", "storage.objects"}) {
        // EXPLAIN plans the statement with the rules of the signed-in role applied, without
        // running it. The rows of the plan are joined into one text for the two searches below.
        const QList<backend::PgRow> plan = w().api().query(u"authenticated"_s, w().userId(u"manager"_s),
                                                           u"EXPLAIN SELECT * FROM "_s + QString::fromLatin1(table));
        QStringList lines;
        for (const backend::PgRow& row : plan) lines.append(row.first().value_or(QString()));
        const QString text = lines.join(u'\n');
        // A check written as a scalar subquery that does not depend on the row is planned as an
        // InitPlan and evaluated once. Called directly in a rule, the function would stand by name
        // in a filter and run for each row scanned. The name must therefore be absent from the
        // text and the InitPlan present.
        EXPECT_TRUE(text.contains(u"InitPlan"_s)) << table << ":\n" << text.toStdString();
        EXPECT_FALSE(text.contains(u"has_resource"_s)) << table << ":\n" << text.toStdString();
    }
}

TEST_F(HostedBackendTest, ReceiptPhotosGoIntoTheUploadersFolderOnly) {
    const QString manager = w().userId(u"manager"_s);
    const QString operatorId = w().userId(u"operator"_s);
    // Makes a new random file name at each call, so that two cases cannot collide on a path by
    // accident. The one repeated path in the table is the shared variable below.
    const auto photo = [](const QString& folder, const char* suffix = ".jpg") {
        return folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QString::fromLatin1(suffix);
    };
    // Used three times: for the first upload, for its thumbnail's name and for the repeated
    // upload. The download checks at the end read the same photo.
    const QString own = photo(manager);
    // The length is given so that the bytes are taken as they are. FF D8 opens a JPEG file and the
    // PNG bytes open a PNG signature, which is enough for a check that looks at the start of the
    // body.
    const QByteArray jpeg("\xff\xd8\xff\xe0", 4);
    const QByteArray png("\x89PNG", 4);
    struct Upload {
        const char* what;
        const char* user;
        QString path;
        const char* contentType;
        QByteArray magic;
        qsizetype size;
        bool stored;
    };
    // The size limit is tested on both sides: 8 × 1024 × 1024 is 8,388,608 bytes, which is stored,
    // and one byte more is not. The repeated photo has another size than the first, so it is a
    // real attempt to replace it and not the same body again.
    const QList<Upload> uploads = {
        {"own folder", "manager", own, "image/jpeg", jpeg, 1000, true},
        {"thumbnail", "manager", QString(own).replace(u".jpg"_s, u"_t.jpg"_s), "image/jpeg", jpeg, 1000, true},
        {"the same photo again", "manager", own, "image/jpeg", jpeg, 2000, false},
        {"another user's folder", "manager", photo(operatorId), "image/jpeg", jpeg, 1000, false},
        {"not a photo path", "manager", manager + u"/notes.txt"_s, "image/jpeg", jpeg, 1000, false},
        {"not JPEG", "manager", photo(manager), "image/png", png, 1000, false},
        {"8 MiB", "manager", photo(manager), "image/jpeg", jpeg, 8388608, true},
        {"over 8 MiB", "manager", photo(manager), "image/jpeg", jpeg, 8388609, false},
        {"without module_finance", "operator", photo(operatorId), "image/jpeg", jpeg, 1000, false},
    };
    const QString insert =
        u"INSERT INTO storage.objects (bucket_id, name, metadata) VALUES ('receipts', $1, $2::jsonb)"
        " RETURNING 'stored'"_s;
    for (const Upload& upload : uploads) {
        SCOPED_TRACE(upload.what);
        const QString user = QString::fromLatin1(upload.user);
        // The local bucket looks into the body; the hosted one sees only the metadata.
        const QByteArray body = upload.magic == jpeg ? jpegOfSize(upload.size)
                                                     : upload.magic + QByteArray(upload.size - upload.magic.size(), 'x');
        // Both backends are judged by the same field. The local one receives a real upload over
        // HTTP, with a body of exactly the stated size: for the PNG case that is the 4 bytes of
        // the signature and 996 filler bytes.
        EXPECT_EQ(w().localUpload(user, upload.path, upload.contentType, body), upload.stored) << "local";
        // The hosted storage rules see a type and a size in the object's metadata and not the
        // body. The insert below imitates the row that an upload would write, with the values from
        // the table.
        const QString metadata = json(
            QJsonObject{{u"mimetype"_s, QString::fromLatin1(upload.contentType)}, {u"size"_s, qint64(upload.size)}});
        // The insert either returns "stored" or throws, and each path has its own check of the
        // expected result. A case that should be refused but succeeds fails in the try part, and
        // the opposite fails in the catch part.
        try {
            EXPECT_EQ(w().asUser(user, insert, {upload.path, metadata}), u"stored"_s);
            EXPECT_TRUE(upload.stored) << "hosted";
        } catch (const PgError& error) {
            EXPECT_FALSE(upload.stored) << "hosted: " << error.what();
            // A row-level refusal, or the one stored object a path may have.
            EXPECT_TRUE(error.sqlState() == u"42501"_s || error.sqlState() == u"23505"_s) << error.what();
        }
    }
    // The photo was stored by the manager. The local backend answers the operator with 403, while
    // the hosted one hides the row, so the same query counts 1 for the manager and 0 for the
    // operator without an error.
    EXPECT_EQ(w().localDownloadStatus(u"manager"_s, own), 200);
    EXPECT_EQ(w().localDownloadStatus(u"operator"_s, own), 403);
    const QString count = u"SELECT count(*)::text FROM storage.objects WHERE name = $1"_s;
    EXPECT_EQ(w().asUser(u"manager"_s, count, {own}), u"1"_s);
    EXPECT_EQ(w().asUser(u"operator"_s, count, {own}), u"0"_s);
    // Never updated or deleted: no rule lets a row be touched.
    EXPECT_EQ(w().asUser(u"manager"_s,
                         u"WITH d AS (DELETE FROM storage.objects RETURNING 1) SELECT count(*)::text FROM d"_s, {}),
              u"0"_s);
    // Without a rule that permits it, row-level security makes an UPDATE or DELETE match no rows
    // instead of raising an error. The statement therefore succeeds, and the count of the rows it
    // returns is what shows that nothing was touched.
    EXPECT_EQ(
        w().asUser(
            u"manager"_s,
            u"WITH u AS (UPDATE storage.objects SET name = name || 'x' RETURNING 1) SELECT count(*)::text FROM u"_s,
            {}),
        u"0"_s);
}

// --- the history window --------------------------------------------------------------------------------

TEST_F(HostedBackendTest, TheDailyJobMovesRowsAcrossTheWindowAsTheLocalBackendPlacesThem) {
    const server::ServerSchema schema;
    const qint64 day = 86400000;
    const qint64 now = qint64(1767330000000);  // 2026-01-02
    // The window is 180 days of 86,400,000 ms, together 15,552,000,000, which puts the cutoff at
    // 1751778000000, on 2025-07-06. The rows below are placed around this value.
    const qint64 cutoff = now - 180 * day;
    const QString machine = *pg().scalar(u"SELECT id FROM machines LIMIT 1"_s);
    const QString client = *pg().scalar(u"SELECT id FROM clients LIMIT 1"_s);
    struct Row {
        QString table;
        QString id;
        QJsonObject values;
    };
    // No expected place is written here; check() asks the local backend's rules for it. The
    // sessions lie one millisecond before the cutoff, exactly on it and far after it. The
    // deliveries are a day to either side, plus one whose date is no date. The prices use the same
    // ids as two of the deliveries, one with an old time and one with none.
    const QList<Row> rows = {
        {u"machine_sessions"_s, u"w-old"_s, {{u"started_at"_s, cutoff - 1}}},
        {u"machine_sessions"_s, u"w-edge"_s, {{u"started_at"_s, cutoff}}},
        {u"machine_sessions"_s, u"w-new"_s, {{u"started_at"_s, now}}},
        {u"deliveries"_s,
         u"w-day-old"_s,
         {{u"scheduled_date"_s, QDateTime::fromMSecsSinceEpoch(cutoff - day, Qt::UTC).date().toString(Qt::ISODate)}}},
        {u"deliveries"_s,
         u"w-day-new"_s,
         {{u"scheduled_date"_s, QDateTime::fromMSecsSinceEpoch(cutoff + day, Qt::UTC).date().toString(Qt::ISODate)}}},
        {u"deliveries"_s, u"w-day-bad"_s, {{u"scheduled_date"_s, u"soon"_s}}},
        {u"delivery_prices"_s, u"w-day-old"_s, {{u"created_at"_s, cutoff - day}}},
        {u"delivery_prices"_s, u"w-day-new"_s, {{u"created_at"_s, QJsonValue::Null}}},
    };
    // One transaction around the inserts, on the same connection as the queries in it, so a failed
    // insert leaves none of the rows behind.
    pg().exec(u"BEGIN"_s);
    for (const Row& row : rows) {
        QJsonObject values = row.values;
        values.insert(u"id"_s, row.id);
        // These values fill in what a session or delivery needs besides its age. They go into the
        // copy and not into row.values, so the local rules below see just the columns listed in
        // the table.
        if (row.table == u"machine_sessions"_s) {
            values.insert(u"machine_id"_s, machine);
            values.insert(u"production_date"_s, u"2025-01-01"_s);
        }
        if (row.table == u"deliveries"_s) values.insert(u"client_id"_s, client);
        // jsonb_populate_record turns the JSON into a row of the table's type and converts each
        // value to its column. A key that is missing becomes NULL and does not take the column's
        // default, which matters when a required column is added.
        pg().query(u"INSERT INTO public."_s + row.table + u" SELECT * FROM jsonb_populate_record(NULL::public."_s +
                       row.table + u", $1::jsonb)"_s,
                   {json(values)});
    }
    pg().exec(u"COMMIT"_s);

    // Runs the job as if at the given moment and then compares each row's in_history with the
    // bucket the local rules give for the same cutoff. The moment is a parameter, so the rows need
    // not be changed to make them older or younger.
    const auto check = [&](qint64 at) {
        pg().query(u"SELECT app_private.apply_history_window($1::bigint)"_s, {QString::number(at)});
        for (const Row& row : rows) {
            const server::RowValues values = QJsonObject(row.values).toVariantMap();
            server::RowValues typed;
            // Numbers that come out of the JSON as doubles are turned into 64-bit integers, the
            // type the time columns have. Text and null values are passed on as they are.
            for (auto it = values.begin(); it != values.end(); ++it)
                typed.insert(it.key(), it.value().typeId() == QMetaType::Double
                                           ? QVariant(qlonglong(it.value().toDouble()))
                                           : it.value());
            // The local rules answer with a bucket name, the hosted table with a flag. A name that
            // contains "history" counts as true, and the cutoff is again 180 days before the
            // moment being checked.
            const QString bucket = server::SyncRules::place(*schema.table(row.table), typed, at - 180 * day).bucket;
            EXPECT_EQ(
                pg().scalar(u"SELECT in_history::text FROM public."_s + row.table + u" WHERE id = $1"_s, {row.id}),
                bucket.contains(u"history"_s) ? u"true"_s : u"false"_s)
                << row.table.toStdString() << ' ' << row.id.toStdString() << " at " << at;
        }
    };
    // The bundle scheduled the job daily.
    EXPECT_EQ(
        pg().scalar(u"SELECT schedule || ' ' || command FROM cron.job WHERE jobname = 'tarvesk-history-window'"_s),
        u"17 3 * * * SELECT app_private.apply_history_window()"_s);
    check(now);
    // The cutoff moves two days on. The session that lay on the old cutoff is now two days too
    // old, and the delivery one day after it is one day too old. The session at now is still far
    // inside the window.
    check(now + 2 * day);    // the edge and the new day cross into history
    // Moving back tests the other direction: the job must also clear the flag of rows it had set,
    // not just add to the history.
    check(now - 400 * day);  // and every row comes back
    // Called without a moment, as the scheduled command does, so the shared plant is left as the
    // daily job would leave it.
    pg().query(u"SELECT app_private.apply_history_window()"_s);
}

// --- the sync service's rules --------------------------------------------------------------------------

TEST_F(HostedBackendTest, SyncRulesNameTheLocalBackendsBucketsAndColumns) {
    QProcess python;
    // Qt has no YAML reader, so Python loads the file and prints it as JSON. The test needs
    // python3 with its yaml module on the machine.
    python.start(u"python3"_s,
                 {u"-c"_s, u"import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))"_s,
                  sourceDir() + u"/backend/sync_rules.yaml"_s});
    // False when Python could not be started as well as after thirty seconds without an end. The
    // exit code after it covers a missing module or a file that does not parse.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject buckets =
        QJsonDocument::fromJson(python.readAllStandardOutput()).object().value(u"bucket_definitions"_s).toObject();

    // Every bucket a user of the local backend can get, by its name and parameters.
    QStringList local;
    // Three sets of resources, each with and without the full history, cover the buckets a user
    // can be given. Many of the six combinations give the same bucket, so repeats are dropped
    // before the comparison.
    for (const QStringList& resources :
         {QStringList{}, QStringList{u"core"_s}, QStringList{u"core"_s, u"module_finance"_s}})
        for (const bool all : {false, true})
            for (const QString& bucket : server::SyncRules::bucketsFor(u"u1"_s, resources, all))
                if (!local.contains(bucket)) local.append(bucket);
    QStringList hosted;
    for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        const QString parameters = it.value().toObject().value(u"parameters"_s).toString();
        // The local names carry their parameters in brackets, so the same form is built here. A
        // definition whose parameter query selects a user_id gets ["u1"], the id used above, and
        // one without gets [].
        hosted.append(it.key() + (parameters.contains(u" AS user_id"_s) ? u"[\"u1\"]"_s : u"[]"_s));
    }
    local.sort();
    hosted.sort();
    EXPECT_EQ(hosted, local);

    // Gates: history only when asked for, finance only with both resources.
    for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        const QString parameters = it.value().toObject().value(u"parameters"_s).toString();
        // Compares two booleans, so it works in both directions: a bucket ending in _history must
        // carry the condition, and another one must not. A history bucket without it would send
        // the old rows to each device.
        EXPECT_EQ(parameters.contains(u"'history' = 'all'"_s), it.key().endsWith(u"_history"_s))
            << it.key().toStdString();
        // The grants bucket is left out of the check for a gate name that follows.
        if (it.key() == u"grants"_s) continue;
        EXPECT_TRUE(parameters.contains(it.key().startsWith(u"finance"_s) ? u"gate = 'finance'"_s : u"gate = 'core'"_s))
            << it.key().toStdString();
    }

    // Each table's rows reach the buckets the local backend places them in, with exactly the synced columns.
    const server::ServerSchema schema;
    // Splits a data query into its column list, its table and an optional condition. "SELECT id, x
    // FROM t WHERE in_history = false" gives "id, x", "t" and "in_history = false"; without a
    // WHERE the third part is empty. A query in another shape ends the test.
    const QRegularExpression query(u"^SELECT (.+) FROM (\\w+)(?: WHERE (.+))?$"_s);
    QHash<QString, QStringList> seen;  // table -> "bucket/recent|history|all"
    for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        for (const QJsonValue& data : it.value().toObject().value(u"data"_s).toArray()) {
            const QRegularExpressionMatch match = query.match(data.toString());
            ASSERT_TRUE(match.hasMatch()) << data.toString().toStdString();
            const TableDefinition* table = schema.table(match.captured(2));
            ASSERT_NE(table, nullptr) << data.toString().toStdString();
            QStringList columns{u"id"_s};
            // The list must have the schema's columns in the schema's order, with the id first.
            // The column named key is written in quotes in the rules, so it is quoted here too
            // before the texts are compared.
            for (const Column& column : table->columns)
                columns.append(column.name == u"key"_s ? u"\"key\""_s : column.name);
            EXPECT_EQ(match.captured(1), columns.join(u", "_s)) << data.toString().toStdString();
            // Records the bucket with the query's condition behind a slash. A table without a
            // condition is entered as its bucket name and a bare slash, which is the form the
            // expectation below uses.
            seen[table->name].append(it.key() + u'/' + match.captured(3));
        }
    }
    // A small cutoff between the two values used below: 1 is older and 5000 is newer, so the rows
    // fall on different sides of it.
    const qint64 cutoff = 1000;
    for (const TableDefinition& table : schema.tables()) {
        server::RowValues oldRow{{u"user_id"_s, u"u1"_s}};
        server::RowValues newRow = oldRow;
        for (const Column& column : table.columns) {
            // Which column gives a row's age differs between tables, so each integer column gets
            // the same old or new value and the one that counts is among them. deleted_at is left
            // unset so that both rows are live ones.
            if (column.type == ColumnType::Integer && column.name != u"deleted_at"_s) {
                oldRow.insert(column.name, qlonglong(1));
                newRow.insert(column.name, qlonglong(5000));
            }
        }
        // Deliveries are placed by a date in text form and not by a number. The key is added for
        // each table, including those that have no such column.
        oldRow.insert(u"scheduled_date"_s, u"1970-01-01"_s);
        newRow.insert(u"scheduled_date"_s, u"2020-01-01"_s);
        // Keeps the part before the bracket, so a name with the user's id in it compares with the
        // plain names from the rules file.
        const QString oldBucket = server::SyncRules::place(table, oldRow, cutoff).bucket.section(u'[', 0, 0);
        const QString newBucket = server::SyncRules::place(table, newRow, cutoff).bucket.section(u'[', 0, 0);
        QStringList expected;
        // The same bucket for an old and a new row means that the table is not split by age, and
        // one query is expected. Otherwise two are expected, the newer rows with in_history =
        // false and the older with true. The grants have a condition of their own that limits them
        // to their user.
        if (oldBucket == newBucket)
            expected.append(oldBucket + (table.name == u"access_grants"_s ? u"/user_id = bucket.user_id"_s : u"/"_s));
        else
            expected << newBucket + u"/in_history = false"_s << oldBucket + u"/in_history = true"_s;
        QStringList actual = seen.value(table.name);
        actual.sort();
        expected.sort();
        EXPECT_EQ(actual, expected) << table.name.toStdString();
    }
}

// --- the platform's stand-ins -------------------------------------------------------------------------

// What the bundle meets on the platform: an owner that is no superuser, API roles reached only by the
// REST login switching into them, with their statement timeouts and the token's claims.
TEST_F(HostedBackendTest, TheStandInsBehaveAsThePlatform) {
    EXPECT_EQ(pg().scalar(u"SELECT rolsuper::text FROM pg_roles WHERE rolname = $1"_s,
                          {QString::fromLatin1(PgCluster::kOwner)}),
              u"false"_s);
    EXPECT_EQ(pg().scalar(u"SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'plant'"_s),
              QString::fromLatin1(PgCluster::kOwner));
    // Two flags stand behind each role name: whether it can log in and whether it inherits the
    // rights of roles it belongs to. The login role reads truefalse, so it can connect but has to
    // switch roles to gain their rights. The other three cannot connect themselves.
    EXPECT_EQ(pg().scalar(u"SELECT string_agg(rolname || ':' || rolcanlogin || rolinherit, ',' ORDER BY rolname)"
                          " FROM pg_roles WHERE rolname IN ('anon', 'authenticated', 'service_role', 'authenticator')"_s),
              u"anon:falsefalse,authenticated:falsefalse,authenticator:truefalse,service_role:falsefalse"_s);
    const QString uid = w().userId(u"operator"_s);
    struct Request {
        const char* role;
        QString userId;
        const char* timeout;
    };
    // The third value is the statement timeout each role is to have: 3 seconds, 8 seconds, and 0,
    // which in PostgreSQL means no limit. The long calls at the end of this program depend on the
    // 8 seconds of the signed-in role.
    for (const Request& request : QList<Request>{{"anon", {}, "3s"}, {"authenticated", uid, "8s"}, {"service_role", {}, "0"}}) {
        SCOPED_TRACE(request.role);
        const QList<backend::PgRow> rows = w().api().query(
            QString::fromLatin1(request.role), request.userId,
            u"SELECT current_user::text, current_setting('statement_timeout'), coalesce(auth.uid()::text, '')"_s);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0], QString::fromLatin1(request.role));
        EXPECT_EQ(rows[0][1], QString::fromLatin1(request.timeout));
        // auth.uid() is NULL for the roles without a user, and the query turns that into an empty
        // text to match the empty id in the table.
        EXPECT_EQ(rows[0][2], request.userId);
    }
    // The login itself holds no right of the roles it switches into.
    PgConnection login(w().cluster().connectionString(u"plant"_s, QString::fromLatin1(PgCluster::kApiLogin)));
    // A plain connection with the same login, without the switch of role that ApiSession makes.
    // The call is refused, which shows that the rights come from the role of the request.
    EXPECT_THROW(login.query(u"SELECT public.my_access()"_s), PgError);
    EXPECT_EQ(pg().scalar(u"SELECT array_to_string(storage.foldername('a/b/c.jpg'), ',') || ' ' ||"
                          " storage.filename('a/b/c.jpg') || ' ' || storage.extension('a/b/c.jpg')"_s),
              u"a,b c.jpg jpg"_s);
}

// --- privileges ----------------------------------------------------------------------------------------

// What the platform's API roles may do with each table, view, sequence and function of the schemas the
// bundle touches, one line each: "<kind> <schema.object> <role> <privileges>". A right that reaches a
// role through PUBLIC counts; an object in a schema the role may not use does not.
const char* const kPrivilegeAudit =
    "WITH schemas AS ( "
    "  SELECT oid, nspname FROM pg_namespace WHERE nspname IN ('public', 'app_private', 'extensions', 'storage', 'auth', 'cron') "
    "), objects AS ( "
    "  SELECT c.oid, 'pg_class'::regclass AS catalog, n.nspname, quote_ident(c.relname) AS name, "
    "         CASE c.relkind WHEN 'S' THEN 'sequence' WHEN 'v' THEN 'view' WHEN 'm' THEN 'view' ELSE 'table' END AS kind "
    "  FROM pg_class c JOIN schemas n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') "
    "  UNION ALL "
    "  SELECT p.oid, 'pg_proc'::regclass, n.nspname, quote_ident(p.proname) || '(' || pg_get_function_identity_arguments(p.oid) || ')', 'function' "
    "  FROM pg_proc p JOIN schemas n ON n.oid = p.pronamespace "
    "), rights AS ( "
    "  SELECT o.kind, o.nspname || '.' || o.name AS object, r.role, "
    "    CASE o.kind "
    "      WHEN 'function' THEN CASE WHEN has_function_privilege(r.role, o.oid, 'EXECUTE') THEN 'EXECUTE' END "
    "      WHEN 'sequence' THEN (SELECT string_agg(p, ',' ORDER BY p) FROM unnest(ARRAY['USAGE', 'SELECT', 'UPDATE']) p "
    "                            WHERE has_sequence_privilege(r.role, o.oid, p)) "
    "      ELSE concat_ws(',', "
    "        (SELECT string_agg(p, ',' ORDER BY p) FROM unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER']) p "
    "         WHERE has_table_privilege(r.role, o.oid, p)), "
    "        (SELECT string_agg(p || '(' || cols || ')', ',' ORDER BY p) FROM ( "
    "           SELECT p, string_agg(a.attname, ' ' ORDER BY a.attname) AS cols "
    "           FROM unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'REFERENCES']) p "
    "           JOIN pg_attribute a ON a.attrelid = o.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "           WHERE NOT has_table_privilege(r.role, o.oid, p) AND has_column_privilege(r.role, o.oid, a.attnum, p) "
    "           GROUP BY p) c)) "
    "    END AS privileges "
    "  FROM objects o "
    "  CROSS JOIN (VALUES ('anon'), ('authenticated'), ('service_role')) AS r(role) "
    "  WHERE has_schema_privilege(r.role, o.nspname, 'USAGE') "
    "    AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = o.catalog AND d.objid = o.oid AND d.deptype = 'e') "
    ") "
    "SELECT kind || ' ' || object || ' ' || role || ' ' || privileges FROM rights "
    "WHERE privileges IS NOT NULL AND privileges <> '' ORDER BY 1 ";

QStringList allowedPrivileges() {
    QFile file(sourceDir() + u"/backend/testing/privileges.allow"_s);
    // An unreadable file gives one line that matches no privilege. The comparison then fails and
    // shows this text, where an empty list would look like a plant without any allowed rights.
    if (!file.open(QIODevice::ReadOnly)) return {u"cannot read privileges.allow"_s};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Cuts a comment at the # sign and reduces runs of spaces to one, so entries can be lined
        // up in columns in the file and still equal the query's lines.
        const QString kept = line.section(u'#', 0, 0).simplified();
        if (!kept.isEmpty()) lines.append(kept);
    }
    lines.sort();
    return lines;
}

QStringList grantedPrivileges(PgConnection& db) {
    QStringList lines;
    // One line for each object and role that has a privilege. The rows without one are filtered
    // out in the query, so the first column is present and can be dereferenced.
    for (const backend::PgRow& row : db.query(QString::fromLatin1(kPrivilegeAudit))) lines.append(*row.first());
    return lines;
}

TEST_F(HostedBackendTest, TheApiRolesHoldOnlyTheAllowListsRights) {
    const QStringList allowed = allowedPrivileges();
    // The plant as the tests use it, and a fresh project loaded twice.
    w().cluster().createBundleDatabase(u"audited"_s, sourceDir());
    // The second load checks that repeating the bundle hands out nothing more. Creating the
    // database already loaded it once.
    w().cluster().loadBundle(u"audited"_s, sourceDir());
    PgConnection fresh(w().cluster().connectionString(u"audited"_s));
    for (PgConnection* db : {&pg(), &fresh}) {
        const QStringList granted = grantedPrivileges(*db);
        // The two loops check both directions and name the line at fault. A right that is not in
        // the list fails, and so does an entry that nothing grants any more, so the list cannot
        // grow stale.
        for (const QString& line : granted) EXPECT_TRUE(allowed.contains(line)) << "not allowed: " << line.toStdString();
        for (const QString& line : allowed)
            EXPECT_TRUE(granted.contains(line)) << "allowed but not granted (stale list?): " << line.toStdString();
    }
}

TEST_F(HostedBackendTest, AWrongGrantHandsOutNoAccountChange) {
    // Granted by mistake to every API role: the function itself still refuses all but the service role
    // and managers, and nobody's role changes.
    pg().exec(u"GRANT EXECUTE ON FUNCTION public.admin_account_change(jsonb) TO anon, authenticated"_s);
    const QString managerRole = *pg().scalar(u"SELECT id FROM roles WHERE name = 'manager'"_s);
    const QString operatorId = w().userId(u"operator"_s);
    // The change that must not happen: the operator becomes a manager. It is a valid request that
    // the service role could make, so a refusal is about the caller and not about the contents.
    const QString promote = json(QJsonObject{{u"action"_s, u"set_role"_s}, {u"user_id"_s, operatorId},
                                             {u"role_id"_s, managerRole}});
    struct Caller {
        const char* what;
        const char* role;
        QString userId;
    };
    // The callers differ in what is known of them: a profile without the right to manage, an id
    // without a profile, and no id at all. The function has to refuse each case by itself, because
    // the grant above lets the call through.
    const QList<Caller> callers = {
        {"an operator", "authenticated", operatorId},
        {"a signed-in user without a profile", "authenticated", QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {"anon", "anon", {}},
    };
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.what);
        try {
            w().api().query(QString::fromLatin1(caller.role), caller.userId,
                            u"SELECT public.admin_account_change($1::jsonb)"_s, {promote});
            // Records the failure and goes on, so the checks below still tell whether the
            // operator's access changed.
            ADD_FAILURE() << "the change was made";
        } catch (const PgError& error) {
            EXPECT_EQ(error.sqlState(), u"42501"_s) << error.what();
        }
        EXPECT_EQ(w().hostedAccess(u"operator"_s), w().localAccess(u"operator"_s));
        EXPECT_FALSE(w().hostedAccess(u"operator"_s).toArray().contains(u"manage"_s));
    }
    // The database is shared with the other tests, so the grant has to be taken back. An ASSERT
    // added above this line would leave it in place when it fails.
    pg().exec(u"REVOKE EXECUTE ON FUNCTION public.admin_account_change(jsonb) FROM anon, authenticated"_s);
    // Shows that the privileges are back to the list exactly. The texts are compared whole, so the
    // order counts: the query sorts its lines and the file's are sorted after reading.
    EXPECT_EQ(grantedPrivileges(pg()).join(u'\n'), allowedPrivileges().join(u'\n'));
}

// --- the last manager, concurrently --------------------------------------------------------------------

constexpr int kPairs = 20;
// Counts the users who can still manage: an active profile and a role with the right, both at
// once. Zero is the state that no pair of requests may reach.
const QString kActiveManagers =
    u"SELECT count(*) FROM profiles p JOIN roles r ON r.id = p.role_id WHERE p.active = 1 AND r.can_manage = 1"_s;

// Two requests at once: the first holds its transaction open a moment after its call, so the second
// runs while the first has not committed (without a lock, both would see the other's manager still there).
void racePair(PgCluster& cluster, const QString& firstUser, const QString& firstCall, const QString& secondUser,
              const QString& secondCall, const QString& role) {
    const QString login = cluster.connectionString(u"plant"_s, QString::fromLatin1(PgCluster::kApiLogin));
    // Each request opens its own session, since the two must be separate transactions on separate
    // connections. The lambda holds references to locals of this function, which is sound because
    // both futures are waited for before it returns.
    const auto request = [&](const QString& user, const QString& sql, const QString& call) {
        ApiSession session(login);
        try {
            session.query(role, user, sql, {call});
        } catch (const PgError&) {
            // A refusal is an answer: what counts is the managers left.
        }
    };
    // The call and the pause are parts of one expression in one statement, so the transaction
    // stays open for 100 ms with its change made and not yet committed. The role's name is also
    // the beginning of the wrapper function's name, which is how one text serves both kinds of
    // call.
    std::future<void> first = std::async(std::launch::async, request, firstUser,
                                         u"SELECT "_s + role + u"_call($1::jsonb)::text || pg_sleep(0.1)::text"_s, firstCall);
    // Here the sleep is in the FROM clause and so runs before the call, which starts about 20 ms
    // in. That falls within the 100 ms of the first request.
    std::future<void> second = std::async(std::launch::async, request, secondUser,
                                          u"SELECT "_s + role + u"_call($1::jsonb) FROM pg_sleep(0.02)"_s, secondCall);
    // Waits for both, so the count of managers is taken after the two transactions have ended. An
    // exception other than a refusal by the database comes out here.
    first.get();
    second.get();
}

TEST_F(HostedBackendTest, MutualDemotionsAtOnceLeaveAManager) {
    const QString manager = w().userId(u"manager"_s);
    const QString operatorId = w().userId(u"operator"_s);
    const QString managerRole = *pg().scalar(u"SELECT id FROM roles WHERE name = 'manager'"_s);
    const QString operatorRole = *pg().scalar(u"SELECT id FROM roles WHERE name = 'operator'"_s);
    // The calls under their role's name, so one statement shape serves both.
    pg().exec(u"CREATE FUNCTION public.service_role_call(c jsonb) RETURNS void LANGUAGE sql AS"
              " 'SELECT public.admin_account_change(c)';"
              "CREATE FUNCTION public.authenticated_call(c jsonb) RETURNS void LANGUAGE sql AS"
              " 'SELECT public.apply_changes(c)';"
              "GRANT EXECUTE ON FUNCTION public.service_role_call(jsonb) TO service_role;"
              "GRANT EXECUTE ON FUNCTION public.authenticated_call(jsonb) TO authenticated"_s);
    const auto setRole = [](const QString& user, const QString& role) {
        return json(QJsonObject{{u"action"_s, u"set_role"_s}, {u"user_id"_s, user}, {u"role_id"_s, role}});
    };
    // admin-users: two managers each set the other to operator.
    for (int pair = 0; pair < kPairs; ++pair) {
        // Makes both users managers again before each pair, because the pair before left one of
        // them demoted.
        pg().query(u"UPDATE profiles SET role_id = $1 WHERE id IN ($2, $3)"_s, {managerRole, manager, operatorId});
        // Each request removes the other's role, and each alone would be allowed. If both went
        // through, no manager would be left. The user ids are empty because the service role acts
        // for no user.
        racePair(w().cluster(), {}, setRole(operatorId, operatorRole), {}, setRole(manager, operatorRole),
                 u"service_role"_s);
        // An ASSERT, so the first pair that leaves no manager ends the test, and the message tells
        // which pair it was.
        ASSERT_NE(pg().scalar(kActiveManagers), u"0"_s) << "admin_account_change, pair " << pair;
    }
    // apply_changes: two managing roles, each manager takes the right from the other's.
    pg().query(u"INSERT INTO roles (id, name, can_manage) VALUES ('second-manager', 'second manager', 1)"_s);
    // Gives each user a managing role of his own: the first keeps the manager role and the
    // operator gets second-manager. Taking the right from one role then affects exactly one of
    // them.
    pg().query(u"UPDATE profiles SET role_id = CASE id WHEN $1 THEN $2 ELSE 'second-manager' END WHERE id IN ($1, $3)"_s,
               {manager, managerRole, operatorId});
    const auto unmanage = [](const QString& role) {
        return list({change(u"roles"_s, role, u"PATCH"_s, {{u"can_manage"_s, 0}})});
    };
    for (int pair = 0; pair < kPairs; ++pair) {
        pg().query(u"UPDATE roles SET can_manage = 1 WHERE id IN ($1, 'second-manager')"_s, {managerRole});
        // Each user strips the role of the other, so both have the right to make their call when
        // they start. The requests run as signed-in users this time, because apply_changes checks
        // the rights of its caller.
        racePair(w().cluster(), manager, unmanage(u"second-manager"_s), operatorId, unmanage(managerRole),
                 u"authenticated"_s);
        ASSERT_NE(pg().scalar(kActiveManagers), u"0"_s) << "apply_changes, pair " << pair;
    }
    // Puts the shared plant back in an order that works: the manager role gets its right again,
    // the profiles return to their own roles, and the extra role is deleted once no profile names
    // it.
    pg().query(u"UPDATE roles SET can_manage = 1 WHERE id = $1"_s, {managerRole});
    pg().query(u"UPDATE profiles SET role_id = CASE id WHEN $1 THEN $2 ELSE $3 END WHERE id IN ($1, $4)"_s,
               {manager, managerRole, operatorRole, operatorId});
    pg().exec(u"DELETE FROM roles WHERE id = 'second-manager';"
              "DROP FUNCTION public.service_role_call(jsonb); DROP FUNCTION public.authenticated_call(jsonb)"_s);

    // The local backend's admin-users, fired at once in pairs the same way.
    const auto localSetRole = [](const QString& user, const char* role) {
        return QJsonObject{{u"action"_s, u"set_role"_s}, {u"user_id"_s, user}, {u"role"_s, QString::fromLatin1(role)}};
    };
    // Reads the role from the database file and not from an answer, since the answers of the two
    // racing calls are not looked at.
    const auto localRole = [&](const QString& user) {
        return w().localScalar(u"SELECT r.name FROM profiles p JOIN roles r ON r.id = p.role_id WHERE p.id = ?"_s,
                               {user}).toString();
    };
    // Each thread makes its own client, so the two requests go out on separate connections. The
    // answer is ignored because a refusal is as good as a success here.
    const auto demote = [&](const QString& caller, const QString& other) {
        Backend client(w().localPort());
        client.post("/functions/v1/admin-users", localSetRole(other, "operator"), w().token(caller));
    };
    // The pairs need two managers at the start. An empty string means that the change was made.
    ASSERT_EQ(w().localAdmin(u"manager"_s, localSetRole(operatorId, "manager")), QString());
    for (int pair = 0; pair < kPairs; ++pair) {
        std::future<void> first = std::async(std::launch::async, demote, u"manager"_s, operatorId);
        std::future<void> second = std::async(std::launch::async, demote, u"operator"_s, manager);
        first.get();
        second.get();
        // Either user may have won, so the survivor is looked up. If it is the manager, he
        // promotes the operator again; if not, the operator promotes the manager. The demoted one
        // could not do it, having lost the right to manage.
        const bool managerLeft = localRole(manager) == u"manager"_s;
        ASSERT_TRUE(managerLeft || localRole(operatorId) == u"manager"_s) << "local backend, pair " << pair;
        const QString caller = managerLeft ? u"manager"_s : u"operator"_s;
        ASSERT_EQ(w().localAdmin(caller, localSetRole(managerLeft ? operatorId : manager, "manager")), QString());
    }
    // Leaves the plant with its one manager and the operator back in his own role, as the
    // comparison of access below expects.
    ASSERT_EQ(w().localAdmin(u"manager"_s, localSetRole(operatorId, "operator")), QString());
    EXPECT_EQ(w().hostedAccess(u"operator"_s), w().localAccess(u"operator"_s));
}

// --- long calls ----------------------------------------------------------------------------------------

// The plant's sessions grown to many, on one machine (the look-up's worst case): a device's 400 new
// sessions in one call stay well inside the authenticated role's 8 s statement timeout, whatever plan
// the connection has cached. bench/server_hosted_overlap_bench.cpp prints the figure.
TEST_F(HostedBackendTest, ManySessionChangesStayInsideTheStatementTimeout) {
    constexpr int kSessions = 100000;
    // A database of its own, so the hundred thousand sessions neither slow down nor disturb the
    // tests on the shared plant.
    w().cluster().createBundleDatabase(u"sessions"_s, sourceDir());
    PgConnection db(w().cluster().connectionString(u"sessions"_s));
    const QString uid = growSessionsOnOneMachine(db, kSessions);
    QStringList changes;
    // The new sessions follow the numbering, from 100,001 to 100,400. Session n starts at n hours
    // and lasts half an hour, so it ends 30 minutes before the next one starts and the new ones do
    // not overlap each other.
    for (qint64 n = kSessions + 1; n <= kSessions + 400; ++n)
        changes.append(change(u"machine_sessions"_s, u"new-"_s + QString::number(n), u"PUT"_s,
                              {{u"machine_id"_s, u"m1"_s}, {u"production_date"_s, u"2026-01-02"_s},
                               {u"started_at"_s, n * 3600000}, {u"ended_at"_s, n * 3600000 + 1800000}}));
    ApiSession api(w().cluster().connectionString(u"sessions"_s, QString::fromLatin1(PgCluster::kApiLogin)));
    QElapsedTimer timer;
    timer.start();
    // The second round sends the same list over the same session. The rows exist by then, and the
    // answer is still 400.
    for (int call = 0; call < 2; ++call) {  // the second on a connection whose plans are cached
        try {
            EXPECT_EQ(api.scalar(u"authenticated"_s, uid, u"SELECT public.apply_changes($1::jsonb) ->> 'applied'"_s,
                                 {list(changes)}),
                      u"400"_s);
        } catch (const PgError& error) {
            // FAIL leaves the test at once. A statement stopped by the timeout arrives here as an
            // error, and its code is printed.
            FAIL() << error.sqlState().toStdString() << ' ' << error.what();
        }
    }
    // The limit covers both calls together, which is stricter than the 8 seconds that each
    // statement has for itself.
    EXPECT_LT(timer.elapsed(), 8000) << "two calls of 400 session changes";

    // A body over the local backend's 8 MiB is refused whole, before anything is looked at.
    const QString big = list({change(u"machines"_s, u"m1"_s, u"PATCH"_s, {{u"name_ar"_s, QString(60000, u'x')}})});
    QStringList many;
    // 150 copies of at least 60,000 bytes make over 9,000,000 bytes, above the limit of 8,388,608.
    // The number of changes stays far below the 2,000 a list may hold, so the 54000 expected below
    // comes from the size and not from the count.
    for (int i = 0; i < 150; ++i) many.append(big.mid(1).chopped(1));
    try {
        api.scalar(u"authenticated"_s, uid, u"SELECT public.apply_changes($1::jsonb)"_s, {list(many)});
        ADD_FAILURE() << "a 9 MB body was taken";
    } catch (const PgError& error) {
        EXPECT_EQ(error.sqlState(), u"54000"_s) << error.what();
    }
}

}  // namespace
}  // namespace tarvesk::test
