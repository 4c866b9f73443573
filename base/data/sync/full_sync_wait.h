#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>

#include <chrono>

namespace tarvesk {

class SyncDatabase;

// Waits until the database has completed a full sync that ended after `since`. Taken after a
// disconnect and before connecting with new parameters, it ends once the rows those parameters ask
// for are in. False when `limit` passes first or the database goes away.
QCoro::Task<bool> waitForFullSyncAfter(SyncDatabase& database, QDateTime since, std::chrono::milliseconds limit);

}  // namespace tarvesk
