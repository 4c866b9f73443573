/*
 * Lays out a client's account as an export table: one row per day with quantities, plan, price,
 * debit and running balance, then notes with the totals. The sums come ready from the account; the
 * code here formats them and marks days whose figures are incomplete. Estimated weights get a star
 * that a note explains, and trucks without a price are counted in brackets beside the value.
 */
#include "base/data/services/tables/account_tables.h"

#include "base/core/utils/fmt.h"
#include "base/data/services/tables/table_cells.h"
#include "base/data/services/tables/truck_tables.h"

#include <QStringList>

namespace tarvesk {

namespace {

QString joined(const QStringList& labels) { return labels.join(QStringLiteral(u"، ")); }

// The set holds distinct prices, so several trucks at 500 still show 500. An empty set gives a
// dash, and {500, 520} gives the words for more than one price.
ExportCell priceCell(const std::set<double>& prices) {
    if (prices.empty()) return TableCells::text(QStringLiteral(u"—"));
    if (prices.size() > 1) return TableCells::text(QStringLiteral(u"أكثر من سعر"));
    return TableCells::amount(*prices.begin());
}

// Empty for zero, so callers can append it without a test; 2 gives the count 2 in brackets after a
// space.
QString unpricedSuffix(int unpriced) {
    return unpriced > 0 ? QStringLiteral(u" (") + QString::number(unpriced) + QStringLiteral(u" بلا سعر)") : QString();
}

}  // namespace

ExportTable AccountTables::clientAccountTable(const ClientAccount& account, const QString& sheetName) {
    ExportTable table;
    table.sheetName = sheetName;
    table.title = QStringLiteral(u"كشف حساب ") + account.client().nameAr;
    table.subtitle = Fmt::range(account.range().first, account.range().last);
    table.headers = {QStringLiteral(u"التاريخ"), QStringLiteral(u"عربيات"),   QStringLiteral(u"طن"),
                     QStringLiteral(u"الخطة"),   QStringLiteral(u"سعر الطن"), QStringLiteral(u"مدين (القيمة)"),
                     QStringLiteral(u"الرصيد")};
    for (const AccountDay& day : account.days()) {
        ExportCell date = TableCells::text(TruckTables::dayText(day.date));
        // The cell carries the date itself beside its written form.
        date.date = day.date;
        ExportCell tons = TableCells::amount(day.tons);
        // The star is added to the cell's text only, after the amount has been formatted.
        if (day.estimated > 0) tons.text += QStringLiteral(" *");
        ExportCell debit = TableCells::amount(day.value);
        debit.text += unpricedSuffix(day.unpriced);
        table.rows << QList<ExportCell>{date,
                                        TableCells::number(day.trucks),
                                        tons,
                                        TableCells::text(joined(day.plans)),
                                        priceCell(day.prices),
                                        debit,
                                        TableCells::amount(day.balance, true)};
    }

    table.notes << QStringLiteral(u"الإجمالي: ") + QString::number(account.trucks()) + QStringLiteral(u" عربية · ") +
                       Fmt::amount(account.tons()) + QStringLiteral(u" طن · ") + Fmt::amount(account.value()) +
                       QStringLiteral(u" جنيه");
    for (const PlanTotal& total : account.plans()) {
        table.notes << total.label + QStringLiteral(": ") + QString::number(total.trucks) +
                           QStringLiteral(u" عربية · ") + Fmt::amount(total.tons) + QStringLiteral(u" طن · ") +
                           Fmt::amount(total.value) + QStringLiteral(u" جنيه") + unpricedSuffix(total.unpriced);
    }
    // Explains the star in the tons column, so the account's count must be above zero whenever a
    // day's count is.
    if (const int estimated = account.estimated(); estimated > 0) {
        table.notes << QStringLiteral(u"* فيها عربيات بلا وزن محسوبة بالحمولة المعتادة (") +
                           QString::number(estimated) + QStringLiteral(").");
    }
    if (const int unpriced = account.unpriced(); unpriced > 0) {
        table.notes << QStringLiteral(u"عربيات بلا سعر لا تدخل في القيمة: ") + QString::number(unpriced) +
                           QStringLiteral(u". حدد سعر الخطة من العملاء والخطط أو سعر العربية من تفاصيلها.");
    }
    // Added to every statement, because without it the balance could be taken as what remains
    // after payments.
    table.notes << QStringLiteral(u"المدفوعات غير مسجلة في التطبيق بعد: الكشف يعرض المدين فقط.");
    return table;
}

}  // namespace tarvesk
