/*
 * Keeps photo files in one directory, addressed by name. read, contains, write and remove get
 * their path from pathOf, which throws before any disk access when isPhotoName rejects the name.
 * list takes no name and reports what it finds in the directory. open builds the directory path
 * from a host and a user id after checking both, and creates nothing on disk.
 */
#include "receipts/data/photo_store.h"

#include "base/core/errors/app_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace tarvesk {

namespace {

const QString kUuid = QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");

}  // namespace

PhotoStore::PhotoStore(QString directory)
    : directory_(std::move(directory)) {}

// The shapes are kept per thread: files are read and written on workers while the screens check ids.
bool PhotoStore::isImageId(const QString& id) {
    static thread_local const QRegularExpression shape(QRegularExpression::anchoredPattern(kUuid));
    return shape.match(id).hasMatch();
}

bool PhotoStore::isPhotoName(const QString& name) {
    static thread_local const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("(cached_)?") + kUuid + QStringLiteral("(_t)?\\.jpg")));
    // An optional group that did not take part has length 0 or less. "cached_<uuid>_t.jpg" fits
    // the pattern but captures lengths 7 and 2, so it is refused here.
    const QRegularExpressionMatch match = shape.match(name);
    // A cached copy is of the full photo only.
    return match.hasMatch() && !(match.capturedLength(1) > 0 && match.capturedLength(2) > 0);
}

QString PhotoStore::pathOf(const QString& name) const {
    // The accepted shapes contain no slash and no "..", so the joined path stays directly inside
    // directory_.
    if (!isPhotoName(name)) throw ArgumentError(QStringLiteral("Not a photo file name: ") + name);
    return QDir(directory_).filePath(name);
}

std::optional<QByteArray> PhotoStore::read(const QString& name) const {
    QFile file(pathOf(name));
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read ") + name + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

bool PhotoStore::contains(const QString& name) const { return QFileInfo(pathOf(name)).isFile(); }

void PhotoStore::write(const QString& name, const QByteArray& bytes) const {
    const QString path = pathOf(name);
    if (!QDir().mkpath(directory_)) throw FileError(QStringLiteral("Cannot create the photo folder ") + directory_);
    QSaveFile file(path);
    // The conditions run in order and stop at the first failure, so a short write is not committed
    // and the temporary file is dropped with the QSaveFile.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw FileError(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + file.errorString());
    }
}

void PhotoStore::remove(const QString& name) const {
    QFile file(pathOf(name));
    if (file.exists() && !file.remove()) {
        throw FileError(QStringLiteral("Cannot delete ") + name + QStringLiteral(": ") + file.errorString());
    }
}

QList<PhotoFileEntry> PhotoStore::list() const {
    QList<PhotoFileEntry> entries;
    const QDir dir(directory_);
    if (!dir.exists()) return entries;
    // Names are not filtered by isPhotoName, so a stray file is listed too; handing its name to
    // read or remove would throw ArgumentError.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        entries.append({info.size(), info.fileName(), info.lastModified()});
    }
    return entries;
}

PhotoStore PhotoStore::open(const QString& backendHost, const QString& userId) {
    static const QRegularExpression host(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.-]+")));
    // Both values become path segments. The host pattern allows dots, so the leading-dot test is
    // what keeps out "..", which would lead out of account_images.
    if (!isImageId(userId) || !host.match(backendHost).hasMatch() || backendHost.startsWith(QLatin1Char('.'))) {
        throw ArgumentError(QStringLiteral("Not a backend host and user id for the photo folder"));
    }
    const QDir support(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return PhotoStore(support.filePath(QStringLiteral("account_images/") + backendHost + QLatin1Char('/') + userId));
}

}  // namespace tarvesk
