/*
 * Feeds short receipt texts to the static functions of ReceiptParser, one field per test (amount,
 * currency, reference, purpose, parties), and ends with a whole receipt through parse. The field
 * tests walk a local table of texts and expected results. The rows share no state, and a row that
 * fails prints its text while the rest still run. An amount that is not found is an empty
 * optional; a missing reference, purpose or party is an empty string.
 */
#include "receipt_ocr/receipt_parser.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvesk {
namespace {

struct AmountCase {
    QString text;
    // Holds nullopt where no amount may come back; a result of 0.0 would fail such a row.
    std::optional<double> expected;
};

// extractAmount searches free text, so these rows also fix what it must pass over: masked digits,
// a bare eight-digit reference and a badly grouped number such as 1,234,5 give none.
TEST(ReceiptParserAmount, ReadsTheAmountOfReceipts) {
    const AmountCase cases[] = {
        {QStringLiteral(u"Amount: 1,250.00 EGP"), 1250.0},
        {QStringLiteral(u"المبلغ\n٥٠٠ جنيه"), 500.0},
        // Total minus fee; the fee written with the letter alef counts as one pound.
        {QStringLiteral(u"الإجمالي 1,005.00\nالرسوم 5.00"), 1000.0},
        {QStringLiteral(u"الإجمالي 1,005.00\nرسوم ا جنيه"), 1004.0},
        // A keyword amount larger than the transfer wins, a smaller one does not.
        {QStringLiteral(u"الإجمالي 1,005.00\nالرسوم 5.00\nAmount 1200"), 1200.0},
        {QStringLiteral(u"الإجمالي 1,005.00\nالرسوم 5.00\nAmount 900"), 1000.0},
        // Capital O read for zeros, mended over two rounds.
        {QStringLiteral(u"Total 1OO.5O EGP"), 100.5},
        // An O after an Arabic-Indic digit is a zero too: digits are normalised before the mending.
        {QStringLiteral(u"المبلغ ٥O جنيه"), 50.0},
        {QStringLiteral(u"****1234 EGP"), std::nullopt},
        // A number with three digits after its point is no amount, nor are those three digits.
        {QStringLiteral(u"المبلغ ٢٩٫٩٢٩ جنيه"), std::nullopt},
        {QStringLiteral(u"Total 29.929 EGP"), std::nullopt},
        {QStringLiteral(u"Total L.E.500"), 500.0},
        {QStringLiteral(u"1,234,5"), std::nullopt},
        {QStringLiteral(u"250.00\n12.50"), 250.0},
        {QStringLiteral(u"Reference 20240101"), std::nullopt},
        {QString(), std::nullopt},
    };
    // The comparison is exact, with no tolerance. The expected values, such as 100.5, have exact
    // binary forms; a new row with a fraction like 0.10 may differ in the last bit after a fee is
    // subtracted.
    for (const AmountCase& c : cases)
        EXPECT_EQ(ReceiptParser::extractAmount(c.text), c.expected) << c.text.toStdString();
}

// parseAmount takes the whole text as one number. A lone comma is read by the digits after it: one
// digit makes it a decimal point (12,5 is 12.5), three make it a group mark (1,234 is 1234).
// Spaces are dropped, and 1e5 is refused although a general number parser would read 100000.
TEST(ReceiptParserAmount, ParsesTypedAmounts) {
    const AmountCase cases[] = {
        {QStringLiteral(u"12,5"), 12.5},
        {QStringLiteral(u"1,234"), 1234.0},
        {QStringLiteral(u"1,234.50"), 1234.5},
        {QStringLiteral(u"١٬٢٣٤٫٥"), 1234.5},
        {QStringLiteral(u" 1 500 "), 1500.0},
        // Mixed separators with the comma last cannot be read: none rather than 1.2345.
        {QStringLiteral(u"1.234,5"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(u"abc"), std::nullopt},
        {QStringLiteral(u"1e5"), std::nullopt},
    };
    for (const AmountCase& c : cases) EXPECT_EQ(ReceiptParser::parseAmount(c.text), c.expected) << c.text.toStdString();
}

// Text that names no currency gives EGP. The codes match in any case, so "eur" is EUR, yet they
// must stand alone: Nassar contains "sar" and busdriver "usd".
TEST(ReceiptParserCurrency, FirstRuleWinsAndCodesAreWholeWords) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral(u"Amount: 1,250.00 EGP"), QStringLiteral("EGP")},
        {QStringLiteral(u"10 $ و 20 ريال"), QStringLiteral("USD")},
        {QStringLiteral(u"Total 12 eur"), QStringLiteral("EUR")},
        {QStringLiteral(u"المبلغ 100 ريال"), QStringLiteral("SAR")},
        // A party named Nassar, Europe or Busdriver says nothing about the currency.
        {QStringLiteral(u"To: Ahmed Nassar\nAmount 100"), QStringLiteral("EGP")},
        {QStringLiteral(u"Europe Travel 100"), QStringLiteral("EGP")},
        {QStringLiteral(u"busdriver 100"), QStringLiteral("EGP")},
        {QStringLiteral(u"US$ 5"), QStringLiteral("USD")},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiptParser::detectCurrency(c.text), c.expected) << c.text.toStdString();
}

