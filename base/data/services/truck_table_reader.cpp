/*
 * Reads trucks out of tables whose layout is not known beforehand. Tables printed side by side are
 * first cut apart, then each part is tried as a list, as days across and as days down, and the
 * first layout that fits gives its trucks. Marks turns cell text into states, while the date
 * methods turn cells into days, choosing the year nearest to now when none is written. One Reader
 * serves one call and holds what its steps share: the status names, the clock, the parsed dates
 * and the warnings. Trucks leave sorted by day, together with the warnings.
 */
#include "base/data/services/truck_table_reader.h"

#include "base/core/utils/text_parsing.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace tarvesk {

namespace {

// The words and patterns the reader recognises, lower case. Headers, words and the in-progress word
// match anywhere in a cell's text; marks only a whole cell.
struct Vocabulary {
    // Texts are lower-cased before they are compared with these lists, so an entry with a capital
    // letter would never match.
    QStringList dateHeader{QStringLiteral(u"التاريخ"), QStringLiteral(u"تاريخ"), QStringLiteral(u"date")};
    QStringList clientHeader{QStringLiteral(u"العميل"),   QStringLiteral(u"عميل"),    QStringLiteral(u"المورد"),
                             QStringLiteral(u"مورد"),     QStringLiteral(u"الجهة"),   QStringLiteral(u"client"),
                             QStringLiteral(u"customer"), QStringLiteral(u"supplier")};
    QStringList truckHeader{QStringLiteral(u"العربية"), QStringLiteral(u"عربية"),  QStringLiteral(u"السيارة"),
                            QStringLiteral(u"سيارة"),   QStringLiteral(u"النقلة"), QStringLiteral(u"السائق"),
                            QStringLiteral(u"اللوحة"),  QStringLiteral(u"truck"),  QStringLiteral(u"vehicle"),
                            QStringLiteral(u"plate"),   QStringLiteral(u"driver"), QStringLiteral(u"route")};
    QStringList statusHeader{QStringLiteral(u"الحالة"), QStringLiteral(u"حالة"), QStringLiteral(u"status")};
    QStringList notesHeader{QStringLiteral(u"ملاحظات"), QStringLiteral(u"ملاحظة"), QStringLiteral(u"notes"),
                            QStringLiteral(u"note"), QStringLiteral(u"remarks")};
    QStringList dayHeader{QStringLiteral(u"اليوم"), QStringLiteral(u"يوم"), QStringLiteral(u"day")};
    QStringList cancelWords{QStringLiteral(u"ملغي"), QStringLiteral(u"ملغى"), QStringLiteral(u"الغاء"),
                            QStringLiteral(u"إلغاء"), QStringLiteral(u"cancel")};
    QStringList doneWords{QStringLiteral(u"تم"),       QStringLiteral(u"وصل"),       QStringLiteral(u"اتحمل"),
                          QStringLiteral(u"supplied"), QStringLiteral(u"delivered"), QStringLiteral(u"done"),
                          QStringLiteral(u"loaded"),   QStringLiteral(u"yes")};
    QStringList doneMarks{QStringLiteral(u"✓"), QStringLiteral(u"✔"), QStringLiteral(u"√")};
    QStringList pendingWords{QStringLiteral(u"جاهز"),      QStringLiteral(u"انتظار"), QStringLiteral(u"منتظر"),
                             QStringLiteral(u"مجدول"),     QStringLiteral(u"تحميل"),  QStringLiteral(u"متأخر"),
                             QStringLiteral(u"متاخر"),     QStringLiteral(u"تأخير"),  QStringLiteral(u"pending"),
                             QStringLiteral(u"scheduled"), QStringLiteral(u"ready"),  QStringLiteral(u"loading"),
                             QStringLiteral(u"delayed"),   QStringLiteral(u"late")};
    // These are compared with the whole text because they are so short: searched for inside it,
    // "x" would be found in "box" and "-" in "13-3".
    QStringList openMarks{QStringLiteral(u"x"), QStringLiteral(u"×"), QStringLiteral(u"-"), QStringLiteral(u"*"),
                          QStringLiteral(u"•")};

