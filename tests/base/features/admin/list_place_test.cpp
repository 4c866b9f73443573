#include "base/features/admin/clients_screen.h"
#include "base/features/admin/machines_screen.h"
#include "base/features/admin/roles_screen.h"
#include "base/features/admin/statuses_screen.h"
#include "base/features/admin/users_screen.h"
#include "base/features/widgets/list_row.h"
#include "tests/base/features/admin/admin_fixture.h"
#include "tests/support/list_place.h"

#include <QApplication>
#include <QMenu>
#include <QAbstractItemView>

#include <functional>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each administration list, long enough to scroll, written from a row in the middle of the window.
class ListPlaceTest : public test::AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        addManagerRole(u"r0"_s);
        world_->exec(
            u"INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, "
            u"active) VALUES ('s1', 'جديد', '#1565C0', 1, 1, 0, 0, 1), ('s2', 'تم التحميل', '#2E7D32', 2, 0, 1, "
            u"0, 1), ('s3', 'ملغاة', '#9E9E9E', 3, 0, 0, 1, 1)"_s);
        for (int n = 1; n <= 40; ++n) {
            const QString id = QString::number(n);
            world_->exec(u"INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, 1)"_s,
                         {u"c"_s + id, u"عميل رقم "_s + id, n});
            world_->addMachine(u"m"_s + id, u"Cooker-"_s + id, u"كوكر "_s + id, n);
            world_->exec(
                u"INSERT INTO roles (id, name, display_name_ar, can_view_dashboard, can_view_trucks, "
                u"can_view_stopwatch, can_export, can_review_conflicts, can_manage) VALUES (?, ?, ?, 1, 1, 1, 0, 0, 0)"_s,
                {u"r"_s + id, u"role"_s + id, u"دور "_s + id});
            world_->exec(
                u"INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, "
                u"is_cancelled, active) VALUES (?, ?, '#6A1B9A', ?, 0, 0, 0, 1)"_s,
                {u"x"_s + id, u"حالة "_s + id, 3 + n});
            world_->exec(u"INSERT INTO profiles (id, username, display_name, role_id, active) VALUES (?, ?, ?, ?, 1)"_s,
                         {u"u"_s + id, u"user"_s + id, u"مستخدم "_s + id, u"r0"_s});
        }
    }

public:
    template <typename Screen>
    QWidget* show(QSize size) {
        return open<Screen>(size);
    }
    QString stored(const QString& sql, const QString& id) { return world_->all(sql, {id}).first().first().toString(); }
    QList<QWidget*> named(const QString& name) const { return shown<QWidget>(name); }

    // The first of those widgets whose middle lies in the middle third of the viewport.
    static QWidget* inTheMiddle(QAbstractScrollArea* area, const QList<QWidget*>& candidates) {
        const int height = area->viewport()->height();
        for (QWidget* widget : candidates) {
            const int y = widget->mapTo(area->viewport(), widget->rect().center()).y();
            if (y > height / 3 && y < height * 2 / 3) return widget;
        }
        return nullptr;
    }
};

struct ListCase {
    const char* what;
    std::function<QWidget*(ListPlaceTest&, QSize)> open;
    QString row;           // the name of the widget written from
    const char* id;        // the property naming its record, on it or on its card
    QString written;       // reads what the write changes in the record, ? for its id
    // The user's write from that widget, at the point in the viewport's coordinates.
    std::function<void(QWidget* row, QAbstractScrollArea* area, QPoint point)> act;
};

// A click at the point, on whatever lies there.
void clickAt(QWidget*, QAbstractScrollArea* area, QPoint point) {
    QWidget* under = area->viewport()->childAt(point);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(area->viewport(), point));
}

void renameFromMenu(QWidget* row, QAbstractScrollArea*, QPoint) {
    auto* menu = row->findChild<QMenu*>(u"UserActions"_s);
    for (QAction* action : menu->actions())
        if (action->objectName() == u"rename"_s) action->trigger();
    QDialog* form = test::AdminFixture::dialog();
    ASSERT_NE(form, nullptr);
    test::AdminFixture::type(form, u"name"_s, qobject_cast<ListRow*>(row)->title() + u" ب"_s);
    test::AdminFixture::confirm(form);
}

TEST_F(ListPlaceTest, AWriteLeavesTheScrollAndTheRowUnderThePointerWhereTheyWere) {
    const ListCase cases[] = {
        {"clients", [](ListPlaceTest& t, QSize s) { return t.show<ClientsScreen>(s); },
         u"ActiveSwitch"_s, "clientId", u"SELECT active FROM clients WHERE id = ?"_s, clickAt},
        {"machines", [](ListPlaceTest& t, QSize s) { return t.show<MachinesScreen>(s); },
         u"ActiveSwitch"_s, "machineId", u"SELECT active FROM machines WHERE id = ?"_s, clickAt},
        {"statuses", [](ListPlaceTest& t, QSize s) { return t.show<StatusesScreen>(s); },
         u"ActiveSwitch"_s, "statusId", u"SELECT active FROM delivery_statuses WHERE id = ?"_s,
         clickAt},
        {"roles", [](ListPlaceTest& t, QSize s) { return t.show<RolesScreen>(s); },
         u"PermissionSwitch"_s, "roleId", u"SELECT can_export FROM roles WHERE id = ?"_s, clickAt},
        {"users", [](ListPlaceTest& t, QSize s) { return t.show<UsersScreen>(s); },
         u"UserRow"_s, "userId", u"SELECT display_name FROM profiles WHERE id = ?"_s,
         renameFromMenu},
    };
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        for (const ListCase& c : cases) {
            const std::string what = std::string(c.what) + " at " + std::to_string(size.width());
            QWidget* screen = c.open(*this, size);
            // The list scrolls itself and makes only the rows in view: it holds all forty.
            auto* area = screen->findChild<QAbstractItemView*>(u"Rows"_s);
            ASSERT_NE(area, nullptr) << what;
            ASSERT_TRUE(test::spinUntil([&] { return area->model()->rowCount() >= 40; }, 10000)) << what;
            ASSERT_TRUE(test::spinUntil([&] { return area->verticalScrollBar()->maximum() > size.height(); })) << what;
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
            test::spin(50);
            QList<QWidget*> rows = named(c.row);
            // On the roles screen, the export switch of each card.
            if (QString::fromLatin1(c.what) == u"roles"_s) {
                rows.removeIf([](QWidget* row) { return row->property("column").toString() != u"can_export"_s; });
            }
            QWidget* row = inTheMiddle(area, rows);
            ASSERT_NE(row, nullptr) << what;
            const QString id = ancestorProperty(row, c.id).toString();
            const QString former = stored(c.written, id);
            // On the switch where there is one, else in the middle of the row.
            auto* button = qobject_cast<SwitchButton*>(row);
            if (!button) button = row->findChild<SwitchButton*>();
            QWidget* target = button ? static_cast<QWidget*>(button) : row;
            const QPoint point = target->mapTo(area->viewport(), target->rect().center());
            test::expectKeepsPlace(
                area, point, [&] { c.act(row, area, point); },
                [&] { return stored(c.written, id) != former; }, what);
            // The keyboard focus stays on the switch clicked, in the row made again, not on the next row's.
            if (button) {
                EXPECT_EQ(QApplication::focusWidget(), area->viewport()->childAt(point)) << what;
            }
            test::saveScreen(host_.get(), u"admin/%1-after-write-%2x%3.png"_s.arg(QString::fromLatin1(c.what))
                                              .arg(size.width())
                                              .arg(size.height()));
            closeDialogs();
            host_.reset();
        }
    }
}

}  // namespace
}  // namespace tarvesk
