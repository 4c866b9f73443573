/*
 * Tests reading and writing xlsx files without Excel. The reading tests assemble workbooks from
 * raw XML parts, which lets them hold sparse rows, odd formats and damage that a writer would not
 * produce. The writing tests export tables, read them back with the same service, and look into
 * the XML for what the reader does not return, such as direction, widths and colours. Refusals are
 * checked by the message the user sees.
 */
#include "base/data/services/excel/excel_service.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/friendly_error.h"
#include "base/data/services/excel/xlsx_writer.h"
#include "base/data/services/import_file_exception.h"
#include "tests/support/async.h"
#include "tests/support/import_printing.h"
#include "tests/support/xlsx_bytes.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>

#include <stdexcept>

namespace tarvesk {
namespace {

using test::XlsxParts;

// The one message expected for every unreadable file, whatever is wrong inside it.
const QString kBadXlsx = QStringLiteral(u"تعذر قراءة الملف. تأكد أنه ملف Excel بصيغة xlsx.");

SourceCell text(const QString& t) { return SourceCell{t}; }
// A date cell holds a date with a time, so a plain day is midnight.
SourceCell day(int y, int m, int d, int h = 0, int min = 0) {
    return SourceCell{QDateTime(QDate(y, m, d), QTime(h, min))};
}

// Only ImportFileException counts as a refusal. Another exception passes through and fails the
// test, and a file that is read gives a text no expected message matches.
QString refusal(const QByteArray& bytes) {
    try {
        ExcelService::readTables(bytes);
    } catch (const ImportFileException& e) {
        return e.message();
    }
    return QStringLiteral("no refusal");
}

TEST(ExcelServiceRead, ReadsStringsNumbersDatesAndSparseRows) {
    XlsxParts p;
    // Index 0 is plain. Index 1 is split into two runs that must be joined, followed by a phonetic
    // hint that must be left out. Index 2 has outer spaces that are trimmed although the file asks
    // to preserve them.
    p.sharedStrings = QStringLiteral(
                          u"<si><t>العميل</t></si><si><r><t>شركة </t></r><r><t>النور</t></r>"
                          u"<rPh><t>x</t></rPh></si><si><t xml:space=\"preserve\">  نص  </t></si>")
                          .toUtf8();
    // Format 164 is a date. Format 165 is a number format with a "d" in its colour name and
    // another in quotes, neither of which may turn the cell into a date.
    p.numberFormats =
        "<numFmt numFmtId=\"164\" formatCode=\"d/m/yyyy hh:mm\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[Red]0.00;&quot;d&quot;0\"/>";
    // A cell's s attribute is an index into this list: s="1" uses the built-in date format 14,
    // s="2" uses 164, s="3" uses 165 and s="4" uses the built-in time format 21.
    p.cellFormats = {0, 14, 164, 165, 21};
    p.sheets = {
        {QStringLiteral(u"الأسبوع"),
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>3.0</v></c><c r=\"B2\"><v>2.75</v></c><c r=\"C2\"><v>1234</v></c>"
         "<c r=\"D2\" t=\"s\"><v>2</v></c><c r=\"E2\" t=\"inlineStr\"><is><t> سطر </t></is></c></row>"
         "<row r=\"5\"><c r=\"B5\" s=\"1\"><v>45567</v></c><c r=\"C5\" s=\"2\"><v>45567.5</v></c>"
         "<c r=\"D5\" s=\"3\"><v>7</v></c><c r=\"E5\"><f>SUM(A2:C2)</f><v>1239.75</v></c>"
         "<c r=\"F5\" t=\"str\"><f>A1</f><v>العميل</v></c><c r=\"G5\" t=\"b\"><v>1</v></c>"
         "<c r=\"H5\" s=\"4\"><v>0.5</v></c><c r=\"I5\" s=\"1\"/></row>"},
        {QStringLiteral("empty"), ""},
        {QStringLiteral("third"),
         "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is></c></row>"},
    };
    const QList<SourceTable> tables = ExcelService::readTables(test::xlsxOf(p));
    ASSERT_EQ(tables.size(), 3);
    EXPECT_EQ(tables[0].name, QStringLiteral(u"الورقة \"الأسبوع\""));
    // Rows 3 and 4 are absent from the sheet but come back empty, so an index still gives the
    // sheet's row number. "3.0" reads as "3", and the formula in E5 gives its stored result.
    // Serial 45567.5 is noon on 2 October 2024, while 0.5 in a time format has no day and becomes
    // the text "12:00:00". The styled cell without a value stays empty.
    const QList<SourceRow> want{
        {text(QStringLiteral(u"العميل")), {}, text(QStringLiteral(u"شركة النور"))},
        {text(QStringLiteral("3")), text(QStringLiteral("2.75")), text(QStringLiteral("1234")),
         text(QStringLiteral(u"نص")), text(QStringLiteral(u"سطر"))},
        {},
        {},
        {{},
         day(2024, 10, 2),
         day(2024, 10, 2, 12),
         text(QStringLiteral("7")),
         text(QStringLiteral("1239.75")),
         text(QStringLiteral(u"العميل")),
         text(QStringLiteral("TRUE")),
         text(QStringLiteral("12:00:00")),
         {}},
    };
    EXPECT_EQ(tables[0].rows, want);
    EXPECT_TRUE(tables[1].rows.isEmpty());
    // These rows and cells carry no references, so they are placed in the order they appear.
    EXPECT_EQ(tables[2].rows, (QList<SourceRow>{{text(QStringLiteral("a")), text(QStringLiteral("b"))}}));
}

TEST(ExcelServiceRead, DatesFollowTheWorkbooksDateSystem) {
    XlsxParts p;
    p.cellFormats = {0, 14};
    p.date1904 = true;
    p.sheets = {{QStringLiteral("s"),
                 "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44105</v></c><c r=\"B1\" s=\"1\"><v>0</v></c></row>"}};
    // The 1904 system starts at 1 January 1904 as day 0 and runs 1462 days behind the other: 45567
    // - 1462 = 44105 is the same 2 October 2024.
    EXPECT_EQ(ExcelService::readTables(test::xlsxOf(p)).value(0).rows.value(0),
              (SourceRow{day(2024, 10, 2), day(1904, 1, 1)}));
    p.date1904 = false;
    p.sheets = {
        {QStringLiteral("s"), "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>59</v></c><c r=\"B1\" s=\"1\"><v>61</v></c></row>"}};
    // The 1900 system counts a 29 February 1900 that never existed, as serial 60. Serials on
    // either side need different offsets: 59 is 28 February and 61 is 1 March.
    EXPECT_EQ(ExcelService::readTables(test::xlsxOf(p)).value(0).rows.value(0),
              (SourceRow{day(1900, 2, 28), day(1900, 3, 1)}));
}

TEST(ExcelServiceRead, ReadsTrucksFromAListSheet) {
    XlsxParts p;
    p.cellFormats = {0, 14};
    p.sheets = {
        {QStringLiteral(u"التوريد"),
         QStringLiteral(
             u"<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>التاريخ</t></is></c>"
             u"<c r=\"B2\" t=\"inlineStr\"><is><t>العميل</t></is></c>"
             u"<c r=\"C2\" t=\"inlineStr\"><is><t>الحالة</t></is></c></row>"
             u"<row r=\"3\"><c r=\"A3\" s=\"1\"><v>45567</v></c><c r=\"B3\" t=\"inlineStr\"><is><t>شركة أ</t></is></c>"
             u"<c r=\"C3\" t=\"inlineStr\"><is><t>وصل</t></is></c></row>"
             u"<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>بكرة</t></is></c>"
             u"<c r=\"B4\" t=\"inlineStr\"><is><t>شركة ب</t></is></c></row>")
             .toUtf8()}};
    // The current time is passed in, so the result does not depend on the day the test runs.
    const TruckImport got =
        test::await(ExcelService::readTrucksAsync(test::xlsxOf(p), {}, QDateTime(QDate(2024, 10, 1), QTime(8, 0))));
    EXPECT_EQ(got.trucks,
              (QList<ImportedTruck>{ImportedTruck{
                  QStringLiteral(u"شركة أ"), QDate(2024, 10, 2), ImportedKind::done, std::nullopt, {}, {}}}));
    // The row is numbered as the user sees it in the sheet, where the headers stand in row 2. The
    // unreadable date costs only its own row; the truck above is still imported.
    EXPECT_EQ(got.warnings, QStringList{QStringLiteral(u"الورقة \"التوريد\" صف 4: تاريخ غير مفهوم.")});
}

TEST(ExcelServiceRead, RefusesWhatIsNoWorkbookAndWhatIsTooBig) {
    XlsxParts good;
    good.sheets = {{QStringLiteral("s"), "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}};
    // Each broken workbook starts as a copy of the good one with its sheet changed, so that change
    // is what gets refused.
    XlsxParts farCell = good;
    farCell.sheets[0].second.clear();
    for (int r = 1; r <= 130; ++r) {
        const QByteArray n = QByteArray::number(r);
        // XFD is column 16384. Padding 130 such rows would make 130 x 16384 = 2,129,920 cells out
        // of 130 real ones.
        farCell.sheets[0].second += "<row r=\"" + n + "\"><c r=\"XFD" + n + "\"><v>1</v></c></row>";
    }
    XlsxParts badXml = good;
    // The value element is left open, so the XML is not well formed.
    badXml.sheets[0].second = "<row r=\"1\"><c r=\"A1\"><v>1</c></row>";
    XlsxParts badString = good;
    // Points to shared string 7 in a workbook that was given none.
    badString.sheets[0].second = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"text", QByteArray("name,date\n")},
        {"pdf", QByteArray("%PDF-1.7\n")},
        {"zip without a workbook", test::zipOf({{QStringLiteral("readme.txt"), QByteArray("hi")}})},
        {"broken sheet xml", test::xlsxOf(badXml)},
        {"shared string out of range", test::xlsxOf(badString)},
        // Sparse rows are padded: a cell in the last column of many rows is millions of cells.
        {"cells in the last column", test::xlsxOf(farCell)},
        {"truncated", test::xlsxOf(good).left(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.bytes), kBadXlsx);
    }
}

TEST(ExcelServiceRead, RefusesAZipBombWithoutInflatingIt) {
    XlsxParts p;
    // 80 MiB of one letter, which deflate packs by a factor of about a thousand.
    p.sheets = {{QStringLiteral("s"), QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>") +
                                          QByteArray(80 << 20, 'a') + "</t></is></c></row>"}};
    const QByteArray bomb = test::xlsxOf(p);
    // Makes sure the archive itself is small, so the refusal must come from its unpacked size.
    ASSERT_LT(bomb.size(), 1 << 20);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(refusal(bomb), kBadXlsx);
    // A generous limit: it is there to catch a reader that works through the whole text, not to
    // measure speed.
    EXPECT_LT(timer.elapsed(), 5000);
}

// Cells built field by field (designated initialisers that leave fields out draw warnings).
struct Cell {
    ExportCell c;
    explicit Cell(const QString& text) { c.text = text; }
    // Each setter returns the cell itself, so calls can be chained in the middle of a row's list.
    Cell& value(ExportCell::Number v) {
        c.value = v;
        return *this;
    }
    Cell& date(QDate d) {
        c.date = d;
        return *this;
    }
    Cell& tone(CellTone t) {
        c.tone = t;
        return *this;
    }
    Cell& bold() {
        c.bold = true;
        return *this;
    }
    Cell& fill(std::uint32_t argb) {
        c.fill = argb;
        return *this;
    }
    // Implicit, so that a chained Cell can stand directly where an ExportCell is expected.
    operator ExportCell() const { return c; }
};

ExportCell cell(const QString& t) { return Cell(t); }

// The first row has typed values behind its texts, the second has tones, fills and texts that test
// the column widths, and the third is shorter than the headers.
ExportTable trucksTable() {
    ExportTable t;
    t.sheetName = QStringLiteral(u"الشاحنات");
    t.title = QStringLiteral(u"عربيات الأسبوع");
    t.headers = {QStringLiteral(u"م"), QStringLiteral(u"العميل"), QStringLiteral(u"اليوم"), QStringLiteral(u"الطن")};
    t.rows = {
        {Cell(QStringLiteral("1")).value(qint64(1)), cell(QStringLiteral(u"شركة النور")),
         Cell(QStringLiteral("5/10")).date(QDate(2024, 10, 5)), Cell(QStringLiteral("2.5")).value(2.5)},
        {Cell(QStringLiteral("2")).tone(CellTone::late), Cell(QString(60, u'ب')).bold(),
         cell(QStringLiteral(u"سطر قصير\nسطر أطول من الأول بكثير جداً")), Cell(QStringLiteral("x")).fill(0xFF4CAF50u)},
        {cell(QStringLiteral("3"))},
    };
    t.notes = {QStringLiteral(u"ملاحظة أولى")};
    return t;
}

TEST(ExcelServiceWrite, WritesRightToLeftSheetsThatReadBack) {
    ExportTable plans;
    plans.sheetName = QStringLiteral(u"الخطط");
    plans.title = QStringLiteral(u"الخطط");
    plans.subtitle = QStringLiteral(u"أكتوبر");
    plans.headers = {QStringLiteral(u"الخطة")};
    const QByteArray bytes = test::await(ExcelService::encodeAsync({trucksTable(), plans}));

    const QList<SourceTable> back = ExcelService::readTables(bytes);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].name, QStringLiteral(u"الورقة \"الشاحنات\""));
    EXPECT_EQ(back[1].name, QStringLiteral(u"الورقة \"الخطط\""));
    const QList<SourceRow>& rows = back[0].rows;
    // Title, blank, headers, three data rows, blank and note make eight.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0].value(0), text(QStringLiteral(u"عربيات الأسبوع")));
    EXPECT_TRUE(rows[1].isEmpty());
    EXPECT_EQ(rows[2].value(1), text(QStringLiteral(u"العميل")));
    // Typed values win over the display text: the cell showing "5/10" comes back as the full date
    // 5 October 2024.
    EXPECT_EQ(rows[3], (SourceRow{text(QStringLiteral("1")), text(QStringLiteral(u"شركة النور")), day(2024, 10, 5),
                                  text(QStringLiteral("2.5"))}));
    EXPECT_EQ(rows[6].size(), 0);
    EXPECT_EQ(rows[7].value(0), text(QStringLiteral(u"ملاحظة أولى")));
    // With a subtitle the header moves one row down.
    EXPECT_EQ(back[1].rows.value(1).value(0), text(QStringLiteral(u"أكتوبر")));
    // Title, subtitle and a blank row put the headers at index 3 instead of 2.
    EXPECT_EQ(back[1].rows.value(3).value(0), text(QStringLiteral(u"الخطة")));

