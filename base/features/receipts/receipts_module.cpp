/*
 * Assembles the receipts AppModule as a value: plain data such as the tab, tables and flag, plus
 * callbacks that run later. The widget callbacks find their container from the parent they are
 * given, so the value holds no session. Its start, stop and pending-work callbacks share one photo
 * queue through ReceiptImages::current(): start publishes it, hasPendingWork asks it, and stop
 * withdraws and closes it.
 */
#include "base/features/receipts/receipts_module.h"

#include "base/data/services/backend_client.h"
#include "base/data/sync/sync_database.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/shell/shell_bar_actions.h"
#include "base/features/widgets/app_icons.h"
#include "receipts/data/receipt_images.h"
#include "receipts/data/receipt_photos_backup.h"
#include "base/features/dashboard/dashboard_card.h"
#include "receipts/features/receipts/accounts_screen.h"
#include "receipts/features/receipts/receipts_dashboard_section.h"
#include "schema/receipts/receipts_schema.h"

#include <memory>

namespace tarvesk {

AppModule receiptsModule() {
    const QString label = QStringLiteral(u"الحسابات");
    AppModule module;
    module.tabs = {AppTab{QStringLiteral("receipts"), AppIcons::icon(AppIcon::receipt, Qt::black),
                          AppIcons::icon(AppIcon::receiptFilled, Qt::black), label,
                          [](QWidget* parent) -> QWidget* {
                              return new AccountsScreen(ContainerAnchor::of(parent), &shellBarActions, parent);
                          }}};
    module.dashboardSections = {DashboardSection{[](QWidget* parent) -> QWidget* {
        return ReceiptsDashboardSection::card(ContainerAnchor::of(parent), parent);
    }}};
    // The queue is looked up when the callback runs, not captured here: no start has run for this
    // module value yet, and each start publishes a new queue.
    module.backupSources = {receiptPhotosBackup([] { return ReceiptImages::current(); })};
    module.localTables = {ReceiptDb::localTable()};
    // Each definition is copied into its own shared object, so the module does not depend on the
    // list being looped over.
    for (const TableDefinition& table : ReceiptDb::syncedTables())
        module.syncTables.append(std::make_shared<const TableDefinition>(table));
    module.roleFlags = {
        RoleFlag{QStringLiteral("can_view_receipts"), QStringLiteral(u"الحسابات (الإيصالات والأسعار)")}};
    module.accessResource = QStringLiteral("module_finance");
    module.start = [](SyncDatabase& database, BackendClient& backend, QString userId) -> QCoro::Task<void> {
        ReceiptImages::Parts parts{.database = AppDatabase(database),
                                   .backend = &backend,
                                   .store = PhotoStore::open(backend.url().host(), userId),
                                   .userId = userId,
                                   .cacheLimit = ReceiptImages::kCacheLimit,
                                   .compress = shrinkPhoto,
                                   .clock = {}};
        const auto queue = std::make_shared<ReceiptImages>(std::move(parts));
        // Published before start(), so code that start() reaches can already find the queue
        // through current().
        ReceiptImages::setCurrent(queue);
        queue->start();
        co_return;
    };
    module.stop = []() -> QCoro::Task<void> {
        // This local pointer keeps the queue alive until close() has finished, while
        // setCurrent(nullptr) already hides it from new callers.
        const std::shared_ptr<ReceiptImages> queue = ReceiptImages::current();
        ReceiptImages::setCurrent(nullptr);
        if (queue) co_await queue->close();
    };
    module.hasPendingWork = []() -> QCoro::Task<bool> {
        const std::shared_ptr<ReceiptImages> queue = ReceiptImages::current();
        // No queue, as before start or after stop, counts as nothing pending.
        if (!queue) co_return false;
        co_return co_await queue->hasPendingUploads();
    };
    return module;
}

}  // namespace tarvesk
