// Suspending a user from the manager's users screen: the user's own device, at its next access check,
// wipes its data and shows the sign-in screen. Both devices talk to the real local backend.

#include "base/features/admin/users_screen.h"

#include "base/features/widgets/list_row.h"
#include "base/providers/session/session_opening.h"
#include "tests/base/features/admin/two_devices_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

class SuspendUserTest : public test::TwoDevicesFixture {};

// Follows one suspension through three places: the manager's menu and confirmation, the operator's
// session and database file, and finally the manager's own list.
TEST_F(SuspendUserTest, TheSuspendedUsersDeviceWipesItsDataAtItsNextAccessCheck) {
    openManager<UsersScreen>();
    openOperator();
    // The id exists once openOperator has signed the client in, so it cannot be read earlier.
    const QString operatorId = *client_->currentUserId();
    // Rebuilds the path of the operator's database from server host, user id and the "admin"
    // flavour, the values the gate was given. The fixture has already pointed the data directory
    // into the temporary one.
    const QString file =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(SessionOpening::databaseFileName(QUrl(server_.url()).host(), operatorId, u"admin"_s));
    // Without this check a wrongly built path would make the later test for a missing file pass at
    // once.
    ASSERT_TRUE(QFile::exists(file));

    ListRow* row = nullptr;
    // This waits for the first row of any user; the loop below then picks the operator's.
    ASSERT_TRUE(
        test::spinUntil([&] { return (row = host_->findChild<ListRow*>(u"UserRow"_s)) != nullptr; }, test::kWaitMs));
    for (ListRow* shown : host_->findChildren<ListRow*>(u"UserRow"_s))
        if (shown->isVisibleTo(host_.get()) && shown->property("userId") == operatorId) row = shown;
    // If the loop found no match, row is still that first one, and the test must stop before it
    // suspends somebody else.
    ASSERT_EQ(row->property("userId"), operatorId);
    QAction* suspend = nullptr;
    for (QAction* action : row->findChild<QMenu*>(u"UserActions"_s)->actions())
        if (action->objectName() == u"toggleActive"_s) suspend = action;
    ASSERT_NE(suspend, nullptr);
    EXPECT_EQ(suspend->text(), u"إيقاف الحساب"_s);
    suspend->trigger();
    QDialog* confirm = test::AdminFixture::dialog(u"ConfirmDialog"_s);
    ASSERT_NE(confirm, nullptr);
    test::child<QPushButton>(confirm, u"ConfirmButton"_s)->click();
    ASSERT_TRUE(
        test::spinUntil([&] { return host_->message() == u"تم. ستظهر التغييرات هنا بعد المزامنة."_s; }, test::kWaitMs));

    // The next access check, then at most 10 s.
    QElapsedTimer since;
    since.start();
    // Asked for by hand, because the fixture sets the periodic check to one hour.
    test::await(gate_->session().refreshAccess());
    // Both must hold together: the sign-in screen is back and the file is gone from disk.
    ASSERT_TRUE(test::spinUntil([&] { return operatorSignedOut() && !QFile::exists(file); }, 10000))
        << since.elapsed() << " ms, signed out " << operatorSignedOut() << ", file " << QFile::exists(file)
        << ", session " << gate_->session().hasSession() << ", access "
        << QStringList(gate_->session().access().values()).join(u","_s).toStdString();

    // The manager's list shows the suspension once the profile has synced.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // The rows are searched afresh on each poll, since a synced profile may rebuild them.
            // Hidden rows are passed over so that a leftover one cannot answer for the list.
            for (ListRow* shown : host_->findChildren<ListRow*>(u"UserRow"_s)) {
                if (!shown->isVisibleTo(host_.get()) || shown->property("userId") != operatorId) continue;
                for (QLabel* label : shown->findChildren<QLabel*>())
                    if (label->text().contains(u"موقوف"_s)) return true;
            }
            return false;
        },
        test::kWaitMs));
}

}  // namespace
}  // namespace tarvesk
