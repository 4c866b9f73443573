#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <optional>

class QWidget;

namespace tarvesk {

// Zooms and pans what a widget paints: the wheel (with Ctrl when the wheel scrolls) or a pinch zooms
// about the pointer, a drag pans. The widget paints through translate(offset) and scale(scale).
class ZoomPan : public QObject {
public:
    struct Options {
        double minScale = 1;
        double maxScale = 5;
        // Held to the view: the content (the widget's own rectangle, scaled) always covers it.
        bool bounded = true;
        // A plain wheel moves the content up and down; Ctrl with the wheel zooms.
        bool wheelScrolls = false;
    };
    using Apply = std::function<void(double scale, QPointF offset)>;

    ZoomPan(QWidget* target, Options options, Apply apply);

    // factor > 1 zooms in; the point under `at` stays where it is (as far as the limits allow).
    void zoomAt(QPointF at, double factor);
    void panBy(QPointF delta);
    void reset();

    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(double scale, QPointF offset);

    QWidget* target_;
    Options options_;
    Apply apply_;
    double scale_ = 1;
    QPointF offset_;
    std::optional<QPointF> dragFrom_;
};

}  // namespace tarvesk
