/*
 * Shows lists of receipts in the footer and reads back its figures: the count first, then one
 * total for each currency. Pictures are also saved at a wide and a narrow size.
 */
#include "receipts/features/receipts/receipts_footer.h"

#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace tarvesk {
namespace {

QStringList figuresOf(const QWidget& footer) {
    QStringList figures;
    // Hidden labels are passed over. isVisibleTo asks about the footer alone, so this works before
    // the page is shown.
    for (const QLabel* label : footer.findChildren<QLabel*>(QStringLiteral("FooterFigure")))
        if (label->isVisibleTo(&footer)) figures << label->text();
    return figures;
}

TEST(ReceiptsFooter, CountsAndTotalsAndWrapsWhenNarrow) {
    test::useAppTheme();
    const auto receipt = [](double amount, const char* currency) {
        ExpenseReceipt r;
        r.amount = amount;
        r.currency = QString::fromLatin1(currency);
        return r;
    };
    test::Page page;
    auto* footer = new ReceiptsFooter(&page);
    page.box()->addWidget(footer);
    page.box()->addStretch();

    footer->show({});
    EXPECT_EQ(figuresOf(*footer), QStringList{QStringLiteral("0")});

    footer->show({receipt(1250.5, "EGP"), receipt(300, "SAR"), receipt(99.5, "EGP")});
    page.showAndSave({900, 120}, QStringLiteral("receipts/footer-wide.png"));
    // Pounds come to 1250.5 + 99.5 = 1350, printed without decimals, ahead of the riyals because
    // they occur first.
    EXPECT_EQ(figuresOf(*footer), (QStringList{QStringLiteral("3"), QStringLiteral("1,350"), QStringLiteral("300")}));
    page.showAndSave({260, 180}, QStringLiteral("receipts/footer-narrow.png"));
}

}  // namespace
}  // namespace tarvesk
