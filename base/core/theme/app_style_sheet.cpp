/*
 * Turns a theme into one Qt style sheet string. Small helpers write colours and fonts as style
 * sheet text, and build() collects the rules in a list and joins them. Nothing is kept between
 * calls: colours and sizes are fixed in the string when it is built, so another theme needs
 * another string. Rules find widgets by class, object name and property; the more specific rule
 * wins, and between equals the later one, so the order of appending is part of the result. Qt
 * matches properties when it polishes a widget, so a property changed afterwards needs a repolish
 * to show.
 */
#include "base/core/theme/app_style_sheet.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"

#include <QColor>
#include <QStringList>

namespace tarvesk {
namespace {

// Writes a colour as style sheet text, with the alpha channel only when the colour is not opaque.
// Alpha goes in on the scale 0 to 255, not as a fraction: the light accent 0x1F4E79 at opacity
// 0.08 becomes "rgba(31, 78, 121, 20)".
QString _c(const QColor& color) {
    // HexRgb leaves the alpha out, so a translucent colour written this way would be painted
    // solid.
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// The colour seen when `over` lies at `opacity` on `base` (hover and press overlays).
QColor _overlay(const QColor& base, const QColor& over, double opacity) {
    // Each channel moves from `base` towards `over` by the given share. For a hovered plain button
    // in the light theme, red goes from 255 towards the ink's 15: 255 + (15 - 255) * 0.08 = 235.8.
    // The result is opaque, which the hover and press rules need: their background-color replaces
    // the button's fill instead of being laid over it, so the mixing has to be done here.
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * opacity,
                            base.greenF() + (over.greenF() - base.greenF()) * opacity,
                            base.blueF() + (over.blueF() - base.blueF()) * opacity);
}

// The counterpart of _overlay() for controls with a transparent background, such as text and icon
// buttons. What lies behind them is not known here, so the colour keeps its transparency and the
// blending is left to painting.
QColor _alpha(QColor color, double opacity) {
    color.setAlphaF(opacity);
    return color;
}

// Writes family, size and weight as declarations. The closing semicolon matters, because callers
// put further declarations straight after the result. The colour is left out and each rule sets
// its own: the sync indicator uses the bodySmall font with the full ink, although that role is
// muted. Line height and letter spacing are not written either. The family is quoted here, so it
// must be passed in without quotes.
QString _font(const TextStyle& style) {
    return QStringLiteral("font-family: \"%1\"; font-size: %2px; font-weight: %3;")
        .arg(style.family)
        .arg(style.pixelSize)
        .arg(style.weight);
}

// Makes one QLabel rule for each entry of kTextRoles, so a role missing from that array would get
// no rule and its labels would keep the base look.
QString _textRoles(const AppTheme& theme) {
    QStringList rules;
    for (const TextRole role : kTextRoles) {
        const TextStyle style = theme.textStyle(role);
        // For titleLarge in the light theme this gives a 22px, weight 600 rule in #0f1a24. The
        // three texts are filled in by one arg() call, so a percent sign inside an inserted text
        // is not taken for a marker.
        rules << QStringLiteral("QLabel[textStyle=\"%1\"] { %2 color: %3; }")
                     .arg(textRoleName(role), _font(style), _c(style.color));
    }
    return rules.join(u'\n');
}

}  // namespace

// Appends rules from the general to the particular. One attribute and one state weigh the same, so
// the rule for a filled button, coming after "QPushButton:hover", hides the plain hover colour;
// the filled button changes under the pointer only through its own rule with both variant and
// hover. A new variant that sets a background therefore needs its own state rules. In the same way
// the QLineEdit error rule follows the focus rule, so a field in error keeps the danger border
// while it has the focus.
QString AppStyleSheet::build(const AppTheme& theme) {
    // Both names refer to data inside `theme` and are used only during this call. The two sets
    // overlap without being interchangeable: primary and accent are both 0x1F4E79 in the light
    // theme, but 0x5B9BD9 and 0x8CBCEA in the dark one, so swapping them shows only there.
    const SignalColors& c = theme.colors();
    const ColorScheme& s = theme.scheme();
    // Quoted because the family names contain spaces. These two strings are for rules that write
    // font-family themselves; rules that go through _font() get their quotes there.
    const QString text = QStringLiteral("\"%1\"").arg(AppFonts::textFamily);
    const QString figures = QStringLiteral("\"%1\"").arg(AppFonts::figuresFamily);
    // Controls take their fonts from the same roles as labels, so a size changed in the role table
    // reaches both: labelLarge sets buttons as well as labels of that role. Sizes written directly
    // in a rule, such as the 36px of time fields, do not follow the table.
    const TextStyle labelLarge = theme.textStyle(TextRole::labelLarge);
    const TextStyle labelMedium = theme.textStyle(TextRole::labelMedium);
    const TextStyle bodyLarge = theme.textStyle(TextRole::bodyLarge);
    const TextStyle bodyMedium = theme.textStyle(TextRole::bodyMedium);
    const TextStyle bodySmall = theme.textStyle(TextRole::bodySmall);
    const TextStyle titleLarge = theme.textStyle(TextRole::titleLarge);
    const TextStyle headlineSmall = theme.textStyle(TextRole::headlineSmall);

    // Borders lie outside the padding and the minimum height, so a rule that thickens a border
    // gives the pixels back elsewhere, or the widget would grow on focus. A plain button is 46 + 2
    // * 1 = 48 px high; a filled one is 48 without a border and 44 + 2 * 2 = 48 with the focus
    // border, while its side padding drops from 20 to 18. A text input keeps 13 + 1 = 12 + 2 = 14
    // px above and below, and a time field 6 + 1 = 5 + 2 = 7. Change such numbers together.
    QStringList sheet;
    // Base: the text family everywhere, body medium in ink.
    sheet
        << QStringLiteral("* { font-family: %1; }").arg(text)
        << QStringLiteral("QWidget { color: %1; font-size: %2px; }").arg(_c(c.ink)).arg(bodyMedium.pixelSize)
        << QStringLiteral("QWidget#Page, QStackedWidget#PageStack > QWidget { background-color: %1; }").arg(_c(c.page))
        << QStringLiteral("QDialog { background-color: %1; }").arg(_c(c.raised));

    // The tone rules weigh the same as the text role rules, one class and one attribute each, so
    // they have to come after them. A label with the role bodySmall and the tone "danger" then
    // takes its font from the role and its colour from the tone. In the reverse order the role's
    // own colour would win and tones would have no effect on such labels.
    sheet << _textRoles(theme) << QStringLiteral("QLabel[tone=\"muted\"] { color: %1; }").arg(_c(c.inkMuted))
          << QStringLiteral("QLabel[tone=\"faint\"] { color: %1; }").arg(_c(c.inkFaint))
          << QStringLiteral("QLabel[tone=\"danger\"] { color: %1; }").arg(_c(s.error))
          << QStringLiteral("QLabel[tone=\"accent\"] { color: %1; }").arg(_c(c.accent));

    // Buttons: outlined by default, filled, text and danger variants.
    sheet
        << QStringLiteral(
               "QPushButton { %1 background-color: %2; color: %3; border: 1px solid %4; border-radius: 10px;"
               " padding: 0px 20px; min-height: 46px; min-width: 24px; }")
               .arg(_font(labelLarge), _c(c.raised), _c(c.ink), _c(c.border))
        << QStringLiteral("QPushButton:hover { background-color: %1; }").arg(_c(_overlay(c.raised, c.ink, 0.08)))
        << QStringLiteral("QPushButton:pressed { background-color: %1; }").arg(_c(_overlay(c.raised, c.ink, 0.12)))
        << QStringLiteral("QPushButton:focus { border-color: %1; }").arg(_c(c.accent))
        << QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; }").arg(_c(c.inkFaint), _c(c.hairline))
        << QStringLiteral(
               "QPushButton[variant=\"filled\"] { background-color: %1; color: %2; border: none;"
               " min-height: 48px; }")
               .arg(_c(s.primary), _c(s.onPrimary))
        << QStringLiteral("QPushButton[variant=\"filled\"]:hover { background-color: %1; }")
               .arg(_c(_overlay(s.primary, s.onPrimary, 0.08)))
        << QStringLiteral("QPushButton[variant=\"filled\"]:pressed { background-color: %1; }")
               .arg(_c(_overlay(s.primary, s.onPrimary, 0.12)))
        << QStringLiteral(
               "QPushButton[variant=\"filled\"]:focus, QPushButton[variant=\"danger\"]:focus"
               " { border: 2px solid %1; min-height: 44px; padding: 0px 18px; }")
               .arg(_c(c.ink))  // the ink, not the accent: seen against the fill and the page alike
        << QStringLiteral(
               "QPushButton[variant=\"filled\"]:disabled, QPushButton[variant=\"danger\"]:disabled"
               " { background-color: %1; color: %2; }")
               .arg(_c(c.track), _c(c.inkFaint))
        << QStringLiteral(
               "QPushButton[variant=\"danger\"] { background-color: %1; color: %2; border: none;"
               " min-height: 48px; }")
               .arg(_c(c.danger.fill), _c(c.danger.onFill))
        << QStringLiteral("QPushButton[variant=\"danger\"]:hover { background-color: %1; }")
               .arg(_c(_overlay(c.danger.fill, c.danger.onFill, 0.08)))
        << QStringLiteral(
               "QPushButton[variant=\"text\"] { background-color: transparent; color: %1; border: none;"
               " padding: 0px 12px; min-height: 48px; }")
               .arg(_c(c.accent))
        << QStringLiteral("QPushButton[variant=\"text\"]:hover { background-color: %1; }")
               .arg(_c(_alpha(c.accent, 0.08)))
        << QStringLiteral("QPushButton[variant=\"text\"]:pressed { background-color: %1; }")
               .arg(_c(_alpha(c.accent, 0.12)))
        << QStringLiteral("QPushButton[variant=\"text\"]:focus { border: 2px solid %1; padding: 0px 10px; }")
               .arg(_c(c.accent))
        << QStringLiteral(
               "QPushButton[variant=\"tonal\"] { background-color: %1; color: %2; border: none;"
               " min-height: 48px; }")
               .arg(_c(c.accentSoft), _c(c.accent))
        << QStringLiteral("QPushButton[variant=\"tonal\"]:hover { background-color: %1; }")
               .arg(_c(_overlay(c.accentSoft, c.accent, 0.08)))
        << QStringLiteral("QPushButton[variant=\"tonal\"]:disabled { background-color: %1; color: %2; }")
               .arg(_c(c.track), _c(c.inkFaint))
        << QStringLiteral(
               "QToolButton[variant=\"icon\"] { background-color: transparent; border: none;"
               " border-radius: 24px; min-width: 48px; min-height: 48px; color: %1; }")
               .arg(_c(c.inkMuted))
        << QStringLiteral("QToolButton[variant=\"icon\"]:hover { background-color: %1; }").arg(_c(_alpha(c.ink, 0.08)))
        << QStringLiteral("QToolButton[variant=\"icon\"]:pressed { background-color: %1; }")
               .arg(_c(_alpha(c.ink, 0.12)))
        << QStringLiteral("QToolButton[variant=\"icon\"]:focus { border: 2px solid %1; }").arg(_c(c.accent));

