/*
 * Unpacks an xlsx archive held in memory and turns each listed sheet into a table of text and date
 * cells. The parts are read in a fixed order: relationships and sheet list, shared strings,
 * styles, then the sheets, because a cell may hold only indexes into the strings and styles.
 * Archive counts decompressed bytes across all parts, and one cell counter runs across all sheets,
 * so those limits cover the workbook as a whole. A broken part, a dangling reference or a passed
 * limit ends in refuse(), so no partial result is returned.
 */
#include "base/data/services/excel/xlsx_reader.h"

#include "base/data/services/import_file_exception.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <memory>
#include <optional>

namespace tarvesk {

namespace {

[[noreturn]] void refuse() { throw ImportFileException::badSpreadsheet(); }

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The archive's parts, each read at most once, with the size limits enforced while decompressing
// (the sizes an archive declares are not trusted).
class Archive {
public:
    explicit Archive(const QByteArray& bytes) {
        zip_error_t error;
        zip_error_init(&error);
        // The zero argument leaves ownership of the buffer with the caller and libzip reads it in
        // place, so `bytes` must outlive the archive.
        zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            refuse();
        }
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        zip_error_fini(&error);
        if (!archive) {
            // A failed open leaves the source with the caller. After a successful one the archive
            // owns it, so only this path may free it.
            zip_source_free(source);
            refuse();
        }
        archive_.reset(archive);
    }

    // Returns nothing for an absent part, so optional parts can be missing, while a part that
    // exists but cannot be read refuses the workbook. Names match in any letter case.
    std::optional<QByteArray> part(const QString& name) {
        const zip_int64_t index = zip_name_locate(archive_.get(), name.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0) return std::nullopt;
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_.get(), zip_uint64_t(index), 0));
        if (!file) refuse();
        QByteArray content;
        char buffer[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) refuse();
            if (n == 0) break;
            // The limits are checked before the append, so a small archive that inflates hugely is
            // stopped within one 64 KB chunk. total_ is never reset: a part named by two sheets
            // counts twice.
            total_ += std::size_t(n);
            if (std::size_t(content.size()) + std::size_t(n) > XlsxReader::maxEntryBytes ||
                total_ > XlsxReader::maxTotalBytes)
                refuse();
            content.append(buffer, qsizetype(n));
        }
        return content;
    }

    QByteArray required(const QString& name) {
        auto content = part(name);
        if (!content) refuse();
        return *content;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> archive_;
    std::size_t total_ = 0;
};

// QXmlStreamReader ends a loop on an error just as it does at the end of the document. Without
// this check after each loop, a truncated part would pass for a short one.
void checkXml(const QXmlStreamReader& xml) {
    if (xml.hasError()) refuse();
}

bool isTrue(QStringView value) { return value == u"1" || value == u"true"; }

struct SheetEntry {
    QString name;
    QString part;
};

struct Workbook {
    bool date1904 = false;
    QList<SheetEntry> sheets;
};

QString resolveTarget(const QString& target) {
    // Archive names have no leading slash, so "/xl/worksheets/sheet1.xml" loses it. A relative
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "../a.xml" becomes "a.xml".
    if (target.startsWith(u'/')) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

Workbook readWorkbook(Archive& archive) {
    // The sheet list points to its parts by relationship id, so this map has to be complete before
    // workbook.xml is read.
    QHash<QString, QString> targets;
    {
        QXmlStreamReader xml(archive.required(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"Relationship") {
                const auto attrs = xml.attributes();
                targets.insert(attrs.value(QLatin1String("Id")).toString(),
                               resolveTarget(attrs.value(QLatin1String("Target")).toString()));
            }
        }
        checkXml(xml);
    }
    Workbook book;
    QXmlStreamReader xml(archive.required(QStringLiteral("xl/workbook.xml")));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"workbookPr") {
            book.date1904 = isTrue(xml.attributes().value(QLatin1String("date1904")));
        } else if (xml.name() == u"sheet") {
            const auto attrs = xml.attributes();
            QString rid;
            for (const QXmlStreamAttribute& a : attrs) {
                if (a.name() == u"id") rid = a.value().toString();
            }
            const auto target = targets.constFind(rid);
            if (target == targets.cend()) refuse();
            book.sheets.append(SheetEntry{attrs.value(QLatin1String("name")).toString(), *target});
        }
    }
    checkXml(xml);
    return book;
}