    // Weekday names, longer forms first.
    QRegularExpression dayWords{QStringLiteral(
        u"السبت|الأحد|الاحد|الاثنين|الإثنين|الثلاثاء|الأربعاء|الاربعاء|الخميس|الجمعة|سبت|أحد|احد|اثنين|ثلاثاء|"
        u"أربعاء|اربعاء|خميس|جمعة|saturday|sunday|monday|tuesday|wednesday|thursday|friday|sat|sun|mon|tue|wed|"
        u"thu|fri")};
    // What may be left of a day heading once weekday names are removed. "monday 13/3" leaves "
    // 13/3" and passes, "monday plan" leaves letters and fails.
    QRegularExpression dayHeadingRest{QStringLiteral(u"^[0-9\\s/\\-.,،:]*$")};
    // Day first, then month. The digit checks at both ends keep it from cutting into a longer
    // number: "13/3" gives 13 and 3, while "2024/3" gives nothing.
    QRegularExpression dayMonth{QStringLiteral(u"(?<!\\d)(\\d{1,2})\\s*[/\\-.]\\s*(\\d{1,2})(?!\\d)")};
    // A count may stand on either side of the sign: "x3" fills the first group, "3x" the second.
    QRegularExpression countMark{QStringLiteral(u"^(?:[x×]\\s*(\\d{1,2})|(\\d{1,2})\\s*[x×])$")};
    // The delivered and target amounts at the end of a client's heading, as in "Blue 12.5 / 40".
    // It needs a space before the first number and both amounts, so a name such as "Blue 40" stays
    // whole.
    QRegularExpression quantitySuffix{QStringLiteral(u"\\s+[\\d.,]+\\s*(/|من)\\s*[\\d.,]+(\\s*طن)?$")};
    QRegularExpression asciiDigit{QStringLiteral(u"[0-9]")};
    QRegularExpression space{QStringLiteral(u"\\s+")};
    // Words that turn the status word after them around: "لم يتم التحميل" is not loaded.
    QStringList negations{QStringLiteral(u"لم"),  QStringLiteral(u"لن"),  QStringLiteral(u"لا"),
                          QStringLiteral(u"ما"),  QStringLiteral(u"مش"),  QStringLiteral(u"غير"),
                          QStringLiteral(u"ليس"), QStringLiteral(u"not"), QStringLiteral(u"no")};
};

// Built on the first call and shared from then on, so the lists and patterns are not set up again
// for each cell.
const Vocabulary& vocabulary() {
    static const Vocabulary words;
    return words;
}

// The text must already be lower case; the callers see to that.
bool containsAny(const QString& lower, const QStringList& words) {
    return std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return lower.contains(w); });
}

// Whether the word before the one that holds position `at` is a negation.
bool negatedAt(const QString& text, qsizetype at) {
    // The match may begin inside a word, since status words are found with prefixes attached, so
    // the start of that word is looked up first. In "لم يتم" the word "تم" sits within "يتم", and
    // the word before it is the negation.
    qsizetype wordStart = at;
    while (wordStart > 0 && !text[wordStart - 1].isSpace()) --wordStart;
    const QStringList before = text.left(wordStart).split(vocabulary().space, Qt::SkipEmptyParts);
    return !before.isEmpty() && vocabulary().negations.contains(before.last());
}

// Contains the word somewhere it is not negated.
bool containsAsSaid(const QString& lower, const QString& word) {
    // A negated place does not end the search: "not loaded, loaded" fails at the first "loaded"
    // and succeeds at the second.
    for (qsizetype at = lower.indexOf(word); at >= 0; at = lower.indexOf(word, at + 1)) {
        if (!negatedAt(lower, at)) return true;
    }
    return false;
}

bool containsAnyAsSaid(const QString& lower, const QStringList& words) {
    return std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return containsAsSaid(lower, w); });
}

// A name written over several lines of its cell is one name.
QString oneLine(const QString& text) {
    // Lines are trimmed and blank ones dropped, so "Blue \n\n Star" becomes "Blue Star". The
    // client's name is part of the key that finds repeated trucks, so both spellings must come out
    // the same.
    if (!text.contains(u'\n')) {
        const QString t = text.trimmed();
        return t.isEmpty() ? QString() : t;
    }
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (const QString t = line.trimmed(); !t.isEmpty()) lines.append(t);
    }
    return lines.join(u' ');
}

// Rows may be shorter than their header, and a column that was not found is -1; both read as an
// empty cell, so callers need not check first.
SourceCell cellAt(const SourceRow& row, qsizetype index) {
    return index >= 0 && index < row.size() ? row[index] : SourceCell{};
}

QString textAt(const SourceRow& row, qsizetype index) { return TruckTableReader::textAt(row, index); }
QStringList rowTexts(const SourceRow& row) { return TruckTableReader::texts(row); }
bool rowEmpty(const SourceRow& row) { return TruckTableReader::isEmptyRow(row); }

// Returns the leftmost matching column, whatever the order of the words, or -1.
qsizetype findColumn(const QStringList& headers, const QStringList& words) {
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QString lower = headers[i].toLower();
        if (!lower.isEmpty() && containsAny(lower, words)) return i;
    }
    return -1;
}

// Vowel marks and tatweel are left out when status words are compared: text taken from a PDF has
// lost them, a typed status name may carry them.
QString withoutMarks(QString text) {
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        // 0x0640 is the tatweel; the others are Arabic combining marks. "تـم" is thus compared as
        // "تم".
        return (u >= 0x064B && u <= 0x065F) || u == 0x0670 || u == 0x0640;
    });
    return text;
}

