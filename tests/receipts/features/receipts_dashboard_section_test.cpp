/*
 * Tests the dashboard's receipts card from stored rows to the widgets a user sees, after checking
 * the two pieces of text it shows on photos. ReceiptsCardTest opens a ReceiptsWorld, fills its
 * database, then builds the card on a page from the world's container and reads the result back by
 * object name. A test calls open() before it adds rows or calls show(), and show() returns once
 * category rows or the empty text are visible. Rows added later must reach the same card, so those
 * tests spin until it changes.
 */
#include "receipts/features/receipts/receipts_dashboard_section.h"

#include "base/features/dashboard/dashboard_card.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/fraction_bar.h"
#include "base/features/widgets/styling.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/shell/shell_tab_request_provider.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "tests/base/features/ui_support.h"
#include "tests/receipts/features/receipts_world.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

namespace tarvesk {
namespace {

TEST(PhotoStorageEstimate, NearTheLimitFromFourFifths) {
    struct Case {
        int photos;
        QString text;
        bool near;
    };
    // The expected figures come to 0.3125 MB a photo: 2560 photos make 800 MB. Four fifths of 1024
    // is 819.2, so 2622 photos (819.375) are the first count past it, as 2621 would give 819.06.
    // Past the whole limit the text is the same warning, not another one.
    const Case cases[] = {
        {0, QStringLiteral(u"تخزين الصور: حوالي 0 م.ب من 1024 (0 صورة)"), false},
        {2560, QStringLiteral(u"تخزين الصور: حوالي 800 م.ب من 1024 (2560 صورة)"), false},
        {2622, QStringLiteral(u"تخزين الصور: حوالي 819.38 م.ب من 1024 (2622 صورة) — اقترب من الحد"), true},
        {4000, QStringLiteral(u"تخزين الصور: حوالي 1,250 م.ب من 1024 (4000 صورة) — اقترب من الحد"), true},
    };
    for (const Case& c : cases) {
        const PhotoStorageEstimate estimate{c.photos};
        EXPECT_EQ(estimate.text(), c.text) << c.photos;
        EXPECT_EQ(estimate.nearLimit(), c.near) << c.photos;
    }
    EXPECT_DOUBLE_EQ(PhotoStorageEstimate{2560}.share(), 0.78125);
}

TEST(PendingPhotosLine, CountsReadWaitingAndNotUploaded) {
    const auto photo = [](OcrStatus status) {
        ReceiptImageRecord row;
        row.id = QStringLiteral("p");
        row.ocrStatus = status;
        return row;
    };
    // The first argument is split by reading status: done waits for review, while failed, pending
    // and processing wait to be read. The second is the number still to be uploaded. A part whose
    // count is zero is left out with its separator, and with nothing to count the line is an empty
    // string.
    const QList<ReceiptImageRecord> twoReadOneFailed{photo(OcrStatus::done), photo(OcrStatus::done),
                                                     photo(OcrStatus::failed)};
    EXPECT_EQ(pendingPhotosLine(twoReadOneFailed, 0),
              QStringLiteral(u"قُرئت وتنتظر المراجعة: 2 · صور تنتظر القراءة: 1"));
    EXPECT_EQ(pendingPhotosLine({photo(OcrStatus::pending), photo(OcrStatus::processing)}, 3),
              QStringLiteral(u"صور تنتظر القراءة: 2 · صور تنتظر الرفع: 3"));
    EXPECT_EQ(pendingPhotosLine({}, 1), QStringLiteral(u"صور تنتظر الرفع: 1"));
    EXPECT_EQ(pendingPhotosLine({}, 0), QString());
}

class ReceiptsCardTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void open(QSet<QString> access = test::ReceiptsWorld::withFinance(defaultAccess())) {
        // The rising number gives each world its own database file. That matters when a test opens
        // twice: the new world is built before the assignment drops the old one, so the two exist
        // together for a moment.
        world_ = std::make_unique<test::ReceiptsWorld>(path(QStringLiteral("r%1.sqlite").arg(++opened_)), access);
        world_->container().read(statsRangeProvider.notifier())->set(StatsRange::month);
    }
    void TearDown() override {
        // The page goes before the world, since its card was built on the world's container.
        page_.reset();
        world_.reset();
    }

