/*
 * Checks the permission switches and the rename form of the roles screen against a manager role,
 * held by the user's own profile, and an operator role. One test delays the own profile to see
 * which switches are locked before and after it arrives. The other clicks a switch and renames a
 * role, then reads the stored row to see that nothing else changed. The cards can be rebuilt at
 * any wait, so switches are found anew and not kept.
 */
#include "base/features/admin/roles_screen.h"

#include "base/core/models/user_profile.h"
#include "base/features/widgets/list_row.h"
#include "base/providers/reference/own_profile_provider.h"
#include "tests/base/features/admin/admin_fixture.h"

#include <qcoro/qcorotimer.h>
#include <QTimer>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

class RolesScreenTest : public test::AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        // Only the dashboard and manage columns differ between the two roles. Trucks and stopwatch
        // start at 1 and export at 0, the values the later checks build on.
        const QString insert =
            u"INSERT INTO roles (id, name, display_name_ar, can_view_dashboard, can_view_trucks, "
            u"can_view_stopwatch, can_export, can_review_conflicts, can_manage) "
            u"VALUES (?, ?, ?, ?, 1, 1, 0, 0, ?)"_s;
        world_->exec(insert, {u"r-manager"_s, u"manager"_s, u"مدير"_s, 1, 1});
        world_->exec(insert, {u"r-operator"_s, u"operator"_s, u"مشغل"_s, 0, 0});
        world_->exec(u"INSERT INTO profiles (id, username, display_name, role_id, active) VALUES (?, ?, ?, ?, 1)"_s,
                     {u"u1"_s, u"boss"_s, u"المدير"_s, u"r-manager"_s});
    }

    // The switch of that column on the card of that role.
    SwitchRow* switchOf(const QString& roleId, const QString& column) const {
        for (SwitchRow* row : shown<SwitchRow>(u"PermissionSwitch"_s)) {
            const QWidget* card = row->parentWidget();
            if (card->property("roleId").toString() == roleId && row->property("column").toString() == column)
                return row;
        }
        return nullptr;
    }
    QList<SwitchRow*> manageSwitches() const {
        QList<SwitchRow*> found;
        for (SwitchRow* row : shown<SwitchRow>(u"PermissionSwitch"_s))
            if (row->property("column").toString() == u"can_manage"_s) found.append(row);
        return found;
    }
};

TEST_F(RolesScreenTest, EveryManageSwitchWaitsForTheOwnRoleThenOnlyItsOwnStaysOff) {
    // The own profile arrives late, as on a slow first load.
    world_->addOverride(ownProfileProvider.overrideWith([](Ref&) -> QCoro::Task<std::optional<UserProfile>> {
        // The timer lives in the coroutine's frame, so it survives the wait. The profile comes
        // only after 400 ms, which leaves time to see the cards without it.
        QTimer late;
        late.setSingleShot(true);
        late.start(400);
        co_await late;
        co_return UserProfile{
            .id = u"u1"_s, .username = u"boss"_s, .displayName = u"المدير"_s, .roleId = u"r-manager"_s, .active = true};
    }));
    open<RolesScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return manageSwitches().size() == 2; }));
    // Without a known own role, either card could be the user's own, so both manage switches must
    // be off, the operator's too.
    for (SwitchRow* row : manageSwitches()) EXPECT_FALSE(row->isEnabled());

    // The cards are built again when the own role arrives: a switch is looked for among the shown ones.
    ASSERT_TRUE(test::spinUntil([&] {
        const SwitchRow* operatorManage = switchOf(u"r-operator"_s, u"can_manage"_s);
        return operatorManage && operatorManage->isEnabled() && switchOf(u"r-manager"_s, u"can_manage"_s) &&
               switchOf(u"r-manager"_s, u"can_export"_s);
    }));
    // Only the manage switch of the own role stays locked; export on the same card can be changed.
    EXPECT_FALSE(switchOf(u"r-manager"_s, u"can_manage"_s)->isEnabled());
    EXPECT_TRUE(switchOf(u"r-manager"_s, u"can_export"_s)->isEnabled());
    QStringList subtitles;
    for (ListRow* heading : shown<ListRow>(u"RoleHeading"_s))
        subtitles << heading->findChildren<QLabel*>().last()->text();
    EXPECT_TRUE(subtitles.contains(u"دورك الحالي"_s));
}

TEST_F(RolesScreenTest, ASwitchWritesItsColumnAndARenameOnlyTheName) {
    open<RolesScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return switchOf(u"r-operator"_s, u"can_manage"_s) != nullptr; }));
    EXPECT_EQ(shown<SwitchRow>(u"PermissionSwitch"_s).size(), 12);  // six core permissions per role, no module
    // An enabled manage switch on the operator's card shows that the own role has arrived.
    // Clicking before that could hit a card about to be replaced.
    ASSERT_TRUE(test::spinUntil([&] {
        const SwitchRow* operatorManage = switchOf(u"r-operator"_s, u"can_manage"_s);
        return operatorManage && operatorManage->isEnabled() && switchOf(u"r-operator"_s, u"can_export"_s);
    }));

    QTest::mouseClick(switchOf(u"r-operator"_s, u"can_export"_s)->switchButton(), Qt::LeftButton);
    // The stored value is awaited first, and then the switch, which may by now be another widget
    // on a rebuilt card.
    ASSERT_TRUE(test::spinUntil([&] {
        return world_->all(u"SELECT can_export FROM roles WHERE id = 'r-operator'"_s)
                   .first()
                   .value(u"can_export"_s)
                   .toInt() == 1;
    }));
    ASSERT_TRUE(test::spinUntil([&] {
        SwitchRow* row = switchOf(u"r-operator"_s, u"can_export"_s);
        return row && row->isChecked();
    }));

    QToolButton* rename = within<QToolButton>(u"RenameButton"_s, "roleId", u"r-operator"_s);
    ASSERT_NE(rename, nullptr);
    rename->click();
    QDialog* form = dialog();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(field(form, u"name"_s)->text(), u"مشغل"_s);
    // The spaces around the name must be gone in the stored value, while the one between its words
    // stays.
    type(form, u"name"_s, u"  مشغل الكوكر "_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] {
        return world_->all(u"SELECT display_name_ar FROM roles WHERE id = 'r-operator'"_s)
                   .first()
                   .value(u"display_name_ar"_s) == u"مشغل الكوكر"_s;
    }));
    // Read after the rename, so export still at 1 shows that saving the form did not put back the
    // value from before the click.
    const SqlRow row =
        world_->all(u"SELECT name, can_export, can_view_trucks FROM roles WHERE id = 'r-operator'"_s).first();
    EXPECT_EQ(row.value(u"name"_s), u"operator"_s);  // the code the server knows stays
    EXPECT_EQ(row.value(u"can_export"_s).toInt(), 1);
    EXPECT_EQ(row.value(u"can_view_trucks"_s).toInt(), 1);
}

}  // namespace
}  // namespace tarvesk
