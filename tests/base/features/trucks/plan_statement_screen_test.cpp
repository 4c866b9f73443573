#include "base/features/trucks/plan_statement_screen.h"
#include "base/features/trucks/truck_matrix_screen.h"
#include "base/providers/reference/reference_lists.h"
#include "tests/base/features/trucks/truck_screen_fixture.h"

#include <gtest/gtest.h>
#include <QLabel>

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

    QString clientId_;
    QString planId_;
    QString weighed_;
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

}  // namespace
}  // namespace tarvesk