    // The card on a page, once its figures are in.
    DashboardCard* show(int width = 420) {
        page_ = std::make_unique<test::Page>();
        page_->setLayoutDirection(Qt::RightToLeft);
        // The page owns the card, so the returned pointer lasts until the next show() or TearDown.
        DashboardCard* card = ReceiptsDashboardSection::card(world_->container(), page_.get());
        page_->box()->addWidget(card);
        page_->box()->addStretch();
        page_->resize(width, 900);
        page_->show();
        // Either sign means the figures were read: rows when the range has spending, the empty
        // text when it has none. The pending photos and storage lines are not waited for here, so
        // a test that needs them spins for them itself.
        EXPECT_TRUE(test::spinUntil([&] { return !visible<QWidget>(QStringLiteral("CategoryRow")).isEmpty() ||
                                                 !visible<QWidget>(QStringLiteral("EmptyText")).isEmpty(); }));
        return card;
    }
    template <typename T>
    QList<T*> visible(const QString& name) const {
        // findChildren also returns hidden widgets, such as a line the card keeps but does not
        // show, so those are dropped here.
        QList<T*> shown;
        for (T* w : page_->findChildren<T*>(name))
            if (w->isVisible()) shown << w;
        return shown;
    }
    QString text(const QString& name) const {
        // A missing or hidden label gives the same empty string as a label without text. Tests use
        // that to check that a line is not shown.
        const QList<QLabel*> labels = visible<QLabel>(name);
        return labels.isEmpty() ? QString() : labels.first()->text();
    }
    QStringList figures() const {
        QStringList values;
        for (const DashboardFigure* figure : visible<DashboardFigure>(QStringLiteral("CurrencyFigure")))
            values << figure->label() + QStringLiteral(" = ") + figure->value();
        return values;
    }
    void addUploadedPhotos(int n) {
        // One statement inserts the rows bulk-1 to bulk-n, which keeps thousands of photos quick
        // to add. The recursion starts from row 1 whatever n is, so n must be at least 1, and a
        // second call in the same world would repeat the ids.
        test::await(world_->db().execute(
            QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
                           "INSERT INTO receipt_images (id, storage_path, upload_status, ocr_status, created_at) "
                           "SELECT 'bulk-' || i, 'u1/bulk-' || i || '.jpg', 'uploaded', 'none', 1 FROM k"),
            {n}));
    }

    std::unique_ptr<test::ReceiptsWorld> world_;
    std::unique_ptr<test::Page> page_;
    int opened_ = 0;
};