// The default, open and without a status name, is what a truck gets when nothing tells its state.
struct Mark {
    ImportedKind kind = ImportedKind::open;
    std::optional<QString> statusName;
};

// Recognises the state of a truck in a cell: the plant's own status names first, longest first, then
// the built-in words.
class Marks {
public:
    // A name left empty once its marks are removed is dropped: an empty text is found in every
    // string and would claim each cell.
    explicit Marks(const ImportStatusNames& names) {
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            const QString key = withoutMarks(it.key().toLower());
            if (!key.isEmpty()) names_.append({it.key(), key, it.value()});
        }
        // The longer name must be tried first. With the names "loaded" and "loaded partly", the
        // cell "loaded partly" contains both and should get the second. Names of equal length keep
        // the order they came in.
        std::stable_sort(names_.begin(), names_.end(),
                         [](const Name& a, const Name& b) { return a.stored.size() > b.stored.size(); });
    }

    // The order of the tests decides texts that hold several words. "تم الغاء" contains a done
    // word as well as a cancel word and is cancelled because that is asked first; a text with
    // "جاري" is open even beside a done word. Built-in words give a kind without a status name,
    // and no match at all gives nullopt, which leaves the choice to the caller.
    std::optional<Mark> status(const QString& raw) const {
        const QString t = withoutMarks(raw.trimmed().toLower());
        if (t.isEmpty()) return std::nullopt;
        // A negated word ("لم يتم", "not loaded") is not the status it names.
        for (const Name& n : names_) {
            if (containsAsSaid(t, n.lower)) return Mark{n.kind, n.stored};
        }
        if (containsAnyAsSaid(t, vocabulary().cancelWords)) return Mark{ImportedKind::cancelled, {}};
        if (containsAsSaid(t, QStringLiteral(u"جاري"))) return Mark{ImportedKind::open, {}};
        if (containsAnyAsSaid(t, vocabulary().doneWords)) return Mark{ImportedKind::done, {}};
        if (vocabulary().doneMarks.contains(t)) return Mark{ImportedKind::done, {}};
        if (containsAnyAsSaid(t, vocabulary().pendingWords)) return Mark{ImportedKind::open, {}};
        if (vocabulary().openMarks.contains(t)) return Mark{ImportedKind::open, {}};
        return std::nullopt;
    }

    // The trucks one cell of a week layout stands for: every non-empty cell is at least one truck.
    QList<ImportedTruck> cell(const SourceCell& value, const QString& client, const QDate& date,
                              const QString& plate = {}) const {
        const QString text = TruckTableReader::text(value);
        if (text.isEmpty()) return {};
        QList<Mark> marks;
        QStringList notes;
        // Each line is judged by itself. The lines "loaded" and "x2" give three trucks: one done
        // and two open, unless a status name of the plant claims the first line.
        for (const QString& rawLine : text.split(u'\n')) {
            const QString line = TextParsing::normalizeDigits(rawLine.trimmed()).trimmed();
            if (line.isEmpty()) continue;
            // The count is tested before the status words; a lone "x" has no number, fails here
            // and is then recognised as an open mark.
            if (const auto count = vocabulary().countMark.match(line.toLower()); count.hasMatch()) {
                const int n = (count.captured(1).isEmpty() ? count.captured(2) : count.captured(1)).toInt();
                for (int i = 0; i < n; ++i) marks.append(Mark{});
            } else if (auto mark = status(line)) {
                marks.append(*mark);
            } else if (line.contains(vocabulary().asciiDigit) && line.size() <= 12) {
                // A short line with a digit that names no state stands for one open truck, such as
                // "12.5". A longer one, such as "call before 10 am" with 17 characters, goes to
                // the notes.
                marks.append(Mark{});
            } else {
                notes.append(line);
            }
        }
        // A cell with notes alone still means a truck. "not loaded" matches no built-in status,
        // becomes a note, and the truck that carries it is open.
        if (marks.isEmpty()) marks.append(Mark{});
        QList<ImportedTruck> trucks;
        // The notes go to the first truck only, so a cell counting three trucks does not repeat
        // them three times. Client, day and plate are the same for all of them.
        for (qsizetype i = 0; i < marks.size(); ++i) {
            trucks.append(ImportedTruck{client, date, marks[i].kind, marks[i].statusName,
                                        i == 0 ? notes.join(u'\n') : QString(), plate});
        }
        return trucks;
    }

private:
    // `lower` is the form searched for, lower case and without marks; `stored` is the name as
    // given, which is handed back in the Mark.
    struct Name {
        QString stored;
        QString lower;
        ImportedKind kind;
    };
    QList<Name> names_;
};

class Reader {
public:
    // Warnings from the step before go in first, so they share one limit with those added here and
    // are kept ahead of them.
    Reader(const ImportStatusNames& names, QDateTime now, const QStringList& earlierWarnings)
        : marks_(names),
          now_(std::move(now)) {
        for (const QString& warning : earlierWarnings) warnings_.add(warning);
    }

