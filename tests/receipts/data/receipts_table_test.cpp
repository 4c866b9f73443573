/*
 * Checks the texts of a receipts export: currencyLabel turns a currency code into its Arabic
 * label, and receiptsTable lays the receipts out as one row of cells each, with notes for the
 * count and the totals. The totals are passed in by the caller, one per currency.
 */
#include "receipts/data/receipts_table.h"

#include "base/core/models/currency_label.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(CurrencyLabelTest, KnownCodesInAnyCaseOthersUnchanged) {
    // aed has no label here, so it comes back as given, lower case included.
    const QList<std::pair<QString, QString>> cases{
        {"EGP", u"ج.م"_s}, {"usd", u"دولار"_s}, {"Eur", u"يورو"_s}, {"SAR", u"ريال"_s}, {"aed", "aed"}};
    for (const auto& [code, label] : cases) EXPECT_EQ(currencyLabel(code), label) << code.toStdString();
}

TEST(ReceiptsTableTest, OneRowPerReceiptACountAndATotalPerCurrency) {
    ExpenseReceipt a = ExpenseReceipt::create(1250.5, "EGP", QDate(2026, 3, 5), "R-1", u"وقود"_s, "", u"محطة"_s,
                                              std::nullopt, "", ReceiptSource::handwrittenAi);
    ExpenseReceipt b =
        ExpenseReceipt::create(20, "USD", QDate(2026, 3, 6), "", "", "", "", std::nullopt, "", ReceiptSource::imported);
    const ExportTable table =
        receiptsTable({a, b}, QDate(2026, 3, 1), QDate(2026, 3, 31), {{"EGP", 1250.5}, {"USD", 20}});
    EXPECT_EQ(table.sheetName, u"الإيصالات"_s);
    EXPECT_EQ(table.headers.size(), 8);
    ASSERT_EQ(table.rows.size(), 2);
    const QList<ExportCell>& first = table.rows.first();
    EXPECT_EQ(first[0].date, QDate(2026, 3, 5));
    EXPECT_FALSE(first[0].bold);
    // The cell holds the amount as text with grouping and two decimals, while the whole total of
    // 20 appears in the notes without decimals.
    EXPECT_EQ(first[1].text, "1,250.50");
    EXPECT_TRUE(first[1].bold);
    EXPECT_EQ(first[2].text, u"ج.م"_s);
    EXPECT_EQ(first[5].text, u"محطة"_s);
    EXPECT_EQ(first[7].text, u"ذكاء اصطناعي"_s);
    EXPECT_EQ(table.rows[1][3].text, "");
    EXPECT_EQ(table.rows[1][7].text, u"استيراد"_s);
    EXPECT_EQ(table.notes, QStringList({u"عدد الإيصالات: 2"_s, u"الإجمالي: 1,250.50 ج.م"_s, u"الإجمالي: 20 دولار"_s}));

    const ExportTable empty = receiptsTable({}, QDate(2026, 3, 1), QDate(2026, 3, 31), {});
    EXPECT_TRUE(empty.rows.isEmpty());
    // Without receipts the count line remains and says 0, and with no totals passed in there is no
    // total line.
    EXPECT_EQ(empty.notes, QStringList({u"عدد الإيصالات: 0"_s}));
}

}  // namespace
}  // namespace tarvesk
