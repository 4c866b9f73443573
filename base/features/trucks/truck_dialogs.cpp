/*
 * Builds the modal dialogs and the client sheet for the trucks of a week and hands each answer
 * back through a coroutine. The small prompts share PromptDialog: fields are added, a save handler
 * checks them and stores the answer, and the function suspends until the dialog closes. A closed
 * or cancelled prompt yields nullopt or false, so callers treat these as no decision. The trucks
 * of one cell follow the week provider while open, whereas the details dialog edits copies taken
 * when it opens and reports what was asked for. Typed numbers go through TruckNumbers, whose two
 * readers treat a comma differently.
 */
#include "base/features/trucks/truck_dialogs.h"

#include "base/core/state/provider_scope.h"
#include "base/core/theme/app_theme.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/responsive.h"
#include "base/core/utils/text_parsing.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/trucks/truck_list_model.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/dialog_fit.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/fit_scroll_area.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/row_height.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"
#include "base/providers/reference/display_names_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/trucks/truck_providers.h"
#include "base/providers/trucks/truck_week_notifier.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarvesk {
namespace {

std::optional<double> _positive(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

// Opens the dialog and waits for it; the dialog is deleted afterwards. Yields the result code.
QCoro::Task<int> _run(QPointer<QDialog> dialog) {
    // open returns at once and the coroutine then suspends, so the event loop keeps running. Code
    // after a co_await on this function must not count on the dialog still existing, since its
    // deletion is already scheduled by then.
    dialog->open();
    const int result = co_await waitForDialog(dialog);
    // The pointer is tested because the dialog is a child of a window and goes with it if that
    // window is destroyed during the wait.
    if (dialog) dialog->deleteLater();
    co_return result;
}

// Makes a wrapping label in the small text role. The object name is set only when given, so labels
// without one keep Qt's empty name.
QLabel* _small(const QString& text, QWidget* parent, const QString& name = {}) {
    QLabel* label = Styling::label(text, TextRole::bodySmall, parent);
    label->setWordWrap(true);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// A suggestion button at the end of a field: "آخر: " and the number; a press puts it into the field.
void _reuse(const PromptDialog::Field& field, double value, QWidget* parent) {
    // The number is captured by value, so the button keeps offering it whatever is typed later.
    // Pressing it goes through setText and so emits textChanged, which makes the live help lines
    // of the prompt recompute.
    auto* button = Styling::button(QStringLiteral(u"آخر: ") + Fmt::amount(value), QStringLiteral("text"), parent);
    button->setObjectName(field.edit->objectName() + QStringLiteral("Reuse"));
    QObject::connect(button, &QPushButton::clicked, field.edit,
                     [edit = field.edit, value] { edit->setText(TruckNumbers::editable(value)); });
    // Relies on makeField placing each edit in a row widget of its own with a horizontal layout:
    // the button is appended there, after the edit. With another kind of layout the cast gives
    // null and the button is not added to any row.
    auto* row = qobject_cast<QHBoxLayout*>(field.edit->parentWidget()->layout());
    if (row) row->addWidget(button);
}

// A missing progress counts as no ton plan, so callers may dereference the progress once this has
// returned true.
bool _tonPlan(const std::optional<PlanProgress>& progress) { return progress && progress->plan.unit == PlanUnit::tons; }

// A weight field's check: empty is refused with the message when one is given, else allowed.
bool _checkWeight(const PromptDialog::Field& field, const std::optional<QString>& whenEmpty) {
    // Three outcomes: empty text takes the caller's message or passes, text that tons cannot read
    // gets the general message, and a readable weight clears the error. "0" counts as unreadable,
    // because a weight must be above zero.
    const QString text = field.edit->text().trimmed();
    std::optional<QString> error;
    if (text.isEmpty()) {
        error = whenEmpty;
    } else if (!TruckNumbers::tons(text)) {
        error = QStringLiteral(u"أدخل وزناً صحيحاً");
    }
    return PromptDialog::check(field, error);
}

// A price field's check: empty is allowed.
bool _checkPrice(const PromptDialog::Field& field) {
    // An empty field passes, so a caller that stores the price must read it with money and expect
    // nullopt. "0" is refused here, which means leaving the field empty is the way to give no
    // price.
    const QString text = field.edit->text().trimmed();
    const bool bad = !text.isEmpty() && !TruckNumbers::money(text);
    return PromptDialog::check(field, bad ? std::optional<QString>(QStringLiteral(u"أدخل سعراً صحيحاً")) : std::nullopt);
}

}  // namespace

// --- numbers ---

std::optional<double> TruckNumbers::tons(const QString& text) {
    // A comma is a decimal mark in a weight: "12,5" becomes 12.5, and "1,200" is 1.2 tons, not
    // twelve hundred. Text with both marks, such as "1,200.5", turns into "1.200.5" and is
    // refused.
    QString normal = TextParsing::normalizeDigits(text);
    normal.replace(u',', u'.');
    return _positive(normal.trimmed());
}

// In a price the comma groups thousands, the opposite of tons: "1,200" is 1200 here. Both grouping
// marks and all white space are dropped before the Arabic decimal mark becomes a dot, so "1 200٫5"
// reads as 1200.5.
std::optional<double> TruckNumbers::money(const QString& text) {
    QString normal = TextParsing::normalizeDigits(text);
    normal.remove(u',');
    normal.remove(u'٬');
    normal.remove(QRegularExpression(QStringLiteral("\\s")));
    normal.replace(u'٫', u'.');
    return _positive(normal.trimmed());
}

// The grouping commas must go before the text enters a field: a weight shown as "1,200" would be
// read back by tons as 1.2.
QString TruckNumbers::editable(double value) { return Fmt::amount(value).remove(u','); }

// --- prompt dialog ---

PromptDialog::PromptDialog(QWidget* parent, const QString& title, int width)
    : QDialog(parent) {
    // The column holds the heading, a body of fixed width for the fields, and the button row.
    // Callers fill the body through content_ and addField, and the row through addButton, so
    // neither depends on the order in which they are filled.
    setWindowTitle(title);
    setModal(true);
    DialogFit::attach(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    QLabel* heading = Styling::label(title, TextRole::titleLarge, this);
    heading->setObjectName(QStringLiteral("DialogTitle"));
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* body = new QWidget(this);
    body->setFixedWidth(width);
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(6);
    column->addWidget(body);
    buttons_ = new QHBoxLayout();
    // The stretch comes first, so the buttons added later gather at the end of the row.
    buttons_->addStretch();
    column->addLayout(buttons_);
}

// Adds a field at the end of this dialog's own body. What was added to the content before it, such
// as the day line of the new truck prompt, stays above.
PromptDialog::Field PromptDialog::addField(const QString& objectName, const QString& label, bool numeric,
                                           bool filtered) {
    return makeField(content_, this, objectName, label, numeric, filtered);
}

// Builds one field as caption, edit row, help and error, in that order, in whatever column is
// passed. It uses no state of a PromptDialog, so the details dialog calls it with its own layout.
// The content_ parameter is that column and hides the member of the same name. The widgets belong
// to the owner or to the row in it; the returned Field merely points to them.
PromptDialog::Field PromptDialog::makeField(QVBoxLayout* content_, QWidget* owner, const QString& objectName,
                                            const QString& label, bool numeric, bool filtered) {
    QLabel* caption = Styling::label(label, TextRole::labelMedium, owner);
    caption->setProperty("fieldLabel", true);
    caption->setWordWrap(true);
    content_->addWidget(caption);
    // The edit gets a row widget of its own so that _reuse can later find the layout through the
    // edit's parent and put a button beside it.
    auto* row = new QWidget(owner);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    if (numeric) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The filter limits which characters can be typed, not their order: "1.2.3" gets through and
    // is refused when the field is checked. Digits of both scripts are let in because the readers
    // normalize them first.
    if (filtered) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(u"[0-9٠-٩.,٫]*")), edit));
    }
    line->addWidget(edit, 1);
    content_->addWidget(row);
    // Help and error start hidden, and a hidden widget takes no room in the layout. The names
    // derive from the field's name, so "WeightField" gives "WeightFieldHelp" and
    // "WeightFieldError".
    QLabel* help = _small(QString(), owner, objectName + QStringLiteral("Help"));
    help->setProperty("tone", QStringLiteral("muted"));
    help->hide();
    content_->addWidget(help);
    QLabel* error = _small(QString(), owner, objectName + QStringLiteral("Error"));
    error->setProperty("tone", QStringLiteral("danger"));
    error->hide();
    content_->addWidget(error);
    return {edit, help, error};
}

