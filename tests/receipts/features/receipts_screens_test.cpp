// The pictures of the receipts screen, the scan dialogs and the accounts tab (docs/screens/receipts/).

#include "base/features/widgets/bottom_sheet.h"
#include "receipts/features/receipts/accounts_screen.h"
#include "receipts/features/receipts/scan_dialogs.h"
#include "tests/receipts/drawn_receipts.h"
#include "tests/receipts/features/receipts_fixture.h"

#include <QLabel>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each test fills a device or leaves it empty, waits for a widget that proves the data has loaded,
// and then saves a picture. Before saving, it expects clippedTexts to find nothing in the widget
// being pictured.
class ReceiptsScreensTest : public test::ReceiptsFixture {
protected:
    // Writes are awaited one by one, so all four receipts and the photo are stored before a test
    // opens its screen. The rows mix two currencies, so the pictures show amounts in both.
    void fill(test::ReceiptsDevice& device) {
        const QDate today = QDate::currentDate();
        const QDate first(today.year(), today.month(), 1);
        struct Row {
            double amount;
            const char* currency;
            int day;
            const char16_t* category;
            const char16_t* reference;
        };
        const Row rows[] = {{1250, "EGP", 0, u"خامات", u"48213377"},
                            {340.5, "EGP", 1, u"نقل", u"88120455"},
                            {75, "USD", 2, u"قطع غيار", u"TRX-2291"},
                            {12800, "EGP", 3, u"كهرباء", u""}};
        for (const Row& r : rows) {
            // Dates count from the first of the month but stop at today, so no receipt falls in
            // the future or outside the current month. On the 2nd, the offsets 0, 1, 2 and 3 give
            // the 1st, 2nd, 2nd and 2nd.
            ExpenseReceipt receipt = ExpenseReceipt::create(
                r.amount, QString::fromLatin1(r.currency), std::min(today, first.addDays(r.day)),
                QString::fromUtf16(r.reference), QString::fromUtf16(r.category), u"شركة النيل"_s, u"المصنع"_s,
                std::nullopt, QString(), ReceiptSource::manual);
            test::await(device.receipts()->add(receipt));
        }
        // One photo sent for reading, waiting for its upload.
        test::await(device.queue().adopt(photoFile(u"pending.jpg"_s, test::drawReceipt(test::arabicTransfer())), true));
        // The photo was adopted through the queue directly, so a list of pending reads loaded
        // earlier would not hold it. Invalidating the provider makes the next read load it afresh.
        device.container().invalidate(pendingReadsProvider);
    }
    // The short spin lets layout and queued events settle before the texts are measured. The check
    // is an EXPECT, so the picture is still saved when a text is clipped and can be looked at.
    void shoot(QWidget* root, const QString& name) {
        test::spin(150);
        EXPECT_EQ(test::clippedTexts(root), QStringList()) << name.toStdString();
        test::saveScreen(root, name);
    }
    // A template because each dialog's task ends in its own answer type. The task runs in the
    // background while the helper finds the dialog by object name, pictures it and dismisses it. A
    // fatal assertion here leaves the helper, not the calling test.
    template <typename Answer>
    void shootDialog(QCoro::Task<Answer> task, const QString& dialog, const QString& name) {
        std::optional<Answer> answer;
        std::exception_ptr error;
        auto run = test::detail::capture(std::move(task), answer, error);
        QDialog* shown = nullptr;
        ASSERT_TRUE(test::spinUntil([&] { return (shown = test::shownDialog<QDialog>(dialog)) != nullptr; }));
        test::spin(300);
        EXPECT_EQ(test::clippedTexts(shown), QStringList()) << name.toStdString();
        // A sheet covers the window: its picture is the window's with the sheet over it.
        auto* sheet = qobject_cast<BottomSheet*>(shown);
        test::saveScreen(sheet && sheet->isSheet() ? shown : shown, name);
        // Dismissing the dialog lets its task finish. The wait that follows matters because answer
        // and error are locals of this helper, and the task should have ended before they go.
        shown->reject();
        test::spinUntil([&] { return answer.has_value(); });
    }
};

