/*
 * Checks the tons and money account of one plan. The fixture builds a ledger from four trucks and
 * takes the slot of one of them; each test turns that slot into a statement with its own prices.
 * Final trucks enter the sums, the open one is listed but only counted as pending, and the
 * cancelled one gets no line.
 */
#include "base/core/trucks/plan_statement.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::day;
using test::plan;
using test::truck;

class PlanStatementTest : public ::testing::Test {
protected:
    const StatusBook book = test::standardBook();
    const ClientPlan tons = test::statementPlan();
    // Given out of order: the statement follows truck order.
    const QList<Delivery> trucks = test::statementTrucks();
    // Members initialise in declaration order, so the ledger must stay below the book, plan and
    // trucks it reads, and the slot below the ledger.
    const PlanLedger ledger = PlanLedger::build(trucks, {tons}, book, 8.5);
    const PlanSlot slot = *ledger.slotOf("open");
};

TEST_F(PlanStatementTest, SumsTheLoadedTrucksAtTheirOwnOrThePlansPrice) {
    const PlanStatement s = PlanStatement::of(ledger, slot, book, 1000.0, {{"weighed", 1200.0}, {"gone", 5.0}});
    ASSERT_EQ(s.lines().size(), 3);
    EXPECT_EQ(s.lines()[0].truck.id, "weighed");
    EXPECT_EQ(s.lines()[0].price, 1200.0);
    EXPECT_EQ(s.lines()[1].truck.id, "estimated");
    EXPECT_TRUE(s.lines()[1].estimated);
    EXPECT_DOUBLE_EQ(s.lines()[1].tons, 8.5);
    EXPECT_EQ(s.lines()[1].price, 1000.0);
    // The open truck still carries its tons and price but adds to no sum.
    EXPECT_FALSE(s.lines()[2].loaded);
    EXPECT_DOUBLE_EQ(s.lines()[2].tons, 12);
    EXPECT_EQ(s.lines()[2].price, 1000.0);

    EXPECT_EQ(s.loaded().size(), 2);
    EXPECT_EQ(s.pending(), 1);
    EXPECT_DOUBLE_EQ(s.loadedTons(), 38.5);
    EXPECT_DOUBLE_EQ(s.loadedValue(), 30 * 1200 + 8.5 * 1000);
    EXPECT_EQ(s.estimated(), 1);
    EXPECT_EQ(s.unpriced(), 0);
    EXPECT_EQ(s.planPrice(), 1000.0);
    EXPECT_DOUBLE_EQ(s.defaultTons(), 8.5);
    // Booked is 30 + 8.5 + 12 = 50.5, estimate included; done takes only the recorded 30, unlike
    // loadedTons.
    EXPECT_DOUBLE_EQ(s.progress().booked, 50.5);
    EXPECT_DOUBLE_EQ(s.progress().done, 30);
}

TEST_F(PlanStatementTest, WithoutPricesNothingHasValue) {
    const PlanStatement s = PlanStatement::of(ledger, slot, book, std::nullopt, {});
    EXPECT_DOUBLE_EQ(s.loadedValue(), 0);
    // The open truck has no price either, but only the two loaded ones count here.
    EXPECT_EQ(s.unpriced(), 2);
    for (const StatementLine& line : s.lines()) EXPECT_FALSE(line.price.has_value());
}

TEST_F(PlanStatementTest, OnlyTrucksWithAPriceOfTheirOwnAreValuedWithoutAPlanPrice) {
    const PlanStatement s = PlanStatement::of(ledger, slot, book, std::nullopt, {{"weighed", 1200.0}});
    EXPECT_DOUBLE_EQ(s.loadedValue(), 36000);
    EXPECT_EQ(s.unpriced(), 1);
}

TEST_F(PlanStatementTest, LineNumbersAreTheLedgersNumbers) {
    const PlanStatement s = PlanStatement::of(ledger, slot, book, std::nullopt, {});
    for (const StatementLine& line : s.lines()) {
        EXPECT_EQ(line.number, ledger.number(line.truck.id)) << line.truck.id.toStdString();
    }
    // The cancelled truck of 3 March takes no number, or the last would be 4.
    EXPECT_EQ(s.lines().last().number, 3);
}

}  // namespace
}  // namespace tarvesk
