/*
 * Lets a caller await a day, a range of days, a time, or a day followed by a time. Each pick
 * function builds its dialog on the context's window and hands it to _run(), which opens it,
 * waits, reads the choice if it was accepted and disposes of the dialog. The day and range dialogs
 * share CalendarPage, which handles month and year navigation and reports picked days; the dialogs
 * keep the selection and send it back to the grid for display. A cancelled picker yields an empty
 * optional.
 */
#include "base/features/widgets/date_picker.h"

#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/month_grid.h"
#include "base/features/widgets/styling.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace tarvesk {
namespace {

QString _or(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// An invalid day becomes today before the limits apply, and an invalid limit leaves its side open.
// With limits of 10 and 20 March, 25 March becomes 20 March and 2 March becomes 10 March.
QDate _clamp(const QDate& day, const QDate& first, const QDate& last) {
    QDate result = day.isValid() ? day : QDate::currentDate();
    if (first.isValid() && result < first) result = first;
    if (last.isValid() && result > last) result = last;
    return result;
}

QDate _firstOfMonth(const QDate& day) { return QDate(day.year(), day.month(), 1); }

QPushButton* _monthButton(AppIcon icon, const QString& name, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setProperty("variant", QStringLiteral("text"));
    button->setIcon(AppIcons::icon(icon, SignalColors::of(parent).inkMuted));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(48, 48);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The parts every picker shares: help text, headline, divider, the body, then the buttons at the end.
struct PickerFrame {
    QVBoxLayout* column;
    QLabel* headline;
    QPushButton* cancel;
    QPushButton* confirm;
};

// Lays out the top part and creates the buttons, but leaves them out of the column: the caller
// adds its body first and then calls _addButtons().
PickerFrame _frame(QDialog* dialog, const QString& helpText) {
    dialog->setWindowTitle(helpText);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(4);
    auto* help = Styling::label(helpText, TextRole::labelMedium, dialog);
    help->setObjectName(QStringLiteral("PickerHelp"));
    help->setProperty("tone", QStringLiteral("muted"));
    help->setWordWrap(true);
    column->addWidget(help);
    auto* headline = Styling::label(QString(), TextRole::headlineSmall, dialog);
    headline->setObjectName(QStringLiteral("PickerHeadline"));
    headline->setWordWrap(true);
    column->addWidget(headline);
    column->addSpacing(8);
    column->addWidget(Styling::divider(Qt::Horizontal, dialog));
    column->addSpacing(4);

    auto* cancel = Styling::button(QStringLiteral(u"إلغاء"), QStringLiteral("text"), dialog);
    cancel->setObjectName(QStringLiteral("PickerCancel"));
    auto* confirm = Styling::button(QStringLiteral(u"حسنًا"), QStringLiteral("text"), dialog);
    confirm->setObjectName(QStringLiteral("PickerConfirm"));
    // Enter confirms the picker.
    confirm->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    return {column, headline, cancel, confirm};
}

// Must run after the body is in the column, because the column stacks its items in the order they
// are added.
void _addButtons(const PickerFrame& frame) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(frame.cancel);
    row->addWidget(frame.confirm);
    frame.column->addSpacing(4);
    frame.column->addLayout(row);
}

// The day as Fmt::dayAr() gives it, a space, then the date.
QString _dayText(const QDate& day) { return Fmt::dayAr(day) + u' ' + Fmt::date(day); }

// Opens the dialog, waits for it and yields what read() makes of an accepted one.
template <typename Dialog, typename Read>
QCoro::Task<decltype(std::declval<Read>()(std::declval<Dialog&>()))> _run(Dialog* dialog, Read read) {
    // The dialog belongs to a window that may be destroyed during the wait. The guard then turns
    // null and the empty answer is returned.
    QPointer<Dialog> guard(dialog);
    // open() is window-modal and returns at once, so the event loop keeps running while the
    // coroutine is suspended.
    dialog->open();
    const int result = co_await waitForDialog(dialog);
    // decltype does not evaluate its operand, so the dialog is not touched here even if it is
    // already gone. The empty value is also the answer for a rejected dialog.
    decltype(read(*dialog)) answer{};
    if (guard) {
        if (result == QDialog::Accepted) answer = read(*guard);
        // Deleted only after the choice has been read, and through the event loop, as the dialog's
        // own signal handling may still be on the stack.
        guard->deleteLater();
    }
    co_return answer;
}

}  // namespace

// Stacks two pages: the day grid at index 0 and the year list at index 1. The title button
// switches between them, and showMonth() is the way back to the days.
CalendarPage::CalendarPage(const QDate& first, const QDate& last, QWidget* parent)
    : QWidget(parent),
      first_(first),
      last_(last) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(0);
    title_ = Styling::button(QString(), QStringLiteral("text"), this);
    title_->setObjectName(QStringLiteral("MonthTitle"));
    title_->setToolTip(QStringLiteral(u"اختيار السنة"));
    previous_ =
        _monthButton(AppIcon::chevronBack, QStringLiteral("PreviousMonth"), QStringLiteral(u"الشهر السابق"), this);
    next_ = _monthButton(AppIcon::chevronForward, QStringLiteral("NextMonth"), QStringLiteral(u"الشهر التالي"), this);
    bar->addWidget(title_);
    bar->addStretch(1);
    bar->addWidget(previous_);
    bar->addWidget(next_);
    column->addLayout(bar);