    // The readers return nullopt when the layout does not fit, whereas an empty list means it
    // fitted but held no trucks and ends the search. The list layout must come first: its date
    // column also looks like days down, and readDayRows would then take headings such as the
    // status for clients.
    TruckImport read(const QList<SourceTable>& tables) {
        QList<ImportedTruck> trucks;
        QList<SourceTable> parts;
        for (const SourceTable& table : tables) parts += sideBySide(table);
        for (const SourceTable& table : parts) {
            // An empty table is passed over without a warning.
            if (std::all_of(table.rows.cbegin(), table.rows.cend(), rowEmpty)) continue;
            std::optional<QList<ImportedTruck>> found = readList(table);
            if (!found) found = readDayColumns(table);
            if (!found) found = readDayRows(table);
            if (!found) {
                warnings_.add(table.name + QStringLiteral(u": لم يتم التعرف على شكل الجدول."));
                continue;
            }
            trucks += *found;
        }
        // The sort is stable, so trucks of the same day stay in the order they were read.
        std::stable_sort(trucks.begin(), trucks.end(),
                         [](const ImportedTruck& a, const ImportedTruck& b) { return a.date < b.date; });
        return TruckImport{trucks, warnings_.lines()};
    }

private:
    // Tables printed side by side share their rows. A header row that holds a second full set of
    // headers after the first starts a second table there: a list's date and client headers, a
    // week's client header and days, or a day column with clients of its own.
    QList<SourceTable> sideBySide(const SourceTable& table) const {
        const qsizetype scan = std::min<qsizetype>(15, table.rows.size());
        for (qsizetype r = 0; r < scan; ++r) {
            const qsizetype at = secondTableAt(table, r);
            if (at <= 0) continue;
            SourceTable first{table.name, {}};
            SourceTable second{table.name, {}};
            // All rows are cut at the same column, those above the header too. A row that ends
            // before the cut gives the second table an empty row, so row numbers stay equal in
            // both.
            for (const SourceRow& row : table.rows) {
                first.rows.append(row.mid(0, at));
                second.rows.append(row.mid(at));
            }
            // Only the left part is searched again, because the cut is made at the last suitable
            // column. Three tables A, B and C are cut into AB and C, then A and B. The left part
            // is narrower each time, so this ends.
            return sideBySide(first) + QList<SourceTable>{second};
        }
        return {table};
    }

    // The column where a second table starts in header row r, or -1: both sides of it hold full
    // headers, and a column with an empty header just before it (the space between the tables) is
    // preferred, so each table keeps all its columns.
    qsizetype secondTableAt(const SourceTable& table, qsizetype r) const {
        const SourceRow& row = table.rows[r];
        const QStringList headers = rowTexts(row);
        // Each table needs a client header or a column of days of its own.
        const auto headed = [&](const QStringList& words) {
            return std::count_if(headers.cbegin(), headers.cend(),
                                 [&](const QString& h) { return containsAny(h.toLower(), words); });
        };
        // An ordinary table with one client and one date header leaves here, before any column is
        // searched for days.
        if (headed(vocabulary().clientHeader) < 2 &&
            headed(vocabulary().dateHeader) + headed(vocabulary().dayHeader) < 2)
            return -1;
        // What each header cell is, for the table it belongs to; a date or day header over a column
        // of days heads days down.
        enum Kind { empty, client, date, dayColumn, dayHeading, other };
        // Both lists have one entry for each header cell, at the same index. They are kept apart
        // because a date header may also stand over a column of days.
        QList<Kind> kinds;
        QList<bool> daysDown;
        for (qsizetype c = 0; c < headers.size(); ++c) {
            const QString lower = headers[c].toLower();
            const bool dateWord = containsAny(lower, vocabulary().dateHeader);
            const bool dayWord = containsAny(lower, vocabulary().dayHeader);
            daysDown.append(!lower.isEmpty() && (dateWord || dayWord) && daysBelow(table, r, c) >= 2);
            if (lower.isEmpty()) {
                kinds.append(empty);
            } else if (containsAny(lower, vocabulary().clientHeader)) {
                // The client test comes before the day tests, and a heading that is itself a day,
                // such as "13/3", before the plain date word. A day word without at least two days
                // below it ends as `other`.
                kinds.append(client);
            } else if (day(row[c], true)) {
                kinds.append(dayHeading);
            } else if (dateWord) {
                kinds.append(date);
            } else {
                kinds.append(daysDown.last() ? dayColumn : other);
            }
        }
        // Judges the columns from `from` up to but not including `to`. A table with days down
        // counts only without a client header, and then needs another heading to serve as a
        // client.
        auto complete = [&](qsizetype from, qsizetype to) {
            const auto count = [&](Kind k) { return std::count(kinds.cbegin() + from, kinds.cbegin() + to, k); };
            const bool list = count(date) > 0 && count(client) > 0;
            const bool across = count(client) > 0 && count(dayHeading) >= 2;
            const bool down = std::any_of(daysDown.cbegin() + from, daysDown.cbegin() + to, [](bool d) { return d; });
            return list || across || (down && count(client) == 0 && count(other) > 0);
        };
        // For date, client, empty, date, client the cuts at 2 and 3 both leave full tables. 3 wins
        // because an empty heading precedes it, and the gap stays with the first table. Without a
        // gap the last cut wins: in date, client, status, date, client the status column stays on
        // the left.
        qsizetype best = -1;
        for (qsizetype k = 1; k < kinds.size(); ++k) {
            if (!complete(0, k) || !complete(k, kinds.size())) continue;
            if (best < 0 || kinds[k - 1] == empty || kinds[best - 1] != empty) best = k;
        }
        return best;
    }

