/*
 * Lets the user create or change a client's production plan in a bottom sheet and returns it once
 * every check passes. PlanForm holds the choices as plain values; its handlers change a value and
 * call refresh(), which brings the widgets in line with it. Trucks and tons are two views of one
 * target: the unit last entered is the one that counts, and the other is calculated from the tons
 * per truck. askPlan opens the sheet and waits, and the save button closes it only when submit()
 * returns a plan. Date picking runs in its own coroutine and checks that the form still exists
 * before storing the day.
 */
#include "base/features/admin/plan_dialog.h"

#include "base/core/utils/fmt.h"
#include "base/core/utils/text_parsing.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_row.h"
#include "schema/field_bounds.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarvesk {

std::optional<double> PlanNumbers::read(const QString& text) {
    QString normal = TextParsing::normalizeDigits(text);
    normal.remove(u',');
    bool ok = false;
    const double value = normal.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString PlanNumbers::plain(double value) {
    const double rounded = std::round(value * 100) / 100;
    if (rounded == std::floor(rounded)) return QString::number(static_cast<qint64>(rounded));
    return QString::number(rounded, 'g', 15);
}

namespace {

// Returns the message of a refused amount, or nothing when it is accepted. Zero is refused and
// kMaxPlanTarget itself is allowed. Blank text passes only with emptyAllowed, which the optional
// price uses; the target does not.
std::optional<QString> positive(const QString& text, bool emptyAllowed) {
    if (emptyAllowed && text.trimmed().isEmpty()) return std::nullopt;
    const std::optional<double> value = PlanNumbers::read(text);
    if (!value || *value <= 0) return QStringLiteral(u"أدخل رقماً أكبر من صفر");
    if (*value > kMaxPlanTarget) return QStringLiteral(u"أدخل رقماً حتى 1,000,000");
    return std::nullopt;
}

QString periodExplanation(PlanPeriod period) {
    switch (period) {
    case PlanPeriod::batch:
        return QStringLiteral(
            u"بدون تاريخ نهاية: تنتهي مع العربية التي تكمل المستهدف، وبعدها تُحسب العربيات على الخطة التالية.");
    case PlanPeriod::contract:
        return QStringLiteral(
            u"من تاريخ إلى تاريخ. إذا اكتمل المستهدف قبل النهاية تُحسب العربيات الزائدة على الخطة التالية إن وُجدت.");
    case PlanPeriod::monthly: return QStringLiteral(u"المستهدف لكل شهر، والعدّ يبدأ من 1 مع كل شهر.");
    }
    // Reached only by a value outside the three periods above.
    return {};
}

// One amount field: its caption, the edit, the note and the error line.
struct AmountField {
    // The pointers do not own anything: the widgets are children of the form, so the struct can be
    // copied and returned freely.
    QLabel* caption;
    QLineEdit* edit;
    QLabel* note;
    QLabel* error;
};

// The form's state lives here; the sheet only shows it.
class PlanForm : public QWidget {
public:
    // A new plan starts as trucks, batch, today, without an end and with renewal on; an existing
    // one brings its own values. The widgets are then built from these members, and refresh() runs
    // last because it dereferences nearly all of them.
    PlanForm(const PlanDialogInput& input, QWidget* parent)
        : QWidget(parent),
          input_(input),
          unit_(input.plan ? input.plan->unit : PlanUnit::trucks),
          period_(input.plan ? input.plan->periodType : PlanPeriod::batch),
          start_(input.plan ? input.plan->startDate : input.today),
          end_(input.plan ? input.plan->endDate : std::nullopt),
          autoRenew_(input.plan ? input.plan->autoRenew : true) {
        setObjectName(QStringLiteral("PlanForm"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        column->addLayout(choices({{QStringLiteral(u"العدّ بالعربيات"), static_cast<int>(PlanUnit::trucks)},
                                   {QStringLiteral(u"العدّ بالطن"), static_cast<int>(PlanUnit::tons)}},
                                  static_cast<int>(unit_), QStringLiteral("UnitChoice"),
                                  [this](int unit) { chooseUnit(static_cast<PlanUnit>(unit)); }));

        auto* amounts = new QHBoxLayout();
        amounts->setSpacing(12);
        trucks_ = amount(amounts, QStringLiteral("TrucksField"), QStringLiteral(u"عدد العربيات"));
        tons_ = amount(amounts, QStringLiteral("TonsField"), QStringLiteral(u"الأطنان"));
        column->addLayout(amounts);
        if (input.plan) {
            // The target is stored in the plan's own unit, so that field shows it directly and the
            // other gets the converted figure. At 25 tons per truck, 40 trucks show 1000 tons, and
            // a plan of 1000 tons shows 40 trucks.
            const double target = input.plan->target;
            const bool inTrucks = input.plan->unit == PlanUnit::trucks;
            (inTrucks ? trucks_ : tons_).edit->setText(Fmt::amount(target));
            (inTrucks ? tons_ : trucks_)
                .edit->setText(
                    PlanNumbers::plain(inTrucks ? target * input.tonsPerTruck : target / input.tonsPerTruck));
        }
        // Typing is tapping into the field too: its unit becomes the chosen one.
        connect(trucks_.edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            chooseUnit(PlanUnit::trucks);
            const std::optional<double> n = PlanNumbers::read(text);
            // setText does not emit textEdited, so filling the other field does not start its
            // handler and the two cannot chase each other. At 25 tons per truck, typing 3 puts 75
            // here; text that cannot be read empties the field.
            tons_.edit->setText(n ? PlanNumbers::plain(*n * input_.tonsPerTruck) : QString());
        });
        connect(tons_.edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            chooseUnit(PlanUnit::tons);
            const std::optional<double> n = PlanNumbers::read(text);
            // The rate is checked first because this direction divides by it; without a positive
            // rate the truck count stays empty.
            trucks_.edit->setText(n && input_.tonsPerTruck > 0 ? PlanNumbers::plain(*n / input_.tonsPerTruck)
                                                               : QString());
        });
        // The filter catches focus alone, before anything is typed; eventFilter() then switches
        // the unit.
        trucks_.edit->installEventFilter(this);
        tons_.edit->installEventFilter(this);

        QLabel* rate =
            Styling::label(QStringLiteral(u"العربية = ") + Fmt::amount(input.tonsPerTruck) +
                               QStringLiteral(u" طن (يُغيَّر من الإعدادات العامة). اكتب في أي خانة والأخرى تُحسب وحدها."),
                           TextRole::bodySmall, this);
        rate->setObjectName(QStringLiteral("TruckRate"));
        rate->setWordWrap(true);
        Styling::setStyleProperty(rate, "tone", QStringLiteral("muted"));
        column->addWidget(rate);

        // Without the right to see prices the field is not built at all and price_ stays empty.
        // Code that uses it must check first, as submit() does.
        if (input.canSeePrices) {
            auto* row = new QHBoxLayout();
            price_ =
                amount(row, QStringLiteral("PriceField"), QStringLiteral(u"سعر الطن المتفق عليه (جنيه) — اختياري"));
            price_->note->setText(QStringLiteral(u"يُحسب به كل عربية في الخطة ليس لها سعر خاص بها."));
            price_->note->show();
            if (input.price) price_->edit->setText(PlanNumbers::plain(*input.price));
            column->addLayout(row);
        }

        column->addLayout(choices({{QStringLiteral(u"دفعة"), static_cast<int>(PlanPeriod::batch)},
                                   {QStringLiteral(u"عقد"), static_cast<int>(PlanPeriod::contract)},
                                   {QStringLiteral(u"شهري"), static_cast<int>(PlanPeriod::monthly)}},
                                  static_cast<int>(period_), QStringLiteral("PeriodChoice"), [this](int period) {
                                      // Only the period changes. The end date and the renewal
                                      // choice are kept, so moving to another period and back does
                                      // not lose them; submit() leaves out what the final period
                                      // does not use.
                                      period_ = static_cast<PlanPeriod>(period);
                                      refresh();
                                  }));
        explanation_ = Styling::label(QString(), TextRole::bodySmall, this);
        explanation_->setObjectName(QStringLiteral("PeriodExplanation"));
        explanation_->setWordWrap(true);
        Styling::setStyleProperty(explanation_, "tone", QStringLiteral("muted"));
        column->addWidget(explanation_);

        startRow_ = new ListRow({.title = QStringLiteral(u"البداية"), .subtitle = Fmt::date(start_)}, this);
        startRow_->setObjectName(QStringLiteral("StartRow"));
        startRow_->setClickable(true);
        connect(startRow_, &ListRow::clicked, this, [this] { pick(false); });
        column->addWidget(startRow_);

        // The end row and its clear button share one holder, so a batch plan hides both at once,
        // and refresh() can replace the row without disturbing the rest of the column.
        endHolder_ = new QWidget(this);
        auto* endLine = new QHBoxLayout(endHolder_);
        endLine->setContentsMargins(0, 0, 0, 0);
        endRow_ = new ListRow({.title = QStringLiteral(u"نهاية العقد"), .subtitle = QStringLiteral(u"غير محددة")},
                              endHolder_);
        endRow_->setObjectName(QStringLiteral("EndRow"));
        endRow_->setClickable(true);
        connect(endRow_, &ListRow::clicked, this, [this] { pick(true); });
        endLine->addWidget(endRow_, 1);
        clearEnd_ = barAction(AppIcon::deleteOutline, QStringLiteral(u"بدون نهاية"), QStringLiteral("ClearEndButton"),
                              endHolder_);
        connect(clearEnd_, &QToolButton::clicked, this, [this] {
            end_.reset();
            refresh();
        });
        endLine->addWidget(clearEnd_);
        column->addWidget(endHolder_);

        renew_ = new SwitchRow(
            {.title = QStringLiteral(u"يتجدد كل شهر"), .subtitle = QStringLiteral(u"العدّ يبدأ من 1 مع كل شهر جديد")},
            this);
        renew_->setObjectName(QStringLiteral("AutoRenewSwitch"));
        renew_->setChecked(autoRenew_);
        connect(renew_, &SwitchRow::userToggled, this, [this](bool on) { autoRenew_ = on; });
        column->addWidget(renew_);

        error_ = Styling::label(QString(), TextRole::bodyMedium, this);
        error_->setObjectName(QStringLiteral("PlanError"));
        error_->setWordWrap(true);
        Styling::setStyleProperty(error_, "tone", QStringLiteral("danger"));
        error_->hide();
        column->addWidget(error_);
        refresh();
    }

    // The plan when every check passes; otherwise the messages show and the form stays.
    std::optional<PlanDialogResult> submit() {
        // Only the chosen unit's field is checked, since it alone becomes the target. The other is
        // an approximate figure, and any message on it is cleared.
        AmountField& chosen = unit_ == PlanUnit::trucks ? trucks_ : tons_;
        AmountField& other = unit_ == PlanUnit::trucks ? tons_ : trucks_;
        bool passed = show(chosen, positive(chosen.edit->text(), false));
        show(other, std::nullopt);
        // show() stands before "&& passed" on purpose: the other way round, a refused target would
        // skip the price check, and the user would see the two messages one after the other.
        if (price_) passed = show(*price_, positive(price_->edit->text(), true)) && passed;
        if (!passed) return std::nullopt;
        // A batch plan has no end, so a date left over from another period is dropped here rather
        // than refused.
        const std::optional<QDate> end = period_ == PlanPeriod::batch ? std::nullopt : end_;
        if (period_ == PlanPeriod::contract && !end) return fail(QStringLiteral(u"حدد تاريخ نهاية العقد."));
        // The same day for start and end is allowed. A monthly plan may have no end, and then
        // there is nothing to compare.
        if (end && *end < start_) return fail(QStringLiteral(u"تاريخ النهاية قبل تاريخ البداية."));
        error_->hide();
        PlanDialogResult result;
        result.plan.id = input_.plan ? input_.plan->id : std::nullopt;
        result.plan.clientId = input_.client.id;
        result.plan.unit = unit_;
        // positive() has already read this same text, so the fallback of 0 is not reached.
        result.plan.target = PlanNumbers::read(chosen.edit->text()).value_or(0);
        result.plan.periodType = period_;
        result.plan.startDate = start_;
        result.plan.endDate = end;
        // The switch is visible only for monthly plans, but its value survives a change of period,
        // so it must not leak into the others.
        result.plan.autoRenew = period_ == PlanPeriod::monthly && autoRenew_;
        // A blank price stays empty instead of becoming 0, which keeps "no agreed price" apart
        // from a number.
        if (price_ && !price_->edit->text().trimmed().isEmpty()) result.price = PlanNumbers::read(price_->edit->text());
        return result;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Going into an amount field makes its unit the chosen one.
        if (event->type() == QEvent::FocusIn) {
            if (watched == trucks_.edit) chooseUnit(PlanUnit::trucks);
            if (watched == tons_.edit) chooseUnit(PlanUnit::tons);
        }
        // The event is only observed, not consumed, so the field still receives its focus.
        return QWidget::eventFilter(watched, event);
    }

private:
    // Builds a row of chips of which one is checked. Each button's id in the group is the enum
    // value, so the callback gets the value itself and casts it back. The group is stored under
    // its name so that refresh() can find it. The returned layout has no parent until the caller
    // adds it to another.
    QHBoxLayout* choices(const QList<std::pair<QString, int>>& options, int current, const QString& name,
                         std::function<void(int)> chosen) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (const auto& [text, value] : options) {
            QPushButton* button = Styling::button(text, QStringLiteral("chip"), this);
            button->setObjectName(name);
            button->setProperty("choice", value);
            button->setCheckable(true);
            button->setChecked(value == current);
            group->addButton(button, value);
            row->addWidget(button, 1);
        }
        connect(group, &QButtonGroup::idClicked, this, std::move(chosen));
        groups_.insert(name, group);
        return row;
    }

    AmountField amount(QHBoxLayout* row, const QString& name, const QString& label) {
        auto* box = new QVBoxLayout();
        box->setSpacing(2);
        QLabel* caption = Styling::label(label, TextRole::labelMedium, this);
        caption->setWordWrap(true);
        box->addWidget(caption);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        edit->setLayoutDirection(Qt::LeftToRight);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Room for "1,000,000.00" in any digits, not for a number that loses its digits as a double.
        edit->setMaxLength(16);
        // This limits the characters, not the form of the number: "1.2.3" can be typed and is
        // refused later by PlanNumbers::read. A minus sign cannot be typed at all.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral(u"[0-9٠-٩۰-۹.,٫]*")), edit));
        box->addWidget(edit);
        QLabel* note = Styling::label(QString(), TextRole::bodySmall, this);
        note->setObjectName(name + QStringLiteral("Note"));
        note->setWordWrap(true);
        Styling::setStyleProperty(note, "tone", QStringLiteral("muted"));
        box->addWidget(note);
        QLabel* error = Styling::label(QString(), TextRole::bodySmall, this);
        error->setObjectName(name + QStringLiteral("Error"));
        error->setWordWrap(true);
        Styling::setStyleProperty(error, "tone", QStringLiteral("danger"));
        error->hide();
        box->addWidget(error);
        row->addLayout(box, 1);
        return {caption, edit, note, error};
    }

    // Sets or clears a field's error in one place, both the line below it and the red state of the
    // edit. The result is true when there is no message, so submit() can chain the checks.
    static bool show(const AmountField& field, const std::optional<QString>& message) {
        field.error->setText(message.value_or(QString()));
        field.error->setVisible(message.has_value());
        Styling::setStyleProperty(field.edit, "error", message.has_value());
        return !message;
    }

    // Shows a message that belongs to the whole form rather than to one amount, and returns the
    // empty result so that submit() can end with it.
    std::optional<PlanDialogResult> fail(const QString& message) {
        error_->setText(message);
        error_->show();
        return std::nullopt;
    }

    void chooseUnit(PlanUnit unit) {
        // The typing handlers call this on each keystroke, so an unchanged unit must cost nothing.
        if (unit_ == unit) return;
        unit_ = unit;
        refresh();
    }

    // Brings the widgets in line with the state members and can be repeated without harm. Every
    // handler that changes the unit, the period or a date ends here; a new member that affects
    // what is visible should be applied here as well.
    void refresh() {
        // A tap into an amount field changes the unit without touching the chips, so the matching
        // chip is checked here. setChecked does not emit idClicked, so this does not lead back
        // into chooseUnit().
        if (QButtonGroup* units = groups_.value(QStringLiteral("UnitChoice")))
            units->button(static_cast<int>(unit_))->setChecked(true);
        for (AmountField* field : {&trucks_, &tons_}) {
            // True when the field and the unit agree. With tons chosen, the trucks field gives
            // true == false, so it is not chosen, and the tons field gives false == false, so it
            // is.
            const bool chosen = (field == &trucks_) == (unit_ == PlanUnit::trucks);
            const QString label = field == &trucks_ ? QStringLiteral(u"عدد العربيات") : QStringLiteral(u"الأطنان");
            field->caption->setText(chosen ? QStringLiteral(u"✓ ") + label : label);
            field->note->setText(chosen ? QStringLiteral(u"الخطة تُحسب بهذا") : QStringLiteral(u"تقريبي"));
            // An error from an earlier attempt would otherwise stay on a field that no longer
            // counts.
            if (!chosen) show(*field, std::nullopt);
        }
        explanation_->setText(periodExplanation(period_));
        startRow_->setSubtitle(Fmt::date(start_));
        endHolder_->setVisible(period_ != PlanPeriod::batch);
        // A contract must have an end, so only a monthly plan may remove it, and only when one is
        // set.
        clearEnd_->setVisible(period_ == PlanPeriod::monthly && end_.has_value());
        // The row's title is fixed, so the holder gets a row with the right one.
        const QString endTitle =
            period_ == PlanPeriod::contract ? QStringLiteral(u"نهاية العقد") : QStringLiteral(u"النهاية (اختياري)");
        if (endRow_->title() != endTitle) {
            auto* line = static_cast<QHBoxLayout*>(endHolder_->layout());
            auto* row = new ListRow({.title = endTitle}, endHolder_);
            row->setObjectName(QStringLiteral("EndRow"));
            row->setClickable(true);
            connect(row, &ListRow::clicked, this, [this] { pick(true); });
            // Position 0 keeps the new row in front of the clear button, with the same stretch as
            // the old one.
            line->insertWidget(0, row, 1);
            endRow_->hide();
            // The old row is hidden at once but deleted later, so events already under way for it
            // can finish.
            endRow_->deleteLater();
            endRow_ = row;
        }
        // This has to follow the replacement above, since a new row is created without a subtitle.
        endRow_->setSubtitle(end_ ? Fmt::date(*end_) : QStringLiteral(u"غير محددة"));
        renew_->setVisible(period_ == PlanPeriod::monthly);
    }

    void pick(bool end);

    // The members down to autoRenew_ are the state that submit() reads together with the texts of
    // the amount fields; those after them are widgets or pointers to them.
    PlanDialogInput input_;
    PlanUnit unit_;
    PlanPeriod period_;
    QDate start_;
    std::optional<QDate> end_;
    bool autoRenew_;
    AmountField trucks_{};
    AmountField tons_{};
    std::optional<AmountField> price_;
    QHash<QString, QButtonGroup*> groups_;
    QLabel* explanation_ = nullptr;
    ListRow* startRow_ = nullptr;
    QWidget* endHolder_ = nullptr;
    ListRow* endRow_ = nullptr;
    QToolButton* clearEnd_ = nullptr;
    SwitchRow* renew_ = nullptr;
    QLabel* error_ = nullptr;
};

// The form is held by a QPointer and checked again after the wait, because the sheet can be closed
// while the date picker is open. Dismissing the picker leaves the date as it was.
QCoro::Task<void> pickInto(QPointer<PlanForm> form, QDate initial, std::function<void(QDate)> apply) {
    if (!form) co_return;
    const DatePickerOptions options{.first = QDate(2020, 1, 1), .last = QDate(2100, 1, 1), .initial = initial};
    const std::optional<QDate> picked = co_await pickDate(form, options);
    if (!form || !picked) co_return;
    apply(*picked);
}

// The picker opens on the current date of the row; an end not yet set starts from the start date.
// The two dates are not compared here, so a start moved past the end is accepted for now and
// refused by submit().
void PlanForm::pick(bool end) {
    const QPointer<PlanForm> self(this);
    const QDate initial = end ? end_.value_or(start_) : start_;
    auto apply = [self, end](QDate day) {
        if (!self) return;
        if (end) {
            self->end_ = day;
        } else {
            self->start_ = day;
        }
        self->refresh();
    };
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle,
    // and its arguments are copied into its own frame.
    pickInto(self, initial, std::move(apply));
}

}  // namespace

