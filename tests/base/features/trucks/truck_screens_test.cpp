// Pictures of the trucks screen (docs/screens/trucks/ when TARVESK_SCREENS_DIR is set) over a plant
// with numbered chips, a late truck, a crowded cell, plan figures and a truck with a history; each
// also checks that no text is cut and that the views read right to left.
#include "base/features/trucks/truck_dialogs.h"
#include "base/core/utils/responsive.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/elided_label.h"
#include "tests/base/features/trucks/truck_screen_fixture.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

namespace tarvesk {
namespace {

class TruckScreensTest : public test::TruckScreenFixture {
protected:
    void SetUp() override {
        TruckScreenFixture::SetUp();
        exec(
            "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active) VALUES"
            " ('s-new', ?, '#90CAF9', 1, 1, 0, 0, 1), ('s-loading', ?, '#FFB74D', 2, 0, 0, 0, 1),"
            " ('s-done', ?, '#2E7D32', 3, 0, 1, 0, 1), ('s-cancel', ?, '#BDBDBD', 4, 0, 0, 1, 1)",
            {QString::fromUtf8("جديد"), QString::fromUtf8("جاري التحميل"), QString::fromUtf8("تم التحميل"),
             QString::fromUtf8("ملغاة")});
        mill_ = client(QString::fromUtf8("مطحن النور"), 1);
        farm_ = client(QString::fromUtf8("مزرعة الهدى"), 2);
        hope_ = client(QString::fromUtf8("شركة الأمل للتجارة"), 3);
        plan(mill_, "trucks", 12, "2026-01-01");
        plan(farm_, "tons", 100, "2026-03-01");
        truck(mill_, "2026-03-06", "s-done", QVariant(), 1);
        truck(mill_, "2026-03-07", "s-done", 9.5, 2);
        late_ = truck(mill_, "2026-03-09", "s-new", QVariant(), 3);
        for (int i = 0; i < 3; ++i)
            truck(mill_, "2026-03-11", i == 0 ? "s-done" : "s-new", i == 0 ? QVariant(8.5) : QVariant(), 10 + i);
        truck(mill_, "2026-03-12", "s-new", QVariant(), 20);
        truck(farm_, "2026-03-08", "s-cancel", QVariant(), 4);
        truck(farm_, "2026-03-10", "s-done", 30.0, 5);
        history_ = truck(farm_, "2026-03-11", "s-loading", 12.0, 6);
        exec("UPDATE deliveries SET notes = ?, truck_plate = ? WHERE id = ?",
             {QString::fromUtf8("السائق يتصل قبل الوصول"), QString::fromUtf8("ن ب ٤٥٦"), history_});
        exec(
            "INSERT INTO delivery_events (id, delivery_id, from_status_id, to_status_id, changed_by, changed_at) VALUES"
            " ('e1', ?, NULL, 's-new', NULL, ?), ('e2', ?, 's-new', 's-loading', NULL, ?)",
            {history_, QDateTime(QDate(2026, 3, 10), QTime(16, 5)).toMSecsSinceEpoch(), history_,
             QDateTime(QDate(2026, 3, 11), QTime(8, 40)).toMSecsSinceEpoch()});
        truck(hope_, "2026-03-11", "s-new", QVariant(), 7);
    }

    // Lets the layout settle first (a loaded machine runs late), then checks.
    void checkNothingCut(QWidget* root, const QString& name) {
        test::spin(300);
        test::spinUntil([&] { return test::clippedTexts(root).isEmpty(); }, 2000);
        const QStringList clipped = test::clippedTexts(root);
        EXPECT_TRUE(clipped.isEmpty()) << name.toStdString() << ": " << clipped.join(" | ").toStdString();
    }

