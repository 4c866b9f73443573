// The user's paths through the receipts screen, on two installations replicating through the real local
// backend, with the project's own on-device reader reading photos the test draws.

#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/sessions/production_today_provider.h"
#include "receipt_ocr/on_device_ocr.h"
#include "receipts/features/receipts/pending_reads.h"
#include "receipts/features/receipts/receipts_dashboard_section.h"
#include "receipts/features/receipts/scan_dialogs.h"
#include "tests/receipts/drawn_receipts.h"
#include "tests/receipts/features/receipts_fixture.h"
#include "tests/support/xlsx_bytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kReadMs = 120000;
constexpr int kSyncMs = 30000;

class ReceiptsUserPathTest : public test::ReceiptsFixture {
protected:
    static void SetUpTestSuite() {
        ReceiptsFixture::SetUpTestSuite();
        registerOnDeviceOcr();
    }

    static void tap(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The row of the sheet of that name, once the sheet shows.
    static QWidget* rowOf(const QString& sheet, const QString& row) {
        QWidget* found = nullptr;
        test::spinUntil([&] {
            auto* shown = test::shownDialog<BottomSheet>(sheet);
            if (shown == nullptr) return false;
            for (QWidget* candidate : shown->findChildren<QWidget*>(row))
                if (candidate->isVisible()) found = candidate;
            return found != nullptr;
        });
        return found;
    }
    // The on-device row of the extraction choice (the fast reader is not on this build).
    static QWidget* onDeviceRow() {
        QWidget* first = rowOf(u"ExtractionChoiceDialog"_s, u"MethodRow"_s);
        if (first == nullptr) return nullptr;
        const QList<QWidget*> rows = first->parentWidget()->findChildren<QWidget*>(u"MethodRow"_s);
        return rows.value(0);
    }
    static QString rowTitle(QWidget* row) { return row->findChild<QLabel*>(u"MethodTitle"_s)->text(); }

    // Waits for the receipt form, noting every progress line the reading showed meanwhile.
    static QDialog* formAfterReading(QStringList& progress) {
        QDialog* form = nullptr;
        test::spinUntil(
            [&] {
                if (auto* label = visible<QLabel>(u"ScanProgressMessage"_s)) {
                    if (progress.isEmpty() || progress.last() != label->text()) progress << label->text();
                }
                form = test::shownDialog<QDialog>(u"ReceiptFormDialog"_s);
                return form != nullptr;
            },
            kReadMs);
        return form;
    }
    static QLineEdit* amountField(QDialog* form) { return form->findChild<QLineEdit*>(u"AmountField"_s); }
    static QPushButton* formButton(QDialog* form, const QString& name) {
        for (QPushButton* button : form->findChildren<QPushButton*>(name))
            if (button->isVisible()) return button;
        return nullptr;
    }
    static QString countText(ReceiptsScreen* screen) {
        auto* label = screen->findChild<QLabel*>(u"ReceiptCount"_s);
        return label->isVisibleTo(screen) ? label->text() : QString();
    }
    static QStringList labelsOf(const QWidget* root) {
        QStringList texts;
        for (const QLabel* label : root->findChildren<QLabel*>()) texts << label->text();
        return texts;
    }
};

TEST_F(ReceiptsUserPathTest, TwoPickedPhotosAreReadOnTheDeviceAndTheOneKeptReachesListOtherDeviceCardAndExport) {
    // The form dates a receipt by the calendar and the card sums the production day, which is the
    // calendar day before until the day's start hour: here they are one day whatever the hour.
    test::ReceiptsDevice& a =
        addDevice(defaultAccess(), {productionTodayProvider.overrideWithValue(QDate::currentDate())});
    test::ReceiptsDevice& b = addDevice();
    const QString arabic = photoFile(u"arabic.jpg"_s, test::drawReceipt(test::arabicTransfer()));
    const QString english = photoFile(u"english.jpg"_s, test::drawReceipt(test::englishSlip()));
    a.picker().answers.push_back({arabic, english});
    ReceiptsScreen* screen = showScreen(a);
    ASSERT_TRUE(test::spinUntil([&] { return visible<QPushButton>(u"EmptyAddButton"_s) != nullptr; }));

    tap(visible<QPushButton>(u"AddReceiptFab"_s));
    tap(rowOf(u"AddReceiptChoice"_s, u"GalleryChoice"_s));
    tap(rowOf(u"BatchChoice"_s, u"OneByOneChoice"_s));

    // The first photo: read on the device with its stages shown, its amount corrected, saved.
    ASSERT_TRUE(test::spinUntil([&] { return host_->message() == u"صورة 1 من 2"_s; }));
    QWidget* row = onDeviceRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(rowTitle(row), u"إيصال مطبوع (عربي أو إنجليزي)"_s);
    tap(row);
    QStringList progress;
    QDialog* form = formAfterReading(progress);
    ASSERT_NE(form, nullptr) << progress.join(u" | "_s).toStdString();
    EXPECT_TRUE(progress.filter(u"جاري قراءة السطور ("_s).size() > 0) << progress.join(u" | "_s).toStdString();
    const QString readFirst = amountField(form)->text();
    EXPECT_FALSE(readFirst.isEmpty()) << "the reader found no amount on the Arabic transfer";
    amountField(form)->setText(u"1300"_s);
    tap(formButton(form, u"SaveButton"_s));

    // The second photo: read, then the form cancelled.
    ASSERT_TRUE(test::spinUntil([&] { return host_->message() == u"صورة 2 من 2"_s; }, 15000));
    tap(onDeviceRow());
    progress.clear();
    form = formAfterReading(progress);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(amountField(form)->text().isEmpty()) << "the reader found no amount on the English slip";
    tap(formButton(form, u"CancelButton"_s));

    // In the list, with its photo, and nothing for the cancelled one.
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }, 15000));
    const SqlRows saved = a.device().rows(u"SELECT id, amount, image_id FROM expenses_receipts WHERE deleted_at IS NULL"_s);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_DOUBLE_EQ(saved.first().value(u"amount"_s).toDouble(), 1300.0);
    const QString imageId = saved.first().value(u"image_id"_s).toString();
    ASSERT_FALSE(imageId.isEmpty());
    EXPECT_EQ(a.count(u"SELECT count(*) FROM receipt_images WHERE deleted_at IS NULL"_s), 1);
    EXPECT_TRUE(a.photoLive(imageId));

    // On the second device after sync.
    EXPECT_TRUE(b.device().waitFor(
        [&] { return b.count(u"SELECT count(*) FROM expenses_receipts WHERE amount = 1300"_s) == 1; }, kSyncMs));

    // In the dashboard card's sum.
    QWidget cardHost;
    DashboardCard* card = ReceiptsDashboardSection::card(a.container(), &cardHost);
    cardHost.show();
    EXPECT_TRUE(test::spinUntil([&] { return labelsOf(card).join(u' ').contains(Fmt::amount(1300)); }))
        << labelsOf(card).join(u" | "_s).toStdString();

    // In the export.
    screen->exportMenu()->menu()->actions().first()->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return a.delivery().calls == 1; }, 15000));
    const QByteArray sheet = test::zipPart(a.delivery().bytes, u"xl/worksheets/sheet1.xml"_s) +
                             test::zipPart(a.delivery().bytes, u"xl/sharedStrings.xml"_s);
    EXPECT_TRUE(sheet.contains("1300")) << sheet.left(2000).toStdString();
}

