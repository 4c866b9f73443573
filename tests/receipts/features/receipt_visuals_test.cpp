/*
 * Checks how receipts are put into words and icons: an amount with its currency, the footer's
 * count and totals, and the mark showing where a photo's upload stands. The first two are plain
 * functions called with values. The icon is driven through a ProviderContainer whose
 * waitingUploadsProvider is replaced by a fixed map, so the statuses are known in advance.
 */
#include "receipts/features/receipts/receipt_visuals.h"

#include "base/core/state/provider_container.h"
#include "receipts/providers/receipt_providers.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvesk {
namespace {

TEST(ReceiptVisuals, MoneyLabel) {
    EXPECT_EQ(moneyLabel(1250.5, QStringLiteral("EGP")), QStringLiteral(u"1,250.50 ج.م"));
    // A whole amount loses its decimals, while 1250.5 above keeps two. A code without a label of
    // its own, like the lower-case aed below, is printed as it came.
    EXPECT_EQ(moneyLabel(300, QStringLiteral("SAR")), QStringLiteral(u"300 ريال"));
    EXPECT_EQ(moneyLabel(5, QStringLiteral("aed")), QStringLiteral(u"5 aed"));
}

TEST(ReceiptVisuals, FooterCountsAndTotalsPerCurrency) {
    EXPECT_EQ(footerTexts({}), QStringList{QStringLiteral(u"عدد الإيصالات: 0")});
    const auto receipt = [](double amount, const char* currency) {
        ExpenseReceipt r;
        r.amount = amount;
        r.currency = QString::fromLatin1(currency);
        return r;
    };
    // 0.1 + 0.2 summed in hundredths is 0.30 exactly; dollars come first as they occur first.
    const QList<ExpenseReceipt> receipts{receipt(10, "USD"), receipt(0.1, "EGP"), receipt(0.2, "EGP"),
                                         receipt(1000.125, "USD")};
    // In dollars 10 + 1000.125 is 1010.125, and the half hundredth goes up to give 1,010.13.
    EXPECT_EQ(footerTexts(receipts),
              (QStringList{QStringLiteral(u"عدد الإيصالات: 4"), QStringLiteral(u"إجمالي دولار: 1,010.13"),
                           QStringLiteral(u"إجمالي ج.م: 0.30")}));
}

TEST(ReceiptVisuals, UploadStatusIconFollowsTheWaitingUploads) {
    test::useAppTheme();
    const QMap<QString, UploadStatus> waiting{{QStringLiteral("a"), UploadStatus::local},
                                              {QStringLiteral("b"), UploadStatus::failed},
                                              {QStringLiteral("c"), UploadStatus::uploading}};
    ProviderContainer container(QList<Override>{waitingUploadsProvider.overrideWithValue(waiting)});
    // Declared after the container, so it is destroyed first and takes its child icons along while
    // the container they were given still exists.
    QWidget page;
    const struct {
        std::optional<QString> imageId;
        std::optional<UploadStatus> status;
        QString tooltip;
    } cases[] = {
        {QStringLiteral("a"), UploadStatus::local, QStringLiteral(u"الصورة بانتظار الرفع")},
        {QStringLiteral("b"), UploadStatus::failed, QStringLiteral(u"تعذر رفع الصورة — ستُعاد المحاولة")},
        {QStringLiteral("c"), UploadStatus::uploading, QStringLiteral(u"جاري رفع الصورة")},
        // Not in the map: its row may not have arrived here yet, so it counts as uploaded.
        {QStringLiteral("elsewhere"), UploadStatus::uploaded, QStringLiteral(u"الصورة مرفوعة")},
        {QString(), std::nullopt, QString()},
        {std::nullopt, std::nullopt, QString()},
    };
    QList<UploadStatusIcon*> icons;
    for (const auto& c : cases) icons << new UploadStatusIcon(container, c.imageId, 16, &page);
    // isVisible is false for a child of a window that is not shown, so the page must be up before
    // the checks below.
    page.show();
    ASSERT_TRUE(test::spinUntil([&] { return icons.first()->status().has_value(); }));
    for (qsizetype i = 0; i < icons.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(icons[i]->status(), c.status) << i;
        EXPECT_EQ(icons[i]->toolTip(), c.tooltip) << i;
        EXPECT_EQ(icons[i]->isVisible(), c.status.has_value()) << i;
    }
}

}  // namespace
}  // namespace tarvesk
