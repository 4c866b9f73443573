#pragma once

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTime>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tarvesk {

class MonthGrid;

struct DatePickerOptions {
    QDate first;
    QDate last;
    QDate initial{};     // opened on this day, moved into the limits; today when not given
    QString helpText{};  // the line above the chosen day; "اختيار التاريخ" when not given
};

struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange&) const = default;
};

struct DateRangePickerOptions {
    QDate first;
    QDate last;
    std::optional<DateRange> initial{};  // pre-selected, moved into the limits
    QString helpText{};                  // "اختيار النطاق" when not given
};

struct TimePickerOptions {
    QTime initial{};     // hour and minute; now when not given
    QString helpText{};  // "اختيار الوقت" when not given
};

struct DateTimePickerOptions {
    QDate first;
    QDate last;
    QDateTime initial{};
    QString helpText{};
};

// The month pages of a picker: a bar with the month's name (a tap on it lists the years) and buttons to
// the previous and next month, stopping at the limits, over the month's days.
class CalendarPage : public QWidget {
    Q_OBJECT

public:
    CalendarPage(const QDate& first, const QDate& last, QWidget* parent);

    MonthGrid* grid() const { return grid_; }
    void showMonth(const QDate& anyDay);

signals:
    void dayPicked(const QDate& day);

private:
    void showYears();
    void refreshBar();

    QDate first_;
    QDate last_;
    QStackedWidget* pages_;
    MonthGrid* grid_;
    QPushButton* title_;
    QPushButton* previous_;
    QPushButton* next_;
    QWidget* years_;
};

// The date picker: one day within the limits.
class DatePickerDialog : public QDialog {
    Q_OBJECT

public:
    DatePickerDialog(QWidget* parent, const DatePickerOptions& options);

    QDate selected() const { return selected_; }
    CalendarPage* calendar() const { return calendar_; }

private:
    void select(const QDate& day);

    QDate selected_;
    QLabel* headline_;
    CalendarPage* calendar_;
};

// The date-range picker: a first tap picks the start, a second one on or after it the end; a tap before
// the start, or after a whole range, starts again. A start alone is the range of that one day.
class DateRangePickerDialog : public QDialog {
    Q_OBJECT

public:
    DateRangePickerDialog(QWidget* parent, const DateRangePickerOptions& options);

    std::optional<DateRange> selected() const;
    CalendarPage* calendar() const { return calendar_; }

private:
    void pick(const QDate& day);
    void refresh();

    QDate start_;
    QDate end_;
    QLabel* headline_;
    CalendarPage* calendar_;
    QPushButton* confirm_;
};

// The time picker: hours and minutes of the 24-hour clock, typed or stepped with the arrow keys and the
// wheel, always read left to right.
class TimePickerDialog : public QDialog {
    Q_OBJECT

public:
    TimePickerDialog(QWidget* parent, const TimePickerOptions& options);

    // None while a field is empty.
    std::optional<QTime> selected() const;
    QLineEdit* hourField() const { return hour_; }
    QLineEdit* minuteField() const { return minute_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* hour_;
    QLineEdit* minute_;
    QPushButton* confirm_;
};

// Each opens its dialog over the context's window and yields the choice, or none when it is dismissed.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, DatePickerOptions options);
QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* context, DateRangePickerOptions options);
QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, TimePickerOptions options);
// The date picker, then the time picker on the initial hour and minute: the local date and time of the
// two (seconds 0). Dismissing either, or the context going away between them, yields none.
QCoro::Task<std::optional<QDateTime>> pickDateTime(QWidget* context, DateTimePickerOptions options);

}  // namespace tarvesk
