/*
 * Paints one tab button by hand and keeps a child label on it as the count badge. indicatorRect()
 * is the common reference: the pill, icon and text are drawn from it, and placeBadge() works out
 * the same icon square to set the badge against. A change to the icon's position must therefore be
 * made in both places. The size hints use the same constants as the painting, which keeps the
 * label inside the button.
 */
#include "base/features/shell/navigation_destination.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarvesk {
namespace {

constexpr int kIndicatorWidth = 56;
constexpr int kIndicatorHeight = 32;
constexpr int kIconSize = 24;
constexpr int kTop = 8;
constexpr int kLabelGap = 4;
constexpr int kBottom = 8;

}  // namespace

NavigationDestination::NavigationDestination(QIcon icon, QIcon selectedIcon, const QString& label, QWidget* parent)
    : QAbstractButton(parent),
      icon_(std::move(icon)),
      selectedIcon_(std::move(selectedIcon)) {
    setProperty("navDestination", true);
    setCheckable(true);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint when the pointer enters or leaves, which the hover fill in paintEvent()
    // relies on.
    setAttribute(Qt::WA_Hover);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("CountBadge"));
    badge_->setAlignment(Qt::AlignCenter);
    badge_->hide();
}

void NavigationDestination::setBadge(int count) {
    if (count > 0) {
        badge_->setText(QString::number(count));
        badge_->adjustSize();
        // Placed after the text is set, because the badge's size follows its text.
        placeBadge();
        badge_->show();
    } else {
        badge_->hide();
        badge_->clear();
    }
}

QString NavigationDestination::badgeText() const { return badge_->isHidden() ? QString() : badge_->text(); }

QSize NavigationDestination::sizeHint() const {
    const QFontMetrics metrics(font());
    // At least 56 + 16 = 72 wide; a label 90 wide asks for 106.
    const int width = std::max(kIndicatorWidth + 16, metrics.horizontalAdvance(text()) + 16);
    return {width, kTop + kIndicatorHeight + kLabelGap + metrics.height() + kBottom};
}

// Leaves the label's width out, so a button may shrink to 64 wide; paintEvent() then shortens the
// text.
QSize NavigationDestination::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {kIndicatorWidth + 8, kTop + kIndicatorHeight + kLabelGap + metrics.height() + kBottom};
}

QRect NavigationDestination::indicatorRect() const {
    const QFontMetrics metrics(font());
    const int contentHeight = kIndicatorHeight + kLabelGap + metrics.height();
    // Centres icon and label as one block, but never closer to the top than kTop. With a font
    // height of 16 the block is 52 high: a 72 high button gives 10, a 64 high one gives 6, raised
    // to 8.
    const int top = std::max(kTop, (height() - contentHeight) / 2);
    return {(width() - kIndicatorWidth) / 2, top, kIndicatorWidth, kIndicatorHeight};
}

void NavigationDestination::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeBadge();
}

void NavigationDestination::placeBadge() {
    // On the icon's top corner at the end side (the left, right to left).
    const QRect indicator = indicatorRect();
    // QRect::center() rounds down for even sizes, hence the + 1: in a 56 wide indicator the centre
    // is 27, so the icon starts at 16 and leaves 16 on both sides.
    const QRect icon(indicator.center().x() - kIconSize / 2 + 1, indicator.center().y() - kIconSize / 2 + 1, kIconSize,
                     kIconSize);
    const QSize size = badge_->sizeHint().expandedTo(QSize(16, 16));
    const int y = icon.top() - size.height() / 2 + 2;
    // The edge over the icon stays fixed and longer counts grow outwards: to the left in
    // right-to-left layouts, else to the right.
    const int x = layoutDirection() == Qt::RightToLeft ? icon.left() - size.width() + 8 : icon.right() - 8;
    badge_->setGeometry(x, y, size.width(), size.height());
}

void NavigationDestination::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    const bool selected = isChecked();
    const QColor ink = selected ? colors.accent : colors.inkMuted;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect indicator = indicatorRect();
    QColor fill = Qt::transparent;
    // Selection wins over hover, so a selected button looks the same under the pointer.
    if (selected) {
        fill = colors.accentSoft;
    } else if (underMouse()) {
        fill = colors.ink;
        fill.setAlphaF(0.06);
    }
    if (fill.alpha() > 0) {
        QPainterPath pill;
        pill.addRoundedRect(indicator, kIndicatorHeight / 2.0, kIndicatorHeight / 2.0);
        painter.fillPath(pill, fill);
    }
    if (hasFocus()) {
        QColor ring = colors.accent;
        ring.setAlphaF(0.24);
        painter.setPen(QPen(ring, 2));
        // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the ring
        // within the pill.
        painter.drawRoundedRect(indicator.adjusted(1, 1, -1, -1), kIndicatorHeight / 2.0, kIndicatorHeight / 2.0);
    }

    // A tab without a selected icon keeps its normal one, in the accent colour.
    const QIcon& icon = selected && !selectedIcon_.isNull() ? selectedIcon_ : icon_;
    const QPixmap pixmap = AppIcons::tinted(icon, kIconSize, ink, devicePixelRatioF());
    painter.drawPixmap(indicator.center().x() - kIconSize / 2 + 1, indicator.center().y() - kIconSize / 2 + 1, pixmap);

    const QFontMetrics metrics(font());
    // QRect::bottom() is the last row inside the rectangle, so + 1 steps out before the gap is
    // added.
    const QRect labelRect(0, indicator.bottom() + 1 + kLabelGap, width(), metrics.height());
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, width() - 8));
}

}  // namespace tarvesk