QStringList readSharedStrings(Archive& archive) {
    QStringList strings;
    const auto content = archive.part(QStringLiteral("xl/sharedStrings.xml"));
    if (!content) return strings;
    QXmlStreamReader xml(*content);
    QString current;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"si") {
                current.clear();
            } else if (xml.name() == u"rPh") {
                ++phonetic;
            } else if (xml.name() == u"t" && phonetic == 0) {
                // Formatted text is split into runs with a t element each, so the pieces are
                // joined until the si ends. Phonetic guides inside rPh are reading aids, not cell
                // text, and are left out.
                current += xml.readElementText();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == u"si") {
                strings.append(current);
                if (strings.size() > XlsxReader::maxCells) refuse();
            } else if (xml.name() == u"rPh") {
                --phonetic;
            }
        }
    }
    checkXml(xml);
    return strings;
}

enum class NumberKind { number, date, dateTime, time };

// Whether a number format shows a date, a date and time, or a time; quoted text, escapes and
// bracketed sections (colours, locales) are not tokens.
NumberKind kindOfFormat(const QString& code) {
    QString tokens;  // the format's date and time letters, in order
    bool elapsed = false;
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            // [h], [mm] and [ss] are elapsed times; other sections are colours or locales.
            if (c == u']')
                bracket = false;
            else if (c == u'h' || c == u's')
                elapsed = true;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's') {
            if (tokens.isEmpty() || tokens.back() != c) tokens += c;
        }
    }
    bool date = false;
    bool time = elapsed;
    // Repeated letters were collapsed above, so "yyyy-mm-dd hh:mm" arrives as ymdhm. Its first m
    // stands between y and d and is a month; the second follows h and is minutes, giving a date
    // and time. In "mm:ss", reduced to ms, the m precedes s, giving a time.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QChar t = tokens[i];
        if (t == u'h' || t == u's') {
            time = true;
        } else if (t == u'm') {
            // Minutes follow hours or come before seconds; otherwise m is the month.
            const bool minutes = (i > 0 && tokens[i - 1] == u'h') || (i + 1 < tokens.size() && tokens[i + 1] == u's');
            if (minutes)
                time = true;
            else
                date = true;
        } else {
            date = true;
        }
    }
    if (date && time) return NumberKind::dateTime;
    if (date) return NumberKind::date;
    if (time) return NumberKind::time;
    return NumberKind::number;
}

// Built-in formats are referred to by id, without needing a format code in the styles part, so
// their kind is looked up here. Unlisted ids count as plain numbers.
NumberKind kindOfBuiltIn(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::date;
    if (id == 22) return NumberKind::dateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47)) return NumberKind::time;
    return NumberKind::number;
}

QList<NumberKind> readStyles(Archive& archive) {
    QList<NumberKind> styles;
    const auto content = archive.part(QStringLiteral("xl/styles.xml"));
    if (!content) return styles;
    QHash<int, NumberKind> custom;
    QXmlStreamReader xml(*content);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"numFmt") {
                const auto attrs = xml.attributes();
                custom.insert(attrs.value(QLatin1String("numFmtId")).toInt(),
                              kindOfFormat(attrs.value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == u"cellXfs") {
                // xf elements also occur under cellStyleXfs; counting those would shift the index
                // that cells use.
                inCellXfs = true;
            } else if (xml.name() == u"xf" && inCellXfs) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                // A cell's s attribute is a position in this list, so plain number styles are
                // appended too. A custom format wins over the built-in table. It is looked up at
                // once, so numFmt elements must come before cellXfs, as the spreadsheet schema
                // orders them.
                styles.append(custom.contains(id) ? custom.value(id) : kindOfBuiltIn(id));
                if (styles.size() > 65536) refuse();
            }
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    checkXml(xml);
    return styles;
}