    QString mill_, farm_, hope_, late_, history_;
};

TEST_F(TruckScreensTest, TheWideWeek) {
    openAs(true, false);
    showScreen({1320, 860});
    // Numbered chips, the late ring, a crowded cell, plan figures, summary and navigator.
    EXPECT_TRUE(cell(mill_, QDate(2026, 3, 9))->chip()->ring()->isLate());
    EXPECT_TRUE(cell(mill_, today)->many()->isVisible());
    EXPECT_EQ(cell(mill_, today)->many()->face()->accessibleName(), QString::fromUtf8("3 سيارات، 8.5 طن"));
    EXPECT_TRUE(cell(mill_, QDate(2026, 3, 6))->chip()->face()->look().number == "1");
    EXPECT_EQ(screen_->table()->heading(farm_)->findChild<QLabel*>("PlanLabel") != nullptr, true);
    EXPECT_TRUE(test::child<QWidget>(screen_, "SummaryBar")->isVisible());
    EXPECT_EQ(screen_->table()->layoutDirection(), Qt::RightToLeft);
    // The first client's column stands at the right.
    const QPoint millAt = cell(mill_, today)->mapTo(screen_, QPoint());
    const QPoint farmAt = cell(farm_, today)->mapTo(screen_, QPoint());
    EXPECT_GT(millAt.x(), farmAt.x());
    checkNothingCut(screen_, "wide week");
    test::saveScreen(window_.get(), "trucks/week-wide.png");
}

TEST_F(TruckScreensTest, TheNarrowDayCardsStartAtToday) {
    openAs(true, false);
    showScreen({420, 900});
    ASSERT_TRUE(screen_->dayCards()->isVisible());
    const QList<QDate> order = DayCards::cardOrder(container().read(truckWeekProvider).value());
    EXPECT_EQ(order.first(), today);
    EXPECT_EQ(order.mid(0, 2), (QList<QDate>{today, QDate(2026, 3, 12)}));
    EXPECT_EQ(order.value(2), QDate(2026, 3, 6));
    Card* past = screen_->dayCards()->card(QDate(2026, 3, 6));
    ASSERT_NE(past, nullptr);
    checkNothingCut(screen_, "day cards");
    test::saveScreen(window_.get(), "trucks/week-narrow.png");
}

// A tons plan whose detail wraps to a second line ("باقي 347.50"): every line of every heading shows,
// in the table and on the day cards, at each width.
TEST_F(TruckScreensTest, EveryLineOfATonsPlanHeadingShowsAtEachWidth) {
    const QString bakery = client(QString::fromUtf8("مخابز السلام"), 4);
    plan(bakery, "tons", 400, "2026-03-01");
    truck(bakery, "2026-03-10", "s-done", 30.0, 8);
    truck(bakery, "2026-03-11", "s-new", 22.5, 9);
    openAs(true, false);
    showScreen({1280, 860});
    for (const int width : {420, 700, 1280, 1600}) {
        window_->resize(width, 860);
        test::spin(50);
        const bool wide = Responsive::isWide(width);
        QWidget* view = wide ? static_cast<QWidget*>(screen_->table()) : screen_->dayCards();
        ASSERT_TRUE(view->isVisible()) << width;
        QStringList details;
        for (ElidedLabel* detail : view->findChildren<ElidedLabel*>(QStringLiteral("PlanDetail"))) {
            if (detail->isVisibleTo(view)) details << detail->fullText();
        }
        EXPECT_TRUE(details.contains(QString::fromUtf8("مسجّل 52.50 · باقي 347.50"))) << width;
        if (wide) {
            // The narrow column wraps the detail: "باقي 347.50" is its second line.
            EXPECT_TRUE(screen_->table()->heading(bakery)->findChild<ElidedLabel*>("PlanDetail")->text().contains(u'\n'));
        }
        checkNothingCut(screen_, QStringLiteral("width %1").arg(width));
    }
}

TEST_F(TruckScreensTest, TheDetailsDialogWithItsHistory) {
    openAs(true, true);
    showScreen();
    rightClick(chipOf(farm_, today));
    QDialog* dialog = waitDialog("TruckDetailsDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return dialog->findChildren<QLabel*>("HistoryLine").size() == 2; }));
    const QList<QLabel*> lines = dialog->findChildren<QLabel*>("HistoryLine");
    EXPECT_EQ(lines[0]->text(), QString::fromUtf8("10 مارس 2026 16:05  أضيفت جديد"));
    EXPECT_EQ(lines[1]->text(), QString::fromUtf8("11 مارس 2026 08:40  جديد ← جاري التحميل"));
    EXPECT_EQ(test::child<QLineEdit>(dialog, "WeightField")->text(), "12");
    test::spin(50);
    checkNothingCut(dialog, "details");
    test::saveScreen(dialog, "trucks/truck-details.png");
}

// A crowded cell's dialog, and a cell of forty trucks whose list scrolls inside the dialog, at a laptop's
// and a desktop's window: rows right to left, nothing cut, the buttons in view.
TEST_F(TruckScreensTest, TheTrucksOfACellAndOfALongCell) {
    for (int i = 0; i < 40; ++i) {
        const QString id = truck(hope_, "2026-03-10", i % 3 == 0 ? "s-done" : "s-new", i % 4 == 0 ? QVariant(9.0) : QVariant(), 30 + i);
        if (i % 5 == 0) exec("UPDATE deliveries SET truck_plate = ? WHERE id = ?", {QString::fromUtf8("ق ر %1").arg(100 + i), id});
    }
    openAs(true, false);
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
        showScreen(size);
        struct Cell {
            QString client;
            QDate day;
            const char* picture;
            int trucks;
        };
        for (const Cell& c : {Cell{mill_, today, "trucks/cell-trucks", 3}, Cell{hope_, QDate(2026, 3, 10), "trucks/cell-trucks-long", 40}}) {
            SCOPED_TRACE(c.picture);
            tap(cell(c.client, c.day)->many()->face());
            QDialog* dialog = waitDialog("CellTrucksDialog");
            ASSERT_NE(dialog, nullptr);
            auto* list = test::child<QAbstractItemView>(dialog, "CellTrucksList");
            ASSERT_TRUE(test::spinUntil([&] { return !dialog->findChildren<QWidget*>("CellTruckRow").isEmpty(); }));
            EXPECT_EQ(list->model()->rowCount(), c.trucks);
            // Only the rows in view are made: a long cell scrolls, a short one shows all its rows.
            const qsizetype made = dialog->findChildren<QWidget*>("CellTruckRow").size();
            if (c.trucks > 20) {
                EXPECT_LT(made, c.trucks);
                EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
            } else {
                EXPECT_EQ(made, c.trucks);
                EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
            }
            // Right to left: a row's chip stands at its right, the details button at its left.
            QWidget* row = dialog->findChildren<QWidget*>("CellTruckRow").first();
            const QWidget* chip = row->findChild<TruckChip*>();
            const QWidget* info = row->findChild<QWidget*>("TruckDetailsButton");
            EXPECT_GT(chip->geometry().left(), info->geometry().right());
            EXPECT_TRUE(test::child<QPushButton>(dialog, "CloseButton")->isVisible());
            checkNothingCut(dialog, c.picture);
            QPixmap picture = window_->grab();
            {
                QPainter painter(&picture);
                painter.drawPixmap(window_->mapFromGlobal(dialog->pos()), dialog->grab());
            }
            test::saveScreen(picture, QString::fromLatin1(c.picture) + suffix);
            dialog->reject();
            test::spin(30);
        }
        test::saveScreen(window_.get(), QStringLiteral("trucks/week") + suffix);
    }
}

}  // namespace
}  // namespace tarvesk
