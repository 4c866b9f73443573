#pragma once

#include "base/core/state/provider.h"
#include "base/data/database/database_helper.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace tarvesk {

namespace detail {
// The default helper: the local tables of every module in appModulesProvider, closed on dispose.
std::shared_ptr<DatabaseHelper> defaultDatabaseHelper(Ref& ref);
QCoro::Task<QMap<QString, qint64>> currentTableCounts(Ref& ref);
}  // namespace detail

// How a data access object opens the helper's database; each open holds the helper until it is done.
std::function<QCoro::Task<AppDatabase>()> databaseSourceOf(std::shared_ptr<DatabaseHelper> helper);

// The current DatabaseHelper: outside a session one over the older file database; each session
// overrides it with one over its synced database.
inline const auto databaseHelperProvider =
    Provider<std::shared_ptr<DatabaseHelper>>("databaseHelper", &detail::defaultDatabaseHelper);

// Live rows of the main tables (DatabaseHelper::tableCounts), recomputed when the helper changes and
// discarded when nobody watches it. Writers of those tables invalidate it.
inline const auto tableCountsProvider =
    FutureProvider<QMap<QString, qint64>>("tableCounts", &detail::currentTableCounts).autoDispose();

}  // namespace tarvesk
