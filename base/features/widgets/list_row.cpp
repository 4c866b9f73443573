/*
 * Lays the row out as a horizontal line of icon, text column and trailing text, and leaves taps to
 * a Tappable whose tapped signal is passed on as clicked(). The constructor makes the optional
 * parts only when the options ask for them; a subtitle can still come later through setSubtitle().
 * Painting adds the overlay and the focus ring while the Tappable is active. The icon is a
 * finished pixmap, so it is rendered again when the row is enabled or disabled.
 */
#include "base/features/widgets/list_row.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvesk {

ListRow::ListRow(const Options& options, QWidget* parent)
    : QWidget(parent),
      iconShape_(options.icon),
      iconColor_(options.iconColor) {
    setObjectName(QStringLiteral("ListRow"));
    tap_ = new Tappable(this);
    connect(tap_, &Tappable::tapped, this, &ListRow::clicked);
    setMinimumHeight(options.compact ? 48 : 56);
    row_ = new QHBoxLayout(this);
    const int side = options.compact ? 0 : 16;
    const int edge = options.compact ? 0 : 8;
    row_->setContentsMargins(side, edge, side, edge);
    row_->setSpacing(16);
    if (iconShape_) {
        icon_ = new QLabel(this);
        icon_->setObjectName(QStringLiteral("ListRowIcon"));
        icon_->setFixedSize(24, 24);
        paintIcon();
        row_->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    texts_ = new QVBoxLayout();
    texts_->setSpacing(0);
    title_ = Styling::label(options.title, options.compact ? TextRole::bodyMedium : TextRole::bodyLarge, this);
    title_->setObjectName(QStringLiteral("ListRowTitle"));
    title_->setWordWrap(true);
    texts_->addWidget(title_);
    setSubtitle(options.subtitle);
    // The stretch gives the text column the spare width, which pushes whatever is added after it
    // to the end side.
    row_->addLayout(texts_, 1);
    if (!options.trailingText.isEmpty()) {
        auto* trailing = Styling::label(options.trailingText, TextRole::labelMedium, this);
        trailing->setObjectName(QStringLiteral("ListRowTrailingText"));
        trailing->setProperty("tone", QStringLiteral("muted"));
        row_->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

// Appended after the trailing text; a second call adds another widget and leaves the first in
// place.
void ListRow::setTrailing(QWidget* widget) {
    widget->setParent(this);
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void ListRow::setLeading(QWidget* widget) {
    widget->setParent(this);
    row_->insertWidget(0, widget, 0, Qt::AlignVCenter);
}

void ListRow::setClickable(bool clickable) { tap_->setActive(clickable); }

QString ListRow::title() const { return title_->text(); }

void ListRow::setSubtitle(const QString& subtitle) {
    // A row that never had a subtitle gets no label for an empty one.
    if (!subtitle_ && subtitle.isEmpty()) return;
    if (!subtitle_) {
        subtitle_ = Styling::label(QString(), TextRole::bodySmall, this);
        subtitle_->setObjectName(QStringLiteral("ListRowSubtitle"));
        subtitle_->setWordWrap(true);
        texts_->addWidget(subtitle_);
    }
    if (subtitle_->text() != subtitle) subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

// Reads the icon's shape without a check, so it may run only when the row was made with an icon.
void ListRow::paintIcon() {
    QColor color = iconColor_.value_or(SignalColors::of(this).inkMuted);
    if (!isEnabled()) color.setAlphaF(0.38);
    icon_->setPixmap(AppIcons::pixmap(*iconShape_, 24, color, devicePixelRatioF()));
}

void ListRow::paintEvent(QPaintEvent*) {
    if (!tap_->isActive()) return;
    QPainter painter(this);
    painter.fillRect(rect(), tap_->overlay());
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(SignalColors::of(this).accent, 2));
        // The pen is 2 wide and centred on its line, so an inset of 1 keeps the ring whole inside
        // the row.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void ListRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && icon_ != nullptr) paintIcon();
}

}  // namespace tarvesk
