// Source tables to trucks. The input is text: tables split by form feeds, rows by line breaks, cells by
// tabs; a cell "@yyyy-mm-dd" is a date value, an empty cell is nothing; a first line "#name=kind;..."
// gives the plant's status names (kind 0 open, 1 done, 2 cancelled).

#include "base/data/services/truck_table_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvesk;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ImportStatusNames names;
    if (text.startsWith(u'#')) {
        const qsizetype end = text.indexOf(u'\n');
        for (const QString& pair : text.mid(1, end < 0 ? -1 : end - 1).split(u';')) {
            const QString kind = pair.section(u'=', 1);
            names.insert(pair.section(u'=', 0, 0), ImportedKind(std::clamp(kind.toInt(), 0, 2)));
        }
        text = end < 0 ? QString() : text.mid(end + 1);
    }
    QList<SourceTable> tables;
    int number = 0;
    for (const QString& block : text.split(u'\f')) {
        SourceTable table{QStringLiteral(u"صفحة %1").arg(++number), {}};
        for (const QString& line : block.split(u'\n')) {
            SourceRow row;
            for (const QString& cell : line.split(u'\t')) {
                if (cell.isEmpty()) {
                    row.append(SourceCell{});
                } else if (cell.startsWith(u'@')) {
                    row.append(SourceCell{QDateTime(QDate::fromString(cell.mid(1), Qt::ISODate), QTime(0, 0))});
                } else {
                    row.append(SourceCell{QString(cell).replace(QStringLiteral("\\n"), QStringLiteral("\n"))});
                }
            }
            table.rows.append(row);
        }
        tables.append(table);
    }
    const TruckImport got = TruckTableReader::read(tables, names, QDateTime(QDate(2024, 12, 30), QTime(23, 0)));
    if (got.warnings.size() > TruckImport::maxWarnings) std::abort();
    for (qsizetype i = 1; i < got.trucks.size(); ++i) {
        if (got.trucks[i].date < got.trucks[i - 1].date) std::abort();
    }
    return 0;
}
