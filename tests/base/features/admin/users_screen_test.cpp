// The users screen: its rules and refusals over a local session, and account changes through the real
// local backend that another device then signs in with.

#include "base/features/admin/users_screen.h"
#include "base/features/admin/fields_dialog.h"

#include "base/core/memory_secure_store.h"
#include "base/data/database/database_helper.h"
#include "base/data/services/supabase_admin_users_api.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/widgets/list_row.h"
#include "base/providers/admin/admin_users_api_provider.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "tests/base/features/admin/admin_fixture.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"

#include <QMenu>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The names of a row's menu entries.
QStringList entriesOf(ListRow* row) {
    // Object names are compared and not the visible texts, so a change of wording does not touch
    // the checks. A row without a menu gives an empty list.
    QStringList names;
    auto* menu = row->findChild<QMenu*>(u"UserActions"_s);
    if (menu)
        for (QAction* action : menu->actions()) names << action->objectName();
    return names;
}

// Null when the menu lacks that entry. The row must have a menu, since its actions are read
// without a check.
QAction* entry(ListRow* row, const QString& name) {
    for (QAction* action : row->findChild<QMenu*>(u"UserActions"_s)->actions())
        if (action->objectName() == name) return action;
    return nullptr;
}

// Two accounts over a local database with no server: u1 is the signed-in manager, and u2 is a
// suspended user whose role r9 is not in the roles table.
class UsersScreenTest : public test::AdminFixture {
protected:
    void SetUp() override {
        // The base comes first because it prepares the world_ that the inserts below write to.
        AdminFixture::SetUp();
        world_->exec(
            u"INSERT INTO roles (id, name, display_name_ar, can_manage) VALUES ('r1', 'manager', 'مدير', 1), "
            u"('r2', 'operator', 'مشغل', 0)"_s);
        world_->exec(
            u"INSERT INTO profiles (id, username, display_name, role_id, active) VALUES "
            u"('u1', 'boss', 'المدير', 'r1', 1), ('u2', 'kiln4', 'عامل', 'r9', 0)"_s);
    }
    // Looks the row up again on each call. Tests use it inside their waits and do not keep the
    // pointer across a change that may rebuild the list.
    ListRow* rowOf(const QString& userId) const { return within<ListRow>(u"UserRow"_s, "userId", userId); }
};

TEST(UsersRulesTest, UserNamesAndPasswords) {
    // The length limits are 3 and 32, seen from both sides by 2, 32 and 33 characters. Capitals
    // are refused by the rule itself, so lowering them is left to the caller. The trailing line
    // break matters because "$" in a regular expression also matches just before a final one.
    const struct {
        QString text;
        bool passes;
    } names[] = {{u"kiln4"_s, true}, {u"a.b_c-d"_s, true},       {u"ab"_s, false},         {u"Kiln4"_s, false},
                 {u"كوكر"_s, false}, {QString(33, u'a'), false}, {QString(32, u'a'), true},
                 // A line break after the name is no part of a name.
                 {u"abc\n"_s, false}, {u"abc\ndef"_s, false}};
    for (const auto& c : names) EXPECT_EQ(!UsersScreen::usernameRule(c.text), c.passes) << c.text.toStdString();
    // Both limits are tested on either side: 11 and 12 characters, then 128 and 129.
    EXPECT_EQ(UsersScreen::passwordRule(u"12345678901"_s), u"12 حرفاً على الأقل"_s);
    EXPECT_EQ(UsersScreen::passwordRule(u"123456789012"_s), std::nullopt);
    EXPECT_EQ(UsersScreen::passwordRule(QString(128, u'x')), std::nullopt);
    EXPECT_EQ(UsersScreen::passwordRule(QString(129, u'x')), u"128 حرفاً على الأكثر"_s);
}

