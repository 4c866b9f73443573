#include "base/providers/database/table_revision_provider.h"

#include "base/data/sync/sync_database.h"
#include "base/providers/session/session_values.h"

#include <memory>

namespace tarvesk {

QStringList tableRevisionTables(const QString& key) {
    QStringList tables;
    for (const QString& name : key.split(QLatin1Char(','))) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) tables.append(trimmed);
    }
    return tables;
}

namespace detail {

void watchTableRevision(Ref& ref, StreamSink<int> sink, const QString& key) {
    SyncDatabase* const database = ref.watch(activeSyncProvider);
    if (!database) return;
    const QStringList tables = tableRevisionTables(key);
    QStringList counts;
    for (const QString& table : tables) counts.append(QStringLiteral("SELECT count(*) FROM ") + table);
    // The first revision is given at once and the watch starts clean: whoever builds on revision 1 reads
    // the tables after this point, so only a later change makes a new revision. A first run of the watch
    // would only repeat revision 1's news and build every dependent twice.
    auto revision = std::make_shared<int>(1);
    sink.add(*revision);
    auto watch = std::make_shared<WatchHandle>(database->watch(
        counts.join(QStringLiteral(" UNION ALL ")), {}, tables,
        [sink, revision](const SqlRows&) { sink.add(++*revision); },
        [sink](std::exception_ptr error) { sink.addError(error); }, SyncDatabase::WatchStart::Clean));
    ref.onDispose([watch] { watch->cancel(); });
}

}  // namespace detail

}  // namespace tarvesk
