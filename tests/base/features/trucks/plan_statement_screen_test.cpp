#include "base/features/trucks/plan_statement_rows.h"
#include "base/features/trucks/plan_statement_screen.h"
#include "base/features/trucks/truck_matrix_screen.h"
#include "base/providers/reference/reference_lists.h"
#include "tests/base/features/trucks/truck_screen_fixture.h"

#include "base/features/widgets/page_stack.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace tarvesk {
namespace {

class PlanStatementScreenTest : public test::TruckScreenFixture {
protected:
    void SetUp() override {
        TruckScreenFixture::SetUp();
        plantStatuses();
        clientId_ = client(QString::fromUtf8("مطحن النور"), 1);
        planId_ = plan(clientId_, "tons", 100, "2026-01-01");
        // Three monthly periods with trucks: January, February and March.
        truck(clientId_, "2026-01-05", "s-done", 30.0, 1);
        truck(clientId_, "2026-01-20", "s-done", QVariant(), 2);
        truck(clientId_, "2026-02-03", "s-done", 25.0, 3);
        weighed_ = truck(clientId_, "2026-03-02", "s-done", 30.0, 4);
        truck(clientId_, "2026-03-04", "s-done", QVariant(), 5);
        truck(clientId_, "2026-03-11", "s-new", QVariant(), 6);
        exec("INSERT INTO plan_prices (id, price_per_ton, created_at) VALUES (?, 1000, 1)", {planId_});
        exec("INSERT INTO delivery_prices (id, price_per_ton, created_at) VALUES (?, 1200, 1)", {weighed_});
    }

    PlanStatementScreen* showStatement(const QSize& size = {720, 1100}) {
        const ClientPlan plan = test::await(container().future(clientPlansProvider)).first();
        PlanStatementScreen* screen = showInWindow(size, [&](QWidget* parent) {
            return new PlanStatementScreen(Client{clientId_, QString::fromUtf8("مطحن النور"), 1, true}, plan, parent);
        });
        EXPECT_TRUE(test::spinUntil([&] { return screen->shown().size() == 3 && texts("LoadedCount").size() == 3; }));
        test::spin(30);
        return screen;
    }

    QStringList texts(const QString& name) {
        QStringList found;
        for (QLabel* label : window_->findChildren<QLabel*>(name)) {
            if (label->isVisibleTo(window_.get())) found << label->text();
        }
        return found;
    }

    // 400 weighed trucks more in each of the three months, plates "ن 1" on.
    void plantMany() {
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
             "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, weight_tons, "
             "truck_plate, driver_name, notes, created_at) SELECT printf('many-%04d', i), ?, "
             "printf('2026-%02d-%02d', (i - 1) / 400 + 1, (i - 1) % 400 / 16 + 1), 's-done', 0, 30, "
             "'ن ' || i, '', '', 100 + i FROM n",
             {clientId_});
    }

    // The statement pushed over a page, in a stack as the clients screen opens it; waits for its rows.
    PlanStatementList* pushStatement(int rows, const QSize& size = {720, 1100}) {
        const ClientPlan plan = test::await(container().future(clientPlansProvider)).first();
        stack_ = showInWindow(size, [](QWidget* parent) { return new PageStack(new QWidget(parent), parent); });
        stack_->push(new PlanStatementScreen(Client{clientId_, QString::fromUtf8("مطحن النور"), 1, true}, plan, stack_));
        PlanStatementList* list = nullptr;
        EXPECT_TRUE(test::spinUntil([&] {
            list = window_->findChild<PlanStatementList*>(QStringLiteral("StatementList"));
            return list && list->isVisible() && list->rows().rowCount() == rows;
        }));
        test::spin(30);
        return list;
    }

    // The rows made and shown, and whether the widget of every row in the view is made and in its place.
    static int madeLines(PlanStatementList* list) {
        int made = 0;
        for (QWidget* line : list->findChildren<QWidget*>(QStringLiteral("StatementLine"))) made += line->isVisible();
        return made;
    }
    static bool viewFilled(PlanStatementList* list) {
        const QRect view = list->viewport()->rect();
        for (int row = 0; row < list->rows().rowCount(); ++row) {
            const QRect at = list->visualRect(list->model()->index(row, 0));
            if (!at.intersects(view)) continue;
            QWidget* made = list->rowWidget(row);
            if (!made || !made->isVisible() || made->geometry().top() != at.top()) return false;
        }
        return true;
    }
    static QString subtitleOf(QWidget* row) {
        auto* subtitle = row ? row->findChild<QLabel*>(QStringLiteral("ListRowSubtitle")) : nullptr;
        return subtitle ? subtitle->text() : QString();
    }

