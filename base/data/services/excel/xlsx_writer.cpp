/*
 * Turns export tables into the bytes of an xlsx workbook by letting libxlsxwriter write a file in
 * a temporary folder and reading it back. encode opens a Book, finds or adds the sheet each table
 * asks for and passes both to writeTable, which lays out the title, headers, rows and notes. Book
 * owns the library's workbook and shares one format between equal styles. The file is complete
 * only after Book::close, so reading has to come after it. Cell writes go through checkWrite,
 * which turns a refusal into a StateError naming the cell.
 */
#include "base/data/services/excel/xlsx_writer.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <xlsxwriter.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvesk {

namespace {

constexpr qsizetype kMaxSheetName = 31;

[[noreturn]] void failed() { throw StateError(QStringLiteral(u"تعذر إنشاء ملف Excel.")); }

// "A1" style: column letters, then the row counted from 1.
QString cellName(int row, int column) {
    QString letters;
    // There is no zero digit in column letters, hence the n - 1: column 27 starts as n = 28, gives
    // B, then n = 1 gives A, so row 4 is "AB5".
    for (int n = column + 1; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters + QString::number(row + 1);
}

QString refusalReason(lxw_error error) {
    switch (error) {
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral(u"النص أطول من الحد الذي يقبله Excel (32767 حرفاً)");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return QStringLiteral(u"الجدول أكبر من الورقة (1048576 صفاً و16384 عموداً)");
    default: return QStringLiteral(u"رفضت مكتبة Excel كتابة الخلية");
    }
}

// A cell the library refused fails the whole export: a file with a hole in it would pass for complete.
void checkWrite(lxw_error error, lxw_worksheet* sheet, int row, int column) {
    if (error == LXW_NO_ERROR) return;
    qCWarning(lcData).nospace() << "Workbook: writing " << cellName(row, column) << " failed: " << lxw_strerror(error);
    throw StateError(QStringLiteral(u"تعذر إنشاء ملف Excel: ") + refusalReason(error) + QStringLiteral(u" (الورقة «") +
                     QString::fromUtf8(sheet->name) + QStringLiteral(u"»، الخلية ") + cellName(row, column) +
                     QStringLiteral(u")."));
}

// Cuts at the last grapheme boundary that keeps at most `units` UTF-16 units.
QString cutAtBoundary(const QString& text, qsizetype units) {
    if (text.size() <= units) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // A cut inside a surrogate pair or a combined character would leave a broken one. If a pair
    // fills units 30 and 31, a limit of 31 falls inside it and the cut moves back to 30.
    finder.setPosition(units);
    if (!finder.isAtBoundary()) finder.toPreviousBoundary();
    const qsizetype at = finder.position();
    return text.left(at < 0 ? 0 : at);
}

// Excel treats sheet names that differ only in case as the same name.
bool isTaken(const QString& name, const QStringList& taken) {
    return std::any_of(taken.cbegin(), taken.cend(),
                       [&](const QString& t) { return t.compare(name, Qt::CaseInsensitive) == 0; });
}

// The workbook and its formats; closing writes the file and frees everything, on every path.
class Book {
public:
    explicit Book(const QString& path)
        : book_(workbook_new(QFile::encodeName(path).constData())) {
        if (!book_) failed();
    }
    ~Book() {
        // Reached with a live workbook when an exception is leaving the scope; the library's
        // result is dropped because that exception already reports the failure.
        if (book_) workbook_close(book_);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    lxw_workbook* get() const { return book_; }

    void close() {
        // The library frees the workbook even when closing fails, so the pointer is cleared first.
        // Otherwise the throw below would let the destructor free it again.
        const lxw_error error = workbook_close(std::exchange(book_, nullptr));
        if (error != LXW_NO_ERROR) failed();
    }

    struct Style {
        bool bold = false;
        std::optional<std::uint32_t> background;
        bool wrap = false;
        bool date = false;
        bool centred = false;
        int size = 0;
        bool operator==(const Style&) const = default;

        // Packed into one number: a cell's lookup costs no text formatting (it runs for every cell).
        quint64 key() const {
            // Bits 0 to 3 hold the flags, bit 4 tells a black background from none, bits 5 to 28
            // hold the colour and the size starts at bit 29. Bold at size 14 is 1 + (14 << 29). A
            // new field needs bits of its own, or different styles would share a format.
            return quint64(bold) | quint64(wrap) << 1 | quint64(date) << 2 | quint64(centred) << 3 |
                   quint64(background.has_value()) << 4 | quint64(background.value_or(0) & 0xFFFFFF) << 5 |
                   quint64(std::clamp(size, 0, 0xFFFF)) << 29;
        }
    };

    // One format per distinct style; null for a cell without style.
    lxw_format* format(const Style& style) {
        if (style == Style{}) return nullptr;
        const quint64 key = style.key();
        // A workbook has a handful of styles: a short list beats hashing.
        for (const auto& [known, format] : formats_) {
            if (known == key) return format;
        }
        lxw_format* format = workbook_add_format(book_);
        if (!format) failed();
        if (style.bold) format_set_bold(format);
        if (style.size > 0) format_set_font_size(format, style.size);
        if (style.background) format_set_bg_color(format, lxw_color_t(*style.background & 0xFFFFFF));
        if (style.wrap) format_set_text_wrap(format);
        if (style.centred) format_set_align(format, LXW_ALIGN_CENTER);
        // Dates would otherwise show as serial numbers.
        if (style.date) format_set_num_format(format, "d/m/yyyy");
        formats_.emplace_back(key, format);
        return format;
    }

private:
    lxw_workbook* book_;
    std::vector<std::pair<quint64, lxw_format*>> formats_;
};

void writeText(lxw_worksheet* sheet, int row, int column, const QString& text, lxw_format* format) {
    if (text.isEmpty()) {
        // An empty cell is written only for its format, so that a coloured row has no gaps.
        if (format)
            checkWrite(worksheet_write_blank(sheet, lxw_row_t(row), lxw_col_t(column), format), sheet, row, column);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    checkWrite(worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), format), sheet, row,
               column);
}

Book::Style styleOf(const ExportCell& cell) {
    Book::Style style;
    const auto background = cell.background();
    if (background || cell.bold) {
        style.bold = cell.bold;
        style.background = background;
        style.wrap = true;
    }
    style.date = cell.date.has_value();
    return style;
}

void writeCell(Book& book, lxw_worksheet* sheet, int row, int column, const ExportCell& cell) {
    lxw_format* format = book.format(styleOf(cell));
    // A valid date wins over a number, and a number over text. An invalid date falls through to
    // the other two.
    if (cell.date && cell.date->isValid()) {
        // The time fields stay zero, so the stored serial is a whole day.
        lxw_datetime when{};
        cell.date->getDate(&when.year, &when.month, &when.day);  // one calendar conversion, not three
        checkWrite(worksheet_write_datetime(sheet, lxw_row_t(row), lxw_col_t(column), &when, format), sheet, row,
                   column);
    } else if (cell.value) {
        const double number = std::visit([](auto v) { return double(v); }, *cell.value);
        checkWrite(worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), number, format), sheet, row,
                   column);
    } else {
        writeText(sheet, row, column, cell.text, format);
    }
}

