#include "base/data/services/pdf/pdf_service.h"

#include "base/data/services/import_file_exception.h"
#include "base/data/services/pdf/mupdf_reader.h"
#include "base/data/services/pdf/pdf_table_layout.h"
#include "tests/support/async.h"
#include "tests/support/import_printing.h"
#include "tests/support/pdf_bytes.h"
#include "tests/support/truck_pdf.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarvesk {
namespace {

using K = ImportedKind;
using test::PdfRules;
using test::PdfTableDrawing;

const QString kNoor = QStringLiteral(u"شركة النور");
const QString kAmal = QStringLiteral(u"مصنع الأمل");
const QDateTime kNow(QDate(2024, 10, 3), QTime(9, 0));

ImportedTruck truck(const QString& client, int day, K kind = K::open, const QString& notes = {},
                    const QString& plate = {}) {
    return ImportedTruck{client, QDate(2024, 10, day), kind, std::nullopt, notes, plate};
}

PdfTableDrawing listDrawing(PdfRules rules) {
    PdfTableDrawing d;
    d.header = {QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"), QStringLiteral(u"السيارة"),
                QStringLiteral(u"الحالة"), QStringLiteral(u"ملاحظات")};
    d.rows = {{QStringLiteral(u"٥/١٠"), kNoor, QStringLiteral("ABC 123"), QStringLiteral(u"تم"), QString()},
              {QStringLiteral("5/10"), kAmal, QStringLiteral("-"), QString(), QStringLiteral(u"لا ملاحظات\nبعد الظهر")},
              {QStringLiteral("6/10"), kNoor, QString(), QStringLiteral(u"ملغي"), QString()}};
    d.widths = {70, 120, 80, 70, 150};
    d.rules = rules;
    return d;
}

const QList<ImportedTruck> kListTrucks{
    truck(kAmal, 5, K::open, QStringLiteral(u"لا ملاحظات\nبعد الظهر")),
    truck(kNoor, 5, K::done, {}, QStringLiteral("ABC 123")),
    truck(kNoor, 6, K::cancelled),
};

struct LayoutCase {
    const char* name;
    PdfTableDrawing drawing;
    QList<ImportedTruck> trucks;
};

QList<LayoutCase> layoutCases() {
    QList<LayoutCase> cases;
    for (const auto& [name, rules] :
         {std::pair{"list, filled bars", PdfRules::filledBars},
          std::pair{"list, stroked lines", PdfRules::strokedLines}, std::pair{"list, frame only", PdfRules::frameOnly},
          std::pair{"list, no rules", PdfRules::none}}) {
        cases.append({name, listDrawing(rules), kListTrucks});
    }
    PdfTableDrawing across;
    across.header = {QStringLiteral(u"العميل"), QStringLiteral(u"السبت ٥/١٠"), QStringLiteral(u"الأحد 6/10"),
                     QStringLiteral(u"الاثنين 7/10")};
    across.rows = {{kNoor, QStringLiteral("x2"), QStringLiteral(u"تم"), QString()},
                   {kAmal, QString(), QStringLiteral(u"ملغي"), QStringLiteral(u"1\nبعد الظهر")}};
    across.widths = {120, 90, 90, 90};
    cases.append({"days across, stroked lines",
                  across,
                  {truck(kNoor, 5), truck(kNoor, 5), truck(kNoor, 6, K::done), truck(kAmal, 6, K::cancelled),
                   truck(kAmal, 7, K::open, QStringLiteral(u"بعد الظهر"))}});
    across.rules = PdfRules::filledBars;
    cases.append({"days across, filled bars", across, cases.last().trucks});

    PdfTableDrawing down;
    down.header = {QStringLiteral(u"التاريخ"), QStringLiteral(u"شركة النور 10 / 40 طن"), kAmal};
    down.rows = {{QStringLiteral(u"السبت 5/10"), QStringLiteral("x2"), QString()},
                 {QStringLiteral(u"الأحد ٦/١٠"), QString(), QStringLiteral(u"تم")},
                 {QStringLiteral(u"الاثنين 7/10"), QStringLiteral(u"جاري التحميل"), QStringLiteral(u"✓")}};
    down.widths = {110, 150, 120};
    cases.append(
        {"days down, stroked lines",
         down,
         {truck(kNoor, 5), truck(kNoor, 5), truck(kAmal, 6, K::done), truck(kNoor, 7), truck(kAmal, 7, K::done)}});
    down.rules = PdfRules::filledBars;
    cases.append({"days down, filled bars", down, cases.last().trucks});
    return cases;
}

TEST(PdfService, ReadsTheThreeLayoutsWithEveryKindOfRule) {
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        const TruckImport got = PdfService::readTrucksNow(test::drawTablePdf(c.drawing), {}, kNow);
        EXPECT_EQ(got.trucks, c.trucks);
        EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
    }
}

