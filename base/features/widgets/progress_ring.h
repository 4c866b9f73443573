#pragma once

#include "base/features/widgets/app_icons.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace tarvesk {

// A circular progress ring with an icon at its centre: the filled arc starts at the top and runs
// clockwise over the fraction (0..1) on a track. Without a ring it shows the icon alone.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(QWidget* parent = nullptr, int size = 40);

    // color is the arc's and the icon's.
    void showProgress(double fraction, const QColor& color, AppIcon icon);
    void showIconOnly(const QColor& color, AppIcon icon);

    double fraction() const { return fraction_; }
    bool hasRing() const { return ring_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    bool ring_ = false;
    QColor color_;
    AppIcon icon_ = AppIcon::power;
};

}  // namespace tarvesk
