#pragma once

#include <QString>

namespace tarvesk {

class AppTheme;

// The application's one style sheet, built from a theme. Widgets pick their look through object names
// and a few properties instead of colours of their own:
//   QLabel "textStyle" (a TextRole name) and "tone" ("muted", "faint", "danger", "accent");
//   QPushButton "variant" ("filled", "outlined" (the default), "text", "danger", "chip");
//   QToolButton "variant" = "icon"; QLineEdit "error" = true and "timeField" = true (large clock figures);
//   the shell's own frames by object name (AppBar, NavigationRail, MessageBar, SyncIndicator, ...).
namespace AppStyleSheet {

QString build(const AppTheme& theme);

}  // namespace AppStyleSheet

}  // namespace tarvesk