// "C5" to column 2 and row 5 (1-based); a missing part stays unset.
void parseReference(QStringView ref, int* column, int* row) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // Letters are base 26 digits with A as 1: "AB12" gives 1, then 1 * 26 + 2 = 28, so column
        // 27 from zero and row 12. Checking the limit at each letter keeps a long run of letters
        // from overflowing.
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > XlsxReader::maxColumns) refuse();
        ++i;
    }
    if (col > 0) *column = int(col) - 1;
    if (i < ref.size()) {
        bool ok = false;
        const int r = ref.mid(i).toInt(&ok);
        if (ok) *row = r;
    }
}

QString numberText(double value) {
    // Whole values print as integers because the 'g' format may switch to an exponent. Below 1e15
    // a double holds them exactly and they fit qint64; infinity and NaN must not reach that cast.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<QDateTime> fromSerial(double serial, bool date1904, bool withTime) {
    // A serial outside the range gives nothing, and the cell is then kept as a plain number
    // instead of refusing the workbook.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) return std::nullopt;
    qint64 days = qint64(std::floor(serial));
    QDate base;
    if (date1904) {
        base = QDate(1904, 1, 1);
    } else {
        // The 1900 system counts a 29 February 1900 that never was.
        base = days >= 61 ? QDate(1899, 12, 30) : QDate(1899, 12, 31);
        // Serial 59 is 28 February 1900 and 61 is 1 March, counted from the earlier base. 60 is
        // the day that never was, folded onto 28 February.
        if (days == 60) days = 59;
    }
    const QDate date = base.addDays(days);
    if (!withTime) return QDateTime(date, QTime(0, 0));
    // Rounding to milliseconds absorbs the error of the binary fraction: 45000.5 gives 15 March
    // 2023 at 12:00. A fraction that rounds up to a full day carries into the next date.
    const qint64 ms = std::llround((serial - std::floor(serial)) * 86'400'000.0);
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

// Serves one sheet, since rows_ accumulates. The strings, the styles and the workbook-wide cell
// count are borrowed and must outlive it.
class SheetReader {
public:
    SheetReader(const QStringList& strings, const QList<NumberKind>& styles, bool date1904, qsizetype* cells)
        : strings_(strings),
          styles_(styles),
          date1904_(date1904),
          cells_(cells) {}

    QList<SourceRow> read(const QByteArray& content) {
        QXmlStreamReader xml(content);
        int nextRow = 1;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) continue;
            if (xml.name() == u"row") {
                int number = nextRow;
                bool ok = false;
                const int given = xml.attributes().value(QLatin1String("r")).toInt(&ok);
                if (ok) number = given;
                // Rows must ascend, so a repeated or earlier one is refused. After row 2, a row 5
                // adds rows 3, 4 and 5, which keeps rows_.size() equal to the current row number;
                // readCell relies on that.
                if (number < 1 || number > XlsxReader::maxRows || number < nextRow) refuse();
                while (qsizetype(rows_.size()) < number) addRow();
                nextRow = number + 1;
                column_ = 0;
            } else if (xml.name() == u"c") {
                if (rows_.isEmpty()) addRow();
                readCell(xml);
            }
        }
        checkXml(xml);
        return rows_;
    }

