// The review of several receipts read at once: what is ticked, editing a row through the receipt form, and
// what saving or cancelling returns.

#include "receipts/features/receipts/drafts_review_dialog.h"

#include "tests/receipts/features/receipt_dialogs_fixture.h"
#include "tests/support/list_place.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace tarvesk {
namespace {

using test::ReceiptDialogsFixture;

// Every draft gets the same source and photo, so a test can check that both survive into the saved
// receipt.
ReceiptDraft draft(std::optional<double> amount, const QString& reference, std::optional<QDate> date = std::nullopt) {
    ReceiptDraft d;
    d.amount = amount;
    d.referenceNo = reference;
    d.date = date;
    d.source = ReceiptSource::handwrittenAi;
    d.imageId = QStringLiteral("img-1");
    return d;
}

// Runs the review as a coroutine beside the test: open starts it and finds its dialog, the test
// works the widgets, and run stores the result in answer_ before it sets done_. The helpers find
// rows in two ways, all made rows by object name or one row by its index in the list.
class DraftsReviewDialogTest : public ReceiptDialogsFixture {
protected:
    QDialog* open(QList<ReceiptDraft> drafts) {
        done_ = false;
        answer_.reset();
        // The task is kept in task_ because run is still waiting for the dialog when open returns.
        task_.emplace(run(std::move(drafts)));
        review_ = dialog(QStringLiteral("DraftsReviewDialog"));
        return review_;
    }
    QCoro::Task<void> run(QList<ReceiptDraft> drafts) {
        // drafts is run's own copy, kept in the coroutine's frame while the dialog is open, so it
        // outlives the call from open.
        answer_ = co_await showDraftsReview(window_.get(), *container_, drafts);
        done_ = true;
    }
    template <typename T>
    QList<T*> inRows(const QString& name) const {
        return review_->findChildren<T*>(name);
    }
    QAbstractItemView* list() const { return test::child<QAbstractItemView>(review_, QStringLiteral("DraftsList")); }
    // The row's widget, none while the row is not made.
    QWidget* rowAt(int row) const { return list()->indexWidget(list()->model()->index(row, 0)); }
    QCheckBox* tickAt(int row) const {
        QWidget* shown = rowAt(row);
        return shown ? shown->findChild<QCheckBox*>(QStringLiteral("DraftTick")) : nullptr;
    }
    // The rows made, by their details line.
    QStringList madeDetails() const {
        QStringList made;
        // findChildren also returns labels of hidden widgets, so isVisibleTo sorts them out; it
        // looks at visibility only up to the dialog.
        for (const QLabel* details : inRows<QLabel>(QStringLiteral("DraftDetails")))
            if (details->isVisibleTo(review_)) made << details->text();
        return made;
    }
    void scrollTo(int value) {
        list()->verticalScrollBar()->setValue(value);
        // Lets pending events run, so that the rows at the new place are made and the old ones
        // dropped before a test looks for them.
        test::spin(20);
    }
    QPushButton* saveButton() const { return test::child<QPushButton>(review_, QStringLiteral("SaveButton")); }
    // Once done_ is true answer_ is filled, so tests wait here before they read it.
    bool closes() {
        return test::spinUntil([&] { return done_; });
    }
    static QStringList references(const QList<ExpenseReceipt>& receipts) {
        QStringList refs;
        for (const ExpenseReceipt& r : receipts) refs << r.referenceNo;
        return refs;
    }

