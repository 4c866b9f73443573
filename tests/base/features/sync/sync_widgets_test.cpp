/*
 * Drives the sync chip, the schema banner and the stale-data banner through a real provider
 * container, with their two inputs replaced by notifiers the tests can set. A change goes from a
 * notifier through the overridden provider to the widget, and a short spin of the event loop lets
 * it arrive before anything is checked. Each test gets a new container and window, so it starts
 * with no summary and the schema not behind.
 */
#include "base/features/sync/schema_behind_banner.h"
#include "base/features/sync/stale_data_banner.h"
#include "base/features/sync/sync_indicator.h"

#include "base/core/state/provider.h"
#include "base/providers/reference/session_flags.h"
#include "base/providers/sync/sync_info_provider.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace tarvesk {
namespace {

class Info : public Notifier<std::optional<SyncInfo>> {
public:
    std::optional<SyncInfo> build(Ref&) { return std::nullopt; }
    void set(std::optional<SyncInfo> info) { setState(std::move(info)); }
};

class Behind : public Notifier<bool> {
public:
    bool build(Ref&) { return false; }
    void set(bool value) { setState(value); }
};

// These are only the keys; the values live in the container, which is why a new container per test
// resets them.
const auto infoSource = NotifierProvider<Info>("infoSource");
const auto behindSource = NotifierProvider<Behind>("behindSource");

SyncInfo infoOf(bool connected, std::optional<int> minutesAgo, int rejected = 0, int pending = 0, bool busy = false) {
    SyncInfo result;
    result.connected = connected;
    result.busy = busy;
    // Counted back from the real clock, since the widgets are given no time of their own; 29
    // minutes stays under the 30-minute limit as long as the check follows within a minute.
    if (minutesAgo) result.lastSyncedAt = QDateTime::currentDateTime().addSecs(-*minutesAgo * 60);
    result.rejected = rejected;
    result.pending = pending;
    return result;
}

class SyncWidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        // Watching the sources makes each override run again when a test sets a new value, so the
        // widgets see it as they would a real update.
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            syncInfoProvider.overrideWith(
                [](Ref& ref, StreamSink<std::optional<SyncInfo>> sink) { sink.add(ref.watch(infoSource)); }),
            schemaBehindProvider.overrideWith([](Ref& ref) { return ref.watch(behindSource); }),
        });
        window_ = std::make_unique<QWidget>();
        column_ = new QVBoxLayout(window_.get());
        window_->resize(900, 400);
    }

    // Spins after the change so that the widgets have rebuilt when the caller checks them.
    void set(std::optional<SyncInfo> next) {
        container_->read(infoSource.notifier())->set(std::move(next));
        test::spin(5);
    }
    QWidget* chip(QWidget* indicator) const { return test::child<QWidget>(indicator, QStringLiteral("SyncIndicator")); }

    // Declared before the window so that it is destroyed after it: the widgets in the window are
    // built on this container. The column belongs to the window.
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
    QVBoxLayout* column_ = nullptr;
};

// The first summary is both busy and refused, so the chip must pick the refusal. The tooltip is
// empty when the chip already shows its full text.
TEST_F(SyncWidgetsTest, TheChipShowsNothingWithoutASummaryAndARefusalOutweighsSyncing) {
    int taps = 0;
    auto* indicator = new SyncIndicator(
        *container_, false, [&taps] { ++taps; }, window_.get());
    column_->addWidget(indicator);
    window_->show();
    test::spin(5);
    EXPECT_FALSE(indicator->isVisible());

    set(infoOf(true, 5, 1, 0, true));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(indicator->shownText().startsWith(QStringLiteral(u"تغييرات رفضها الخادم")));
    EXPECT_EQ(chip(indicator)->property("syncState").toString(), QStringLiteral("refused"));

    set(infoOf(false, std::nullopt));
    EXPECT_EQ(indicator->shownText(), QStringLiteral(u"غير متصل · لم تتم أي مزامنة بعد"));
    EXPECT_EQ(chip(indicator)->property("syncState").toString(), QStringLiteral("never"));
    EXPECT_TRUE(chip(indicator)->toolTip().isEmpty());

    QTest::mouseClick(chip(indicator), Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // The full form carries the schema banner below it.
    auto* schema = indicator->findChild<SchemaBehindBanner*>();
    // Stops the test here if the banner is missing, because the lines below dereference it.
    ASSERT_NE(schema, nullptr);
    EXPECT_FALSE(schema->isVisible());
    container_->read(behindSource.notifier())->set(true);
    test::spin(5);
    EXPECT_TRUE(schema->isVisible());
    EXPECT_EQ(test::child<QLabel>(schema, QStringLiteral("SchemaBehindText"))->text(),
              QStringLiteral(u"هذه النسخة من التطبيق أحدث من قاعدة البيانات على الخادم. ما تُدخله محفوظ على الهاتف، "
                             u"ويُرفع بعد تحديث الخادم."));
}

// The width decides the form: at 479 the chip shows the short text and keeps the full one in its
// tooltip, and at 480 the shown text equals that tooltip. The compact indicator also has no schema
// banner.
TEST_F(SyncWidgetsTest, TheCompactChipOnANarrowWindowShowsTheLabelAndTheBareCount) {
    auto* indicator = new SyncIndicator(*container_, true, {}, window_.get());
    column_->addWidget(indicator);
    window_->resize(479, 300);
    window_->show();
    set(infoOf(true, 2, 0, 3));
    ASSERT_TRUE(test::spinUntil([&] { return indicator->isVisible(); }));
    EXPECT_EQ(indicator->shownText(), QStringLiteral(u"متصل · 3"));
    EXPECT_TRUE(chip(indicator)->toolTip().endsWith(QStringLiteral(u"لم يُرفع بعد: 3")));
    EXPECT_EQ(indicator->findChild<SchemaBehindBanner*>(), nullptr);

    // One pixel wider crosses the limit; the text follows the resize through the event loop, hence
    // the wait.
    window_->resize(480, 300);
    ASSERT_TRUE(test::spinUntil([&] { return indicator->shownText() == chip(indicator)->toolTip(); }));
}

// Either cause alone is enough: 30 minutes while connected shows the banner, and so does being
// disconnected one minute after a sync. With no summary at all it stays hidden, unlike a summary
// that says never synced.
TEST_F(SyncWidgetsTest, TheStaleBannerShowsUnlessConnectedAndRecentlySynced) {
    const QString message = QStringLiteral("message");
    auto* banner = new StaleDataBanner(*container_, message, window_.get());
    column_->addWidget(banner);
    window_->show();
    test::spin(5);
    EXPECT_FALSE(banner->isVisible());

    set(infoOf(false, std::nullopt));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QStringLiteral(u"لم تتم أي مزامنة بعد. ") + message);

    set(infoOf(true, 29));
    EXPECT_FALSE(banner->isVisible());
    set(infoOf(true, 30));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QStringLiteral(u"آخر مزامنة منذ 30 د. ") + message);
    set(infoOf(false, 1));
    EXPECT_TRUE(banner->isVisible());
}

}  // namespace
}  // namespace tarvesk
