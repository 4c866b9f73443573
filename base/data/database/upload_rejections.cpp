/*
 * Reads and edits the table of refused uploads in the given database. list turns each row into an
 * UploadRejection and fills null or empty columns with fixed defaults, so callers need no null
 * checks. remove and setReason address one row by the id that list returned. No state is kept
 * between calls.
 */
#include "base/data/database/upload_rejections.h"

namespace tarvesk {

namespace {

// Null and empty text are treated alike: a null payload and a "" payload both come back as "[]".
QString textOf(const QVariant& value, const QString& whenEmpty) {
    const QString text = value.isNull() ? QString() : value.toString();
    return text.isEmpty() ? whenEmpty : text;
}

}  // namespace

QCoro::Task<QList<UploadRejection>> UploadRejections::list(AppDatabase db) {
    const SqlRows rows = co_await db.rawQuery(
        QStringLiteral("SELECT id, reason, created_at, payload FROM upload_rejections ORDER BY created_at DESC"));
    QList<UploadRejection> rejections;
    rejections.reserve(rows.size());
    for (const SqlRow& row : rows) {
        const QVariant created = row.value(QStringLiteral("created_at"));
        rejections.append(UploadRejection{
            .id = row.value(QStringLiteral("id")).toString(),
            .reason = textOf(row.value(QStringLiteral("reason")), {}),
            .createdMs = created.isNull() ? 0 : created.toLongLong(),
            .payload = textOf(row.value(QStringLiteral("payload")), QStringLiteral("[]")),
        });
    }
    co_return rejections;
}

QCoro::Task<void> UploadRejections::remove(AppDatabase db, QString id) {
    const QVariantList args{id};
    co_await db.execute(QStringLiteral("DELETE FROM upload_rejections WHERE id = ?"), args);
}

QCoro::Task<void> UploadRejections::setReason(AppDatabase db, QString id, QString reason) {
    // The values follow the order of the placeholders: the new reason first, then the id.
    const QVariantList args{reason, id};
    co_await db.execute(QStringLiteral("UPDATE upload_rejections SET reason = ? WHERE id = ?"), args);
}

}  // namespace tarvesk