TEST(UsersRulesTest, NamesAreOneLineOfAtMost64Characters) {
    // The length limit is exact, 64 passing and 65 failing. The other refusals are characters that
    // would split or distort a one-line label: a null character, a line feed and U+2028, the
    // Unicode line separator.
    const struct {
        QString text;
        std::optional<QString> refusal;
    } cases[] = {
        {u"عامل الفرن"_s, std::nullopt},
        {QString(64, u'ع'), std::nullopt},
        {QString(65, u'ع'), u"64 حرفاً على الأكثر"_s},
        {QString(1'000'000, u'a'), u"64 حرفاً على الأكثر"_s},
        {u"عامل"_s + QChar(0) + u"x"_s, u"بدون أسطر جديدة أو رموز تحكم"_s},
        {u"عامل\nالفرن"_s, u"بدون أسطر جديدة أو رموز تحكم"_s},
        {u"عامل"_s + QChar(0x2028) + u"الفرن"_s, u"بدون أسطر جديدة أو رموز تحكم"_s},
    };
    // Only the first 20 characters go into a failure message, as one of the cases is a million
    // long.
    for (const auto& c : cases)
        EXPECT_EQ(nameRule(c.text), c.refusal) << c.text.left(20).toStdString();
}

TEST_F(UsersScreenTest, RowsShowWhoIsWhoAndTheOwnRowCannotBeSuspended) {
    open<UsersScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return rowOf(u"u1"_s) && rowOf(u"u2"_s); }));
    // The full list is compared, so the own row is shown to lack toggleActive, the entry that
    // would suspend the manager.
    EXPECT_EQ(entriesOf(rowOf(u"u1"_s)), (QStringList{u"rename"_s, u"username"_s, u"role"_s, u"password"_s}));
    EXPECT_EQ(entriesOf(rowOf(u"u2"_s)).last(), u"toggleActive"_s);
    // The entry is named after what it will do: u2 is inactive, so it offers to activate.
    EXPECT_EQ(entry(rowOf(u"u2"_s), u"toggleActive"_s)->text(), u"تفعيل الحساب"_s);
    // The line starts with U+200F, the right-to-left mark. Without it the Latin user name in front
    // would make the whole line run left to right.
    const QList<QLabel*> own = rowOf(u"u1"_s)->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(own.begin(), own.end(),
                            [](QLabel* l) { return l->text() == QChar(0x200F) + u"boss · مدير · أنت"_s; }));
    // The dash stands where the role name would be, because r9 matches no role.
    const QList<QLabel*> other = rowOf(u"u2"_s)->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(other.begin(), other.end(),
                            [](QLabel* l) { return l->text() == QChar(0x200F) + u"kiln4 · — · موقوف"_s; }));
}

TEST_F(UsersScreenTest, WithoutTheServerAccountActionsSaySoAndRenamingStillWorks) {
    open<UsersScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return rowOf(u"u2"_s) != nullptr; }));
    entry(rowOf(u"u2"_s), u"password"_s)->trigger();
    QDialog* form = dialog();
    ASSERT_NE(form, nullptr);
    // 11 characters, one too few. The refusal shows in the dialog before any server is involved.
    type(form, u"password"_s, u"12345678901"_s);
    confirm(form);
    EXPECT_EQ(errorOf(form, u"password"_s), u"12 حرفاً على الأقل"_s);
    // The spaces around the 12 digits do not stand in the way, and the dialog accepts the
    // password.
    type(form, u"password"_s, u"  123456789012 "_s);
    confirm(form);
    // The service is looked up only after the dialog.
    ASSERT_TRUE(test::spinUntil([&] { return message() == u"إدارة المستخدمين تحتاج اتصالاً بالخادم."_s; }));

    // Renaming writes the local profiles table and needs no server, so it works where the password
    // change could not.
    entry(rowOf(u"u2"_s), u"rename"_s)->trigger();
    form = dialog();
    // The surrounding spaces are cut before saving, as the value awaited below has none.
    type(form, u"name"_s, u" عامل الكوكر "_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] {
        return world_->all(u"SELECT display_name FROM profiles WHERE id = 'u2'"_s).first().value(u"display_name"_s) ==
               u"عامل الكوكر"_s;
    }));

    // The current name in other letter case is no new name.
    ASSERT_TRUE(test::spinUntil([&] { return rowOf(u"u2"_s) != nullptr; }));
    entry(rowOf(u"u2"_s), u"username"_s)->trigger();
    form = dialog();
    // Trimmed and lowered this is kiln4, the name u2 already has, so the dialog refuses it and
    // sends nothing.
    type(form, u"username"_s, u" KILN4 "_s);
    confirm(form);
    EXPECT_EQ(errorOf(form, u"username"_s), u"هذا هو الاسم الحالي"_s);
}