    // Text inputs: filled with the surface, label above (a QLabel), 1 px border, 2 px when focused.
    sheet << QStringLiteral(
                 "QLineEdit { %1 background-color: %2; color: %3; border: 1px solid %4; border-radius: 6px;"
                 " padding: 13px 11px; selection-background-color: %5; selection-color: %3;"
                 " lineedit-password-character: 8226; }")
                 .arg(_font(bodyLarge), _c(s.surface), _c(c.ink), _c(c.border), _c(c.accentSoft))
          << QStringLiteral("QLineEdit:focus { border: 2px solid %1; padding: 12px 10px; }").arg(_c(c.accent))
          << QStringLiteral("QLineEdit[error=\"true\"] { border: 2px solid %1; padding: 12px 10px; }")
                 .arg(_c(c.danger.color))
          << QStringLiteral("QLineEdit:disabled { color: %1; }").arg(_c(c.inkFaint))
          << QStringLiteral("QLabel[fieldLabel=\"true\"] { %1 color: %2; }").arg(_font(labelMedium), _c(c.inkMuted))
          << QStringLiteral(
                 "QLineEdit[timeField=\"true\"] { font-family: %1; font-size: 36px; font-weight: 600;"
                 " padding: 6px 4px; }")
                 .arg(figures)
          << QStringLiteral("QLineEdit[timeField=\"true\"]:focus { padding: 5px 3px; }");

