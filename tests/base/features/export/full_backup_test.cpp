// The full backup against the real local backend and an encrypted synced database: signed in and
// synced, then backed up through a file delivery service and backup sources of the test's own.
#include "base/features/export/full_backup.h"

#include "base/data/database/database_helper.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "base/features/account/account_screen.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/sync_info_provider.h"
#include "schema/synced_schema.h"
#include "tests/base/data/services/backup/backup_zip.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/support/screen_checks.h"

#include <qcoro/qcorotimer.h>
#include <QAbstractButton>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Photos as a module hands them: the first cannot be read, one has a path from a tampered row.
BackupSource photoSource() {
    BackupSource source;
    source.label = u"صور الإيصالات"_s;
    // The 4 is what the confirmation shows. It matches what `files` goes through: one reported as
    // unreadable and three handed on.
    source.estimate = []() -> QCoro::Task<BackupEstimate> { co_return BackupEstimate{4, 40000}; };
    // `onSkip` is taken by value so that it lives in the coroutine's frame; a reference could
    // dangle once the generator has been suspended.
    source.files = [](BackupSource::OnSkip onSkip) -> QCoro::AsyncGenerator<BackupFile> {
        // Each file is fetched, as photos are, before it is handed on. (Yielded files are named first: a
        // temporary inside co_yield is destroyed twice by GCC 12.)
        const auto fetch = [] { return QCoro::sleepFor(std::chrono::milliseconds(1)); };
        co_await fetch();
        // An unreadable file is reported by its path and not yielded, so the backup learns of it
        // without getting any bytes.
        onSkip(u"photos/r1/unreadable.jpg"_s);
        BackupFile a{u"photos/r2/a.jpg"_s, QByteArray("jpeg-a")};
        // Its bytes are perfectly readable, so the path climbing out of the folder is the one
        // reason it can be left out.
        BackupFile evil{u"photos/../../home/x"_s, QByteArray("evil")};
        BackupFile b{u"photos/r3/b.jpg"_s, QByteArray("jpeg-b")};
        co_await fetch();
        co_yield a;
        co_yield evil;
        co_await fetch();
        co_yield b;
    };
    return source;
}

// Short delays, from 200 ms up to 1 s, so that a failed first attempt is repeated several times
// within the 20 seconds the set-up waits.
SyncOptions fastOptions() {
    SyncOptions options;
    options.retryDelayMs = 200;
    options.maxRetryDelayMs = 1000;
    options.requestTimeoutMs = 5000;
    return options;
}

// Member order matters here: members are destroyed from the last to the first, so the page and the
// container go before the database, and the database before the connector, the client and the
// server it was connected through.
class FullBackupTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    // The steps depend on each other: the connector needs the user id of a signed-in client, and
    // connecting needs an open database.
    void SetUp() override {
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
        signedIn_ = std::make_unique<test::SignedInClient>(
            server_.url(), u"manager"_s, SecureSessionStorage::keyFor(server_.url(), u"admin"_s), 5000);
        database_ = test::await(SyncDatabase::open(path(u"device.sqlite"_s), u"device-key"_s, sessionSchema()));
        connector_ =
            std::make_unique<SupabaseConnector>(signedIn_->client, server_.url(), *signedIn_->client.currentUserId());
        test::await(database_->connect(*connector_, {}, fastOptions()));
        // Waits for the first complete sync. Without it a backup could be taken over tables that
        // are still empty.
        ASSERT_TRUE(test::spinUntil([this] { return database_->status().lastSyncedAt.has_value(); }, 20000));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*database_), QList<LocalTable>{});
    }
    // Runs even when SetUp or the test stopped at a failed assertion, which is why the database is
    // checked before use. The page and the container are released first, since both work over that
    // database, and the connection is ended before the database is closed.
    void TearDown() override {
        // A test that fails between the question and its answer leaves the dialog open, and it
        // would be found by the next test's search.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w)) w->close();
        }
        screen_.reset();
        container_.reset();
        if (database_) {
            test::await(database_->disconnect());
            test::await(database_->close());
        }
    }

    // The sources reach the backup the way the application passes them, through a module. An empty
    // list gives a module without files, so the backup holds tables alone.
    void open(QList<BackupSource> sources) {
        AppModule module;
        module.backupSources = std::move(sources);
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            databaseHelperProvider.overrideWithValue(helper_),
            appModulesProvider.overrideWithValue(QList<AppModule>{module}),
            appSessionProvider.overrideWithValue(std::optional<AppSession>(AppSession{u"u"_s, u"admin"_s, u"2.3.0"_s})),
            fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery_)),
        });
        screen_ = std::make_unique<QWidget>();
        screen_->setObjectName(u"Page"_s);
        screen_->setAttribute(Qt::WA_StyledBackground);
        new MessageBarHost(screen_.get());
        screen_->resize(1024, 700);  // a laptop's window, so its dialogs are checked for fit
        screen_->show();
    }

    // Starts the backup; answers the confirmation with the named button once it shows.
    QCoro::Task<void> start() { return runFullBackup(screen_.get(), *container_); }
    // The question appears some time after the start, because the estimate has to be worked out
    // first. The result is null if it has not shown within 10 seconds, so callers assert on it
    // before clicking.
    QDialog* confirmation() {
        QDialog* found = nullptr;
        test::spinUntil([&] { return (found = test::shownDialog<QDialog>(u"ConfirmDialog"_s)) != nullptr; }, 10000);
        return found;
    }
    // Joins the texts of the dialog's labels, so a test can look for a phrase without knowing
    // which label holds it.
    static QString textOf(QDialog* dialog) {
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
        return texts.join(u'\n');
    }
    QString message() {
        MessageBarHost* host = MessageBarHost::of(screen_.get());
        return host && host->current() ? host->current()->text() : QString();
    }

    test::LocalBackend server_;
    std::unique_ptr<test::SignedInClient> signedIn_;
    std::unique_ptr<SyncDatabase> database_;
    std::unique_ptr<SupabaseConnector> connector_;
    std::shared_ptr<DatabaseHelper> helper_;
    // The folder given here is the start of the path the service reports as saved, and so appears
    // in the expected message.
    std::shared_ptr<test::RecordingDelivery> delivery_ = std::make_shared<test::RecordingDelivery>(u"/backups/"_s);
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> screen_;
    test::DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