// Signs in on a fresh installation with that user name and password.
std::optional<QString> signInElsewhere(const QString& url, const QString& username, const QString& password) {
    // Store, storage and client are local to this call, so no earlier session can help the
    // sign-in: the result depends on the name and password alone.
    MemorySecureStore store;
    SecureSessionStorage storage(store, SecureSessionStorage::keyFor(url, u"staff"_s));
    BackendClient client(QUrl(url), QString::fromLatin1(test::kLocalAnonKey), storage);
    // Any failure counts as not signed in, one during initialize included. The test therefore
    // first signs in successfully at the same server before it expects nullopt.
    try {
        test::await(client.initialize());
        test::await(client.signInWithPassword(test::LocalBackend::email(username), password));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return client.currentUserId();
}

// Here the account actions have a server behind them. The screen runs on a synced manager device,
// and its changes come back to the list through that device's replication.
class UsersOnTheBackendTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    // The screen goes before its container, the container before the device whose database it
    // points to, and the server last.
    void TearDown() override {
        test::AdminFixture::closeDialogs();
        host_.reset();
        container_.reset();
        manager_.reset();
        backend_.stop();
    }

    // Each step needs the one before: the server gives the address, the connected device gives the
    // user id and the database, and the container passes these to the screen.
    void start() {
        ASSERT_TRUE(backend_.start(path(u"server.sqlite"_s)));
        manager_ = std::make_unique<test::Device>(path(u"manager.sqlite"_s), backend_.url(), u"manager"_s);
        manager_->connect();
        // Waits for the first full sync, so the roles and profiles are in place when the screen
        // opens.
        ASSERT_TRUE(test::allSynced({manager_.get()}));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(manager_->database()), QList<LocalTable>{});
        api_ = std::make_shared<SupabaseAdminUsersApi>(manager_->backend());
        // The API is given to the screen as its interface type, with the real service over the
        // manager's own signed-in client behind it.
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            activeSyncProvider.overrideWithValue(&manager_->database()),
            databaseHelperProvider.overrideWithValue(helper_),
            appSessionProvider.overrideWithValue(
                AppSession{*manager_->backend().currentUserId(), u"admin"_s, u"1.0.0"_s}),
            accessProvider.overrideWithValue(defaultAccess()),
            serverClockProvider.overrideWithValue(std::make_shared<ServerClock>()),
            adminUsersApiProvider.overrideWithValue(std::shared_ptr<AdminUsersApi>(api_)),
        });
        host_ = std::make_unique<test::ScreenHost>(*container_);
        host_->showPage([&](QWidget* parent) { return new UsersScreen(*container_, parent); });
        host_->resize(1280, 900);
        host_->show();
    }
    // Searches by display name, because the id of a user created in the test is not known
    // beforehand. Invisible rows are skipped, and null means not arrived yet.
    ListRow* rowNamed(const QString& title) const {
        for (ListRow* row : host_->findChildren<ListRow*>(u"UserRow"_s))
            if (row->isVisibleTo(host_.get()) && row->title() == title) return row;
        return nullptr;
    }
    QString message() const { return host_->message(); }

    test::LocalBackend backend_;
    std::unique_ptr<test::Device> manager_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::shared_ptr<SupabaseAdminUsersApi> api_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<test::ScreenHost> host_;
};

