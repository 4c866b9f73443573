#include "base/features/widgets/bar_action.h"

#include "base/core/theme/signal_colors.h"

#include <QToolButton>

namespace tarvesk {

QToolButton* barAction(AppIcon icon, const QString& tip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setProperty("variant", QStringLiteral("icon"));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(AppIcons::icon(icon, SignalColors::of(parent).inkMuted));
    button->setIconSize(QSize(24, 24));
    return button;
}

}  // namespace tarvesk