    QString clientId_;
    QString planId_;
    QString weighed_;
    PageStack* stack_ = nullptr;
};

TEST_F(PlanStatementScreenTest, ThreePeriodsNewestFirstWithSheetsNamedByPosition) {
    openAs(false, true);
    PlanStatementScreen* screen = showStatement();
    const QList<PlanStatement>& shown = screen->shown();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].progress().period.start, QDate(2026, 3, 1));
    EXPECT_EQ(shown[2].progress().period.start, QDate(2026, 1, 1));
    QStringList sheets;
    for (int i = 0; i < 3; ++i) sheets << PlanStatementScreen::sheetName(i, 3);
    EXPECT_EQ(sheets, (QStringList{QString::fromUtf8("الفترة 3"), QString::fromUtf8("الفترة 2"),
                                   QString::fromUtf8("الفترة 1")}));
    EXPECT_EQ(PlanStatementScreen::sheetName(0, 1), QString::fromUtf8("كشف الخطة"));
    EXPECT_EQ(PlanStatementScreen::baseName(Client{clientId_, QString::fromUtf8("مطحن النور"), 1, true}, shown[0]),
              QString::fromUtf8("كشف مطحن النور 2026-03-01"));

    // A price viewer sees the value: 30 t at the truck's 1200 and 8.5 t (estimated) at the plan's 1000.
    ASSERT_TRUE(test::spinUntil([&] { return texts("LoadedValue").size() == 3 && texts("LineAmount").size() == 6; }));
    EXPECT_EQ(texts("LoadedValue").value(0), QString::fromUtf8("القيمة: 44,500 جنيه"));
    EXPECT_EQ(texts("StatementFigures").value(0).contains(QString::fromUtf8("سعر الطن 1,000")), true);
    EXPECT_EQ(texts("Pending").value(0), QString::fromUtf8("لم تُحمّل: 1"));
    // The open truck's amount is there, greyed.
    EXPECT_EQ(texts("LineAmount").size(), 6);

    EXPECT_TRUE(test::clippedTexts(window_.get()).isEmpty())
        << test::clippedTexts(window_.get()).join(" | ").toStdString();
    test::saveScreen(window_.get(), "trucks/plan-statement.png");
}

TEST_F(PlanStatementScreenTest, AUserWithoutPricesSeesNoMoneyButTheEstimatedWeights) {
    openAs(true, false);
    showStatement();
    // March and January each have one truck without weight.
    ASSERT_TRUE(test::spinUntil([&] { return texts("StatementWarning").size() == 2; }));
    const QStringList warnings = texts("StatementWarning");
    EXPECT_TRUE(texts("LoadedValue").isEmpty());
    EXPECT_TRUE(texts("LineAmount").isEmpty());
    EXPECT_FALSE(texts("StatementFigures").join(" ").contains(QString::fromUtf8("سعر الطن")));
    EXPECT_EQ(warnings[0], QString::fromUtf8("1 بدون وزن (محسوبة 8.50 طن)"));
    EXPECT_FALSE(warnings.join(" ").contains(QString::fromUtf8("بدون سعر")));
}

TEST_F(PlanStatementScreenTest, APlanWithoutTrucksShowsTheEmptyText) {
    exec("DELETE FROM deliveries");
    openAs(true, true);
    const ClientPlan plan = test::await(container().future(clientPlansProvider)).first();
    PlanStatementScreen* screen = showInWindow({720, 600}, [&](QWidget* parent) {
        return new PlanStatementScreen(Client{clientId_, QString::fromUtf8("مطحن النور"), 1, true}, plan, parent);
    });
    ASSERT_TRUE(test::spinUntil([&] { return !window_->findChildren<QLabel*>("StatementEmpty").isEmpty(); }));
    EXPECT_EQ(window_->findChild<QLabel*>("StatementEmpty")->text(),
              QString::fromUtf8("لا توجد عربيات محسوبة على هذه الخطة بعد."));
    EXPECT_TRUE(screen->shown().isEmpty());
}

