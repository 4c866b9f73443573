/*
 * Drives the clients screen over a session database, from text typed in the plan dialog to the
 * rows that end up in client_plans and plan_prices. Screen tests call start() first: it builds the
 * database with or without the finance right and opens the screen, and until then world_ and host_
 * are null. The helpers then type, choose and read errors on the open dialog, while plans() reads
 * back the plans not marked as deleted. Saved rows and refreshed widgets may come after the click
 * returns, so the tests poll with spinUntil before they check values. Number parsing and the plan
 * summary are tested without a screen.
 */
#include "base/features/admin/clients_screen.h"

#include "base/core/utils/fmt.h"

#include "base/features/admin/plan_dialog.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/page_stack.h"
#include "base/providers/session/access_resource.h"
#include "tests/base/features/admin/admin_fixture.h"
#include "tests/support/screen_checks.h"

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(PlanNumbersTest, ReadsArabicDigitsAndDropsThousandsCommas) {
    const struct {
        QString text;
        // An empty optional means the text is not a number, which keeps "abc" and empty input
        // apart from a real zero.
        std::optional<double> value;
    } cases[] = {{u"١٠٫٥"_s, 10.5},
                 {u"1,250"_s, 1250.0},
                 {u" 85 "_s, 85.0},
                 {u"abc"_s, std::nullopt},
                 {QString(), std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(PlanNumbers::read(c.text), c.value) << c.text.toStdString();
    // 100 / 8.5 is 11.7647..., shown with two decimals. The next two lines show that trailing
    // zeros are dropped: 85.0 gives "85" and 12.5 gives "12.5".
    EXPECT_EQ(PlanNumbers::plain(100 / 8.5), u"11.76"_s);
    EXPECT_EQ(PlanNumbers::plain(85.0), u"85"_s);
    EXPECT_EQ(PlanNumbers::plain(12.5), u"12.5"_s);
}

class ClientsScreenTest : public test::AdminFixture {
protected:
    // Left empty so that the base does not build a session with its default rights; each test
    // picks the rights through start(). The inherited TearDown() still runs.
    void SetUp() override {}

    void start(bool prices) {
        QSet<QString> access = defaultAccess();
        // The finance right is the one difference between the two kinds of session; everything
        // else comes from defaultAccess().
        if (prices) access.insert(QString(AccessResource::moduleFinance));
        world_ = std::make_unique<test::SessionWorld>(path(u"session.sqlite"_s), u"u1"_s, access);
        world_->exec(u"INSERT INTO clients (id, name_ar, sort_order, active) VALUES ('c1', 'شركة النور', 1, 1)"_s);
        open<ClientsScreen>();
        // The button is the sign that the screen is ready. only() gives null for several matches
        // as well as for none, so the wait needs exactly one such button.
        ASSERT_TRUE(test::spinUntil([&] { return only<QPushButton>(u"NewPlanButton"_s) != nullptr; }));
    }
    // Returns null when no dialog appears in time, so callers assert on the result before using
    // it.
    QDialog* newPlan() {
        only<QPushButton>(u"NewPlanButton"_s)->click();
        return dialog(u"PlanDialog"_s);
    }
    // Sends real key events because QLineEdit emits textEdited for them and not for setText(). The
    // old text is cleared first, so the typed text replaces it.
    static void keys(QDialog* form, const QString& name, const QString& text) {
        auto* edit = test::child<QLineEdit>(form, name);
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Buttons of one group share an object name; the "choice" property, holding the enum's number,
    // tells them apart.
    static void choose(QDialog* form, const QString& group, PlanPeriod period) {
        for (QPushButton* button : form->findChildren<QPushButton*>(group))
            if (button->property("choice").toInt() == static_cast<int>(period)) button->click();
    }
    // A hidden error line reads as empty, so text left in it from an earlier refusal does not
    // count as an error.
    static QString error(QDialog* form) {
        auto* line = test::child<QLabel>(form, u"PlanError"_s);
        return line->isVisibleTo(form) ? line->text() : QString();
    }
    // Deleting a plan sets deleted_at and keeps the row, so the filter is what makes a deleted
    // plan disappear from this list.
    SqlRows plans() {
        return world_->all(
            u"SELECT id, unit, target, period_type, end_date, auto_renew FROM client_plans "
            u"WHERE deleted_at IS NULL"_s);
    }
};

TEST_F(ClientsScreenTest, TrucksAndTonsFollowEachOtherAndAContractNeedsAnEnd) {
    start(false);
    QDialog* form = newPlan();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<QLineEdit*>(u"PriceField"_s), nullptr);  // prices are not seen here
    // Ten trucks become 85 tons, so one truck counts as 8.5 tons. The other direction below
    // divides: 100 / 8.5 gives 11.76 after rounding.
    keys(form, u"TrucksField"_s, u"10"_s);
    EXPECT_EQ(test::child<QLineEdit>(form, u"TonsField"_s)->text(), u"85"_s);
    keys(form, u"TonsField"_s, u"100"_s);
    EXPECT_EQ(test::child<QLineEdit>(form, u"TrucksField"_s)->text(), u"11.76"_s);
    // The field typed in last decides the stored unit. Without this step the plan would be counted
    // in tons, and the checks for "trucks" and 12 below would fail.
    keys(form, u"TrucksField"_s, u"12"_s);  // typing here counts the plan in trucks again

    // A contract without an end date is refused with a message and nothing is stored. The form
    // stays open, so the same input is then saved as a batch, which needs no end.
    choose(form, u"PeriodChoice"_s, PlanPeriod::contract);
    confirm(form);
    EXPECT_EQ(error(form), u"حدد تاريخ نهاية العقد."_s);
    EXPECT_TRUE(plans().isEmpty());

    choose(form, u"PeriodChoice"_s, PlanPeriod::batch);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return plans().size() == 1; }));
    const SqlRow plan = plans().first();
    EXPECT_EQ(plan.value(u"unit"_s), u"trucks"_s);
    EXPECT_EQ(plan.value(u"target"_s).toDouble(), 12.0);
    EXPECT_EQ(plan.value(u"period_type"_s), u"batch"_s);
    // A missing value and an SQL NULL both count as no end date.
    EXPECT_FALSE(plan.value(u"end_date"_s).isValid() && !plan.value(u"end_date"_s).isNull());
    EXPECT_EQ(plan.value(u"auto_renew"_s).toInt(), 0);
    // The stored row and the list row are waited for separately, because the list may refresh
    // after the write.
    ASSERT_TRUE(test::spinUntil([&] { return only<ListRow>(u"PlanRow"_s) != nullptr; }));
    EXPECT_TRUE(only<ListRow>(u"PlanRow"_s)->title().startsWith(u"12 عربيات · دفعة من "_s));
}

