#pragma once

#include "base/core/theme/signal_colors.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace tarvesk {

// The text styles of both themes.
enum class TextRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

// Every role, in the order above.
inline constexpr TextRole kTextRoles[] = {
    TextRole::displayLarge,   TextRole::displayMedium, TextRole::displaySmall, TextRole::headlineLarge,
    TextRole::headlineMedium, TextRole::headlineSmall, TextRole::titleLarge,   TextRole::titleMedium,
    TextRole::titleSmall,     TextRole::bodyLarge,     TextRole::bodyMedium,   TextRole::bodySmall,
    TextRole::labelLarge,     TextRole::labelMedium,   TextRole::labelSmall,
};

// "titleLarge" and so on: the value of the "textStyle" property that the style sheet keys on.
QString textRoleName(TextRole role);

struct TextStyle {
    QString family;
    int pixelSize = 15;
    int weight = 400;
    int lineHeight = 24;          // logical pixels
    double letterSpacing = 0;     // logical pixels
    bool tabularFigures = false;  // the figures family has fixed-width digits of its own
    QColor color;

    QFont font() const;
};

// The ordinary colour roles of a theme.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor surfaceContainerLow;
    QColor onSurface;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surfaceDim;
    QColor surfaceContainerLowest;
    QColor surfaceBright;
    QColor surfaceContainerHighest;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor surfaceTint;
};

// One of the two themes: its status colours, colour scheme and text styles, and from them the Qt
// palette and the one style sheet that the application installs.
class AppTheme {
public:
    static AppTheme light();
    static AppTheme dark();

    bool isDark() const { return dark_; }
    const SignalColors& colors() const { return colors_; }
    const ColorScheme& scheme() const { return scheme_; }

    TextStyle textStyle(TextRole role) const;
    QFont font(TextRole role) const { return textStyle(role).font(); }
    // Large numbers and count badges: the figures family, 13 px, weight 500, line height 18.
    TextStyle figuresStyle() const;
    // The default font of the application.
    QFont defaultFont() const;

    QPalette palette() const;
    QString styleSheet() const;

private:
    AppTheme(bool dark, SignalColors colors);

    static ColorScheme makeScheme(bool dark, const SignalColors& c);

    bool dark_;
    SignalColors colors_;
    ColorScheme scheme_;
};

}  // namespace tarvesk