    const QString sheet = QString::fromUtf8(test::zipPart(bytes, QStringLiteral("xl/worksheets/sheet1.xml")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("rightToLeft=\"1\""))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("tabSelected=\"1\"")));
    EXPECT_TRUE(QString::fromUtf8(test::zipPart(bytes, QStringLiteral("xl/worksheets/sheet2.xml")))
                    .contains(QStringLiteral("rightToLeft=\"1\"")));
    // Widths: «م» over short values is 10; 60 letters stop at 45; the longer of two lines counts.
    auto width = [&](int column) {
        const QString tag = QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"").arg(column);
        const qsizetype at = sheet.indexOf(tag);
        return at < 0 ? -1 : sheet.mid(at + tag.size(), 10).section(u'"', 0, 0).toDouble();
    };
    EXPECT_EQ(int(width(1)), 10);
    EXPECT_EQ(int(width(2)), 45);
    // The width is the length of the longest line plus 4. By that rule the 60 letters of column 2
    // would need 64, hence the cap.
    EXPECT_EQ(int(width(3)), QStringLiteral(u"سطر أطول من الأول بكثير جداً").size() + 4);
    const QString styles = QString::fromUtf8(test::zipPart(bytes, QStringLiteral("xl/styles.xml")));
    EXPECT_TRUE(styles.contains(QStringLiteral("FFD6E4F0")));                 // header fill
    EXPECT_TRUE(styles.contains(QStringLiteral("FFFFCDD2")));                 // late tone
    // The fill given as FF4CAF50 is written in its lighter tint, not as it was set.
    EXPECT_TRUE(styles.contains(QStringLiteral("FFC1E3C2")));                 // tinted green fill
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"d/m/yyyy\"")));  // dates show as dates
    EXPECT_TRUE(styles.contains(QStringLiteral("wrapText=\"1\"")));
}

