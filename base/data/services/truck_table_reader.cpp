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
    QStringList openMarks{QStringLiteral(u"x"), QStringLiteral(u"×"), QStringLiteral(u"-"), QStringLiteral(u"*"),
                          QStringLiteral(u"•")};

    // Weekday names, longer forms first.
    QRegularExpression dayWords{QStringLiteral(
        u"السبت|الأحد|الاحد|الاثنين|الإثنين|الثلاثاء|الأربعاء|الاربعاء|الخميس|الجمعة|سبت|أحد|احد|اثنين|ثلاثاء|"
        u"أربعاء|اربعاء|خميس|جمعة|saturday|sunday|monday|tuesday|wednesday|thursday|friday|sat|sun|mon|tue|wed|"
        u"thu|fri")};
    QRegularExpression dayHeadingRest{QStringLiteral(u"^[0-9\\s/\\-.,،:]*$")};
    QRegularExpression dayMonth{QStringLiteral(u"(?<!\\d)(\\d{1,2})\\s*[/\\-.]\\s*(\\d{1,2})(?!\\d)")};
    QRegularExpression countMark{QStringLiteral(u"^(?:[x×]\\s*(\\d{1,2})|(\\d{1,2})\\s*[x×])$")};
    QRegularExpression quantitySuffix{QStringLiteral(u"\\s+[\\d.,]+\\s*(/|من)\\s*[\\d.,]+(\\s*طن)?$")};
    QRegularExpression asciiDigit{QStringLiteral(u"[0-9]")};
};

const Vocabulary& vocabulary() {
    static const Vocabulary words;
    return words;
}

bool containsAny(const QString& lower, const QStringList& words) {
    return std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return lower.contains(w); });
}

SourceCell cellAt(const SourceRow& row, qsizetype index) {
    return index >= 0 && index < row.size() ? row[index] : SourceCell{};
}

QString textAt(const SourceRow& row, qsizetype index) { return TruckTableReader::text(cellAt(row, index)); }

QStringList rowTexts(const SourceRow& row) {
    QStringList texts;
    texts.reserve(row.size());
    for (const SourceCell& cell : row) texts.append(TruckTableReader::text(cell));
    return texts;
}

bool rowEmpty(const SourceRow& row) {
    return std::all_of(row.cbegin(), row.cend(),
                       [](const SourceCell& c) { return TruckTableReader::text(c).isEmpty(); });
}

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
        return (u >= 0x064B && u <= 0x065F) || u == 0x0670 || u == 0x0640;
    });
    return text;
}

struct Mark {
    ImportedKind kind = ImportedKind::open;
    std::optional<QString> statusName;
};

// Recognises the state of a truck in a cell: the plant's own status names first, longest first, then
// the built-in words.
class Marks {
public:
    explicit Marks(const ImportStatusNames& names) {
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            const QString key = withoutMarks(it.key().toLower());
            if (!key.isEmpty()) names_.append({it.key(), key, it.value()});
        }
        std::stable_sort(names_.begin(), names_.end(),
                         [](const Name& a, const Name& b) { return a.stored.size() > b.stored.size(); });
    }

    std::optional<Mark> status(const QString& raw) const {
        const QString t = withoutMarks(raw.trimmed().toLower());
        if (t.isEmpty()) return std::nullopt;
        for (const Name& n : names_) {
            if (t.contains(n.lower)) return Mark{n.kind, n.stored};
        }
        if (containsAny(t, vocabulary().cancelWords)) return Mark{ImportedKind::cancelled, {}};
        if (t.contains(u"جاري")) return Mark{ImportedKind::open, {}};
        if (containsAny(t, vocabulary().doneWords)) return Mark{ImportedKind::done, {}};
        if (vocabulary().doneMarks.contains(t)) return Mark{ImportedKind::done, {}};
        if (containsAny(t, vocabulary().pendingWords)) return Mark{ImportedKind::open, {}};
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
        for (const QString& rawLine : text.split(u'\n')) {
            const QString line = TextParsing::normalizeDigits(rawLine.trimmed()).trimmed();
            if (line.isEmpty()) continue;
            if (const auto count = vocabulary().countMark.match(line.toLower()); count.hasMatch()) {
                const int n = (count.captured(1).isEmpty() ? count.captured(2) : count.captured(1)).toInt();
                for (int i = 0; i < n; ++i) marks.append(Mark{});
            } else if (auto mark = status(line)) {
                marks.append(*mark);
            } else if (line.contains(vocabulary().asciiDigit) && line.size() <= 12) {
                marks.append(Mark{});
            } else {
                notes.append(line);
            }
        }
        if (marks.isEmpty()) marks.append(Mark{});
        QList<ImportedTruck> trucks;
        for (qsizetype i = 0; i < marks.size(); ++i) {
            trucks.append(ImportedTruck{client, date, marks[i].kind, marks[i].statusName,
                                        i == 0 ? notes.join(u'\n') : QString(), plate});
        }
        return trucks;
    }

