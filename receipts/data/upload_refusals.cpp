/*
 * Stores each refused upload as one text value under a prefixed image id, and takes key and value
 * apart again when reading, so write and all must agree on the format.
 */
#include "receipts/data/upload_refusals.h"

#include "base/data/database/local_state.h"

namespace tarvesk {

namespace {

QString prefix() { return QStringLiteral("photo_upload_refused:"); }
// The leading space separates the mark from the status, which all relies on when it splits at the
// first space.
QString droppedMark() { return QStringLiteral(" dropped"); }

}  // namespace

bool UploadRefusals::isPermanent(int status) { return status == 413 || status == 415 || status == 403; }

QCoro::Task<QMap<QString, UploadRefusal>> UploadRefusals::all(AppDatabase db) {
    const QVariantList args{prefix() + QLatin1Char('%')};
    const SqlRows rows =
        co_await db.rawQuery(QStringLiteral("SELECT id, value FROM local_state WHERE id LIKE ?"), args);
    QMap<QString, UploadRefusal> refusals;
    for (const SqlRow& row : rows) {
        const QString value = row.value(QStringLiteral("value")).toString();
        // "413 dropped" reads as status 413 and dropped, "413" as status 413 and not dropped. A
        // value that does not start with a number gives status 0.
        const UploadRefusal refusal{.status = value.section(QLatin1Char(' '), 0, 0).toInt(),
                                    .dropped = value.endsWith(droppedMark())};
        // Cutting off the prefix leaves the bare image id that write was given.
        refusals.insert(row.value(QStringLiteral("id")).toString().mid(prefix().size()), refusal);
    }
    co_return refusals;
}

QCoro::Task<void> UploadRefusals::write(AppDatabase db, QString imageId, UploadRefusal refusal) {
    const QString value = QString::number(refusal.status) + (refusal.dropped ? droppedMark() : QString());
    co_await LocalState::write(std::move(db), prefix() + imageId, value);
}

QCoro::Task<void> UploadRefusals::remove(AppDatabase db, QString imageId) {
    co_await LocalState::remove(std::move(db), prefix() + imageId);
}

}  // namespace tarvesk