TEST_F(ReceiptsUserPathTest, DeleteWithUndoChangesNothingAnywhereAndWithoutItTakesThePhotoOnBothDevices) {
    test::ReceiptsDevice& a = addDevice();
    test::ReceiptsDevice& b = addDevice();
    const QString imageId = test::await(a.queue().adopt(photoFile(u"p.jpg"_s, test::drawReceipt(test::englishSlip())), false));
    const ExpenseReceipt receipt =
        test::await(a.receipts()->add(ReceiptsFixture::receipt(340.5, u"EGP"_s, QDate::currentDate(), imageId)));
    test::await(a.queue().pump());
    ASSERT_TRUE(b.device().waitFor([&] { return b.photoLive(imageId) && b.device().hasRow(u"expenses_receipts"_s, *receipt.id); }, kSyncMs));
    // The photo's files this device keeps once it is uploaded.
    QStringList photoFiles;
    for (const QString& file : {ReceiptImages::fullName(imageId), ReceiptImages::thumbnailName(imageId),
                                ReceiptImages::cachedName(imageId)})
        if (a.queue().store().contains(file)) photoFiles << file;
    ASSERT_FALSE(photoFiles.isEmpty());
    ReceiptsScreen* screen = showScreen(a);
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }));

    const auto live = [](test::ReceiptsDevice& d, const QString& id) {
        return d.count(u"SELECT count(*) FROM expenses_receipts WHERE id = ? AND deleted_at IS NULL"_s, {id}) == 1;
    };
    test::await(screen->remove(receipt));
    ASSERT_TRUE(test::spinUntil([&] { return visible<QPushButton>(u"MessageBarAction"_s) != nullptr; }));
    visible<QPushButton>(u"MessageBarAction"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }));
    // Both writes have reached the backend and come back to the other device.
    ASSERT_TRUE(a.device().waitFor([&] { return a.device().pending() == 0; }, kSyncMs));
    test::spin(1500);
    EXPECT_TRUE(live(a, *receipt.id));
    EXPECT_TRUE(live(b, *receipt.id));
    EXPECT_TRUE(a.photoLive(imageId));
    EXPECT_TRUE(b.photoLive(imageId));
    for (const QString& file : photoFiles) EXPECT_TRUE(a.queue().store().contains(file)) << file.toStdString();

    test::await(screen->remove(receipt));
    ASSERT_TRUE(test::spinUntil([&] { return host_->message().startsWith(u"تم حذف الإيصال"_s); }));
    MessageBarHost::of(screen)->hideCurrent();  // swiped away
    // The row goes first and the files after it, on the photo queue's own turn.
    ASSERT_TRUE(test::spinUntil([&] {
        return !a.photoLive(imageId) &&
               std::none_of(photoFiles.cbegin(), photoFiles.cend(),
                            [&](const QString& file) { return a.queue().store().contains(file); });
    }));
    for (const QString& file : photoFiles) EXPECT_FALSE(a.queue().store().contains(file)) << file.toStdString();
    EXPECT_TRUE(b.device().waitFor([&] { return !live(b, *receipt.id) && !b.photoLive(imageId); }, kSyncMs));
}

