/*
 * Drives an UpdateBanner through releases set by the tests and checks its strip, its buttons and
 * the steps dialog. offer() writes a release into the Offer notifier, the overridden
 * availableUpdateProvider watches that notifier, and the banner receives the value from there.
 * Opening an address is replaced by a callback that records it in opened_ and answers with
 * browserWorks_, so a test that wants a failure must clear that flag before it clicks.
 */
#include "base/features/updates/update_banner.h"

#include "base/core/state/provider.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/updates/available_update_provider.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace tarvesk {
namespace {

// The source of truth for the offered release. It starts with no release, which is why the strip
// is hidden until a test calls offer().
class Offer : public Notifier<std::optional<AppRelease>> {
public:
    std::optional<AppRelease> build(Ref&) { return std::nullopt; }
    void set(std::optional<AppRelease> release) { setState(std::move(release)); }
};

const auto offerProvider = NotifierProvider<Offer>("offer");

AppRelease release(const QString& version, const QString& notes = {}) {
    return AppRelease{version, notes, QStringLiteral("https://downloads.example/tarvesk.zip")};
}

class UpdateBannerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        // The override replaces the release lookup with a coroutine that returns at once. Because
        // it uses ref.watch, a later change in the notifier runs it again; a plain read would
        // leave the banner with the first value.
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            availableUpdateProvider.overrideWith(
                [](Ref& ref) -> QCoro::Task<std::optional<AppRelease>> { co_return ref.watch(offerProvider); }),
        });
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 600);
        // The window is the banner's parent and owns it, so banner_ is a plain pointer that must
        // not be deleted here. The callback reads browserWorks_ at the moment of the click, not
        // when the banner is made.
        banner_ = new UpdateBanner(*container_, new QLabel(QStringLiteral("content")), window_.get(),
                                   [this](const QUrl& address) {
                                       opened_ << address;
                                       return browserWorks_;
                                   });
        // The window has no layout, so the banner does not take the window's size by itself.
        banner_->resize(900, 600);
        // isVisible() is true only when the ancestors are shown too, so without this the
        // visibility checks could not pass.
        window_->show();
    }

    // The new value travels through an asynchronous provider, so the event loop runs briefly
    // before the caller looks at the banner.
    void offer(std::optional<AppRelease> next) {
        container_->read(offerProvider.notifier())->set(std::move(next));
        test::spin(10);
    }
    QWidget* strip() const { return test::child<QWidget>(banner_, QStringLiteral("UpdateStrip")); }
    QString stripText() const { return test::child<ElidedLabel>(banner_, QStringLiteral("UpdateText"))->text(); }

    // Members are destroyed in reverse order: the window and its banner go first, while the
    // container the banner was given still exists.
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
    UpdateBanner* banner_ = nullptr;
    QList<QUrl> opened_;
    bool browserWorks_ = true;
};

TEST_F(UpdateBannerTest, NamesTheOfferedVersionAndItsNotes) {
    EXPECT_FALSE(strip()->isVisible());
    EXPECT_TRUE(banner_->child()->isVisible());
    offer(release(QStringLiteral("1.4.10")));
    EXPECT_TRUE(strip()->isVisible());
    EXPECT_EQ(stripText(), QStringLiteral(u"تحديث متاح: الإصدار 1.4.10"));
    // Notes follow the version after a dash; the first offer has empty notes, and its text ends
    // right after 1.4.10.
    offer(release(QStringLiteral("1.5.0"), QStringLiteral("notes")));
    EXPECT_EQ(stripText(), QStringLiteral(u"تحديث متاح: الإصدار 1.5.0 — notes"));
    offer(std::nullopt);
    EXPECT_FALSE(strip()->isVisible());
}

TEST_F(UpdateBannerTest, LaterHidesTheVersionUntilAnotherIsOffered) {
    offer(release(QStringLiteral("1.4.10")));
    QTest::mouseClick(test::child<QPushButton>(banner_, QStringLiteral("LaterButton")), Qt::LeftButton);
    EXPECT_FALSE(strip()->isVisible());
    // What is remembered is the version, not the whole release: 1.4.10 with other notes stays
    // hidden, while 1.4.11 brings the strip back.
    offer(release(QStringLiteral("1.4.10"), QStringLiteral("same version")));
    EXPECT_FALSE(strip()->isVisible());
    offer(release(QStringLiteral("1.4.11")));
    EXPECT_TRUE(strip()->isVisible());
}

TEST_F(UpdateBannerTest, DownloadOpensTheAddressThenShowsTheSteps) {
    offer(release(QStringLiteral("1.4.10")));
    QTest::mouseClick(test::child<QPushButton>(banner_, QStringLiteral("DownloadButton")), Qt::LeftButton);
    EXPECT_EQ(opened_, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example/tarvesk.zip"))});
    QDialog* steps = nullptr;
    // The condition stores the dialog in steps as it tests it, so the pointer is set once the wait
    // succeeds. The assertion ends the test on a timeout, before steps is used.
    ASSERT_TRUE(
        test::spinUntil([&] { return (steps = test::shownDialog<QDialog>(QStringLiteral("UpdateStepsDialog"))); }));
    EXPECT_EQ(test::child<QLabel>(steps, QStringLiteral("DialogTitle"))->text(), QStringLiteral(u"تحديث 1.4.10"));
    EXPECT_EQ(test::child<QLabel>(steps, QStringLiteral("DialogText"))->text(),
              QStringLiteral(u"يُنزَّل الملف الآن في المتصفح. بعد اكتماله:\n1. أغلق هذا التطبيق.\n2. فك ضغط الملف فوق "
                             u"مجلد التطبيق الحالي (استبدال كل الملفات).\n3. شغّل التطبيق من جديد."));
    auto* ok = test::child<QPushButton>(steps, QStringLiteral("OkButton"));
    EXPECT_EQ(ok->text(), QStringLiteral(u"حسناً"));
    ok->click();
    // Waits until the dialog is gone, because the lookup goes by name and the next test expects to
    // find no such dialog.
    ASSERT_TRUE(test::spinUntil([] { return !test::shownDialog<QDialog>(QStringLiteral("UpdateStepsDialog")); }));
}

TEST_F(UpdateBannerTest, WithoutABrowserItSaysSoAndShowsNoSteps) {
    browserWorks_ = false;
    offer(release(QStringLiteral("1.4.10")));
    QTest::mouseClick(test::child<QPushButton>(banner_, QStringLiteral("DownloadButton")), Qt::LeftButton);
    // The absence of a dialog cannot be waited for, so the loop gets a fixed time in which one
    // could have appeared.
    test::spin(20);
    MessageBar* bar = MessageBarHost::of(banner_)->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral(u"تعذر فتح رابط التنزيل."));
    EXPECT_EQ(test::shownDialog<QDialog>(QStringLiteral("UpdateStepsDialog")), nullptr);
}

}  // namespace
}  // namespace tarvesk
