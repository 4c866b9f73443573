#pragma once

#include "base/core/theme/app_theme.h"

#include <QColor>
#include <QLabel>

#include <optional>

namespace tarvesk {

// One line of text at its font's size when there is room, scaled down as a whole (never up) when the
// label is given less: a large reading stays whole on a narrow card instead of being cut. It lays the
// text out in its own layout direction (a clock reading is set left to right). The font is the text
// role's, through the style sheet.
class ShrinkToFitLabel : public QLabel {
    Q_OBJECT

public:
    ShrinkToFitLabel(const QString& text, TextRole role, QWidget* parent = nullptr);

    // A colour of its own in place of the style's text colour (a phase colour); none resets it.
    void setTextColor(std::optional<QColor> color);
    // How much the text is scaled at the present size: 1 when it fits.
    qreal scale() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF textSize() const;

    std::optional<QColor> color_;
};

}  // namespace tarvesk
