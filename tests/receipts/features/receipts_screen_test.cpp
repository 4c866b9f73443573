/*
 * Runs the receipts screen against a real database and photo queue: deleting with undo, the saved
 * message, the empty state, export rights and the tabs of the accounts page. Receipts are saved
 * through the device's notifier, and the screen picks them up by itself, so nearly every step is
 * followed by a spin until the count label or a widget changes. The undo tests rely on a deleted
 * receipt's photo and kept file being removed only once its undo has ended.
 */
#include "receipts/features/receipts/receipts_screen.h"

#include "base/core/models/currency_label.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/widgets/message_bar_host.h"
#include "receipts/features/receipts/accounts_screen.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "tests/receipts/features/receipts_fixture.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::ReceiptsFixture;

// Today, because the screen opens on the current month: a receipt of this date is listed without
// setting a range.
const QDate kDay = QDate::currentDate();

class ReceiptsScreenTest : public ReceiptsFixture {
protected:
    void SetUp() override {
        // The base starts the server, whose address addDevice needs.
        ReceiptsFixture::SetUp();
        device_ = &addDevice();
    }
    QString adopt(const QString& name) {
        // Puts a generated picture through the real queue and returns the photo's id, to be set on
        // a receipt.
        return test::await(device_->queue().adopt(photoFile(name, test::halves(320, 240)), false));
    }
    // Returns the receipt as add gives it back; the tests take its id from there.
    ExpenseReceipt save(ExpenseReceipt receipt) { return test::await(device_->receipts()->add(std::move(receipt))); }
    QString message() const { return host_->message(); }
    // Runs the screen's delete as its table would, and waits for the undo bar.
    void remove(ReceiptsScreen* screen, const ExpenseReceipt& receipt) {
        test::await(screen->remove(receipt));
        // The undo button belongs to this bar, so a test may press it once this has returned.
        ASSERT_TRUE(test::spinUntil([&] { return message().startsWith(u"تم حذف الإيصال · "_s); }));
    }
    QPushButton* undoButton() const { return visible<QPushButton>(u"MessageBarAction"_s); }
    QString countText(ReceiptsScreen* screen) const {
        auto* label = screen->findChild<QLabel*>(u"ReceiptCount"_s);
        // A hidden label may still hold an old count, so it reads as empty: an empty result means
        // that no count is shown.
        return label->isVisibleTo(screen) ? label->text() : QString();
    }

    test::ReceiptsDevice* device_ = nullptr;
};

TEST_F(ReceiptsScreenTest, UndoWithinTheBarBringsTheSameReceiptBackWithItsPhotoAndFile) {
    const QString photo = adopt(u"a.jpg"_s);
    const ExpenseReceipt kept = save(receipt(120.5, u"EGP"_s, kDay, photo));
    device_->files().keep(*kept.id, "%PDF-1.4 kept");
    ReceiptsScreen* screen = showScreen(*device_);
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }));

    remove(screen, kept);
    EXPECT_EQ(message(), u"تم حذف الإيصال · "_s + moneyLabel(120.5, u"EGP"_s));
    // The time the user has to undo; the click below must come within it.
    EXPECT_EQ(MessageBarHost::of(screen)->current()->duration(), std::chrono::milliseconds(8000));
    // The receipt leaves the list at once, while the undo is still open.
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen).isEmpty(); }));
    undoButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }));
    // The row with the same id is live again, so undo restored it rather than adding a copy.
    EXPECT_EQ(device_->count(u"SELECT count(*) FROM expenses_receipts WHERE id = ? AND deleted_at IS NULL"_s, {*kept.id}), 1);
    // Leaves time for a removal that the undo failed to call off; the photo and the file must both
    // outlast it.
    test::spin(100);
    EXPECT_TRUE(device_->photoLive(photo));
    EXPECT_TRUE(device_->files().read(*kept.id).has_value());
}

