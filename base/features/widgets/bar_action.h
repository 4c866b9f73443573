#pragma once

#include "base/features/widgets/app_icons.h"

#include <QString>

class QToolButton;
class QWidget;

namespace tarvesk {

// An icon button of an app bar or a navigator bar: named, told to screen readers, with its tip.
QToolButton* barAction(AppIcon icon, const QString& tip, const QString& name, QWidget* parent);

}  // namespace tarvesk