    // Cells below the header are read as in a heading place, so days written with the Arabic
    // decimal mark count too.
    qsizetype daysBelow(const SourceTable& table, qsizetype r, qsizetype c) const {
        qsizetype count = 0;
        for (qsizetype k = r + 1; k < table.rows.size(); ++k) {
            if (c < table.rows[k].size() && day(table.rows[k][c], true)) ++count;
        }
        return count;
    }

    std::optional<QDate> date(const SourceCell& cell) const {
        if (const auto* value = std::get_if<QDateTime>(&cell)) {
            // A typed date that is not valid is no date; it is not tried again as text.
            if (value->isValid()) return value->date();
            return std::nullopt;
        }
        // Schedules repeat the same few day texts on every row; each is parsed once.
        const QString raw = TruckTableReader::text(cell);
        // Texts that gave no date are remembered as well, so they are not parsed a second time
        // either.
        if (const auto known = dates_.constFind(raw); known != dates_.cend()) return *known;
        const std::optional<QDate> parsed = parseDate(raw);
        dates_.insert(raw, parsed);
        return parsed;
    }

    // Every date written without a year, "13/3" or "١٣ مارس", gets the same year: a schedule looks
    // ahead as much as back.
    std::optional<QDate> parseDate(const QString& raw) const {
        const QString text = TextParsing::normalizeDigits(raw);
        if (text.isEmpty()) return std::nullopt;
        const auto nearest = [this](int month, int day) { return nearestYear(month, day); };
        // When extractDate finds nothing, the text still goes on to the plain day and month
        // pattern below.
        if (mayNameMonthOrYear(text)) {
            if (auto found = TextParsing::extractDate(text, now_.date(), nearest)) return found;
        }
        const QRegularExpressionMatch m = vocabulary().dayMonth.match(text);
        if (!m.hasMatch()) return std::nullopt;
        // The pattern captures the day first, and nearestYear takes the month first, so "13/3" is
        // passed as 3, 13.
        return nearestYear(m.captured(2).toInt(), m.captured(1).toInt());
    }

    // TextParsing::extractDate finds a month's name, or a year after two separators (an Arabic comma
    // between digits can become one); a day and month such as "13/3" have neither and are spared
    // its patterns, which are compiled on first use in each thread.
    static bool mayNameMonthOrYear(const QString& text) {
        qsizetype separators = 0;
        for (const QChar c : text) {
            if (c.isLetter()) return true;
            const char16_t u = c.unicode();
            // The last two are the Arabic comma and the Arabic decimal mark. "13/3" has one
            // separator and is spared, "13/3/2024" has two and is passed on.
            if (u == u'/' || u == u'.' || u == u'-' || u == 0x060C || u == 0x066B) ++separators;
        }
        return separators >= 2;
    }