    // App bars, dividers, chips (cards paint themselves).
    sheet << QStringLiteral(
                 "QFrame#AppBar { background-color: %1; border: none; border-bottom: 1px solid %2;"
                 " min-height: 63px; max-height: 63px; }")
                 .arg(_c(s.surface), _c(c.hairline))
          << QStringLiteral("QLabel#AppBarTitle { %1 color: %2; }").arg(_font(titleLarge), _c(c.ink))
          << QStringLiteral("QFrame#Divider { background-color: %1; border: none; min-height: 1px; max-height: 1px; }")
                 .arg(_c(c.hairline))
          << QStringLiteral(
                 "QFrame#VerticalDivider { background-color: %1; border: none; min-width: 1px; max-width: 1px; }")
                 .arg(_c(c.hairline))
          << QStringLiteral(
                 "QPushButton[variant=\"chip\"] { %1 background-color: %2; color: %3; border: 1px solid %4;"
                 " border-radius: 10px; min-height: 30px; padding: 0px 12px; }")
                 .arg(_font(labelMedium), _c(c.raised), _c(c.ink), _c(c.border))
          << QStringLiteral(
                 "QPushButton[variant=\"chip\"]:checked { background-color: %1; color: %2; border-color: %2; }")
                 .arg(_c(c.accentSoft), _c(c.accent));

