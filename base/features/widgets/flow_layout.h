#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

namespace tarvesk {

// Lays its items out in rows from the start side of the reading direction (the right, right to left),
// each at its own size hint, and starts a new row when the next item does not fit. Its height follows
// its width, so a parent gives it the room its rows need.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~FlowLayout() override;
    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    int horizontalSpacing() const { return horizontal_; }
    int verticalSpacing() const { return vertical_; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in the rectangle (or only measures, when apply is false); yields the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int horizontal_;
    int vertical_;
};

}  // namespace tarvesk