// Scanned in place: splitting would allocate a list for every cell of the table, and a search call per
// line costs more than the scan of a short cell.
qsizetype longestLine(QStringView text) {
    qsizetype longest = 0;
    qsizetype line = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            longest = std::max(longest, line);
            line = 0;
        } else {
            ++line;
        }
    }
    // The last line has no newline after it and is counted here: "ab\nabcd" gives 4.
    return std::max(longest, line);
}

void writeTable(Book& book, lxw_worksheet* sheet, const ExportTable& table) {
    Book::Style titleStyle;
    titleStyle.bold = true;
    titleStyle.size = 14;
    writeText(sheet, 0, 0, table.title, book.format(titleStyle));
    // `a` is the empty row above the headers. Without a subtitle the title is in row 0, the
    // headers in row 2 and the data from row 3; five data rows end at row 7 and the notes start at
    // 1 + 3 + 5 = 9. A subtitle moves all but the title down by one.
    int a = 1;
    if (!table.subtitle.isEmpty()) {
        writeText(sheet, 1, 0, table.subtitle, nullptr);
        a = 2;
    }
    Book::Style headerStyle;
    headerStyle.bold = true;
    headerStyle.background = 0xD6E4F0u;
    headerStyle.centred = true;
    lxw_format* header = book.format(headerStyle);
    // Each column as wide as its header or its longest line of text, measured in the one pass that writes.
    std::vector<qsizetype> widths;
    widths.reserve(std::size_t(table.headers.size()));
    for (qsizetype c = 0; c < table.headers.size(); ++c) {
        writeText(sheet, a + 1, int(c), table.headers[c], header);
        widths.push_back(table.headers[c].size());
    }
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const auto& cells = table.rows[r];
        for (qsizetype c = 0; c < cells.size(); ++c) {
            writeCell(book, sheet, a + 2 + int(r), int(c), cells[c]);
            // Cells beyond the last header are written but set no width. The measure is the cell's
            // text, even where a date or number was written.
            if (std::size_t(c) < widths.size())
                widths[std::size_t(c)] = std::max(widths[std::size_t(c)], longestLine(cells[c].text));
        }
    }
    const int notesRow = a + 3 + int(table.rows.size());  // one empty row under the data
    Book::Style noteStyle;
    noteStyle.bold = true;
    lxw_format* bold = book.format(noteStyle);
    for (qsizetype n = 0; n < table.notes.size(); ++n) writeText(sheet, notesRow + int(n), 0, table.notes[n], bold);
    for (std::size_t c = 0; c < widths.size(); ++c) {
        // Four characters of margin, within 10 to 45: a longest line of 3 gives 10, 20 gives 24
        // and 100 gives 45.
        const double set = double(std::clamp<qsizetype>(widths[c] + 4, 10, 45));
        // A column width has no row, so an error names the column's first cell.
        checkWrite(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), set, nullptr), sheet, 0, int(c));
    }
}

}  // namespace

