#include "base/providers/database/database_helper_provider.h"

#include "base/providers/modules/app_modules_provider.h"

namespace tarvesk {

namespace {

// Keeps the helper alive until its close has finished, however long the close waits for its turn.
QCoro::Task<void> closeHelper(std::shared_ptr<DatabaseHelper> helper) { co_await helper->close(); }

// Holds the helper for as long as its open takes.
QCoro::Task<AppDatabase> openDatabase(std::shared_ptr<DatabaseHelper> helper) { co_return co_await helper->database(); }

}  // namespace

std::function<QCoro::Task<AppDatabase>()> databaseSourceOf(std::shared_ptr<DatabaseHelper> helper) {
    return [helper = std::move(helper)] { return openDatabase(helper); };
}

namespace detail {

std::shared_ptr<DatabaseHelper> defaultDatabaseHelper(Ref& ref) {
    QList<LocalTable> localTables;
    for (const AppModule& module : ref.watch(appModulesProvider)) localTables.append(module.localTables);
    auto helper = std::make_shared<DatabaseHelper>(localTables);
    ref.onDispose([helper] { closeHelper(helper); });
    return helper;
}

QCoro::Task<QMap<QString, qint64>> currentTableCounts(Ref& ref) {
    // Read before the first suspension: the Ref is not to be kept.
    const std::shared_ptr<DatabaseHelper> helper = ref.watch(databaseHelperProvider);
    co_return co_await helper->tableCounts();
}

}  // namespace detail

}  // namespace tarvesk
