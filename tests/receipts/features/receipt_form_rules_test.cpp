/*
 * Checks the form's rules as plain functions, without a dialog or a database: which mode opens,
 * what the amount field starts with, which match counts as a duplicate and which chips are
 * offered.
 */
#include "receipts/features/receipts/receipt_form_rules.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(ReceiptFormRules, ModeFollowsTheExistingReceiptThenTheSource) {
    ReceiptDraft read;
    read.source = ReceiptSource::printedOcr;
    // An existing receipt wins over the draft's source, so the same draft gives edit here and
    // extracted below.
    EXPECT_EQ(receiptFormMode(read, true), ReceiptFormMode::edit);
    EXPECT_EQ(receiptFormMode(read, false), ReceiptFormMode::extracted);
    EXPECT_EQ(receiptFormMode(ReceiptDraft{}, false), ReceiptFormMode::fresh);
    EXPECT_EQ(receiptFormTitle(ReceiptFormMode::extracted), QStringLiteral(u"مراجعة البيانات المستخرجة"));
}

TEST(ReceiptFormRules, InitialAmountText) {
    // Missing, zero and negative amounts start as an empty field, and ten million is written out
    // in full, never with an exponent.
    const struct {
        std::optional<double> amount;
        QString text;
    } cases[] = {
        {std::nullopt, QString()}, {0.0, QString()}, {-5.0, QString()}, {1500.0, QStringLiteral("1500")},
        {12.75, QStringLiteral("12.75")}, {0.1, QStringLiteral("0.1")}, {1e7, QStringLiteral("10000000")},
    };
    // A missing amount is printed as -1 when a case fails.
    for (const auto& c : cases) EXPECT_EQ(initialAmountText(c.amount), c.text) << c.amount.value_or(-1);
}

TEST(ReceiptFormRules, TheEditedReceiptIsNotItsOwnDuplicate) {
    ExpenseReceipt found;
    found.id = QStringLiteral("r1");
    EXPECT_FALSE(isOtherReceipt(found, QStringLiteral("r1")));
    EXPECT_TRUE(isOtherReceipt(found, QStringLiteral("r2")));
    EXPECT_TRUE(isOtherReceipt(found, std::nullopt));  // a new receipt: any match counts
    EXPECT_FALSE(isOtherReceipt(std::nullopt, std::nullopt));
}

TEST(ReceiptFormRules, CategoryChipsPutTheUsedFirstAndKeepSix) {
    EXPECT_EQ(categoryChips({QStringLiteral(u"نقل"), QStringLiteral(u"إيجار")}),
              (QStringList{QStringLiteral(u"نقل"), QStringLiteral(u"إيجار"), QStringLiteral(u"خامات"),
                           QStringLiteral(u"صيانة"), QStringLiteral(u"رواتب"), QStringLiteral(u"كهرباء")}));
    // With nothing used the six usual categories fill the row; above, two used ones push the last
    // two out.
    EXPECT_EQ(categoryChips({}).size(), 6);
    EXPECT_EQ(categoryChips({}).last(), QStringLiteral(u"أخرى"));
}

}  // namespace
}  // namespace tarvesk