    std::optional<QCoro::Task<void>> task_;
    bool done_ = false;
    QDialog* review_ = nullptr;
    // The outer optional is empty until the review has ended; the inner one is empty when it was
    // cancelled and holds the receipts when it was saved.
    std::optional<std::optional<QList<ExpenseReceipt>>> answer_;
};

TEST_F(DraftsReviewDialogTest, OnlyDraftsWithAnAmountAreTickedUntilEditedInTheForm) {
    // A saved receipt holds the unread row's reference: the form opened from here asks nothing about it.
    save(9, QStringLiteral("B-2"));
    open({draft(120, QStringLiteral("A-1"), QDate(2026, 3, 2)), draft(std::nullopt, QStringLiteral("B-2")),
          draft(0, QStringLiteral("C-3"))});
    ASSERT_NE(review_, nullptr);
    EXPECT_EQ(test::child<QLabel>(review_, QStringLiteral("DialogTitle"))->text(),
              QStringLiteral(u"تم العثور على 3 بنود"));
    // These widgets are fetched once and used again after the edit, which relies on a row being
    // updated in place while the review is open.
    const QList<QCheckBox*> ticks = inRows<QCheckBox>(QStringLiteral("DraftTick"));
    const QList<QLabel*> amounts = inRows<QLabel>(QStringLiteral("DraftAmount"));
    const QList<QLabel*> details = inRows<QLabel>(QStringLiteral("DraftDetails"));
    ASSERT_EQ(ticks.size(), 3);
    EXPECT_EQ(amounts[0]->text(), QStringLiteral(u"120 ج.م"));
    EXPECT_EQ(details[0]->text(), QStringLiteral(u"2 مارس 2026 · A-1"));
    // Row 1 has no amount and row 2 has 0; both count as unread and cannot be ticked.
    for (int i : {1, 2}) {
        EXPECT_EQ(amounts[i]->text(), QStringLiteral(u"المبلغ غير مقروء"));
        EXPECT_FALSE(ticks[i]->isEnabled());
        EXPECT_FALSE(ticks[i]->isChecked());
    }
    EXPECT_EQ(details[1]->text(), QStringLiteral(u"بدون تاريخ (سيُسجل اليوم) · B-2"));
    EXPECT_TRUE(ticks[0]->isChecked());
    EXPECT_EQ(saveButton()->text(), QStringLiteral(u"حفظ المحدد (1)"));

    inRows<QToolButton>(QStringLiteral("EditDraftButton"))[1]->click();
    QDialog* form = dialog(QStringLiteral("ReceiptFormDialog"));
    ASSERT_NE(form, nullptr);
    test::child<QLineEdit>(form, QStringLiteral("AmountField"))->setText(QStringLiteral("45"));
    click(form, QStringLiteral("SaveButton"));
    // Saving the form finishes through the event loop, so the test waits; the new amount alone
    // enables and ticks the row.
    ASSERT_TRUE(test::spinUntil([&] { return ticks[1]->isChecked(); }));
    EXPECT_EQ(test::shownDialog<QDialog>(QStringLiteral("ConfirmDialog")), nullptr);
    EXPECT_TRUE(ticks[1]->isEnabled());
    EXPECT_EQ(amounts[1]->text(), QStringLiteral(u"45 ج.م"));
    EXPECT_EQ(saveButton()->text(), QStringLiteral(u"حفظ المحدد (2)"));

    click(review_, QStringLiteral("SaveButton"));
    ASSERT_TRUE(closes());
    ASSERT_TRUE(answer_ && *answer_);
    const QList<ExpenseReceipt>& saved = **answer_;
    EXPECT_EQ(references(saved), QStringList({QStringLiteral("A-1"), QStringLiteral("B-2")}));
    EXPECT_EQ(saved[1].amount, 45.0);
    // The draft had no date, so the receipt takes the current day, as its details line announced.
    EXPECT_EQ(saved[1].date, QDate::currentDate());
    EXPECT_EQ(saved[1].imageId, QStringLiteral("img-1"));
    EXPECT_EQ(saved[1].source, ReceiptSource::handwrittenAi);
    for (const ExpenseReceipt& r : saved) EXPECT_FALSE(r.id);
}

TEST_F(DraftsReviewDialogTest, SavingKeepsListOrderAndNeedsATick) {
    open({draft(1, QStringLiteral("A")), draft(2, QStringLiteral("B")), draft(3, QStringLiteral("C"))});
    const QList<QCheckBox*> ticks = inRows<QCheckBox>(QStringLiteral("DraftTick"));
    ASSERT_EQ(ticks.size(), 3);
    // All three start ticked because each has an amount, so one click each clears them.
    for (QCheckBox* tick : ticks) tick->click();
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), QStringLiteral(u"حفظ المحدد (0)"));
    ticks[2]->click();
    ticks[0]->click();
    ASSERT_TRUE(saveButton()->isEnabled());
    click(review_, QStringLiteral("SaveButton"));
    ASSERT_TRUE(closes());
    ASSERT_TRUE(answer_ && *answer_);
    // C was ticked before A, yet the result follows the list and not the order of the clicks.
    EXPECT_EQ(references(**answer_), QStringList({QStringLiteral("A"), QStringLiteral("C")}));

    // Nothing readable: nothing ticked, no save.
    open({draft(std::nullopt, QStringLiteral("X")), draft(-4, QStringLiteral("Y"))});
    // A negative amount such as -4 counts as unreadable, like a missing one.
    EXPECT_FALSE(saveButton()->isEnabled());
    click(review_, QStringLiteral("CancelButton"));
    ASSERT_TRUE(closes());
    EXPECT_FALSE(*answer_);
}

