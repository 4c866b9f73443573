/*
 * Checks the Arabic text for a plan's period: a month or contract reads as a range that names the
 * year once, while a batch reads as its start plus either an open state or the day it completes.
 */
#include "base/core/trucks/plan_period_text.h"
#include "base/core/trucks/plan_rules.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::day;

TEST(PlanPeriodTextTest, RangeForMonthsAndContractsStartAndStateForBatches) {
    const struct {
        PlanPeriod type;
        Period period;
        const char* text;
    } cases[] = {
        {PlanPeriod::monthly, {day("2026-03-01"), day("2026-03-31")}, "1 – 31 مارس 2026"},
        {PlanPeriod::contract, {day("2026-01-15"), day("2026-04-14")}, "15 يناير – 14 أبريل 2026"},
        {PlanPeriod::batch,
         {day("2026-03-02"), PlanRules::openEnd()},
         "دفعة من 2 مارس 2026 · مفتوحة حتى اكتمال المستهدف"},
        {PlanPeriod::batch, {day("2026-03-02"), day("2026-03-20")}, "دفعة من 2 مارس 2026 · تكتمل 20 مارس 2026"},
    };
    for (const auto& c : cases) {
        // Filled in by hand, so a closed batch can be shown without the trucks that would close
        // it.
        PlanProgress progress;
        progress.plan = test::plan({.periodType = c.type, .startDate = c.period.start});
        progress.period = c.period;
        EXPECT_EQ(planPeriodText(progress), QString::fromUtf8(c.text)) << c.text;
    }
}

}  // namespace
}  // namespace tarvesk
