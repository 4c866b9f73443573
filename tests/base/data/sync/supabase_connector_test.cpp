#include "base/data/sync/supabase_connector.h"
#include "base/data/services/backend_client.h"
#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(SupabaseConnectorTest, RefusalsAreClassifiedByCodeThenByMessage) {
    struct Case {
        QString code;
        QString message;
        Refusal expected;
    };
    const QList<Case> cases = {
        {u""_s, u"anything"_s, Refusal::retry},
        {u"PGRST301"_s, u"JWT invalid"_s, Refusal::retry},
        {u"PGRST303"_s, u"JWT expired"_s, Refusal::retry},
        {u"23505"_s, u"duplicate key"_s, Refusal::park},
        {u"401"_s, u"x"_s, Refusal::retry},
        {u"503"_s, u"x"_s, Refusal::retry},
        {u"4010"_s, u"x"_s, Refusal::retry},  // begins with 40
        {u"22001"_s, u"value too long"_s, Refusal::park},
        {u"08006"_s, u"connection failure"_s, Refusal::retry},
        {u"53300"_s, u"too many connections"_s, Refusal::retry},
        {u"57014"_s, u"canceled"_s, Refusal::retry},
        {u"408"_s, u"x"_s, Refusal::retry},
        {u"429"_s, u"x"_s, Refusal::retry},
        {u"599"_s, u"x"_s, Refusal::retry},
        {u"5000"_s, u"x"_s, Refusal::park},  // the status pattern matches the whole code only
        {u"400"_s, u"x"_s, Refusal::retry},  // so does a bare HTTP status 40x
        {u"410"_s, u"x"_s, Refusal::park},
        {u"P0001"_s, u"Column not writable: machines.x"_s, Refusal::retry},
        {u"P0001"_s, u"Table not writable: weather"_s, Refusal::retry},
        {u"P0001"_s, u"something else"_s, Refusal::park},
        {u"PGRST202"_s, u"Could not find the function"_s, Refusal::retry},
        {u"PGRST204"_s, u"x"_s, Refusal::park},
        {u"42883"_s, u"function does not exist"_s, Refusal::retry},
        {u"42P01"_s, u"relation does not exist"_s, Refusal::retry},
        {u"42501"_s, u"permission denied for table machines"_s, Refusal::park},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SupabaseConnector::classifyRefusal(c.code, c.message), c.expected)
            << c.code.toStdString() << " / " << c.message.toStdString();
}

TEST(SupabaseConnectorTest, ChangesAreEncodedInOrderWithSettingValuesDecoded) {
    auto entry = [](CrudEntry::Op op, const QString& table, const QVariantMap& data) {
        CrudEntry e;
        e.op = op;
        e.table = table;
        e.id = u"r-1"_s;
        e.data = data;
        return e;
    };
    const EncodedChange number = SupabaseConnector::encodeChange(
        entry(CrudEntry::Op::Put, u"app_settings"_s, {{u"key"_s, u"k"_s}, {u"value"_s, u"8.5"_s}}));
    EXPECT_EQ(number.data.value(u"value"_s), QJsonValue(8.5));
    EXPECT_EQ(number.data.value(u"key"_s), QJsonValue(u"k"_s));
    const EncodedChange text =
        SupabaseConnector::encodeChange(entry(CrudEntry::Op::Patch, u"app_settings"_s, {{u"value"_s, u"abc"_s}}));
    EXPECT_EQ(text.data.value(u"value"_s), QJsonValue(u"abc"_s));
    EXPECT_EQ(text.op, u"PATCH"_s);
    const EncodedChange object = SupabaseConnector::encodeChange(
        entry(CrudEntry::Op::Put, u"app_settings"_s, {{u"value"_s, uR"({"a":[1,2]})"_s}}));
    EXPECT_EQ(object.data.value(u"value"_s), QJsonValue(QJsonDocument::fromJson(R"({"a":[1,2]})").object()));
    // Other tables keep their texts as they are.
    const EncodedChange other = SupabaseConnector::encodeChange(
        entry(CrudEntry::Op::Put, u"machines"_s, {{u"code"_s, u"12"_s}, {u"sort_order"_s, 3}}));
    EXPECT_EQ(other.data.value(u"code"_s), QJsonValue(u"12"_s));
    EXPECT_EQ(other.data.value(u"sort_order"_s), QJsonValue(3));
    const EncodedChange removal = SupabaseConnector::encodeChange(entry(CrudEntry::Op::Delete, u"machines"_s, {}));
    EXPECT_EQ(removal.toJson(), R"({"table":"machines","id":"r-1","op":"DELETE","data":{}})");

    const QByteArray list = SupabaseConnector::changeListJson({removal, number});
    EXPECT_TRUE(list.startsWith(R"([{"table":"machines","id":"r-1","op":"DELETE","data":{}},{"table":"app_settings")"));
    EXPECT_TRUE(QJsonDocument::fromJson(list).isArray());
}

