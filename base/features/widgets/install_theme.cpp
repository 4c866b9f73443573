#include "base/features/widgets/install_theme.h"

#include "base/core/theme/app_theme.h"

#include <QApplication>

namespace tarvesk {

void installTheme(QApplication& app, const AppTheme& theme) {
    theme.colors().installOn(&app);
    QApplication::setPalette(theme.palette());
    QApplication::setFont(theme.defaultFont());
    app.setStyleSheet(theme.styleSheet());
}

}  // namespace tarvesk