TEST(ExcelServiceWrite, SheetNamesAreMadeValidAndUnique) {
    const struct {
        QString wanted;
        QStringList taken;
        QString name;
    } cases[] = {
        {QStringLiteral("a[b]:c*d?e/f\\g"), {}, QStringLiteral("a_b__c_d_e_f_g")},
        {QStringLiteral("'quoted'"), {}, QStringLiteral("quoted")},
        {QStringLiteral("''"), {}, QStringLiteral(u"ورقة")},
        {QString(40, u'ع'), {}, QString(31, u'ع')},
        // A letter with its mark is never cut apart.
        {QString(30, u'a') + QStringLiteral(u"e\u0301z"), {}, QString(30, u'a')},
        {QStringLiteral("Sheet"), {QStringLiteral("sheet")}, QStringLiteral("Sheet (2)")},
        {QString(31, u'x'),
         {QString(31, u'x'), QString(27, u'x') + QStringLiteral(" (2)")},
         QString(27, u'x') + QStringLiteral(" (3)")},
    };
    // A sheet name may have 31 characters, and a suffix has to fit within them: 27 letters and "
    // (3)" make 31. Names that differ only in case count as taken. Where the cut would fall
    // between a letter and its combining mark, the letter goes too, leaving 30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted.toStdString());
        EXPECT_EQ(XlsxWriter::validSheetName(c.wanted, c.taken), c.name);
    }

    ExportTable a = trucksTable();
    a.sheetName = QStringLiteral("Week 1/2");
    ExportTable b = trucksTable();
    b.sheetName = QStringLiteral("Week 1:2");
    ExportTable again = trucksTable();  // the same name writes into the same sheet
    again.sheetName = a.sheetName;
    // Both wanted names clean up to "Week 1_2", so the second gets a number. The third table asks
    // for exactly the first one's name and shares its sheet, so tables are matched by the wanted
    // name and not the cleaned one.
    const QList<SourceTable> back = ExcelService::readTables(ExcelService::encode({a, b, again}));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].name, QStringLiteral(u"الورقة \"Week 1_2\""));
    EXPECT_EQ(back[1].name, QStringLiteral(u"الورقة \"Week 1_2 (2)\""));
}

