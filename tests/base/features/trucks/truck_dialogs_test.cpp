/*
 * Opens the truck dialogs one at a time over a plain window and checks their texts, their refusals
 * and the answers they give back, with number parsing tested on its own first. A dialog test
 * starts a coroutine that awaits the dialog, finds the shown dialog by name, acts on its fields
 * and buttons, then spins until the coroutine has stored its answer. No database or session is
 * involved: clients, plans and weeks are built in memory.
 */
#include "base/features/trucks/truck_dialogs.h"
#include "base/features/widgets/list_row.h"
#include "tests/base/core/trucks/truck_fixtures.h"
#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tarvesk {
namespace {

using test::day;

class TruckDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override {
        window_.setLayoutDirection(Qt::RightToLeft);
        window_.resize(900, 700);
        window_.show();
    }
    // A failed ASSERT leaves a test with its dialog still up. Such dialogs are rejected here,
    // while window_ still exists, and the short spin lets the event loop handle the closing.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        }
        test::spin(10);
    }
    // The predicate stores the pointer as it polls, so the result is the dialog of the last poll,
    // or null when the wait times out. Callers assert on it before use.
    static QDialog* waitDialog(const QString& name) {
        QDialog* found = nullptr;
        test::spinUntil([&] { return (found = test::shownDialog<QDialog>(name)) != nullptr; });
        return found;
    }
    // A plan over March 2026 with its bookings set by hand. Booked is counted in the plan's own
    // unit: 92 means tons for a tons plan, 10 means trucks for a trucks plan. The default of 8.5
    // tons is what the new truck dialog suggests when there is no last weight.
    static PlanProgress progress(PlanUnit unit, double target, double booked, int trucks) {
        PlanProgress p;
        p.plan = test::plan(
            {.id = QString("p1"), .clientId = "c1", .unit = unit, .target = target, .startDate = day("2026-03-01")});
        p.period = {day("2026-03-01"), day("2026-03-31")};
        p.booked = booked;
        p.trucks = trucks;
        p.defaultTons = 8.5;
        return p;
    }

    QWidget window_;
    const Client client_{"c1", QString::fromUtf8("مطحن النور"), 1, true};
};

TEST_F(TruckDialogsTest, WeightsReadACommaAsDecimalMarkAndPricesAsThousandsMark) {
    // The same text can give two numbers. "1,250" is 1.25 as a weight but 1250 as a price, and
    // "8,5" is 8.5 or 85. With the Arabic thousands mark the text is no weight at all, while as a
    // price it gives 1250.5. Zero, negative, empty and non-numeric texts give no value in either
    // reading.
    const struct {
        const char* text;
        std::optional<double> tons;
        std::optional<double> money;
    } cases[] = {
        {"8,5", 8.5, 85},
        {"1,250", 1.25, 1250},
        {"١٬٢٥٠٫٥", std::nullopt, 1250.5},
        {"٨٫٥", 8.5, 8.5},
        {" 12 ", 12, 12},
        {"0", std::nullopt, std::nullopt},
        {"-3", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TruckNumbers::tons(QString::fromUtf8(c.text)), c.tons) << c.text;
        EXPECT_EQ(TruckNumbers::money(QString::fromUtf8(c.text)), c.money) << c.text;
    }
    // Whole numbers go into a field without decimals, others with two, and without a thousands
    // mark, which the weight reading would take for a decimal mark.
    EXPECT_EQ(TruckNumbers::editable(1200), "1200");
    EXPECT_EQ(TruckNumbers::editable(8.5), "8.50");
}

TEST_F(TruckDialogsTest, ANewTruckOnATonsPlanShowsTheRemainderAndNeedsItsWeight) {
    // The outer optional is filled when the coroutine ends, which is what the spin below waits
    // for. The inner one is the dialog's own result.
    std::optional<std::optional<NewTruckAnswer>> answer;
    auto ask = [&]() -> QCoro::Task<void> {
        NewTruckAsk question{.client = client_,
                             .day = day("2026-03-11"),
                             .planPrice = 1000,
                             .progress = progress(PlanUnit::tons, 100, 92, 10),
                             .canSeePrices = true};
        answer = co_await askNewTruck(&window_, std::move(question));
    };
    auto task = ask();
    QDialog* dialog = waitDialog("NewTruckDialog");
    ASSERT_NE(dialog, nullptr);
    auto* weight = test::child<QLineEdit>(dialog, "WeightField");
    // Saving with the weight still empty must show the error and keep the dialog open, since the
    // same dialog is filled in and saved further down.
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    EXPECT_EQ(test::child<QLabel>(dialog, "WeightFieldError")->text(),
              QString::fromUtf8("خطة هذا العميل بالطن: أدخل الوزن"));
    // Keystrokes outside digits and marks are filtered.
    QTest::keyClicks(weight, "1x0");
    EXPECT_EQ(weight->text(), "10");
    // The target is 100 tons with 92 booked, so a truck of 10 leaves 100 - 92 - 10 = -2. The
    // remainder is shown below zero, not cut off at it.
    EXPECT_EQ(test::child<QLabel>(dialog, "WeightFieldHelp")->text(),
              QString::fromUtf8("الباقي من الخطة بعدها: -2 طن"));
    weight->setText("8.5");
    // 8.5 tons at the plan price of 1000 make 8,500. The price field itself is still empty, so the
    // plan price stands in for it.
    EXPECT_EQ(test::child<QLabel>(dialog, "PriceFieldHelp")->text(),
              QString::fromUtf8("قيمة العربية: 8,500 جنيه (بسعر الخطة)"));
    // The suggestion without a last weight is the default tons.
    EXPECT_EQ(test::child<QPushButton>(dialog, "WeightFieldReuse")->text(), QString::fromUtf8("آخر: 8.50"));
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->weightTons, 8.5);
    // The plan price was used for the help text only. An untouched price field comes back as no
    // price, so the caller can tell it from a price typed for this truck.
    EXPECT_EQ((*answer)->pricePerTon, std::nullopt);
}

