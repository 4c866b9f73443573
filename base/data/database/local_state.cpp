/*
 * Keeps one text per key in the local_state table, where a write deletes the key's row and inserts
 * a new one, so that a read by id has a single row to find.
 */
#include "base/data/database/local_state.h"

namespace tarvesk {

QCoro::Task<std::optional<QString>> LocalState::read(AppDatabase db, QString key) {
    // Arguments are named first (README: coroutines under GCC 12).
    const QVariantList args{key};
    const SqlRows rows = co_await db.rawQuery(QStringLiteral("SELECT value FROM local_state WHERE id = ?"), args);
    if (rows.isEmpty()) co_return std::nullopt;
    const QVariant value = rows.first().value(QStringLiteral("value"));
    if (!value.isValid() || value.isNull()) co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<void> LocalState::write(AppDatabase db, QString key, QString value) {
    // The lambda borrows key and value from this coroutine's frame, which lives until the awaited
    // transaction ends.
    auto replace = [&key, &value](AppDatabase tx) -> QCoro::Task<void> {
        const QVariantList keyOnly{key};
        const QVariantList row{key, value};
        // Deleting first serves new and existing keys alike, and the transaction brings the old
        // row back if the insert fails.
        co_await tx.execute(QStringLiteral("DELETE FROM local_state WHERE id = ?"), keyOnly);
        co_await tx.execute(QStringLiteral("INSERT INTO local_state (id, value) VALUES (?, ?)"), row);
    };
    co_await db.transaction(std::move(replace));
}

QCoro::Task<void> LocalState::remove(AppDatabase db, QString key) {
    const QVariantList args{key};
    co_await db.execute(QStringLiteral("DELETE FROM local_state WHERE id = ?"), args);
}

}  // namespace tarvesk
