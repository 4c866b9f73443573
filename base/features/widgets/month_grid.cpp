/*
 * Draws one month as a grid of seven columns and turns the mouse and keys into signals. cell()
 * holds the geometry: cellRect() finds a day's place through it, and painting and dayAt() use
 * that, so the day drawn is the day hit. Input moves only the hover and the focus ring; picks and
 * wishes for another month go out as dayPicked() and monthWanted(), and the selection and the
 * month stay until setSelection() and setMonth() are called.
 */
#include "base/features/widgets/month_grid.h"

#include "base/core/theme/app_theme.h"
#include "base/core/theme/signal_colors.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace tarvesk {
namespace {

// A month of 31 days that starts in the last column needs 6 + 31 = 37 cells, more than five rows
// hold.
constexpr int kRows = 6;

QColor _alpha(QColor color, double opacity) {
    color.setAlphaF(opacity);
    return color;
}

}  // namespace

MonthGrid::MonthGrid(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MonthGrid"));
    // Brings moves without a pressed button, which the hover needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMonth(QDate::currentDate());
}

// Both limits are inclusive, and an invalid date leaves its side open.
void MonthGrid::setLimits(const QDate& first, const QDate& last) {
    first_ = first;
    last_ = last;
    update();
}

void MonthGrid::setMonth(const QDate& anyDay) {
    month_ = QDate(anyDay.year(), anyDay.month(), 1);
    hovered_ = {};
    // cellRect() already goes by the new month here. A focused day inside it stays; otherwise the
    // ring goes to the selection's start if that is in the month, else to the first.
    if (!cellRect(focused_).isValid()) focused_ = start_.isValid() && cellRect(start_).isValid() ? start_ : month_;
    update();
}

void MonthGrid::setSelection(const QDate& start, const QDate& end) {
    start_ = start;
    end_ = end;
    // Clearing the selection leaves the ring where it was.
    if (start.isValid()) focused_ = end.isValid() ? end : start;
    update();
}

bool MonthGrid::isSelectable(const QDate& day) const {
    return day.isValid() && (!first_.isValid() || day >= first_) && (!last_.isValid() || day <= last_);
}

QSize MonthGrid::sizeHint() const { return {7 * cellSize, headerHeight + kRows * cellSize}; }

// Columns count from the locale's first weekday. With Sunday (7) first, Monday gives (1 - 7 + 7) %
// 7 = 1; the added 7 keeps the result from going negative.
int MonthGrid::column(const QDate& day) const {
    const int firstDay = static_cast<int>(QLocale().firstDayOfWeek());
    return (day.dayOfWeek() - firstDay + 7) % 7;
}

QRect MonthGrid::cell(int row, int col) const {
    const int left = (width() - 7 * cellSize) / 2;
    // Right to left, column 0 is the rightmost. Spare width is split evenly between both sides.
    const int x = layoutDirection() == Qt::RightToLeft ? left + (6 - col) * cellSize : left + col * cellSize;
    return {x, headerHeight + row * cellSize, cellSize, cellSize};
}

// An empty rectangle means the day is not in the shown month, and callers test for that. If the
// month starts in column 2, the 15th has offset 2 + 14 = 16, so row 2, column 2.
QRect MonthGrid::cellRect(const QDate& day) const {
    if (!day.isValid() || day.year() != month_.year() || day.month() != month_.month()) return {};
    const int offset = column(month_) + day.day() - 1;
    return cell(offset / 7, offset % 7);
}

QDate MonthGrid::dayAt(const QPoint& point) const {
    for (int day = 1; day <= month_.daysInMonth(); ++day) {
        const QDate date(month_.year(), month_.month(), day);
        if (cellRect(date).contains(point)) return date;
    }
    // The header and blank cells give an invalid date, which isSelectable() refuses.
    return {};
}

