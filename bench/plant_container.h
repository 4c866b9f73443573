#pragma once

// What the benchmarks over a seeded plant database share: a container over it as a signed-in session
// with `access` has it, its clock stopped at `now` (ms since the epoch), and any further overrides. The
// database outlives it.

#include "base/core/state/provider_container.h"
#include "base/data/database/database_helper.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/sync_database.h"
#include "base/features/shell/container_anchor.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "tests/support/async.h"

#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace tarvesk::bench {

inline std::unique_ptr<ProviderContainer> plantContainer(SyncDatabase& db, qint64 now, QSet<QString> access,
                                                         const QList<Override>& more = {}) {
    auto helper = std::make_shared<DatabaseHelper>(AppDatabase(db), QList<LocalTable>{});
    auto clock = std::make_shared<ServerClock>([now] { return now; });
    QList<Override> overrides{
        activeSyncProvider.overrideWithValue(&db), databaseHelperProvider.overrideWithValue(helper),
        serverClockProvider.overrideWithValue(clock), accessProvider.overrideWithValue(std::move(access))};
    overrides += more;
    return std::make_unique<ProviderContainer>(overrides);
}

// Shows the window at 1280 x 800, right to left, with the container its screens find; a screen goes in
// the column returned.
inline QVBoxLayout* showScreenWindow(QWidget& window, ProviderContainer& container) {
    window.setLayoutDirection(Qt::RightToLeft);
    ContainerAnchor::attach(&window, container);
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    test::spin(100);
    return box;
}

}  // namespace tarvesk::bench