QByteArray officePdf(const QString& name) {
    QFile file(qEnvironmentVariable("TARVESK_SOURCE_DIR") + QStringLiteral("/tests/data/pdf/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Printed by an office suite from right-to-left sheets (tests/data/pdf/make_pdfs.py): its text layer
// writes a lam-alef ligature as two letters, the second without a box of its own, and sets dates and
// names against both sides of the same cell border.
TEST(PdfService, ReadsOfficeMadeFiles) {
    const struct {
        const char* file;
        QList<ImportedTruck> trucks;
    } cases[] = {
        {"office-list.pdf",
         {truck(kAmal, 5, K::open, QStringLiteral(u"ملاحظات السائق")),
          truck(kNoor, 5, K::done, QStringLiteral(u"لا ملاحظات"), QStringLiteral("ABC 123")),
          truck(kNoor, 6, K::cancelled)}},
        {"office-across.pdf",
         {truck(kNoor, 5), truck(kNoor, 5), truck(kNoor, 6, K::done), truck(kAmal, 6, K::cancelled),
          // the vowel mark has no width of its own and is not read
          truck(kAmal, 7, K::open, QStringLiteral(u"لاحقا"))}},
        {"office-down.pdf", {truck(kNoor, 5), truck(kNoor, 5), truck(kAmal, 6, K::done)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = officePdf(QString::fromLatin1(c.file));
        ASSERT_FALSE(bytes.isEmpty());
        const TruckImport got = PdfService::readTrucksNow(bytes, {}, kNow);
        EXPECT_EQ(got.trucks, c.trucks);
        EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
    }
}

// The week of Saturday 7 March 2026 as drawn by tests/data/pdf/make_reportlab_pdfs.py.
const QDateTime kMarchNow(QDate(2026, 3, 5), QTime(9, 0));
const QString kSalam = QStringLiteral(u"مخابز السلام الحديثة");
const QString kFajr = QStringLiteral(u"شركة الفجر للمطاحن");
const QString kNile = QStringLiteral(u"مطاعم النيل الكبرى");
const QString kAmana = QStringLiteral(u"سوبر ماركت الأمانة");
const QString kSalamPlate = QStringLiteral(u"ر س ٧٨١٢");
const QString kFajrPlate = QStringLiteral(u"ن ق ط ٣٤٥");
const QString kAmanaPlate = QStringLiteral(u"ع ب ٥٥٢٠");

ImportedTruck marchTruck(const QString& client, int day, K kind, const QString& plate, const QString& notes = {}) {
    return ImportedTruck{client, QDate(2026, 3, day), kind, std::nullopt, notes, plate};
}

// Drawn by reportlab in Amiri, whose bounding box (2.7 em) is far taller than its ascent and descent
// (1.76 em), with shaped Arabic in visual order; ruled with a 0.6 pt grid under miter joins, or not
// ruled. Names of several words keep their spaces, plates and day headings read in their own order, a
// wrapped cell keeps its two lines, and a client row of one cell stays a row of its own.
TEST(PdfService, ReadsReportlabFilesInAFontWithATallBoundingBox) {
    const QList<ImportedTruck> list{
        marchTruck(kSalam, 7, K::done, kSalamPlate),
        marchTruck(kFajr, 7, K::open, kFajrPlate, QStringLiteral(u"يصل بعد الظهر\nمن البوابة الخلفية")),
        marchTruck(kNile, 8, K::cancelled, {}),
        marchTruck(kAmana, 9, K::open, kAmanaPlate),
    };
    const QList<ImportedTruck> week{
        marchTruck(kSalam, 7, K::open, kSalamPlate),
        marchTruck(kSalam, 7, K::open, kSalamPlate),
        marchTruck(kFajr, 7, K::open, kFajrPlate),
        marchTruck(kAmana, 7, K::done, kAmanaPlate),
        marchTruck(kSalam, 8, K::done, kSalamPlate),
        marchTruck(kFajr, 8, K::open, kFajrPlate),
        marchTruck(kSalam, 9, K::done, kSalamPlate),
        marchTruck(kAmana, 9, K::open, kAmanaPlate, QStringLiteral(u"بعد الظهر")),
        marchTruck(kSalam, 10, K::open, kSalamPlate),
        marchTruck(kFajr, 10, K::open, kFajrPlate),
        marchTruck(kFajr, 10, K::open, kFajrPlate),
        marchTruck(kAmana, 10, K::open, kAmanaPlate),
        marchTruck(kSalam, 11, K::cancelled, kSalamPlate),
        marchTruck(kFajr, 11, K::open, kFajrPlate),
        marchTruck(kAmana, 11, K::done, kAmanaPlate),
        marchTruck(kSalam, 12, K::open, kSalamPlate),
        marchTruck(kSalam, 12, K::open, kSalamPlate),
        marchTruck(kFajr, 12, K::open, kFajrPlate),
        marchTruck(kAmana, 12, K::open, kAmanaPlate),
    };
    const struct {
        const char* file;
        QList<ImportedTruck> trucks;
    } cases[] = {
        {"reportlab-list-ruled.pdf", list},
        {"reportlab-list-plain.pdf", list},
        {"reportlab-week-ruled.pdf", week},
        {"reportlab-week-plain.pdf", week},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = officePdf(QString::fromLatin1(c.file));
        ASSERT_FALSE(bytes.isEmpty());
        const TruckImport got = test::await(PdfService::readTrucks(bytes, {}, kMarchNow));
        EXPECT_EQ(got.trucks, c.trucks);
        EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
    }
}

// A 0.6 pt stroked line is one rule where it is drawn, however far its miter joins could reach; each
// glyph is as tall as the font's ascent and descent (Amiri at 10 pt: 11.24 + 6.34).
TEST(PdfService, StrokedRulesAndGlyphBoxesFollowTheDrawing) {
    const struct {
        const char* file;
        QList<double> rules;
        qsizetype columns;
    } cases[] = {
        {"reportlab-list-ruled.pdf", {47.28, 197.28, 257.28, 337.28, 467.28, 517.28}, 5},
        {"reportlab-week-ruled.pdf", {189.89, 253.89, 317.89, 381.89, 445.89, 509.89, 573.89, 643.89, 763.89}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QList<PdfPage> pages = MuPdfReader::readPages(officePdf(QString::fromLatin1(c.file)));
        ASSERT_EQ(pages.size(), 1);
        QList<double> xs;
        for (const PdfRule& r : pages.first().rules) xs.append(std::round(r.x * 100) / 100);
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, c.rules);
        const QList<QStringList> grid = PdfTableLayout::grid(pages.first());
        ASSERT_FALSE(grid.isEmpty());
        EXPECT_EQ(grid.first().size(), c.columns);
        QList<double> heights;
        for (const PdfGlyph& g : pages.first().glyphs) heights.append(std::round((g.bottom - g.top) * 100) / 100);
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        EXPECT_EQ(heights, QList<double>{17.58});
    }
}

// Each glyph is as tall as its type line: the smaller of the font's box and its declared ascent and
// descent, never less than the type size (10 pt here). The Noto Sans Arabic LibreOffice embeds
// declares 2.11 em, its subset spans 1.27; Noto Naskh Arabic declares 1.70 and spans 1.34; Qt's
// subsets declare 0.73 em, and so does a subset of a few digits span less than an em.
TEST(PdfService, GlyphBoxesAreAsTallAsTheirTypeLine) {
    const struct {
        const char* producer;
        QByteArray bytes;
        QList<double> heights;
    } cases[] = {
        {"LibreOffice, Noto Sans Arabic", officePdf(QStringLiteral("schedules/wrapped-name-list.pdf")), {10, 12.66}},
        {"LibreOffice, Noto Naskh Arabic", officePdf(QStringLiteral("schedules/hyphen-date.pdf")), {10, 13.42}},
        {"LibreOffice, DejaVu Sans", officePdf(QStringLiteral("office-list.pdf")), {11.65}},
        {"Qt, IBM Plex Sans Arabic", test::drawTablePdf(listDrawing(PdfRules::none)), {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.producer);
        const QList<PdfPage> pages = MuPdfReader::readPages(c.bytes);
        ASSERT_EQ(pages.size(), 1);
        QList<double> heights;
        for (const PdfGlyph& g : pages.first().glyphs) heights.append(std::round((g.bottom - g.top) * 100) / 100);
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        EXPECT_EQ(heights, c.heights);
    }
}

// A page the library cannot load (here a page-tree node that holds itself) is named to the user; the
// trucks of the pages around it are still read. Such warnings count against the warnings' limit.
TEST(PdfService, WarnsOfAPageTheLibraryCannotRead) {
    auto page = [](const QByteArray& contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 7 0 R >> >> "
               "/Contents " +
               contents + " >>";
    };
    auto table = [](const QByteArray& date, const QByteArray& client) {
        const QByteArray text = "BT /F1 10 Tf 300 800 Td (date) Tj 100 0 Td (client) Tj -100 -16 Td (" + date +
                                ") Tj 100 0 Td (" + client + ") Tj ET";
        return "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    };
    // Pages: a table, `broken` pages that fail, another table.
    auto pdf = [&](int broken) {
        return test::pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R " + QByteArray("4 0 R ").repeated(broken) + "5 0 R] /Count " +
                QByteArray::number(broken + 2) + " >>",
            page("6 0 R"),
            "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
            page("8 0 R"),
            table("5/10", "Noor"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            table("6/10", "Amal"),
        });
    };
    const QList<ImportedTruck> trucks{truck(QStringLiteral("Noor"), 5), truck(QStringLiteral("Amal"), 6)};

    const TruckImport one = PdfService::readTrucksNow(pdf(1), {}, kNow);
    EXPECT_EQ(one.trucks, trucks);
    EXPECT_EQ(one.warnings, QStringList{QStringLiteral(u"صفحة 2: تعذر قراءة الصفحة.")});

    const TruckImport many = PdfService::readTrucksNow(pdf(25), {}, kNow);
    EXPECT_EQ(many.trucks, trucks);
    ASSERT_EQ(many.warnings.size(), TruckImport::maxWarnings);
    EXPECT_EQ(many.warnings.first(), QStringLiteral(u"صفحة 2: تعذر قراءة الصفحة."));
    EXPECT_EQ(many.warnings[18], QStringLiteral(u"صفحة 20: تعذر قراءة الصفحة."));
    EXPECT_EQ(many.warnings.last(), QStringLiteral(u"تنبيهات أخرى لم تُعرض: 6"));
}


// Schedules printed by an office suite from right-to-left pages and sheets
// (tests/data/pdf/make_schedule_pdfs.py), each with a shape that once read wrong or lost trucks.
TEST(PdfService, ReadsOfficeMadeSchedulesRight) {
    const QString noor = kNoor;
    const QString salam = QStringLiteral(u"مخابز السلام");
    const QString fajr = QStringLiteral(u"شركة الفجر");
    const QString longName = QStringLiteral(u"شركة النور للمقاولات العامة");
    const QDateTime december(QDate(2026, 12, 14), QTime(9, 0));
    auto on = [](const QString& client, QDate date, const QString& plate = {}) {
        return ImportedTruck{client, date, K::open, std::nullopt, {}, plate};
    };
    const struct {
        const char* file;
        QDateTime now;
        QList<ImportedTruck> trucks;
        QStringList warnings;
    } cases[] = {
        // «لم يتم التحميل» is not loaded, «لم يصل بعد» not arrived.
        {"negated-status.pdf",
         kNow,
         {truck(noor, 5, K::done), truck(kAmal, 5), truck(salam, 6)},
         {}},
        // «١٣ مارس» and «13/3» in one file are one day, the one ahead.
        {"yearless-dates.pdf",
         december,
         {on(noor, QDate(2027, 3, 13), QStringLiteral("ABC 123")),
          on(kAmal, QDate(2027, 3, 13), QStringLiteral("XYZ 9"))},
         {}},
        // «٠٨-٠٣» is drawn with its numbers swapped; it is 8 March.
        {"hyphen-date.pdf",
         december,
         {on(noor, QDate(2027, 3, 8), QStringLiteral("ABC 123")), on(fajr, QDate(2027, 3, 9))},
         {}},
        // Each client's only truck of a day is in a row of its own: no row is a title.
        {"title-row.pdf",
         kNow,
         {truck(noor, 5), truck(noor, 5), truck(salam, 5, K::done), truck(noor, 6, K::done), truck(fajr, 6),
          truck(kAmal, 7, K::done), truck(noor, 8), truck(salam, 9)},
         {}},
        {"side-by-side.pdf",
         kNow,
         {truck(noor, 5, K::done), truck(salam, 5, K::cancelled), truck(kAmal, 6), truck(fajr, 7, K::done),
          truck(kAmal, 7)},
         {}},
        // «٣٫٥» tons in the first row is a mark, not a day heading.
        {"quantity-first-row.pdf",
         kNow,
         {truck(noor, 5), truck(kAmal, 5), truck(kAmal, 5), truck(kAmal, 6, K::done), truck(noor, 7)},
         {}},
        {"quantity-heading.pdf", kNow, {truck(salam, 5), truck(salam, 5), truck(noor, 6, K::done)}, {}},
        {"bad-day.pdf",
         kNow,
         {truck(noor, 5), truck(noor, 5), truck(kAmal, 7, K::done)},
         {QStringLiteral(u"صفحة 1 صف 3: تاريخ غير مفهوم.")}},
        {"wrapped-name-list.pdf", kNow, {truck(longName, 5, K::done), truck(kAmal, 6)}, {}},
        {"wrapped-name-across.pdf",
         kNow,
         {truck(longName, 5), truck(longName, 5), truck(kAmal, 6, K::done), truck(longName, 7, K::done)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = officePdf(QStringLiteral("schedules/") + QString::fromLatin1(c.file));
        ASSERT_FALSE(bytes.isEmpty());
        const TruckImport got = PdfService::readTrucksNow(bytes, {}, c.now);
        EXPECT_EQ(got.trucks, c.trucks);
        EXPECT_EQ(got.warnings, c.warnings);
    }
}

// A PDF's text layer loses the vowel marks («جزئيا»); the plant's status word still matches.
TEST(PdfService, PlantStatusNamesReachTheTrucks) {
    PdfTableDrawing d = listDrawing(PdfRules::strokedLines);
    d.rows = {{QStringLiteral("5/10"), kNoor, QString(), QStringLiteral(u"تم التحميل جزئياً"), QString()},
              {QStringLiteral("6/10"), kNoor, QString(), QStringLiteral(u"مرفوض"), QString()}};
    const ImportStatusNames names{{QStringLiteral(u"تم التحميل جزئياً"), K::open},
                                  {QStringLiteral(u"مرفوض"), K::cancelled}};
    const TruckImport got = test::await(PdfService::readTrucks(test::drawTablePdf(d), names, kNow));
    EXPECT_EQ(got.trucks,
              (QList<ImportedTruck>{
                  ImportedTruck{kNoor, QDate(2024, 10, 5), K::open, QStringLiteral(u"تم التحميل جزئياً"), {}, {}},
                  ImportedTruck{kNoor, QDate(2024, 10, 6), K::cancelled, QStringLiteral(u"مرفوض"), {}, {}}}));
}

TEST(PdfService, PagesWithARepeatedHeaderAreOneTable) {
    PdfTableDrawing d = listDrawing(PdfRules::strokedLines);
    d.rows.clear();
    QList<ImportedTruck> want;
    for (int i = 0; i < 60; ++i) {
        const QString client = QStringLiteral(u"عميل %1").arg(i + 1);
        d.rows.append({QStringLiteral("%1/10").arg(1 + i % 28), client, QString(), QString(), QString()});
        want.append(truck(client, 1 + i % 28));
    }
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    d.rowsPerPage = 25;
    d.title = QStringLiteral(u"كشف الشحنات");
    d.imageOnlyPage = true;  // a scanned page at the end adds nothing and ends nothing
    const QByteArray pdf = test::drawTablePdf(d);

    const QList<SourceTable> tables = PdfService::pageTables(PdfService::readPagesNow(pdf));
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables.first().name, QStringLiteral(u"صفحة 1"));
    EXPECT_EQ(tables.first().rows.size(), 61);
    const TruckImport got = PdfService::readTrucksNow(pdf, {}, kNow);
    EXPECT_EQ(got.trucks, want);
    EXPECT_TRUE(got.warnings.isEmpty());
}

TEST(PdfService, TitleDrawnTwiceIsReadOnce) {
    PdfTableDrawing d = listDrawing(PdfRules::strokedLines);
    d.title = QStringLiteral(u"كشف الشحنات");
    const QList<QStringList> text = test::await(PdfService::readTextPages(test::drawTablePdf(d)));
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text.first().value(0), QStringLiteral(u"كشف الشحنات"));
}

TEST(PdfService, RefusesUnusableFilesWithTheirMessages) {
    const QString bad = QStringLiteral(u"تعذر قراءة الملف. تأكد أنه ملف PDF سليم.");
    const QString password = QStringLiteral(u"الملف محمي بكلمة سر. احفظ نسخة بدون كلمة سر ثم حاول مرة أخرى.");
    const QString scanned = QStringLiteral(
        u"الملف عبارة عن صور ممسوحة ضوئياً بدون نص، ولا يمكن استيراده. استخدم ملف PDF محفوظاً من Excel أو Word.");
    const QByteArray drawn = test::drawTablePdf(listDrawing(PdfRules::strokedLines));
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"not a PDF", QByteArray("name,date\nA,1/2\n"), bad},
        {"signature too late", QByteArray(64, ' ') + drawn, bad},
        {"password", test::passwordPdf(), password},
        {"garbage after the signature", QByteArray("%PDF-1.7\n") + QByteArray(500, 'q'), bad},
        // A truncated file repairs to no pages: damaged, not a scan.
        {"truncated", drawn.left(drawn.size() / 2), bad},
        {"scanned", test::drawScannedPdf(2), scanned},
        {"no pages",
         test::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}), scanned},
        // Untrusted files are bounded: a page tree of more pages than any schedule has is refused.
        {"too many pages",
         test::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Kids [" + QByteArray("3 0 R ").repeated(1001) + "] /Count 1001 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}),
         bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            test::await(PdfService::readTrucks(c.bytes, {}, kNow));
            ADD_FAILURE() << "no refusal";
        } catch (const ImportFileException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_THROW(test::await(PdfService::renderPages(test::passwordPdf())), ImportFileException);
    EXPECT_TRUE(PdfService::isPdf(QByteArray("\xEF\xBB\xBF%PDF-1.7")));
    EXPECT_FALSE(PdfService::isPdf(QByteArray("%PD")));
}

TEST(PdfService, RendersPagesOnWhiteAtTheRequestedWidth) {
    const QList<PdfPageImage> images = test::await(PdfService::renderPages(test::drawScannedPdf(25)));
    ASSERT_EQ(images.size(), 20);
    const PdfPageImage& first = images.first();
    EXPECT_EQ(first.width, 1240);
    EXPECT_EQ(first.height, 1755);  // 842 / 595 * 1240 = 1754.8, rounded
    EXPECT_EQ(first.bytes.size(), 1240 * 1755 * 4);
    EXPECT_EQ(first.bytes.left(4), QByteArray("\xFF\xFF\xFF\xFF", 4));
    // Inside the picture (drawn light grey at 50,60 on the page) the pixel is grey and opaque.
    const qsizetype at = (qsizetype(100 * 1240 / 595.0) * 1240 + qsizetype(100 * 1240 / 595.0)) * 4;
    EXPECT_LT(uchar(first.bytes[at]), 0xF0);
    EXPECT_EQ(uchar(first.bytes[at + 3]), 0xFF);
}

TEST(PdfService, RulesComeFromCellEdgesAndThinBarsButNotFromAFullWidthFrame) {
    PdfTableDrawing d = listDrawing(PdfRules::filledBars);
    const QList<PdfPage> pages = MuPdfReader::readPages(test::drawTablePdf(d));
    ASSERT_EQ(pages.size(), 1);
    QList<double> xs;
    for (const PdfRule& r : pages.first().rules) xs.append(r.x);
    EXPECT_EQ(xs, (QList<double>{555, 485, 365, 285, 215, 65}));
    for (const PdfGlyph& g : pages.first().glyphs) {
        EXPECT_LT(g.top, g.bottom);
        EXPECT_NE(g.text, QStringLiteral(" "));
    }
}

TEST(PdfService, ReadingRunsOnAWorkerSoTheEventLoopKeepsTurning) {
    PdfTableDrawing d = listDrawing(PdfRules::strokedLines);
    d.rows.clear();
    for (int i = 0; i < 400; ++i)
        d.rows.append({QStringLiteral("%1/10").arg(1 + i % 28), QStringLiteral(u"عميل %1").arg(i), QString(), QString(),
                       QString()});
    d.rowsPerPage = 35;
    const QByteArray pdf = test::drawTablePdf(d);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    ticker.start(5);
    const TruckImport got = test::await(PdfService::readTrucks(pdf, {}, kNow));
    ticker.stop();
    EXPECT_EQ(got.trucks.size(), 400);
    EXPECT_LT(longest, 250);  // the read itself takes far longer than this on one thread
}

// A coroutine of its own (not a lambda), so its arguments live in its frame.
QCoro::Task<void> readInto(std::optional<TruckImport>& out, QByteArray pdf) {
    out = co_await PdfService::readTrucks(std::move(pdf), {}, kNow);
}

TEST(PdfService, ReadsOnSeveralWorkersAtOnce) {
    // Each read has its own library context: reads running side by side share nothing.
    const QByteArray pdf = test::drawTablePdf(listDrawing(PdfRules::strokedLines));
    std::vector<std::optional<TruckImport>> results(6);
    std::vector<QCoro::Task<void>> tasks;
    for (auto& result : results) tasks.push_back(readInto(result, pdf));
    ASSERT_TRUE(test::spinUntil(
        [&] { return std::all_of(results.cbegin(), results.cend(), [](const auto& r) { return r.has_value(); }); },
        20000));
    for (const auto& r : results) EXPECT_EQ(r->trucks, kListTrucks);
}

}  // namespace
}  // namespace tarvesk
