/*
 * Builds two icon-only tool buttons and leaves their clicks and menu to the caller. With no text
 * to read out, each one sets its tip again as the accessible name. The icon's colour is taken from
 * the parent when the button is made.
 */
#include "base/features/widgets/bar_action.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/styling.h"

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

QToolButton* rowMenuButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(QStringLiteral(u"إجراءات"));
    button->setAccessibleName(QStringLiteral(u"إجراءات"));
    button->setIcon(AppIcons::icon(AppIcon::moreVert, Styling::theme(parent).scheme().onSurfaceVariant));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    // Once a menu is set, Qt draws its own arrow over the button; an empty image of zero width
    // removes it.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    Styling::setStyleProperty(button, "variant", QStringLiteral("icon"));
    return button;
}

}  // namespace tarvesk
