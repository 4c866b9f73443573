#pragma once

#include "base/features/widgets/app_icons.h"

#include <QString>

class QToolButton;
class QWidget;

namespace tarvesk {

// An icon button of an app bar or a navigator bar: named, told to screen readers, with its tip.
QToolButton* barAction(AppIcon icon, const QString& tip, const QString& name, QWidget* parent);

// The "إجراءات" dots at the end of a list row: they open the menu the caller sets, at once, with no
// arrow beside them.
QToolButton* rowMenuButton(const QString& name, QWidget* parent);

}  // namespace tarvesk
