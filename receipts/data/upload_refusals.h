#pragma once

#include "base/data/database/app_database.h"

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QString>

#include <optional>

namespace tarvesk {

// A photo upload the storage refused for good (too large, not a photo it takes, or no permission):
// sending the same bytes again cannot pass, so the queue leaves it until the user retries it or drops it.
// `dropped`: the user removed it from the upload queue (and may still retry it).
struct UploadRefusal {
    int status = 0;  // the HTTP status of the refusal
    bool dropped = false;

    bool operator==(const UploadRefusal&) const = default;
};

// The refusals of this device's photos, kept in the local-only table `local_state` (one row per photo),
// so the shared upload_status and the backends' contract stay as they are.
namespace UploadRefusals {
// 413, 415 and 403: answers that the same upload would get again.
bool isPermanent(int status);
// By image id.
QCoro::Task<QMap<QString, UploadRefusal>> all(AppDatabase db);
QCoro::Task<void> write(AppDatabase db, QString imageId, UploadRefusal refusal);
QCoro::Task<void> remove(AppDatabase db, QString imageId);
}  // namespace UploadRefusals

}  // namespace tarvesk