// A load that fails with the database's own English text: the statement and the weekly screen show the
// friendly Arabic sentence, never the raw one.
TEST_F(PlanStatementScreenTest, AFailedLoadShowsTheFriendlyText) {
    const QString friendly = QString::fromUtf8("حدث خطأ غير متوقع. حاول مرة أخرى.");
    struct Case {
        const char* what;
        std::function<void()> show;
        QString label;
        QString text;
    };
    const QList<Case> cases = {
        {"plan statement",
         [&] {
             const ClientPlan plan = test::await(container().future(clientPlansProvider)).first();
             exec("DROP VIEW IF EXISTS deliveries");
             showInWindow({720, 600}, [&](QWidget* parent) {
                 return new PlanStatementScreen(Client{clientId_, QString::fromUtf8("مطحن النور"), 1, true}, plan,
                                                parent);
             });
         },
         QStringLiteral("StatementError"), QString::fromUtf8("تعذر تحميل الكشف: ") + friendly},
        {"weekly trucks",
         [&] {
             exec("DROP VIEW IF EXISTS deliveries");
             showInWindow({1280, 820}, [](QWidget* parent) { return new TruckMatrixScreen(parent); });
         },
         QStringLiteral("WeekErrorText"), friendly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openAs(true, true);
        c.show();
        QLabel* error = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            for (QLabel* label : window_->findChildren<QLabel*>(c.label)) {
                if (label->isVisible()) error = label;
            }
            return error != nullptr;
        }));
        EXPECT_EQ(error->text(), c.text);
        window_.reset();
    }
}

// 1,206 trucks over three periods: the screen makes the rows in view and a few either side, at the top
// and at the end, where the January card closes the list; Escape from the list still goes back.
TEST_F(PlanStatementScreenTest, OnlyTheRowsInViewAreMadeInALongStatement) {
    plantMany();
    openAs(false, true);
    PlanStatementList* list = pushStatement(3 + 1206);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(viewFilled(list));
    EXPECT_GT(madeLines(list), 10);
    EXPECT_LT(madeLines(list), 60);
    const StatementRow& top = list->rows().record(0);
    EXPECT_EQ(top.kind, StatementRow::Kind::head);
    EXPECT_EQ(top.key, QStringLiteral("p:2026-03-01"));

    QScrollBar* bar = list->verticalScrollBar();
    for (int step = 0; step < 3 && bar->value() != bar->maximum(); ++step) {  // the end moves as rows tell heights
        bar->setValue(bar->maximum());
        test::spin(30);
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(viewFilled(list));
    EXPECT_LT(madeLines(list), 60);
    // January: the two trucks of the fixture and its 400, numbered in truck order; the last is the 400th.
    const int last = list->rows().rowCount() - 1;
    EXPECT_EQ(list->rows().record(last).line.number, 402);
    EXPECT_EQ(subtitleOf(list->rowWidget(last)), QString::fromUtf8("30 طن · ن 400"));
    EXPECT_TRUE(test::wholeInView(list->rowWidget(last)));
    EXPECT_TRUE(test::clippedTexts(window_.get()).isEmpty())
        << test::clippedTexts(window_.get()).join(" | ").toStdString();

    // At the window's sizes the rows wrap anew and are measured again, still filling the view unclipped.
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        window_->resize(size);
        test::spin(60);
        EXPECT_TRUE(viewFilled(list)) << size.width();
        EXPECT_TRUE(test::clippedTexts(window_.get()).isEmpty())
            << test::clippedTexts(window_.get()).join(" | ").toStdString();
        bar->setValue(size.width() == 1024 ? 0 : bar->maximum() / 2);
        test::spin(60);
        EXPECT_TRUE(viewFilled(list)) << size.width();
        test::saveScreen(window_.get(), QStringLiteral("trucks/plan-statement-long-%1.png").arg(size.width()));
    }

    list->setFocus();
    test::expectWayBack(stack_, QStringLiteral("PlanStatementScreen"));
}

