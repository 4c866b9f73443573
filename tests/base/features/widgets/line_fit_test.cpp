#include "base/features/widgets/line_fit.h"

#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

namespace tarvesk {
namespace {

class LineFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

// Sure means it fits: for texts of the lists (Arabic, figures, arrows, runs of spaces), at rooms around
// their whole width, a text said to fit never needs more than the room; well inside the room it is sure.
TEST_F(LineFitTest, ATextSaidToFitFitsWhole) {
    const std::unique_ptr<QLabel> label(Styling::label(QStringLiteral("x"), TextRole::bodyMedium, nullptr));
    label->ensurePolished();
    const QFontMetrics metrics = label->fontMetrics();
    LineFit fit(label->font());
    const QStringList texts{
        QStringLiteral(u"كوكر 12: 07:22 ← 07:25 (3 د) عطل كهرباء"),
        QStringLiteral(u"كوكر 1 · عادي · 07:00 ← 08:40"),
        QStringLiteral(u"صافي 1س 37د · بدأها سامي · متعارضة — تنتظر المراجعة"),
        QStringLiteral(u"K1  ·  x"),
        QStringLiteral(u"عدد التشغيلات: 2400 · ⚠ تشغيلة متعارضة تنتظر المراجعة"),
        QString(),
    };
    for (const QString& text : texts) {
        const int whole = metrics.horizontalAdvance(text);
        for (int room = std::max(0, whole - 40); room <= whole + 40; ++room) {
            if (fit.surelyFits(text, room)) {
                EXPECT_LE(whole, room) << text.toStdString() << " in " << room;
            }
        }
        EXPECT_TRUE(fit.surelyFits(text, whole + 40)) << text.toStdString();
        if (whole > 0) {
            EXPECT_FALSE(fit.surelyFits(text, whole - 1)) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace tarvesk