// A cell the library refuses fails the export with a message saying which cell and why, never a file
// with the cell missing.
TEST(ExcelServiceWrite, ACellTheWorkbookRefusesFailsTheExport) {
    // Puts the cell behind the given number of empty ones. Title, blank and headers fill rows 1 to
    // 3, so column 1 lands in B4 and column 16384, counted from zero, in XFE4, just past the last
    // column XFD.
    auto withCell = [](ExportCell cell, int column) {
        ExportTable t;
        t.sheetName = QStringLiteral(u"الشاحنات");
        t.title = QStringLiteral(u"عربيات");
        t.headers = {QStringLiteral(u"م")};
        QList<ExportCell> row(column);
        row.append(std::move(cell));
        t.rows = {row};
        return t;
    };
    ExportTable wide = withCell(cell(QStringLiteral("x")), 0);
    // The extra header sits in row 3, so the error names XFE3 even though the data cell is fine.
    wide.headers = QStringList(16385, QStringLiteral("h"));  // one column more than a sheet has
    const struct {
        const char* what;
        ExportTable table;
        QString reason;
        QString cell;
    } cases[] = {
        {"a text over the cell limit", withCell(cell(QString(32768, u'ن')), 1), QStringLiteral(u"32767 حرفاً"),
         QStringLiteral("B4")},
        {"a header beyond the last column", wide, QStringLiteral(u"الجدول أكبر من الورقة"), QStringLiteral("XFE3")},
        {"a number beyond the last column", withCell(Cell(QStringLiteral("5")).value(qint64(5)), 16384),
         QStringLiteral(u"الجدول أكبر من الورقة"), QStringLiteral("XFE4")},
        {"a date beyond the last column", withCell(Cell(QStringLiteral("5/10")).date(QDate(2024, 10, 5)), 16384),
         QStringLiteral(u"الجدول أكبر من الورقة"), QStringLiteral("XFE4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The refusal has to cross from the asynchronous export to the caller as the exception
            // itself.
            test::await(ExcelService::encodeAsync({c.table}));
            ADD_FAILURE() << "exported without the refused cell";
        } catch (const StateError& e) {
            // Checked in the form shown to the user, which has to carry the reason, the sheet and
            // the cell.
            const QString shown = friendlyError(e);
            EXPECT_TRUE(shown.startsWith(QStringLiteral(u"تعذر إنشاء ملف Excel: "))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(c.reason)) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral(u"«الشاحنات»"))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral(u"الخلية ") + c.cell)) << shown.toStdString();
        }
    }

    // At the limit the text is written whole, not cut short.
    const QString longest(32767, u'ن');
    // Title, blank and headers come first, so B4 reads back as row index 3 and column index 1.
    const QList<SourceTable> back = ExcelService::readTables(ExcelService::encode({withCell(cell(longest), 1)}));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].rows.value(3).value(1), text(longest));
}

