/*
 * Checks what the key handed to openSqlite does to the file: databases are written through it,
 * read back as raw bytes with QFile, then reopened with the right key, a wrong one or none. The
 * key tests compare SqlCipherKey::rawForm for generated keys and for near misses. The last test
 * checks the linked library's versions.
 */
#include "base/data/database/database_key.h"
#include "base/data/sqlite/sqlcipher_key.h"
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
        // Each connection lives in its own block, so it is out of scope before the file is read
        // raw or opened with another key.
        const SqliteDb db = openSqlite(file, "right key");
        execSqlite(db.get(), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('secret row');");
    }

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray head = raw.read(16);
    ASSERT_EQ(head.size(), 16);
    // The header is 15 characters and a NUL. Without the explicit 16 the array would end before
    // the NUL, and this check would pass even for a plain file.
    EXPECT_NE(head, QByteArray("SQLite format 3\0", 16));
    EXPECT_FALSE(raw.readAll().contains("secret row"));
    raw.close();

    {
        const SqliteDb db = openSqlite(file, "right key");
        EXPECT_EQ(queryText(db.get(), "SELECT v FROM t"), QStringLiteral("secret row"));
    }
    {
        const SqliteDb db = openSqlite(file, "wrong key");
        // The open stands outside the EXPECT_THROW: a wrong key shows only at the first query that
        // reads the file.
        EXPECT_THROW(queryText(db.get(), "SELECT v FROM t"), SqliteError);
    }
    {
        const SqliteDb db = openSqlite(file);
        // Every SQLite database has sqlite_master, so a missing table cannot be the reason for
        // this failure.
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

// A generated key's raw form opens the file as SQLCipher's raw key, not as a passphrase of that text.
TEST_F(SqlCipherTest, AGeneratedKeyHasARawFormThatOpensTheFileAsIs) {
    const QByteArray key = DatabaseKey::generate().toUtf8();
    const QByteArray raw = SqlCipherKey::rawForm(key);
    // 32 bytes give 64 hex digits; x' and the closing quote make 67.
    ASSERT_EQ(raw.size(), 67);
    EXPECT_TRUE(raw.startsWith("x'") && raw.endsWith("'"));
    EXPECT_EQ(QByteArray::fromHex(raw.mid(2, 64)), QByteArray::fromBase64(key, QByteArray::Base64UrlEncoding));

    const QString file = path(QStringLiteral("raw.sqlite"));
    {
        const SqliteDb db = openSqlite(file, raw);
        execSqlite(db.get(), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('row');");
    }
    {
        const SqliteDb db = openSqlite(file, raw);
        EXPECT_EQ(queryText(db.get(), "SELECT v FROM t"), QStringLiteral("row"));
    }
    {
        // The base64 text is taken as a passphrase, from which SQLCipher derives a different key.
        const SqliteDb db = openSqlite(file, key);
        EXPECT_THROW(queryText(db.get(), "SELECT v FROM t"), SqliteError);
    }
}

TEST(SqlCipherKeyForm, OnlyThirtyTwoBytesInBase64UrlAreRaw) {
    const QByteArray generated = DatabaseKey::generate().toUtf8();
    struct Case {
        const char* name;
        QByteArray key;
    };
    // 32 bytes encode to 43 characters and one "=", 44 in all. 33 bytes also give 44 but no
    // padding, so length alone proves nothing. In the last row "B" sets one of the two spare bits
    // of the 43rd character: it still decodes to 32 bytes, but encoding those again gives another
    // text.
    const QList<Case> passphrases = {
        {"short text", "key"},
        {"without its padding", generated.chopped(1)},
        {"one character more", generated + "A"},
        {"44 characters, not base64", QByteArray(44, '*')},
        {"standard base64 signs", QByteArray(42, 'A') + "+="},
        {"33 bytes", QByteArray(33, 'x').toBase64(QByteArray::Base64UrlEncoding).left(44)},
        {"another spelling of the bytes", generated.chopped(2) + "B="},
    };
    for (const Case& c : passphrases) EXPECT_EQ(SqlCipherKey::rawForm(c.key), QByteArray()) << c.name;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(SqlCipherKey::rawForm(DatabaseKey::generate().toUtf8()).size(), 67);
}

TEST(SqlCipherBuild, IsTheExpectedRelease) {
    const SqliteDb db = openSqlite(QStringLiteral(":memory:"));
    EXPECT_TRUE(queryText(db.get(), "PRAGMA cipher_version").startsWith(QStringLiteral("4.14")));
    // The number is major * 1000000 + minor * 1000 + patch, so 3044000 is 3.44.0.
    EXPECT_GE(sqlite3_libversion_number(), 3044000);  // the sync extension needs 3.44 or later
}

}  // namespace
}  // namespace tarvesk
