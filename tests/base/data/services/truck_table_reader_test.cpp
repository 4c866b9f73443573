/*
 * Feeds small hand-written tables to TruckTableReader::read and compares the trucks and warnings
 * with exact lists, so both the content and the order of the result are fixed here. The tables
 * come in three layouts: one truck per row, days as column headings and days as row headings,
 * alone or several side by side. table() turns strings into source cells, truck() builds the
 * expected entries and at() supplies the present moment, on which a date without a year depends.
 * The tests share only constants, so they can run in any order.
 */
#include "base/data/services/truck_table_reader.h"

#include "tests/support/async.h"
#include "tests/support/import_printing.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using K = ImportedKind;

// An empty string becomes a cell without a value, so QString() in a row below stands for a blank
// cell. A string of spaces stays a text cell, which lets the tests check that the reader itself
// treats it as blank. Rows may differ in length, and {} gives a row with no cells at all.
SourceTable table(const QString& name, const QList<QStringList>& rows) {
    SourceTable t{name, {}};
    for (const QStringList& cells : rows) {
        SourceRow row;
        for (const QString& c : cells) row.append(c.isEmpty() ? SourceCell{} : SourceCell{c});
        t.rows.append(row);
    }
    return t;
}

// The time is local noon; the tests choose only the day, and the expected dates are counted from
// it.
QDateTime at(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); }

// The parameters run from most to least often needed, so the status comes last here although it is
// the fourth member of ImportedTruck. It is set only where a name from ImportStatusNames is
// expected to match; a built-in word such as «ملغي» sets the kind alone and leaves the status at
// nullopt.
ImportedTruck truck(const QString& client, QDate date, K kind = K::open, const QString& notes = {},
                    const QString& plate = {}, std::optional<QString> status = std::nullopt) {
    return ImportedTruck{client, date, kind, std::move(status), notes, plate};
}

const QString kA = QStringLiteral(u"شركة أ");
const QString kB = QStringLiteral(u"شركة ب");

// Beside what the name says, this covers rows that are left out without a warning: row 7 has a
// plate but neither date nor client, and row 8 has a date but no client. A plate of "-" counts as
// no plate, and «جاهز» reads as open without becoming a note.
TEST(TruckTableReader, ListKeepsOneTruckPerPlateAndDayAndWarnsOnUnclearDates) {
    const auto t = table(QStringLiteral(u"الورقة \"1\""),
                         {{QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"), QStringLiteral(u"السيارة"),
                           QStringLiteral(u"الحالة"), QStringLiteral(u"ملاحظات")},
                          {QStringLiteral(u"5/10"), kA, QStringLiteral(u"ABC 1"), QStringLiteral(u"تم"), QString()},
                          {QStringLiteral(u"5/10"), kB, QStringLiteral(u"-"), QString(), QStringLiteral(u"بعد الظهر")},
                          {QStringLiteral(u"غداً"), kB, QString(), QString(), QString()},
                          {QStringLiteral(u"5/10"), kA, QStringLiteral(u"ABC 1"), QStringLiteral(u"ملغي"), QString()},
                          {QStringLiteral(u"٤/١٠"), kB, QString(), QStringLiteral(u"جاهز"), QString()},
                          {QString(), QString(), QStringLiteral(u"XYZ"), QString(), QString()},
                          {QStringLiteral(u"6/10"), QString(), QString(), QString(), QString()}});
    const TruckImport got = TruckTableReader::read({t}, {}, at(2024, 10, 3));
    // The result is sorted by day, so 4 October comes first although it is the sixth row. The
    // truck of kA stands after that of kB on 5 October because the surviving entry has the place
    // of its later row, not of the one it replaced.
    EXPECT_EQ(got.trucks, (QList<ImportedTruck>{
                              truck(kB, QDate(2024, 10, 4)),
                              truck(kB, QDate(2024, 10, 5), K::open, QStringLiteral(u"بعد الظهر")),
                              // the later row of the same plate and day replaces the earlier one
                              truck(kA, QDate(2024, 10, 5), K::cancelled, {}, QStringLiteral(u"ABC 1")),
                          }));
    // Rows are numbered from 1 with the header counted, as a user sees them in the sheet: the
    // unclear «غداً» is the third data row and so row 4.
    EXPECT_EQ(got.warnings, QStringList{QStringLiteral(u"الورقة \"1\" صف 4: تاريخ غير مفهوم.")});
}