TEST_F(ReceiptsScreenTest, ASecondDeleteEndsTheFirstUndoAndTakesItsUnsharedPhotoAndFile) {
    const QString own = adopt(u"own.jpg"_s);
    const QString shared = adopt(u"shared.jpg"_s);
    const ExpenseReceipt first = save(receipt(10, u"EGP"_s, kDay, own));
    const ExpenseReceipt second = save(receipt(20, u"EGP"_s, kDay, shared));
    // Shares its photo with the second receipt, while the first has one to itself. That difference
    // decides which photo may go.
    const ExpenseReceipt third = save(receipt(30, u"USD"_s, kDay, shared));
    device_->files().keep(*first.id, "%PDF first");
    ReceiptsScreen* screen = showScreen(*device_);
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 3"_s; }));

    remove(screen, first);
    EXPECT_TRUE(device_->photoLive(own));  // still restorable
    remove(screen, second);
    EXPECT_EQ(message(), u"تم حذف الإيصال · "_s + moneyLabel(20, u"EGP"_s));
    // The row goes first and the file after it, on the photo queue's own turn.
    ASSERT_TRUE(test::spinUntil([&] { return !device_->photoLive(own) && !device_->files().read(*first.id); }));
    EXPECT_FALSE(device_->files().read(*first.id).has_value());
    // The second's undo is the only one left; the first stays deleted.
    undoButton()->click();
    // Three receipts less two deleted plus one restored.
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 2"_s; }));
    EXPECT_EQ(device_->count(u"SELECT count(*) FROM expenses_receipts WHERE id = ? AND deleted_at IS NULL"_s, {*first.id}), 0);

    // One of two receipts sharing a photo goes: the photo stays once its bar has closed.
    remove(screen, third);
    // Ends the undo at once instead of waiting out its eight seconds. The restored second receipt
    // still uses the photo, which is why it must stay.
    MessageBarHost::of(screen)->hideCurrent();
    test::spin(200);
    EXPECT_TRUE(device_->photoLive(shared));
}

TEST_F(ReceiptsScreenTest, SavedMessageNotesReceiptsOutsideTheRangeWhichTheListLeavesOut) {
    const QDate start(kDay.year(), kDay.month(), 1);
    // The last day is found by going to the next month and one day back: from 1 February to 1
    // March, then 28 or 29 February.
    device_->showRange(start, start.addMonths(1).addDays(-1));
    ReceiptsScreen* screen = showScreen(*device_);
    const ExpenseReceipt inside = receipt(5, u"EGP"_s, start);
    // The nearest day outside the range, while the start day itself counts as inside.
    const ExpenseReceipt before = receipt(7, u"EGP"_s, start.addDays(-1));
    // The message depends on the receipts passed in and the range shown; these are not stored yet.
    // One receipt gets no number, more get their count, and a single one outside the range is
    // enough for the note.
    EXPECT_EQ(screen->savedMessage({inside}), u"تم حفظ الإيصال"_s);
    EXPECT_EQ(screen->savedMessage({inside, inside}), u"تم حفظ 2 إيصالات"_s);
    EXPECT_EQ(screen->savedMessage({inside, before}), u"تم حفظ 2 إيصالات — بعضها بتاريخ خارج الفترة المعروضة"_s);
    test::await(device_->receipts()->addAll({inside, before}));
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }));
}

TEST_F(ReceiptsScreenTest, AnEmptyMonthShowsTheEmptyStateWithoutCountOrTotals) {
    // Two months back is outside the current month on any day, so the database has a receipt and
    // it is the range that is empty.
    save(receipt(99, u"EGP"_s, kDay.addMonths(-2)));
    ReceiptsScreen* screen = showScreen(*device_);
    ASSERT_TRUE(test::spinUntil([&] { return visible<QPushButton>(u"EmptyAddButton"_s) != nullptr; }));
    EXPECT_EQ(visible<QLabel>(u"EmptyText"_s)->text(), u"لا توجد إيصالات في هذه الفترة"_s);
    EXPECT_TRUE(countText(screen).isEmpty());
    EXPECT_FALSE(screen->findChild<QWidget*>(u"TotalsChips"_s)->isVisible());

    save(receipt(12.5, u"USD"_s, kDay));
    save(receipt(7.25, u"EGP"_s, kDay));
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 2"_s; }));
    QStringList chips;
    ASSERT_TRUE(test::spinUntil([&] {
        // The check runs again and again until it holds, so the list is emptied each time or chips
        // of earlier tries would add up.
        chips.clear();
        for (QPushButton* chip : screen->findChildren<QPushButton*>(u"TotalChip"_s))
            if (chip->isVisible()) chips << chip->text();
        return chips.size() == 2;
    })) << chips.join(u" | "_s).toStdString();
    // Sorted because the order of the two currencies is not what is tested here.
    chips.sort();
    EXPECT_EQ(chips, (QStringList{u"الإجمالي: "_s + Fmt::amount(12.5) + u' ' + currencyLabel(u"USD"_s),
                                  u"الإجمالي: "_s + Fmt::amount(7.25) + u' ' + currencyLabel(u"EGP"_s)}));
}

