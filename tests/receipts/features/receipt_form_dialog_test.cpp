// The receipt form: what it shows for each way it opens, the amount it accepts, and the question about a
// reference another live receipt already has.

#include "receipts/features/receipts/receipt_form_dialog.h"

#include "base/core/utils/fmt.h"
#include "tests/receipts/features/receipt_dialogs_fixture.h"

#include "receipts/features/receipts/receipt_photo.h"

#include <QComboBox>
#include <QImage>
#include <QTest>

namespace tarvesk {
namespace {

using test::ReceiptDialogsFixture;

// The form is driven from outside its coroutine: open() starts run() and returns the dialog, the
// test types and clicks, and closes() waits for the end. A cancelled form answers with an empty
// optional, which looks the same as no answer yet, so done_ is kept apart from answer_ to tell the
// two.
class ReceiptFormDialogTest : public ReceiptDialogsFixture {
protected:
    // Opens the form; its answer lands in answer_ once it closes.
    QDialog* open(std::optional<ReceiptDraft> draft, std::optional<ExpenseReceipt> existing = std::nullopt,
                  bool checkDuplicates = true) {
        // Both are cleared before the coroutine starts, so what a test reads afterwards can only
        // come from this form and not from the one before it.
        done_ = false;
        answer_.reset();
        // This replaces the task of the previous form, so a test that opens a second form must
        // first have seen closes() succeed.
        task_.emplace(run(std::move(draft), std::move(existing), checkDuplicates));
        return dialog(QStringLiteral("ReceiptFormDialog"));
    }
    // The arguments are taken by value, so the coroutine's own frame holds them for as long as the
    // form is open, whatever becomes of the caller's copies.
    QCoro::Task<void> run(std::optional<ReceiptDraft> draft, std::optional<ExpenseReceipt> existing, bool check) {
        // The answer is stored before done_ is set, so a test that sees done_ can read the final
        // answer.
        answer_ = co_await showReceiptForm(window_.get(), *container_, draft, existing, check);
        done_ = true;
    }
    static QLineEdit* field(const QDialog* form, const char* name) {
        return test::child<QLineEdit>(form, QString::fromLatin1(name));
    }
    // This only waits and does not close anything: the test clicks a button first. It gives false
    // if the form is still open when the wait runs out.
    bool closes() {
        return test::spinUntil([&] { return done_; });
    }

