#pragma once

#include "base/data/sync/sync_database.h"
#include "schema/synced_schema.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <memory>

namespace tarvesk {

// A user's open encrypted database, and whether an unreadable file had to be set aside for it.
struct OpenedLocalDatabase {
    std::unique_ptr<SyncDatabase> database;
    bool recovered = false;
};

// Opening the user's encrypted database file. A file that exists but cannot be read (a lost key, a
// damaged file) is set aside as "<path>.unreadable" (numbered ".2", ".3", ... when that is taken) and a
// fresh database takes its place, which replication then fills again. Any other failure (the extension,
// a lock held by another program) fails the open and leaves the file as it is.
namespace LocalDatabaseFile {
// The application-support folder joined with the file name.
QCoro::Task<QString> localDatabasePath(QString fileName);

QCoro::Task<OpenedLocalDatabase> openLocalDatabase(QString key, QString path, QList<TableDefinition> schema,
                                                   QString extensionPath = SyncExtension::locate());

// Moves the file to the first free of "<path>.unreadable", "<path>.unreadable.2", ... (never over an
// older copy) and deletes its "-wal", "-shm" and "-journal" companions. False when there is no file.
// Fails when a rename or delete fails.
QCoro::Task<bool> setDatabaseAside(QString path);

// Deletes the closed file and its "-wal", "-shm" and "-journal" companions; nothing when there is none.
// Fails when a delete fails.
QCoro::Task<void> deleteDatabase(QString path);
}  // namespace LocalDatabaseFile

}  // namespace tarvesk