TEST_F(FullBackupTest, BacksUpEverySyncedTableWithSoftDeletedRowsInManifestOrder) {
    // A machine deleted softly on this device still belongs in the backup.
    const SqlRows machines = test::await(AppDatabase(*database_).rawQuery(u"SELECT id FROM machines"_s));
    ASSERT_FALSE(machines.isEmpty());
    // The value 1 serves as a marker: the row is recognised by it again in the exported JSON. The
    // list of machines was read before this update and without a filter, so its size includes the
    // deleted one.
    test::await(AppDatabase(*database_)
                    .execute(u"UPDATE machines SET deleted_at = 1 WHERE id = ?"_s, {machines.first().value(u"id"_s)}));
    open({});
    auto run = start();
    QDialog* ask = confirmation();
    ASSERT_NE(ask, nullptr);
    const QString asked = textOf(ask);
    EXPECT_TRUE(asked.contains(u"سجل من "_s));
    EXPECT_FALSE(asked.contains(u"Wi-Fi"_s));  // no files to fetch
    test::saveScreen(ask, u"export/backup-confirmation.png"_s);
    ask->findChild<QAbstractButton*>(u"ConfirmButton"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }, 20000));

    ASSERT_EQ(delivery_->calls, 1);
    // Just the beginning of the name is fixed; the rest is taken from the recorded call when the
    // message is checked.
    EXPECT_TRUE(delivery_->name.startsWith(u"tarvesk-backup-"_s));
    EXPECT_EQ(message(), u"تم الحفظ في: "_s + QChar(0x2066) + u"/backups/"_s + delivery_->name + QChar(0x2069));

    const test::ZipReader zip(delivery_->bytes);
    ASSERT_TRUE(zip.valid());
    const QByteArray manifestBytes = zip.read(u"manifest.json"_s);
    const QList<QByteArray> order{"\"format\"", "\"created_at\"", "\"app\"",    "\"app_version\"",
                                  "\"tables\"", "\"files\"",      "\"skipped\""};
    // The order is checked in the raw bytes, because a parsed QJsonObject sorts its keys. Starting
    // at -1 lets a key at position 0 pass, and a missing key gives -1, which is not greater than
    // `last` and fails. The quotes are part of the search, so "app" does not match inside
    // "app_version".
    qsizetype last = -1;
    for (const QByteArray& key : order) {
        const qsizetype at = manifestBytes.indexOf(key);
        EXPECT_GT(at, last) << key.constData();
        last = at;
    }
    const QJsonObject manifest = QJsonDocument::fromJson(manifestBytes).object();
    EXPECT_EQ(manifest.value(u"app_version"_s).toString(), u"2.3.0"_s);
    const QJsonObject counts = manifest.value(u"tables"_s).toObject();
    // The manifest has to count the softly deleted machine as well, or it would disagree with the
    // rows in the table's file.
    EXPECT_EQ(counts.value(u"machines"_s).toInt(), machines.size());
    EXPECT_TRUE(counts.contains(u"roles"_s));
    // The manifest names synced tables such as roles; local_state must not be among them.
    EXPECT_FALSE(counts.contains(u"local_state"_s));
    const QJsonArray rows = QJsonDocument::fromJson(zip.read(u"tables/machines.json"_s)).array();
    ASSERT_EQ(rows.size(), machines.size());
    int deleted = 0;
    // A null or absent `deleted_at` reads as 0, so just the row marked above is counted.
    for (const QJsonValue& row : rows) deleted += row.toObject().value(u"deleted_at"_s).toInt() == 1 ? 1 : 0;
    EXPECT_EQ(deleted, 1);
    // Being the first entry, the manifest can be read without going through the tables and photos.
    EXPECT_EQ(zip.names().first(), u"manifest.json"_s);
}