    // Navigation: rail and bottom bar on the surface; badges in danger with the figures family.
    sheet << QStringLiteral("QFrame#NavigationRail { background-color: %1; border: none; min-width: 88px; }")
                 .arg(_c(s.surface))
          << QStringLiteral(
                 "QFrame#BottomNavigationBar { background-color: %1; border: none; min-height: 72px;"
                 " max-height: 72px; }")
                 .arg(_c(s.surface))
          << QStringLiteral("*[navDestination=\"true\"] { font-family: %1; font-size: 12px; font-weight: 600; }")
                 .arg(text)
          << QStringLiteral(
                 "QLabel#CountBadge { font-family: %1; font-size: 11px; font-weight: 500;"
                 " background-color: %2; color: %3; border-radius: 8px; padding: 0px 4px;"
                 " min-width: 8px; min-height: 16px; max-height: 16px; }")
                 .arg(figures, _c(c.danger.fill), _c(c.danger.onFill));

    // Transient message bars: ink with page text; the failure bar in danger.
    sheet << QStringLiteral("QFrame#MessageBar { background-color: %1; border: none; border-radius: 10px; }")
                 .arg(_c(c.ink))
          << QStringLiteral("QFrame#MessageBar QLabel { %1 color: %2; }").arg(_font(bodyMedium), _c(c.page))
          << QStringLiteral(
                 "QFrame#MessageBar QPushButton { %1 background-color: transparent; color: %2; border: none;"
                 " min-height: 36px; padding: 0px 8px; }")
                 .arg(_font(labelLarge), _c(c.page))
          << QStringLiteral("QFrame#MessageBar[signal=\"danger\"] { background-color: %1; }").arg(_c(c.danger.fill))
          << QStringLiteral(
                 "QFrame#MessageBar[signal=\"danger\"] QLabel, QFrame#MessageBar[signal=\"danger\"] QPushButton"
                 " { color: %1; }")
                 .arg(_c(c.danger.onFill));