TEST_F(ClientsScreenTest, ATargetAboveAMillionIsRefusedOnTheForm) {
    start(false);
    QDialog* form = newPlan();
    ASSERT_NE(form, nullptr);
    // Twenty nines: the field keeps sixteen characters, still far above any plan.
    keys(form, u"TonsField"_s, QString(20, u'9'));
    EXPECT_EQ(test::child<QLineEdit>(form, u"TonsField"_s)->text().size(), 16);
    confirm(form);
    auto* refusal = test::child<QLabel>(form, u"TonsFieldError"_s);
    EXPECT_TRUE(refusal->isVisibleTo(form));
    EXPECT_EQ(refusal->text(), u"أدخل رقماً حتى 1,000,000"_s);
    // The limit itself is allowed: exactly 1,000,000 is accepted, and the commas are dropped when
    // the text is read.
    keys(form, u"TonsField"_s, u"1,000,000"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return plans().size() == 1; }));
    EXPECT_EQ(plans().first().value(u"target"_s).toDouble(), 1'000'000.0);
}

TEST_F(ClientsScreenTest, ThePriceIsWrittenAfterThePlanOnlyWherePricesAreSeen) {
    start(true);
    QDialog* form = newPlan();
    ASSERT_NE(form, nullptr);
    keys(form, u"TonsField"_s, u"200"_s);
    // Zero is refused because a price must be greater than zero. The form stays open, and the
    // corrected price is confirmed on it.
    keys(form, u"PriceField"_s, u"0"_s);
    confirm(form);
    EXPECT_EQ(test::child<QLabel>(form, u"PriceFieldError"_s)->text(), u"أدخل رقماً أكبر من صفر"_s);
    keys(form, u"PriceField"_s, u"1,250"_s);
    confirm(form);
    // The price is written after the plan, so once its row exists the plan can be read as well.
    ASSERT_TRUE(test::spinUntil([&] { return count(u"SELECT count(*) FROM plan_prices"_s) == 1; }));
    const QString id = plans().first().value(u"id"_s).toString();
    const SqlRow price = world_->all(u"SELECT id, price_per_ton FROM plan_prices"_s).first();
    // A price row has no id of its own: it carries the id of its plan, which is how the two are
    // matched.
    EXPECT_EQ(price.value(u"id"_s), id);
    EXPECT_EQ(price.value(u"price_per_ton"_s).toDouble(), 1250.0);
    EXPECT_EQ(plans().first().value(u"unit"_s), u"tons"_s);

    // The statement opens as a page of its own.
    ASSERT_TRUE(test::spinUntil([&] { return only<QToolButton>(u"StatementButton"_s) != nullptr; }));
    only<QToolButton>(u"StatementButton"_s)->click();
    // The three pages are the blank one that open() puts at the bottom, the clients screen and the
    // statement.
    ASSERT_TRUE(test::spinUntil([&] { return host_->pages()->depth() == 3; }));
    EXPECT_EQ(host_->pages()->currentWidget()->objectName(), u"PlanStatementScreen"_s);
    test::spin(20);
    test::expectWayBack(host_->pages(), u"PlanStatementScreen"_s);
}

