#pragma once

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include <functional>

namespace tarvesk {

// What a module's files will add to a full backup.
struct BackupEstimate {
    qint64 files = 0;
    qint64 bytes = 0;

    bool operator==(const BackupEstimate&) const = default;
};

// One module file of the archive; the path uses "/" between folders.
struct BackupFile {
    QString path;
    QByteArray bytes;
};

// A feature module's part of the full backup.
struct BackupSource {
    using Estimate = std::function<QCoro::Task<BackupEstimate>()>;
    // Reports the archive path of a file that could not be read; the stream then goes on.
    using OnSkip = std::function<void(QString path)>;
    // Yields each readable file once; an error raised by the stream ends the whole backup, and
    // dropping the generator cancels it.
    using Files = std::function<QCoro::AsyncGenerator<BackupFile>(OnSkip onSkip)>;

    QString label;  // Arabic, names the files in the confirmation
    Estimate estimate;
    Files files;
};

}  // namespace tarvesk
