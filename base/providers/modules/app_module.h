#pragma once

#include "base/core/modules/app_tab.h"
#include "base/core/modules/backup_source.h"
#include "base/core/modules/role_flag.h"
#include "base/core/modules/settings_page.h"
#include "schema/local_table.h"
#include "schema/synced_schema.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tarvesk {

class BackendClient;  // the session's backend client
class SyncDatabase;   // the replication client's database of the open session

// What a feature module plugs into the system. The hooks are awaited by the sign-in gate: start when
// a session opens (modules in order), stop on every close (also when start never completed), and
// hasPendingWork before sign-out, where true refuses it. The defaults do nothing and report no work.
struct AppModule {
    using Start = std::function<QCoro::Task<void>(SyncDatabase& database, BackendClient& backend, QString userId)>;
    using Stop = std::function<QCoro::Task<void>()>;
    using HasPendingWork = std::function<QCoro::Task<bool>()>;

    QList<AppTab> tabs;
    QList<DashboardSection> dashboardSections;
    QList<BackupSource> backupSources;
    QList<SettingsPage> settingsPages;
    QList<LocalTable> localTables;
    QList<std::shared_ptr<const TableDefinition>> syncTables;
    QList<RoleFlag> roleFlags;
    // The module is enabled when the user's access set holds this resource.
    QString accessResource;
    Start start = [](SyncDatabase&, BackendClient&, QString) -> QCoro::Task<void> { co_return; };
    Stop stop = []() -> QCoro::Task<void> { co_return; };
    HasPendingWork hasPendingWork = []() -> QCoro::Task<bool> { co_return false; };
};

}  // namespace tarvesk
