/*
 * Checks how a Card reacts to mouse and keyboard, and which colours it paints. The click test
 * keeps one running count through a signal spy, so each step builds on the ones before it and
 * their order matters. The paint test samples single pixels of a card of known size, and the last
 * test saves a picture of the card styles.
 */
#include "base/features/widgets/card.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

class CardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
};

// The text wraps, so a long one makes the card taller instead of wider. The title and text are
// placed in the card's body layout.
Card* textCard(QWidget* parent, const QString& title, const QString& text) {
    auto* card = new Card(parent);
    card->body()->addWidget(Styling::label(title, TextRole::titleMedium, card));
    auto* body = Styling::label(text, TextRole::bodyMedium, card);
    body->setWordWrap(true);
    card->body()->addWidget(body);
    return card;
}

TEST_F(CardTest, AClickableCardClicksOnATapInsideAndOnTheKeyboardOnly) {
    QWidget page;
    auto* card = textCard(&page, QStringLiteral(u"اليوم"), QStringLiteral(u"لا توجد عربيات بعد"));
    auto* column = new QVBoxLayout(&page);
    column->addWidget(card);
    page.resize(360, 200);
    page.show();
    // The spy never resets, so the expected totals run 0, 1, 1, 3 and 3 through the test.
    QSignalSpy clicks(card, &Card::clicked);

    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0) << "a card is not clickable unless asked";

    card->setClickable(true);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    // Pressed inside, released outside: no click, as with any button.
    QTest::mousePress(card, Qt::LeftButton, {}, card->rect().center());
    // The release point lies 20 pixels beyond the card's bottom right corner in both directions,
    // so it is clearly outside.
    QTest::mouseRelease(card, Qt::LeftButton, {}, card->rect().bottomRight() + QPoint(20, 20));
    EXPECT_EQ(clicks.count(), 1);

    // Key events act on the focused card, and Space and Return each add one click, from 1 to 3.
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 3);

    // The card is still set as clickable here, so being disabled must be enough to stop the click.
    card->setEnabled(false);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 3) << "a disabled card does not click";
}

TEST_F(CardTest, PaintsTheSurfaceWithTheHairlineOrItsOwnOutline) {
    const SignalColors colors = SignalColors::of(nullptr);
    Card card;
    card.resize(200, 120);
    card.show();
    const QImage plain = card.grab().toImage();
    // The centre of a 200 by 120 card, away from the border and free of any content.
    EXPECT_EQ(plain.pixelColor(100, 60), card.palette().color(QPalette::Base));
    // The middle of the top row: it lies on the one pixel border and far from the rounded corners,
    // where smoothing would blend the colour.
    EXPECT_EQ(plain.pixelColor(100, 0), colors.hairline);
    EXPECT_NE(plain.pixelColor(1, 1), card.palette().color(QPalette::Base)) << "the corners are rounded off";

    card.setOutline(colors.danger.color, 2);
    card.setBackground(colors.danger.soft);
    const QImage alert = card.grab().toImage();
    // A 2 pixel outline covers rows 0 and 1. Row 1 is sampled because a line of 1 pixel would
    // leave it in the background colour.
    EXPECT_EQ(alert.pixelColor(100, 1), colors.danger.color);
    EXPECT_EQ(alert.pixelColor(100, 60), colors.danger.soft);
}

TEST_F(CardTest, Screenshot) {
    const SignalColors colors = SignalColors::of(nullptr);
    test::Page page;
    QBoxLayout* column = page.box();
    column->addWidget(textCard(&page, QStringLiteral(u"الإيصالات"),
                               QStringLiteral(u"بطاقة عادية: لون السطح وحد رفيع وزوايا مستديرة.")));
    auto* clickable = textCard(&page, QStringLiteral(u"التوريد"), QStringLiteral(u"بطاقة تُفتح بالضغط عليها."));
    clickable->setClickable(true);
    column->addWidget(clickable);
    auto* today = textCard(&page, QStringLiteral(u"الخميس"), QStringLiteral(u"يوم اليوم: حد بلون التمييز."));
    // Only the outline is replaced here, so this card keeps the normal surface, while the last one
    // changes both its background and its outline.
    today->setOutline(colors.accent, 2);
    column->addWidget(today);
    auto* recovery = textCard(&page, QStringLiteral(u"أُعيد إنشاء البيانات على هذا الهاتف"),
                              QStringLiteral(u"بطاقة بخلفية التنبيه وحد بلون الخطر."));
    recovery->setBackground(colors.danger.soft);
    recovery->setOutline(colors.danger.color, 2);
    column->addWidget(recovery);
    column->addStretch();
    page.showAndSave({420, 560}, QStringLiteral("widgets/card.png"));
}

}  // namespace
}  // namespace tarvesk
