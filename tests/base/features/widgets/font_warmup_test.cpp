#include "base/features/widgets/font_warmup.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <ctime>

namespace tarvesk {
namespace {

double threadCpuMs() {
    timespec at{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
}

// Once the theme is installed and the event loop has had its idle turns, the first text a screen measures
// in any role or weight opens no font face: all of them together cost less than opening one.
TEST(FontWarmup, TheThemesFontsAreOpenBeforeAScreenFirstUsesThem) {
    test::useAppTheme();
    const auto* warmup = qApp->findChild<FontWarmup*>();
    ASSERT_NE(warmup, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return warmup->done(); }, 20'000));

    const AppTheme theme = AppTheme::light();
    QList<QFont> fonts;
    for (int role = int(TextRole::displayLarge); role <= int(TextRole::labelSmall); ++role)
        fonts << theme.font(TextRole(role));
    for (const QString& family : {AppFonts::textFamily, AppFonts::figuresFamily}) {
        for (const QString& style : QFontDatabase::styles(family)) fonts << QFontDatabase::font(family, style, 10);
    }
    const double start = threadCpuMs();
    for (const QFont& font : fonts) QFontMetricsF(font).horizontalAdvance(QStringLiteral(u"مصنع 12 Aa"));
    EXPECT_LT(threadCpuMs() - start, 3.0);
}

}  // namespace
}  // namespace tarvesk
