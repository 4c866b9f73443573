// Pictures of the administration screens (docs/screens/admin/ when TARVESK_SCREENS_DIR is set), wide and
// narrow, over a small plant; each checks that no text is cut.

#include "base/features/admin/clients_screen.h"
#include "base/features/admin/machines_screen.h"
#include "base/features/admin/roles_screen.h"
#include "base/features/admin/settings_screen.h"
#include "base/features/admin/statuses_screen.h"
#include "base/features/admin/users_screen.h"
#include "tests/base/features/admin/admin_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Screen tests here differ only in the screen type and in the condition that tells when its rows
// have arrived; picture() does the rest. The rows seeded in SetUp() fix the counts those
// conditions wait for, so adding or removing a seeded row means changing the matching count.
class AdminScreensTest : public test::AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        // These ids are the ones the profiles below name as their role_id. The three roles range
        // from every right, through one without conflicts and management, down to the stopwatch
        // alone.
        world_->exec(
            u"INSERT INTO roles (id, name, display_name_ar, can_view_dashboard, can_view_trucks, "
            u"can_view_stopwatch, can_export, can_review_conflicts, can_manage) VALUES "
            u"('r1', 'manager', 'مدير', 1, 1, 1, 1, 1, 1), ('r2', 'supervisor', 'مشرف', 1, 1, 1, 1, 0, 0), "
            u"('r3', 'operator', 'مشغل', 0, 0, 1, 0, 0, 0)"_s);
        world_->exec(
            u"INSERT INTO profiles (id, username, display_name, role_id, active) VALUES "
            u"('u1', 'manager', 'أحمد المدير', 'r1', 1), ('u2', 'supervisor', 'منى المشرفة', 'r2', 1), "
            u"('u3', 'kiln4', 'سعيد مشغل الكوكر', 'r3', 0)"_s);
        world_->addMachine(u"m1"_s, u"Cooker-1"_s, u"كوكر 1"_s, 1);
        world_->addMachine(u"m2"_s, u"Cooker-2"_s, QString(), 2, false);
        // Both targets belong to m1, yet the Machines test waits for exactly one visible
        // ClearTargetButton. The two calls differ in that the second passes the extra argument
        // "seed".
        world_->addTarget(u"m1"_s, u"normal"_s, u"drying"_s, 300, 360);
        world_->addTarget(u"m1"_s, u"roasting"_s, u"roasting"_s, 55, 70, u"seed"_s);
        // The last status is inactive and is still counted: the Statuses test expects all five
        // rows on the screen.
        world_->exec(
            u"INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, "
            u"active) VALUES ('s1', 'جديد', '#1565C0', 1, 1, 0, 0, 1), ('s2', 'جاري التحميل', '#F9A825', 2, 0, "
            u"0, 0, 1), ('s3', 'تم التحميل', '#2E7D32', 3, 0, 1, 0, 1), ('s4', 'ملغاة', '#9E9E9E', 4, 0, 0, "
            u"1, 1), ('s5', 'في الميزان', '#6A1B9A', 5, 0, 0, 0, 0)"_s);
        world_->exec(
            u"INSERT INTO clients (id, name_ar, sort_order, active) VALUES ('c1', 'مطحن النور', 1, 1), "
            u"('c2', 'شركة الأمل للتجارة', 2, 0)"_s);
        // Both plans belong to c1, one open-ended and renewing and one with a fixed end, so the
        // picture shows both kinds. The inactive client c2 has none, which makes the expected
        // PlanRow count 2.
        world_->exec(
            u"INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date, "
            u"auto_renew) VALUES ('p1', 'c1', 'trucks', 12, 'monthly', '2025-01-01', NULL, 1), "
            u"('p2', 'c1', 'tons', 100, 'contract', '2025-02-01', '2025-06-30', 0)"_s);
    }

    template <typename Screen>
    void picture(const QString& name, const std::function<bool()>& ready) {
        // Each width gets a newly built screen, since open() makes a new host every time.
        for (const auto& [suffix, size] :
             {std::pair{u"wide"_s, QSize(1280, 900)}, std::pair{u"narrow"_s, QSize(420, 860)}}) {
            open<Screen>(size);
            // The condition looks for widgets under host_, so it can run only after open() has set
            // it.
            ASSERT_TRUE(test::spinUntil(ready)) << name.toStdString();
            // The condition only counts rows, so the event loop gets more time before texts are
            // measured and the picture is taken.
            test::spin(200);
            const QStringList clipped = test::clippedTexts(host_.get());
            EXPECT_TRUE(clipped.isEmpty())
                << name.toStdString() << " " << suffix.toStdString() << ": " << clipped.join(u" | "_s).toStdString();
            EXPECT_EQ(host_->layoutDirection(), Qt::RightToLeft);
            // For the users screen this gives "admin/users-wide.png" and then
            // "admin/users-narrow.png".
            test::saveScreen(host_.get(), u"admin/"_s + name + u"-"_s + suffix + u".png"_s);
            // Without this, the next open() would build the new host while the old one still
            // exists, because the assignment destroys the old one last.
            host_.reset();
        }
    }
};

