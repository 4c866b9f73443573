/*
 * Turns a week of trucks or one plan statement into ExportTable values whose wording and colours
 * are already decided. A table is filled from names to headers to rows to notes, and headers and
 * rows must add their columns in the same order, since nothing else ties a cell to its heading.
 * Cells carry text and, where there is one, a typed date or number beside it. Names and colours of
 * states come from the status book, while lateness is asked of the week separately and shown as a
 * tone.
 */
#include "base/data/services/tables/truck_tables.h"

#include "base/core/trucks/plan_rules.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"
#include "base/data/services/tables/table_cells.h"

#include <algorithm>

namespace tarvesk {

namespace {

// An id the book does not hold gives a blank cell without fill, so the row keeps its number of
// columns.
ExportCell statusCell(const StatusBook& book, const QString& statusId) {
    const std::optional<DeliveryStatus> status = book[statusId];
    ExportCell cell = TableCells::text(status ? status->nameAr : QString());
    if (status) cell.fill = status->colorValue();
    return cell;
}

// The unit is written for tons only; a target counted in trucks shows the two bare numbers.
QString progressLine(const PlanProgress& p) {
    return Fmt::amount(p.done) + QStringLiteral(u" من ") + Fmt::amount(p.plan.target) +
           (p.plan.unit == PlanUnit::tons ? QStringLiteral(u" طن") : QString());
}

// The trucks of one client on one day: their lines, late ones toned, otherwise their common colour.
ExportCell truckCell(const TruckWeek& week, const QList<Delivery>& trucks) {
    if (trucks.isEmpty()) return TableCells::text(QString());
    QStringList lines;
    for (const Delivery& t : trucks) lines << TruckTables::truckLine(week, t);
    ExportCell cell = TableCells::text(lines.join(u'\n'));
    // One late truck is enough: the whole cell takes the late tone and returns before a status
    // colour can be set.
    if (std::any_of(trucks.begin(), trucks.end(), [&](const Delivery& t) { return week.isLate(t); })) {
        cell.tone = CellTone::late;
        return cell;
    }
    // Colours are compared, not status ids, so two statuses that share a colour still fill the
    // cell. Trucks coloured red, red and green leave it without a fill.
    std::optional<quint32> common;
    for (qsizetype i = 0; i < trucks.size(); ++i) {
        const std::optional<DeliveryStatus> status = week.statusBook()[trucks[i].statusId];
        if (!status) return cell;  // a status the book does not hold has no colour
        if (i == 0)
            common = status->colorValue();
        else if (common != status->colorValue())
            return cell;
    }
    cell.fill = common;
    return cell;
}

}  // namespace

// Day and month are not padded: 5 March 2024 ends in "5/3/2024".
QString TruckTables::dayText(const QDate& day) {
    return Fmt::dayAr(day) + u' ' + QString::number(day.day()) + u'/' + QString::number(day.month()) + u'/' +
           QString::number(day.year());
}

// A missing number, a missing weight and a truck on time add no part, while the status part is
// added in each case. Number 3 with a weight and a late mark reads as number, status, "· " and
// weight, then the mark, joined by single spaces.
QString TruckTables::truckLine(const TruckWeek& week, const Delivery& truck) {
    QStringList parts;
    if (const std::optional<int> n = week.number(truck)) parts << QString::number(*n);
    const std::optional<DeliveryStatus> status = week.statusBook()[truck.statusId];
    parts << (status ? status->nameAr : QString());
    if (truck.weightTons) parts << QStringLiteral(u"· ") + Fmt::tons(*truck.weightTons);
    if (week.isLate(truck)) parts << QStringLiteral(u"⚠ متأخر");
    return parts.join(u' ');
}

ExportTable TruckTables::truckWeekTable(const TruckWeek& week) {
    ExportTable table;
    table.sheetName = QStringLiteral(u"جدول التوريد");
    table.title = QStringLiteral(u"جدول التوريد");
    table.subtitle = Fmt::range(week.weekStart(), week.weekEnd());
    table.headers << QStringLiteral(u"اليوم");
    for (const Client& client : week.clients()) {
        // A client without progress gets its name alone. Otherwise the progress goes on a second
        // line, which TruckTableReader drops when it takes a client's name from a heading of a
        // table with days down.
        const std::optional<PlanProgress> progress = week.progress(client.id);
        table.headers << (progress ? client.nameAr + u'\n' + progressLine(*progress) : client.nameAr);
    }
    for (const QDate& day : week.days()) {
        QList<ExportCell> row{TableCells::text(dayText(day), true)};
        // Clients are walked in the same order as for the headers, and a day without trucks still
        // adds a blank cell, so the columns stay aligned.
        for (const Client& client : week.clients()) row << truckCell(week, week.cell(client.id, day));
        table.rows << row;
    }
    QStringList counts;
    for (const DeliveryStatus& status : week.statusBook().statuses()) {
        const int n = status.id ? week.countWithStatus(*status.id) : 0;
        // A status no longer active is listed only while trucks of this week still carry it: with
        // 2 trucks it appears, with 0 it is left out. An active one appears even with 0.
        if (!status.active && n == 0) continue;
        counts << status.nameAr + QStringLiteral(": ") + QString::number(n);
    }
    if (const qsizetype late = week.late().size(); late > 0)
        counts << QStringLiteral(u"متأخر: ") + QString::number(late);
    table.notes << counts.join(QStringLiteral(" · "));
    return table;
}

// The nine cells of a row follow the nine headers one for one; a column added to one list must be
// added at the same place in the other.
ExportTable TruckTables::truckWeekListTable(const TruckWeek& week) {
    ExportTable table;
    table.sheetName = QStringLiteral(u"البيانات");
    table.title = QStringLiteral(u"عربيات الأسبوع");
    table.subtitle = Fmt::range(week.weekStart(), week.weekEnd());
    table.headers = {QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"),     QStringLiteral(u"الرقم"),
                     QStringLiteral(u"الحالة"),  QStringLiteral(u"الوزن (طن)"), QStringLiteral(u"اللوحة"),
                     QStringLiteral(u"السائق"),  QStringLiteral(u"ملاحظات"),    QStringLiteral(u"متأخر")};
    for (const Delivery& truck : week.trucks()) {
        ExportCell day = TableCells::text(DateUtilsX::toIsoDate(truck.scheduledDate));
        // The date is stored beside its ISO text, so the cell keeps a real date as well as the
        // written one.
        day.date = truck.scheduledDate;
        const std::optional<Client> client = week.client(truck.clientId);
        const std::optional<int> number = week.number(truck);
        ExportCell late = TableCells::text(QString());
        if (week.isLate(truck)) {
            late.text = QStringLiteral(u"متأخر");
            late.tone = CellTone::late;
        }
        // Absent numbers and weights become blank text cells rather than 0, so they carry no value
        // that could be counted.
        table.rows << QList<ExportCell>{day,
                                        TableCells::text(client ? client->nameAr : QString()),
                                        number ? TableCells::number(*number) : TableCells::text(QString()),
                                        statusCell(week.statusBook(), truck.statusId),
                                        truck.weightTons ? TableCells::amount(*truck.weightTons) : TableCells::text(QString()),
                                        TableCells::text(truck.truckPlate),
                                        TableCells::text(truck.driverName),
                                        TableCells::text(truck.notes),
                                        late};
    }
    return table;
}

QString TruckTables::planPeriodText(const PlanProgress& progress) {
    if (progress.plan.periodType != PlanPeriod::batch) return Fmt::range(progress.period.start, progress.period.end);
    QString text = QStringLiteral(u"دفعة من ") + Fmt::date(progress.plan.startDate) + QStringLiteral(" · ");
    // The open case is settled before the period's end is read, so the end is written only for a
    // batch that is not open.
    if (PlanRules::isOpen(progress.period)) return text + QStringLiteral(u"مفتوحة حتى اكتمال المستهدف");
    return text + QStringLiteral(u"تكتمل ") + Fmt::date(progress.period.end);
}

// pricesShown governs four places that must agree: the price in the subtitle, two headers, two
// cells in each row, and the value and unpriced notes. With it off, no amount of money enters the
// table.
ExportTable TruckTables::planStatementTable(const PlanStatement& statement, const Client& client,
                                            const StatusBook& book, bool pricesShown, const QString& sheetName) {
    const PlanProgress& progress = statement.progress();
    const bool tons = progress.plan.unit == PlanUnit::tons;
    ExportTable table;
    table.sheetName = sheetName;
    table.title = QStringLiteral(u"كشف ") + client.nameAr;
    QStringList subtitle{
        Fmt::amount(progress.plan.target) + u' ' + (tons ? QStringLiteral(u"طن") : QStringLiteral(u"عربية")),
        planPeriodText(progress)};
    if (pricesShown && statement.planPrice()) {
        subtitle << QStringLiteral(u"سعر الطن ") + Fmt::amount(*statement.planPrice()) + QStringLiteral(u" جنيه");
    }
    table.subtitle = subtitle.join(QStringLiteral(" · "));
    table.headers = {QStringLiteral(u"الرقم"),      QStringLiteral(u"التاريخ"), QStringLiteral(u"الحالة"),
                     QStringLiteral(u"الوزن (طن)"), QStringLiteral(u"اللوحة"),  QStringLiteral(u"السائق")};
    // The price columns stand between the driver and the notes, the same place the row loop gives
    // them.
    if (pricesShown) table.headers << QStringLiteral(u"سعر الطن") << QStringLiteral(u"القيمة");
    table.headers << QStringLiteral(u"ملاحظات");

    for (const StatementLine& line : statement.lines()) {
        ExportCell day = TableCells::text(dayText(line.truck.scheduledDate));
        day.date = line.truck.scheduledDate;
        ExportCell weight = TableCells::amount(line.tons);
        // Only the text gets the estimate mark; the cell's value stays the plain number of tons.
        if (line.estimated) weight.text += QStringLiteral(u" (تقديري)");
        QList<ExportCell> row{TableCells::number(line.number),
                              day,
                              statusCell(book, line.truck.statusId),
                              weight,
                              TableCells::text(line.truck.truckPlate),
                              TableCells::text(line.truck.driverName)};
        if (pricesShown) {
            row << (line.price ? TableCells::amount(*line.price) : TableCells::text(QString()));
            // The value needs both a loaded truck and a price: 10 tons at 500 give 5000 once
            // loaded. Before that the price shows and the value stays blank.
            row << (line.loaded && line.price ? TableCells::amount(line.tons * *line.price) : TableCells::text(QString()));
        }
        row << TableCells::text(line.truck.notes);
        table.rows << row;
    }

    const qsizetype loaded = statement.loaded().size();
    QString loadedLine = QStringLiteral(u"محمّل: ") + QString::number(loaded) + QStringLiteral(u" عربية · ") +
                         Fmt::amount(statement.loadedTons()) + QStringLiteral(u" طن");
    if (pricesShown)
        loadedLine += QStringLiteral(u" · القيمة ") + Fmt::amount(statement.loadedValue()) + QStringLiteral(u" جنيه");
    table.notes << loadedLine;
    // The line about trucks still to load is added only when fewer trucks are loaded than the
    // statement lists.
    if (loaded < statement.lines().size()) {
        table.notes << QStringLiteral(u"لم تُحمّل بعد: ") + QString::number(statement.pending()) +
                           QStringLiteral(u" عربية");
    }
    table.notes << QStringLiteral(u"الخطة: ") + progress.label() + QStringLiteral(" (") + progress.equivalent() + u')';
    if (statement.estimated() > 0) {
        table.notes << QStringLiteral(u"عربيات بدون وزن محسوبة ") + Fmt::amount(statement.defaultTons()) +
                           QStringLiteral(u" طن: ") + QString::number(statement.estimated());
    }
    // Tells the reader which loaded trucks the value above leaves out for want of a price.
    if (pricesShown && statement.unpriced() > 0) {
        table.notes << QStringLiteral(u"عربيات محمّلة بدون سعر (خارج القيمة): ") + QString::number(statement.unpriced());
    }
    return table;
}

}  // namespace tarvesk
