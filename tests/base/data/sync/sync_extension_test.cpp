/*
 * Tests that load the sync extension into SQLite connections and check the state left behind. A
 * successful load has to make the extension's SQL function callable and leave extension loading
 * switched off, while a failed one must register nothing.
 */
#include "base/data/sync/sync_extension.h"
#include "base/data/sqlite/sqlite_handle.h"
#include "tests/support/temp_dir.h"

#include <QFile>

#include <stdexcept>

namespace tarvesk {
namespace {

class SyncExtensionTest : public test::TempDirTest {};

TEST_F(SyncExtensionTest, ShippedBinaryMatchesTheReleaseHash) {
    EXPECT_EQ(SyncExtension::sha256Of(SyncExtension::locate()), SyncExtension::expectedSha256());
}

TEST_F(SyncExtensionTest, LoadsIntoAKeyedConnectionAndReportsItsVersion) {
    const SqliteDb db = openSqlite(path(QStringLiteral("sync.sqlite")), "key");
    SyncExtension::load(db.get());
    EXPECT_TRUE(queryText(db.get(), "SELECT powersync_rs_version()").startsWith(QStringLiteral("0.5.3")));
}

TEST_F(SyncExtensionTest, ExtensionLoadingIsOffAgainAfterTheLoad) {
    const SqliteDb db = openSqlite(path(QStringLiteral("sync.sqlite")), "key");
    SyncExtension::load(db.get());
    int enabled = -1;
    // Passing -1 asks SQLite for the current setting without changing it. Starting enabled at -1
    // shows that the call really wrote the 0.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &enabled);
    EXPECT_EQ(enabled, 0);
}

TEST_F(SyncExtensionTest, RefusesATamperedOrMissingBinary) {
    const QString copy = path(QStringLiteral("tampered.so"));
    ASSERT_TRUE(QFile::copy(SyncExtension::locate(), copy));
    {
        // The inner block closes the file, so the added byte is on disk before load() reads the
        // copy.
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("x");
    }
    const SqliteDb db = openSqlite(QStringLiteral(":memory:"));
    EXPECT_THROW(SyncExtension::load(db.get(), copy), SyncExtensionError);
    EXPECT_THROW(SyncExtension::load(db.get(), path(QStringLiteral("absent.so"))), SyncExtensionError);
    // Both failed loads used this connection, so the unknown function proves neither left anything
    // registered.
    EXPECT_THROW(queryText(db.get(), "SELECT powersync_rs_version()"), SqliteError);
}

}  // namespace
}  // namespace tarvesk