    pages_ = new QStackedWidget(this);
    grid_ = new MonthGrid(pages_);
    // The grid gets the same limits as the page, which uses them for its navigation.
    grid_->setLimits(first_, last_);
    pages_->addWidget(grid_);
    auto* scroll = new QScrollArea(pages_);
    scroll->setObjectName(QStringLiteral("YearList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    years_ = new QWidget(scroll);
    auto* flow = new FlowLayout(years_, 4, 4);
    // One button for each year, both ends included: limits in 2023 and 2025 give three.
    for (int year = first_.year(); year <= last_.year(); ++year) {
        auto* button = Styling::button(QString::number(year), QStringLiteral("text"), years_);
        button->setObjectName(QStringLiteral("Year%1").arg(year));
        // A third of seven cells, less 8 pixels, leaves room for gaps between three buttons in a
        // row. Multiplying before dividing keeps the rounding loss under a pixel.
        button->setFixedWidth(MonthGrid::cellSize * 7 / 3 - 8);
        connect(button, &QPushButton::clicked, this, [this, year] {
            // The new year keeps the month in view where the limits allow it. If October is shown
            // and the last day is 10 May 2025, choosing 2025 clamps 1 October to 10 May, and the
            // grid opens on May.
            const QDate month = grid_->month();
            showMonth(_clamp(QDate(year, month.month(), 1), _firstOfMonth(first_), last_));
        });
        flow->addWidget(button);
    }
    scroll->setWidget(years_);
    years_->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    pages_->addWidget(scroll);
    // Both pages get the grid's size, so switching to the years does not resize the dialog; a
    // longer list of years scrolls.
    pages_->setFixedSize(grid_->sizeHint());
    column->addWidget(pages_, 0, Qt::AlignHCenter);

    connect(grid_, &MonthGrid::dayPicked, this, &CalendarPage::dayPicked);
    connect(grid_, &MonthGrid::monthWanted, this, &CalendarPage::showMonth);
    connect(previous_, &QPushButton::clicked, this, [this] { showMonth(grid_->month().addMonths(-1)); });
    connect(next_, &QPushButton::clicked, this, [this] { showMonth(grid_->month().addMonths(1)); });
    // From the year list, a second click on the title returns to the same month without choosing a
    // year.
    connect(title_, &QPushButton::clicked, this, [this] {
        if (pages_->currentWidget() == grid_) {
            showYears();
        } else {
            showMonth(grid_->month());
        }
    });
}

// Month changes from the arrows, the grid and the year buttons all come through here, so the
// limits are enforced in one place. Limits are compared as whole months: with a first day of 15
// March, a day in February shows March. The page is switched before refreshBar(), which reads the
// current page.
void CalendarPage::showMonth(const QDate& anyDay) {
    QDate month = _firstOfMonth(anyDay);
    if (first_.isValid()) month = std::max(month, _firstOfMonth(first_));
    if (last_.isValid()) month = std::min(month, _firstOfMonth(last_));
    grid_->setMonth(month);
    pages_->setCurrentWidget(grid_);
    refreshBar();
}

// Marks the button of the year in view and scrolls to it. The page must be switched first, since
// the cast below relies on the current widget being the scroll area.
void CalendarPage::showYears() {
    pages_->setCurrentIndex(1);
    for (auto* button : years_->findChildren<QPushButton*>()) {
        const bool current = button->text() == QString::number(grid_->month().year());
        Styling::setStyleProperty(button, "variant", current ? QStringLiteral("filled") : QStringLiteral("text"));
        if (current) static_cast<QScrollArea*>(pages_->currentWidget())->ensureWidgetVisible(button);
    }
    refreshBar();
}

// The arrows show only with the day grid, and each turns off at its limit. The month in view is
// held as its first day, so it is compared with the first of the limit's month: with a first day
// of 15 March, March has no previous month although 1 March lies before the limit.
void CalendarPage::refreshBar() {
    const QDate month = grid_->month();
    const bool days = pages_->currentWidget() == grid_;
    title_->setText(days ? Fmt::monthYear(month) : QString::number(month.year()));
    previous_->setVisible(days);
    next_->setVisible(days);
    previous_->setEnabled(!first_.isValid() || month > _firstOfMonth(first_));
    next_->setEnabled(!last_.isValid() || month < _firstOfMonth(last_));
}

DatePickerDialog::DatePickerDialog(QWidget* parent, const DatePickerOptions& options)
    : QDialog(parent) {
    setObjectName(QStringLiteral("DatePicker"));
    const PickerFrame frame = _frame(this, _or(options.helpText, QStringLiteral(u"اختيار التاريخ")));
    headline_ = frame.headline;
    calendar_ = new CalendarPage(options.first, options.last, this);
    frame.column->addWidget(calendar_);
    _addButtons(frame);
    connect(calendar_, &CalendarPage::dayPicked, this, &DatePickerDialog::select);
    // This is a valid day even when the caller gave none, so there is a selection from the start
    // and the confirm button needs no check.
    const QDate initial = _clamp(options.initial, options.first, options.last);
    calendar_->showMonth(initial);
    select(initial);
}

// Keeps the stored day, the headline and the grid's mark in step; the initial day and later picks
// both pass through here.
void DatePickerDialog::select(const QDate& day) {
    selected_ = day;
    headline_->setText(_dayText(day));
    calendar_->grid()->setSelection(day);
}

DateRangePickerDialog::DateRangePickerDialog(QWidget* parent, const DateRangePickerOptions& options)
    : QDialog(parent) {
    setObjectName(QStringLiteral("DateRangePicker"));
    const PickerFrame frame = _frame(this, _or(options.helpText, QStringLiteral(u"اختيار النطاق")));
    headline_ = frame.headline;
    confirm_ = frame.confirm;
    calendar_ = new CalendarPage(options.first, options.last, this);
    frame.column->addWidget(calendar_);
    _addButtons(frame);
    connect(calendar_, &CalendarPage::dayPicked, this, &DateRangePickerDialog::pick);
    // A preset counts only if its start is valid. A missing end makes it a single day, and both
    // ends are clamped to the limits.
    if (options.initial && options.initial->start.isValid()) {
        start_ = _clamp(options.initial->start, options.first, options.last);
        end_ = _clamp(options.initial->end.isValid() ? options.initial->end : start_, options.first, options.last);
        // pick() and selected() rely on the start not being after the end, so a reversed preset of
        // 20 to 10 March becomes 10 to 20 March.
        if (end_ < start_) std::swap(start_, end_);
    }
    // With no start yet, the calendar opens on today's month, or the nearest one within the
    // limits, and nothing is selected.
    calendar_->showMonth(start_.isValid() ? start_ : _clamp({}, options.first, options.last));
    refresh();
}

// A start without an end is accepted as a range of that one day.
std::optional<DateRange> DateRangePickerDialog::selected() const {
    if (!start_.isValid()) return std::nullopt;
    return DateRange{start_, end_.isValid() ? end_ : start_};
}

// Builds the range in two picks. Picking the 5th and then the 9th gives 5 to 9; a further pick of
// the 7th starts a new range there, and then the 3rd, being earlier, replaces the start. Picking
// the same day twice gives a one-day range.
void DateRangePickerDialog::pick(const QDate& day) {
    if (!start_.isValid() || end_.isValid() || day < start_) {
        start_ = day;
        end_ = {};
    } else {
        end_ = day;
    }
    refresh();
}

// Run after each change of either end. Until both are set, the headline shows a placeholder for
// the missing one; confirming needs only a start, in line with selected().
void DateRangePickerDialog::refresh() {
    const QString startText = start_.isValid() ? Fmt::date(start_) : QStringLiteral(u"تاريخ البدء");
    const QString endText = end_.isValid() ? Fmt::date(end_) : QStringLiteral(u"تاريخ الانتهاء");
    headline_->setText(start_.isValid() && end_.isValid() ? Fmt::range(start_, end_)
                                                          : startText + QStringLiteral(u" – ") + endText);
    calendar_->grid()->setSelection(start_, end_);
    confirm_->setEnabled(start_.isValid());
}

TimePickerDialog::TimePickerDialog(QWidget* parent, const TimePickerOptions& options)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TimePicker"));
    const PickerFrame frame = _frame(this, _or(options.helpText, QStringLiteral(u"اختيار الوقت")));
    confirm_ = frame.confirm;
    const QTime initial = options.initial.isValid() ? options.initial : QTime::currentTime();
    frame.headline->hide();  // the fields themselves are the headline

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    // Only whole numbers of the clock can be typed (Qt's number validator lets "77" through as a draft).
    const auto field = [this](int value, const QString& pattern, const QString& name) {
        // Padded to two digits, so 7 shows as 07.
        auto* edit = new QLineEdit(QString::number(value).rightJustified(2, u'0'), this);
        edit->setObjectName(name);
        edit->setProperty("timeField", true);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        edit->setMaxLength(2);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFixedWidth(96);
        edit->installEventFilter(this);
        // Connected after the initial text is set, so selected() does not run while the hour or
        // minute field is still unassigned. Clearing a field turns the confirm button off.
        connect(edit, &QLineEdit::textChanged, this, [this] { confirm_->setEnabled(selected().has_value()); });
        return edit;
    };
    // The validator matches the whole text: 7, 07, 19 and 23 pass, while a 4 typed after a 2 is
    // refused.
    hour_ = field(initial.hour(), QStringLiteral("[01]?[0-9]|2[0-3]"), QStringLiteral("HourField"));
    minute_ = field(initial.minute(), QStringLiteral("[0-5]?[0-9]"), QStringLiteral("MinuteField"));
    auto* colon = Styling::label(QStringLiteral(":"), TextRole::displaySmall, this);
    auto* clock = new QWidget(this);
    clock->setLayoutDirection(Qt::LeftToRight);  // a time reads left to right
    auto* clockRow = new QHBoxLayout(clock);
    clockRow->setContentsMargins(0, 8, 0, 8);
    clockRow->setSpacing(8);
    hour_->setParent(clock);
    minute_->setParent(clock);
    colon->setParent(clock);
    clockRow->addWidget(hour_);
    clockRow->addWidget(colon);
    clockRow->addWidget(minute_);
    row->addStretch(1);
    row->addWidget(clock);
    row->addStretch(1);
    frame.column->addLayout(row);
    _addButtons(frame);
    setMinimumWidth(320);
    hour_->setFocus();
    // With the hour selected, the first digit typed replaces it.
    hour_->selectAll();
}

// Empty when either field is blank or not a number. The ranges are checked here as well, because
// text set from code does not pass through the validator.
std::optional<QTime> TimePickerDialog::selected() const {
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = hour_->text().toInt(&hourOk);
    const int minute = minute_->text().toInt(&minuteOk);
    if (!hourOk || !minuteOk || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return QTime(hour, minute);
}

// Up, Down and the wheel step the value of the field they reach; other keys go on to the field as
// normal typing.
bool TimePickerDialog::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit == nullptr || (event->type() != QEvent::KeyPress && event->type() != QEvent::Wheel)) {
        return QDialog::eventFilter(watched, event);
    }
    int step = 0;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up) step = 1;
        if (key == Qt::Key_Down) step = -1;
    } else {
        step = static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 ? 1 : -1;
    }
    if (step == 0) return QDialog::eventFilter(watched, event);
    const int top = edit == hour_ ? 24 : 60;
    // Adding the top before the remainder keeps a step down from going negative: for hours, 0 - 1
    // + 24 gives 23, and 23 + 1 + 24 leaves 0. A blank field counts as 0, so Up makes it 01. The
    // hour and minute do not carry into each other.
    const int value = (edit->text().toInt() + step + top) % top;  // wraps round the clock
    edit->setText(QString::number(value).rightJustified(2, u'0'));
    // Consumed, so the field does not act on the same key or wheel turn.
    return true;
}