TEST_F(DraftsReviewDialogTest, CancellingAfterAnEditReturnsNothing) {
    open({draft(1, QStringLiteral("A")), draft(2, QStringLiteral("B"))});
    inRows<QToolButton>(QStringLiteral("EditDraftButton"))[0]->click();
    QDialog* form = dialog(QStringLiteral("ReceiptFormDialog"));
    ASSERT_NE(form, nullptr);
    test::child<QLineEdit>(form, QStringLiteral("AmountField"))->setText(QStringLiteral("700"));
    click(form, QStringLiteral("SaveButton"));
    const QList<QLabel*> amounts = inRows<QLabel>(QStringLiteral("DraftAmount"));
    ASSERT_TRUE(test::spinUntil([&] { return amounts[0]->text() == QStringLiteral(u"700 ج.م"); }));
    // A form cancelled changes nothing.
    inRows<QToolButton>(QStringLiteral("EditDraftButton"))[1]->click();
    form = dialog(QStringLiteral("ReceiptFormDialog"));
    ASSERT_NE(form, nullptr);
    test::child<QLineEdit>(form, QStringLiteral("AmountField"))->setText(QStringLiteral("900"));
    click(form, QStringLiteral("CancelButton"));
    // Gives an unwanted update time to appear before the amount is checked.
    test::spin(30);
    EXPECT_EQ(amounts[1]->text(), QStringLiteral(u"2 ج.م"));
    click(review_, QStringLiteral("CancelButton"));
    ASSERT_TRUE(closes());
    ASSERT_TRUE(answer_);
    EXPECT_FALSE(*answer_);
}

// A fast double click on a row's pen opens its form once.
TEST_F(DraftsReviewDialogTest, ADoubleClickOnThePenOpensOneForm) {
    open({draft(1, QStringLiteral("A")), draft(2, QStringLiteral("B"))});
    auto* pen = inRows<QToolButton>(QStringLiteral("EditDraftButton"))[0];
    const QPointF at = QRectF(pen->rect()).center();
    // Qt delivers a double click as press, release, double click, release, and a button takes the
    // double click as another press, so the pen is clicked twice. At a release no button is held
    // any more, hence Qt::NoButton.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, pen->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pen, &event);
    }
    ASSERT_NE(dialog(QStringLiteral("ReceiptFormDialog")), nullptr);
    // A second form, if there were one, gets time to open before the count.
    test::spin(30);
    int forms = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        forms += widget->objectName() == QStringLiteral("ReceiptFormDialog") && widget->isVisible();
    EXPECT_EQ(forms, 1);
    // Every open form is closed first, so that none is left over the review when it is cancelled.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<QDialog*>(widget); form && form->objectName() == QStringLiteral("ReceiptFormDialog"))
            form->reject();
    test::spin(30);
    click(review_, QStringLiteral("CancelButton"));
    ASSERT_TRUE(closes());
}

