#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarvesk {

// One column of a bar chart of counts.
struct DayBar {
    int count = 0;
    QString countText;  // above the bar; empty for none
    QString label;      // under the base line, on one line, clipped
    QString tip;        // the column's tool tip
};

// Columns of equal width standing on one base line, from the start side of the reading direction; the
// tallest count fills the bar height. 96 pixels high.
class DayBars : public QWidget {
    Q_OBJECT

public:
    explicit DayBars(QWidget* parent = nullptr);

    // labelPixelSize: the labels' size when not the small label style's.
    void setColumns(QList<DayBar> columns, std::optional<int> labelPixelSize = std::nullopt);
    const QList<DayBar>& columns() const { return columns_; }

    // The column under a point, or -1.
    int columnAt(const QPoint& point) const;
    // The bar's rectangle of a column (empty when its count is 0).
    QRectF barRect(int column) const;

    static constexpr int kHeight = 96;
    static constexpr int kBarHeight = 56;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF columnRect(int column) const;
    int maxCount() const;
    int labelHeight() const;

    QList<DayBar> columns_;
    std::optional<int> labelPixelSize_;
};

}  // namespace tarvesk
