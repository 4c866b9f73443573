/*
 * Runs the clients and users screens over a large database and checks that their lists make
 * widgets only around the rows in view. A table of cases gives each screen's opener, record count
 * and rename statement, and one test body takes each case at two window sizes. Within a case the
 * order matters: the made rows are counted at the top, the wheel is turned, a record is renamed
 * from the middle, and the list is then scrolled to its end. The database is filled once, so names
 * changed at the first size are still there at the second.
 */
#include "base/features/admin/clients_screen.h"
#include "base/features/admin/users_screen.h"
#include "base/features/widgets/visible_rows_view.h"
#include "tests/base/features/admin/admin_fixture.h"
#include "tests/support/list_place.h"

#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each count feeds both the inserts in SetUp and the row count its case waits for, so the two stay
// equal when one is changed.
constexpr int kClients = 1000;
constexpr int kUsers = 200;

// A plant a hundred times the demo's: a thousand clients with two plans each, two hundred users.
class LongListsTest : public test::AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        addManagerRole(u"r1"_s);
        // The query counts i from 1 to the bound number, giving c1 to c1000. Every seventh client
        // is inactive, 142 in all, and the test still expects the full 1000 rows in the list.
        world_->exec(
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            u"INSERT INTO clients (id, name_ar, sort_order, active) SELECT 'c' || i, 'عميل رقم ' || i, i, "
            u"i % 7 != 0 FROM n"_s,
            {kClients});
        // Client c5 gets p5a, a monthly plan without an end, and p5b, a contract that ends: 2000
        // plans from one statement.
        world_->exec(
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            u"INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date, auto_renew) "
            u"SELECT 'p' || i || 'a', 'c' || i, 'trucks', 12, 'monthly', '2025-01-01', NULL, 1 FROM n "
            u"UNION ALL SELECT 'p' || i || 'b', 'c' || i, 'tons', 100, 'contract', '2025-02-01', '2025-06-30', 0 "
            u"FROM n"_s,
            {kClients});
        // Padding to three digits makes text order agree with number order: user002 sorts before
        // user010, while user10 would sort before user2.
        world_->exec(
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            u"INSERT INTO profiles (id, username, display_name, role_id, active) SELECT 'u' || i, "
            u"printf('user%03d', i), printf('مستخدم %03d', i), 'r1', 1 FROM n"_s,
            {kUsers});
    }

public:
    // Public because the cases call it through a LongListsTest reference, and C++ gives a derived
    // test no protected access through a reference to its base.
    template <typename Screen>
    QWidget* show(QSize size) {
        return open<Screen>(size);
    }
    int made(const QString& name) const { return static_cast<int>(shown<QWidget>(name).size()); }
    bool nameShown(const QString& text) const {
        const QList<QLabel*> labels = shown<QLabel>(QString());
        return std::any_of(labels.cbegin(), labels.cend(), [&](const QLabel* label) { return label->text() == text; });
    }
    void exec(const QString& sql, const QVariantList& args) { world_->exec(sql, args); }
};

struct LongCase {
    const char* what;
    std::function<QWidget*(LongListsTest&, QSize)> open;
    // Compared for equality with the model's row count, so a single extra or absent record fails
    // the case.
    int count;
    QString row;       // the name of a record's widget
    const char* id;    // the property naming its record
    QString rename;    // sets the record's shown name: the name, then the id
};

// The most rows the list may make: those in view at the height of its shortest made row, and the spare
// rows either side.
int madeBound(const VisibleRowsView* list) {
    // Starting from the viewport's height gives a divisor even when no row is made, and a row of
    // height 0 counts as 1. With a viewport of 650 and a shortest row of 100, the division gives
    // 6, and the 2 added cover a row cut off at either edge: 8 before the spare ones.
    int shortest = list->viewport()->height();
    for (const QWidget* made : list->madeWidgets()) shortest = std::min(shortest, std::max(1, made->height()));
    return list->viewport()->height() / shortest + 2 + 2 * VisibleRowsView::kSpareRows;
}