TEST(ExcelServiceWrite, RefusesNothingToExport) {
    try {
        // An empty list is a caller's mistake and throws std::invalid_argument, not the StateError
        // of a refused cell.
        ExcelService::encode({});
        ADD_FAILURE() << "no refusal";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Nothing to export.");
    }
}

TEST(ExportTable, BackgroundIsTheTintedFillElseTheTone) {
    const struct {
        std::uint32_t in;
        std::uint32_t out;
    } tints[] = {{0xFF000000u, 0xFFA6A6A6u},
                 {0xFFFFFFFFu, 0xFFFFFFFFu},
                 {0xFF9E9E9Eu, 0xFFDEDEDEu},
                 {0xFF4CAF50u, 0xFFC1E3C2u},
                 {0x004CAF50u, 0xFFC1E3C2u}};
    // Each channel moves about 65 percent of the way to white: 0x4C (76) becomes 0xC1 (193), and
    // 0xFF stays. The incoming alpha is ignored and the result is opaque, as the last two rows
    // show with the same colour.
    for (const auto& t : tints) EXPECT_EQ(ExportCell::tint(t.in), t.out) << std::hex << t.in;
    // With both set, the fill decides and the tone is not mixed in.
    EXPECT_EQ(ExportCell(Cell({}).tone(CellTone::late).fill(0xFF4CAF50u)).background(), 0xFFC1E3C2u);
    EXPECT_EQ(ExportCell(Cell({}).tone(CellTone::running)).background(), 0xFFFFE0B2u);
    EXPECT_EQ(ExportCell(Cell({}).tone(CellTone::late)).background(), 0xFFFFCDD2u);
    // Without a fill or a tone there is no background at all, which is different from white.
    EXPECT_EQ(ExportCell{}.background(), std::nullopt);
}

}  // namespace
}  // namespace tarvesk
