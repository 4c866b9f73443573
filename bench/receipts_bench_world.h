#pragma once

// What the receipts benchmarks share: an encrypted database with the receipts tables in a folder, and a
// container over it as a signed-in session with the default access has it. The container goes before
// the database, which is closed when the world goes.

#include "base/core/state/provider_container.h"
#include "base/data/database/database_helper.h"
#include "base/data/sync/sync_database.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"

#include <QDir>

#include <memory>

namespace tarvesk::bench {

class ReceiptsBenchWorld {
public:
    // `more`: the screen's own services (a file picker, an image picker) beside the session's.
    explicit ReceiptsBenchWorld(const QString& folder, QList<Override> more = {})
        : database_(test::await(SyncDatabase::open(QDir(folder).filePath(QStringLiteral("db.sqlite")),
                                                   QStringLiteral("k"),
                                                   sessionSchema({}, ReceiptDb::syncedTables())))),
          helper_(std::make_shared<DatabaseHelper>(AppDatabase(*database_),
                                                   QList<LocalTable>{ReceiptDb::localTable()})) {
        QList<Override> overrides{
            activeSyncProvider.overrideWithValue(database_.get()),
            databaseHelperProvider.overrideWithValue(helper_),
            accessProvider.overrideWithValue(defaultAccess()),
            serverClockProvider.overrideWithValue(std::make_shared<ServerClock>()),
        };
        overrides += more;
        container_ = std::make_unique<ProviderContainer>(overrides);
    }
    ~ReceiptsBenchWorld() {
        container_.reset();
        test::await(database_->close());
    }
    ReceiptsBenchWorld(const ReceiptsBenchWorld&) = delete;
    ReceiptsBenchWorld& operator=(const ReceiptsBenchWorld&) = delete;

    ProviderContainer& container() { return *container_; }
    SyncDatabase& database() { return *database_; }

private:
    std::unique_ptr<SyncDatabase> database_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace tarvesk::bench