// The year is the one that brings the day closest to now, in either direction. From 30 December
// 2024, 3 January is 4 days ahead in 2025 but 362 days back in 2024. From 2 January 2025, 28
// December is 5 days back in 2024 but 360 days ahead in 2025.
TEST(TruckTableReader, DayWithoutYearTakesTheNearestYear) {
    const QStringList header{QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل")};
    const auto january = table(QStringLiteral("t"), {header, {QStringLiteral("3/1"), kA}});
    // value(0) returns a default truck when the list is empty, so a table that was not read fails
    // the comparison instead of indexing out of range.
    EXPECT_EQ(TruckTableReader::read({january}, {}, at(2024, 12, 30)).trucks.value(0).date, QDate(2025, 1, 3));
    const auto december = table(QStringLiteral("t"), {header, {QStringLiteral("28/12"), kA}});
    EXPECT_EQ(TruckTableReader::read({december}, {}, at(2025, 1, 2)).trucks.value(0).date, QDate(2024, 12, 28));
    // 30 February exists in no year, so choosing a year cannot save it and the row gives no truck.
    const auto invalid = table(QStringLiteral("t"), {header, {QStringLiteral("30/2"), kA}});
    EXPECT_TRUE(TruckTableReader::read({invalid}, {}, at(2025, 1, 2)).trucks.isEmpty());
}

// Each cell text is placed under the second of two days while the first day stays blank. Every
// truck must therefore come out on 6 October, which also shows that a mark belongs to the heading
// of its own column.
TEST(TruckTableReader, DaysAcrossReadEveryKindOfMark) {
    struct Case {
        QString cell;
        // One entry per expected truck, in order; an empty list means the cell yields none.
        QList<std::pair<K, QString>> trucks;  // kind and notes
    };
    // A count may stand on either side of the multiplication sign and in either kind of digits.
    // "ABC 123" is one open truck whose text is kept neither as note nor as plate, while free text
    // alone becomes the note. After "2x", the line «بعد الظهر» is a note on the first of the two
    // trucks, but «تأخير بسبب الميزان» counts as a truck of its own: 2 + 1 = 3, without notes.
    const QList<Case> cases{
        {QStringLiteral("x3"), {{K::open, {}}, {K::open, {}}, {K::open, {}}}},
        {QStringLiteral(u"3×"), {{K::open, {}}, {K::open, {}}, {K::open, {}}}},
        {QStringLiteral(u"تم"), {{K::done, {}}}},
        {QStringLiteral(u"ملغي"), {{K::cancelled, {}}}},
        {QStringLiteral(u"جاري التحميل"), {{K::open, {}}}},
        {QStringLiteral(u"✓"), {{K::done, {}}}},
        {QStringLiteral("ABC 123"), {{K::open, {}}}},
        {QStringLiteral(u"سيصل بعد الظهر"), {{K::open, QStringLiteral(u"سيصل بعد الظهر")}}},
        {QStringLiteral(u"2x\nبعد الظهر"), {{K::open, QStringLiteral(u"بعد الظهر")}, {K::open, {}}}},
        {QStringLiteral(u"2x\nتأخير بسبب الميزان"), {{K::open, {}}, {K::open, {}}, {K::open, {}}}},
        {QStringLiteral(u"x٢"), {{K::open, {}}, {K::open, {}}}},
        {QStringLiteral("   "), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        const auto t = table(QStringLiteral("t"),
                             {{QStringLiteral(u"العميل"), QStringLiteral(u"السبت 5/10"), QStringLiteral(u"الأحد 6/10")},
                              {kA, QString(), c.cell}});
        const TruckImport got = TruckTableReader::read({t}, {}, at(2024, 10, 3));
        QList<ImportedTruck> want;
        for (const auto& [kind, notes] : c.trucks) want.append(truck(kA, QDate(2024, 10, 6), kind, notes));
        EXPECT_EQ(got.trucks, want);
        // Even free text or a blank mark under a valid day is no reason for a warning.
        EXPECT_TRUE(got.warnings.isEmpty());
    }
}

// The first cell holds both «تم» and the longer name that begins with it. Trying the short name
// first would make the truck done; the longer one must win and give open.
TEST(TruckTableReader, PlantStatusNamesWinLongestFirst) {
    const ImportStatusNames names{{QStringLiteral(u"تم التحميل جزئياً"), K::open},
                                  {QStringLiteral(u"تم"), K::done},
                                  {QStringLiteral(u""), K::cancelled}};
    const auto t =
        table(QStringLiteral("t"), {{QStringLiteral(u"العميل"), QStringLiteral("5/10"), QStringLiteral("6/10")},
                                    {kA, QStringLiteral(u"تم التحميل جزئياً"), QStringLiteral(u"ملغي")}});
    const TruckImport got = TruckTableReader::read({t}, names, at(2024, 10, 3));
    // A matched plant name is returned as the status together with its kind. «ملغي» is not among
    // the names, so the built-in word decides: cancelled, with no status.
    EXPECT_EQ(got.trucks,
              (QList<ImportedTruck>{truck(kA, QDate(2024, 10, 5), K::open, {}, {}, QStringLiteral(u"تم التحميل جزئياً")),
                                    truck(kA, QDate(2024, 10, 6), K::cancelled)}));
}

// Looking for a status word anywhere in the text is not enough: «لم يتم التحميل» contains the
// letters of the plant name «تم التحميل», yet says the opposite. Such a cell must fall back to
// open with no status, in Arabic and in English, whatever the case of the letters.
TEST(TruckTableReader, NegatedStatusWordsAreNotThatStatus) {
    // One name that turns up inside a negated phrase, and one that itself begins with a negation
    // word. The second shows that plant names have to be tried before negation is ruled out.
    const ImportStatusNames names{{QStringLiteral(u"تم التحميل"), K::done}, {QStringLiteral(u"لم يحضر"), K::cancelled}};
    const struct {
        QString cell;
        K kind;
        std::optional<QString> status;
    } cases[] = {
        {QStringLiteral(u"لم يتم التحميل"), K::open, std::nullopt},
        {QStringLiteral(u"تم التحميل"), K::done, QStringLiteral(u"تم التحميل")},
        {QStringLiteral(u"لم يتم"), K::open, std::nullopt},
        {QStringLiteral(u"غير ملغي"), K::open, std::nullopt},
        {QStringLiteral("not loaded"), K::open, std::nullopt},
        {QStringLiteral("Not delivered yet"), K::open, std::nullopt},
        {QStringLiteral(u"مش جاهز"), K::open, std::nullopt},
        // The plant's own name that starts with a negation is that name.
        {QStringLiteral(u"لم يحضر"), K::cancelled, QStringLiteral(u"لم يحضر")},
        // A negation in front of one word leaves a later plain one.
        {QStringLiteral(u"لم يصل ثم تم"), K::done, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        const auto list = table(QStringLiteral("t"), {{QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"),
                                                       QStringLiteral(u"الحالة")},
                                                      {QStringLiteral("5/10"), kA, c.cell}});
        // Notes are expected to be empty in every case, so a negated text in the status column is
        // not moved into the notes either.
        EXPECT_EQ(TruckTableReader::read({list}, names, at(2024, 10, 3)).trucks,
                  QList<ImportedTruck>{truck(kA, QDate(2024, 10, 5), c.kind, {}, {}, c.status)});
    }
}

// Month names and numeric months must go through the same choice of year. From 14 December 2026,
// 13 March is 89 days ahead in 2027 and 276 days back in 2026, so both spellings give 2027.
TEST(TruckTableReader, DatesWithoutAYearAllTakeTheNearestYear) {
    const QStringList header{QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل")};
    // Each case brings its own present moment, because the expected year depends on it. The last
    // case uses the same one as the first, so only the written year makes the difference between
    // 2026 and 2027.
    const struct {
        QString cell;
        QDateTime now;
        QDate date;
    } cases[] = {
        // Written with a month name or in numbers, the same day of the same file is the same date.
        {QStringLiteral(u"١٣ مارس"), at(2026, 12, 14), QDate(2027, 3, 13)},
        {QStringLiteral("13/3"), at(2026, 12, 14), QDate(2027, 3, 13)},
        {QStringLiteral(u"3 يناير"), at(2024, 12, 30), QDate(2025, 1, 3)},
        {QStringLiteral(u"28 ديسمبر"), at(2025, 1, 2), QDate(2024, 12, 28)},
        // A misspelt month without a year too.
        {QStringLiteral(u"3 ىناير"), at(2024, 12, 30), QDate(2025, 1, 3)},
        // A year written out is kept.
        {QStringLiteral(u"13 مارس 2026"), at(2026, 12, 14), QDate(2026, 3, 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        const auto t = table(QStringLiteral("t"), {header, {c.cell, kA}});
        EXPECT_EQ(TruckTableReader::read({t}, {}, c.now).trucks.value(0).date, c.date);
    }
}

// The reader has to tell the order of the parts and the length of the year: "2023-10-5" starts
// with the year, while "5.10.23" ends with two digits that mean 2023. Now is 3 October 2024, two
// days before 5 October of that year and 364 days after that of 2023.
TEST(TruckTableReader, DatesWithAYearInNumbersKeepIt) {
    // Nearest to now, each of these days would fall in 2024; the year written keeps them in 2023.
    const QStringList header{QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل")};
    const struct {
        QString cell;
        QDate date;
    } cases[] = {
        {QStringLiteral("5/10/2023"), QDate(2023, 10, 5)},
        {QStringLiteral(u"٥/١٠/٢٠٢٣"), QDate(2023, 10, 5)},
        {QStringLiteral("2023-10-5"), QDate(2023, 10, 5)},
        {QStringLiteral("5.10.23"), QDate(2023, 10, 5)},
        {QStringLiteral(u"5 أكتوبر 2023"), QDate(2023, 10, 5)},
        // Without one, the nearest year.
        {QStringLiteral("5/10"), QDate(2024, 10, 5)},
        {QStringLiteral("5-10"), QDate(2024, 10, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        const auto t = table(QStringLiteral("t"), {header, {c.cell, kA}});
        EXPECT_EQ(TruckTableReader::read({t}, {}, at(2024, 10, 3)).trucks.value(0).date, c.date);
    }
}

// A line break inside a name becomes one space and the space at the end is dropped. Both layouts
// have to do this alike, or one client would be listed under two names depending on the sheet.
TEST(TruckTableReader, ClientNamesOverTwoLinesAreOneName) {
    const QString wrapped = QStringLiteral(u"شركة النور\nللمقاولات ");
    const QString name = QStringLiteral(u"شركة النور للمقاولات");
    const auto list = table(QStringLiteral("t"), {{QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل")},
                                                  {QStringLiteral("5/10"), wrapped}});
    EXPECT_EQ(TruckTableReader::read({list}, {}, at(2024, 10, 3)).trucks,
              QList<ImportedTruck>{truck(name, QDate(2024, 10, 5))});
    // Here the name heads a row instead of filling a client column. The blank cell under 6/10 adds
    // no truck.
    const auto across = table(QStringLiteral("t"), {{QStringLiteral(u"العميل"), QStringLiteral("5/10"),
                                                     QStringLiteral("6/10")},
                                                    {wrapped, QStringLiteral(u"تم"), QString()}});
    EXPECT_EQ(TruckTableReader::read({across}, {}, at(2024, 10, 3)).trucks,
              QList<ImportedTruck>{truck(name, QDate(2024, 10, 5), K::done)});
}

// Three headings show where a name ends. «١٢٫٥ / ٤٠ طن» and "10 / 40 طن" are cut off whole, but
// from «مخبز ٢ ٣ من ١٠» only «٣ من ١٠» goes, since the «٢» before it is part of the name.
TEST(TruckTableReader, DaysDownReadQuantitiesInAnyDigits) {
    // Quantities under the clients, «٣٫٥» tons even in the first row, are marks and no day headings;
    // the quantity after a client's name in the header is cut in any digits, the name keeps its own.
    const auto t = table(QStringLiteral("t"),
                         {{QStringLiteral(u"التاريخ"), QStringLiteral(u"مخابز السلام ١٢٫٥ / ٤٠ طن"),
                           QStringLiteral(u"مخبز ٢ ٣ من ١٠"), QStringLiteral(u"شركة أ 10 / 40 طن")},
                          {QStringLiteral(u"السبت 5/10"), QStringLiteral(u"٣٫٥"), QString(), QStringLiteral("x2")},
                          {QStringLiteral(u"الأحد 6/10"), QString(), QStringLiteral(u"تم"), QString()}});
    const TruckImport got = TruckTableReader::read({t}, {}, at(2024, 10, 3));
    // Trucks come day by day, and within a day in the order of the columns. A quantity in tons is
    // one open truck however large it is, so «٣٫٥» gives one, while "x2" gives two.
    EXPECT_EQ(got.trucks, (QList<ImportedTruck>{truck(QStringLiteral(u"مخابز السلام"), QDate(2024, 10, 5)),
                                                truck(kA, QDate(2024, 10, 5)), truck(kA, QDate(2024, 10, 5)),
                                                truck(QStringLiteral(u"مخبز ٢"), QDate(2024, 10, 6), K::done)}));
    EXPECT_TRUE(got.warnings.isEmpty());
}

TEST(TruckTableReader, DaysWrittenWithTheDecimalMarkAreDays) {
    // A day and month written with «٫» heads a column or a row beside a weekday word or where the
    // headings are; a quantity «٣٫٥» under a client stays a mark.
    const QString sat = QStringLiteral(u"السبت ١٤٫٣");
    // The weekday word helps to recognise a heading but does not have to agree with the date: 15
    // March 2025 is a Saturday, and «الأحد» says Sunday. Day and month decide, and no warning
    // follows.
    const QString sun = QStringLiteral(u"الأحد ١٥٫٣");
    const QString d14 = QStringLiteral(u"١٤٫٣");
    const QString d15 = QStringLiteral(u"١٥٫٣");
    const QString date = QStringLiteral(u"التاريخ");
    const QString client = QStringLiteral(u"العميل");
    const QString done = QStringLiteral(u"تم");
    // Taken alone this could also be 3 May. It stands under a client or beside one, so it has to
    // count as one open truck in every layout.
    const QString tons = QStringLiteral(u"٣٫٥");
    const QDate first(2025, 3, 14);
    const QDate second(2025, 3, 15);
    // Each layout tells the same facts: kB has a quantity on the 14th and kA is done on the 15th.
    // One expected list therefore serves them all, and a difference between layouts shows up at
    // once.
    struct Case {
        const char* layout;
        QList<QStringList> rows;
    };
    const QList<Case> cases{
        {"across, weekdays", {{client, sat, sun}, {kA, QString(), done}, {kB, tons, QString()}}},
        {"across, days alone", {{client, d14, d15}, {kA, QString(), done}, {kB, tons, QString()}}},
        {"across under a title",
         {{QStringLiteral(u"جدول الأسبوع")}, {client, d14, d15}, {kA, QString(), done}, {kB, tons, QString()}}},
        {"down, weekdays", {{date, kA, kB}, {sat, QString(), tons}, {sun, done, QString()}}},
        {"down, days alone", {{date, kA, kB}, {d14, QString(), tons}, {d15, done, QString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const TruckImport got = TruckTableReader::read({table(QStringLiteral("t"), c.rows)}, {}, at(2025, 3, 10));
        EXPECT_EQ(got.trucks, (QList<ImportedTruck>{truck(kB, first), truck(kA, second, K::done)}));
        EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'|').toStdString();
    }
}

// The headings «١٨،٣» and «18،3» use the Arabic comma, not the decimal mark «٫», and are not read
// as days. A row like that costs only itself: the row for 7/10 below it is still read.
TEST(TruckTableReader, DaysDownWarnOnRowsWhoseDayIsNoDay) {
    const auto t = table(QStringLiteral(u"صفحة 1"),
                         {{QStringLiteral(u"التاريخ"), kA, kB},
                          {QStringLiteral(u"السبت 5/10"), QStringLiteral("x2"), QString()},
                          {QStringLiteral(u"الأحد ١٨،٣"), QStringLiteral(u"تم"), QString()},
                          {QStringLiteral(u"18،3"), QString(), QString()},
                          {QStringLiteral(u"الاثنين 7/10"), QString(), QStringLiteral(u"تم")},
                          {QStringLiteral(u"المجموع"), QStringLiteral("3"), QStringLiteral("1")}});
    const TruckImport got = TruckTableReader::read({t}, {}, at(2024, 10, 3));
    // The 3 and the 1 in the totals row must not turn into trucks, although plain numbers stand
    // under the clients there.
    EXPECT_EQ(got.trucks, (QList<ImportedTruck>{truck(kA, QDate(2024, 10, 5)), truck(kA, QDate(2024, 10, 5)),
                                                truck(kB, QDate(2024, 10, 7), K::done)}));
    // Only the row that holds marks and something like a date: an empty row and a totals row lose nothing.
    EXPECT_EQ(got.warnings, QStringList{QStringLiteral(u"صفحة 1 صف 3: تاريخ غير مفهوم.")});
}

// A header that repeats its date or client column starts a new table, with or without a blank
// column between. In "two weeks across" the second «العميل» follows directly on 6/10 and still
// begins the second week.
TEST(TruckTableReader, TablesSideBySideAreReadEach) {
    const QString c = QStringLiteral(u"شركة ج");
    const QString d = QStringLiteral(u"شركة د");
    const QString date = QStringLiteral(u"التاريخ");
    const QString client = QStringLiteral(u"العميل");
    const QString status = QStringLiteral(u"الحالة");
    const struct {
        const char* name;
        QList<QStringList> rows;
        // Sorted by day over all tables of the sheet, the left table first within a day. In the
        // first case that puts c on 5/10 between kA and kB; reading one table after the other
        // without sorting would put kB second.
        QList<ImportedTruck> trucks;
    } cases[] = {
        {"two lists with a space between",
         {{date, client, status, QString(), date, client, status},
          {QStringLiteral("5/10"), kA, QStringLiteral(u"تم"), QString(), QStringLiteral("5/10"), c, QString()},
          {QStringLiteral("6/10"), kB, QString(), QString(), QStringLiteral("7/10"), d, QStringLiteral(u"ملغي")}},
         {truck(kA, QDate(2024, 10, 5), K::done), truck(c, QDate(2024, 10, 5)), truck(kB, QDate(2024, 10, 6)),
          truck(d, QDate(2024, 10, 7), K::cancelled)}},
        // Each list keeps its own status column, whichever side of its table it stands.
        {"two lists, status first",
         {{status, client, date, QString(), status, client, date},
          {QStringLiteral(u"تم"), kA, QStringLiteral("5/10"), QString(), QStringLiteral(u"ملغي"), c,
           QStringLiteral("5/10")}},
         {truck(kA, QDate(2024, 10, 5), K::done), truck(c, QDate(2024, 10, 5), K::cancelled)}},
        {"two weeks across",
         {{client, QStringLiteral("5/10"), QStringLiteral("6/10"), client, QStringLiteral("12/10"),
           QStringLiteral("13/10")},
          {kA, QStringLiteral("x"), QString(), c, QString(), QStringLiteral(u"تم")}},
         {truck(kA, QDate(2024, 10, 5)), truck(c, QDate(2024, 10, 13), K::done)}},
        {"two weeks down",
         {{date, kA, kB, QString(), date, c},
          {QStringLiteral("5/10"), QStringLiteral("x"), QString(), QString(), QStringLiteral("12/10"), QString()},
          {QStringLiteral("6/10"), QString(), QStringLiteral("x"), QString(), QStringLiteral("13/10"),
           QStringLiteral(u"تم")}},
         {truck(kA, QDate(2024, 10, 5)), truck(kB, QDate(2024, 10, 6)), truck(c, QDate(2024, 10, 13), K::done)}},
        // One list with two date columns is one table.
        {"one list, two dates",
         {{QStringLiteral(u"تاريخ التحميل"), client, QStringLiteral(u"تاريخ الوصول"), status},
          {QStringLiteral("5/10"), kA, QStringLiteral("6/10"), QStringLiteral(u"تم")}},
         {truck(kA, QDate(2024, 10, 5), K::done)}},
    };
    // In "one list, two dates" the client column is not repeated, so the second date starts no new
    // table. The first date column counts: the truck is on 5/10, not on 6/10.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const TruckImport got = TruckTableReader::read({table(QStringLiteral("t"), tc.rows)}, {}, at(2024, 10, 3));
        EXPECT_EQ(got.trucks, tc.trucks);
        EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
    }
}

// The header need not be the first row, and a row without cells between header and days does not
// end the table. The two day headings differ in their digits but are read alike.
TEST(TruckTableReader, DaysDownTakeClientsFromTheHeader) {
    const auto t = table(QStringLiteral("t"), {{QString(), QString(), QString()},
                                               {QStringLiteral(u"التاريخ"), QStringLiteral(u"شركة أ 10 / 40 طن"), kB},
                                               {},
                                               {QStringLiteral(u"السبت ٥/١٠"), QStringLiteral("x2"), QString()},
                                               {QStringLiteral(u"الأحد 6/10"), QString(), QStringLiteral(u"تم")}});
    const TruckImport got = TruckTableReader::read({t}, {}, at(2024, 10, 3));
    EXPECT_EQ(got.trucks, (QList<ImportedTruck>{truck(kA, QDate(2024, 10, 5)), truck(kA, QDate(2024, 10, 5)),
                                                truck(kB, QDate(2024, 10, 6), K::done)}));
}

// The same table is read twice, before and after one heading changes, which shows that the
// headings alone decide whether the layout is recognised.
TEST(TruckTableReader, DayHeadingsAreDatesOrDayNumbersWithASeparator) {
    SourceTable t =
        table(QStringLiteral("t"), {{QStringLiteral(u"العميل"), QStringLiteral("12"), QStringLiteral("1.5")},
                                    {kA, QStringLiteral("x"), QStringLiteral("x")}});
    // "12" is no day: one day heading only, so the table is in no shape yet.
    EXPECT_EQ(TruckTableReader::read({t}, {}, at(2024, 4, 20)).warnings.size(), 1);
    // A real date cell replaces the text "12" and the marks below stay as they are. With "1.5"
    // there are now two day headings, so both columns are read; seen from 20 April 2024, "1.5" is
    // 1 May of the same year, 11 days ahead.
    t.rows[0][1] = SourceCell{QDateTime(QDate(2024, 4, 30), QTime(0, 0))};
    const TruckImport got = TruckTableReader::read({t}, {}, at(2024, 4, 20));
    EXPECT_EQ(got.trucks, (QList<ImportedTruck>{truck(kA, QDate(2024, 4, 30)), truck(kA, QDate(2024, 5, 1))}));
}

// A table with only blank cells and one without rows have nothing to lose, so they give no
// warning. A table with text in no known layout does, because its content is not imported.
TEST(TruckTableReader, EmptyTablesAreSkippedAndUnknownShapesWarnUpToTheLimit) {
    QList<SourceTable> tables{table(QStringLiteral("empty"), {{QString(), QStringLiteral("  ")}}),
                              SourceTable{QStringLiteral("none"), {}}};
    // Comparing with an empty TruckImport checks trucks and warnings together. The present moment
    // is left to its default, as no date is read here.
    EXPECT_EQ(TruckTableReader::read(tables, {}), TruckImport{});
    for (int i = 1; i <= 25; ++i)
        tables.append(table(QStringLiteral(u"صفحة %1").arg(i), {{QStringLiteral(u"كلام"), QStringLiteral(u"آخر")}}));
    const TruckImport got = TruckTableReader::read(tables, {});
    // The limit includes the closing line: 19 warnings and one summary make 20, and 25 - 19 = 6
    // are reported as left out.
    ASSERT_EQ(got.warnings.size(), TruckImport::maxWarnings);
    EXPECT_EQ(got.warnings.first(), QStringLiteral(u"صفحة 1: لم يتم التعرف على شكل الجدول."));
    // Index 18 is the last ordinary warning. The two empty tables at the front used up none of the
    // places.
    EXPECT_EQ(got.warnings[18], QStringLiteral(u"صفحة 19: لم يتم التعرف على شكل الجدول."));
    // The last line says how many were left out instead of dropping them silently.
    EXPECT_EQ(got.warnings.last(), QStringLiteral(u"تنبيهات أخرى لم تُعرض: 6"));
}

// Date cells are written year first, without leading zeros and without the time. Text loses the
// spaces at its ends but keeps those inside.
TEST(TruckTableReader, CellTextWritesDatesWithoutPadding) {
    EXPECT_EQ(TruckTableReader::text(SourceCell{QDateTime(QDate(2024, 3, 5), QTime(0, 0))}),
              QStringLiteral("2024-3-5"));
    EXPECT_EQ(TruckTableReader::text(SourceCell{QStringLiteral("  a b ")}), QStringLiteral("a b"));
    // QString compares a null and an empty string as equal, so this accepts either for a blank
    // cell.
    EXPECT_EQ(TruckTableReader::text(SourceCell{}), QString());
}

}  // namespace
}  // namespace tarvesk