private:
    struct Name {
        QString stored;
        QString lower;
        ImportedKind kind;
    };
    QList<Name> names_;
};

class Reader {
public:
    Reader(const ImportStatusNames& names, QDateTime now, const QStringList& earlierWarnings)
        : marks_(names),
          now_(std::move(now)) {
        for (const QString& warning : earlierWarnings) warnings_.add(warning);
    }

    TruckImport read(const QList<SourceTable>& tables) {
        QList<ImportedTruck> trucks;
        for (const SourceTable& table : tables) {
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
        std::stable_sort(trucks.begin(), trucks.end(),
                         [](const ImportedTruck& a, const ImportedTruck& b) { return a.date < b.date; });
        return TruckImport{trucks, warnings_.lines()};
    }

private:
    std::optional<QDate> date(const SourceCell& cell) const {
        if (const auto* value = std::get_if<QDateTime>(&cell)) {
            if (value->isValid()) return value->date();
            return std::nullopt;
        }
        // Schedules repeat the same few day texts on every row; each is parsed once.
        const QString raw = TruckTableReader::text(cell);
        if (const auto known = dates_.constFind(raw); known != dates_.cend()) return *known;
        const std::optional<QDate> parsed = parseDate(raw);
        dates_.insert(raw, parsed);
        return parsed;
    }

    std::optional<QDate> parseDate(const QString& raw) const {
        const QString text = TextParsing::normalizeDigits(raw);
        if (text.isEmpty()) return std::nullopt;
        if (auto found = TextParsing::extractDate(text, now_.date())) return found;
        const QRegularExpressionMatch m = vocabulary().dayMonth.match(text);
        if (!m.hasMatch()) return std::nullopt;
        const int day = m.captured(1).toInt();
        const int month = m.captured(2).toInt();
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        std::optional<QDate> best;
        qint64 bestDistance = 0;
        for (int year = now_.date().year() - 1; year <= now_.date().year() + 1; ++year) {
            const QDate candidate(year, month, day);
            if (!candidate.isValid()) continue;
            const qint64 distance = std::abs(QDateTime(candidate, QTime(0, 0)).msecsTo(now_));
            if (!best || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
        return best;
    }

    std::optional<QDate> day(const SourceCell& cell) const {
        if (std::holds_alternative<QDateTime>(cell)) return date(cell);
        QString rest = TextParsing::normalizeDigits(TruckTableReader::text(cell)).toLower();
        rest.remove(vocabulary().dayWords);
        if (!vocabulary().dayHeadingRest.match(rest).hasMatch()) return std::nullopt;
        return date(cell);
    }

    std::optional<QList<ImportedTruck>> readList(const SourceTable& table) {
        const qsizetype scan = std::min<qsizetype>(15, table.rows.size());
        qsizetype headerRow = -1;
        QStringList headers;
        qsizetype dateCol = -1;
        qsizetype clientCol = -1;
        for (qsizetype r = 0; r < scan && headerRow < 0; ++r) {
            headers = rowTexts(table.rows[r]);
            dateCol = findColumn(headers, vocabulary().dateHeader);
            clientCol = findColumn(headers, vocabulary().clientHeader);
            if (dateCol >= 0 && clientCol >= 0) headerRow = r;
        }
        if (headerRow < 0) return std::nullopt;
        const qsizetype truckCol = findColumn(headers, vocabulary().truckHeader);
        const qsizetype statusCol = findColumn(headers, vocabulary().statusHeader);
        const qsizetype notesCol = findColumn(headers, vocabulary().notesHeader);

        QList<ImportedTruck> loose;
        QList<ImportedTruck> keyed;
        QHash<QString, qsizetype> keyIndex;
        for (qsizetype r = headerRow + 1; r < table.rows.size(); ++r) {
            const SourceRow& row = table.rows[r];
            const QString client = textAt(row, clientCol);
            const QString plateText = textAt(row, truckCol);
            if (client.isEmpty() && textAt(row, dateCol).isEmpty()) continue;
            const std::optional<QDate> day = date(cellAt(row, dateCol));
            if (client.isEmpty()) continue;
            if (!day) {
                warnings_.add(table.name + QStringLiteral(u" صف ") + QString::number(r + 1) +
                              QStringLiteral(u": تاريخ غير مفهوم."));
                continue;
            }
            const Mark mark = marks_.status(textAt(row, statusCol)).value_or(Mark{});
            const QString plate = plateText == u"-" ? QString() : plateText;
            ImportedTruck truck{client, *day, mark.kind, mark.statusName, textAt(row, notesCol), plate};
            if (plate.isEmpty()) {
                loose.append(std::move(truck));
                continue;
            }
            // A later row for the same truck on the same day replaces the earlier one.
            const QString key = client + u'\x1f' + plate + u'\x1f' + day->toString(Qt::ISODate);
            if (const auto found = keyIndex.constFind(key); found != keyIndex.cend()) {
                keyed.removeAt(*found);
                for (auto& index : keyIndex)
                    if (index > *found) --index;
            }
            keyIndex.insert(key, keyed.size());
            keyed.append(std::move(truck));
        }
        return loose + keyed;
    }

    std::optional<QList<ImportedTruck>> readDayColumns(const SourceTable& table) const {
        const qsizetype scan = std::min<qsizetype>(15, table.rows.size());
        for (qsizetype r = 0; r < scan; ++r) {
            const SourceRow& header = table.rows[r];
            QList<std::pair<qsizetype, QDate>> days;
            for (qsizetype c = 0; c < header.size(); ++c) {
                if (auto d = day(header[c])) days.append({c, *d});
            }
            if (days.size() < 2) continue;
            const QStringList headers = rowTexts(header);
            qsizetype clientCol = findColumn(headers, vocabulary().clientHeader);
            qsizetype truckCol = findColumn(headers, vocabulary().truckHeader);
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
            if (clientCol < 0) continue;
            QList<ImportedTruck> trucks;
            for (qsizetype k = r + 1; k < table.rows.size(); ++k) {
                const SourceRow& row = table.rows[k];
                const QString client = textAt(row, clientCol);
                if (client.isEmpty()) continue;
                const QString plateText = textAt(row, truckCol);
                const QString plate = plateText == u"-" ? QString() : plateText;
                for (const auto& [column, date] : days) trucks += marks_.cell(cellAt(row, column), client, date, plate);
            }
            return trucks;
        }
        return std::nullopt;
    }

    std::optional<QList<ImportedTruck>> readDayRows(const SourceTable& table) const {
        qsizetype width = 0;
        for (const SourceRow& row : table.rows) width = std::max(width, row.size());
        for (qsizetype c = 0; c < width; ++c) {
            QList<std::pair<qsizetype, QDate>> days;
            for (qsizetype r = 0; r < table.rows.size(); ++r) {
                if (c >= table.rows[r].size()) continue;
                if (auto d = day(table.rows[r][c])) days.append({r, *d});
            }
            if (days.size() < 2) continue;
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
                QString name = headers[k].section(u'\n', 0, 0).trimmed();
                const QRegularExpressionMatch quantity = vocabulary().quantitySuffix.match(name);
                if (quantity.hasMatch())
                    name = name.remove(quantity.capturedStart(), quantity.capturedLength()).trimmed();
                clients.append({k, name});
            }
            if (clients.isEmpty()) continue;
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

    Marks marks_;
    QDateTime now_;
    ImportWarnings warnings_;
    mutable QHash<QString, std::optional<QDate>> dates_;
};

}  // namespace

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
    shown.append(QStringLiteral(u"تنبيهات أخرى لم تُعرض: ") + QString::number(dropped_ + 1));
    return shown;
}

TruckImport TruckTableReader::read(const QList<SourceTable>& tables, const ImportStatusNames& statusNames,
                                   const QDateTime& now, const QStringList& earlierWarnings) {
    return Reader(statusNames, now.isValid() ? now : QDateTime::currentDateTime(), earlierWarnings).read(tables);
}

QString TruckTableReader::text(const SourceCell& cell) {
    if (const auto* value = std::get_if<QString>(&cell)) return value->trimmed();
    if (const auto* value = std::get_if<QDateTime>(&cell)) {
        const QDate d = value->date();
        if (!d.isValid()) return {};
        return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
    }
    return {};
}

}  // namespace tarvesk
