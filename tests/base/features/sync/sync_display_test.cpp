/*
 * Checks how SyncDisplay turns a SyncInfo snapshot into a state, a label and Arabic texts, with no
 * widgets or container involved. A small builder fills the snapshot, and the tests read it back
 * through SyncDisplay. Time-dependent calls receive a fixed current time, so ages and the
 * staleness limit come out the same on every run.
 */
#include "base/features/sync/sync_display.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);

SyncInfo info(bool connected, bool busy, std::optional<qint64> minutesAgo, int rejected = 0, int pending = 0) {
    SyncInfo result;
    result.connected = connected;
    result.busy = busy;
    // Five minutes gives 11:55 against kNow; nullopt leaves the field as SyncInfo makes it, which
    // stands for never synced.
    if (minutesAgo) result.lastSyncedAt = kNow.addSecs(-*minutesAgo * 60);
    result.rejected = rejected;
    result.pending = pending;
    return result;
}

// The first row is refused, busy and connected at once, and refused must win; without the refusal
// the same input is syncing. The last two rows share a label, so only the state tells never from
// offline.
TEST(SyncDisplay, TheFirstStateThatAppliesWins) {
    const struct {
        SyncInfo info;
        SyncState state;
        QString label;
    } cases[] = {
        {info(true, true, 5, 1), SyncState::refused, QStringLiteral(u"تغييرات رفضها الخادم")},
        {info(true, true, 5), SyncState::syncing, QStringLiteral(u"جارٍ المزامنة…")},
        {info(true, false, 5), SyncState::synced, QStringLiteral(u"متصل")},
        {info(false, false, std::nullopt), SyncState::never, QStringLiteral(u"غير متصل")},
        {info(false, false, 5), SyncState::offline, QStringLiteral(u"غير متصل")},
    };
    for (const auto& c : cases) {
        const SyncDisplay display(c.info);
        EXPECT_EQ(display.state(), c.state);
        EXPECT_EQ(display.label(), c.label);
    }
}

// Units are cut, not rounded: 3599 seconds is still 59 minutes, and 25 hours is one day.
TEST(SyncDisplay, RelativeTimesRoundTowardZero) {
    const struct {
        qint64 seconds;
        QString text;
    } cases[] = {
        {-90, QStringLiteral(u"الآن")},  // a last sync slightly ahead of the device clock
        {59, QStringLiteral(u"الآن")},
        {60, QStringLiteral(u"منذ 1 د")},
        {59 * 60 + 59, QStringLiteral(u"منذ 59 د")},
        {60 * 60, QStringLiteral(u"منذ 1 س")},
        {24 * 3600 - 1, QStringLiteral(u"منذ 23 س")},
        {25 * 3600, QStringLiteral(u"منذ يوم")},
        {2 * 86400, QStringLiteral(u"منذ يومين")},
        {3 * 86400, QStringLiteral(u"منذ 3 أيام")},
        {10 * 86400, QStringLiteral(u"منذ 10 أيام")},
        {11 * 86400, QStringLiteral(u"منذ 11 يوماً")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyncDisplay::ago(kNow.addSecs(-c.seconds), kNow), c.text) << c.seconds;
    }
}

// The limit is inclusive: 29 minutes is fresh, 30 is stale, even while connected.
TEST(SyncDisplay, StaleFromThirtyMinutesOrWhenNeverSynced) {
    EXPECT_FALSE(SyncDisplay(info(true, false, 29)).isStale(kNow));
    EXPECT_TRUE(SyncDisplay(info(true, false, 30)).isStale(kNow));
    EXPECT_TRUE(SyncDisplay(info(true, false, std::nullopt)).isStale(kNow));
}

TEST(SyncDisplay, FullAndNarrowTexts) {
    const SyncDisplay never(info(false, false, std::nullopt));
    EXPECT_EQ(never.fullText(kNow), QStringLiteral(u"غير متصل · لم تتم أي مزامنة بعد"));
    EXPECT_EQ(never.compactText(), QStringLiteral(u"غير متصل"));

    // The full text names the pending count, while the compact one drops the sync time and keeps
    // the bare number.
    const SyncDisplay queued(info(true, false, 5, 0, 3));
    EXPECT_EQ(queued.fullText(kNow), QStringLiteral(u"متصل · آخر مزامنة منذ 5 د"
                                                    u" · لم يُرفع بعد: 3"));
    EXPECT_EQ(queued.compactText(), QStringLiteral(u"متصل · 3"));
}

}  // namespace
}  // namespace tarvesk
