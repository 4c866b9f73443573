// A permission switched on the roles screen of one device takes effect on the device of a holder of that
// role at its next sync: the tab appears, and goes again when the switch is turned off. Both devices talk
// to the real local backend.

#include "base/features/admin/roles_screen.h"

#include "tests/base/features/admin/two_devices_fixture.h"

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

class RoleSwitchTest : public test::TwoDevicesFixture {
protected:
    SwitchRow* operatorSwitch(const QString& column) {
        const QString roleId =
            manager_->rows(u"SELECT id FROM roles WHERE name = 'operator'"_s).first().value(u"id"_s).toString();
        for (SwitchRow* row : host_->findChildren<SwitchRow*>(u"PermissionSwitch"_s)) {
            if (row->isVisibleTo(host_.get()) && row->parentWidget()->property("roleId") == roleId &&
                row->property("column") == column)
                return row;
        }
        return nullptr;
    }
};

TEST_F(RoleSwitchTest, ATabAppearsAndGoesAtTheHoldersNextSync) {
    openManager<RolesScreen>();
    openOperator();
    const QStringList before = *tabs();
    ASSERT_FALSE(before.contains(u"trucks"_s)) << before.join(u","_s).toStdString();

    ASSERT_TRUE(test::spinUntil([&] { return operatorSwitch(u"can_view_trucks"_s) != nullptr; }, test::kWaitMs));
    QTest::mouseClick(operatorSwitch(u"can_view_trucks"_s)->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return tabs() && tabs()->contains(u"trucks"_s); }, test::kWaitMs));

    ASSERT_TRUE(test::spinUntil([&] {
        SwitchRow* row = operatorSwitch(u"can_view_trucks"_s);
        return row && row->isChecked();
    }));
    QTest::mouseClick(operatorSwitch(u"can_view_trucks"_s)->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return tabs() && !tabs()->contains(u"trucks"_s); }, test::kWaitMs));
    EXPECT_EQ(*tabs(), before);
}

}  // namespace
}  // namespace tarvesk