// Buttons appear in the order of the calls. The caller connects the click; without that, pressing
// the button leaves the dialog open.
QPushButton* PromptDialog::addButton(const QString& objectName, const QString& text, const QString& variant) {
    QPushButton* button = Styling::button(text, variant, this);
    button->setObjectName(objectName);
    buttons_->addWidget(button);
    return button;
}

// Cancel is wired to reject here, while the returned button is not wired to anything: the caller
// decides when its press may accept the dialog, normally after the checks have passed.
QPushButton* PromptDialog::addCancelAnd(const QString& objectName, const QString& text) {
    QPushButton* cancel = addButton(QStringLiteral("CancelButton"), QStringLiteral(u"إلغاء"), QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return addButton(objectName, text, QStringLiteral("filled"));
}

// Shows or clears the field's error and returns true when there is none. Calling it with nullopt
// is what removes the message of an earlier failed attempt, so a handler should run it for good
// values too.
bool PromptDialog::check(const Field& field, const std::optional<QString>& message) {
    field.error->setText(message.value_or(QString()));
    field.error->setVisible(message.has_value());
    return !message;
}

// --- new truck ---

QCoro::Task<std::optional<NewTruckAnswer>> askNewTruck(QWidget* context, NewTruckAsk ask) {
    // Asks for the weight and, for those who may see prices, the price of a new truck. The weight
    // is required only when the client's plan counts tons. Whether the truck would exceed the plan
    // is shown in the help line but does not block the answer.
    auto* dialog = new PromptDialog(context->window(), QStringLiteral(u"عربية جديدة · ") + ask.client.nameAr, 400);
    dialog->setObjectName(QStringLiteral("NewTruckDialog"));
    QLabel* day = _small(dayTitle(ask.day), dialog, QStringLiteral("DayTitle"));
    dialog->content()->insertWidget(0, day);
    const bool tonPlan = _tonPlan(ask.progress);
    const PromptDialog::Field weight = dialog->addField(
        QStringLiteral("WeightField"),
        tonPlan ? QStringLiteral(u"الوزن المتوقع (طن)") : QStringLiteral(u"الوزن (طن) — اختياري"), true, true);
    // The last weight wins, then the default tons of a ton plan; otherwise there is no suggestion.
    // With a last weight of 30 and a plan default of 25, the button offers 30. It is offered
    // beside the field and not filled in, so an untouched field still counts as empty.
    const std::optional<double> weightHint = ask.lastWeight ? ask.lastWeight
                                             : tonPlan      ? std::optional<double>(ask.progress->defaultTons)
                                                            : std::nullopt;
    if (weightHint) _reuse(weight, *weightHint, dialog);
    std::optional<PromptDialog::Field> price;
    if (ask.canSeePrices) {
        price =
            dialog->addField(QStringLiteral("PriceField"), QStringLiteral(u"سعر الطن (جنيه) — اختياري"), true, true);
        if (ask.lastPrice) _reuse(*price, *ask.lastPrice, dialog);
    }
    // Captures by value, so the slots hold their own copies of the request and of the field
    // pointers. Run once by hand before any typing, then at each change of either field, since the
    // truck's value depends on both.
    const auto refresh = [=] {
        const std::optional<double> typed = TruckNumbers::tons(weight.edit->text());
        if (tonPlan) {
            // An empty or unreadable weight counts as zero. With a target of 100, 70 booked and 20
            // typed, 10 tons are left; typing 40 gives -10, so a plan that would be exceeded shows
            // as a negative rest.
            const double left = ask.progress->plan.target - ask.progress->booked - typed.value_or(0);
            weight.help->setText(QStringLiteral(u"الباقي من الخطة بعدها: ") + Fmt::amount(left) +
                                 QStringLiteral(u" طن"));
            weight.help->show();
        }
        if (!price) return;
        const std::optional<double> typedPrice = TruckNumbers::money(price->edit->text());
        // A readable typed price beats the plan's price. With 20 tons and a plan price of 500 the
        // help shows 10,000 and says the plan price was used; typing 450 changes it to 9,000
        // without that note.
        const std::optional<double> effective = typedPrice ? typedPrice : ask.planPrice;
        QString text;
        // Without a weight or any price there is no product to show, so the line explains what an
        // empty price field means instead.
        if (!typed || !effective) {
            text = ask.planPrice
                       ? QStringLiteral(u"فارغ = سعر الخطة ") + Fmt::amount(*ask.planPrice) + QStringLiteral(u" جنيه.")
                       : QStringLiteral(u"يمكن إدخاله لاحقاً من تفاصيل العربية.");
        } else {
            text = QStringLiteral(u"قيمة العربية: ") + Fmt::amount(*typed * *effective) + QStringLiteral(u" جنيه");
            if (!typedPrice) text += QStringLiteral(u" (بسعر الخطة)");
        }
        price->help->setText(text);
        price->help->show();
    };
    refresh();
    QObject::connect(weight.edit, &QLineEdit::textChanged, dialog, refresh);
    if (price) QObject::connect(price->edit, &QLineEdit::textChanged, dialog, refresh);

    // Lives in the coroutine frame, which stays in place while the function is suspended. That is
    // why the click handler may write to it by reference although everything else is captured by
    // value.
    std::optional<NewTruckAnswer> answer;
    QPushButton* save = dialog->addCancelAnd(QStringLiteral("SaveButton"), QStringLiteral(u"إضافة"));
    save->setDefault(true);
    QObject::connect(save, &QPushButton::clicked, dialog, [=, &answer] {
        bool ok =
            _checkWeight(weight, tonPlan ? std::optional<QString>(QStringLiteral(u"خطة هذا العميل بالطن: أدخل الوزن"))
                                         : std::nullopt);
        // The check stands before && ok on purpose: with the operands swapped, a bad weight would
        // skip the price check and the user would see the two errors one after the other.
        if (price) ok = _checkPrice(*price) && ok;
        if (!ok) return;
        // A null price stands both for a field left empty and for a user who has no price field,
        // so the answer alone does not tell these apart.
        answer = NewTruckAnswer{price ? TruckNumbers::money(price->edit->text()) : std::nullopt,
                                TruckNumbers::tons(weight.edit->text())};
        dialog->accept();
    });
    weight.edit->setFocus();
    const int result = co_await _run(dialog);
    // Cancel, Escape and a closed window all end here without an answer.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return answer;
}

// --- over plan ---

QCoro::Task<bool> confirmOverPlan(QWidget* context, Client client, PlanProgress progress,
                                  std::optional<double> weight) {
    // Asks a yes or no question about a truck that goes over the plan. It does not compare the
    // numbers itself: the caller decides when the question is due and passes the progress before
    // this truck is added.
    auto* dialog = new PromptDialog(context->window(), QStringLiteral(u"تجاوز الخطة"), 380);
    dialog->setObjectName(QStringLiteral("OverPlanDialog"));
    const AppTheme theme = Styling::theme(context);
    // Falls back to the secondary colour when the theme has no valid tertiary one, so the icon is
    // still painted in a theme colour.
    const QColor tint = theme.scheme().tertiary.isValid() ? theme.scheme().tertiary : theme.scheme().secondary;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(AppIcons::pixmap(AppIcon::warning, 28, tint, dialog->devicePixelRatioF()));
    dialog->content()->addWidget(icon);
    const bool tons = progress.plan.unit == PlanUnit::tons;
    // The booked part uses the plan's own unit: tons booked for a ton plan, the number of trucks
    // otherwise. For 100 tons with 90 booked and a truck of 20, the text names 100, 90 and 20. A
    // truck without a weight is mentioned without a figure.
    QString message = QStringLiteral(u"خطة ") + client.nameAr + QStringLiteral(u" في هذه الفترة ") +
                      Fmt::amount(progress.plan.target) + u' ' + label(progress.plan.unit) +
                      QStringLiteral(u" ومسجل عليها ") +
                      (tons ? Fmt::amount(progress.booked) + QStringLiteral(u" طن")
                            : QString::number(progress.trucks) + QStringLiteral(u" عربية")) +
                      QStringLiteral(".\n") +
                      (weight ? QStringLiteral(u"هذه العربية (") + Fmt::amount(*weight) + QStringLiteral(u" طن)")
                              : QStringLiteral(u"هذه العربية")) +
                      QStringLiteral(u" ستتجاوز الخطة. إضافتها على أي حال؟");
    QLabel* text = Styling::label(message, TextRole::bodyMedium, dialog);
    text->setObjectName(QStringLiteral("OverPlanMessage"));
    text->setWordWrap(true);
    dialog->content()->addWidget(text);
    QPushButton* add = dialog->addCancelAnd(QStringLiteral("ConfirmButton"), QStringLiteral(u"إضافة"));
    QObject::connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    // Anything but the confirm button gives false, so dismissing the dialog means the truck is not
    // to be added.
    co_return co_await _run(dialog) == QDialog::Accepted;
}

// --- weight ---

QCoro::Task<std::optional<double>> askWeight(QWidget* context, std::optional<double> weight) {
    // Asks for the weight of a load and cannot be accepted without one, so nullopt from here means
    // the user cancelled.
    auto* dialog = new PromptDialog(context->window(), QStringLiteral(u"وزن الحمولة"), 340);
    dialog->setObjectName(QStringLiteral("WeightDialog"));
    const PromptDialog::Field field =
        dialog->addField(QStringLiteral("WeightField"), QStringLiteral(u"الوزن بالطن"), true, true);
    // The known weight is filled in through editable, without grouping commas, so that saving it
    // untouched reads back as a weight of the same size.
    if (weight) field.edit->setText(TruckNumbers::editable(*weight));
    field.help->setText(QStringLiteral(u"خطة هذا العميل بالطن، فالوزن مطلوب عند التحميل."));
    field.help->show();
    std::optional<double> answer;
    QPushButton* save = dialog->addCancelAnd(QStringLiteral("SaveButton"), QStringLiteral(u"حفظ"));
    save->setDefault(true);
    QObject::connect(save, &QPushButton::clicked, dialog, [=, &answer] {
        // A message is passed for the empty case as well, which is what makes the field required.
        // Returning early keeps the dialog open with the error under the field.
        if (!_checkWeight(field, QStringLiteral(u"أدخل وزناً صحيحاً"))) return;
        answer = TruckNumbers::tons(field.edit->text());
        dialog->accept();
    });
    field.edit->setFocus();
    if (co_await _run(dialog) != QDialog::Accepted) co_return std::nullopt;
    co_return answer;
}

// --- client name ---

QCoro::Task<std::optional<QString>> askClientName(QWidget* context) {
    // Asks for a name as free text, without the number filter. It does not look for a client who
    // already has that name; that is left to the caller.
    auto* dialog = new PromptDialog(context->window(), QStringLiteral(u"عميل جديد"), 340);
    dialog->setObjectName(QStringLiteral("ClientNameDialog"));
    const PromptDialog::Field field =
        dialog->addField(QStringLiteral("NameField"), QStringLiteral(u"اسم العميل"), false, false);
    std::optional<QString> answer;
    QPushButton* save = dialog->addCancelAnd(QStringLiteral("SaveButton"), QStringLiteral(u"إضافة"));
    save->setDefault(true);
    QObject::connect(save, &QPushButton::clicked, dialog, [=, &answer] {
        // Trimmed before the check, so a name of spaces alone is refused and the answer carries no
        // spaces at its ends.
        const QString name = field.edit->text().trimmed();
        if (!PromptDialog::check(
                field, name.isEmpty() ? std::optional<QString>(QStringLiteral(u"أدخل اسم العميل")) : std::nullopt))
            return;
        answer = name;
        dialog->accept();
    });
    field.edit->setFocus();
    if (co_await _run(dialog) != QDialog::Accepted) co_return std::nullopt;
    co_return answer;
}

// --- client for a day ---

const Client& newClientMarker() {
    // Built once, on first use, and shared by all callers. pickClient returns a copy of it, so the
    // choice must be recognised by its contents, not by its address.
    static const Client marker{QString(), QString(), 0, true};
    return marker;
}

// Lists the active clients in the week's order, with the new client row last when it is offered.
// The result is nullopt on dismissal, the marker for a new client, or the chosen client. The week
// is taken by value, so the figures shown are those of the moment the sheet was requested.
QCoro::Task<std::optional<Client>> pickClient(QWidget* context, bool offerNewClient, QDate day, TruckWeek week) {
    // Held by a QPointer because both the row handlers and the code after the wait may run when
    // the sheet has already been destroyed along with its window.
    QPointer<BottomSheet> sheet =
        new BottomSheet(context->window(), SheetOptions{.title = {}, .titleWhenNarrow = false});
    sheet->setObjectName(QStringLiteral("PickClientSheet"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* heading = Styling::label(QStringLiteral(u"عربية يوم ") + dayTitle(day) + QStringLiteral(u" لـ:"),
                                     TextRole::titleMedium, content);
    heading->setWordWrap(true);
    heading->setContentsMargins(8, 4, 8, 8);
    column->addWidget(heading);
    std::optional<Client> chosen;
    // Makes a row selectable and appends it to the column. Each row keeps its own copy of the
    // client, while chosen is written by reference in the suspended coroutine's frame. The choice
    // is stored before accept, because accept is what ends the wait.
    const auto offer = [&](const Client& client, ListRow* row) {
        row->setClickable(true);
        QObject::connect(row, &ListRow::clicked, sheet, [&chosen, client, sheet] {
            chosen = client;
            if (sheet) sheet->accept();
        });
        column->addWidget(row);
    };
    for (const Client& client : week.clients()) {
        if (!client.active) continue;
        QString subtitle;
        // The subtitle tells how far the plan that applies on this day has come. A client without
        // such a plan is still listed, with an empty subtitle.
        if (const std::optional<PlanSlot> slot = week.ledger().choose(client.id, day)) {
            subtitle = week.ledger().progressOf(*slot, week.statusBook()).label();
        }
        // Trucks the client already has on this day. Zero leaves the trailing text empty, so a
        // number appears only where a second truck would join others.
        const qsizetype there = week.cellCount(client.id, day);
        auto* row =
            new ListRow({.title = client.nameAr,
                         .subtitle = subtitle,
                         .trailingText = there > 0 ? QString::number(there) + QStringLiteral(u" اليوم") : QString()},
                        content);
        row->setObjectName(QStringLiteral("ClientRow"));
        offer(client, row);
    }
    if (offerNewClient) {
        auto* row = new ListRow({.title = QStringLiteral(u"عميل جديد"), .icon = AppIcon::personAdd}, content);
        row->setObjectName(QStringLiteral("NewClientRow"));
        offer(newClientMarker(), row);
    }
    sheet->setContent(content);
    sheet->open();
    const int result = co_await waitForDialog(sheet);
    if (sheet) sheet->deleteLater();
    // The code is tested before the choice is used, so leaving the sheet without picking a row
    // yields nullopt.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return chosen;
}

// --- trucks of one cell ---

namespace {

// One truck of a cell's dialog: its chip, its plate, driver and notes, and the details button.
class CellTruckRow : public QWidget {
public:
    // The room under a row, between it and the next.
    static constexpr int kGap = 8;

    // Builds the widgets once, without a truck; show must fill them before the row is seen or
    // measured. The same row can then be filled again with another truck.
    CellTruckRow(const WeekActions& actions, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("CellTruckRow"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, kGap);
        line->setSpacing(8);
        chip_ = new TruckChip(actions.advance, actions.details, this);
        line->addWidget(chip_);
        text_ = new ElidedLabel(this, 2);
        text_->setProperty("textStyle", textRoleName(TextRole::bodySmall));
        line->addWidget(text_, 1);
        auto* info = new QToolButton(this);
        info->setObjectName(QStringLiteral("TruckDetailsButton"));
        info->setToolTip(QStringLiteral(u"التفاصيل"));
        info->setIcon(AppIcons::icon(AppIcon::info, SignalColors::of(parent).inkMuted));
        info->setAutoRaise(true);
        // Asks the chip for its truck at the moment of the click. A truck captured here would go
        // stale as soon as the row was filled with another record.
        connect(info, &QToolButton::clicked, this, [this, details = actions.details] { details(chip_->truck()); });
        line->addWidget(info);
    }

    // Fills the chip and the text from the same record, so the two parts of a row cannot show
    // different trucks. It hides QWidget::show, which takes no arguments.
    void show(const TruckWeek& week, const Delivery& truck) {
        chip_->show(week, truck, true);
        text_->setFullText(TruckListModel::lineOf(truck));
    }

    // The height includes the bottom margin of kGap, so the heights of rows can be added up
    // without counting gaps separately.
    int heightAt(int width) {
        return rowHeightAt(this, width);
    }

private:
    TruckChip* chip_;
    ElidedLabel* text_;
};

// The trucks of one cell, following the week; rows are made only for the trucks in view.
class CellTrucksDialog : public QDialog {
public:
    static constexpr int kBodyWidth = 380;
    // Taller lists scroll.
    static constexpr int kMaxListHeight = 480;

    // Builds everything around an empty model and leaves the trucks to the week's values. The
    // client and the day are fixed for the life of the dialog; together they name the cell that is
    // read from each new week.
    CellTrucksDialog(ProviderContainer& container, QWidget* parent, WeekActions actions, Client client, QDate day)
        : QDialog(parent),
          scope_(container, this),
          actions_(std::move(actions)),
          client_(std::move(client)),
          day_(day),
          model_(new TruckListModel(this)) {
        setObjectName(QStringLiteral("CellTrucksDialog"));
        DialogFit::attach(this);
        setWindowTitle(client_.nameAr);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(10);
        QLabel* title =
            Styling::label(client_.nameAr + QStringLiteral(" · ") + dayTitle(day_), TextRole::titleLarge, this);
        title->setWordWrap(true);
        column->addWidget(title);
        auto* body = new QWidget(this);
        body->setFixedWidth(kBodyWidth);
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        busy_ = new QProgressBar(body);
        // An equal minimum and maximum puts the bar in Qt's busy state, which shows activity
        // without a percentage.
        busy_->setRange(0, 0);
        busy_->setTextVisible(false);
        rows->addWidget(busy_);
        hint_ = _small(QString(), body, QStringLiteral("CellHint"));
        rows->addWidget(hint_);
        // The list calls back for three things: making a row, filling an existing one, and the
        // height of a row at a width. All three read week_ and the model, so they work only after
        // show has stored a week.
        list_ = new VisibleRowsView([this](int row) { return makeRow(row); },
                                    [this](QWidget* widget, int row) { return showRow(widget, row); },
                                    [this](int row, int width) { return heightOf(row, width); }, body);
        list_->setObjectName(QStringLiteral("CellTrucksList"));
        list_->setModel(model_);
        rows->addWidget(list_);
        // Measures rows; named apart, as it is no row of the list.
        ruler_ = new CellTruckRow(actions_, this);
        ruler_->setObjectName(QStringLiteral("CellTruckRuler"));
        ruler_->hide();
        column->addWidget(body);
        auto* buttons = new QHBoxLayout();
        QPushButton* more = Styling::button(QStringLiteral(u"عربية أخرى"), QStringLiteral("text"), this);
        more->setObjectName(QStringLiteral("AnotherTruckButton"));
        more->setIcon(AppIcons::icon(AppIcon::add, Styling::theme(this).scheme().primary));
        SingleClick::attach(more);
        // The dialog does not close itself here. A truck that gets added appears through the watch
        // on the week, as does a change of status.
        connect(more, &QPushButton::clicked, this, [this] { actions_.add(client_, day_); });
        buttons->addWidget(more);
        buttons->addStretch();
        QPushButton* close = Styling::button(QStringLiteral(u"إغلاق"), QStringLiteral("text"), this);
        close->setObjectName(QStringLiteral("CloseButton"));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(close);
        column->addLayout(buttons);
        // Connected last because show touches the bar, the hint, the list and the ruler, all of
        // which must exist when a value arrives.
        scope_.watch(truckWeekProvider, [this](const AsyncValue<TruckWeek>& week) { show(week); });
    }

private:
    void show(const AsyncValue<TruckWeek>& value) {
        // Until a value is there, the busy bar takes the place of the hint and the list. The early
        // return below leaves the stored week and the records untouched.
        const bool ready = value.hasValue();
        busy_->setVisible(!ready);
        hint_->setVisible(ready);
        list_->setVisible(ready);
        if (!ready) return;
        week_ = value.value();
        // The same words as the week's own hint: a right click where there is a mouse.
        const bool wide = Responsive::isWide(DialogFit::hostWindow(this)->width());
        hint_->setText(QStringLiteral(u"اضغط على العربية لتغيير حالتها · ") +
                       (wide ? QStringLiteral(u"كليك يمين") : QStringLiteral(u"اضغط مطولاً")) +
                       QStringLiteral(u" للتفاصيل"));
        // A truck's number and lateness come from the week: the rows that stayed show it again too.
        rowHeights_.clear();
        // The new week and the emptied height cache must be in place first: changed records can
        // make the list ask for rows and heights, and these would otherwise mix new trucks with
        // the old week.
        model_->setRecords(week_->cell(client_.id, day_));
        list_->updateMadeRows();
        // Sized after the records and the made rows are up to date; the dialog is refitted last,
        // since its own height follows from the list's.
        fitList();
        DialogFit::refit(this);
    }

    // week_ can be dereferenced here because records enter the model only in show, after the week
    // was stored. The viewport is the parent, so the row scrolls with the list and is destroyed
    // with it.
    QWidget* makeRow(int row) {
        auto* widget = new CellTruckRow(actions_, list_->viewport());
        widget->show(*week_, model_->record(row));
        return widget;
    }

    bool showRow(QWidget* widget, int row) {
        // The cast holds because the widgets of this list come from makeRow, which creates no
        // other type.
        static_cast<CellTruckRow*>(widget)->show(*week_, model_->record(row));
        return true;
    }

    // Kept by row for the week shown and the width: the list asks for every row's height at each layout.
    int heightOf(int row, int width) {
        // A new width or another number of rows makes the whole cache void. Five rows measured at
        // 380 and then asked for at 366 are all set back to -1 and measured again when next
        // needed. A cleared cache refills the same way, as its size no longer fits.
        if (width != heightsWidth_ || rowHeights_.size() != model_->rowCount()) {
            rowHeights_ = QList<int>(model_->rowCount(), -1);
            heightsWidth_ = width;
        }
        // A reference into the list, so the measured height is stored for the next call. This is
        // sound as long as measure leaves rowHeights_ alone; it keeps its results in heights_.
        int& height = rowHeights_[row];
        if (height < 0) height = measure(model_->record(row), width);
        return height;
    }

    // Measured on the hidden ruler row, once for each shape a row can take at a width: what sizes the
    // chip (status, number, note mark, weight) and the text's own line breaks (it elides, never wraps).
    int measure(const Delivery& truck, int width) {
        const std::optional<int> number = week_->number(truck);
        // Capped at one because the text label is made for two lines: a text with four breaks is
        // as tall as one with a single break, and the two can share a measurement.
        const qsizetype breaks = std::min<qsizetype>(1, TruckListModel::lineOf(truck).count(u'\n'));
        // For width 380, status s1, number 12, details, a weight and one break, the key is
        // "380|s1|2|dt1". Truck 47 of the same kind shares it, since just the count of digits
        // matters, while truck 7 gets "380|s1|1|dt1". Anything new that changes a row's height
        // must be added to this key, or rows will take a wrong stored height.
        const QString shape = QString::number(width) + u'|' + truck.statusId + u'|' +
                              QString::number(number ? QString::number(*number).size() : 0) + u'|' +
                              (truck.hasDetails() ? u'd' : u'-') + (truck.weightTons ? u't' : u'-') +
                              QString::number(breaks);
        auto found = heights_.constFind(shape);
        // Only an unknown shape fills the ruler and lays it out. The heights stay valid across
        // weeks because the key carries the width and the shape, not the truck.
        if (found == heights_.constEnd()) {
            ruler_->show(*week_, truck);
            found = heights_.insert(shape, ruler_->heightAt(width));
        }
        return *found;
    }

    // The list as tall as its rows, up to kMaxListHeight (past it a scroll bar narrows the rows).
    void fitList() {
        // Calls measure directly and not heightOf, whose row cache is bound to the width the list
        // asks for and would be reset by another one.
        const int width = kBodyWidth;
        int height = 0;
        // Stops as soon as the limit is reached, so a long list costs no more than the rows that
        // fit. With rows of 50, three give a height of 150; with twenty, the loop ends after the
        // tenth at 500 and the list gets 480.
        for (int row = 0; row < model_->rowCount() && height < kMaxListHeight; ++row) {
            height += measure(model_->record(row), width);
        }
        list_->setFixedHeight(std::min(height, kMaxListHeight));
        list_->heightsChanged();
    }

    ProviderScope scope_;
    WeekActions actions_;
    Client client_;
    QDate day_;
    // Empty until the first week arrives; the row callbacks depend on it being set before the
    // model has records.
    std::optional<TruckWeek> week_;
    TruckListModel* model_;
    QProgressBar* busy_;
    QLabel* hint_;
    VisibleRowsView* list_;
    CellTruckRow* ruler_;
    QHash<QString, int> heights_;  // by shape
    QList<int> rowHeights_;        // by row; -1 while not known
    // No real width is negative, so the first request for a height builds the cache.
    int heightsWidth_ = -1;
};

}  // namespace

// Returns when the dialog closes and gives no result: changes are made through the actions while
// it is open. The container is looked up from the context before the first suspension, so the
// context is not needed afterwards.
QCoro::Task<void> showCellTrucks(QWidget* context, WeekActions actions, Client client, QDate day) {
    QPointer<QDialog> dialog = new CellTrucksDialog(ContainerAnchor::of(context), context->window(), std::move(actions),
                                                    std::move(client), day);
    co_await _run(dialog);
}

// --- truck details ---

namespace {

// Edits one truck on copies of the truck and the week taken at opening, so a later change of the
// week does not alter the form. Names, events and the price are watched because they may arrive
// after it opens. Nothing is written from here: save and remove store a request in result_, which
// showTruckDetails passes on.
class TruckDetailsDialog : public QDialog {
public:
    // The parameters are moved into members, so the initialiser of statusId_ and the body read
    // truck_ and week_, not the parameters. statusId_ must stay declared after truck_, since
    // members are initialised in the order of their declaration.
    TruckDetailsDialog(ProviderContainer& container, QWidget* parent, Delivery truck, TruckWeek week)
        : QDialog(parent),
          scope_(container, this),
          truck_(std::move(truck)),
          week_(std::move(week)),
          statusId_(truck_.statusId) {
        setObjectName(QStringLiteral("TruckDetailsDialog"));
        const SignalColors colors = SignalColors::of(parent);
        QString title;
        // The name and the number are each left out when the week does not know them, so the title
        // may be shorter or even empty.
        if (const std::optional<Client> client = week_.client(truck_.clientId)) title = client->nameAr;
        if (const std::optional<int> number = week_.number(truck_))
            title += QStringLiteral(" · ") + QString::number(*number);
        setWindowTitle(title);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(10);
        QLabel* heading = Styling::label(title, TextRole::titleLarge, this);
        heading->setObjectName(QStringLiteral("DialogTitle"));
        column->addWidget(heading);
        auto* scroll = new FitScrollArea(this);
        auto* body = new QWidget(scroll);
        body->setMinimumWidth(440);
        content_ = new QVBoxLayout(body);
        content_->setContentsMargins(0, 0, 0, 0);
        content_->setSpacing(6);
        scroll->setWidget(body);
        scroll->setMinimumWidth(460);
        column->addWidget(scroll, 1);

        content_->addWidget(_small(dayTitle(truck_.scheduledDate), body, QStringLiteral("DayTitle")));
        if (week_.isLate(truck_)) {
            QLabel* late = _small(QStringLiteral(u"⚠ متأخرة: مر يومها ولم تُحمَّل."), body, QStringLiteral("LateLine"));
            late->setProperty("tone", QStringLiteral("danger"));
            content_->addWidget(late);
        }
        content_->addWidget(Styling::label(QStringLiteral(u"الحالة"), TextRole::titleSmall, body));
        auto* chips = new QWidget(body);
        auto* flow = new FlowLayout(chips, 6, 6);
        for (const DeliveryStatus& status : week_.statusBook().statuses()) {
            // Retired statuses are not offered, except the one the truck has now: without its chip
            // no choice would appear checked, and the user could not return to it after pressing
            // another.
            if (!status.active && status.id != truck_.statusId) continue;
            const QString id = status.id.value_or(QString());
            QPushButton* chip = Styling::button(status.nameAr, QStringLiteral("chip"), chips);
            chip->setObjectName(QStringLiteral("StatusChoice"));
            // A checkable button flips itself when pressed. The click then leads to refresh, which
            // sets every chip from statusId_, so pressing the chosen chip again leaves it checked.
            chip->setCheckable(true);
            chip->setProperty("statusId", id);
            chip->setIcon(AppIcons::icon(DeliveryStatusVisuals::icon(status), DeliveryStatusVisuals::swatch(status)));
            connect(chip, &QPushButton::clicked, this, [this, id] { choose(id); });
            flow->addWidget(chip);
            statusChips_ << chip;
        }
        content_->addWidget(chips);

        weight_ = addField(QStringLiteral("WeightField"), QStringLiteral(u"الوزن (طن)"), body);
        if (truck_.weightTons) weight_.edit->setText(TruckNumbers::editable(*truck_.weightTons));
        connect(weight_.edit, &QLineEdit::textChanged, this, [this] { refresh(); });
        // Decides once whether the price field is built. Later code tests price_ for the field
        // itself, and save reads the permission afresh.
        canSeePrices_ = scope_.container().read(canSeePricesProvider);
        if (canSeePrices_) {
            price_ = addField(QStringLiteral("PriceField"), QStringLiteral(u"سعر الطن (جنيه)"), body);
            price_->help->setText(QStringLiteral(u"يظهر للإدارة فقط."));
            price_->help->show();
            // Locked until the stored price has been read, so that nobody types into a field whose
            // present value is still unknown.
            price_->edit->setEnabled(false);
        }
        plate_ = addField(QStringLiteral("PlateField"), QStringLiteral(u"رقم اللوحة"), body, false).edit;
        plate_->setText(truck_.truckPlate);
        driver_ = addField(QStringLiteral("DriverField"), QStringLiteral(u"السائق"), body, false).edit;
        driver_->setText(truck_.driverName);
        QLabel* notesLabel = Styling::label(QStringLiteral(u"ملاحظات"), TextRole::labelMedium, body);
        notesLabel->setProperty("fieldLabel", true);
        content_->addWidget(notesLabel);
        notes_ = new QPlainTextEdit(body);
        notes_->setObjectName(QStringLiteral("NotesField"));
        notes_->setPlainText(truck_.notes);
        QTextOption reading = notes_->document()->defaultTextOption();
        // Takes the direction from the layout and not from the first letters of the note, so a
        // note that begins with a Latin word or a number still reads the same way as the form.
        reading.setTextDirection(layoutDirection());
        // AlignAbsolute makes left and right mean the real sides; without it Qt would mirror the
        // alignment in right-to-left text and put it on the opposite side.
        reading.setAlignment(Qt::AlignAbsolute |
                             (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        notes_->document()->setDefaultTextOption(reading);
        // Room for three lines of the current font plus 16 pixels around them; longer notes scroll
        // inside the field.
        notes_->setFixedHeight(QFontMetrics(notes_->font()).lineSpacing() * 3 + 16);
        content_->addWidget(notes_);
        history_ = new QWidget(body);
        history_->setObjectName(QStringLiteral("History"));
        new QVBoxLayout(history_);
        history_->layout()->setContentsMargins(0, 8, 0, 0);
        history_->hide();
        content_->addWidget(history_);
        content_->addStretch();

        auto* buttons = new QHBoxLayout();
        QPushButton* remove = Styling::button(QStringLiteral(u"حذف"), QStringLiteral("text"), this);
        remove->setObjectName(QStringLiteral("RemoveButton"));
        remove->setStyleSheet(QStringLiteral("color: %1;").arg(colors.danger.color.name()));
        // Turned off here and on Cancel so that neither can take over as the button pressed by
        // Enter, which belongs to Save.
        remove->setAutoDefault(false);
        connect(remove, &QPushButton::clicked, this, [this] {
            // The request is stored before accept, because the waiting function reads it once the
            // dialog is accepted. The truck itself is removed by the caller, and the form's fields
            // are not checked for this.
            result_ = TruckDetailsRemove{};
            accept();
        });
        buttons->addWidget(remove);
        buttons->addStretch();
        QPushButton* cancel = Styling::button(QStringLiteral(u"إلغاء"), QStringLiteral("text"), this);
        cancel->setObjectName(QStringLiteral("CancelButton"));
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel);
        QPushButton* save = Styling::button(QStringLiteral(u"حفظ"), QStringLiteral("filled"), this);
        save->setObjectName(QStringLiteral("SaveButton"));
        save->setDefault(true);  // Enter in a field saves
        connect(save, &QPushButton::clicked, this, [this] { this->save(); });
        buttons->addWidget(save);
        column->addLayout(buttons);

        // Brings the chips and the weight help in line with the truck's present status before
        // anything is pressed.
        refresh();
        // Names and events can arrive in either order, so both handlers store their part and draw
        // the history again. Until the names are there, lines appear with an empty name.
        scope_.watch(displayNamesProvider, [this](const AsyncValue<QHash<QString, QString>>& names) {
            names_ = names.valueOrNull().value_or(QHash<QString, QString>());
            showHistory();
        });
        scope_.watch(deliveryEventsProvider(truck_.id), [this](const AsyncValue<QList<DeliveryEvent>>& events) {
            events_ = events.valueOrNull();
            showHistory();
        });
        if (canSeePrices_) {
            scope_.watch(truckPriceProvider(truck_.id), [this](const AsyncValue<std::optional<double>>& price) {
                // Waits for a settled value: one that is still loading may be replaced in a
                // moment, and since just one value is taken, the older one would stay in the form.
                if (priceRead_ || !price.hasValue() || price.isLoading()) return;
                priceRead_ = true;  // read once: later changes do not overwrite what the user types
                price_->edit->setEnabled(true);
                // A truck without a price of its own leaves the field enabled and empty.
                if (price_->edit->text().isEmpty() && price.value()) {
                    price_->edit->setText(TruckNumbers::editable(*price.value()));
                }
            });
        }
        DialogFit::attach(this);
    }

    // Null until Save has passed its checks or Remove was pressed. It hides QDialog::result, so
    // the numeric code has to come from the wait.
    const std::optional<TruckDetailsResult>& result() const { return result_; }

private:
    // Uses the shared field builder on this dialog's scrolling column, without the character
    // filter. Mistyped numbers are therefore found in save, not while typing.
    PromptDialog::Field addField(const QString& name, const QString& label, QWidget* body, bool numeric = true) {
        return PromptDialog::makeField(content_, body, name, label, numeric, false);
    }

    // Both conditions must hold: the chosen status is a final one and the client's plan counts
    // tons. It looks at statusId_, so the answer changes as chips are pressed, before anything is
    // saved.
    bool weightRequired() const {
        if (!week_.statusBook().isFinal(statusId_)) return false;
        const std::optional<ClientPlan> plan = week_.planOf(truck_);
        return plan && plan->unit == PlanUnit::tons;
    }

    void choose(const QString& id) {
        // Changes just the choice in the form; truck_ keeps its status, and the new one leaves the
        // dialog only through save.
        statusId_ = id;
        refresh();
    }

    void refresh() {
        // The single place where chips are checked, which keeps one status selected at a time
        // without a button group.
        for (QPushButton* chip : std::as_const(statusChips_))
            chip->setChecked(chip->property("statusId").toString() == statusId_);
        weight_.help->setText(QStringLiteral(u"مطلوب: خطة هذا العميل بالطن."));
        weight_.help->setVisible(weightRequired());
    }

    void showHistory() {
        QLayout* lines = history_->layout();
        // The lines are rebuilt from scratch on each call; without clearing, the second arriving
        // provider would add the whole history again.
        Styling::clearLayout(lines);
        // Events still missing and a truck with no events look the same: the whole section
        // disappears, heading included.
        if (!events_ || events_->isEmpty()) {
            history_->hide();
            return;
        }
        lines->addWidget(Styling::label(QStringLiteral(u"السجل"), TextRole::titleSmall, history_));
        // Looks the status up in the week's book and gives a question mark for an id that is not
        // there, so an old event still gets its line.
        const auto name = [this](const QString& id) {
            const std::optional<DeliveryStatus> status = week_.statusBook()[id];
            return status ? status->nameAr : QStringLiteral(u"؟");
        };
        for (const DeliveryEvent& event : *events_) {
            // changedAt counts milliseconds since the epoch; the conversion gives local time, so
            // date and time are those of this device.
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(event.changedAt);
            QString line = Fmt::date(at.date()) + u' ' + Fmt::time(at) + QStringLiteral("  ");
            // An event without an earlier status is the truck's creation and reads as added with
            // its first status. Other events show the old status, an arrow and the new one.
            line += event.fromStatusId ? name(*event.fromStatusId) + QStringLiteral(u" ←") : QStringLiteral(u"أضيفت");
            line += u' ' + name(event.toStatusId);
            if (event.changedBy) line += QStringLiteral(" · ") + names_.value(*event.changedBy);
            QLabel* label = _small(line, history_, QStringLiteral("HistoryLine"));
            lines->addWidget(label);
        }
        history_->show();
    }

    void save() {
        // Both fields are checked before returning, so all errors appear at once. An empty weight
        // passes unless the chosen status and the plan require it, and is then saved as no weight.
        bool ok = _checkWeight(weight_,
                               weightRequired() ? std::optional<QString>(QStringLiteral(u"أدخل الوزن")) : std::nullopt);
        if (price_) ok = _checkPrice(*price_) && ok;
        if (!ok) return;
        // The values are given by position, so their order must match the fields of
        // TruckDetailsSave. Plate, driver and notes go out as typed; the price starts as no
        // change.
        TruckDetailsSave answer{statusId_,
                                TruckNumbers::tons(weight_.edit->text()),
                                plate_->text(),
                                driver_->text(),
                                notes_->toPlainText(),
                                std::nullopt};
        // The price changes only for a price viewer once the truck's own price was read.
        if (price_ && priceRead_ && scope_.container().read(canSeePricesProvider)) {
            // The permission is read again at this moment because it may have changed since the
            // field was built. Without it, or before the price was read, a disabled and empty
            // field must not count as the user clearing the price.
            answer.priceChange = TruckNumbers::money(price_->edit->text());
        }
        result_ = answer;
        accept();
    }

    ProviderScope scope_;
    Delivery truck_;
    TruckWeek week_;
    // The status chosen in the form. It starts as the truck's own and is what weightRequired and
    // save go by.
    QString statusId_;
    QVBoxLayout* content_;
    QList<QPushButton*> statusChips_;
    PromptDialog::Field weight_;
    // Null when the user may not see prices, which also means there is no such field to check or
    // read.
    std::optional<PromptDialog::Field> price_;
    QLineEdit* plate_;
    QLineEdit* driver_;
    QPlainTextEdit* notes_;
    QWidget* history_;
    bool canSeePrices_ = false;
    bool priceRead_ = false;
    // Null until the events have a value, which is kept apart from an empty list although both
    // hide the history.
    std::optional<QList<DeliveryEvent>> events_;
    QHash<QString, QString> names_;
    std::optional<TruckDetailsResult> result_;
};

}  // namespace

// Waits by itself instead of through _run, because the request has to be copied out of the dialog
// before its deletion is scheduled. The pointer keeps the concrete type, since the request is not
// reachable through QDialog.
QCoro::Task<std::optional<TruckDetailsResult>> showTruckDetails(QWidget* context, Delivery truck, TruckWeek week) {
    QPointer<TruckDetailsDialog> dialog =
        new TruckDetailsDialog(ContainerAnchor::of(context), context->window(), std::move(truck), std::move(week));
    dialog->open();
    const int code = co_await waitForDialog(dialog);
    std::optional<TruckDetailsResult> result;
    // If the window took the dialog with it during the wait, there is nothing left to read and the
    // result stays null, the same as after Cancel.
    if (dialog) {
        if (code == QDialog::Accepted) result = dialog->result();
        dialog->deleteLater();
    }
    co_return result;
}

}  // namespace tarvesk
