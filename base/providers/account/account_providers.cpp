/*
 * Loads two account facts from the session's local database. Both loaders watch the active
 * database, so they run again when it changes, and both give an empty result without one.
 */
#include "base/providers/account/account_providers.h"

#include "base/data/database/local_state.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/session/session_values.h"

namespace tarvesk::detail {

QCoro::Task<QList<UploadRejection>> loadUploadRejections(Ref& ref) {
    SyncDatabase* const database = ref.watch(activeSyncProvider);
    if (!database) co_return {};
    // Only the dependency matters here: a new revision of the table makes the list load again.
    ref.watch(tableRevisionProvider(QStringLiteral("upload_rejections")));
    co_return co_await UploadRejections::list(AppDatabase(*database));
}

QCoro::Task<std::optional<QDateTime>> loadRecoveredAt(Ref& ref) {
    SyncDatabase* const database = ref.watch(activeSyncProvider);
    if (!database) co_return std::nullopt;
    const std::optional<QString> stored =
        co_await LocalState::read(AppDatabase(*database), QString::fromLatin1(kRecoveredAtKey));
    if (!stored) co_return std::nullopt;
    bool whole = false;
    // Text such as "12a" fails the conversion as a whole and counts as no time.
    const qint64 ms = stored->toLongLong(&whole);
    if (!whole) co_return std::nullopt;
    co_return QDateTime::fromMSecsSinceEpoch(ms);
}

}  // namespace tarvesk::detail