// The context must not be null, as its window becomes the dialog's parent.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, DatePickerOptions options) {
    auto* dialog = new DatePickerDialog(context->window(), options);  // owned by the window until it closes
    // The optional return type is spelled out so that _run() starts from an empty answer, not from
    // an invalid date.
    const auto read = [](DatePickerDialog& d) -> std::optional<QDate> { return d.selected(); };
    co_return co_await _run(dialog, read);
}

QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* context, DateRangePickerOptions options) {
    auto* dialog = new DateRangePickerDialog(context->window(), options);  // owned by the window until it closes
    const auto read = [](DateRangePickerDialog& d) { return d.selected(); };
    co_return co_await _run(dialog, read);
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, TimePickerOptions options) {
    auto* dialog = new TimePickerDialog(context->window(), options);  // owned by the window until it closes
    const auto read = [](TimePickerDialog& d) { return d.selected(); };
    co_return co_await _run(dialog, read);
}

// Asks for the day and then the time; cancelling either step gives up the whole choice.
QCoro::Task<std::optional<QDateTime>> pickDateTime(QWidget* context, DateTimePickerOptions options) {
    // The context may be destroyed while either dialog is open, so it is checked after each wait
    // before going on.
    const QPointer<QWidget> guard(context);
    const QDateTime initial = options.initial.isValid() ? options.initial : QDateTime::currentDateTime();
    // Named first: GCC 12 cannot take a braced list inside a co_await expression.
    DatePickerOptions dayOptions{options.first, options.last, initial.date(), options.helpText};
    // The limits bind the day alone: on the first or last day, any time can still be chosen.
    const std::optional<QDate> day = co_await pickDate(context, std::move(dayOptions));
    if (!day || !guard) co_return std::nullopt;
    TimePickerOptions timeOptions{initial.time()};
    const std::optional<QTime> time = co_await pickTime(guard, std::move(timeOptions));
    if (!time || !guard) co_return std::nullopt;
    // Built from the hour and minute, so the seconds are zero.
    co_return QDateTime(*day, QTime(time->hour(), time->minute()));
}

}  // namespace tarvesk