TEST_F(ReceiptsCardTest, SumsPerCurrencyLargestRowFirstAndEightCategoriesWithSharedBars) {
    open();
    const QDate day(2026, 3, 5);
    // Twelve pairs of currency and category; the largest row is in US dollars.
    world_->addReceipt(900, QStringLiteral("USD"), day, QStringLiteral(u"سفر"));
    world_->addReceipt(0.105, QStringLiteral("EGP"), day, QStringLiteral(u"وقود"));
    world_->addReceipt(0.105, QStringLiteral("EGP"), day, QStringLiteral(u"وقود"));
    // No category is a group of its own, listed under the "without category" name checked below.
    world_->addReceipt(450, QStringLiteral("EGP"), day, QString());
    // These give 99 down to 91. With 900 and 450 ahead of them, the eight rows end at 94, so 93,
    // 92, 91 and the 0.22 of fuel get no row.
    for (int i = 1; i <= 9; ++i)
        world_->addReceipt(100 - i, QStringLiteral("EGP"), day, QStringLiteral(u"بند %1").arg(i));
    // The day before the month begins: its 5000 dollars would head both the figures and the rows
    // if the range were ignored.
    world_->addReceipt(5000, QStringLiteral("USD"), QDate(2026, 2, 28), QStringLiteral(u"خارج المدى"));

    // Pounds total 450 + 855 + 0.22 = 1,305.22, more than the 900 dollars, yet dollars stand first
    // because the largest row decides the order. The totals also include the categories that got
    // no row.
    show();
    // 0.105 is kept as 0.11 each time: the sum is of whole hundredths.
    EXPECT_EQ(figures(), (QStringList{QStringLiteral(u"مصروفات الشهر = ") + moneyLabel(900, QStringLiteral("USD")),
                                      QStringLiteral(u"مصروفات الشهر = ") +
                                          moneyLabel(450 + 99 + 98 + 97 + 96 + 95 + 94 + 93 + 92 + 91 + 0.22,
                                                     QStringLiteral("EGP"))}));
    const QList<QWidget*> rows = visible<QWidget>(QStringLiteral("CategoryRow"));
    ASSERT_EQ(rows.size(), ReceiptsDashboardSection::kCategoryRows);
    QStringList names;
    for (const ElidedLabel* name : visible<ElidedLabel>(QStringLiteral("CategoryName"))) names << name->fullText();
    EXPECT_EQ(names.mid(0, 3), (QStringList{QStringLiteral(u"سفر"), QStringLiteral(u"بدون تصنيف"),
                                            QStringLiteral(u"بند 1")}));
    // The number after the dot is how many receipts the row sums, one for travel.
    EXPECT_EQ(text(QStringLiteral("CategoryFigure")), moneyLabel(900, QStringLiteral("USD")) + QStringLiteral(u" · 1"));
    const QList<FractionBar*> bars = visible<FractionBar>(QStringLiteral("CategoryBar"));
    // Must stop the test on a mismatch, as at() below would assert on a short list.
    ASSERT_EQ(bars.size(), 8);
    EXPECT_DOUBLE_EQ(bars.at(0)->fraction(), 1.0);
    EXPECT_DOUBLE_EQ(bars.at(1)->fraction(), 0.5);  // 450 pounds against 900 dollars, as bare numbers
    EXPECT_TRUE(text(QStringLiteral("PendingPhotos")).isEmpty());
    // Its rows are laid out on the turns after they show: a text clipped for good stays clipped.
    test::spinUntil([&] { return test::clippedTexts(page_.get()).isEmpty(); }, 2000);
    EXPECT_EQ(test::clippedTexts(page_.get()), QStringList());
    test::saveScreen(page_.get(), QStringLiteral("receipts/dashboard-card.png"));
}

TEST_F(ReceiptsCardTest, AnEmptyRangeStillShowsThePendingPhotosAndStorage) {
    open();
    // Replaces the month that open() set, before the card is built.
    world_->container().read(statsRangeProvider.notifier())->set(StatsRange::week);
    world_->addPhoto(UploadStatus::uploaded, OcrStatus::done, QStringLiteral("{\"entries\": []}"));
    world_->addPhoto(UploadStatus::uploaded, OcrStatus::done, QStringLiteral("{\"entries\": []}"));
    // A failed reading still waits to be read, so this photo is the 1 in the middle of the
    // expected line.
    world_->addPhoto(UploadStatus::uploaded, OcrStatus::failed, std::nullopt, QStringLiteral("ai_error"));
    // Counts as waiting for upload, but not as waiting for reading, though it has not been read
    // either.
    world_->addPhoto(UploadStatus::local, OcrStatus::none);
    // Nor is a photo the storage refused for good: it waits for the user.
    const QString refused = world_->addPhoto(UploadStatus::failed, OcrStatus::none);
    const UploadRefusal refusal{.status = 413, .dropped = false};
    test::await(UploadRefusals::write(world_->db(), refused, refusal));
    // A photo a live receipt uses is no longer waiting.
    const QString used = world_->addPhoto(UploadStatus::uploaded, OcrStatus::done, QStringLiteral("{}"));
    // The receipt is dated outside the week, which keeps the card empty, yet it still takes its
    // photo off the review count: use by a receipt does not depend on the range shown.
    world_->addReceipt(10, QStringLiteral("EGP"), QDate(2026, 1, 2), QString(), used);

    show();
    EXPECT_EQ(text(QStringLiteral("EmptyText")), QStringLiteral(u"لا توجد مصروفات في الأسبوع."));
    EXPECT_TRUE(visible<QWidget>(QStringLiteral("CategoryRow")).isEmpty());
    EXPECT_TRUE(figures().isEmpty());
    const QString expected = QStringLiteral(u"قُرئت وتنتظر المراجعة: 2 · صور تنتظر القراءة: 1 · صور تنتظر الرفع: 1");
    // The result is not checked here because the comparison after it prints the actual text if the
    // wait runs out.
    test::spinUntil([&] { return text(QStringLiteral("PendingPhotos")) == expected; });
    EXPECT_EQ(text(QStringLiteral("PendingPhotos")), expected);
    // Four uploaded photos: two read, one failed and the one in use. The local and refused ones
    // take no storage.
    EXPECT_EQ(text(QStringLiteral("StorageText")), PhotoStorageEstimate{4}.text());
}