QString XlsxWriter::validSheetName(const QString& wanted, const QStringList& taken) {
    QString name = wanted;
    // Excel refuses these characters in a sheet name, and an apostrophe at either end. The
    // emptiness test follows the stripping because a name of apostrophes alone ends up empty.
    for (QChar& c : name) {
        if (QStringView(u"[]:*?/\\").contains(c)) c = u'_';
    }
    while (name.startsWith(u'\'')) name.remove(0, 1);
    while (name.endsWith(u'\'')) name.chop(1);
    if (name.trimmed().isEmpty()) name = QStringLiteral(u"ورقة");
    name = cutAtBoundary(name, kMaxSheetName);
    if (!isTaken(name, taken)) return name;
    for (int n = 2;; ++n) {
        // The suffix is taken out of the 31 units, so " (2)" leaves 27 for the name and " (10)"
        // leaves 26. The loop ends because `taken` is finite and each number gives a new
        // candidate.
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString candidate = cutAtBoundary(name, kMaxSheetName - suffix.size()) + suffix;
        if (!isTaken(candidate, taken)) return candidate;
    }
}

QByteArray XlsxWriter::encode(const QList<ExportTable>& tables) {
    if (tables.isEmpty()) throw std::invalid_argument("Nothing to export.");
    QTemporaryDir folder;
    if (!folder.isValid()) failed();
    const QString path = folder.filePath(QStringLiteral("workbook.xlsx"));
    {
        Book book(path);
        QHash<QString, lxw_worksheet*> sheets;  // by the name each table asked for
        QStringList taken;
        lxw_worksheet* first = nullptr;
        for (const ExportTable& table : tables) {
            lxw_worksheet* sheet = sheets.value(table.sheetName);
            if (!sheet) {
                const QString name = validSheetName(table.sheetName, taken);
                sheet = workbook_add_worksheet(book.get(), name.toUtf8().constData());
                if (!sheet) failed();
                worksheet_right_to_left(sheet);
                taken.append(name);
                sheets.insert(table.sheetName, sheet);
            }
            if (!first) first = sheet;
            writeTable(book, sheet, table);
        }
        worksheet_activate(first);
        // Closed explicitly because the file is written here and a failure can still be thrown,
        // which the destructor does not do.
        book.close();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) failed();
    QByteArray bytes = file.readAll();
    // readAll also returns nothing when reading fails, and a written workbook is never empty.
    if (bytes.isEmpty()) failed();
    return bytes;
}

}  // namespace tarvesk
