/*
 * Checks that readTruckFile turns a picked PDF or xlsx file into a list of trucks. The tests build
 * small files in memory or load a stored workbook, and pass the bytes with a file name and a fixed
 * reading time through test::await. Both name and content can lead to the right reader, and a file
 * that cannot be read ends in an ImportFileException whose message is compared.
 */
#include "base/data/services/truck_file_reader.h"
#include "base/data/services/import_file_exception.h"
#include "tests/support/async.h"
#include "tests/support/import_printing.h"
#include "tests/support/truck_pdf.h"
#include "tests/support/xlsx_bytes.h"

#include <gtest/gtest.h>
#include <QFile>

namespace tarvesk {
namespace {

const QDateTime kReadAt(QDate(2024, 10, 3), QTime(9, 0));

QByteArray listPdf() {
    test::PdfTableDrawing d;
    d.header = {QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل")};
    d.rows = {{QStringLiteral("5/10"), QStringLiteral(u"شركة النور")}};
    d.widths = {100, 150};
    return test::drawTablePdf(d);
}

QByteArray listXlsx() {
    test::XlsxParts p;
    // The cells are inline strings, which carry their text in the sheet itself, so they need no
    // shared string table.
    p.sheets = {{QStringLiteral("s"), QStringLiteral(u"<row><c t=\"inlineStr\"><is><t>التاريخ</t></is></c>"
                                                     u"<c t=\"inlineStr\"><is><t>العميل</t></is></c></row><row>"
                                                     u"<c t=\"inlineStr\"><is><t>6/10</t></is></c><c t=\"inlineStr\">"
                                                     u"<is><t>مصنع الأمل</t></is></c></row>")
                                          .toUtf8()}};
    return test::xlsxOf(p);
}

TEST(TruckFileReader, RoutesByNameOrContent) {
    const QString badPdf = QStringLiteral(u"تعذر قراءة الملف. تأكد أنه ملف PDF سليم.");
    const QString badXlsx = QStringLiteral(u"تعذر قراءة الملف. تأكد أنه ملف Excel بصيغة xlsx.");
    // One of client and refusal is filled per case. Upper case in .PDF does not matter, scan.bin
    // is recognised by its content, and plain text under a known extension is refused with the
    // message for that extension.
    const struct {
        const char* name;
        QByteArray bytes;
        QString client;   // the one truck read, or
        QString refusal;  // the message
    } cases[] = {
        {"report.PDF", listPdf(), QStringLiteral(u"شركة النور"), {}},
        {"scan.bin", listPdf(), QStringLiteral(u"شركة النور"), {}},
        {"week.xlsx", listXlsx(), QStringLiteral(u"مصنع الأمل"), {}},
        {"notes.pdf", QByteArray("plain text"), {}, badPdf},
        {"notes.xlsx", QByteArray("plain text"), {}, badXlsx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TruckImport got =
                test::await(readTruckFile(PickedImportFile{QString::fromLatin1(c.name), c.bytes}, {}, kReadAt));
            ASSERT_EQ(got.trucks.size(), 1);
            EXPECT_EQ(got.trucks.first().clientName, c.client);
            EXPECT_TRUE(c.refusal.isEmpty());
        } catch (const ImportFileException& e) {
            // Catches an unwanted refusal too: a readable case has an empty refusal, which the
            // message does not match. A case that should be refused but is read fails in the try
            // block.
            EXPECT_EQ(e.message(), c.refusal);
        }
    }
}

// Made by openpyxl: fixtures/make_truck_tables.py.
TEST(TruckFileReader, AnotherProgramsWorkbookWithDaysWrittenWithTheDecimalMark) {
    // The path starts at the source tree named by the environment variable; if the file is not
    // found there, the fatal check ends the test.
    QFile file(qEnvironmentVariable("TARVESK_SOURCE_DIR") +
               QStringLiteral("/tests/base/data/services/fixtures/trucks-decimal-mark-days.xlsx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TruckImport got = test::await(readTruckFile(PickedImportFile{QStringLiteral("week.xlsx"), file.readAll()}, {},
                                                      QDateTime(QDate(2025, 3, 10), QTime(12, 0))));
    // Year and month are fixed to March 2025, the same as in the reading time passed above, so a
    // case gives just the day.
    const auto truck = [](const char16_t* client, int day, ImportedKind kind) {
        return ImportedTruck{QString::fromUtf16(client), QDate(2025, 3, day), kind, std::nullopt, {}, {}};
    };
    // A column a day headed «السبت ١٥٫٣» and a row a day headed «١٧٫٣»; «٣٫٥» under a client is a truck.
    EXPECT_EQ(got.trucks, (QList<ImportedTruck>{
                              truck(u"شركة ب", 15, ImportedKind::open), truck(u"شركة أ", 16, ImportedKind::done),
                              truck(u"شركة د", 17, ImportedKind::open), truck(u"شركة ج", 18, ImportedKind::done)}));
    EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'|').toStdString();
}

}  // namespace
}  // namespace tarvesk