// Thousands of drafts, as a workbook gives: every tenth has no amount.
QList<ReceiptDraft> manyDrafts(int count) {
    // The reference carries the row number, so a saved reference tells which row it came from.
    // Rows 9, 19, 29 and so on have no amount; row 0 has 10 and row 12 has 22.
    QList<ReceiptDraft> drafts;
    for (int i = 0; i < count; ++i)
        drafts << draft(i % 10 == 9 ? std::nullopt : std::optional<double>(10 + i), QStringLiteral("R%1").arg(i));
    return drafts;
}

TEST_F(DraftsReviewDialogTest, ThousandsOfDraftsMakeOnlyTheRowsInViewAndEveryTickIsCounted) {
    open(manyDrafts(3000));
    ASSERT_NE(review_, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return tickAt(0) != nullptr; }));
    EXPECT_EQ(test::child<QLabel>(review_, QStringLiteral("DialogTitle"))->text(),
              QStringLiteral(u"تم العثور على 3000 بنود"));
    // The dialog stays within its window; the list scrolls inside it.
    EXPECT_LE(review_->height(), window_->height());
    EXPECT_GT(list()->verticalScrollBar()->maximum(), 0);
    // The bounds are loose because the number of rows in view depends on fonts and window size;
    // what matters is that it stays far below 3000.
    const int madeAtTop = int(madeDetails().size());
    EXPECT_GT(madeAtTop, 3);
    EXPECT_LT(madeAtTop, 60);
    // 300 of the 3000 drafts have no amount, so 2700 are ticked, counted over all drafts and not
    // just the rows made.
    EXPECT_EQ(saveButton()->text(), QStringLiteral(u"حفظ المحدد (2700)"));

    tickAt(0)->click();
    tickAt(2)->click();
    EXPECT_EQ(saveButton()->text(), QStringLiteral(u"حفظ المحدد (2698)"));

    // To the end: the rows at the top go, the last ones are made, and their ticks count on.
    scrollTo(list()->verticalScrollBar()->maximum());
    // Row 0 has no widget now, so its tick state has to live outside the row's widget to be shown
    // again later.
    EXPECT_EQ(tickAt(0), nullptr);
    EXPECT_LT(madeDetails().size(), 60);
    ASSERT_NE(tickAt(2999), nullptr);
    EXPECT_FALSE(tickAt(2999)->isEnabled());
    EXPECT_TRUE(tickAt(2998)->isChecked());
    tickAt(2998)->click();
    EXPECT_EQ(saveButton()->text(), QStringLiteral(u"حفظ المحدد (2697)"));

    // Back at the top, the rows made again show what was ticked.
    scrollTo(0);
    ASSERT_NE(tickAt(0), nullptr);
    EXPECT_FALSE(tickAt(0)->isChecked());
    EXPECT_TRUE(tickAt(1)->isChecked());
    EXPECT_FALSE(tickAt(2)->isChecked());
    tickAt(2)->click();
    EXPECT_EQ(saveButton()->text(), QStringLiteral(u"حفظ المحدد (2698)"));

    click(review_, QStringLiteral("SaveButton"));
    ASSERT_TRUE(closes());
    ASSERT_TRUE(answer_ && *answer_);
    const QStringList saved = references(**answer_);
    // Of the 2700, rows 0 and 2998 stay unticked, which leaves 2698. Row 2999 has no amount, so
    // the last one saved is R2997.
    EXPECT_EQ(saved.size(), 2698);
    EXPECT_EQ(saved.first(), QStringLiteral("R1"));
    EXPECT_EQ(saved[1], QStringLiteral("R2"));
    EXPECT_EQ(saved.last(), QStringLiteral("R2997"));
    EXPECT_FALSE(saved.contains(QStringLiteral("R0")));
}

