#pragma once

#include "base/core/errors/app_errors.h"

#include <sqlite3.h>

#include <QString>

namespace tarvesk {

// The extension binary is missing, is not the released one, or SQLite refused to load it.
class SyncExtensionError : public AppError {
public:
    using AppError::AppError;
};

// The sync service's client extension: a native library loaded into each database connection. It is
// loaded only after its SHA-256 matches the release hash, and extension loading is enabled for that one
// call alone.
namespace SyncExtension {
// Release hash of the extension binary for this platform.
QString expectedSha256();

// Where the binary lies: $TARVESK_SYNC_EXTENSION when set, else beside the executable, else in the
// test build's bin folder.
QString locate();

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
QString sha256Of(const QString& path);

// Throws SyncExtensionError when the file is missing or its hash differs.
void verify(const QString& path = locate());

// Checks the hash and loads the extension into the connection. Throws SyncExtensionError when the
// file is missing, its hash differs or SQLite refuses it.
void load(sqlite3* db, const QString& path = locate());
}  // namespace SyncExtension

}  // namespace tarvesk
