/*
 * Applies a theme to the whole application, then starts a single FontWarmup as the application's
 * child.
 */
#include "base/features/widgets/install_theme.h"

#include "base/core/theme/app_theme.h"
#include "base/features/widgets/font_warmup.h"

#include <QApplication>

namespace tarvesk {

void installTheme(QApplication& app, const AppTheme& theme) {
    // The colours go in first, so they are in place when the later changes restyle widgets.
    theme.colors().installOn(&app);
    QApplication::setPalette(theme.palette());
    QApplication::setFont(theme.defaultFont());
    app.setStyleSheet(theme.styleSheet());
    // Once: a second theme has the same fonts.
    if (app.findChild<FontWarmup*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) new FontWarmup(theme, &app);
}

}  // namespace tarvesk