private:
    void count(qsizetype n) {
        *cells_ += n;
        // Callers charge the count before they append, so a single cell placed far out is refused
        // before its padding takes memory.
        if (*cells_ > XlsxReader::maxCells) refuse();
    }

    void addRow() {
        count(1);
        rows_.append(SourceRow{});
    }

    void readCell(QXmlStreamReader& xml) {
        const auto attrs = xml.attributes();
        // These defaults, the next free column and the current row, serve a cell without a
        // reference. A reference may skip columns but must name the current row.
        int column = column_;
        int row = int(rows_.size());
        parseReference(attrs.value(QLatin1String("r")), &column, &row);
        if (row != int(rows_.size())) refuse();
        const QString type = attrs.value(QLatin1String("t")).toString();
        const int style = attrs.value(QLatin1String("s")).toInt();
        QString value;
        QString inlineText;
        bool hasValue = false;
        bool hasInline = false;
        // Reads on to the cell's own end tag. Formula text in f is passed over, so a formula cell
        // gives its cached v. A parse error ends the loop as Invalid and is raised by the check
        // after it.
        while (xml.readNext() != QXmlStreamReader::Invalid) {
            if (xml.isEndElement() && xml.name() == u"c") break;
            if (!xml.isStartElement()) continue;
            if (xml.name() == u"v") {
                value = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == u"t") {
                inlineText += xml.readElementText();
                hasInline = true;
            }
        }
        checkXml(xml);
        SourceRow& cells = rows_.last();
        if (column < cells.size()) refuse();  // cells out of order
        // For cell D after cell A the charge is 3 - 1 + 1 = 3: two padding cells and the cell
        // itself.
        count(column - cells.size() + 1);
        while (cells.size() < column) cells.append(SourceCell{});
        cells.append(cellValue(type, style, value, hasValue, inlineText, hasInline));
        column_ = column + 1;
    }

    SourceCell cellValue(const QString& type, int style, const QString& value, bool hasValue, const QString& inlineText,
                         bool hasInline) const {
        if (type == u"inlineStr") return hasInline ? SourceCell{inlineText.trimmed()} : SourceCell{};
        if (!hasValue) return SourceCell{};
        if (type == u"s") {
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            if (!ok || index < 0 || index >= strings_.size()) refuse();
            return SourceCell{strings_[index].trimmed()};
        }
        if (type == u"str" || type == u"e") return SourceCell{value.trimmed()};
        if (type == u"b") return SourceCell{isTrue(value.trimmed()) ? QStringLiteral("TRUE") : QStringLiteral("FALSE")};
        if (type == u"d") {
            const QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODate);
            if (when.isValid()) return SourceCell{when};
            return SourceCell{value.trimmed()};
        }
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (!ok) return SourceCell{value.trimmed()};
        const NumberKind kind = style >= 0 && style < styles_.size() ? styles_[style] : NumberKind::number;
        if (kind == NumberKind::date || kind == NumberKind::dateTime) {
            if (auto when = fromSerial(number, date1904_, kind == NumberKind::dateTime)) return SourceCell{*when};
        } else if (kind == NumberKind::time && number >= 0 && number < 1) {
            // 0.75 gives 64,800,000 ms and "18:00:00". A value of a day or more is no clock time,
            // so 1.5 falls through and stays "1.5".
            return SourceCell{QTime(0, 0).addMSecs(int(std::llround(number * 86'400'000.0))).toString(u"HH:mm:ss")};
        }
        return SourceCell{numberText(number)};
    }

    const QStringList& strings_;
    const QList<NumberKind>& styles_;
    bool date1904_;
    qsizetype* cells_;
    QList<SourceRow> rows_;
    int column_ = 0;
};

}  // namespace

QList<SourceTable> XlsxReader::read(const QByteArray& bytes) {
    try {
        Archive archive(bytes);
        const Workbook book = readWorkbook(archive);
        const QStringList strings = readSharedStrings(archive);
        const QList<NumberKind> styles = readStyles(archive);
        qsizetype cells = 0;
        QList<SourceTable> tables;
        for (const SheetEntry& sheet : book.sheets) {
            SheetReader reader(strings, styles, book.date1904, &cells);
            tables.append(SourceTable{QStringLiteral(u"الورقة \"") + sheet.name + u'"',
                                      reader.read(archive.required(sheet.part))});
        }
        return tables;
    } catch (const ImportFileException&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as a bad spreadsheet too, so callers meet the same
        // exception as for a passed limit.
        refuse();
    }
}

}  // namespace tarvesk