TEST_F(AdminScreensTest, Users) {
    // Three rows means the inactive profile u3 is listed as well.
    picture<UsersScreen>(u"users"_s, [&] { return shown<QWidget>(u"UserRow"_s).size() == 3; });
}

TEST_F(AdminScreensTest, Roles) {
    picture<RolesScreen>(u"roles"_s, [&] { return shown<QWidget>(u"RoleCard"_s).size() == 3; });
}

TEST_F(AdminScreensTest, Machines) {
    picture<MachinesScreen>(u"machines"_s, [&] { return shown<QWidget>(u"ClearTargetButton"_s).size() == 1; });
}

TEST_F(AdminScreensTest, Statuses) {
    picture<StatusesScreen>(u"statuses"_s, [&] { return shown<QWidget>(u"StatusRow"_s).size() == 5; });
}

TEST_F(AdminScreensTest, Clients) {
    picture<ClientsScreen>(u"clients"_s, [&] { return shown<QWidget>(u"PlanRow"_s).size() == 2; });
}

TEST_F(AdminScreensTest, Settings) {
    // No row is waited for here, so the condition holds at once and the screen has just the fixed
    // spins in open() and picture() to settle.
    picture<SettingsScreen>(u"settings"_s, [] { return true; });
}

TEST_F(AdminScreensTest, Dialogs) {
    for (const auto& [suffix, size] :
         {std::pair{u"wide"_s, QSize(1280, 800)}, std::pair{u"narrow"_s, QSize(420, 860)}}) {
        open<MachinesScreen>(size);
        ASSERT_TRUE(test::spinUntil([&] { return only<QPushButton>(u"NewMachineButton"_s) != nullptr; }));
        only<QPushButton>(u"NewMachineButton"_s)->click();
        QDialog* form = dialog();
        ASSERT_NE(form, nullptr);
        // Confirming the untouched form keeps it open, now taller by its error texts, which is the
        // harder case for clipping.
        confirm(form);  // shows the refusals under the fields
        test::spin(200);
        EXPECT_TRUE(test::clippedTexts(form).isEmpty()) << test::clippedTexts(form).join(u" | "_s).toStdString();
        test::saveScreen(form, u"admin/machine-dialog-"_s + suffix + u".png"_s);
        // Dialogs are rejected while their host is still alive; only then is the host destroyed.
        closeDialogs();
        host_.reset();

        open<ClientsScreen>(size);
        ASSERT_TRUE(test::spinUntil([&] { return shown<QWidget>(u"PlanRow"_s).size() == 2; }));
        QTest::mouseClick(shown<QWidget>(u"PlanRow"_s).last(), Qt::LeftButton);
        form = dialog(u"PlanDialog"_s);
        ASSERT_NE(form, nullptr);
        test::spin(200);
        EXPECT_TRUE(test::clippedTexts(form).isEmpty()) << test::clippedTexts(form).join(u" | "_s).toStdString();
        // Only the 1280 pass gets in here. At 420 the plan may be longer than the window and
        // scroll.
        if (size.width() > 840) {
            // A laptop's window holds the whole plan: nothing to scroll.
            auto* content = test::child<QScrollArea>(form, u"SheetContent"_s);
            EXPECT_EQ(content->verticalScrollBar()->maximum(), 0);
        }
        test::saveScreen(form, u"admin/plan-dialog-"_s + suffix + u".png"_s);
        closeDialogs();
        host_.reset();
    }
}

}  // namespace
}  // namespace tarvesk
