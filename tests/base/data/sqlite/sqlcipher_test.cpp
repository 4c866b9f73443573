#include "base/data/sqlite/sqlite_handle.h"
#include "tests/support/temp_dir.h"

#include <QFile>

#include <stdexcept>

namespace tarvesk {
namespace {

class SqlCipherTest : public test::TempDirTest {};

TEST_F(SqlCipherTest, KeyedFileIsEncryptedAndOpensOnlyWithItsKey) {
    const QString file = path(QStringLiteral("keyed.sqlite"));
    {
        const SqliteDb db = openSqlite(file, "right key");
        execSqlite(db.get(), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('secret row');");
    }

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray head = raw.read(16);
    ASSERT_EQ(head.size(), 16);
    EXPECT_NE(head, QByteArray("SQLite format 3\0", 16));
    EXPECT_FALSE(raw.readAll().contains("secret row"));
    raw.close();

    {
        const SqliteDb db = openSqlite(file, "right key");
        EXPECT_EQ(queryText(db.get(), "SELECT v FROM t"), QStringLiteral("secret row"));
    }
    {
        const SqliteDb db = openSqlite(file, "wrong key");
        EXPECT_THROW(queryText(db.get(), "SELECT v FROM t"), SqliteError);
    }
    {
        const SqliteDb db = openSqlite(file);
        EXPECT_THROW(queryText(db.get(), "SELECT count(*) FROM sqlite_master"), SqliteError);
    }
}

TEST_F(SqlCipherTest, UnkeyedFileIsPlainSqlite) {
    const QString file = path(QStringLiteral("plain.db"));
    {
        const SqliteDb db = openSqlite(file);
        execSqlite(db.get(), "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (7);");
    }
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.read(16), QByteArray("SQLite format 3\0", 16));
}

TEST(SqlCipherBuild, IsTheExpectedRelease) {
    const SqliteDb db = openSqlite(QStringLiteral(":memory:"));
    EXPECT_TRUE(queryText(db.get(), "PRAGMA cipher_version").startsWith(QStringLiteral("4.14")));
    EXPECT_GE(sqlite3_libversion_number(), 3044000);  // the sync extension needs 3.44 or later
}

}  // namespace
}  // namespace tarvesk
