#pragma once

#include "base/data/database/app_database.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

namespace tarvesk {

// One change the backend refused, parked by the upload connector in the local-only table
// upload_rejections until the user resends or removes it.
struct UploadRejection {
    QString id;
    QString reason;          // "" when empty
    qint64 createdMs = 0;    // device clock; 0 when empty
    QString payload;         // JSON list of the refused changes; "[]" when empty

    bool operator==(const UploadRejection&) const = default;
};

// The refused changes of the session's database.
namespace UploadRejections {
// Newest first.
QCoro::Task<QList<UploadRejection>> list(AppDatabase db);
QCoro::Task<void> remove(AppDatabase db, QString id);
QCoro::Task<void> setReason(AppDatabase db, QString id, QString reason);
}  // namespace UploadRejections

}  // namespace tarvesk
