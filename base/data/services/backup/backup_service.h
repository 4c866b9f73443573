#pragma once

#include "base/core/modules/backup_source.h"
#include "schema/synced_schema.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace tarvesk {

// One backed-up table: its columns in order and its rows as read, each value text, integer, real, null
// or bytes.
struct BackupTable {
    QString name;
    QStringList columns;
    QList<QVariantList> rows;
};

struct BackupContents {
    QString flavor;
    QString appVersion;
    QDateTime createdAt;
    QList<BackupTable> tables;
    QList<BackupFile> files;  // module files, in the order received
    QStringList skipped;      // archive paths the sources could not read
};

// The archive as built: the zip's bytes and every path left out (the sources' own and those refused here).
struct BuiltBackup {
    QByteArray zip;
    QStringList skipped;
    qsizetype files = 0;
};

// The full backup archive: manifest.json, tables/<name>.json, then the module files. Written only.
struct BackupService {
    // The shared tables of the synced list without the local-only ones, then roles, then each module's
    // shared tables (given in module order).
    static QStringList backupTableNames(const QList<TableDefinition>& moduleTables);

    // Builds the zip in a temporary file (never the whole archive twice in memory). A module file whose
    // path is unsafe or taken is left out and added to the skipped paths. Fails with StateError
    // "تعذر إنشاء ملف النسخة الاحتياطية." when the zip cannot be written, and with an AppError when a value
    // cannot be written as JSON.
    static BuiltBackup build(const BackupContents& contents);
    static QCoro::Task<BuiltBackup> buildAsync(BackupContents contents);

    // Whether a module file may go at this archive path: relative, "/"-separated segments that are
    // neither empty, "." nor "..", no backslash or control character, not the manifest or under tables/,
    // and not an earlier entry (case-insensitively, as Windows unpacks). Records accepted paths in `taken`.
    static bool acceptPath(const QString& path, QSet<QString>& taken);

    // "tarvesk-backup-2026-03-05.zip" (the local date).
    static QString fileName(const QDateTime& at);
    // "293 KB", "1.0 MB", "15 MB".
    static QString sizeLabel(qint64 bytes);

    static QString failureMessage();
};

}  // namespace tarvesk