// A row edited in the middle of a long review, in a laptop's window, leaves the list scrolled where it was
// with the same draft under the pointer.
TEST_F(DraftsReviewDialogTest, ARowEditedInTheMiddleOfALongReviewKeepsTheListsPlace) {
    window_->resize(1024, 700);
    test::spin(20);
    open(manyDrafts(500));
    ASSERT_NE(review_, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return tickAt(0) != nullptr; }));
    scrollTo(list()->verticalScrollBar()->maximum() / 2);
    const QPoint point(list()->viewport()->width() / 2, list()->viewport()->height() / 2);
    // The row number found here still names the same draft later, as the edit changes neither the
    // number nor the order of the drafts.
    const QModelIndex under = list()->indexAt(point);
    ASSERT_TRUE(under.isValid());
    QWidget* row = rowAt(under.row());
    ASSERT_NE(row, nullptr);
    auto* amount = row->findChild<QLabel*>(QStringLiteral("DraftAmount"));
    const auto edit = [&] {
        row->findChild<QToolButton*>(QStringLiteral("EditDraftButton"))->click();
        QDialog* form = dialog(QStringLiteral("ReceiptFormDialog"));
        ASSERT_NE(form, nullptr);
        // The drafts' amounts stay below 510, so 4321 is sure to change the label.
        test::child<QLineEdit>(form, QStringLiteral("AmountField"))->setText(QStringLiteral("4321"));
        click(form, QStringLiteral("SaveButton"));
    };
    const QString before = amount->text();
    test::expectKeepsPlace(
        list(), point, edit,
        [&] {
            // The row is looked up anew, since its widget may have been made again after the edit.
            QWidget* now = rowAt(under.row());
            const auto* label = now ? now->findChild<QLabel*>(QStringLiteral("DraftAmount")) : nullptr;
            return label != nullptr && label->text() != before;
        },
        "drafts review");
    click(review_, QStringLiteral("CancelButton"));
    ASSERT_TRUE(closes());
}

TEST_F(DraftsReviewDialogTest, TabGoesThroughTheRowsInTheirOrderAndBringsTheNextIntoView) {
    open(manyDrafts(500));
    ASSERT_NE(review_, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return tickAt(0) != nullptr; }));
    // A widget gets the keyboard focus only inside the active window, so the review must be active
    // before the keys are sent.
    QApplication::setActiveWindow(review_);
    // Rows made while scrolling up come last in the window's focus chain: Tab still keeps the row order.
    scrollTo(list()->verticalScrollBar()->maximum() / 4);
    scrollTo(0);
    tickAt(0)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::spinUntil([&] { return tickAt(0)->hasFocus(); }));
    const auto tab = [](bool forward) {
        // The key goes to the widget that has the focus at that moment, so each call goes on from
        // where the last one ended.
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        test::spin(5);
    };
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), rowAt(0)->findChild<QToolButton*>(QStringLiteral("EditDraftButton")));
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), tickAt(1));
    // Row 9 has no amount: its check box is skipped, its edit button is not.
    for (int i = 0; i < 2 * 8; ++i) tab(true);
    // Rows 1 to 8 have two stops each, so 16 tabs from the tick of row 1 end on the first stop of
    // row 9.
    ASSERT_NE(rowAt(9), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), rowAt(9)->findChild<QToolButton*>(QStringLiteral("EditDraftButton")));
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), tickAt(10));
    tab(false);
    tab(false);
    // Two steps back from the tick of row 10 pass row 9's pen, its only stop, and reach the pen of
    // row 8.
    EXPECT_EQ(QApplication::focusWidget(), rowAt(8)->findChild<QToolButton*>(QStringLiteral("EditDraftButton")));

    // Well past the rows first in view: each row focused is made and shown.
    for (int i = 0; i < 120; ++i) tab(true);  // six rows among them have no amount
    QWidget* focused = QApplication::focusWidget();
    // One tab leads to row 9's pen and a second to the tick of row 10. Ten rows take 19 stops, so
    // 6 * 19 = 114 more reach the tick of row 70, and the last 4 reach that of row 72.
    ASSERT_NE(tickAt(72), nullptr);
    EXPECT_EQ(focused, tickAt(72));
    // Mapped into the viewport, the whole check box must lie inside it, not just a part.
    const QRect shown(focused->mapTo(list()->viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(list()->viewport()->rect().contains(shown));
}

}  // namespace
}  // namespace tarvesk
