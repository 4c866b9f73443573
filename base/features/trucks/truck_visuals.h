#pragma once

#include "base/core/trucks/truck_week.h"
#include "base/core/models/delivery.h"
#include "base/core/models/delivery_status.h"
#include "base/features/widgets/app_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPainter;

namespace tarvesk {

// How a delivery status looks: its colour is data, the text on it follows the contrast rule.
struct DeliveryStatusVisuals {
    static QColor swatch(const DeliveryStatus& status);
    // Dark ink or white, whichever reads better on the swatch.
    static QColor onSwatch(const DeliveryStatus& status);
    // By role: cancelled, else final, else initial, else any other step.
    static AppIcon icon(const DeliveryStatus& status);
};

// The figures font (tabular digits) at a size; 500 unless semi-bold.
QFont figureFont(int pixelSize, bool semiBold = false);

// A weight: the number in the figures font, then " طن" in a label font, on one line. Drawn by the faces
// that show one, rather than by a widget made for each paint.
class TonsText {
public:
    explicit TonsText(double tons);
    QSize size() const;
    // Drawn in a box of `box`'s size whose top left is at `box`'s, clipped to it.
    void paint(QPainter& painter, const QRect& box, const QColor& color, Qt::LayoutDirection direction) const;

private:
    QString number_;
    QString unit_;
    QFont unitFont_;
};

// Marks a late truck: a red border round the child and a badge over its top corner at the end side,
// reaching outside the child. The margin the badge needs is kept when not late, so nothing moves.
class LateRing : public QWidget {
public:
    static constexpr int badgeReach = 6;
    explicit LateRing(QWidget* child, QWidget* parent = nullptr);
    void setLate(bool late);
    bool isLate() const { return late_; }
    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* child_;
    bool late_ = false;
};

// The painted face of a truck chip: the tap target.
class TruckChipFace : public QAbstractButton {
public:
    explicit TruckChipFace(QWidget* parent);

    struct Look {
        QColor background;
        QColor foreground;
        AppIcon icon = AppIcon::helpCircle;
        QString number;  // empty without a number
        QString name;    // empty when hidden
        bool note = false;
        std::optional<double> tons;
    };
    void setLook(const Look& look);
    // The next look is a first one, drawn at once rather than faded to.
    void forgetLook();
    const Look& look() const { return look_; }
    QColor shownBackground() const { return background_; }
    void setTooltipText(const QString& text) { tooltip_ = text; }
    const QString& tooltipText() const { return tooltip_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Look look_;
    QColor background_;
    QColor foreground_;
    QVariantAnimation fade_;
    QColor fadeFromBg_, fadeFromFg_;
    QTimer tooltipTimer_;
    QString tooltip_;
};

// One truck: its status colour and icon, its number in its plan period, its status name (always, or
// only when it has no number), a note mark, its weight; the late ring. A tap calls onTap; a long press
// or a right click calls onDetails. Updated in place, so a status change animates.
class TruckChip : public QWidget {
public:
    TruckChip(std::function<void(const Delivery&)> onTap, std::function<void(const Delivery&)> onDetails,
              QWidget* parent = nullptr);

    void show(const TruckWeek& week, const Delivery& truck, bool alwaysShowName);
    const Delivery& truck() const { return truck_; }
    TruckChipFace* face() const { return face_; }
    LateRing* ring() const { return ring_; }
    // The tooltip lines, joined by a line break.
    QString tooltipText() const { return face_->tooltipText(); }

private:
    Delivery truck_;
    TruckChipFace* face_;
    LateRing* ring_;
};

// A filter chip with a count: "label: count" after an icon in the given colour. Reacts to taps only
// with a callback.
class StatusCountChip : public QAbstractButton {
public:
    struct Options {
        QString label;
        int count = 0;
        QColor color;
        AppIcon icon = AppIcon::truck;
        bool selected = false;
        std::function<void()> onTap{};
    };
    explicit StatusCountChip(const Options& options, QWidget* parent = nullptr);

    // Another label, count, colour and icon in the same chip; its tap stays.
    void setFigure(const QString& label, int count, const QColor& color, AppIcon icon);

    const QString& label() const { return options_.label; }
    int count() const { return options_.count; }
    bool isSelected() const { return options_.selected; }
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Options options_;
};

}  // namespace tarvesk
