/*
 * Holds the light and dark signal colours, blends between sets, and lets objects carry a set of
 * their own. installOn() stores a copy as a property on an object, and of() looks for the nearest
 * one from a given object upwards, so a set installed on a parent serves its whole subtree. Both
 * sides rely on the same property name and on the exact stored type.
 */
#include "base/core/theme/signal_colors.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarvesk {
namespace {

constexpr char kProperty[] = "tarveskSignalColors";

Signal _signal(QRgb color, QRgb fill, QRgb onFill, QRgb soft) {
    return Signal{QColor::fromRgb(color), QColor::fromRgb(fill), QColor::fromRgb(onFill), QColor::fromRgb(soft)};
}

// Rounds to the nearest step and clamps, so a `t` outside 0 to 1 cannot leave the channel range.
// From 10 to 238 at 0.25 the result is 10 + 57 = 67.
int _lerpChannel(int a, int b, double t) { return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255); }

QColor _lerp(const QColor& a, const QColor& b, double t) {
    return QColor(_lerpChannel(a.red(), b.red(), t), _lerpChannel(a.green(), b.green(), t),
                  _lerpChannel(a.blue(), b.blue(), t), _lerpChannel(a.alpha(), b.alpha(), t));
}

// Undoes the sRGB curve, because luminance must be summed over linear light. Near black the curve
// is a straight line: channel 10 (0.0392) still takes that branch, 11 (0.0431) the power.
double _linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double _luminance(const QColor& color) {
    return 0.2126 * _linear(color.red()) + 0.7152 * _linear(color.green()) + 0.0722 * _linear(color.blue());
}

// Asks for the exact type. Without this check, value() would turn an unset or foreign property
// into a default-constructed set.
bool _holdsSet(const QVariant& value) { return value.metaType() == QMetaType::fromType<SignalColors>(); }

std::optional<SignalColors> _installed(const QObject* object) {
    const QVariant value = object->property(kProperty);
    if (!_holdsSet(value)) return std::nullopt;
    return value.value<SignalColors>();
}

}  // namespace

Signal Signal::lerp(const Signal& other, double t) const {
    return Signal{_lerp(color, other.color, t), _lerp(fill, other.fill, t), _lerp(onFill, other.onFill, t),
                  _lerp(soft, other.soft, t)};
}

SignalColors SignalColors::light() {
    SignalColors c;
    c.success = _signal(0x0B6E42, 0x45C486, 0x04140C, 0xDDF3E8);
    c.warning = _signal(0x985800, 0xF2A93B, 0x1F1300, 0xFDF0D6);
    c.danger = _signal(0xC4262E, 0xD83A3F, 0xFFFFFF, 0xFDE3E3);
    c.info = _signal(0x1460B8, 0x1F6FD1, 0xFFFFFF, 0xDDE9FB);
    c.neutral = _signal(0x5B6878, 0xC9D1DB, 0x0F1A24, 0xEDF0F4);
    c.drying = QColor::fromRgb(0x086B64);
    c.dryingSoft = QColor::fromRgb(0xD9F2EF);
    c.roasting = QColor::fromRgb(0x6A48D6);
    c.roastingSoft = QColor::fromRgb(0xEBE5FF);
    c.page = QColor::fromRgb(0xEEF2F6);
    c.raised = QColor::fromRgb(0xFFFFFF);
    c.track = QColor::fromRgb(0xE5EAF0);
    c.hairline = QColor::fromRgb(0xD8DFE7);
    c.border = QColor::fromRgb(0x6F7C8B);
    c.ink = QColor::fromRgb(0x0F1A24);
    c.inkMuted = QColor::fromRgb(0x475565);
    c.inkFaint = QColor::fromRgb(0x5D6A7B);
    c.accent = QColor::fromRgb(0x1F4E79);
    c.accentSoft = QColor::fromRgb(0xDBE7F3);
    return c;
}