// A monthly plan's summary names its end only when it has a real one: an auto-renewing plan's open end
// (31 December 9999) is none.
TEST(ClientsScreenSummary, AnOpenEndIsNotShownAsADate) {
    ClientPlan plan;
    plan.unit = PlanUnit::trucks;
    plan.target = 30;
    plan.periodType = PlanPeriod::monthly;
    plan.startDate = QDate(2025, 3, 1);
    plan.autoRenew = true;
    // No end at all and the far-future date must read the same, so both are tried on the same
    // plan.
    for (const std::optional<QDate>& end : {std::optional<QDate>(), std::optional(QDate(9999, 12, 31))}) {
        plan.endDate = end;
        EXPECT_FALSE(ClientsScreen::planSummary(plan).contains(u" إلى "_s)) << ClientsScreen::planSummary(plan).toStdString();
    }
    // autoRenew is still true here, so it is the date and not the renewal that decides whether an
    // end is named.
    plan.endDate = QDate(2025, 12, 31);
    EXPECT_TRUE(ClientsScreen::planSummary(plan).endsWith(u" إلى "_s + Fmt::date(QDate(2025, 12, 31))));
}

TEST_F(ClientsScreenTest, WithoutPricesAnEditLeavesTheStoredPrice) {
    start(false);
    // The plan is inserted while the screen is already open, so its row appears only if the screen
    // follows changes in the database.
    world_->exec(
        u"INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date, auto_renew) "
        u"VALUES ('p1', 'c1', 'trucks', 30, 'monthly', '2025-03-01', '2025-12-31', 1)"_s);
    world_->exec(u"INSERT INTO plan_prices (id, price_per_ton, created_at) VALUES ('p1', 900, 0)"_s);
    ASSERT_TRUE(test::spinUntil([&] { return only<ListRow>(u"PlanRow"_s) != nullptr; }));
    EXPECT_FALSE(only<ListRow>(u"PlanRow"_s)->findChildren<QLabel*>().last()->text().contains(u"سعر"_s));
    QTest::mouseClick(only<ListRow>(u"PlanRow"_s), Qt::LeftButton);
    QDialog* form = dialog(u"PlanDialog"_s);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(test::child<QLineEdit>(form, u"TrucksField"_s)->text(), u"30"_s);
    // A monthly plan with an end made a batch plan keeps no end.
    choose(form, u"PeriodChoice"_s, PlanPeriod::batch);
    confirm(form);
    // The edit changes the existing row instead of adding one, so the wait is for its new period
    // type and not for a count.
    ASSERT_TRUE(test::spinUntil([&] { return plans().first().value(u"period_type"_s) == u"batch"_s; }));
    EXPECT_TRUE(plans().first().value(u"end_date"_s).isNull());
    // The form had no price field in this session, and saving it must leave the stored 900
    // untouched instead of clearing it.
    EXPECT_EQ(world_->all(u"SELECT price_per_ton FROM plan_prices"_s).first().value(u"price_per_ton"_s).toDouble(),
              900.0);
}

TEST_F(ClientsScreenTest, DeletingAPlanAsksFirstAndKeepsItsTrucks) {
    start(false);
    world_->exec(
        u"INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, auto_renew) "
        u"VALUES ('p1', 'c1', 'trucks', 10, 'batch', '2025-03-01', 0)"_s);
    world_->exec(
        u"INSERT INTO deliveries (id, client_id, plan_id, scheduled_date, status_id, status_changed_at, "
        u"truck_plate, driver_name, notes, created_at) VALUES ('t1', 'c1', 'p1', '2025-03-05', 's1', 0, '', "
        u"'', '', 1)"_s);
    ASSERT_TRUE(test::spinUntil([&] { return only<QToolButton>(u"DeletePlanButton"_s) != nullptr; }));

    // The order matters: cancelling must leave the plan in place for the second round, where
    // confirming removes it.
    const struct {
        QString button;
        int livePlans;
    } answers[] = {{u"CancelButton"_s, 1}, {u"ConfirmButton"_s, 0}};
    for (const auto& a : answers) {
        ASSERT_TRUE(test::spinUntil([&] { return only<QToolButton>(u"DeletePlanButton"_s) != nullptr; }));
        only<QToolButton>(u"DeletePlanButton"_s)->click();
        QDialog* ask = dialog(u"ConfirmDialog"_s);
        ASSERT_NE(ask, nullptr);
        test::child<QPushButton>(ask, a.button)->click();
        ASSERT_TRUE(test::spinUntil([&] { return plans().size() == a.livePlans; })) << a.button.toStdString();
    }
    ASSERT_TRUE(test::spinUntil([&] { return only<QToolButton>(u"DeletePlanButton"_s) == nullptr; }));
    // The plan row is still in the table, only marked as deleted, and the delivery that points to
    // it stays live.
    EXPECT_EQ(count(u"SELECT count(*) FROM client_plans WHERE deleted_at IS NOT NULL"_s), 1);
    EXPECT_EQ(count(u"SELECT count(*) FROM deliveries WHERE id = 't1' AND deleted_at IS NULL"_s), 1);
}

}  // namespace
}  // namespace tarvesk
