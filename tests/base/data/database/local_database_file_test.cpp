/*
 * Opens real encrypted database files in a temporary folder and checks what each open leaves on
 * disk: the old file kept as it was, rekeyed, or moved to a name ending in .unreadable. The tests
 * go through openLocalDatabase, which returns the database with a recovered flag, and then look at
 * the files directly, as bytes or through a bare SQLCipher connection. The scenarios reuse one
 * path, so a database is closed before its file is opened again or compared. The last test needs
 * no file: it checks the choice between none, wait, reopen and signOut from sets of names.
 */
#include "base/data/database/local_database_file.h"
#include "base/data/database/access_change.h"
#include "base/data/database/database_key.h"
#include "base/data/sqlite/sqlcipher_key.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QStandardPaths>

#include <optional>

namespace tarvesk {
namespace {

class LocalDatabaseFileTest : public test::TempDirTest {
protected:
    // Uses the default sync extension. Tests that need another path or extension call
    // openLocalDatabase themselves.
    OpenedLocalDatabase open(const QString& key) {
        return test::await(LocalDatabaseFile::openLocalDatabase(key, file(), sessionSchema()));
    }
    QString file() const { return path("sync_host_user_staff.sqlite"); }
    // Replaces whatever the file held, since WriteOnly truncates. The ASSERT needs a void function
    // and ends only this helper, not the calling test.
    static void write(const QString& name, const QByteArray& bytes) {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // A missing file and an empty one both read as an empty array, so a "not equal" check on the
    // result also passes when the file is gone.
    static QByteArray read(const QString& name) {
        QFile in(name);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // count(*) returns one row even for an empty table, so index 0 exists.
    static qint64 machines(SyncDatabase& db) {
        return test::await(db.getAll("SELECT count(*) AS c FROM machines"))[0]["c"].toLongLong();
    }
};

TEST_F(LocalDatabaseFileTest, ReadableFileOpensAsItIs) {
    {
        OpenedLocalDatabase first = open("key");
        EXPECT_FALSE(first.recovered);
        test::await(first.database->execute("INSERT INTO machines (id, code) VALUES ('m', 'M1')"));
        test::await(first.database->close());
    }
    OpenedLocalDatabase again = open("key");
    EXPECT_FALSE(again.recovered);
    EXPECT_EQ(machines(*again.database), 1);
    EXPECT_FALSE(QFile::exists(file() + ".unreadable"));
    test::await(again.database->close());
}

// The -wal and -shm files exist while the database is open in WAL mode, so the permissions are
// checked after a statement has run and before close.
TEST_F(LocalDatabaseFileTest, TheFileAndItsJournalsAreTheOwnersAloneNewOrLeftLoose) {
    const QStringList files = {file(), file() + "-wal", file() + "-shm"};
    // Only group and other bits are in the mask. A file with mode 0644 leaves ReadGroup and
    // ReadOther after the AND and fails; 0600 leaves nothing and passes.
    const auto othersMay = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    const auto expectPrivate = [&](const char* when) {
        for (const QString& name : files) {
            // ASSERT returns from the lambda alone: the remaining files are skipped, but the test
            // goes on.
            ASSERT_TRUE(QFile::exists(name)) << when << ": " << name.toStdString();
            EXPECT_EQ(QFile::permissions(name) & othersMay, QFile::Permissions()) << when << ": " << name.toStdString();
        }
    };
    {
        OpenedLocalDatabase fresh = open("key");
        test::await(fresh.database->execute("INSERT INTO machines (id, code) VALUES ('m', 'M1')"));
        expectPrivate("new");
        test::await(fresh.database->close());
    }
    // An earlier run's file, and journals a crash left, all readable by others.
    for (const QString& name : files) {
        // A clean close normally removes the journals, so empty ones are put in their place. The
        // main file still exists and keeps its row, and an empty log adds nothing to it.
        if (!QFile::exists(name)) write(name, {});
        ASSERT_TRUE(
            QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    OpenedLocalDatabase again = open("key");
    EXPECT_FALSE(again.recovered);
    // The row shows that the permissions were tightened on the existing file, not by starting a
    // new one.
    EXPECT_EQ(machines(*again.database), 1);
    expectPrivate("left loose");
    test::await(again.database->close());
}

TEST_F(LocalDatabaseFileTest, UnreadableFileIsSetAsideWithoutItsCompanions) {
    struct Case {
        const char* name;
        bool wrongKey;
    };
    for (const Case& c : {Case{"wrong key", true}, Case{"damaged file", false}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one path. Without these removals the second case would find the
        // .unreadable name taken, and its copy would go to a numbered name that the comparison
        // below does not read.
        QFile::remove(file());
        QFile::remove(file() + ".unreadable");
        if (c.wrongKey) {
            OpenedLocalDatabase lost = open("lost key");
            test::await(lost.database->execute("INSERT INTO machines (id) VALUES ('m')"));
            test::await(lost.database->close());
        } else {
            write(file(), QByteArray(8192, 'x'));
        }
        // Taken before the open, because afterwards this path holds the new database.
        const QByteArray original = read(file());
        // Short marker texts stand for the old journals, so a leftover is easy to tell from a
        // journal that SQLite wrote itself.
        write(file() + "-wal", "wal");
        write(file() + "-shm", "shm");

        OpenedLocalDatabase fresh = open("key");
        EXPECT_TRUE(fresh.recovered);
        EXPECT_EQ(machines(*fresh.database), 0);
        // The copy must match byte for byte: a file that cannot be read is moved, not altered.
        EXPECT_EQ(read(file() + ".unreadable"), original);
        EXPECT_FALSE(QFile::exists(file() + "-journal"));
        test::await(fresh.database->close());
        // Only the new database's own companions may exist now, never the old ones.
        EXPECT_NE(read(file() + "-wal"), QByteArray("wal"));
        EXPECT_NE(read(file() + "-shm"), QByteArray("shm"));
    }
}

// Whether the file reads under this key, as SQLCipher takes it (a passphrase, or x'...' raw).
bool opensWith(const QString& file, const QByteArray& key) {
    // Opened outside the try block, so an error thrown here reaches the test and is not counted as
    // a wrong key.
    const SqliteDb db = openSqlite(file, key);
    try {
        // SQLCipher accepts any key when it is set and fails at the first page read, so a query is
        // needed to find out whether the key fits.
        queryText(db.get(), "SELECT count(*) FROM sqlite_master");
        return true;
    } catch (const SqliteError&) {
        return false;
    }
}

TEST_F(LocalDatabaseFileTest, AGeneratedKeyKeysANewFileRawAndOtherTextStaysItsPassphrase) {
    const QString generated = DatabaseKey::generate();
    for (const QString& key : {generated, QStringLiteral("key")}) {
        SCOPED_TRACE(key.toStdString());
        // A file left from the first key would be unreadable under the second and be set aside, so
        // the second pass would not start without a file.
        QFile::remove(file());
        {
            OpenedLocalDatabase fresh = open(key);
            test::await(fresh.database->execute("INSERT INTO machines (id, code) VALUES ('m', 'M1')"));
            test::await(fresh.database->close());
        }
        const QByteArray raw = SqlCipherKey::rawForm(key.toUtf8());
        // rawForm is empty for text that is not a generated key. For "key" the text itself must
        // therefore open the file; for the generated key the text must fail and the raw form must
        // work.
        EXPECT_EQ(opensWith(file(), key.toUtf8()), raw.isEmpty());
        if (!raw.isEmpty()) {
            EXPECT_TRUE(opensWith(file(), raw));
        }
        OpenedLocalDatabase again = open(key);
        EXPECT_FALSE(again.recovered);
        EXPECT_EQ(machines(*again.database), 1);
        test::await(again.database->close());
    }
}

// A file from before raw keys: SQLCipher stretched the key's text as a passphrase. Its first open takes
// it that way and rekeys it, rows and queued changes kept, also those a crash left in the log.
TEST_F(LocalDatabaseFileTest, AFileKeyedByTheKeysTextIsRekeyedToItsRawFormWithAllItHeld) {
    const QString key = DatabaseKey::generate();
    const QByteArray text = key.toUtf8();
    const QByteArray raw = SqlCipherKey::rawForm(text);
    const QString crashed = path("crashed.sqlite");
    {
        OpenedLocalDatabase made = open(key);
        test::await(made.database->execute("INSERT INTO machines (id, code) VALUES ('m1', 'M1')"));
        test::await(made.database->close());
    }
    {
        // Back to how the earlier versions keyed it, still in WAL mode.
        const SqliteDb db = openSqlite(file(), raw);
        ASSERT_EQ(queryText(db.get(), "PRAGMA journal_mode = DELETE"), QStringLiteral("delete"));
        ASSERT_EQ(sqlite3_rekey(db.get(), text.constData(), int(text.size())), SQLITE_OK);
        ASSERT_EQ(queryText(db.get(), "PRAGMA journal_mode = WAL"), QStringLiteral("wal"));
    }
    // Proves the starting point. If the file still opened with the raw form, the checks below
    // would pass without any rekeying.
    ASSERT_TRUE(opensWith(file(), text));
    ASSERT_FALSE(opensWith(file(), raw));
    {
        // A second row written and committed to the log; the copy is the file as a crash leaves it.
        const SqliteDb db = openSqlite(file(), text);
        // This connection bypasses openLocalDatabase, so the extension is loaded by hand before
        // the insert, whose change must also land in the ps_crud queue.
        SyncExtension::load(db.get(), SyncExtension::locate());
        execSqlite(db.get(), "INSERT INTO machines (id, code) VALUES ('m2', 'M2')");
        // Copied while the connection is still open: closing the last connection would move the
        // log into the main file and delete it. The original is then closed normally and serves as
        // the clean case.
        ASSERT_TRUE(QFile::copy(file(), crashed));
        ASSERT_TRUE(QFile::copy(file() + "-wal", crashed + "-wal"));
        ASSERT_GT(QFile(crashed + "-wal").size(), 0);
    }

    struct Case {
        const char* name;
        QString file;
    };
    for (const Case& c : {Case{"closed cleanly", file()}, Case{"rows left in the log by a crash", crashed}}) {
        SCOPED_TRACE(c.name);
        // The first run finds the file keyed by the text and rekeys it; the second finds it in raw
        // form already. Both must give the same rows and no set-aside copy.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            OpenedLocalDatabase opened =
                test::await(LocalDatabaseFile::openLocalDatabase(key, c.file, sessionSchema()));
            EXPECT_FALSE(opened.recovered);
            EXPECT_EQ(machines(*opened.database), 2);
            // One queued change for each insert, m1 and m2. A rekey that copied rows through
            // ordinary inserts or dropped the queue would change this count.
            EXPECT_EQ(test::await(opened.database->getAll("SELECT count(*) AS c FROM ps_crud"))[0]["c"].toLongLong(),
                      2);
            test::await(opened.database->close());
            EXPECT_FALSE(QFile::exists(c.file + ".unreadable"));
            EXPECT_TRUE(opensWith(c.file, raw));
            EXPECT_FALSE(opensWith(c.file, text));
        }
    }
}

// Neither the raw form nor the text of this key reads the file: it is set aside as before.
TEST_F(LocalDatabaseFileTest, AFileOfAnotherGeneratedKeyIsSetAside) {
    const QString lost = DatabaseKey::generate();
    // The lost key is tried in both forms because an open tries both forms of its own key, and
    // neither may fit by accident.
    for (const QByteArray& keyedBy : {SqlCipherKey::rawForm(lost.toUtf8()), lost.toUtf8()}) {
        SCOPED_TRACE(keyedBy.toStdString());
        QFile::remove(file());
        QFile::remove(file() + ".unreadable");
        {
            const SqliteDb db = openSqlite(file(), keyedBy);
            // SQLite writes nothing until the first change, so without this statement the file
            // would stay empty and carry no key at all.
            execSqlite(db.get(), "CREATE TABLE kept(v TEXT); INSERT INTO kept VALUES ('row')");
        }
        const QByteArray original = read(file());
        OpenedLocalDatabase fresh = open(DatabaseKey::generate());
        EXPECT_TRUE(fresh.recovered);
        EXPECT_EQ(machines(*fresh.database), 0);
        test::await(fresh.database->close());
        EXPECT_EQ(read(file() + ".unreadable"), original);
    }
}

// Numbering starts at 2, after the plain name. With .unreadable and .unreadable.2 taken, the new
// copy goes to .unreadable.3.
TEST_F(LocalDatabaseFileTest, EarlierSetAsideCopiesAreNeverReplaced) {
    write(file() + ".unreadable", "first copy");
    write(file() + ".unreadable.2", "second copy");
    write(file(), QByteArray(8192, 'x'));
    OpenedLocalDatabase fresh = open("key");
    EXPECT_TRUE(fresh.recovered);
    test::await(fresh.database->close());
    EXPECT_EQ(read(file() + ".unreadable"), QByteArray("first copy"));
    EXPECT_EQ(read(file() + ".unreadable.2"), QByteArray("second copy"));
    EXPECT_EQ(read(file() + ".unreadable.3"), QByteArray(8192, 'x'));
}

// Failures that are not the file's own: the open fails, twice in a row, and the file with its rows and
// queued changes is still there for the first open that works.
TEST_F(LocalDatabaseFileTest, OtherFailuresLeaveTheFileAndItsQueuedChanges) {
    {
        OpenedLocalDatabase first = open("key");
        test::await(first.database->execute("INSERT INTO machines (id, code) VALUES ('m1', 'M1')"));
        test::await(first.database->execute("INSERT INTO machines (id, code) VALUES ('m2', 'M2')"));
        test::await(first.database->close());
    }
    const QString damaged = path("damaged.so");
    ASSERT_TRUE(QFile::copy(SyncExtension::locate(), damaged));
    {
        // ReadWrite keeps the existing content, so only the seven bytes from offset 4096 change.
        // The library is still there at its full length but must fail to load.
        QFile binary(damaged);
        ASSERT_TRUE(binary.open(QIODevice::ReadWrite));
        binary.seek(4096);
        binary.write("garbage");
    }
    struct Case {
        const char* name;
        QString extension;
        bool locked;
    };
    // The first two cases fail on the extension. The third passes the working one, so that the
    // lock is the only thing in the way.
    const QList<Case> cases = {
        {"missing extension", path("absent.so"), false},
        {"damaged extension", damaged, false},
        {"locked file", SyncExtension::locate(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another program holding the file: an exclusive lock taken on the first read and kept.
        std::optional<SqliteConnection> holder;
        if (c.locked) {
            // The holder needs the file's own key, because it has to read the database to lock it.
            // In WAL mode BEGIN EXCLUSIVE alone still lets others read, so the locking mode is set
            // first.
            holder.emplace(file(), QByteArray("key"));
            holder->select("PRAGMA locking_mode = EXCLUSIVE");
            holder->execute("BEGIN EXCLUSIVE");
        }
        // The second attempt shows that a failed open leaves no state behind that makes the next
        // one treat the file as lost.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            EXPECT_ANY_THROW(
                test::await(LocalDatabaseFile::openLocalDatabase("key", file(), sessionSchema(), c.extension)));
            EXPECT_TRUE(QFile::exists(file()));
            EXPECT_FALSE(QFile::exists(file() + ".unreadable"));
        }
        holder.reset();
    }

    OpenedLocalDatabase good = open("key");
    EXPECT_FALSE(good.recovered);
    EXPECT_EQ(machines(*good.database), 2);
    EXPECT_EQ(test::await(good.database->getAll("SELECT count(*) AS c FROM ps_crud"))[0]["c"].toLongLong(), 2);
    test::await(good.database->close());
}

// No file exists beforehand, so the extension error has to come without an empty database being
// left behind.
TEST_F(LocalDatabaseFileTest, AMissingExtensionCreatesNoFile) {
    EXPECT_THROW(test::await(LocalDatabaseFile::openLocalDatabase("key", file(), sessionSchema(), path("absent.so"))),
                 SyncExtensionError);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(LocalDatabaseFileTest, FailureWithoutAFileIsNotHidden) {
    // The folder "absent" is never created, so SQLite cannot create the file. With nothing to set
    // aside, the error must reach the caller instead of leading to a second try that hides it.
    const QString missingFolder = path("absent/sync.sqlite");
    EXPECT_THROW(test::await(LocalDatabaseFile::openLocalDatabase("key", missingFolder, sessionSchema())), SqliteError);
    EXPECT_FALSE(QFile::exists(missingFolder + ".unreadable"));
    // Setting aside a file that does not exist answers false and does not throw.
    EXPECT_FALSE(test::await(LocalDatabaseFile::setDatabaseAside(path("nothing.sqlite"))));
}

TEST_F(LocalDatabaseFileTest, PathIsInTheApplicationSupportFolder) {
    // Test mode is a process-wide switch that moves the standard folders away from the user's real
    // ones. It must be on before both lookups, and off again for later tests; EXPECT continues
    // after a mismatch, so the reset is still reached.
    QStandardPaths::setTestModeEnabled(true);
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_EQ(test::await(LocalDatabaseFile::localDatabasePath("sync_h_u_admin.sqlite")),
              support + "/sync_h_u_admin.sqlite");
    QStandardPaths::setTestModeEnabled(false);
}

TEST(DecideAccessChange, ByMembersCoreAndPendingUploads) {
    struct Case {
        QSet<QString> inUse;
        bool pending;
        QSet<QString> fresh;
        AccessChange expected;
    };
    // Equal sets give none in any order, pending or not. A fresh set without "core", the empty one
    // included, gives signOut even with uploads pending. Any other difference gives wait while
    // uploads are pending and reopen otherwise: {core} to {core, trucks} waits with pending true
    // and reopens with false.
    const QList<Case> cases = {
        {{"core", "trucks"}, false, {"trucks", "core"}, AccessChange::none},
        {{"core", "trucks"}, true, {"trucks", "core"}, AccessChange::none},
        {{"core"}, true, {"core", "trucks"}, AccessChange::wait},
        {{"core"}, false, {"core", "trucks"}, AccessChange::reopen},
        {{"core", "trucks"}, false, {"core"}, AccessChange::reopen},
        {{"core", "trucks"}, false, {"core", "module_finance"}, AccessChange::reopen},
        {{"core", "trucks"}, true, {"trucks"}, AccessChange::signOut},
        {{"core"}, false, {}, AccessChange::signOut},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideAccessChange(c.inUse, c.pending, c.fresh), c.expected)
            << c.inUse.values().join(',').toStdString() << " -> " << c.fresh.values().join(',').toStdString();
    }
}

}  // namespace
}  // namespace tarvesk