    // The year before, this one or the next, whichever puts the day nearest to now.
    std::optional<QDate> nearestYear(int month, int day) const {
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        std::optional<QDate> best;
        qint64 bestDistance = 0;
        // With now at 10 January 2025, "28/12" lies 13 days back in 2024 and 352 days ahead in
        // 2025, so 2024 is chosen.
        for (int year = now_.date().year() - 1; year <= now_.date().year() + 1; ++year) {
            const QDate candidate(year, month, day);
            // 29 February exists only in leap years. If none of the three years is one, `best`
            // stays empty and the text is no date.
            if (!candidate.isValid()) continue;
            const qint64 distance = std::abs(QDateTime(candidate, QTime(0, 0)).msecsTo(now_));
            if (!best || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
        return best;
    }

    // The Arabic decimal mark writes a day ("١٤٫٣") as well as a quantity ("٣٫٥" tons): a cell written
    // with it is a day beside a weekday word, or where a heading is (headingPlace); under a client it is
    // a quantity.
    std::optional<QDate> day(const SourceCell& cell, bool headingPlace) const {
        if (std::holds_alternative<QDateTime>(cell)) return date(cell);
        const QString text = TruckTableReader::text(cell);
        QString rest = TextParsing::normalizeDigits(text).toLower();
        const qsizetype length = rest.size();
        rest.remove(vocabulary().dayWords);
        // Removing the weekday names shortens the text only if it held one, so the change in
        // length tells whether a weekday is there.
        const bool weekday = rest.size() != length;
        if (!weekday && !headingPlace && text.contains(QChar(0x066B))) return std::nullopt;
        // Any other words make the cell no day: "13/3 urgent" is refused even though it holds a
        // date. This keeps notes and marks from being counted as day headings.
        if (!vocabulary().dayHeadingRest.match(rest).hasMatch()) return std::nullopt;
        return date(cell);
    }

    // The row that heads the table: the first one with two cells or more (a title above it has one).
    static qsizetype headingRow(const SourceTable& table) {
        for (qsizetype r = 0; r < table.rows.size(); ++r) {
            const SourceRow& row = table.rows[r];
            if (std::count_if(row.cbegin(), row.cend(), [](const SourceCell& c) { return !TruckTableReader::text(c).isEmpty(); }) >= 2)
                return r;
        }
        return -1;
    }

    // Whether column c may hold days down written with the decimal mark: its heading names no client.
    bool daysColumn(const SourceTable& table, qsizetype c) const {
        const qsizetype r = headingRow(table);
        // Without a heading row the decimal mark is not taken for a day. A heading row too short
        // to reach the column reads as an empty heading, which is accepted.
        if (r < 0) return false;
        const QString heading = textAt(table.rows[r], c).toLower();
        return heading.isEmpty() || containsAny(heading, vocabulary().dateHeader) ||
               containsAny(heading, vocabulary().dayHeader);
    }

    std::optional<QList<ImportedTruck>> readList(const SourceTable& table) {
        qsizetype dateCol = -1;
        qsizetype clientCol = -1;
        // The test writes both columns as it runs. The search stops at the first row that passes,
        // so afterwards they belong to the row returned; if no row passes they may be left over
        // from a failed one, and the method returns at once.
        const qsizetype headerRow = TruckTableReader::headerRow(table, [&](const QStringList& headers) {
            dateCol = findColumn(headers, vocabulary().dateHeader);
            clientCol = findColumn(headers, vocabulary().clientHeader);
            return dateCol >= 0 && clientCol >= 0;
        });
        if (headerRow < 0) return std::nullopt;
        const QStringList headers = rowTexts(table.rows[headerRow]);
        // These columns are optional. When one is -1 its texts read as empty, which gives an open
        // state, no notes or no plate.
        const qsizetype truckCol = findColumn(headers, vocabulary().truckHeader);
        const qsizetype statusCol = findColumn(headers, vocabulary().statusHeader);
        const qsizetype notesCol = findColumn(headers, vocabulary().notesHeader);

        // Trucks without a plate cannot be told apart, so every such row is kept. Those with a
        // plate go to `keyed`, where keyIndex holds the place of each.
        QList<ImportedTruck> loose;
        QList<ImportedTruck> keyed;
        QHash<QString, qsizetype> keyIndex;
        for (qsizetype r = headerRow + 1; r < table.rows.size(); ++r) {
            const SourceRow& row = table.rows[r];
            const QString client = oneLine(textAt(row, clientCol));
            const QString plateText = textAt(row, truckCol);
            if (client.isEmpty() && textAt(row, dateCol).isEmpty()) continue;
            const std::optional<QDate> day = date(cellAt(row, dateCol));
            // A row with a date but no client is skipped without a warning; only a named client
            // with an unreadable date is reported.
            if (client.isEmpty()) continue;
            if (!day) {
                warnings_.add(table.name + QStringLiteral(u" صف ") + QString::number(r + 1) +
                              QStringLiteral(u": تاريخ غير مفهوم."));
                continue;
            }
            // An empty or unknown status does not drop the row; the truck counts as open.
            const Mark mark = marks_.status(textAt(row, statusCol)).value_or(Mark{});
            const QString plate = plateText == u"-" ? QString() : plateText;
            ImportedTruck truck{client, *day, mark.kind, mark.statusName, textAt(row, notesCol), plate};
            if (plate.isEmpty()) {
                loose.append(std::move(truck));
                continue;
            }
            // A later row for the same truck on the same day replaces the earlier one.
            const QString key = client + u'\x1f' + plate + u'\x1f' + QString::number(day->toJulianDay());
            // The key joins client, plate and day with a control character, so "AB" with "1" and
            // "A" with "B1" stay different.
            if (const auto found = keyIndex.constFind(key); found != keyIndex.cend()) {
                // Removing an entry moves the later ones up by one, and their stored places must
                // follow or a later repeat would remove the wrong truck. With A, B, C at 0, 1, 2,
                // a second B leaves A at 0 and C at 1, and the new B goes to 2.
                keyed.removeAt(*found);
                for (auto& index : keyIndex)
                    if (index > *found) --index;
            }
            // The size is taken before the append, so it is the place the truck is about to get.
            // For a repeated key the old place is overwritten.
            keyIndex.insert(key, keyed.size());
            keyed.append(std::move(truck));
        }
        return loose + keyed;
    }

    std::optional<QList<ImportedTruck>> readDayColumns(const SourceTable& table) const {
        const qsizetype scan = std::min<qsizetype>(15, table.rows.size());
        const qsizetype heading = headingRow(table);
        for (qsizetype r = 0; r < scan; ++r) {
            const SourceRow& header = table.rows[r];
            QList<std::pair<qsizetype, QDate>> days;
            for (qsizetype c = 0; c < header.size(); ++c) {
                if (auto d = day(header[c], r == heading)) days.append({c, *d});
            }
            // A single date, for example in a title, does not make a header row; at least two days
            // are needed.
            if (days.size() < 2) continue;
            const QStringList headers = rowTexts(header);
            qsizetype clientCol = findColumn(headers, vocabulary().clientHeader);
            qsizetype truckCol = findColumn(headers, vocabulary().truckHeader);
            // Without a client header the first heading that is neither a day nor the truck column
            // is taken as the client, and the next free one as the truck if none was found.
            // "Name", "No", "13/3", "14/3" gives client column 0 and truck column 1.
            if (clientCol < 0) {
                QList<qsizetype> free;
                for (qsizetype c = 0; c < headers.size(); ++c) {
                    const bool isDay =
                        std::any_of(days.cbegin(), days.cend(), [c](const auto& d) { return d.first == c; });
                    if (!isDay && !headers[c].isEmpty()) free.append(c);
                }
                for (qsizetype c : free) {
                    if (c != truckCol) {
                        clientCol = c;
                        break;
                    }
                }
                if (truckCol < 0) {
                    for (qsizetype c : free) {
                        if (c != clientCol) {
                            truckCol = c;
                            break;
                        }
                    }
                }
            }
            // With no column left for the client, the next row is tried as the header.
            if (clientCol < 0) continue;
            QList<ImportedTruck> trucks;
            for (qsizetype k = r + 1; k < table.rows.size(); ++k) {
                const SourceRow& row = table.rows[k];
                const QString client = oneLine(textAt(row, clientCol));
                if (client.isEmpty()) continue;
                const QString plateText = textAt(row, truckCol);
                const QString plate = plateText == u"-" ? QString() : plateText;
                for (const auto& [column, date] : days) trucks += marks_.cell(cellAt(row, column), client, date, plate);
            }
            // The first row that fits decides, even if no trucks stand below it.
            return trucks;
        }
        return std::nullopt;
    }

    std::optional<QList<ImportedTruck>> readDayRows(const SourceTable& table) {
        qsizetype width = 0;
        // Rows may differ in length, so the widest one sets how many columns are searched for
        // days.
        for (const SourceRow& row : table.rows) width = std::max(width, row.size());
        for (qsizetype c = 0; c < width; ++c) {
            QList<std::pair<qsizetype, QDate>> days;
            const bool headed = daysColumn(table, c);
            for (qsizetype r = 0; r < table.rows.size(); ++r) {
                if (c >= table.rows[r].size()) continue;
                if (auto d = day(table.rows[r][c], headed)) days.append({r, *d});
            }
            if (days.size() < 2) continue;
            // The heading is the nearest row with text above the first day, so blank rows between
            // them do no harm. If there is none, the next column is tried.
            qsizetype headerRow = days.first().first - 1;
            while (headerRow >= 0 && rowEmpty(table.rows[headerRow])) --headerRow;
            if (headerRow < 0) continue;
            const QStringList headers = rowTexts(table.rows[headerRow]);
            QList<std::pair<qsizetype, QString>> clients;
            for (qsizetype k = 0; k < headers.size(); ++k) {
                const QString lower = headers[k].toLower();
                if (k == c || lower.isEmpty() || containsAny(lower, vocabulary().dayHeader) ||
                    containsAny(lower, vocabulary().dateHeader))
                    continue;
                // Only the first line is the name. A heading from truckWeekTable has the plan's
                // progress on its second line, which must not become part of the client.
                QString name = headers[k].section(u'\n', 0, 0).trimmed();
                // Digits are read in any form ("١٢٫٥ / ٤٠ طن"); the name keeps its own. Converting
                // digits keeps every other character in its place.
                const QRegularExpressionMatch quantity =
                    vocabulary().quantitySuffix.match(TextParsing::normalizeDigits(name));
                if (quantity.hasMatch())
                    name = name.remove(quantity.capturedStart(), quantity.capturedLength()).trimmed();
                clients.append({k, name});
            }
            if (clients.isEmpty()) continue;
            // Called only once this column is accepted as the days, so rejected columns leave no
            // warnings behind.
            warnRowsWithoutDay(table, c, headerRow, days, clients);
            QList<ImportedTruck> trucks;
            for (const auto& [r, date] : days) {
                const SourceRow& row = table.rows[r];
                for (const auto& [k, client] : clients) {
                    if (k < row.size()) trucks += marks_.cell(row[k], client, date);
                }
            }
            return trucks;
        }
        return std::nullopt;
    }

    // A row under the header with marks for the clients but a day cell that reads as no day ("١٨،٣")
    // would lose its trucks without a word.
    void warnRowsWithoutDay(const SourceTable& table, qsizetype c, qsizetype headerRow,
                            const QList<std::pair<qsizetype, QDate>>& days,
                            const QList<std::pair<qsizetype, QString>>& clients) {
        for (qsizetype r = headerRow + 1; r < table.rows.size(); ++r) {
            // Rows that did give a day were read as trucks and need no warning.
            if (std::any_of(days.cbegin(), days.cend(), [r](const auto& d) { return d.first == r; })) continue;
            const SourceRow& row = table.rows[r];
            // A day cell without a digit, such as an empty one or a word, is not taken for a
            // failed date and passes in silence.
            if (!TextParsing::normalizeDigits(textAt(row, c)).contains(vocabulary().asciiDigit)) continue;
            const bool marked = std::any_of(clients.cbegin(), clients.cend(),
                                            [&](const auto& client) { return !textAt(row, client.first).isEmpty(); });
            if (marked)
                warnings_.add(table.name + QStringLiteral(u" صف ") + QString::number(r + 1) +
                              QStringLiteral(u": تاريخ غير مفهوم."));
        }
    }

    Marks marks_;
    // Fixed for the life of the Reader: it decides the year of each date written without one.
    QDateTime now_;
    ImportWarnings warnings_;
    // Keyed by the cell's text alone, which is enough because now_ does not change. It is mutable
    // so that the const date methods can fill it.
    mutable QHash<QString, std::optional<QDate>> dates_;
};

}  // namespace

// Warnings past the limit are not stored, only counted, and the earliest ones are kept.
void ImportWarnings::add(const QString& warning) {
    if (kept_.size() < TruckImport::maxWarnings) {
        kept_.append(warning);
    } else {
        ++dropped_;
    }
}

QStringList ImportWarnings::lines() const {
    if (dropped_ == 0) return kept_;
    // The last place tells how many were not shown, so the list never grows past its limit.
    QStringList shown = kept_.mid(0, TruckImport::maxWarnings - 1);
    // The warning that gave up its place counts as not shown, hence the one added. With a limit of
    // 3 and 5 warnings, 3 are kept and 2 dropped; two are shown and the last line says 3.
    shown.append(QStringLiteral(u"تنبيهات أخرى لم تُعرض: ") + QString::number(dropped_ + 1));
    return shown;
}

TruckImport TruckTableReader::read(const QList<SourceTable>& tables, const ImportStatusNames& statusNames,
                                   const QDateTime& now, const QStringList& earlierWarnings) {
    // Without a valid `now` the current clock is used. A new Reader is made for each call, so no
    // dates or warnings carry over.
    return Reader(statusNames, now.isValid() ? now : QDateTime::currentDateTime(), earlierWarnings).read(tables);
}

// A typed date is written without padding, as in "2024-3-5". An invalid date, or a cell holding
// neither text nor a date, gives an empty text and so counts as blank.
QString TruckTableReader::text(const SourceCell& cell) {
    if (const auto* value = std::get_if<QString>(&cell)) return value->trimmed();
    if (const auto* value = std::get_if<QDateTime>(&cell)) {
        const QDate d = value->date();
        if (!d.isValid()) return {};
        return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
    }
    return {};
}

QString TruckTableReader::textAt(const SourceRow& row, qsizetype index) {
    return index >= 0 && index < row.size() ? text(row[index]) : QString();
}

// Empty cells keep their entry, so an index in the result is also the column in the row.
QStringList TruckTableReader::texts(const SourceRow& row) {
    QStringList texts;
    texts.reserve(row.size());
    for (const SourceCell& cell : row) texts.append(text(cell));
    return texts;
}

// A row with no cells at all counts as empty too.
bool TruckTableReader::isEmptyRow(const SourceRow& row) {
    return std::all_of(row.cbegin(), row.cend(), [](const SourceCell& c) { return text(c).isEmpty(); });
}

// `isHeader` is called on the rows in order until it accepts one, within the first
// headerRowsScanned rows. readList relies on that, since its test also records the columns.
qsizetype TruckTableReader::headerRow(const SourceTable& table,
                                      const std::function<bool(const QStringList&)>& isHeader) {
    const qsizetype last = std::min(headerRowsScanned, table.rows.size());
    for (qsizetype r = 0; r < last; ++r) {
        if (isHeader(texts(table.rows[r]))) return r;
    }
    return -1;
}

}  // namespace tarvesk
