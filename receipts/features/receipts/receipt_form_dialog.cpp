/*
 * Shows a form for a new, machine-read or existing receipt and gives back the receipt the user
 * saves, or nothing. showReceiptForm turns its arguments into one draft, builds the dialog from
 * it, opens it a turn later and waits for the result. While the form is open the text fields hold
 * their own values, whereas currency and date live in members that the currency picker and the
 * date dialog update. Saving checks the amount, gathers the values into a receipt, asks about a
 * duplicate reference where that check is on, and then accepts.
 */
#include "receipts/features/receipts/receipt_form_dialog.h"

#include "base/core/models/currency_label.h"
#include "base/core/state/provider_container.h"
#include "base/core/state/provider_scope.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/text_parsing.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "receipts/features/receipts/receipt_form_rules.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/receipt_viewers.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/providers/receipt_providers.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tarvesk {
namespace {

constexpr int kFormWidth = 460;

// Shared by the notes under the amount and the reference number.
const QString kNotFoundNote = QStringLiteral(u"لم يُعثر عليه في الصورة — أدخله يدوياً");

AppIcon sourceIcon(ReceiptSource source) {
    switch (source) {
    case ReceiptSource::manual: return AppIcon::noteEdit;
    case ReceiptSource::printedOcr: return AppIcon::documentScanner;
    case ReceiptSource::handwrittenAi: return AppIcon::sparkle;
    case ReceiptSource::imported: return AppIcon::fileUpload;
    }
    // A value that matches no case gets the hand-typed icon; without this return, control would
    // run off the end of the function.
    return AppIcon::noteEdit;
}

// The currencies offered, then the draft's own when it is none of them.
QStringList currencyCodes(const QString& current) {
    QStringList codes{QStringLiteral("EGP"), QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("SAR")};
    // The picker later looks the draft's currency up in this list, so it has to be there: "GBP"
    // becomes a fifth entry, while "USD" leaves the list at four.
    if (!codes.contains(current)) codes << current;
    return codes;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = Styling::label(text, TextRole::labelMedium, parent);
    label->setWordWrap(true);
    return label;
}

// A muted note of up to two lines under a field.
ElidedLabel* fieldNote(const QString& name, const QString& text, QWidget* parent) {
    auto* note = new ElidedLabel(parent, 2);
    note->setObjectName(name);
    Styling::setStyleProperty(note, "textStyle", textRoleName(TextRole::bodySmall));
    Styling::setStyleProperty(note, "tone", QStringLiteral("muted"));
    note->setFullText(text);
    return note;
}

QLineEdit* textField(const QString& name, const QString& label, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    // The visible caption is a separate label with no buddy link to the field, so assistive tools
    // get the name from here.
    edit->setAccessibleName(label);
    return edit;
}

// A caption over a field, with whatever goes under it; tops stay aligned when two stand in a row.
QVBoxLayout* fieldColumn(const QString& label, QWidget* field, QWidget* parent) {
    // The column has no parent yet; the caller puts it into another layout, which then owns it,
    // and may first append notes, errors or chips below the field.
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(caption(label, parent));
    column->addWidget(field);
    return column;
}

class ReceiptFormDialog : public BottomSheet {
public:
    // The title is worked out from the parameters before they are moved into the members, because
    // the base class is initialised first. mode_ then reads the members, since the parameters have
    // been moved from by that point.
    ReceiptFormDialog(QWidget* context, ProviderContainer& container, ReceiptDraft draft,
                      std::optional<ExpenseReceipt> existing, bool checkDuplicates)
        : BottomSheet(context, SheetOptions{.title = receiptFormTitle(receiptFormMode(draft, existing.has_value())),
                                            .maxHeight = 1.0,
                                            .dialogContentWidth = kFormWidth,
                                            .sheetWhenNarrow = false}),
          scope_(container, this),
          draft_(std::move(draft)),
          existing_(std::move(existing)),
          checkDuplicates_(checkDuplicates),
          mode_(receiptFormMode(draft_, existing_.has_value())),
          currency_(draft_.currency),
          date_(draft_.date.value_or(QDate::currentDate())) {
        setObjectName(QStringLiteral("ReceiptFormDialog"));
        // Content comes before the watch below: its callback fills chipRow_, which buildContent
        // makes.
        setContent(buildContent());

        // Push buttons in a dialog are auto-default, so Enter in a text field could press this
        // one; Cancel has to opt out just as Save does.
        addCancelButton()->setAutoDefault(false);
        save_ = Styling::button(QStringLiteral(u"حفظ"), QStringLiteral("filled"), this);
        save_->setObjectName(QStringLiteral("SaveButton"));
        save_->setAutoDefault(false);  // Enter in a field moves on; it never saves behind the user's back
        // The task that save() returns is dropped on purpose: a QCoro task starts at once and runs
        // on without its handle. The same goes for the photo and date handlers.
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        addButton(save_);

        scope_.watch(receiptCategoriesProvider, [this](const AsyncValue<QStringList>& inUse) {
            // Until the provider has a value, categoryChips gets an empty list; each later update
            // rebuilds the chips.
            showChips(categoryChips(inUse.valueOrNull().value_or(QStringList())));
        });
    }