// The value may stand on the keyword's line or on the next, and Arabic-Indic digits come back as
// European ones. Without a keyword a long run of digits serves: 14 digits alone are taken, the 11
// on the Mobile line are not, and the 12 on an account line are passed over for the 14 below.
TEST(ReceiptParserReference, KeywordThenLongDigits) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral(u"Reference No: FT24A9931\nDate 2024-05-01"), QStringLiteral("FT24A9931")},
        {QStringLiteral(u"الرقم المرجعي\n١٢٣٤٥٦٧٨٩"), QStringLiteral("123456789")},
        // The line after the keyword is not taken when it is an account line.
        {QStringLiteral(u"Ref\nAccount 12345678"), QString()},
        {QStringLiteral(u"Mobile 01012345678"), QString()},
        {QStringLiteral(u"01012345678901"), QStringLiteral("01012345678901")},
        {QStringLiteral(u"Account 123456789012\n98765432109876"), QStringLiteral("98765432109876")},
        {QStringLiteral(u"nothing here"), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiptParser::extractReference(c.text), c.expected) << c.text.toStdString();
}

// A following line counts as the purpose up to 60 characters; at 61 it is dropped whole, not cut
// short. A line that starts another field, such as the amount, is not taken either.
TEST(ReceiptParserPurpose, LabelOrTheLineAfterIt) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral(u"الغرض:\nإيجار"), QStringLiteral(u"إيجار")},
        {QStringLiteral(u"الغرض:\n") + QString(61, u'ب'), QString()},
        {QStringLiteral(u"الغرض:\n") + QString(60, u'ب'), QString(60, u'ب')},
        {QStringLiteral(u"Purpose: Rent May"), QStringLiteral("Rent May")},
        {QStringLiteral(u"سبب التحويل\nالتزامات"), QString()},
        {QStringLiteral(u"الغرض\nالمبلغ 500"), QString()},
        {QStringLiteral(u"الغرض"), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiptParser::extractPurpose(c.text), c.expected) << c.text.toStdString();
}

// A phone number under the recipient's name is joined to it with " · ", but an account number
// under a heading is not taken for a name.
TEST(ReceiptParserParties, SectionsLabelsAndHandles) {
    const struct {
        QString text;
        QString recipient;
        QString sender;
    } cases[] = {
        {QStringLiteral(u"From: SHOP ONE\nTo: shop.one@wallet"), QStringLiteral("shop.one@wallet"),
         QStringLiteral("SHOP ONE")},
        {QStringLiteral(u"تفاصيل المرسل\nالاسم: أحمد علي\nتفاصيل المستفيد\nرقم الحساب 1234"), QString(),
         QStringLiteral(u"أحمد علي")},
        {QStringLiteral(u"من\nمحمد حسن\nانستا باي\nإلى\nشركة النور\n01012345678\nالتاريخ 2024-05-01"),
         QStringLiteral(u"شركة النور · 01012345678"), QStringLiteral(u"محمد حسن")},
        {QStringLiteral(u"ahmed@instapay\nAHMED M***D\nstatus done"), QStringLiteral("AHMED M***D"),
         QStringLiteral("ahmed@instapay")},
        {QStringLiteral(u"nothing"), QString(), QString()},
        // Headings with more on their line than the heading itself.
        {QStringLiteral(u"تفاصيل المرسل:\nأحمد علي\nتفاصيل المستفيد:\nالاسم: شركة النور"),
         QStringLiteral(u"شركة النور"), QStringLiteral(u"أحمد علي")},
        {QStringLiteral(u"Sender Details - Bank\nName: JOHN SMITH\nBeneficiary Details - Wallet\nName: ACME LTD"),
         QStringLiteral("ACME LTD"), QStringLiteral("JOHN SMITH")},
        {QStringLiteral(u"بيانات المرسل والحساب\nمحمد حسن\nرقم الحساب 1234"), QString(), QStringLiteral(u"محمد حسن")},
        // A heading is only a heading at the start of its line.
        {QStringLiteral(u"راجع تفاصيل المرسل\nمحمد حسن"), QString(), QString()},
    };
    // Both sides are compared in each row, so a name put on the wrong side fails even where the
    // other is expected empty.
    for (const auto& c : cases) {
        const ReceiptParties parties = ReceiptParser::extractParties(c.text);
        EXPECT_EQ(parties.recipient, c.recipient) << c.text.toStdString();
        EXPECT_EQ(parties.sender, c.sender) << c.text.toStdString();
    }
}

TEST(ReceiptParser, ParsesAWholeReceipt) {
    const QString text = QStringLiteral(
        u"  تحويل لحظي\nالمبلغ  ١٬٢٥٠٫٠٠ جنيه\nالتاريخ  ٠٥/٠٣/٢٠٢٥\nالرقم المرجعي  FT2506400123\nالغرض: إيجار\n");
    const ReceiptDraft draft = ReceiptParser::parse(text, QStringLiteral("/tmp/r.jpg"));
    EXPECT_EQ(draft.amount, 1250.0);
    EXPECT_EQ(draft.currency, QStringLiteral("EGP"));
    // The day comes first: ٠٥/٠٣/٢٠٢٥ is 5 March, not 3 May.
    EXPECT_EQ(draft.date, QDate(2025, 3, 5));
    EXPECT_EQ(draft.referenceNo, QStringLiteral("FT2506400123"));
    // The purpose line ends up in the draft's category.
    EXPECT_EQ(draft.category, QStringLiteral(u"إيجار"));
    // Only the outer white space goes; the doubled spaces and Arabic-Indic digits inside stay as
    // read.
    EXPECT_EQ(draft.rawText, text.trimmed());
    EXPECT_EQ(draft.source, ReceiptSource::printedOcr);
    EXPECT_EQ(draft.imagePath, QStringLiteral("/tmp/r.jpg"));
    EXPECT_FALSE(draft.imageId.has_value());
}

}  // namespace
}  // namespace tarvesk
