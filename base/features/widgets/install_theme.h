#pragma once

class QApplication;

namespace tarvesk {

class AppTheme;

// Makes the theme the application's: palette, default font, the one style sheet, and the status colours
// that SignalColors::of finds.
void installTheme(QApplication& app, const AppTheme& theme);

}  // namespace tarvesk
