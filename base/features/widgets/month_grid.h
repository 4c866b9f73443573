#pragma once

#include <QDate>
#include <QWidget>

namespace tarvesk {

// One month of days under a row of weekday initials, weeks starting on the locale's first day and the
// first column at the start side. Days outside the limits are faint and cannot be picked; today is
// ringed; the selection is one day, or a range drawn as a band between its two ends. From the keyboard
// the arrows move a focus ring by a day (in the reading direction) or a week, Page Up and Page Down by a
// month; Space picks the day, Enter picks it and lets the dialog confirm.
class MonthGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int cellSize = 44;
    static constexpr int headerHeight = 32;

    explicit MonthGrid(QWidget* parent = nullptr);

    void setLimits(const QDate& first, const QDate& last);
    // Shows the month of the day.
    void setMonth(const QDate& anyDay);
    QDate month() const { return month_; }  // its first day
    // One day (end invalid), a range, or nothing.
    void setSelection(const QDate& start, const QDate& end = {});

    bool isSelectable(const QDate& day) const;
    // Where the day stands in the grid (empty when it is not in the shown month); and the other way.
    QRect cellRect(const QDate& day) const;
    QDate dayAt(const QPoint& point) const;
    QDate focusedDay() const { return focused_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void dayPicked(const QDate& day);
    // The keyboard moved past the shown month: the page should show the day's month.
    void monthWanted(const QDate& day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int column(const QDate& day) const;
    QRect cell(int row, int column) const;

    QDate first_;
    QDate last_;
    QDate month_;
    QDate start_;
    QDate end_;
    QDate hovered_;
    QDate focused_;
};

}  // namespace tarvesk
