#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/export_table.h"

#include <QDate>
#include <QList>
#include <QString>

#include <utility>

namespace tarvesk {

// The receipts shown on the receipts screen as an exported table, with the count and a total line per
// currency (in the order of `totals`).
ExportTable receiptsTable(const QList<ExpenseReceipt>& receipts, const QDate& start, const QDate& end,
                          const QList<std::pair<QString, double>>& totals);

}  // namespace tarvesk
