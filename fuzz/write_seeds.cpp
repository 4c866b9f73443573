// Writes the seed inputs of the fuzz targets into fuzz/seeds/: truck PDFs drawn like the tests draw
// them, small hand-made PDFs, workbooks written by our own writer and by hand (one of them a zip
// bomb), and source tables as text. Run once when the readers change: fuzz_write_seeds <fuzz/seeds>.

#include "base/data/services/excel/excel_service.h"
#include "tests/support/pdf_bytes.h"
#include "tests/support/truck_pdf.h"
#include "tests/support/xlsx_bytes.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

namespace {

// Makes the folder first, because QFile creates a missing file but no missing directory. WriteOnly
// truncates, so a rerun replaces the seeds of the same name.
void save(const QString& folder, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is built, since that is when Qt picks its platform plugin.
    // Drawing text needs QGuiApplication, and offscreen lets it run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is built, which takes the options Qt knows out of argc and
    // argv.
    if (argc < 2) return 1;
    const QString root = QString::fromLocal8Bit(argv[1]);
    using namespace tarvesk;
    using namespace tarvesk::test;

    const QString pdf = root + QStringLiteral("/pdf_pages");
    // One drawing is changed step by step between saves, so the order counts: the title set for
    // the second PDF is still there in the third, which drops the rules and adds an image-only
    // page.
    PdfTableDrawing list;
    list.header = {QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"), QStringLiteral(u"السيارة"),
                   QStringLiteral(u"الحالة"), QStringLiteral(u"ملاحظات")};
    // The date is in Arabic-Indic digits and the last cell holds a line break. Headers, cells and
    // widths run in step, five of each.
    list.rows = {{QStringLiteral(u"٥/١٠"), QStringLiteral(u"شركة النور"), QStringLiteral("ABC 123"),
                  QStringLiteral(u"تم"), QStringLiteral(u"لا ملاحظات\nبعد الظهر")}};
    list.widths = {70, 120, 80, 70, 150};
    save(pdf, QStringLiteral("list-stroked.pdf"), drawTablePdf(list));
    list.rules = PdfRules::filledBars;
    list.title = QStringLiteral(u"كشف الشحنات");
    save(pdf, QStringLiteral("list-bars-title.pdf"), drawTablePdf(list));
    list.rules = PdfRules::none;
    list.imageOnlyPage = true;
    save(pdf, QStringLiteral("list-plain-scan.pdf"), drawTablePdf(list));
    save(pdf, QStringLiteral("scanned.pdf"), drawScannedPdf());
    save(pdf, QStringLiteral("password.pdf"), passwordPdf());
    // The objects refer to each other by their place in the list: the page tree comes second and
    // is therefore 2 0 R. An object put in between shifts the numbers after it.
    save(pdf, QStringLiteral("no-pages.pdf"),
         pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    save(pdf, QStringLiteral("one-line.pdf"),
         pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                         "/Resources << /Font << /F1 5 0 R >> >> >>",
                         "<< /Length 70 >>\nstream\nBT /F1 12 Tf 20 150 Td (Date  Client) Tj ET 10 10 1 100 re f "
                         "50 10 m 50 120 l S\nendstream",
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));

    const QString xlsx = root + QStringLiteral("/xlsx");
    ExportTable table;
    table.sheetName = QStringLiteral(u"الشاحنات");
    table.title = QStringLiteral(u"عربيات");
    table.headers = {QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"), QStringLiteral(u"الحالة")};
    ExportCell when;
    when.date = QDate(2024, 10, 5);
    when.text = QStringLiteral("5/10");
    ExportCell client;
    client.text = QStringLiteral(u"شركة النور");
    ExportCell state;
    state.text = QStringLiteral(u"تم");
    state.bold = true;
    table.rows = {{when, client, state}};
    save(xlsx, QStringLiteral("written.xlsx"), ExcelService::encode({table}));
    // Takes forms a reader must resolve: cells with t="s" index the shared strings, and entry 1 is
    // split into two runs. C1 takes format 14, a built-in date, through s="1"; counted from 1904,
    // 44106 is 3 October 2024, whereas the 1900 system would give 2 October 2020. Row 2 and cell
    // B3 are left out, and C3 is a formula with its stored result.
    XlsxParts parts;
    parts.sharedStrings =
        QStringLiteral(u"<si><t>العميل</t></si><si><r><t>السبت </t></r><r><t>5/10</t></r></si>").toUtf8();
    parts.cellFormats = {0, 14};
    parts.date1904 = true;
    parts.sheets = {{QStringLiteral("s"),
                     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                     "<c r=\"C1\" s=\"1\"><v>44106</v></c></row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\">"
                     "<is><t>x</t></is></c><c r=\"C3\"><f>1+1</f><v>2</v></c></row>"}};
    save(xlsx, QStringLiteral("by-hand.xlsx"), xlsxOf(parts));
    XlsxParts bomb;
    bomb.sheets = {{QStringLiteral("s"),
                    QByteArray("<row><c t=\"inlineStr\"><is><t>") + QByteArray(70 << 20, 'a') + "</t></is></c></row>"}};
    save(xlsx, QStringLiteral("zip-bomb.xlsx"), xlsxOf(bomb));

    const QString tables = root + QStringLiteral("/truck_tables");
    // In the notation truck_tables_fuzz.cpp parses: "@2024-10-06" becomes a date value, the final
    // row ends in two empty cells, and the closing line break adds a row of one empty cell.
    save(tables, QStringLiteral("list.txt"),
         QStringLiteral(u"التاريخ\tالعميل\tالسيارة\tالحالة\n5/10\tشركة أ\tABC\tتم\n@2024-10-06\tشركة ب\t-\tملغي\n"
                        u"غداً\tشركة ب\t\t\n")
             .toUtf8());
    // Dates run across the header, one as text and one as a value. The first line names two
    // statuses, with kinds 0 and 1. The doubled backslash leaves a literal \n in the file, which
    // the target turns into a line break inside the cell instead of a new row.
    save(tables, QStringLiteral("across.txt"),
         QStringLiteral(u"#تم التحميل جزئياً=0;وصل=1\nالعميل\tالسبت 5/10\t@2024-10-06\nشركة أ\tx3\t2x\\nبعد الظهر\n"
                        u"شركة ب\tتم التحميل جزئياً\t✓\n")
             .toUtf8());
    // Dates run down the side here, below a row of empty cells. 1/1 and 28/12 lie two days either
    // side of the 30 December 2024 the target hands the reader, so the year has to be worked out
    // across new year. The form feed starts a second table.
    save(tables, QStringLiteral("down.txt"),
         QStringLiteral(u"\t\t\nالتاريخ\tشركة أ 10 / 40 طن\tشركة ب\n١/١\tx2\t\n28/12\t\tتم\n\fكلام\tآخر\n").toUtf8());
    return 0;
}
