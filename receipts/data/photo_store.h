#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// One file of a photo store.
struct PhotoFileEntry {
    qint64 bytes = 0;
    QString name;
    QDateTime written;
};

// The device folder in which the photo queue keeps the photo files of one backend and one user.
// The names come from replicated image ids, so only the queue's own shapes are accepted: <uuid>.jpg,
// <uuid>_t.jpg and cached_<uuid>.jpg. Any other name fails with ArgumentError before the disk is
// touched. File-system failures come as FileError.
class PhotoStore {
public:
    explicit PhotoStore(QString directory);

    // None when there is no such file.
    std::optional<QByteArray> read(const QString& name) const;
    // Creates the folder when needed; the file is replaced whole and flushed to the disk before this
    // returns, so a crash leaves the old file or the new one, never a torn one.
    void write(const QString& name, const QByteArray& bytes) const;
    // A missing file is no error.
    void remove(const QString& name) const;
    bool contains(const QString& name) const;
    // The files directly in the folder; empty when the folder does not exist.
    QList<PhotoFileEntry> list() const;

    const QString& directory() const { return directory_; }

    static bool isPhotoName(const QString& name);
    static bool isImageId(const QString& id);

    // "account_images/<backend host>/<user id>" in the application-support folder; created by the first
    // write. The user id must be an id the backend gives (UUID-shaped) and the host a plain host name.
    static PhotoStore open(const QString& backendHost, const QString& userId);

private:
    QString pathOf(const QString& name) const;

    QString directory_;
};

}  // namespace tarvesk
