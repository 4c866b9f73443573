#pragma once

#include "base/data/database/app_database.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

namespace tarvesk {

// Facts of this device and this user's database, kept as key and text in the local-only table
// `local_state`, so they never travel to the server and go with the database.
namespace LocalState {
// The value under the key; none when there is no row (or its value is null).
QCoro::Task<std::optional<QString>> read(AppDatabase db, QString key);
// Replaces the key's row in one transaction (joining the caller's when there is one).
QCoro::Task<void> write(AppDatabase db, QString key, QString value);
// Deletes the key's row, if any.
QCoro::Task<void> remove(AppDatabase db, QString key);
}  // namespace LocalState

}  // namespace tarvesk