// Follows one account from creation to renaming. The user id is the fixed point: both sign-ins
// must lead to the id that the manager's row shows.
TEST_F(UsersOnTheBackendTest, ACreatedUserSignsInElsewhereAndKeepsThePasswordUnderANewName) {
    start();
    ASSERT_TRUE(test::spinUntil([&] { return !host_->findChildren<ListRow*>(u"UserRow"_s).isEmpty(); }, 15000));
    auto* add = host_->findChild<QPushButton*>(u"NewUserButton"_s);
    // The button can exist before it is enabled, and a click on a disabled button does nothing.
    ASSERT_TRUE(test::spinUntil([&] { return add->isEnabled(); }));
    add->click();
    QDialog* form = test::AdminFixture::dialog();
    ASSERT_NE(form, nullptr);
    test::AdminFixture::type(form, u"username"_s, u"Kiln7"_s);
    test::AdminFixture::type(form, u"display_name"_s, u"مشغل الكوكر 7"_s);
    test::AdminFixture::type(form, u"password"_s, u"  long-enough-pw  "_s);
    test::AdminFixture::confirm(form);
    // Creating takes the name as typed: upper case is refused, not lowered.
    EXPECT_EQ(test::AdminFixture::errorOf(form, u"username"_s), u"من 3 إلى 32 حرفاً إنجليزياً صغيراً أو رقماً"_s);
    test::AdminFixture::type(form, u"username"_s, u"kiln7"_s);
    test::AdminFixture::confirm(form);
    // The message confirms the server's answer. The row comes later by its own way, through the
    // sync, and so has a wait of its own.
    ASSERT_TRUE(test::spinUntil([&] { return message() == u"تم. ستظهر التغييرات هنا بعد المزامنة."_s; }, 10000));
    ASSERT_TRUE(test::spinUntil([&] { return rowNamed(u"مشغل الكوكر 7"_s) != nullptr; }, 15000));
    ListRow* row = rowNamed(u"مشغل الكوكر 7"_s);
    const QString userId = row->property("userId").toString();
    // Signing in with the bare password proves that the two spaces on each side were removed
    // before it was sent.
    EXPECT_EQ(signInElsewhere(backend_.url(), u"kiln7"_s, u"long-enough-pw"_s), userId);  // the password trimmed

    // A new sign-in name, typed in capitals and spaces, is sent lower-cased; the password stays.
    entry(row, u"username"_s)->trigger();
    form = test::AdminFixture::dialog();
    test::AdminFixture::type(form, u"username"_s, u"  Press7 "_s);
    test::AdminFixture::confirm(form);
    // The text holds the display name and the name as it was sent, so "  Press7 " has to appear as
    // press7.
    ASSERT_TRUE(test::spinUntil(
        [&] { return message() == u"تم. يدخل مشغل الكوكر 7 من الآن باسم press7 وكلمة المرور نفسها."_s; }, 10000));
    EXPECT_EQ(signInElsewhere(backend_.url(), u"press7"_s, u"long-enough-pw"_s), userId);
    // The old name must stop working. The sign-in just before shows that the server answers, so
    // nullopt here means a refusal.
    EXPECT_EQ(signInElsewhere(backend_.url(), u"kiln7"_s, u"long-enough-pw"_s), std::nullopt);

    // The server's refusal reaches the message bar in Arabic: the demo supervisor already has that name.
    ASSERT_TRUE(test::spinUntil([&] { return rowNamed(u"مشغل الكوكر 7"_s) != nullptr; }));
    entry(rowNamed(u"مشغل الكوكر 7"_s), u"username"_s)->trigger();
    form = test::AdminFixture::dialog();
    // "supervisor" satisfies the rule for names, so the dialog lets it through and the refusal can
    // come from the server alone.
    test::AdminFixture::type(form, u"username"_s, u"supervisor"_s);
    test::AdminFixture::confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return message() == u"اسم المستخدم مستخدم بالفعل."_s; }, 10000));
}

}  // namespace
}  // namespace tarvesk