TEST_F(FullBackupTest, UnreadableAndUnsafeFilesAreSkippedAndCounted) {
    open({photoSource()});
    auto run = start();
    QDialog* ask = confirmation();
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(textOf(ask).contains(u"4 من صور الإيصالات"_s));
    EXPECT_TRUE(textOf(ask).contains(u"Wi-Fi"_s));
    ask->findChild<QAbstractButton*>(u"ConfirmButton"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }, 20000));
    // The 2 are the unreadable photo and the one with the climbing path. The message gives one
    // total, whatever the reason for leaving a file out.
    EXPECT_EQ(message(), u"تم الحفظ، لكن 2 ملف لم يمكن تحميله."_s);
    const test::ZipReader zip(delivery_->bytes);
    EXPECT_TRUE(zip.names().contains(u"photos/r2/a.jpg"_s));
    EXPECT_TRUE(zip.names().contains(u"photos/r3/b.jpg"_s));
    // Filtering the names, instead of looking for the one bad path, also catches an entry stored
    // under a partly changed path.
    EXPECT_EQ(zip.names().filter(u".."_s), QStringList());
    const QJsonObject manifest = QJsonDocument::fromJson(zip.read(u"manifest.json"_s)).object();
    // The 4 estimated files are split into 2 written and 2 skipped.
    EXPECT_EQ(manifest.value(u"files"_s).toInt(), 2);
    // The skipped paths are listed in the order they were met, and the array comparison depends on
    // that order.
    EXPECT_EQ(manifest.value(u"skipped"_s).toArray(),
              (QJsonArray{u"photos/r1/unreadable.jpg"_s, u"photos/../../home/x"_s}));
}

TEST_F(FullBackupTest, ACancelledSaveOrConfirmationShowsNoSuccess) {
    open({});
    MessageBarHost::of(screen_.get())->showMessage(u"قبل"_s);
    delivery_->cancel = true;
    auto saved = start();
    QDialog* ask = confirmation();
    ASSERT_NE(ask, nullptr);
    ask->findChild<QAbstractButton*>(u"ConfirmButton"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return saved.isReady(); }, 20000));
    // The confirmed run did reach the save step and was cancelled there, so the count is 1 and the
    // earlier message is still showing.
    EXPECT_EQ(delivery_->calls, 1);
    EXPECT_EQ(message(), u"قبل"_s);

    auto declined = start();
    QDialog* again = confirmation();
    ASSERT_NE(again, nullptr);
    again->findChild<QAbstractButton*>(u"CancelButton"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return declined.isReady(); }, 20000));
    // Still 1 after the second run: declining the question ends the backup before anything is
    // handed to the delivery service.
    EXPECT_EQ(delivery_->calls, 1);
    EXPECT_EQ(message(), u"قبل"_s);
}

// The account screen offers the backup only in the admin application, and there only to users who manage.
TEST(FullBackupEntry, ShowsForManagersOfTheAdminApplicationOnly) {
    // This test has no fixture, so it sets the theme itself.
    test::useAppTheme();
    struct Case {
        const char* name;
        QString flavor;
        bool manages;
        bool shown;
    };
    // The last case shows that managing is not enough by itself: the application's flavor must be
    // right as well.
    const QList<Case> cases = {
        {"admin, manages", u"admin"_s, true, true},
        {"admin, does not manage", u"admin"_s, false, false},
        {"staff, manages", u"staff"_s, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AppSession> session =
            AppSession{.userId = u"u1"_s, .flavor = c.flavor, .appVersion = u"1.0.0"_s};
        // Each case has at least this access, so the one without `manage` is an ordinary user and
        // not one without any access.
        QSet<QString> access{QString(AccessResource::operations)};
        if (c.manages) access.insert(QString(AccessResource::manage));
        // The sync information is overridden with an empty value, so the screen can be built
        // without a database or a connection.
        ProviderContainer container({appSessionProvider.overrideWithValue(session),
                                     accessProvider.overrideWithValue(access),
                                     syncInfoProvider.overrideWithValue(SyncInfo{})});
        AccountScreen screen(container);
        // Looks for the widget's existence, not its visibility: the screen is not shown here, and
        // an entry that does not apply must not be created in the first place.
        EXPECT_EQ(screen.findChild<QWidget*>(u"FullBackupEntry"_s) != nullptr, c.shown);
    }
}

}  // namespace
}  // namespace tarvesk
