/*
 * Draws an on/off switch by hand and animates its thumb. A change of the checked state, whether
 * set by code or made by a click, reaches slideTo() through the two overridden check-state hooks.
 * The animation then writes position_ and asks for a repaint. paintEvent() takes the thumb's place
 * from position_ but the colours from isChecked(), so the colours change at once while the thumb
 * is still on its way.
 */
#include "base/features/widgets/switch_button.h"

#include "base/core/theme/signal_colors.h"

#include <QPainter>

namespace tarvesk {
namespace {

constexpr int kTrackWidth = 52;
constexpr int kTrackHeight = 32;
constexpr int kTapHeight = 48;

// Scales the colour's own alpha instead of replacing it, so a colour that is already translucent
// stays proportionally so: 0.5 becomes 0.19 when disabled.
QColor _faded(QColor color, bool enabled) {
    if (!enabled) color.setAlphaF(color.alphaF() * 0.38);
    return color;
}

}  // namespace

SwitchButton::SwitchButton(QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("Switch"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_.setDuration(150);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toReal();
        update();
    });
}

// Gives 56 by 48: the height exceeds the 32-pixel track to enlarge the tap area, as hitButton()
// accepts the whole rectangle.
QSize SwitchButton::sizeHint() const { return {kTrackWidth + 4, kTapHeight}; }

void SwitchButton::checkStateSet() {
    QAbstractButton::checkStateSet();
    slideTo(isChecked());
}

// Qt holds back checkStateSet() while it handles a click, so the slide for a user's change has to
// start here.
void SwitchButton::nextCheckState() {
    QAbstractButton::nextCheckState();
    slideTo(isChecked());
}

void SwitchButton::slideTo(bool on) {
    const qreal target = on ? 1.0 : 0.0;
    slide_.stop();
    // A hidden switch jumps to its end position, so one set up before its page is shown doesn't
    // slide on opening.
    if (!isVisible()) {
        position_ = target;
        update();
        return;
    }
    // Starts from where the thumb stands, so a flip in mid-slide, say at 0.4, turns back from
    // there without a jump.
    slide_.setStartValue(position_);
    slide_.setEndValue(target);
    slide_.start();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    const bool enabled = isEnabled();
    const bool on = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF track((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    // The 3-pixel line is centred 2.5 pixels outside the track, so it covers 1 to 4 pixels out and
    // leaves a thin gap.
    if (hasFocus()) {
        QColor ring = colors.accent;
        ring.setAlphaF(0.24);
        painter.setPen(QPen(ring, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2.5, -2.5, 2.5, 2.5), kTrackHeight / 2.0 + 2.5,
                                kTrackHeight / 2.0 + 2.5);
    }
    // The Active group is read in every state, so an inactive window keeps the same colours;
    // _faded() makes the disabled look.
    const QColor primary = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor onPrimary = palette().color(QPalette::Active, QPalette::HighlightedText);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_faded(primary, enabled));
        painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    } else {
        painter.setPen(QPen(_faded(colors.border, enabled), 2));
        painter.setBrush(_faded(colors.track, enabled));
        // Inset by half the 2-pixel pen, so the border's outer edge matches the filled track and
        // the switch keeps its size when flipped.
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), kTrackHeight / 2.0 - 1, kTrackHeight / 2.0 - 1);
    }

    // The thumb grows from 16 (off) to 24 (on) and slides to the end side of the reading direction.
    const qreal diameter = 16 + 8 * position_ + (isDown() ? 4 : 0);
    // At a width of 56 the track starts at 2, so the thumb's centre travels from 18 to 38; right
    // to left, x is mirrored to 56 - x.
    const qreal startX = track.left() + kTrackHeight / 2.0;
    const qreal endX = track.right() - kTrackHeight / 2.0;
    qreal x = startX + (endX - startX) * position_;
    if (layoutDirection() == Qt::RightToLeft) x = track.left() + track.right() - x;
    const QPointF centre(x, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? (enabled ? onPrimary : colors.raised) : _faded(colors.border, enabled));
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

}  // namespace tarvesk
