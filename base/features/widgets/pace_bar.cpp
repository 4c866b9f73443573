/*
 * Lays a fraction bar and a thin marker over each other by hand, without a layout. A new pace, a
 * resize and a flip of the layout direction each lead to place(), which works out both positions
 * from the width and the kept pace. The done share is handed on to the bar and not kept here.
 */
#include "base/features/widgets/pace_bar.h"

#include "base/features/widgets/fraction_bar.h"
#include "base/features/widgets/styling.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace tarvesk {

namespace {

constexpr int kMarkerWidth = 2;

// The stroke in the normal text colour.
class PaceMarker final : public QWidget {
public:
    explicit PaceMarker(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("PaceMarker"));
        setFixedSize(kMarkerWidth, PaceBar::kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Styling::theme(this).scheme().onSurface);
    }
};

}  // namespace

PaceBar::PaceBar(QWidget* parent)
    : QWidget(parent),
      bar_(new FractionBar(0, QColor(), this)),
      marker_(new PaceMarker(this)) {
    setObjectName(QStringLiteral("PaceBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The mouse passes through the bar to this widget, while the marker still takes it for its own
    // tool tip.
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker_->raise();
}

void PaceBar::setProgress(double done, const QColor& color, double pace) {
    bar_->setFraction(done, color);
    pace_ = std::clamp(pace, 0.0, 1.0);
    place();
}

void PaceBar::setMarkerTip(const QString& tip) { marker_->setToolTip(tip); }

void PaceBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PaceBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) place();
}

void PaceBar::place() {
    bar_->setGeometry(0, 2, width(), 8);
    // The travel is the width less the marker's own, so at pace 1 it still lies inside. At width
    // 200 and pace 0.25 it stands at 49, or right to left at 200 - 2 - 49 = 149.
    const int fromStart = int((width() - kMarkerWidth) * pace_);
    const int x = layoutDirection() == Qt::RightToLeft ? width() - kMarkerWidth - fromStart : fromStart;
    marker_->move(x, 0);
}

}  // namespace tarvesk