TEST_F(ReceiptsUserPathTest, AHandwrittenPhotoReadOnTheBackendIsReviewedIntoAReceiptLinkedToThePhoto) {
    test::ReceiptsDevice& a = addDevice();
    a.queue().start(300);
    a.picker().answers.push_back({photoFile(u"hand.jpg"_s, test::drawReceipt(test::arabicTransfer()))});
    ReceiptsScreen* screen = showScreen(a);
    tap(visible<QPushButton>(u"AddReceiptFab"_s));
    tap(rowOf(u"AddReceiptChoice"_s, u"GalleryChoice"_s));
    QWidget* first = onDeviceRow();
    ASSERT_NE(first, nullptr);
    QWidget* server = first->parentWidget()->findChildren<QWidget*>(u"MethodRow"_s).value(1);
    ASSERT_EQ(rowTitle(server), u"خط يد"_s);
    tap(server);
    ASSERT_TRUE(test::spinUntil(
        [&] { return host_->message() == u"تم حفظ الصورة. ستُقرأ على الخادم وتظهر نتيجتها هنا للمراجعة."_s; }));
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(u"PendingReadRow"_s) != nullptr; }));
    const QString imageId = a.device().rows(u"SELECT id FROM receipt_images WHERE deleted_at IS NULL"_s).value(0).value(u"id"_s).toString();

    // Uploaded; the queue's first request may have reached the backend before the upload did, and it asks
    // again only minutes later: ask again now, as the photo queue's own sync test does.
    ASSERT_TRUE(a.device().waitFor(
        [&] {
            return a.count(u"SELECT count(*) FROM receipt_images WHERE id = ? AND upload_status = 'uploaded'"_s,
                           {imageId}) == 1 &&
                   a.device().pending() == 0;
        },
        kSyncMs));
    test::await(a.queue().requestRead(imageId));

    // Pending, then read on the backend and back by replication.
    ReceiptImageRecord done;
    done.ocrStatus = OcrStatus::done;
    QStringList statuses;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            auto* status = visible<QLabel>(u"PendingReadStatus"_s);
            if (status && (statuses.isEmpty() || statuses.last() != status->text())) statuses << status->text();
            return status && status->text() == PendingReads::statusLabel(done);
        },
        kReadMs))
        << statuses.join(u" | "_s).toStdString();

    tap(visible<QWidget>(u"PendingReadRow"_s));
    QDialog* form = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (form = test::shownDialog<QDialog>(u"ReceiptFormDialog"_s)) != nullptr; }));
    if (amountField(form)->text().isEmpty()) amountField(form)->setText(u"1250"_s);
    tap(formButton(form, u"SaveButton"_s));
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }, 15000));
    EXPECT_EQ(a.count(u"SELECT count(*) FROM expenses_receipts WHERE image_id = ? AND deleted_at IS NULL"_s, {imageId}), 1);
    // Used by a receipt now: off the card.
    EXPECT_TRUE(test::spinUntil([&] { return visible<QWidget>(u"PendingReadRow"_s) == nullptr; }));
}

}  // namespace
}  // namespace tarvesk