TEST_F(LongListsTest, OnlyTheRowsInViewAreMadeAndAnUpdateKeepsThePlace) {
    const LongCase cases[] = {
        {"clients", [](LongListsTest& t, QSize s) { return t.show<ClientsScreen>(s); }, kClients, u"ClientCard"_s,
         "clientId", u"UPDATE clients SET name_ar = ? WHERE id = ?"_s},
        {"users", [](LongListsTest& t, QSize s) { return t.show<UsersScreen>(s); }, kUsers, u"UserRow"_s, "userId",
         u"UPDATE profiles SET display_name = ? WHERE id = ?"_s},
    };
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        for (const LongCase& c : cases) {
            const std::string what = std::string(c.what) + " at " + std::to_string(size.width());
            QWidget* screen = c.open(*this, size);
            auto* list = screen->findChild<VisibleRowsView*>(u"Rows"_s);
            ASSERT_NE(list, nullptr) << what;
            ASSERT_TRUE(test::spinUntil([&] { return list->model()->rowCount() == c.count && made(c.row) > 0; },
                                        20000))
                << what;
            test::spin(100);
            EXPECT_LE(made(c.row), madeBound(list)) << what;
            // The list still stands at its top, so a widget for the last record would mean that
            // rows far out of view are made.
            EXPECT_EQ(list->rowWidget(c.count - 1), nullptr) << what;

            // A notch of the wheel moves the rows as far as a page of the application does, not a card.
            QScrollBar* bar = list->verticalScrollBar();
            const int top = bar->value();
            const QPoint middle = list->viewport()->rect().center();
            // Qt counts a wheel turn in eighths of a degree, so 120 is one notch of 15 degrees,
            // and the minus sign scrolls down.
            QWheelEvent notch(QPointF(middle), QPointF(list->viewport()->mapToGlobal(middle)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &notch);
            EXPECT_GT(bar->value(), top) << what;
            EXPECT_LE(bar->value() - top, 3 * 20) << what;

            // From the middle, a record in view renamed elsewhere: its row shows it in its place.
            bar->setValue(bar->maximum() / 2);
            test::spin(100);
            const QPoint point = list->viewport()->rect().center();
            const int row = list->indexAt(point).row();
            ASSERT_GE(row, 0) << what;
            // Kept to be compared after the rename: a row made anew would have another widget.
            QWidget* slot = list->rowWidget(row);
            ASSERT_NE(slot, nullptr) << what;
            QWidget* record = slot->findChild<QWidget*>(c.row);
            ASSERT_NE(record, nullptr) << what;
            const QString id = record->property(c.id).toString();
            // The id makes the new name unique, so finding the text proves that this record's row
            // shows it.
            const QString renamed = u"اسم جديد "_s + id;
            test::expectKeepsPlace(
                list, point, [&] { exec(c.rename, {renamed, id}); }, [&] { return nameShown(renamed); }, what);
            EXPECT_EQ(list->rowWidget(row), slot) << what << ": the row was updated in place";
            EXPECT_LE(made(c.row), madeBound(list)) << what;

            // The end: the last record made, the first let go.
            bar->setValue(bar->maximum());
            // Rows at the end are made only after the jump, so the last one is waited for before
            // the counts are checked.
            ASSERT_TRUE(test::spinUntil([&] { return list->rowWidget(c.count - 1) != nullptr; })) << what;
            test::spin(100);
            EXPECT_LE(made(c.row), madeBound(list)) << what;
            EXPECT_EQ(list->rowWidget(0), nullptr) << what;
            test::saveScreen(host_.get(), u"admin/%1-%2-end-%3x%4.png"_s.arg(QString::fromLatin1(c.what))
                                              .arg(c.count)
                                              .arg(size.width())
                                              .arg(size.height()));
            // Destroys the screen before the next case opens its own; list, bar and slot must not
            // be used after this.
            host_.reset();
        }
    }
}

}  // namespace
}  // namespace tarvesk
