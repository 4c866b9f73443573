/*
 * Checks how DatabaseHelper hands out one shared AppDatabase: callers who arrive during the open
 * share it, a failed open is tried again on the next call, and database() after close() opens the
 * file anew. One form of the helper opens an unencrypted file by its path, the other wraps a
 * database the session has already opened, and both serve database(), tableCounts() and close().
 * The remaining tests look at the schema of a new file, the live-row counts and the default path.
 */
#include "base/data/database/database_helper.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvesk {
namespace {

class DatabaseHelperTest : public test::TempDirTest {
protected:
    static SqlRows raw(const AppDatabase& db, const QString& sql) { return test::await(db.rawQuery(sql)); }
    static QStringList columnsOf(const AppDatabase& db, const QString& table) {
        QStringList names;
        for (const SqlRow& row : raw(db, "PRAGMA table_info(" + table + ")")) names << row["name"].toString();
        return names;
    }
};

TEST_F(DatabaseHelperTest, CallersArrivingDuringTheOpenShareIt) {
    DatabaseHelper helper({ReceiptDb::localTable()}, path("old.db"));
    // Two opens of a new file would both try to create its tables; a shared one cannot collide.
    auto first = helper.database();
    // Neither call is awaited before both have been made, so the second arrives while the first
    // open is still unfinished.
    auto second = helper.database();
    const AppDatabase a = test::await(std::move(first));
    const AppDatabase b = test::await(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(test::await(helper.database()), a);
    test::await(helper.close());
}

TEST_F(DatabaseHelperTest, FailedOpenReachesEveryWaiterAndTheNextCallTriesAgain) {
    const QString folder = path("later");
    // SQLite creates a missing file but not a missing folder, so opening fails until the folder is
    // made below.
    DatabaseHelper helper({}, QDir(folder).filePath("old.db"));
    auto first = helper.database();
    auto second = helper.database();
    EXPECT_THROW(test::await(std::move(first)), SqliteError);
    EXPECT_THROW(test::await(std::move(second)), SqliteError);

    ASSERT_TRUE(QDir().mkpath(folder));
    const AppDatabase db = test::await(helper.database());
    // The machines table is there although no module table was passed in, so the second attempt
    // created the schema as well as opening the file.
    EXPECT_EQ(raw(db, "SELECT count(*) AS c FROM machines")[0]["c"].toInt(), 0);
    test::await(helper.close());
}

TEST_F(DatabaseHelperTest, NewOlderFileHoldsTheWholeSchemaWithForeignKeysOn) {
    DatabaseHelper helper({ReceiptDb::localTable()}, path("old.db"));
    const AppDatabase db = test::await(helper.database());
    QStringList tables;
    for (const SqlRow& row : raw(db, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
        tables << row["name"].toString();
    }
    // The unencrypted file needs a table for each synced one, so a table added to syncedTables()
    // but not created here fails by name.
    for (const TableDefinition& table : syncedTables())
        EXPECT_TRUE(tables.contains(table.name)) << table.name.toStdString();
    EXPECT_TRUE(tables.contains("expenses_receipts"));
    EXPECT_TRUE(tables.contains("receipt_images"));
    const QStringList roles = columnsOf(db, "roles");
    EXPECT_EQ(roles.size(), 9);  // id, name, display name and the six core flags, no module flag
    EXPECT_EQ(roles.last(), "can_manage");
    EXPECT_EQ(columnsOf(db, "public_profiles"), (QStringList{"id", "display_name"}));
    // Indexes SQLite makes by itself are named sqlite_autoindex and stay out of this count.
    EXPECT_EQ(raw(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name").size(),
              2);
    EXPECT_EQ(raw(db, "PRAGMA foreign_keys")[0]["foreign_keys"].toInt(), 1);
    EXPECT_EQ(raw(db, "PRAGMA user_version")[0]["user_version"].toInt(), 1);
    // Opened through the one SQLite library of the process (SQLCipher's), without a key.
    EXPECT_TRUE(raw(db, "PRAGMA cipher_version")[0].first().toString().startsWith("4."));
    test::await(helper.close());
    QFile file(path("old.db"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An unencrypted SQLite file starts with these 16 bytes: 15 characters and a closing NUL,
    // which the explicit length keeps in the comparison.
    EXPECT_EQ(file.read(16), QByteArray("SQLite format 3\0", 16));

    // Reopening keeps the data and switches foreign keys on again for the new connection.
    const AppDatabase again = test::await(helper.database());
    EXPECT_EQ(raw(again, "PRAGMA foreign_keys")[0]["foreign_keys"].toInt(), 1);
    test::await(helper.close());
}

// Of the two deliveries one carries deleted_at, so the count is 1. A module's table is counted
// only when its definition was given to the helper, and a table without rows is listed with 0.
TEST_F(DatabaseHelperTest, TableCountsCountLiveRowsOfTheMainAndModuleTables) {
    DatabaseHelper plain({}, path("plain.db"));
    const AppDatabase db = test::await(plain.database());
    test::await(db.execute("INSERT INTO deliveries (id) VALUES ('d1')"));
    test::await(db.execute("INSERT INTO deliveries (id, deleted_at) VALUES ('d2', 5)"));
    test::await(db.execute("INSERT INTO machine_sessions (id) VALUES ('s1')"));
    const QMap<QString, qint64> counts = test::await(plain.tableCounts());
    EXPECT_EQ(counts, (QMap<QString, qint64>{{"deliveries", 1}, {"machine_sessions", 1}}));
    test::await(plain.close());

    auto synced =
        test::await(SyncDatabase::open(path("sync.sqlite"), "key", sessionSchema({}, ReceiptDb::syncedTables())));
    DatabaseHelper session(AppDatabase(*synced), {ReceiptDb::localTable()});
    EXPECT_EQ(session.databasePath(), "Encrypted sync database");
    const AppDatabase live = test::await(session.database());
    const QVariantMap receipt{{"amount", 1}};
    test::await(live.insert("expenses_receipts", receipt));
    // The same map has no id, so each insert makes a row of its own; removing the second leaves
    // the count at 1.
    const QString gone = test::await(live.insert("expenses_receipts", receipt));
    test::await(live.remove("expenses_receipts", {gone}));
    EXPECT_EQ(test::await(session.tableCounts()),
              (QMap<QString, qint64>{{"deliveries", 0}, {"machine_sessions", 0}, {"expenses_receipts", 1}}));
    test::await(session.close());
    // Closing the helper also closes the database it was given, although the test still owns that
    // object.
    EXPECT_TRUE(synced->isClosed());
}

TEST_F(DatabaseHelperTest, DefaultLocationIsTheOlderFileUnderApplicationSupport) {
    // Test mode points the standard paths away from the user's real data. It applies to the whole
    // process, so it is switched off again at the end.
    QStandardPaths::setTestModeEnabled(true);
    const QString file = DatabaseHelper::legacyDatabasePath();
    EXPECT_TRUE(file.endsWith("/databases/tarvesk.db"));
    // The folder must exist once the path has been asked for, since SQLite would not create it.
    EXPECT_TRUE(QFileInfo(QFileInfo(file).path()).isDir());
    EXPECT_EQ(DatabaseHelper().databasePath(), file);
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace tarvesk
