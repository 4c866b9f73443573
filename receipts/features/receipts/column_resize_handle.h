#pragma once

#include <QWidget>

#include <optional>

namespace tarvesk {

// The strip on a header cell's end edge: dragging it reports the pointer's horizontal moves, a double
// click asks to fit the column to its texts.
class ColumnResizeHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 12;

    explicit ColumnResizeHandle(QWidget* parent = nullptr);

signals:
    // The move since the last report, in screen terms (rightwards positive).
    void dragged(int dx);
    void fitRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> lastX_;
};

}  // namespace tarvesk