TEST(SupabaseConnectorTest, SchemaVersionsAreReadFromNumbersAndDecimalTexts) {
    const QList<std::pair<QString, qint64>> cases = {
        {u"12"_s, 12},  {u"12.9"_s, 12}, {uR"("11")"_s, 11}, {u"abc"_s, 0}, {uR"("x")"_s, 0},
        {u"null"_s, 0}, {u"true"_s, 0},  {u"[12]"_s, 0},     {u""_s, 0},    {u"-3"_s, -3},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(SupabaseConnector::versionFromValue(text), version) << text.toStdString();
    EXPECT_EQ(SchemaBehindException(11).message(),
              u"Database schema 11 is older than the app needs (12); uploads are held back."_s);
}

TEST(SupabaseConnectorTest, TheRefusalLineNamesTheDistinctTablesInFirstSeenOrder) {
    const QList<EncodedChange> changes = {{u"machines"_s, u"a"_s, u"PUT"_s, {}},
                                          {u"device_status"_s, u"b"_s, u"PUT"_s, {}},
                                          {u"machines"_s, u"c"_s, u"DELETE"_s, {}}};
    EXPECT_EQ(SupabaseConnector::refusalLine(Refusal::park, u"42501"_s, u"permission denied"_s, changes),
              u"Upload park: [42501] permission denied (machines,device_status)"_s);
    EXPECT_EQ(SupabaseConnector::refusalLine(Refusal::retry, u""_s, u"m"_s, {}), u"Upload retry: [] m ()"_s);
    EXPECT_TRUE(SupabaseConnector::isReportable(changes));
    EXPECT_FALSE(SupabaseConnector::isReportable({changes.at(1), changes.at(1)}));
    EXPECT_FALSE(SupabaseConnector::isReportable({}));
}

class ConnectorOwnerTest : public test::TempDirTest {};

TEST_F(ConnectorOwnerTest, AfterTheUserChangedTheConnectorGivesNoCredentialsAndUploadsNothing) {
    test::LocalBackend server;
    ASSERT_TRUE(server.start(path(u"server.sqlite"_s))) << server.output().toStdString();
    test::SignedInClient manager(server.url(), u"manager"_s, u"s"_s);
    BackendClient& backend = manager.client;
    std::unique_ptr<SyncDatabase> database =
        test::await(SyncDatabase::open(path(u"d.sqlite"_s), u"k"_s, sessionSchema()));
    test::await(database->execute(u"INSERT INTO clients (id, name_ar) VALUES ('c-1', 'x')"_s));

    SupabaseConnector mine(backend, server.url(), *backend.currentUserId());
    const std::optional<SyncCredentials> credentials = test::await(mine.fetchCredentials());
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->endpoint, server.url());
    EXPECT_EQ(credentials->token, backend.currentSession()->accessToken);

    SupabaseConnector previousUsers(backend, server.url(), u"previous-user"_s);
    EXPECT_FALSE(test::await(previousUsers.fetchCredentials()));
    try {
        test::await(previousUsers.uploadData(*database));
        FAIL() << "uploaded for another user";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), u"Account changed"_s);
    }
    EXPECT_EQ(test::await(database->getAll(u"SELECT count(*) AS c FROM ps_crud"_s))[0][u"c"_s].toInt(), 1);

    // The connector's own user uploads it.
    test::await(mine.uploadData(*database));
    EXPECT_EQ(test::await(database->getAll(u"SELECT count(*) AS c FROM ps_crud"_s))[0][u"c"_s].toInt(), 0);
    test::await(database->close());
}

}  // namespace
}  // namespace tarvesk