TEST_F(ReceiptsCardTest, TheStorageLineFollowsManageAndTurnsRedNearTheLimit) {
    open();
    addUploadedPhotos(2622);
    show();
    ASSERT_TRUE(test::spinUntil([&] { return !text(QStringLiteral("StorageText")).isEmpty(); }));
    EXPECT_EQ(text(QStringLiteral("StorageText")), PhotoStorageEstimate{2622}.text());
    // value(0) gives null for an empty list, so a missing bar fails the next check instead of
    // being dereferenced.
    FractionBar* bar = visible<FractionBar>(QStringLiteral("StorageBar")).value(0);
    ASSERT_NE(bar, nullptr);
    // The bar is about 80% full, so its middle pixel lies in the filled part whichever side it
    // fills from.
    EXPECT_EQ(bar->grab().toImage().pixelColor(bar->width() / 2, bar->height() / 2),
              Styling::theme(bar).scheme().error);
    test::saveScreen(page_.get(), QStringLiteral("receipts/dashboard-card-storage.png"));

    QSet<QString> noManage = test::ReceiptsWorld::withFinance(defaultAccess());
    noManage.remove(QString(AccessResource::manage));
    open(noManage);
    // The second world has its own database, so it needs photos again; without them a missing line
    // would prove nothing about access.
    addUploadedPhotos(10);
    show();
    // Something that must not appear cannot be waited for, so the card gets a fixed time to show
    // it.
    test::spin(50);
    EXPECT_TRUE(visible<QLabel>(QStringLiteral("StorageText")).isEmpty());
    EXPECT_TRUE(visible<FractionBar>(QStringLiteral("StorageBar")).isEmpty());
}

TEST_F(ReceiptsCardTest, ATapOpensTheReceiptsTabAndNewReceiptsShowWithoutReopening) {
    open();
    DashboardCard* card = show();
    EXPECT_EQ(card->title(), QStringLiteral(u"الإيصالات"));
    EXPECT_FALSE(text(QStringLiteral("EmptyText")).isEmpty());
    world_->addReceipt(75.5, QStringLiteral("EGP"), QDate(2026, 3, 19), QStringLiteral(u"ضيافة"));
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(QStringLiteral("CategoryRow")).size() == 1; }));
    // A larger category comes first; the row already shown is kept, not drawn again.
    const QPointer<QWidget> hospitality = visible<QWidget>(QStringLiteral("CategoryRow")).first();
    world_->addReceipt(300, QStringLiteral("EGP"), QDate(2026, 3, 19), QStringLiteral(u"وقود"));
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(QStringLiteral("CategoryRow")).size() == 2; }));
    // The QPointer turns null if the card deletes that row, so this is what proves the row was
    // kept.
    ASSERT_TRUE(hospitality && hospitality->isVisible());
    // Lets the layout place both rows before their positions are compared.
    test::spin(20);
    for (const QWidget* row : visible<QWidget>(QStringLiteral("CategoryRow"))) {
        if (row != hospitality) {
            EXPECT_LT(row->y(), hospitality->y());
        }
    }
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 6));
    // The card does not switch tabs itself: the tap leaves a request in this provider, and the
    // test reads it there.
    const std::optional<TabRequest> request = world_->container().read(shellTabRequestProvider);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, QStringLiteral("receipts"));
}

}  // namespace
}  // namespace tarvesk