TEST_F(TruckDialogsTest, ANewTruckWithoutPlanOffersNoWeightHelpAndAPriceForLater) {
    std::optional<std::optional<NewTruckAnswer>> answer;
    auto ask = [&]() -> QCoro::Task<void> {
        // No plan price and no progress are given, so the dialog has neither a remainder to show
        // nor a default weight to suggest.
        NewTruckAsk question{.client = client_, .day = day("2026-03-11"), .canSeePrices = true};
        answer = co_await askNewTruck(&window_, std::move(question));
    };
    auto task = ask();
    QDialog* dialog = waitDialog("NewTruckDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(test::child<QLabel>(dialog, "WeightFieldHelp")->isVisible());
    // Looked up with findChild directly, as null is the expected result: the button is absent, not
    // just hidden.
    EXPECT_EQ(dialog->findChild<QPushButton*>("WeightFieldReuse"), nullptr);
    EXPECT_EQ(test::child<QLabel>(dialog, "PriceFieldHelp")->text(),
              QString::fromUtf8("يمكن إدخاله لاحقاً من تفاصيل العربية."));
    test::child<QLineEdit>(dialog, "PriceField")->setText("1,250");
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    // The comma is a thousands mark in the price field, so "1,250" is 1250. The empty weight is
    // accepted here, unlike with a tons plan.
    EXPECT_EQ((*answer)->pricePerTon, 1250);
    EXPECT_EQ((*answer)->weightTons, std::nullopt);
}

TEST_F(TruckDialogsTest, TheOverPlanMessageOfATrucksPlanAndItsNo) {
    std::optional<bool> yes;
    // The plan is exactly full, 10 of 10 trucks, so the next truck would be the eleventh and go
    // over it.
    const PlanProgress full = progress(PlanUnit::trucks, 10, 10, 10);
    auto ask = [&]() -> QCoro::Task<void> { yes = co_await confirmOverPlan(&window_, client_, full, std::nullopt); };
    auto task = ask();
    QDialog* dialog = waitDialog("OverPlanDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(
        test::child<QLabel>(dialog, "OverPlanMessage")->text(),
        QString::fromUtf8(
            "خطة مطحن النور في هذه الفترة 10 عربيات ومسجل عليها 10 عربية.\nهذه العربية ستتجاوز الخطة. إضافتها على أي حال؟"));
    // Closing the dialog without a choice must count as no. The answer is then present and false,
    // so the awaiting code still resumes.
    dialog->reject();
    ASSERT_TRUE(test::spinUntil([&] { return yes.has_value(); }));
    EXPECT_FALSE(*yes);
}

TEST_F(TruckDialogsTest, TheWeightQuestionRefusesAnEmptyField) {
    // Outer optional: the dialog has ended. Inner optional: the weight, left empty when the user
    // cancels, as checked at the end.
    std::optional<std::optional<double>> weight;
    auto ask = [&]() -> QCoro::Task<void> { weight = co_await askWeight(&window_, std::nullopt); };
    auto task = ask();
    QDialog* dialog = waitDialog("WeightDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    EXPECT_EQ(test::child<QLabel>(dialog, "WeightFieldError")->text(), QString::fromUtf8("أدخل وزناً صحيحاً"));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(test::child<QPushButton>(dialog, "CancelButton"), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return weight.has_value(); }));
    EXPECT_FALSE(weight->has_value());
}

TEST_F(TruckDialogsTest, PickingAClientLeavesOutInactiveOnesAndCountsTheDaysTrucks) {
    const StatusBook book = test::standardBook();
    const QString initial = book.initial()->id.value();
    const QList<Client> clients{client_, Client{"c2", QString::fromUtf8("مزرعة قديمة"), 2, false}};
    // Two trucks of the active client and one of the inactive client, all on the day asked for.
    // The one row expected below therefore shows 2: the third truck is not added to it, and having
    // a truck that day does not bring the inactive client into the list.
    const QList<Delivery> trucks{test::truck("t1", "c1", day("2026-03-11"), initial),
                                 test::truck("t2", "c1", day("2026-03-11"), initial, {}, 1),
                                 test::truck("t3", "c2", day("2026-03-11"), initial)};
    const TruckWeek week = TruckWeek::build(clients, trucks, {}, book, day("2026-03-11"), day("2026-03-06"), 8.5);
    std::optional<std::optional<Client>> picked;
    auto ask = [&]() -> QCoro::Task<void> { picked = co_await pickClient(&window_, true, day("2026-03-11"), week); };
    auto task = ask();
    QDialog* sheet = waitDialog("PickClientSheet");
    ASSERT_NE(sheet, nullptr);
    const QList<ListRow*> rows = sheet->findChildren<ListRow*>("ClientRow");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->title(), client_.nameAr);
    EXPECT_EQ(rows[0]->findChild<QLabel*>("ListRowTrailingText")->text(), QString::fromUtf8("2 اليوم"));
    auto* fresh = test::child<ListRow>(sheet, "NewClientRow");
    QTest::mouseClick(fresh, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return picked.has_value(); }));
    ASSERT_TRUE(picked->has_value());
    // Choosing a new client gives back a client with an empty id, so callers must check the id
    // before they use it as an existing one.
    EXPECT_TRUE((*picked)->id.isEmpty());
}

}  // namespace
}  // namespace tarvesk