TEST_F(ReceiptsScreenTest, OnlyUsersWhoMayExportSeeTheExportMenuImportAndRefreshAlwaysShow) {
    save(receipt(40, u"EGP"_s, kDay));
    ReceiptsScreen* screen = showScreen(*device_);
    ASSERT_TRUE(test::spinUntil([&] { return countText(screen) == u"عدد الإيصالات: 1"_s; }));
    EXPECT_TRUE(screen->exportMenu()->button()->isVisible());
    screen->exportMenu()->menu()->actions().first()->trigger();  // "تصدير Excel"
    // The export really builds its file before delivery is called, hence the longer limit.
    ASSERT_TRUE(test::spinUntil([&] { return device_->delivery().calls == 1; }, 15000));
    // No range was set, so the file's name starts from the first day of the current month.
    const QString start = DateUtilsX::toIsoDate(QDate(kDay.year(), kDay.month(), 1));
    EXPECT_TRUE(device_->delivery().name.startsWith(u"الإيصالات_"_s + start + u'_')) << device_->delivery().name.toStdString();

    QSet<QString> noExport = defaultAccess();
    noExport.remove(QString(AccessResource::exporting));
    // A second device with fewer rights. Showing its screen destroys the first one, so screen is
    // not used from here on.
    test::ReceiptsDevice& reader = addDevice(noExport);
    ReceiptsScreen* other = showScreen(reader);
    // Gives the button time to appear if it wrongly would, as there is no change to wait for.
    test::spin(50);
    EXPECT_FALSE(other->exportMenu()->button()->isVisible());
    for (const QString& name : {u"ImportButton"_s, u"RefreshButton"_s})
        EXPECT_NE(visible<QToolButton>(name), nullptr) << name.toStdString();
}

TEST_F(ReceiptsScreenTest, TheAccountsTabOpensOnTheReceiptsAndOnlyItsTabBarTurnsThePage) {
    // showScreen builds a ReceiptsScreen alone, so the accounts page with its tabs is put in the
    // host by hand.
    host_ = std::make_unique<test::ScreenHost>(device_->container());
    AccountsScreen* accounts = nullptr;
    host_->showPage([&](QWidget* parent) { return accounts = new AccountsScreen(device_->container(), {}, parent); });
    host_->resize(1280, 800);
    host_->show();
    test::spin(50);
    EXPECT_EQ(accounts->currentPage(), 0);
    ASSERT_NE(visible<QWidget>(u"ReceiptsScreen"_s), nullptr);
    QTest::mouseClick(visible<QToolButton>(u"StatementsTab"_s), Qt::LeftButton);
    // The statements page is waited for, as it need not be there right after the click.
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(u"ClientStatementsScreen"_s) != nullptr; }));
    EXPECT_EQ(accounts->currentPage(), 1);
    // The statements page's own bar shows where it stands, and leads back.
    EXPECT_TRUE(visible<QToolButton>(u"StatementsTab"_s)->isChecked());
    // Both pages have a tab bar with the same object names; visible() picks the button on the page
    // now shown.
    QTest::mouseClick(visible<QToolButton>(u"ReceiptsTab"_s), Qt::LeftButton);
    EXPECT_EQ(accounts->currentPage(), 0);
    EXPECT_TRUE(visible<QToolButton>(u"ReceiptsTab"_s)->isChecked());
}

}  // namespace
}  // namespace tarvesk