    std::optional<QCoro::Task<void>> task_;
    bool done_ = false;
    std::optional<ExpenseReceipt> answer_;
};

TEST_F(ReceiptFormDialogTest, AmountMustReadAsANumberAboveZero) {
    // An empty saved value means the amount must be refused. The comma is read by what follows it:
    // one digit makes "12,5" twelve and a half, three digits make "1,250" a thousand and more.
    // Arabic digits and surrounding spaces are accepted; zero, a negative, an empty text and
    // letters are not.
    const struct {
        QString typed;
        std::optional<double> saved;
    } cases[] = {
        {QStringLiteral(u"١٢٥٠"), 1250.0},  {QStringLiteral("12,5"), 12.5},        {QStringLiteral("1,250"), 1250.0},
        {QStringLiteral(" 99.75 "), 99.75}, {QStringLiteral("0"), std::nullopt},   {QStringLiteral("-5"), std::nullopt},
        {QString(), std::nullopt},          {QStringLiteral("abc"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QDialog* form = open(std::nullopt);
        ASSERT_NE(form, nullptr);
        // The text is set directly and not typed key by key, so every case reaches the save
        // exactly as written, even one that key input might filter.
        field(form, "AmountField")->setText(c.typed);
        click(form, QStringLiteral("SaveButton"));
        if (c.saved) {
            ASSERT_TRUE(closes());
            ASSERT_TRUE(answer_);
            EXPECT_EQ(answer_->amount, *c.saved);
        } else {
            // Nothing signals that a save was refused, so a short fixed wait gives a wrong save
            // the time to show itself.
            test::spin(30);
            EXPECT_FALSE(done_);
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(shownText(form, QStringLiteral("AmountError")), QStringLiteral(u"أدخل مبلغاً صحيحاً"));
            // The refused form is still open and must be closed before the next case reuses the
            // task.
            click(form, QStringLiteral("CancelButton"));
            ASSERT_TRUE(closes());
            EXPECT_FALSE(answer_);
        }
    }
}

TEST_F(ReceiptFormDialogTest, EachModeShowsItsTitleFieldsAndNotes) {
    const QDate today = QDate::currentDate();
    ReceiptDraft unread;  // a printed reading that found neither amount, date nor reference
    unread.source = ReceiptSource::printedOcr;
    // A currency outside the four the form offers, so the picker needs a fifth entry to show it.
    unread.currency = QStringLiteral("AED");
    unread.sender = QStringLiteral(u"أحمد");
    unread.rawText = QStringLiteral("TRANSFER\nAED");
    ReceiptDraft imported;
    imported.source = ReceiptSource::imported;
    imported.amount = 1500.0;
    imported.date = QDate(2026, 2, 14);
    imported.category = QStringLiteral(u"نقل");
    // The saved receipt differs from the unread draft in amount, date and reference, so the edit
    // case below shows which of the two fills the form.
    const ExpenseReceipt existing = save(12.75, QStringLiteral("R-7"), QStringLiteral(u"صيانة"));

    // Each row opens the form one way and lists all that must differ: the title, the starting
    // amount and date, the notes, the notice, the size of the currency list and whether the cursor
    // starts in the amount. A missing date is expected as today, with a note only for the draft
    // that was read from print.
    const struct {
        const char* what;
        std::optional<ReceiptDraft> draft;
        std::optional<ExpenseReceipt> existing;
        QString title;
        QString amount;
        QDate date;
        QStringList notes;  // the notes shown under fields
        bool notice;
        int currencies;
        bool focusesAmount;
    } cases[] = {
        {"typed", std::nullopt, std::nullopt, QStringLiteral(u"إيصال جديد"), QString(), today, {}, false, 4, true},
        {"unread",
         unread,
         std::nullopt,
         QStringLiteral(u"مراجعة البيانات المستخرجة"),
         QString(),
         today,
         {QStringLiteral("AmountNote"), QStringLiteral("DateNote"), QStringLiteral("ReferenceNote")},
         true,
         5,
         false},
        {"imported",
         imported,
         std::nullopt,
         QStringLiteral(u"مراجعة البيانات المستخرجة"),
         QStringLiteral("1500"),
         QDate(2026, 2, 14),
         {},
         true,
         4,
         false},
        // Editing shows the receipt, whatever draft comes with it.
        {"edit",
         unread,
         existing,
         QStringLiteral(u"تعديل الإيصال"),
         QStringLiteral("12.75"),
         QDate(2026, 3, 5),
         {},
         false,
         4,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog* form = open(c.draft, c.existing);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(test::child<QLabel>(form, QStringLiteral("DialogTitle"))->text(), c.title);
        EXPECT_EQ(field(form, "AmountField")->text(), c.amount);
        // Both parts are built with the same formatter calls for every case, so the check does not
        // depend on the day the test runs.
        EXPECT_EQ(field(form, "DateField")->text(), Fmt::dayAr(c.date) + u' ' + Fmt::date(c.date));
        QStringList notes;
        // Names are collected in this fixed order, so the result can be compared as a list; a note
        // that is hidden reads as empty and is left out.
        for (const char* name : {"AmountNote", "DateNote", "ReferenceNote"}) {
            if (!shownText(form, QString::fromLatin1(name)).isEmpty()) notes << QString::fromLatin1(name);
        }
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(!shownText(form, QStringLiteral("ReviewNotice")).isEmpty(), c.notice);
        const auto* currency = test::child<QComboBox>(form, QStringLiteral("CurrencyPicker"));
        EXPECT_EQ(currency->count(), c.currencies);
        // Comparing the two truth values also fails a form that puts the cursor in the amount when
        // it should not.
        EXPECT_EQ(form->focusWidget() == field(form, "AmountField"), c.focusesAmount);
        click(form, QStringLiteral("CancelButton"));
        ASSERT_TRUE(closes());
        EXPECT_FALSE(answer_);
    }

    // The draft's own currency comes last with its code; its raw text opens on demand.
    QDialog* form = open(unread);
    // The form opens on the fifth entry, index 4, because the draft's currency follows the four
    // fixed ones.
    const auto* currency = test::child<QComboBox>(form, QStringLiteral("CurrencyPicker"));
    EXPECT_EQ(currency->itemText(0), QStringLiteral(u"ج.م"));
    EXPECT_EQ(currency->itemText(4), QStringLiteral("AED"));
    EXPECT_EQ(currency->currentIndex(), 4);
    // The raw text stays hidden until its toggle is clicked, so it reads as empty here and in full
    // after the click.
    EXPECT_EQ(shownText(form, QStringLiteral("RawText")), QString());
    click(form, QStringLiteral("RawTextToggle"));
    EXPECT_EQ(shownText(form, QStringLiteral("RawText")), unread.rawText);
    field(form, "AmountField")->setText(QStringLiteral("40"));
    // Spaces and Arabic digits are typed on purpose: the answer must hold "01234", trimmed, in
    // Latin digits and with its leading zero, so the reference is handled as text and not as a
    // number.
    field(form, "ReferenceField")->setText(QStringLiteral(u" ٠١٢٣٤ "));
    click(form, QStringLiteral("SaveButton"));
    ASSERT_TRUE(closes());
    ASSERT_TRUE(answer_);
    // The receipt is new, so it comes back without an id.
    EXPECT_FALSE(answer_->id);
    EXPECT_EQ(answer_->referenceNo, QStringLiteral("01234"));
    EXPECT_EQ(answer_->currency, QStringLiteral("AED"));
    EXPECT_EQ(answer_->date, today);
    // The fields the test did not touch, such as sender, source and raw text, must pass from the
    // draft to the answer unchanged.
    EXPECT_EQ(answer_->sender, QStringLiteral(u"أحمد"));
    EXPECT_EQ(answer_->source, ReceiptSource::printedOcr);
    EXPECT_EQ(answer_->rawText, unread.rawText);
}

TEST_F(ReceiptFormDialogTest, EditKeepsTheReceiptAndChangesOnlyItsFields) {
    // Saved, so the look-up of its own reference finds it.
    ExpenseReceipt existing = save(300, QStringLiteral("R-1"));
    // These three are not typed in the form; they are set so that a save which rebuilt the receipt
    // from its fields alone would lose them and fail the comparison.
    existing.imageId = QStringLiteral("img-1");
    existing.rawText = QStringLiteral("raw");
    existing.source = ReceiptSource::handwrittenAi;

    QDialog* form = open(std::nullopt, existing);
    ASSERT_NE(form, nullptr);
    field(form, "AmountField")->setText(QStringLiteral("320.5"));
    field(form, "CategoryField")->setText(QStringLiteral(u"  كهرباء "));
    auto* currency = test::child<QComboBox>(form, QStringLiteral("CurrencyPicker"));
    // The entry at index 1 is the one expected as USD below.
    currency->setCurrentIndex(1);
    click(form, QStringLiteral("SaveButton"));
    ASSERT_TRUE(closes());  // its own reference: no question
    ASSERT_TRUE(answer_);
    // The expectation starts as a copy of the receipt passed in and takes only the three edits,
    // with the category trimmed, so a change to another compared field fails the test.
    ExpenseReceipt expected = existing;
    expected.amount = 320.5;
    expected.category = QStringLiteral(u"كهرباء");
    expected.currency = QStringLiteral("USD");
    EXPECT_EQ(*answer_, expected);
}

TEST_F(ReceiptFormDialogTest, AsksOnlyAboutAnotherLiveReceiptWithTheReference) {
    // Three receipts for the three outcomes: the one being edited, a live one whose reference is
    // taken, and a deleted one whose reference is free again.
    const ExpenseReceipt mine = save(100, QStringLiteral("R-1"));
    const ExpenseReceipt other = save(1250.5, QStringLiteral("R-2"));
    const ExpenseReceipt gone = save(80, QStringLiteral("R-3"));
    test::await(receipts()->remove(gone));

    // Changing the edited receipt's reference to another receipt's asks; "no" keeps the form as typed.
    QDialog* form = open(std::nullopt, mine);
    field(form, "ReferenceField")->setText(QStringLiteral("R-2"));
    click(form, QStringLiteral("SaveButton"));
    QDialog* question = dialog(QStringLiteral("ConfirmDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(test::child<QLabel>(question, QStringLiteral("DialogTitle"))->text(), QStringLiteral(u"إيصال مكرر؟"));
    EXPECT_EQ(test::child<QLabel>(question, QStringLiteral("DialogText"))->text(),
              QStringLiteral(u"يوجد إيصال محفوظ بنفس رقم المرجع:\n1,250.50 ج.م · ") + Fmt::date(other.date) +
                  QStringLiteral(u"\n\nهل تريد الحفظ على أي حال؟"));
    click(question, QStringLiteral("CancelButton"));
    // Declining must not end the form, and nothing signals that, so a short wait comes before
    // checking that it is still open.
    test::spin(30);
    EXPECT_FALSE(done_);
    EXPECT_EQ(field(form, "ReferenceField")->text(), QStringLiteral("R-2"));
    // The button has to work again after the question is declined, or the user could not save a
    // corrected form.
    EXPECT_TRUE(test::child<QPushButton>(form, QStringLiteral("SaveButton"))->isEnabled());
    // The same reference is asked about a second time: a "no" is not remembered as an answer.
    click(form, QStringLiteral("SaveButton"));
    question = dialog(QStringLiteral("ConfirmDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(test::child<QPushButton>(question, QStringLiteral("ConfirmButton"))->text(),
              QStringLiteral(u"حفظ على أي حال"));
    click(question, QStringLiteral("ConfirmButton"));
    ASSERT_TRUE(closes());
    ASSERT_TRUE(answer_);
    // Confirming still edits the same receipt: it keeps its id and only takes the other one's
    // reference.
    EXPECT_EQ(answer_->id, mine.id);
    EXPECT_EQ(answer_->referenceNo, QStringLiteral("R-2"));

    // A deleted receipt's reference, or the check turned off, saves without a question.
    const struct {
        // The first row keeps the check on but uses the deleted receipt's reference; the second
        // uses a live reference with the check off.
        QString reference;
        bool check;
    } quiet[] = {{QStringLiteral("R-3"), true}, {QStringLiteral("R-2"), false}};
    for (const auto& c : quiet) {
        SCOPED_TRACE(c.reference.toStdString());
        form = open(std::nullopt, std::nullopt, c.check);
        field(form, "AmountField")->setText(QStringLiteral("5"));
        field(form, "ReferenceField")->setText(c.reference);
        click(form, QStringLiteral("SaveButton"));
        ASSERT_TRUE(closes());
        // Looked for after the form has closed, so a question left behind would be caught as well.
        EXPECT_EQ(test::shownDialog<QDialog>(QStringLiteral("ConfirmDialog")), nullptr);
        ASSERT_TRUE(answer_);
        EXPECT_EQ(answer_->referenceNo, c.reference);
    }
}

TEST_F(ReceiptFormDialogTest, EditingOneOfTwoReceiptsSharingAReferenceAsksAboutTheOther) {
    const ExpenseReceipt first = save(100, QStringLiteral("R-9"));
    const ExpenseReceipt second = save(250, QStringLiteral("R-9"));
    // Both receipts are edited in turn. A look-up that stopped at the first match would find the
    // edited receipt itself in one of the two cases and ask nothing. The amount in the question
    // proves that it names the other one.
    const struct {
        ExpenseReceipt edited;
        QString otherAmount;
    } cases[] = {{first, QStringLiteral("250")}, {second, QStringLiteral("100")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edited.id->toStdString());
        QDialog* form = open(std::nullopt, c.edited);
        // Saved without any change: a reference that was already shared is still asked about.
        click(form, QStringLiteral("SaveButton"));
        QDialog* question = dialog(QStringLiteral("ConfirmDialog"));
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(test::child<QLabel>(question, QStringLiteral("DialogText"))
                        ->text()
                        .contains(c.otherAmount + QStringLiteral(u" ج.م")));
        click(question, QStringLiteral("ConfirmButton"));
        ASSERT_TRUE(closes());
        ASSERT_TRUE(answer_);
        EXPECT_EQ(answer_->id, c.edited.id);
    }
}

TEST_F(ReceiptFormDialogTest, AFailedLookUpIsReportedAndTheSaveGoesOn) {
    // With this receipt in the store a working look-up would find the reference and ask, so
    // closing without a question shows that the failure was passed over.
    save(10, QStringLiteral("R-1"));
    QDialog* form = open(std::nullopt);
    field(form, "AmountField")->setText(QStringLiteral("75"));
    field(form, "ReferenceField")->setText(QStringLiteral("R-1"));
    // The database is closed only after the form is open, so the look-up made on saving is the
    // part that fails.
    test::await(sync_->close());
    click(form, QStringLiteral("SaveButton"));
    ASSERT_TRUE(closes());
    ASSERT_TRUE(answer_);
    EXPECT_EQ(answer_->amount, 75.0);
    // Only the presence of a message is checked, not its wording.
    EXPECT_FALSE(barText().isEmpty());
}

TEST_F(ReceiptFormDialogTest, ChipsPutTheCategoriesInUseFirstAndFillTheField) {
    // One category is used twice and the other once. The one used twice must come first although
    // the other was saved last, so the order follows use and not time.
    save(1, {}, QStringLiteral(u"نقل"));
    save(2, {}, QStringLiteral(u"نقل"));
    save(3, {}, QStringLiteral(u"سفر"));
    QDialog* form = open(std::nullopt);
    // The chips are looked up anew on each call, since they may change while the categories load.
    // Hidden ones are skipped, so only those offered to the user are compared.
    const auto chipTexts = [form] {
        QStringList texts;
        for (const QPushButton* chip : form->findChildren<QPushButton*>(QStringLiteral("CategoryChip")))
            if (chip->isVisibleTo(form)) texts << chip->text();
        return texts;
    };
    // The two used categories lead and four of the usual ones fill the row up to six.
    const QStringList expected{QStringLiteral(u"نقل"),   QStringLiteral(u"سفر"),   QStringLiteral(u"خامات"),
                               QStringLiteral(u"صيانة"), QStringLiteral(u"رواتب"), QStringLiteral(u"كهرباء")};
    // The used categories arrive after the form opens, so the test polls until the row matches and
    // prints the last row seen if it never does.
    ASSERT_TRUE(test::spinUntil([&] { return chipTexts() == expected; })) << chipTexts().join(u',').toStdString();
    for (QPushButton* chip : form->findChildren<QPushButton*>(QStringLiteral("CategoryChip"))) {
        if (chip->isVisibleTo(form) && chip->text() == QStringLiteral(u"سفر")) chip->click();
    }
    EXPECT_EQ(field(form, "CategoryField")->text(), QStringLiteral(u"سفر"));
}

TEST_F(ReceiptFormDialogTest, ThePhotoShowsOnTopAndOpensInFull) {
    // The size matters: the full view is recognised below by a picture of exactly 600 by 800.
    QImage slip(600, 800, QImage::Format_RGB32);
    slip.fill(Qt::white);
    const QString file = path(QStringLiteral("slip.png"));
    ASSERT_TRUE(slip.save(file));
    ReceiptDraft picked;
    picked.source = ReceiptSource::printedOcr;
    picked.imagePath = file;

    // A draft without an image comes first, to show that no empty photo area is left on the form.
    QDialog* form = open(ReceiptDraft{});
    EXPECT_EQ(form->findChild<ReceiptPhoto*>(QStringLiteral("FormPhoto")), nullptr);
    click(form, QStringLiteral("CancelButton"));
    ASSERT_TRUE(closes());

    form = open(picked);
    auto* photo = test::child<ReceiptPhoto>(form, QStringLiteral("FormPhoto"));
    // The photo must have loaded before it is clicked.
    ASSERT_TRUE(test::spinUntil([&] { return photo->shown() == ReceiptPhoto::Shown::picture; }));
    QTest::mouseClick(photo, Qt::LeftButton, {}, photo->rect().center());
    QDialog* viewer = dialog(QStringLiteral("ReceiptViewer"));
    ASSERT_NE(viewer, nullptr);
    // The flag stays true once a full-size picture has been seen in any photo of the viewer, so a
    // smaller preview shown first does not satisfy the wait.
    bool full = false;
    ASSERT_TRUE(test::spinUntil([&] {
        for (const ReceiptPhoto* shown : viewer->findChildren<ReceiptPhoto*>())
            full = full || (shown->shown() == ReceiptPhoto::Shown::picture && shown->picture().size() == slip.size());
        return full;
    }));
    // Closing the viewer must leave the form beneath it open.
    viewer->reject();
    test::spin(20);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ReceiptFormDialogTest, EnterGoesToTheNextFieldAndNeverSaves) {
    QDialog* form = open(std::nullopt);
    // Key events and focus are meant for the active window, so the form is activated before any
    // key is sent.
    form->activateWindow();
    const char* order[] = {"AmountField", "ReferenceField", "SenderField", "RecipientField", "CategoryField"};
    // The amount is valid, so an Enter that reached the save button would really close the form
    // and be noticed.
    field(form, "AmountField")->setText(QStringLiteral("5"));
    for (const char* name : order) {
        SCOPED_TRACE(name);
        QLineEdit* edit = field(form, name);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        test::spin(10);
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(done_);
    }
    EXPECT_EQ(form->focusWidget(), field(form, "CategoryField"));  // done: the category keeps it
    field(form, "SenderField")->setFocus();
    // The loop sends the main Return key; this sends the keypad's Enter, which must move the focus
    // in the same way.
    QTest::keyClick(field(form, "SenderField"), Qt::Key_Enter);
    EXPECT_EQ(form->focusWidget(), field(form, "RecipientField"));
}

}  // namespace
}  // namespace tarvesk
