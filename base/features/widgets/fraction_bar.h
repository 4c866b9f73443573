#pragma once

#include <QColor>
#include <QWidget>

namespace tarvesk {

// A plain progress bar filled from the start edge to a fraction (0..1) in a colour, on the track colour,
// with round ends. 8 pixels high unless the caller fixes another height.
class FractionBar : public QWidget {
    Q_OBJECT

public:
    FractionBar(double fraction, QColor color, QWidget* parent = nullptr);

    void setFraction(double fraction, QColor color);
    double fraction() const { return fraction_; }

    QSize sizeHint() const override { return {200, minimumHeight()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    QColor color_;
};

}  // namespace tarvesk
