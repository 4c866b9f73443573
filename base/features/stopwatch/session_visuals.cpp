/*
 * Gives each cooking phase its colour, tint and icon, and paints the chip that shows a phase as an
 * outlined pill with icon and label. The chip stores only the phase and looks up text, colours and
 * icon when it is measured or painted, so changing the phase needs just a new size and a repaint.
 */
#include "base/features/stopwatch/session_visuals.h"

#include "base/core/theme/app_fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace tarvesk {

namespace {

constexpr int kChipHeight = 28;
constexpr int kChipIcon = 18;
constexpr int kChipPadding = 10;
constexpr int kChipGap = 6;

// Used for both measuring and painting. If the two differed, the label could be cut off in a chip
// sized for another font.
QFont chipFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

// An id without a machine gives an empty string, so callers need no lookup of their own.
QString machineLabel(const MachinesById& machines, const QString& machineId) {
    const auto found = machines.constFind(machineId);
    return found == machines.cend() ? QString() : found->label();
}

// Loading and unloading share one colour, as do boiling and pressurizing, so the icon and label
// tell them apart. A value outside the listed phases falls through to neutral. tint groups the
// phases the same way, and the two should be changed together.
QColor CookPhaseVisuals::color(CookPhase phase, const SignalColors& colors) {
    switch (phase) {
    case CookPhase::loading:
    case CookPhase::unloading: return colors.info.color;
    case CookPhase::boiling:
    case CookPhase::pressurizing: return colors.warning.color;
    case CookPhase::drying: return colors.drying;
    case CookPhase::roasting: return colors.roasting;
    }
    return colors.neutral.color;
}

QColor CookPhaseVisuals::tint(CookPhase phase, const SignalColors& colors) {
    switch (phase) {
    case CookPhase::loading:
    case CookPhase::unloading: return colors.info.soft;
    case CookPhase::boiling:
    case CookPhase::pressurizing: return colors.warning.soft;
    case CookPhase::drying: return colors.dryingSoft;
    case CookPhase::roasting: return colors.roastingSoft;
    }
    return colors.neutral.soft;
}

AppIcon CookPhaseVisuals::icon(CookPhase phase) {
    switch (phase) {
    case CookPhase::loading: return AppIcon::phaseLoading;
    case CookPhase::boiling: return AppIcon::phaseBoiling;
    case CookPhase::pressurizing: return AppIcon::phasePressurizing;
    case CookPhase::drying: return AppIcon::phaseDrying;
    case CookPhase::unloading: return AppIcon::phaseUnloading;
    case CookPhase::roasting: return AppIcon::phaseRoasting;
    }
    return AppIcon::phaseBoiling;
}

// --- phase chip ---

PhaseChip::PhaseChip(CookPhase phase, QWidget* parent)
    : QWidget(parent),
      phase_(phase) {
    setObjectName(QStringLiteral("PhaseChip"));
    // The size is fixed to sizeHint in both directions, so a phase with a longer label needs the
    // updateGeometry call in setPhase.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label is painted rather than held in a child widget, so assistive tools get it from
    // here.
    setAccessibleName(text());
}

void PhaseChip::setPhase(CookPhase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString PhaseChip::text() const { return label(phase_); }

QSize PhaseChip::sizeHint() const {
    const int textWidth = QFontMetrics(chipFont(this)).horizontalAdvance(text());
    // A label 60 wide gives 20 + 18 + 6 + 60 + 2 = 106; the last 2 are slack for the text.
    return {kChipPadding * 2 + kChipIcon + kChipGap + textWidth + 2, kChipHeight};
}

void PhaseChip::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    const QColor ink = CookPhaseVisuals::color(phase_, colors);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the outline inside the
    // widget. At a height of 28 the pill is 27 high with a radius of 13.5.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(CookPhaseVisuals::tint(phase_, colors));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    // Icon at the start side, the label after it, in the reading direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconX = rtl ? width() - kChipPadding - kChipIcon : kChipPadding;
    painter.drawPixmap(iconX, (height() - kChipIcon) / 2,
                       AppIcons::pixmap(CookPhaseVisuals::icon(phase_), kChipIcon, ink, devicePixelRatioF()));
    const int textStart = kChipPadding + kChipIcon + kChipGap;
    // At a width of 120 the text starts at 34 and is 76 wide, leaving 10 at the end. Right to
    // left, it covers 10 to 86 and the icon starts at 92, which keeps the same gap of 6.
    const QRect textRect = rtl ? QRect(kChipPadding, 0, width() - textStart - kChipPadding, height())
                               : QRect(textStart, 0, width() - textStart - kChipPadding, height());
    painter.setFont(chipFont(this));
    painter.setPen(ink);
    painter.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text());
}

}  // namespace tarvesk