    // Empty until save() has passed its checks, so a cancelled form yields nothing.
    std::optional<ExpenseReceipt> result() const { return result_; }

    // A hand-typed receipt starts at its amount; a reviewed or edited one is read first, no field taken.
    void focusStart() {
        if (mode_ == ReceiptFormMode::fresh) {
            amount_->setFocus();
        } else {
            scrollArea()->setFocus();
        }
    }

private:
    QWidget* buildContent() {
        // Made inside the scroll area's viewport, where setContent puts it: moving a built form there would
        // style every field a second time.
        auto* body = new QWidget(scrollArea()->viewport());
        body->setObjectName(QStringLiteral("ReceiptForm"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // Only a machine-read draft gets the review notice and the notes about missing values; in
        // the other modes an empty field needs no explanation.
        const bool extracted = mode_ == ReceiptFormMode::extracted;

        if (draft_.hasPhoto()) {
            auto* photo =
                new ReceiptPhoto(scope_.container(), draft_.imageId, draft_.imagePath, false, PhotoFit::cover, body);
            photo->setObjectName(QStringLiteral("FormPhoto"));
            photo->setFixedHeight(140);
            photo->setRadius(12);
            connect(photo, &ReceiptPhoto::clicked, this, [this] { showFullPhoto(); });
            column->addWidget(photo);
        }
        if (extracted) column->addLayout(noticeRow(body));
        // A read amount of zero or less counts as missing too: 0 brings the note, 12.5 does not.
        column->addLayout(amountRow(body, extracted && !(draft_.amount && *draft_.amount > 0)));
        column->addLayout(dateColumn(body, extracted && !draft_.date));

        reference_ =
            textField(QStringLiteral("ReferenceField"), QStringLiteral(u"رقم المرجع"), draft_.referenceNo, body);
        QVBoxLayout* reference = fieldColumn(QStringLiteral(u"رقم المرجع"), reference_, body);
        // Unlike the amount and date notes, this one also depends on the source: a handwritten
        // reading without a reference number gets no note.
        if (extracted && draft_.source == ReceiptSource::printedOcr && draft_.referenceNo.isEmpty())
            reference->addWidget(fieldNote(QStringLiteral("ReferenceNote"), kNotFoundNote, body));
        column->addLayout(reference);

        auto* parties = new QHBoxLayout();
        parties->setSpacing(8);
        sender_ = textField(QStringLiteral("SenderField"), QStringLiteral(u"من"), draft_.sender, body);
        recipient_ = textField(QStringLiteral("RecipientField"), QStringLiteral(u"إلى"), draft_.recipient, body);
        parties->addLayout(fieldColumn(QStringLiteral(u"من"), sender_, body), 1);
        parties->addLayout(fieldColumn(QStringLiteral(u"إلى"), recipient_, body), 1);
        column->addLayout(parties);

        category_ =
            textField(QStringLiteral("CategoryField"), QStringLiteral(u"البيان / التصنيف"), draft_.category, body);
        QVBoxLayout* category = fieldColumn(QStringLiteral(u"البيان / التصنيف"), category_, body);
        category->addSpacing(4);  // 8 in all between the field and its chips
        chips_ = new QWidget(body);
        chips_->setObjectName(QStringLiteral("CategoryChips"));
        chipRow_ = new FlowLayout(chips_, 6, 4);
        chipRow_->setContentsMargins(0, 0, 0, 0);
        category->addWidget(chips_);
        column->addLayout(category);

        // The keyboard's action goes on to the next field; the category's is done.
        const QList<QLineEdit*> order{amount_, reference_, sender_, recipient_, category_};
        for (qsizetype i = 0; i + 1 < order.size(); ++i) {
            QLineEdit* next = order[i + 1];
            // The target field is also the connection's context, so the link goes away with it and
            // the lambda never runs on a deleted field.
            connect(order[i], &QLineEdit::returnPressed, next, [next] { next->setFocus(); });
        }

        if (!draft_.rawText.isEmpty()) rawTextSection(column, body);
        // Takes up spare height at the bottom, so that the fields keep their own heights on a tall
        // sheet.
        column->addStretch(1);
        return body;
    }

    QHBoxLayout* noticeRow(QWidget* body) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        auto* icon = new QLabel(body);
        icon->setObjectName(QStringLiteral("SourceIcon"));
        // Drawn for the screen's pixel ratio, so the 18 pixel icon stays sharp on high-density
        // displays.
        icon->setPixmap(AppIcons::pixmap(sourceIcon(draft_.source), 18, Styling::theme(this).scheme().primary,
                                         devicePixelRatioF()));
        icon->setFixedSize(18, 18);
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = Styling::label(QStringLiteral(u"راجع البيانات قبل الحفظ — القراءة الآلية قد تخطئ."),
                                      TextRole::bodySmall, body);
        text->setObjectName(QStringLiteral("ReviewNotice"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        return row;
    }

    // Makes amount_, amountError_ and currencyPicker_, which checkedAmount() and the currency
    // handler rely on. noteMissing adds the "not found" note, which stays in place whatever is
    // typed later; the error label under it comes and goes with each check.
    QHBoxLayout* amountRow(QWidget* body, bool noteMissing) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        amount_ =
            textField(QStringLiteral("AmountField"), QStringLiteral(u"المبلغ"), initialAmountText(draft_.amount), body);
        amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        QVBoxLayout* amount = fieldColumn(QStringLiteral(u"المبلغ"), amount_, body);
        if (noteMissing) amount->addWidget(fieldNote(QStringLiteral("AmountNote"), kNotFoundNote, body));
        amountError_ = Styling::label(QString(), TextRole::bodySmall, body);
        amountError_->setObjectName(QStringLiteral("AmountError"));
        Styling::setStyleProperty(amountError_, "tone", QStringLiteral("danger"));
        amountError_->setWordWrap(true);
        // A hidden widget takes no room in a layout, so the empty error leaves no gap before the
        // first failed save.
        amountError_->hide();
        amount->addWidget(amountError_);
        // Both columns end in a stretch, so when a note or an error makes this one taller, the
        // currency stays at the top beside the amount.
        amount->addStretch(1);

        currencyPicker_ = new QComboBox(body);
        currencyPicker_->setObjectName(QStringLiteral("CurrencyPicker"));
        currencyPicker_->setAccessibleName(QStringLiteral(u"العملة"));
        currencyPicker_->setFixedHeight(amount_->sizeHint().height());  // level with the amount beside it
        // The shown label and the stored code are kept apart: the code travels as item data, and
        // that is what findData and the change handler use.
        for (const QString& code : currencyCodes(currency_)) currencyPicker_->addItem(currencyLabel(code), code);
        // Selected before the signal is connected, so the initial choice does not run the handler.
        // currencyCodes made sure that the code is found.
        currencyPicker_->setCurrentIndex(currencyPicker_->findData(currency_));
        connect(currencyPicker_, &QComboBox::currentIndexChanged, this,
                [this](int index) { currency_ = currencyPicker_->itemData(index).toString(); });
        QVBoxLayout* currency = fieldColumn(QStringLiteral(u"العملة"), currencyPicker_, body);
        currency->addStretch(1);

        // The amount gets three parts of the width and the currency two: of 400 free pixels, about
        // 240 and 160.
        row->addLayout(amount, 3);
        row->addLayout(currency, 2);
        return row;
    }

    QVBoxLayout* dateColumn(QWidget* body, bool noteToday) {
        dateField_ = textField(QStringLiteral("DateField"), QStringLiteral(u"التاريخ"), QString(), body);
        // The date can't be typed, so it needs no parsing or checking on save. It changes only
        // through pickDay(), reached from the trailing icon or from a tap on the field.
        dateField_->setReadOnly(true);
        dateField_->setCursor(Qt::PointingHandCursor);
        QAction* icon =
            dateField_->addAction(AppIcons::icon(AppIcon::calendarEdit, Styling::theme(this).scheme().onSurfaceVariant),
                                  QLineEdit::TrailingPosition);
        connect(icon, &QAction::triggered, this, [this] { pickDay(); });
        auto* tap = new Tappable(dateField_);
        tap->setActive(true);
        connect(tap, &Tappable::tapped, this, [this] { pickDay(); });
        showDate();
        QVBoxLayout* column = fieldColumn(QStringLiteral(u"التاريخ"), dateField_, body);
        if (noteToday)
            column->addWidget(
                fieldNote(QStringLiteral("DateNote"), QStringLiteral(u"لم يُعثر على تاريخ — تم اختيار اليوم"), body));
        return column;
    }

    void rawTextSection(QVBoxLayout* column, QWidget* body) {
        // Held by value because the toggle's handler captures it and runs long after this function
        // has returned.
        const QColor muted = Styling::theme(this).scheme().onSurfaceVariant;
        auto* toggle = Styling::button(QStringLiteral(u"النص المقروء من الصورة"), QStringLiteral("text"), body);
        toggle->setObjectName(QStringLiteral("RawTextToggle"));
        toggle->setAutoDefault(false);
        toggle->setIcon(AppIcons::icon(AppIcon::expandMore, muted));
        auto* text = Styling::label(draft_.rawText, TextRole::bodySmall, body);
        text->setObjectName(QStringLiteral("RawText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Leading follows the layout direction, so the text starts at the right in a right-to-left
        // form.
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        text->hide();
        connect(toggle, &QPushButton::clicked, this, [toggle, text, muted] {
            // Visibility changes first and the icon is chosen from the new state; the other way
            // round, the arrow would show the previous one.
            text->setVisible(!text->isVisible());
            toggle->setIcon(AppIcons::icon(text->isVisible() ? AppIcon::expandLess : AppIcon::expandMore, muted));
        });
        auto* section = new QVBoxLayout();
        section->setSpacing(4);
        section->addWidget(toggle, 0, Qt::AlignLeading);
        section->addWidget(text);
        column->addLayout(section);
    }

    QCoro::Task<void> showFullPhoto() {
        ProviderContainer& container = scope_.container();
        // Copied into the coroutine's own frame, so they outlast the draft should the dialog go
        // while the photo is open. Nothing of the dialog is touched after the wait.
        const std::optional<QString> imageId = draft_.imageId;
        const std::optional<QString> path = draft_.imagePath;
        co_await showReceiptImage(this, container, imageId, path);
    }

    // The text is only a display of date_, which is the value that gets saved; call this after
    // each change of date_.
    void showDate() { dateField_->setText(Fmt::dayAr(date_) + u' ' + Fmt::date(date_)); }

    void showChips(const QStringList& names) {
        // This runs again on every update of the categories, so the old chips go first or they
        // would pile up.
        Styling::clearLayout(chipRow_);
        for (const QString& name : names) {
            QPushButton* chip = Styling::button(name, QStringLiteral("chip"), chips_);
            chip->setObjectName(QStringLiteral("CategoryChip"));
            chip->setAutoDefault(false);
            // The name is captured by value, as the list ends with the call. A tap replaces the
            // whole category text rather than adding to it, and the user can still edit it
            // afterwards.
            connect(chip, &QPushButton::clicked, this, [this, name] { category_->setText(name); });
            chipRow_->addWidget(chip);
        }
    }

    QCoro::Task<void> pickDay() {
        // The icon and the field both lead here, so a second tap while the picker is open must not
        // open another.
        if (picking_) co_return;
        const QPointer<ReceiptFormDialog> self(this);
        picking_ = true;
        // Days from the start of 2020 up to tomorrow can be picked, and the picker starts at the
        // form's current date.
        const DatePickerOptions options{
            .first = QDate(2020, 1, 1), .last = QDate::currentDate().addDays(1), .initial = date_};
        const std::optional<QDate> picked = co_await pickDate(this, options);
        // The dialog may have been deleted during the wait, so this test comes before any member
        // is touched.
        if (!self) co_return;
        // Cleared before the cancel check; otherwise one cancelled pick would block the picker for
        // as long as the form lives.
        picking_ = false;
        if (!picked) co_return;
        date_ = *picked;
        showDate();
    }

    // Shows the rule's message under the amount; the amount when it passes.
    std::optional<double> checkedAmount() {
        std::optional<double> amount = TextParsing::parseAmount(amount_->text());
        // Written as a negation so that NaN fails as well: 0, -5 and NaN are reset, 12.5 stays.
        if (amount && !(*amount > 0)) amount.reset();
        // Each call sets the text, the visibility and the field's error style for both outcomes,
        // so a corrected amount clears the earlier error.
        amountError_->setText(amount ? QString() : QStringLiteral(u"أدخل مبلغاً صحيحاً"));
        amountError_->setVisible(!amount);
        Styling::setStyleProperty(amount_, "error", !amount);
        return amount;
    }

    // Builds the receipt from the fields without changing the dialog. The amount comes in as a
    // parameter because only checkedAmount() can vouch for it.
    ExpenseReceipt receiptOf(double amount) const {
        // The normalised, trimmed reference is used for the duplicate look-up as well as for the
        // saved receipt, so both see the same text. A reference of blanks alone becomes empty and
        // skips the look-up.
        const QString reference = TextParsing::normalizeDigits(reference_->text()).trimmed();
        const QString category = category_->text().trimmed();
        const QString sender = sender_->text().trimmed();
        const QString recipient = recipient_->text().trimmed();
        if (existing_) {
            // Starting from a copy keeps everything the form doesn't show, such as the id; just
            // the seven edited fields are overwritten.
            ExpenseReceipt edited = *existing_;
            edited.amount = amount;
            edited.currency = currency_;
            edited.date = date_;
            edited.referenceNo = reference;
            edited.category = category;
            edited.sender = sender;
            edited.recipient = recipient;
            return edited;
        }
        // A new receipt starts from the draft instead, so what the form doesn't edit, such as the
        // photo, is still there when toReceipt() runs.
        const ReceiptDraft typed = draft_.copyWith({.amount = std::optional<double>(amount),
                                                    .category = category,
                                                    .currency = currency_,
                                                    .date = std::optional<QDate>(date_),
                                                    .recipient = recipient,
                                                    .referenceNo = reference,
                                                    .sender = sender});
        return typed.toReceipt();
    }

    // The flag turns away a second save() and the disabled button shows it; they are set together
    // so that they can't disagree.
    void setSaving(bool saving) {
        saving_ = saving;
        save_->setEnabled(!saving);
    }

    QCoro::Task<void> save() {
        if (saving_) co_return;
        const std::optional<double> amount = checkedAmount();
        if (!amount) co_return;
        // Taken before any wait, so the receipt that is looked up is the one that is saved, even
        // if a field changes in the meantime.
        const ExpenseReceipt receipt = receiptOf(*amount);
        if (checkDuplicates_ && !receipt.referenceNo.isEmpty()) {
            const QPointer<ReceiptFormDialog> self(this);
            setSaving(true);
            const auto receipts = scope_.container().read(receiptsProvider.notifier());
            // A receipt being edited passes its own id to the look-up and to the check of its
            // answer; a new one has none to pass.
            const std::optional<QString> editedId = existing_ ? existing_->id : std::nullopt;
            // Captures values and not the dialog, so the look-up itself does not depend on the
            // form still being there.
            auto lookUp = [receipts, reference = receipt.referenceNo, editedId] {
                return receipts->findDuplicate(reference, editedId);
            };
            // A failure is shown in the bar and counts as no duplicate.
            const GuardOptions quiet{};
            const auto found = co_await runGuarded(this, std::move(lookUp), quiet);
            // The pointer is tested first, since isVisible() on a deleted dialog would be invalid.
            // A form closed during the look-up must not go on to ask or accept.
            if (!self || !isVisible()) co_return;
            setSaving(false);
            // The outer optional is empty when the guarded call gave no result, the inner one when
            // it found no duplicate; both end as "no duplicate" here.
            const std::optional<ExpenseReceipt> duplicate = found.value_or(std::nullopt);
            if (isOtherReceipt(duplicate, existing_ ? existing_->id : std::nullopt)) {
                const QString message = QStringLiteral(u"يوجد إيصال محفوظ بنفس رقم المرجع:\n") +
                                        moneyLabel(duplicate->amount, duplicate->currency) + QStringLiteral(u" · ") +
                                        Fmt::date(duplicate->date) + QStringLiteral(u"\n\nهل تريد الحفظ على أي حال؟");
                const QString title = QStringLiteral(u"إيصال مكرر؟");
                const QString confirm = QStringLiteral(u"حفظ على أي حال");
                const bool anyway = co_await confirmAction(this, message, title, confirm);
                // Declining leaves the form open with everything typed, so the reference can be
                // corrected and saved again.
                if (!anyway || !self || !isVisible()) co_return;
            }
        }
        // Set before accept(), which ends the dialog and lets the waiting caller read the result.
        result_ = receipt;
        accept();
    }

    ProviderScope scope_;
    // Members are initialised in this order, not in that of the constructor's list: mode_,
    // currency_ and date_ read draft_ or existing_, so they must stay below them.
    const ReceiptDraft draft_;
    const std::optional<ExpenseReceipt> existing_;
    const bool checkDuplicates_;
    const ReceiptFormMode mode_;
    QString currency_;
    // Today when the draft has no date, so the form can't produce a receipt without one.
    QDate date_;
    bool saving_ = false;
    bool picking_ = false;
    std::optional<ExpenseReceipt> result_;

    // The widgets belong to their Qt parents, and these pointers only reach them; all but save_
    // are set while buildContent() runs.
    QLineEdit* amount_ = nullptr;
    QLabel* amountError_ = nullptr;
    QComboBox* currencyPicker_ = nullptr;
    QLineEdit* dateField_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QLineEdit* sender_ = nullptr;
    QLineEdit* recipient_ = nullptr;
    QLineEdit* category_ = nullptr;
    QWidget* chips_ = nullptr;
    FlowLayout* chipRow_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The empty hand-typed draft: Egyptian pounds, nothing else.
ReceiptDraft formDraft(const std::optional<ReceiptDraft>& draft, const std::optional<ExpenseReceipt>& existing) {
    // An existing receipt wins over a draft when both are given, so an edit starts from the saved
    // values.
    if (existing) return ReceiptDraft::fromReceipt(*existing);
    return draft.value_or(ReceiptDraft{});
}

}  // namespace

QCoro::Task<std::optional<ExpenseReceipt>> showReceiptForm(QWidget* context, ProviderContainer& container,
                                                           std::optional<ReceiptDraft> draft,
                                                           std::optional<ExpenseReceipt> existing,
                                                           bool checkDuplicates) {
    // Must come before existing is moved into the dialog, as formDraft reads it.
    const ReceiptDraft shown = formDraft(draft, existing);
    QPointer<ReceiptFormDialog> dialog =
        new ReceiptFormDialog(context, container, shown, std::move(existing), checkDuplicates);
    // Shown in the next turn: building the form and its first layout and paint are each a turn of their own.
    const std::chrono::milliseconds nextTurn(0);  // named: no temporaries inside a co_await
    co_await QCoro::sleepFor(nextTurn);
    // The dialog can be deleted during that turn; the QPointer is then null and the caller gets
    // the same answer as for a cancelled form.
    if (!dialog) co_return std::nullopt;
    dialog->open();
    dialog->focusStart();
    co_return co_await acceptedResult(dialog);
}

}  // namespace tarvesk