    // Banners and the sync chip.
    sheet
        << QStringLiteral("QFrame#UpdateStrip { background-color: %1; border: none; }").arg(_c(s.primaryContainer))
        << QStringLiteral("QFrame#UpdateStrip QLabel { color: %1; }").arg(_c(s.onPrimaryContainer))
        << QStringLiteral("QFrame#SchemaBehindBanner { background-color: %1; border: none; }").arg(_c(c.info.soft))
        << QStringLiteral("QFrame#SchemaBehindBanner QLabel { color: %1; }").arg(_c(c.ink))
        << QStringLiteral("QFrame#StaleDataBanner { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
               .arg(_c(c.warning.soft), _c(c.warning.color))
        << QStringLiteral("QFrame#StaleDataBanner QLabel { color: %1; }").arg(_c(c.ink))
        << QStringLiteral(
               "QFrame#SyncIndicator { background-color: %1; border: 1px solid %2; border-radius: 16px;"
               " min-height: 30px; max-height: 30px; }")
               .arg(_c(c.raised), _c(c.hairline))
        << QStringLiteral("QFrame#SyncIndicator QLabel { %1 color: %2; }").arg(_font(bodySmall), _c(c.ink))
        << QStringLiteral("QFrame#SyncIndicator[syncState=\"refused\"] { border-color: %1; }").arg(_c(c.danger.color))
        << QStringLiteral("QFrame#SyncIndicator[syncState=\"refused\"] QLabel { color: %1; }").arg(_c(c.danger.color));

    // Dialog texts, tooltips, progress, tables, menus.
    sheet << QStringLiteral("QLabel#DialogTitle { %1 color: %2; }").arg(_font(headlineSmall), _c(c.ink))
          << QStringLiteral("QLabel#DialogText { %1 color: %2; }").arg(_font(bodyLarge), _c(c.ink))
          << QStringLiteral(
                 "QToolTip { %1 background-color: %2; color: %3; border: none; border-radius: 6px;"
                 " padding: 6px 8px; }")
                 .arg(_font(bodySmall), _c(c.ink), _c(c.page))
          << QStringLiteral(
                 "QProgressBar { background-color: %1; border: none; border-radius: 2px; min-height: 4px;"
                 " max-height: 4px; text-align: center; }")
                 .arg(_c(c.track))
          << QStringLiteral("QProgressBar::chunk { background-color: %1; border-radius: 2px; }").arg(_c(s.primary))
          << QStringLiteral(
                 "QHeaderView::section { %1 background-color: %2; color: %3; border: none;"
                 " border-bottom: 1px solid %4; padding: 8px; }")
                 .arg(_font(labelMedium), _c(c.raised), _c(c.inkMuted), _c(c.hairline))
          << QStringLiteral("QTableView { %1 background-color: %2; gridline-color: %3; border: none; }")
                 .arg(_font(bodyMedium), _c(s.surface), _c(c.hairline))
          << QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; padding: 4px; }")
                 .arg(_c(c.raised), _c(c.hairline))
          << QStringLiteral("QMenu::item { padding: 10px 16px; min-height: 28px; }")
          << QStringLiteral("QMenu::item:selected { background-color: %1; }").arg(_c(c.accentSoft));

    // Scroll bars: a thin rounded thumb in the border colour on a clear track, no arrows.
    sheet << QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }")
          << QStringLiteral("QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }")
          << QStringLiteral(
                 "QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background-color: %1;"
                 " border-radius: 2px; min-height: 32px; min-width: 32px; }")
                 .arg(_c(_alpha(c.border, 0.6)))
          << QStringLiteral(
                 "QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page"
                 " { background: none; border: none; width: 0px; height: 0px; }");
    return sheet.join(u'\n');
}

}  // namespace tarvesk
