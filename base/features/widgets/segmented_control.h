#pragma once

#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace tarvesk {

// A single-choice row of segments in one rounded outline, laid from the start side of the reading
// direction; the selected segment is filled. A click or the arrow keys choose; chosen() tells of a
// choice by the user, not of setSelected.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QStringList labels, QWidget* parent = nullptr);

    void setSelected(int index);
    int selected() const { return selected_; }
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int segmentWidth() const;
    void choose(int index);

    QStringList labels_;
    int selected_ = 0;
};

}  // namespace tarvesk
