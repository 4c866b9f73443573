/*
 * Builds the export table for a list of receipts: one row per receipt under fixed headers, then
 * notes with the count and the totals.
 */
#include "receipts/data/receipts_table.h"

#include "base/core/models/currency_label.h"
#include "base/core/utils/fmt.h"
#include "base/data/services/tables/table_cells.h"

namespace tarvesk {

using TableCells::text;

ExportTable receiptsTable(const QList<ExpenseReceipt>& receipts, const QDate& start, const QDate& end,
                          const QList<std::pair<QString, double>>& totals) {
    ExportTable table;
    table.sheetName = QStringLiteral(u"الإيصالات");
    table.title = QStringLiteral(u"الإيصالات والمصروفات");
    table.subtitle = Fmt::range(start, end);
    // The order here fixes the order of the cells appended below; a column added or moved in one
    // place must change in the other.
    table.headers = {QStringLiteral(u"التاريخ"),    QStringLiteral(u"المبلغ"), QStringLiteral(u"العملة"),
                     QStringLiteral(u"البيان"),     QStringLiteral(u"من"),     QStringLiteral(u"إلى"),
                     QStringLiteral(u"رقم المرجع"), QStringLiteral(u"المصدر")};
    for (const ExpenseReceipt& receipt : receipts) {
        ExportCell day;
        // The date and amount cells carry the real value beside its formatted text, while the
        // other columns are text only.
        day.date = receipt.date;
        day.text = Fmt::date(receipt.date);
        ExportCell amount;
        amount.value = ExportCell::Number(receipt.amount);
        amount.text = Fmt::amount(receipt.amount);
        amount.bold = true;
        table.rows.append({day, amount, text(currencyLabel(receipt.currency)), text(receipt.category),
                           text(receipt.sender), text(receipt.recipient), text(receipt.referenceNo),
                           text(label(receipt.source))});
    }
    // An empty list still gives the headers and a count of 0.
    table.notes.append(QStringLiteral(u"عدد الإيصالات: ") + QString::number(receipts.size()));
    // The totals are taken as given and not checked against the rows, so the caller must compute
    // them from the same receipts. Two currencies give two lines.
    for (const auto& [currency, total] : totals) {
        table.notes.append(QStringLiteral(u"الإجمالي: ") + Fmt::amount(total) + QLatin1Char(' ') +
                           currencyLabel(currency));
    }
    return table;
}

}  // namespace tarvesk
