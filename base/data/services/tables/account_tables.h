#pragma once

#include "base/core/dashboard/client_account.h"
#include "base/core/models/export_table.h"

#include <QString>

namespace tarvesk {

// The account statement of one client as it leaves the application. Pure: it reads its arguments only.
struct AccountTables {
    // One row per day with its running balance, the totals and the plan totals in the notes.
    static ExportTable clientAccountTable(const ClientAccount& account,
                                          const QString& sheetName = QStringLiteral(u"كشف حساب"));
};

}  // namespace tarvesk
