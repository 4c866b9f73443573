#include "base/data/database/access_change.h"
#include "base/data/database/local_database_file.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QStandardPaths>

namespace tarvesk {
namespace {

class LocalDatabaseFileTest : public test::TempDirTest {
protected:
    OpenedLocalDatabase open(const QString& key) {
        return test::await(LocalDatabaseFile::openLocalDatabase(key, file(), sessionSchema()));
    }
    QString file() const { return path("sync_host_user_staff.sqlite"); }
    static void write(const QString& name, const QByteArray& bytes) {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    static QByteArray read(const QString& name) {
        QFile in(name);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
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

TEST_F(LocalDatabaseFileTest, UnreadableFileIsSetAsideWithoutItsCompanions) {
    struct Case {
        const char* name;
        bool wrongKey;
    };
    for (const Case& c : {Case{"wrong key", true}, Case{"damaged file", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        QFile::remove(file() + ".unreadable");
        if (c.wrongKey) {
            OpenedLocalDatabase lost = open("lost key");
            test::await(lost.database->execute("INSERT INTO machines (id) VALUES ('m')"));
            test::await(lost.database->close());
        } else {
            write(file(), QByteArray(8192, 'x'));
        }
        const QByteArray original = read(file());
        write(file() + ".unreadable", "an older copy");
        write(file() + "-wal", "wal");
        write(file() + "-shm", "shm");

        OpenedLocalDatabase fresh = open("key");
        EXPECT_TRUE(fresh.recovered);
        EXPECT_EQ(machines(*fresh.database), 0);
        EXPECT_EQ(read(file() + ".unreadable"), original);  // the older copy was replaced
        EXPECT_FALSE(QFile::exists(file() + "-journal"));
        test::await(fresh.database->close());
        // Only the new database's own companions may exist now, never the old ones.
        EXPECT_NE(read(file() + "-wal"), QByteArray("wal"));
        EXPECT_NE(read(file() + "-shm"), QByteArray("shm"));
    }
}

TEST_F(LocalDatabaseFileTest, FailureWithoutAFileIsNotHidden) {
    const QString missingFolder = path("absent/sync.sqlite");
    EXPECT_THROW(test::await(LocalDatabaseFile::openLocalDatabase("key", missingFolder, sessionSchema())), SqliteError);
    EXPECT_FALSE(QFile::exists(missingFolder + ".unreadable"));
    EXPECT_FALSE(test::await(LocalDatabaseFile::setDatabaseAside(path("nothing.sqlite"))));
}

TEST_F(LocalDatabaseFileTest, PathIsInTheApplicationSupportFolder) {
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