TEST_F(ReceiptsScreensTest, TheReceiptsScreenWideAndNarrow) {
    test::ReceiptsDevice& device = addDevice();
    fill(device);
    // Both widths show the same filled device, so the two pictures differ by layout and not by
    // data.
    for (const auto& [width, name] : {std::pair(1280, u"receipts/receipts-wide.png"_s),
                                      std::pair(420, u"receipts/receipts-narrow.png"_s)}) {
        ReceiptsScreen* screen = showScreen(device, width, 900);
        // The count must read 4, one for each row fill() adds; the photo still waiting to be read
        // is not counted. Waiting for the text as well as the visibility avoids a picture taken
        // while the list is still loading.
        ASSERT_TRUE(test::spinUntil([&] {
            auto* count = screen->findChild<QLabel*>(u"ReceiptCount"_s);
            return count->isVisibleTo(screen) && count->text() == u"عدد الإيصالات: 4"_s;
        }));
        // The pending reads come from their own provider, so a complete receipt list does not mean
        // their card is there yet.
        ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(u"PendingReads"_s) != nullptr; }));
        shoot(host_.get(), name);
    }
}

// fill() is not called here, so both the month and the accounts tab show their empty state.
TEST_F(ReceiptsScreensTest, TheEmptyMonthAndTheAccountsTab) {
    test::ReceiptsDevice& device = addDevice();
    ReceiptsScreen* screen = showScreen(device, 420, 800);
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(u"EmptyAddButton"_s) != nullptr; }));
    shoot(host_.get(), u"receipts/receipts-empty-narrow.png"_s);
    (void)screen;

    // The old host goes before the new one is built. Plain assignment would construct the second
    // first, leaving two hosts alive over one container for a moment.
    host_.reset();
    host_ = std::make_unique<test::ScreenHost>(device.container());
    host_->showPage([&](QWidget* parent) { return new AccountsScreen(device.container(), {}, parent); });
    host_->resize(1280, 800);
    host_->show();
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(u"EmptyAddButton"_s) != nullptr; }));
    shoot(host_.get(), u"receipts/accounts-receipts-wide.png"_s);
    auto* accounts = host_->findChild<AccountsScreen*>();
    // Switches the same widget to its second page, so the host and its size carry over from the
    // picture before.
    accounts->showPage(1);
    shoot(host_.get(), u"receipts/accounts-statements-wide.png"_s);
}

TEST_F(ReceiptsScreensTest, TheScanDialogs) {
    test::ReceiptsDevice& device = addDevice();
    const QString photo = photoFile(u"picked.jpg"_s, test::drawReceipt(test::arabicTransfer(), QSize(1200, 1600)));
    showScreen(device, 1280, 900);
    QWidget* window = host_.get();
    shootDialog(showAddReceiptChoice(window), u"AddReceiptChoice"_s, u"receipts/add-receipt-choice-wide.png"_s);
    // The two flags are true and false here and swapped in the narrow picture below, so each is
    // drawn in both states.
    shootDialog(showExtractionChoice(window, device.container(), true, false, photo), u"ExtractionChoiceDialog"_s,
                u"receipts/extraction-choice-wide.png"_s);
    shootDialog(showBatchChoice(window, 3), u"BatchChoice"_s, u"receipts/batch-choice.png"_s);
    {
        // Built directly from fixed progress values, so the picture does not depend on a running
        // scan. No task returns an answer here, so shoot() is used instead of shootDialog(), and
        // open() is chosen because it does not block.
        ScanProgressDialog progress(window, ScanProgress::ofReader(OcrProgress{OcrStage::reading, 0.45, 9, 24},
                                                                   u"القراءة العربية تتم على الجهاز وقد تستغرق نصف دقيقة."_s),
                                    [] {});
        progress.open();
        shoot(&progress, u"receipts/scan-progress.png"_s);
        progress.done(0);
    }
    // Resizing keeps the same host, so the window pointer stays valid as the dialogs' parent. The
    // spin lets the new size take effect before the next dialog is laid out against it.
    host_->resize(420, 860);
    test::spin(50);
    shootDialog(showAddReceiptChoice(window), u"AddReceiptChoice"_s, u"receipts/add-receipt-choice-narrow.png"_s);
    shootDialog(showExtractionChoice(window, device.container(), false, true, photo), u"ExtractionChoiceDialog"_s,
                u"receipts/extraction-choice-narrow.png"_s);
}

}  // namespace
}  // namespace tarvesk