// Scrolled into February, the rows in view stay where they are whatever the change: a truck in view
// weighed anew shows its weight in place, a truck added to March or one taken from it moves the rows
// above, not those in view.
TEST_F(PlanStatementScreenTest, AChangeKeepsThePlace) {
    plantMany();
    openAs(false, true);
    PlanStatementList* list = pushStatement(3 + 1206);
    ASSERT_NE(list, nullptr);
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    test::spin(50);
    const QModelIndex middle = list->indexAt(list->viewport()->rect().center());
    ASSERT_TRUE(middle.isValid());
    const QString inView = list->rows().record(middle.row()).line.truck.id;
    ASSERT_FALSE(inView.isEmpty());
    const QString plate = list->rows().record(middle.row()).line.truck.truckPlate;

    struct Case {
        const char* what;
        QString sql;
        QVariantList args;
        int rows;
        QString subtitle;
    };
    const QList<Case> cases = {
        {"a truck in view weighed anew", "UPDATE deliveries SET weight_tons = 31 WHERE id = ?", {inView}, 1209,
         QString::fromUtf8("31 طن · ") + plate},
        {"a truck added to March", "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, "
         "status_changed_at, weight_tons, truck_plate, driver_name, notes, created_at) VALUES ('added', ?, "
         "'2026-03-20', 's-done', 0, 12, '', '', '', 5000)", {clientId_}, 1210, QString::fromUtf8("31 طن · ") + plate},
        {"a truck taken from March", "DELETE FROM deliveries WHERE id = 'many-0801'", {}, 1209,
         QString::fromUtf8("31 طن · ") + plate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rowOf = [&] {
            for (int row = 0; row < list->rows().rowCount(); ++row) {
                if (list->rows().record(row).line.truck.id == inView) return row;
            }
            return -1;
        };
        const int before = list->visualRect(list->model()->index(rowOf(), 0)).top();
        exec(c.sql, c.args);
        ASSERT_TRUE(test::spinUntil([&] {
            return list->rows().rowCount() == c.rows && subtitleOf(list->rowWidget(rowOf())) == c.subtitle;
        }));
        test::spin(50);
        EXPECT_EQ(list->visualRect(list->model()->index(rowOf(), 0)).top(), before);
        EXPECT_TRUE(viewFilled(list));
    }
}

// A truck weighed anew again and again, the statements of each change worked out on a worker while the
// next comes: the row ends on the newest weight, and no older weight is painted over a newer one.
TEST_F(PlanStatementScreenTest, ABurstOfChangesEndsOnTheNewest) {
    plantMany();
    openAs(false, true);
    PlanStatementList* list = pushStatement(3 + 1206);
    ASSERT_NE(list, nullptr);
    const QString truck = list->rows().record(1).line.truck.id;  // March's first, in view
    const auto weightShown = [&] {
        for (int row = 0; row < list->rows().rowCount(); ++row) {
            if (list->rows().record(row).key == truck) return list->rows().record(row).line.tons;
        }
        return -1.0;
    };
    QList<double> painted;
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list, [&] {
        if (painted.isEmpty() || painted.last() != weightShown()) painted << weightShown();
    });
    for (int weight = 31; weight <= 40; ++weight) {
        exec("UPDATE deliveries SET weight_tons = ? WHERE id = ?", {weight, truck});
        test::spin((weight % 4) * 4);
    }
    ASSERT_TRUE(test::spinUntil([&] { return weightShown() == 40.0; }));
    test::spin(100);
    EXPECT_EQ(weightShown(), 40.0);
    EXPECT_TRUE(std::is_sorted(painted.cbegin(), painted.cend())) << painted.size();
    EXPECT_TRUE(viewFilled(list));
}

// Closed while its statements are still being worked out: nothing is shown on the screen gone.
TEST_F(PlanStatementScreenTest, ClosedBeforeItsStatementsCome) {
    plantMany();
    openAs(false, true);
    const ClientPlan plan = test::await(container().future(clientPlansProvider)).first();
    test::await(container().future(planBookProvider));
    QPointer<PlanStatementScreen> screen = showInWindow({720, 600}, [&](QWidget* parent) {
        return new PlanStatementScreen(Client{clientId_, QString::fromUtf8("مطحن النور"), 1, true}, plan, parent);
    });
    QCoreApplication::processEvents();  // its statements set off to a worker
    delete screen.data();
    test::spin(200);
    EXPECT_TRUE(screen.isNull());
    EXPECT_TRUE(window_->findChildren<QLabel*>(QStringLiteral("StatementPeriod")).isEmpty());
}

}  // namespace
}  // namespace tarvesk
