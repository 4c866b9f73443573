// The account screen's administration section: who sees it, and that each entry opens its screen.

#include "base/features/account/account_screen.h"

#include "base/features/widgets/list_row.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "tests/base/features/admin/admin_fixture.h"
#include "tests/support/screen_checks.h"

#include <QDialog>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

class AccountAdministrationTest : public test::AdminFixture {
protected:
    // Titles come back in the order shown() yields the rows, so comparing with a list checks the
    // order of the entries as well as their presence.
    QStringList entries() const {
        QStringList titles;
        for (ListRow* row : shown<ListRow>(u"AdminEntry"_s)) titles << row->title();
        return titles;
    }
};

TEST_F(AccountAdministrationTest, ManagersSeeTheSixEntriesAndTheBackupOnlyInTheAdminBuild) {
    const QStringList six{u"المستخدمون"_s,     u"الأدوار والصلاحيات"_s, u"الماكينات والأزمنة المستهدفة"_s,
                          u"العملاء والخطط"_s, u"حالات التوريد"_s,      u"إعدادات عامة"_s};
    // Everything else in the default access stays, so the third case depends on the manage right
    // alone.
    QSet<QString> withoutManage = defaultAccess();
    withoutManage.remove(QString(AccessResource::manage));
    const struct {
        const char* who;
        QString flavor;
        QSet<QString> access;
        QStringList entries;
        bool backup;
    } cases[] = {
        {"manager, admin build", u"admin"_s, defaultAccess(), six, true},
        {"manager, staff build", u"staff"_s, defaultAccess(), six, false},
        {"no manage", u"admin"_s, withoutManage, {}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The old screen goes before the world it was built on is replaced. The counter gives the
        // cases their own database files: s1.sqlite, s2.sqlite and s3.sqlite.
        host_.reset();
        world_ =
            std::make_unique<test::SessionWorld>(path(u"s"_s + QString::number(++n) + u".sqlite"_s), u"u1"_s, c.access);
        // The override has to be in place before open() builds the screen that reads the session.
        world_->addOverride(
            appSessionProvider.overrideWithValue(std::optional(AppSession{u"u1"_s, c.flavor, u"1.0.0"_s})));
        open<AccountScreen>();
        EXPECT_EQ(entries(), c.entries) << c.who;
        EXPECT_EQ(only<QWidget>(u"FullBackupEntry"_s) != nullptr, c.backup) << c.who;
        // The header must appear exactly when there are entries, so a user without the manage
        // right sees no empty section.
        EXPECT_EQ(only<QLabel>(u"AdministrationHeader"_s) != nullptr, !c.entries.isEmpty()) << c.who;
    }
}

// Each screen is a page with the way back: its back button seen, and Escape returns to the account.
TEST_F(AccountAdministrationTest, EachEntryOpensItsScreenAsAPageThatLeadsBack) {
    const QStringList screens{u"UsersScreen"_s,   u"RolesScreen"_s,    u"MachinesScreen"_s,
                              u"ClientsScreen"_s, u"StatusesScreen"_s, u"SettingsScreen"_s};
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        open<AccountScreen>(size);
        for (int i = 0; i < screens.size(); ++i) {
            // Rows are looked up again on each round, and the index pairs them with the screen
            // names: i = 3 clicks the fourth entry and expects ClientsScreen.
            QTest::mouseClick(shown<ListRow>(u"AdminEntry"_s).at(i), Qt::LeftButton);
            // The depth counts the fixture's page (1), the account screen (2) and the opened
            // screen (3). Falling back to 2 means the account screen is on top again.
            ASSERT_TRUE(test::spinUntil([&] { return host_->pages()->depth() == 3; })) << i;
            EXPECT_EQ(host_->pages()->currentWidget()->objectName(), screens.at(i));
            test::spin(20);
            test::expectWayBack(host_->pages(), screens.at(i));
            ASSERT_TRUE(test::spinUntil([&] { return host_->pages()->depth() == 2; }));
        }
    }
}

// Alt+Left and the mouse's back button go back too; none of them leaves the root page or a page under a
// dialog. (The fixture opens the account screen pushed above a page.)
TEST_F(AccountAdministrationTest, AltLeftAndTheMouseBackButtonGoBackButNotUnderADialog) {
    open<AccountScreen>();
    PageStack* const pages = host_->pages();
    // Returns whether the page arrived, so a failed push stops the test before a key goes to the
    // wrong page.
    const auto push = [&] {
        QTest::mouseClick(shown<ListRow>(u"AdminEntry"_s).first(), Qt::LeftButton);
        return test::spinUntil([&] { return pages->depth() == 3; });
    };
    ASSERT_TRUE(push());
    QTest::keyClick(pages->currentWidget(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(test::spinUntil([&] { return pages->depth() == 2; }));
    ASSERT_TRUE(push());
    QTest::mouseClick(pages->currentWidget(), Qt::BackButton);
    EXPECT_TRUE(test::spinUntil([&] { return pages->depth() == 2; }));

    ASSERT_TRUE(push());
    // The dialog lives on the stack but has host_ as parent. It is destroyed at the end of the
    // test body, which detaches it before the fixture deletes host_ and its children.
    QDialog dialog(host_.get());
    dialog.open();
    // The key goes straight to the page and not to the dialog, so the page handling itself has to
    // notice the open dialog.
    QTest::keyClick(pages->currentWidget(), Qt::Key_Escape);
    test::spin(20);
    EXPECT_EQ(pages->depth(), 3);  // the dialog is closed first
    dialog.reject();

    // The root page stays.
    pages->pop();
    pages->pop();
    // Two pops brought the depth from 3 to 1. Escape now has nothing to return to and must leave
    // it at 1.
    QTest::keyClick(pages->currentWidget(), Qt::Key_Escape);
    test::spin(20);
    EXPECT_EQ(pages->depth(), 1);
}

}  // namespace
}  // namespace tarvesk
