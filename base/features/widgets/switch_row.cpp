#include "base/features/widgets/switch_row.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tarvesk {

SwitchRow::SwitchRow(const Options& options, QWidget* parent) : QWidget(parent), iconShape_(options.icon) {
    setObjectName(QStringLiteral("SwitchRow"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(options.compact ? 48 : 56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(options.compact ? 0 : 16, options.compact ? 0 : 8, options.compact ? 0 : 16,
                            options.compact ? 0 : 8);
    row->setSpacing(16);
    if (iconShape_) {
        icon_ = new QLabel(this);
        icon_->setObjectName(QStringLiteral("SwitchRowIcon"));
        icon_->setFixedSize(24, 24);
        icon_->setPixmap(AppIcons::pixmap(*iconShape_, 24, SignalColors::of(this).inkMuted, devicePixelRatioF()));
        row->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    title_ = Styling::label(options.title, options.compact ? TextRole::bodyMedium : TextRole::bodyLarge, this);
    title_->setObjectName(QStringLiteral("SwitchRowTitle"));
    title_->setWordWrap(true);
    texts->addWidget(title_);
    if (!options.subtitle.isEmpty()) {
        auto* subtitle = Styling::label(options.subtitle, TextRole::bodySmall, this);
        subtitle->setObjectName(QStringLiteral("SwitchRowSubtitle"));
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
    }
    row->addLayout(texts, 1);
    switch_ = new SwitchButton(this);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    connect(switch_, &SwitchButton::clicked, this, &SwitchRow::userToggled);
}

bool SwitchRow::isChecked() const { return switch_->isChecked(); }

void SwitchRow::setChecked(bool on) { switch_->setChecked(on); }

QString SwitchRow::title() const { return title_->text(); }

void SwitchRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
        switch_->click();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SwitchRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && icon_ != nullptr) {
        QColor color = SignalColors::of(this).inkMuted;
        if (!isEnabled()) color.setAlphaF(0.38);
        icon_->setPixmap(AppIcons::pixmap(*iconShape_, 24, color, devicePixelRatioF()));
    }
}

}  // namespace tarvesk
