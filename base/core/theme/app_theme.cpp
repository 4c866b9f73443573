/*
 * Supplies the light and dark themes as self-contained values. Each factory passes a flag and a
 * set of signal colours to the private constructor, which derives the colour scheme from both.
 * Text styles, fonts and the palette are worked out from those members on each call, and
 * styleSheet() hands the theme to AppStyleSheet::build(), which reads it back through the same
 * accessors. No member function alters a theme after construction, so scheme and signal colours
 * stay in step.
 */
#include "base/core/theme/app_theme.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_style_sheet.h"

namespace tarvesk {
namespace {

// One row of the role table. It holds choices, not colours or family names, so the same table
// serves both themes; textStyle() resolves `figures` and `muted`.
struct RoleLook {
    bool figures;
    int size;
    int weight;
    int lineHeight;
    double letterSpacing;
    bool muted;
};

// Roles that share a row look the same, for example headlineSmall and titleLarge at 22 px. The
// switch has no default, so a compiler can warn when a new role has no row.
RoleLook _look(TextRole role) {
    switch (role) {
    case TextRole::displayLarge:
    case TextRole::displayMedium: return {true, 56, 600, 60, -1, false};
    case TextRole::displaySmall:
    case TextRole::headlineMedium: return {true, 36, 600, 40, 0, false};
    case TextRole::headlineLarge: return {false, 28, 700, 36, 0, false};
    case TextRole::headlineSmall:
    case TextRole::titleLarge: return {false, 22, 600, 30, 0, false};
    case TextRole::titleMedium: return {false, 18, 600, 26, 0, false};
    case TextRole::titleSmall: return {false, 15, 600, 22, 0, false};
    case TextRole::bodyLarge: return {false, 16, 400, 24, 0, false};
    case TextRole::bodyMedium: return {false, 15, 400, 24, 0, false};
    case TextRole::bodySmall: return {false, 13, 400, 20, 0, true};
    case TextRole::labelLarge: return {false, 15, 600, 20, 0, false};
    case TextRole::labelMedium: return {false, 13, 600, 18, 0, false};
    case TextRole::labelSmall: return {false, 12, 500, 16, 0, true};
    }
    // Reached only by a value outside the enumeration; it gets the same look as bodyMedium.
    return {false, 15, 400, 24, 0, false};
}

QColor _rgb(QRgb value) { return QColor::fromRgb(value); }

QColor _withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace

// These names must match the "textStyle" values set on labels exactly, since the style sheet
// selects on them. A value outside the enumeration gives an empty string.
QString textRoleName(TextRole role) {
    switch (role) {
    case TextRole::displayLarge: return QStringLiteral("displayLarge");
    case TextRole::displayMedium: return QStringLiteral("displayMedium");
    case TextRole::displaySmall: return QStringLiteral("displaySmall");
    case TextRole::headlineLarge: return QStringLiteral("headlineLarge");
    case TextRole::headlineMedium: return QStringLiteral("headlineMedium");
    case TextRole::headlineSmall: return QStringLiteral("headlineSmall");
    case TextRole::titleLarge: return QStringLiteral("titleLarge");
    case TextRole::titleMedium: return QStringLiteral("titleMedium");
    case TextRole::titleSmall: return QStringLiteral("titleSmall");
    case TextRole::bodyLarge: return QStringLiteral("bodyLarge");
    case TextRole::bodyMedium: return QStringLiteral("bodyMedium");
    case TextRole::bodySmall: return QStringLiteral("bodySmall");
    case TextRole::labelLarge: return QStringLiteral("labelLarge");
    case TextRole::labelMedium: return QStringLiteral("labelMedium");
    case TextRole::labelSmall: return QStringLiteral("labelSmall");
    }
    return {};
}

// Sizes are in pixels, matching the px sizes of the style sheet. The weights are on the scale of
// QFont::Weight, where 400 is normal and 700 bold, so a cast is enough. A QFont has no line
// height, so that value is not carried over.
QFont TextStyle::font() const {
    QFont result(family);
    result.setPixelSize(pixelSize);
    result.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) result.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return result;
}

// Members are initialised in the order of their declaration. scheme_ reads the member colors_, not
// the parameter that was moved from, so colors_ must stay declared before scheme_.
AppTheme::AppTheme(bool dark, SignalColors colors)
    : dark_(dark),
      colors_(std::move(colors)),
      scheme_(makeScheme(dark, colors_)) {}

AppTheme AppTheme::light() { return AppTheme(false, SignalColors::light()); }

AppTheme AppTheme::dark() { return AppTheme(true, SignalColors::dark()); }

// Takes a role from the signal colours where they have a fitting one, and branches on `dark` for
// values they do not hold. One source can feed several roles: track sets both surfaceBright and
// surfaceContainerHighest. A role left out here would stay an invalid QColor.
ColorScheme AppTheme::makeScheme(bool dark, const SignalColors& c) {
    ColorScheme s;
    s.primary = dark ? _rgb(0x5B9BD9) : _rgb(0x1F4E79);
    s.onPrimary = dark ? _rgb(0x06121F) : _rgb(0xFFFFFF);
    s.secondary = c.inkMuted;
    s.onSecondary = c.page;
    s.error = c.danger.color;
    s.onError = dark ? _rgb(0x2A0507) : _rgb(0xFFFFFF);
    s.surface = dark ? _rgb(0x10171F) : _rgb(0xFFFFFF);
    s.surfaceContainerLow = s.surface;
    s.onSurface = c.ink;
    s.primaryContainer = c.accentSoft;
    s.onPrimaryContainer = c.ink;
    s.secondaryContainer = c.accentSoft;
    s.onSecondaryContainer = c.ink;
    s.tertiary = c.warning.color;
    s.onTertiary = c.warning.onFill;
    s.tertiaryContainer = c.warning.soft;
    s.onTertiaryContainer = c.ink;
    s.errorContainer = c.danger.soft;
    s.onErrorContainer = c.ink;
    s.surfaceDim = c.page;
    s.surfaceContainerLowest = c.page;
    s.surfaceBright = c.track;
    s.surfaceContainerHighest = c.track;
    s.surfaceContainer = c.raised;
    s.surfaceContainerHigh = c.raised;
    s.onSurfaceVariant = c.inkMuted;
    s.outline = c.border;
    s.outlineVariant = c.hairline;
    s.shadow = QColor(Qt::black);
    // The alpha is out of 255: 0xB8 is 184, about 72 percent, and 0x7A is 122, about 48 percent.
    s.scrim = dark ? _withAlpha(_rgb(0x02060A), 0xB8) : _withAlpha(_rgb(0x0F1A24), 0x7A);
    s.inverseSurface = c.ink;
    s.onInverseSurface = c.page;
    s.inversePrimary = dark ? _rgb(0x1F4E79) : _rgb(0x8CBCEA);
    s.surfaceTint = QColor(Qt::transparent);
    return s;
}

TextStyle AppTheme::textStyle(TextRole role) const {
    const RoleLook look = _look(role);
    TextStyle style;
    style.family = look.figures ? AppFonts::figuresFamily : AppFonts::textFamily;
    style.pixelSize = look.size;
    style.weight = look.weight;
    style.lineHeight = look.lineHeight;
    style.letterSpacing = look.letterSpacing;
    style.tabularFigures = look.figures;
    style.color = look.muted ? colors_.inkMuted : colors_.ink;
    return style;
}

TextStyle AppTheme::figuresStyle() const {
    TextStyle style;
    style.family = AppFonts::figuresFamily;
    style.pixelSize = 13;
    style.weight = 500;
    style.lineHeight = 18;
    style.tabularFigures = true;
    style.color = colors_.ink;
    return style;
}

QFont AppTheme::defaultFont() const { return font(TextRole::bodyMedium); }

QPalette AppTheme::palette() const {
    const SignalColors& c = colors_;
    QPalette p;
    p.setColor(QPalette::Window, c.page);
    p.setColor(QPalette::WindowText, c.ink);
    p.setColor(QPalette::Base, scheme_.surface);
    p.setColor(QPalette::AlternateBase, c.page);
    p.setColor(QPalette::Text, c.ink);
    p.setColor(QPalette::PlaceholderText, c.inkFaint);
    p.setColor(QPalette::Button, c.raised);
    p.setColor(QPalette::ButtonText, c.ink);
    p.setColor(QPalette::BrightText, QColor(Qt::white));
    p.setColor(QPalette::Highlight, scheme_.primary);
    p.setColor(QPalette::HighlightedText, scheme_.onPrimary);
    p.setColor(QPalette::Link, c.accent);
    p.setColor(QPalette::LinkVisited, c.accent);
    p.setColor(QPalette::ToolTipBase, c.ink);
    p.setColor(QPalette::ToolTipText, c.page);
    p.setColor(QPalette::Light, c.raised);
    p.setColor(QPalette::Midlight, c.track);
    p.setColor(QPalette::Mid, c.hairline);
    p.setColor(QPalette::Dark, c.border);
    p.setColor(QPalette::Shadow, scheme_.shadow);
    // Setting a role without naming a group writes all colour groups, so these disabled colours
    // must come after the calls above, which would otherwise overwrite them.
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, c.inkFaint);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, c.track);
    return p;
}

QString AppTheme::styleSheet() const { return AppStyleSheet::build(*this); }

}  // namespace tarvesk