SignalColors SignalColors::dark() {
    SignalColors c;
    c.success = _signal(0x3ECF8E, 0x34B77C, 0x04140C, 0x0E2A1F);
    c.warning = _signal(0xF5B544, 0xF2A93B, 0x1F1300, 0x2D2210);
    c.danger = _signal(0xFF7A70, 0xC7353B, 0xFFFFFF, 0x3A1619);
    c.info = _signal(0x6CB6FF, 0x2A72C2, 0xFFFFFF, 0x10284A);
    c.neutral = _signal(0x9AA7B8, 0x4A5868, 0xFFFFFF, 0x1C2530);
    c.drying = QColor::fromRgb(0x3CCFC0);
    c.dryingSoft = QColor::fromRgb(0x0C2B2A);
    c.roasting = QColor::fromRgb(0xB49CFF);
    c.roastingSoft = QColor::fromRgb(0x241C3D);
    c.page = QColor::fromRgb(0x0A0F15);
    c.raised = QColor::fromRgb(0x16202B);
    c.track = QColor::fromRgb(0x1E2A37);
    c.hairline = QColor::fromRgb(0x253242);
    c.border = QColor::fromRgb(0x6E8197);
    c.ink = QColor::fromRgb(0xE8EEF5);
    c.inkMuted = QColor::fromRgb(0xA3B1C2);
    c.inkFaint = QColor::fromRgb(0x8A99AD);
    c.accent = QColor::fromRgb(0x8CBCEA);
    c.accentSoft = QColor::fromRgb(0x132B44);
    return c;
}

// The nearest set wins: first `context` and its parents, then the application object, and last the
// dark set. A null context skips straight to the application, and without an application the dark
// set is returned.
SignalColors SignalColors::of(const QObject* context) {
    for (const QObject* object = context; object != nullptr; object = object->parent()) {
        if (const auto installed = _installed(object)) return *installed;
    }
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        if (const auto installed = _installed(app)) return *installed;
    }
    return dark();
}

// Stores a snapshot, replacing a set installed earlier; later changes to this object do not reach
// the target. The target must not be null.
void SignalColors::installOn(QObject* target) const { target->setProperty(kProperty, QVariant::fromValue(*this)); }

// Compares the contrast ratios (lighter + 0.05) / (darker + 0.05) against black and against white.
// At luminance 0.5 they are 11 and about 1.9, so the dark colour is returned. The two meet near
// luminance 0.18, and a tie goes to the dark colour.
QColor SignalColors::onColor(const QColor& background) {
    const double luminance = _luminance(background);
    const double withBlack = (luminance + 0.05) / 0.05;
    const double withWhite = 1.05 / (luminance + 0.05);
    return withBlack >= withWhite ? QColor::fromRgb(0x0F1A24) : QColor(Qt::white);
}

// Blends member by member, so a colour added to the set must be added here too, as well as in
// light() and dark(), or it keeps its default in the result.
SignalColors SignalColors::lerp(const SignalColors& other, double t) const {
    SignalColors c;
    c.success = success.lerp(other.success, t);
    c.warning = warning.lerp(other.warning, t);
    c.danger = danger.lerp(other.danger, t);
    c.info = info.lerp(other.info, t);
    c.neutral = neutral.lerp(other.neutral, t);
    c.drying = _lerp(drying, other.drying, t);
    c.dryingSoft = _lerp(dryingSoft, other.dryingSoft, t);
    c.roasting = _lerp(roasting, other.roasting, t);
    c.roastingSoft = _lerp(roastingSoft, other.roastingSoft, t);
    c.page = _lerp(page, other.page, t);
    c.raised = _lerp(raised, other.raised, t);
    c.track = _lerp(track, other.track, t);
    c.hairline = _lerp(hairline, other.hairline, t);
    c.border = _lerp(border, other.border, t);
    c.ink = _lerp(ink, other.ink, t);
    c.inkMuted = _lerp(inkMuted, other.inkMuted, t);
    c.inkFaint = _lerp(inkFaint, other.inkFaint, t);
    c.accent = _lerp(accent, other.accent, t);
    c.accentSoft = _lerp(accentSoft, other.accentSoft, t);
    return c;
}

// When `other` holds something else there is nothing to blend towards, so this set is returned
// unchanged whatever `t` is.
SignalColors SignalColors::lerp(const QVariant& other, double t) const {
    if (!_holdsSet(other)) return *this;
    return lerp(other.value<SignalColors>(), t);
}

}  // namespace tarvesk
