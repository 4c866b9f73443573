/*
 * Checks how receipt files become drafts and warnings, from whole files down to single cells.
 * Fixture files go through ReceiptFileReader::read, and expectDrafts compares the resulting drafts
 * field by field. The finer rules are tested by calling column, cellAmount, currencyOf, fromTables
 * and fromPdfPages directly on hand-made input. Warnings are compared as exact Arabic text, sheet
 * name and row number included, so rewording a message in the reader means changing it here too.
 * The tests share no state, but the fixtures are found only when TARVESK_SOURCE_DIR points at the
 * source tree.
 */
#include "receipts/data/receipt_file_reader.h"

#include "base/data/services/import_file_exception.h"
#include "tests/support/async.h"
#include "tests/support/pdf_bytes.h"

#include <gtest/gtest.h>
#include <QFile>

#include <optional>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Made by other programs (openpyxl, LibreOffice, reportlab): fixtures/make_receipt_files.py.
QByteArray fixture(const QString& name) {
    // With the variable unset the path begins at "/tests", so the open fails. That is recorded as
    // a test failure and empty bytes are returned, because ASSERT_TRUE can only be used in a
    // function returning void.
    QFile file(qEnvironmentVariable("TARVESK_SOURCE_DIR") + QStringLiteral("/tests/receipts/data/fixtures/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The name goes in along with the bytes because the reader uses both to tell a PDF from a
// workbook.
ReceiptImport readFixture(const QString& name) { return test::await(ReceiptFileReader::read({name, fixture(name)})); }

// The last three fields default to empty, so a case can stop after the reference. An empty QString
// equals a null one, so the comparison doesn't tell "no value" from "empty value".
struct Expected {
    double amount;
    QString currency;
    QDate date;
    QString reference;
    QString category = {};
    QString sender = {};
    QString recipient = {};
};

// Order counts: draft i is compared with expected i. A wrong size ends only this function, not the
// calling test, so a caller that goes on to use the drafts must check them itself.
void expectDrafts(const QList<ReceiptDraft>& drafts, const QList<Expected>& expected) {
    ASSERT_EQ(drafts.size(), expected.size());
    for (qsizetype i = 0; i < drafts.size(); ++i) {
        SCOPED_TRACE(i);
        const ReceiptDraft& d = drafts.at(i);
        const Expected& e = expected.at(i);
        // Exact comparison of doubles works because the amounts used are whole or end in .5 or
        // .75, which binary fractions hold exactly. An amount such as 0.1 could fail here if the
        // reader computed it another way.
        EXPECT_EQ(d.amount, e.amount);
        EXPECT_EQ(d.currency, e.currency);
        EXPECT_EQ(d.date, e.date);
        EXPECT_EQ(d.referenceNo, e.reference);
        EXPECT_EQ(d.category, e.category);
        EXPECT_EQ(d.sender, e.sender);
        EXPECT_EQ(d.recipient, e.recipient);
        EXPECT_EQ(d.source, ReceiptSource::imported);
        EXPECT_FALSE(d.hasPhoto());
    }
}

TEST(ReceiptFileReaderTest, AnOpenpyxlWorkbookWithHeadersInTheFirstAndTheTenthRow) {
    const ReceiptImport got = readFixture("receipts-openpyxl.xlsx");
    // Both tables feed one list, sheet after sheet: three drafts from under the Arabic headers,
    // then three from under the English ones.
    expectDrafts(got.drafts,
                 {
                     // Arabic headers in row 1: words ("المبلغ (ج.م)"), a phrase ("رقم المرجع البنكي").
                     {1500, "EGP", QDate(2026, 3, 1), "REF-1001", u"إيجار"_s, u"الخزينة"_s, u"شركة النور"_s},
                     {250.5, "EGP", QDate(2026, 3, 2), "REF-1002", u"كهرباء"_s},
                     {99, "EGP", QDate(2026, 3, 6), ""},  // a number cell, the time of day dropped
                                                          // English headers under a title, in row 10.
                     {1500, "EGP", QDate(2026, 3, 10), "TX-1", "Office supplies", "Ahmed", "Stationery Co"},
                     {25, "USD", QDate(2026, 3, 12), "TX-2", "Software", "", "Vendor"},
                     {320.75, "EGP", QDate(2026, 3, 14), "TX-3", "Fuel"},
                 });
    // The empty sheet says nothing; the hyphen and the missing amount are passed over in silence.
    EXPECT_EQ(got.warnings, QStringList({u"الورقة \"تحويلات\" صف 4: تاريخ غير مفهوم."_s,
                                         u"الورقة \"Late\": لا يوجد صف عناوين فيه التاريخ والمبلغ."_s}));
}

TEST(ReceiptFileReaderTest, AnOfficeWorkbookMadeFromCsvWithDateAndNumberCells) {
    const ReceiptImport got = readFixture("receipts-office.xlsx");
    expectDrafts(got.drafts, {
                                 {1200, "USD", QDate(2026, 3, 20), "OP-1", "", "Ali", "Shop"},
                                 {450.5, "SAR", QDate(2026, 3, 21), "OP-2", "", "Ali", "Hotel"},
                                 {80, "EGP", QDate(2026, 3, 22), "OP-3", "", "", "Cafe"},
                                 {300, "EGP", QDate(2026, 3, 23), "OP-4"},  // Arabic digits in text cells
                             });
    // The joined warnings are printed on failure, since isEmpty alone would not show what was
    // reported.
    EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join('\n').toStdString();
}

TEST(ReceiptFileReaderTest, PdfPagesGiveOneDraftEachAndAWarningForAPageWithoutAmount) {
    struct Case {
        const char* file;
        Expected draft;
        QString warning;
    };
    const Case cases[] = {
        // English, page 2 blank, page 3 without amount.
        {"receipts-reportlab.pdf",
         {1250, "EGP", QDate(2026, 3, 8), "123456789", "", "SHOP ONE", "shop.one@wallet"},
         u"صفحة 3: لم يُعثر على مبلغ."_s},
        // Arabic, right to left, page 2 without amount.
        {"receipts-office.pdf",
         {750, "EGP", QDate(2026, 3, 5), "99887766", u"إيجار"_s},
         u"صفحة 2: لم يُعثر على مبلغ."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ReceiptImport got = readFixture(c.file);
        expectDrafts(got.drafts, {c.draft});
        // In the first file the blank page 2 gives no warning but still counts as a page, so the
        // single warning names page 3.
        EXPECT_EQ(got.warnings, QStringList{c.warning});
        // expectDrafts returns normally to this loop even when its size check fails, so the list
        // may still be empty here and first() would be invalid.
        ASSERT_FALSE(got.drafts.isEmpty());
        EXPECT_FALSE(got.drafts.first().rawText.isEmpty());
    }
}

// Either sign is enough for a PDF: the extension, in whatever letter case, or the bytes.
// "RECEIPT.PDF" holding a workbook is therefore refused as a bad PDF, while PDF bytes named
// "statement.xlsx" are read as a PDF. The other cases are tried as a workbook, even without an
// extension.
TEST(ReceiptFileReaderTest, TheFileKindComesFromTheNameOrTheBytesAndReadersRefusalsPassThrough) {
    const QByteArray pdf = fixture("receipts-reportlab.pdf");
    const QByteArray workbook = fixture("receipts-office.xlsx");
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> refusal;  // none: read
        qsizetype drafts = 0;
    };
    const Case cases[] = {
        {"RECEIPT.PDF", workbook, ImportFileException::badPdf().message()},  // the name decides
        {"statement.xlsx", pdf, std::nullopt, 1},                            // so do the bytes
        {"statement", workbook, std::nullopt, 4},
        {"statement.xlsx", "not a workbook", ImportFileException::badSpreadsheet().message()},
        {"scan.pdf", test::pdfFromObjects({}), ImportFileException::scannedPdf().message()},  // no text
    };
    // Both outcomes are checked against refusal. A read that succeeds where a refusal was expected
    // fails on has_value, and an exception where none was expected fails because its message is
    // compared with an empty optional.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const ReceiptImport got = test::await(ReceiptFileReader::read({c.name, c.bytes}));
            EXPECT_FALSE(c.refusal.has_value());
            EXPECT_EQ(got.drafts.size(), c.drafts);
        } catch (const ImportFileException& e) {
            EXPECT_EQ(std::optional(e.message()), c.refusal);
        }
    }
}

// The result is an index into headers, or -1 when nothing matches. An exact match is sought across
// all headers before single words count: in {"Amount due", "AMOUNT"} the word "amount" already
// occurs at 0, yet the answer is 1. In {"Amounts", "total value"} the first header has no matching
// word, so "value" gives 1.
TEST(ReceiptFileReaderTest, AColumnIsTheExactHeaderElseAWordOrAPhraseOfOne) {
    const QStringList amount{"amount", "value"};
    const QStringList reference{u"رقم المرجع"_s, "ref"};
    struct Case {
        QStringList headers;
        QStringList names;
        int column;
    };
    const Case cases[] = {
        {{"Date", " Amount (EGP) "}, amount, 1},
        {{"Amount due", "AMOUNT"}, amount, 1},  // an exact header wins over an earlier word
        {{"Debit/Value-Date"}, amount, 0},      // slash and hyphen split words
        {{"Amounts", "total value"}, amount, 1},
        {{"Amounts", "prevalue"}, amount, -1},  // words, not parts of words
        {{u"رقم المرجع البنكي"_s}, reference, 0},
        {{u"المرجع رقم"_s, "Ref."}, reference, -1},  // a phrase in its order; "ref." is not the word "ref"
        {{"Ref (bank)"}, reference, 0},
        {{}, amount, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.join('|').toStdString());
        EXPECT_EQ(ReceiptFileReader::column(c.headers, c.names), c.column);
    }
}

// Amount and currency are read separately from the same text. A comma before three digits groups
// thousands, so "1,500" is 1500, while in "12,5" it is the decimal sign and gives 12.5. Text
// without digits gives no amount rather than zero, and text naming no currency gives "EGP", even
// when it is empty.
TEST(ReceiptFileReaderTest, AmountCellsAndTheirCurrency) {
    struct Case {
        QString text;
        std::optional<double> amount;
        QString currency;
    };
    const Case cases[] = {
        {"1,500 EGP", 1500, "EGP"},
        {"$25", 25, "USD"},
        {"us$ 10", 10, "USD"},
        {u"١٬٥٠٠ ج.م"_s, 1500, "EGP"},
        // The point of "ج.م" is not part of the number.
        {u"250.50 ج.م"_s, 250.5, "EGP"},
        {u"12,5 ج.م"_s, 12.5, "EGP"},
        {u"ج.م 1,234.5"_s, 1234.5, "EGP"},
        {".5", 0.5, "EGP"},
        {u"٣٠٠ ريال"_s, 300, "SAR"},
        {u"20 يورو"_s, 20, "EUR"},
        {u"5 دولار و ريال"_s, 5, "USD"},  // the first rule wins
        {"-", std::nullopt, "EGP"},
        {u"ج.م"_s, std::nullopt, "EGP"},
        {"", std::nullopt, "EGP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ReceiptFileReader::cellAmount(c.text), c.amount);
        EXPECT_EQ(ReceiptFileReader::currencyOf(c.text), c.currency);
    }
}

// Naming the type lets text and date cells stand together in one braced list; an empty list makes
// a blank row.
SourceRow row(std::initializer_list<SourceCell> cells) { return SourceRow(cells); }

TEST(ReceiptFileReaderTest, TheHeaderRowIsLookedForInTheFirstFifteenRowsOnly) {
    for (const int headerRow : {14, 15}) {
        SCOPED_TRACE(headerRow);
        SourceTable table{u"الورقة \"S\""_s, {}};
        // The titles take indexes 0 to headerRow - 1, so the headers land at index headerRow.
        // Index 14 is the fifteenth row, the last one searched; index 15 is the sixteenth and
        // gives a warning instead of drafts.
        for (int i = 0; i < headerRow; ++i) table.rows.append(row({QString("title %1").arg(i)}));
        table.rows.append(row({QString("Amount"), QString("Date")}));
        // One minute before midnight shows that the time is cut off, not rounded: the draft stays
        // on 1 March.
        table.rows.append(row({QString("10"), QDateTime(QDate(2026, 3, 1), QTime(23, 59))}));
        const ReceiptImport got = ReceiptFileReader::fromTables({table});
        if (headerRow == 14) {
            expectDrafts(got.drafts, {{10, "EGP", QDate(2026, 3, 1), ""}});
            EXPECT_TRUE(got.warnings.isEmpty());
        } else {
            EXPECT_TRUE(got.drafts.isEmpty());
            EXPECT_EQ(got.warnings, QStringList{u"الورقة \"S\": لا يوجد صف عناوين فيه التاريخ والمبلغ."_s});
        }
    }
}

// The blank row is row 1 and the headers are row 2, so the bad dates start at row 3. Twenty
// warnings cover rows 3 to 22, and the other bad rows go unreported.
TEST(ReceiptFileReaderTest, SpreadsheetWarningsStopAtTwentyAndRowsCountFromTheTablesFirst) {
    SourceTable table{"T", {row({}), row({QString("Date"), QString("Amount")})}};
    for (int i = 0; i < 25; ++i) table.rows.append(row({QString(u"غدا"_s), QString("5")}));
    table.rows.append(row({QString(), QString("5")}));  // no date text: skipped without a word
    // Table "U" has no header row and would earn a warning of its own. The limit spans all tables
    // together, so the last warning still belongs to "T".
    const ReceiptImport got = ReceiptFileReader::fromTables({table, {"U", {row({QString("x")})}}});
    EXPECT_TRUE(got.drafts.isEmpty());
    ASSERT_EQ(got.warnings.size(), ReceiptFileReader::maxTableWarnings);
    EXPECT_EQ(got.warnings.first(), u"T صف 3: تاريخ غير مفهوم."_s);
    EXPECT_EQ(got.warnings.last(), u"T صف 22: تاريخ غير مفهوم."_s);

    // Page warnings have no limit.
    const QList<QStringList> pages(25, QStringList{"no amount here"});
    EXPECT_EQ(ReceiptFileReader::fromPdfPages(pages).warnings.size(), 25);
}

}  // namespace
}  // namespace tarvesk