void MonthGrid::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    // The active group keeps the selection's colours when the window is not the active one.
    const QColor primary = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor onPrimary = palette().color(QPalette::Active, QPalette::HighlightedText);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Weekday initials.
    QFont header = font();
    header.setPixelSize(13);
    header.setWeight(QFont::DemiBold);
    painter.setFont(header);
    painter.setPen(colors.inkMuted);
    const QLocale locale;
    const int firstDay = static_cast<int>(locale.firstDayOfWeek());
    for (int col = 0; col < 7; ++col) {
        // The reverse of column(): with Sunday (7) first, column 0 gives 7 and column 1 gives 1.
        const int weekday = (firstDay - 1 + col) % 7 + 1;
        // Takes only the column's place from the cell, so the initials mirror along with the days.
        QRect area = cell(0, col);
        area.moveTop(0);
        area.setHeight(headerHeight);
        painter.drawText(area, Qt::AlignCenter, locale.dayName(weekday, QLocale::NarrowFormat));
    }

    QFont digits = font();
    digits.setPixelSize(15);
    const QDate today = QDate::currentDate();
    // Equal ends are drawn as a single day, without a band.
    const bool range = start_.isValid() && end_.isValid() && end_ > start_;
    for (int day = 1; day <= month_.daysInMonth(); ++day) {
        const QDate date(month_.year(), month_.month(), day);
        const QRect area = cellRect(date);
        const QRectF disc = QRectF(area).adjusted(4, 4, -4, -4);
        const bool selectable = isSelectable(date);
        const bool isEnd = date == start_ || (range && date == end_);

        if (range && date >= start_ && date <= end_) {
            // The band runs between the two ends, under their discs.
            QRectF band = QRectF(area).adjusted(0, 4, 0, -4);
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            // An end keeps the half of its cell that faces the range; days between fill their
            // whole width, so the band has no gaps.
            if (date == start_) (rtl ? band.setRight(area.center().x()) : band.setLeft(area.center().x()));
            if (date == end_) (rtl ? band.setLeft(area.center().x()) : band.setRight(area.center().x()));
            painter.fillRect(band, colors.accentSoft);
        }
        QColor text = colors.ink;
        if (isEnd) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawEllipse(disc);
            text = onPrimary;
        } else if (date == today) {
            painter.setPen(QPen(colors.accent, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
            text = colors.accent;
        }
        if (!isEnd && selectable && date == hovered_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(_alpha(colors.ink, 0.08));
            painter.drawEllipse(disc);
        }
        // Comes after the cases above, so that a day outside the limits looks faded even when it
        // is today or an end.
        if (!selectable) text = _alpha(colors.inkFaint, 0.45);
        digits.setWeight(isEnd || date == today ? QFont::DemiBold : QFont::Normal);
        painter.setFont(digits);
        painter.setPen(text);
        painter.drawText(area, Qt::AlignCenter, QString::number(day));
        if (hasFocus() && date == focused_) {
            painter.setPen(QPen(_alpha(colors.accent, 0.6), 2));
            painter.setBrush(Qt::NoBrush);
            // The ring's line lies 1 to 3 pixels inside the cell and the disc starts at 4, so the
            // ring shows around a filled disc.
            painter.drawEllipse(disc.adjusted(-2, -2, 2, 2));
        }
    }
}

void MonthGrid::mouseMoveEvent(QMouseEvent* event) {
    const QDate day = dayAt(event->position().toPoint());
    const QDate hovered = isSelectable(day) ? day : QDate();
    setCursor(hovered.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hovered != hovered_) {
        hovered_ = hovered;
        update();
    }
}

void MonthGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QDate day = dayAt(event->position().toPoint());
    if (isSelectable(day)) emit dayPicked(day);
}

void MonthGrid::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QDate next = focused_;
    switch (event->key()) {
    case Qt::Key_Left: next = focused_.addDays(rtl ? 1 : -1); break;
    case Qt::Key_Right: next = focused_.addDays(rtl ? -1 : 1); break;
    case Qt::Key_Up: next = focused_.addDays(-7); break;
    case Qt::Key_Down: next = focused_.addDays(7); break;
    // addMonths() keeps to the month's length: from 31 March it goes to the last day of February.
    case Qt::Key_PageUp: next = focused_.addMonths(-1); break;
    case Qt::Key_PageDown: next = focused_.addMonths(1); break;
    case Qt::Key_Space:
        if (isSelectable(focused_)) emit dayPicked(focused_);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Picks the day and goes on to the dialog's default button, which confirms it.
        if (isSelectable(focused_)) emit dayPicked(focused_);
        event->ignore();
        return;
    default: QWidget::keyPressEvent(event); return;
    }
    if (!isSelectable(next)) return;  // the limits stop the ring
    // Set before the signal, so that a setMonth() called in answer finds the focused day in its
    // month and keeps it.
    focused_ = next;
    if (!cellRect(next).isValid()) emit monthWanted(next);
    update();
}

void MonthGrid::leaveEvent(QEvent*) {
    hovered_ = {};
    update();
}

}  // namespace tarvesk
