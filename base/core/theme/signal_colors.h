#pragma once

#include <QColor>
#include <QMetaType>
#include <QVariant>

class QObject;

namespace tarvesk {

// The four colours of one status.
struct Signal {
    QColor color;   // on ordinary backgrounds: text, icons, strokes
    QColor fill;    // strong fill: filled buttons, badges, the failure bar
    QColor onFill;  // text and icons on the fill
    QColor soft;    // soft background: tinted panels, icon discs

    // Channel by channel, t from 0 (this) to 1 (other).
    Signal lerp(const Signal& other, double t) const;

    bool operator==(const Signal&) const = default;
};

// The colours that carry a meaning, in a light and a dark set. Screens read them through of().
struct SignalColors {
    Signal success;
    Signal warning;
    Signal danger;
    Signal info;
    Signal neutral;
    QColor drying;
    QColor dryingSoft;
    QColor roasting;
    QColor roastingSoft;
    QColor page;
    QColor raised;
    QColor track;
    QColor hairline;
    QColor border;
    QColor ink;
    QColor inkMuted;
    QColor inkFaint;
    QColor accent;
    QColor accentSoft;

    static SignalColors light();
    static SignalColors dark();

    // The set installed on the context or its nearest ancestor, else on the application, else the
    // built-in dark set.
    static SignalColors of(const QObject* context);
    // Makes this set the one of() finds for the target and everything below it.
    void installOn(QObject* target) const;

    // Text on the background: the light set's ink or white, whichever contrasts more (WCAG 2).
    static QColor onColor(const QColor& background);

    // Every colour interpolated towards the other set, t from 0 to 1.
    SignalColors lerp(const SignalColors& other, double t) const;
    // The same when the other value holds a SignalColors; otherwise this set unchanged.
    SignalColors lerp(const QVariant& other, double t) const;

    bool operator==(const SignalColors&) const = default;
};

}  // namespace tarvesk

Q_DECLARE_METATYPE(tarvesk::SignalColors)