QCoro::Task<std::optional<PlanDialogResult>> askPlan(QWidget* context, PlanDialogInput input) {
    // The sheet belongs to the window and may be destroyed with it during the wait, so each later
    // use checks the pointer.
    QPointer<BottomSheet> sheet = new BottomSheet(
        context->window(), SheetOptions{.title = QStringLiteral(u"خطة ") + input.client.nameAr, .maxHeight = 1.0});
    sheet->setObjectName(QStringLiteral("PlanDialog"));
    auto* form = new PlanForm(input, nullptr);
    sheet->setContent(form);
    sheet->addCancelButton();
    auto* save = Styling::button(QStringLiteral(u"حفظ"), QStringLiteral("filled"), sheet);
    save->setObjectName(QStringLiteral("ConfirmButton"));
    // Shared by the click handler and this coroutine, so the plan can still be read after the
    // sheet and its form are gone.
    auto result = std::make_shared<std::optional<PlanDialogResult>>();
    QObject::connect(save, &QPushButton::clicked, sheet.data(), [form, result, sheet] {
        *result = form->submit();
        // A refused form leaves the result empty and the sheet open with its messages, and the
        // next press tries again.
        if (*result && sheet) sheet->accept();
    });
    sheet->addButton(save);
    sheet->open();
    const int code = co_await waitForDialog(sheet);
    if (sheet) sheet->deleteLater();
    // Every way of closing other than a successful save counts as cancelled.
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return *result;
}

}  // namespace tarvesk
