#include "base/providers/sessions/production_today_provider.h"
#include "base/core/state/provider_container.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/sessions/session_providers.h"
#include "base/providers/sync/server_clock_provider.h"
#include "tests/support/async.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// A server clock that starts at a chosen local instant and runs on in real time.
std::shared_ptr<ServerClock> clockFrom(const QDateTime& start) {
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    const qint64 startMs = start.toMSecsSinceEpoch();
    return std::make_shared<ServerClock>([elapsed, startMs] { return startMs + elapsed->elapsed(); });
}

ProviderContainer containerWith(std::shared_ptr<ServerClock> clock, int startHour) {
    AppSettings settings = AppSettings::defaults();
    settings.productionDayStartHour = startHour;
    return ProviderContainer(
        {serverClockProvider.overrideWithValue(std::move(clock)), currentSettingsProvider.overrideWithValue(settings)});
}

TEST(ProductionTodayProvider, BeforeTheStartHourIsStillYesterday) {
    const QDate day(2026, 12, 14);
    ProviderContainer early = containerWith(clockFrom(QDateTime(day, QTime(6, 59))), 7);
    ProviderContainer late = containerWith(clockFrom(QDateTime(day, QTime(7, 0))), 7);
    EXPECT_EQ(early.read(productionTodayProvider), day.addDays(-1));
    EXPECT_EQ(late.read(productionTodayProvider), day);
}

// A window left open across the day start: whoever watches today sees the new day without a reload.
TEST(ProductionTodayProvider, MovesOnAtTheNextDayStartOnTheServerClock) {
    const QDate day(2026, 12, 14);
    struct Case {
        const char* name;
        int startHour;
        QDateTime justBefore;
        QDate before;
    };
    const QList<Case> cases = {
        {"day-start hour", 7, QDateTime(day, QTime(6, 59, 59, 200)), day.addDays(-1)},
        {"midnight", 0, QDateTime(day, QTime(23, 59, 59, 200)), day},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderContainer container = containerWith(clockFrom(c.justBefore), c.startHour);
        QList<QDate> seen;
        auto subscription = container.listen(
            productionTodayProvider, [&](const QDate& today) { seen.append(today); }, true);
        ASSERT_EQ(seen, QList<QDate>{c.before});
        EXPECT_TRUE(test::spinUntil([&] { return seen.size() == 2; }, 3000));
        EXPECT_EQ(seen.value(1), c.before.addDays(1));
        test::spin(300);
        EXPECT_EQ(seen.size(), 2);  // nothing more until the next day
    }
}

// The daily sheet left on today moves on to the new day; a day chosen by hand stays where it was put.
TEST(ProductionTodayProvider, TheSheetDayFollowsTodayUnlessChosen) {
    const QDate day(2026, 12, 14);
    const QDateTime justBefore(day, QTime(6, 59, 59, 300));
    ProviderContainer leftOnToday = containerWith(clockFrom(justBefore), 7);
    ProviderContainer chosen = containerWith(clockFrom(justBefore), 7);
    auto watchLeft = leftOnToday.listen(sheetDayProvider, [](const QDate&) {});
    auto watchChosen = chosen.listen(sheetDayProvider, [](const QDate&) {});
    ASSERT_EQ(leftOnToday.read(sheetDayProvider), day.addDays(-1));
    chosen.read(sheetDayProvider.notifier())->set(day.addDays(-5));

    EXPECT_TRUE(test::spinUntil([&] { return leftOnToday.read(sheetDayProvider) == day; }, 3000));
    // The second clock started a little later, so its day starts a little later too.
    EXPECT_TRUE(test::spinUntil([&] { return chosen.read(sheetDayProvider.notifier())->today() == day; }, 3000));
    EXPECT_EQ(chosen.read(sheetDayProvider), day.addDays(-5));
}

}  // namespace
}  // namespace tarvesk
