#include "base/features/widgets/font_warmup.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QSet>
#include <QTimer>

namespace tarvesk {
namespace {

// Arabic, Latin and figures: each script the screens write loads its engine.
const QString kSample = QStringLiteral(u"عربي Aa ٠١٢ 0123");

}  // namespace

FontWarmup::FontWarmup(const AppTheme& theme, QObject* parent)
    : QObject(parent) {
    QSet<QString> keys;
    const auto add = [&](const QFont& font) {
        if (!keys.contains(font.key())) {
            keys.insert(font.key());
            pending_.append(font);
        }
    };
    for (const TextRole role : kTextRoles) add(theme.font(role));
    add(theme.figuresStyle().font());
    // Every face of both families, for the weights a screen sets on its own.
    for (const QString& family : {AppFonts::textFamily, AppFonts::figuresFamily}) {
        for (const QString& style : QFontDatabase::styles(family)) add(QFontDatabase::font(family, style, 10));
    }
    QTimer::singleShot(0, this, [this] { loadNext(); });
}

void FontWarmup::loadNext() {
    if (pending_.isEmpty()) return;
    const QFont font = pending_.takeFirst();
    QFontMetricsF(font).horizontalAdvance(kSample);
    loaded_.append(font);
    if (!pending_.isEmpty()) QTimer::singleShot(0, this, [this] { loadNext(); });
}

}  // namespace tarvesk
