/*
 * Stores and serves receipt photos as plain files below one root folder, and answers expected
 * refusals as JSON while disk failures are thrown. The path shape is checked before a path is
 * joined to the root, which is what keeps lookups inside it. An upload passes its checks from
 * cheap to costly, with the full decode last, and then goes through a temporary file, a flush, a
 * hard link and a flush of the folder, in that order. The class keeps no state but the root, so
 * concurrent uploads are settled by the file system.
 */
#include "server/receipt_bucket.h"

#include "receipt_ocr/jpeg_structure.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// Carries no anchors, because isObjectPath() joins it twice into a longer pattern; each user wraps
// it in anchoredPattern(), without which a longer text containing a UUID would match.
const QString kUuid = u"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"_s;

// The status goes out twice, as the answer's number and as text in the body, so 409 also appears
// as "409".
StorageAnswer refusal(int status, const QString& error, const QString& message) {
    const QJsonObject body{{u"statusCode"_s, QString::number(status)}, {u"error"_s, error}, {u"message"_s, message}};
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json"};
}

// Flushes a path through a descriptor of its own; the flags let the caller open a folder as well
// as a file. The result is kept across close(), so the descriptor is released on failure too.
void syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) throw std::runtime_error("receipts bucket: cannot open " + path.toStdString());
    const int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0) throw std::runtime_error("receipts bucket: cannot flush " + path.toStdString());
}

}  // namespace

ReceiptBucket::ReceiptBucket(QString root)
    : root_(std::move(root)) {}

bool ReceiptBucket::isUuid(const QString& text) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(kUuid));
    return shape.match(text).hasMatch();
}

bool ReceiptBucket::isObjectPath(const QString& path) {
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(kUuid + u"/"_s + kUuid + u"(_t)?\\.jpg"_s));
    return shape.match(path).hasMatch();
}

// Thumbnails do not pass: for the id I, "U/I_t.jpg" does not end in "/I.jpg". The id is compared
// with its letter case, although isUuid() accepts both cases.
bool ReceiptBucket::isPhotoPathOf(const QString& path, const QString& imageId) {
    return isObjectPath(path) && path.endsWith(u"/"_s + imageId + u".jpg"_s);
}

bool ReceiptBucket::isStorablePhoto(const QByteArray& bytes) {
    if (!bytes.startsWith("\xff\xd8\xff") || !isWholeJpeg(bytes)) return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // The size from the header first: a few bytes may announce a picture of gigabytes.
    const QSize size = reader.size();
    // The longer side decides: 1600 x 1200 passes, 1601 x 10 does not.
    if (!size.isValid() || size.isEmpty() || std::max(size.width(), size.height()) > kMaxLongEdge) return false;
    return !reader.read().isNull();
}

// A malformed path and a file that cannot be opened give the same empty result, so download()
// checks the shape itself first to tell 400 from 404.
std::optional<QByteArray> ReceiptBucket::read(const QString& path) const {
    if (!isObjectPath(path)) return std::nullopt;
    QFile file(QDir(root_).filePath(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

StorageAnswer ReceiptBucket::download(const QStringList& resources, const QString& path) const {
    if (!resources.contains(u"module_finance"_s)) return refusal(403, u"Unauthorized"_s, u"needs module_finance"_s);
    if (!isObjectPath(path)) return refusal(400, u"InvalidKey"_s, u"not a receipt photo path"_s);
    const std::optional<QByteArray> bytes = read(path);
    if (!bytes) return refusal(404, u"not_found"_s, u"Object not found"_s);
    return {200, *bytes, "image/jpeg"};
}

StorageAnswer ReceiptBucket::upload(const QString& userId, const QStringList& resources, const QString& path,
                                    const QByteArray& contentType, const QByteArray& body) const {
    if (!resources.contains(u"module_finance"_s)) return refusal(403, u"Unauthorized"_s, u"needs module_finance"_s);
    if (!isObjectPath(path)) return refusal(400, u"InvalidKey"_s, u"not a receipt photo path"_s);
    // The part before the first slash is the owner's folder, and it must equal the caller's id
    // exactly, letter case included.
    if (path.section(u'/', 0, 0) != userId)
        return refusal(403, u"Unauthorized"_s, u"uploads go under the caller's own folder"_s);
    if (body.size() > kMaxObjectBytes) return refusal(413, u"Payload too large"_s, u"at most 8 MiB"_s);
    // Parameters after a semicolon are ignored, so "image/jpeg; q=1" counts as JPEG. The size was
    // checked above, so an oversized body is never decoded.
    if (contentType.split(';').first().trimmed().toLower() != "image/jpeg" || !isStorablePhoto(body))
        return refusal(415, u"invalid_mime_type"_s, u"only JPEG photos are stored"_s);

    const QString target = QDir(root_).filePath(path);
    const QString folder = QFileInfo(target).absolutePath();
    // Only spares the work of writing a file; another upload can still land after this check, and
    // the link below decides.
    if (QFileInfo::exists(target)) return refusal(409, u"Duplicate"_s, u"The resource already exists"_s);
    if (!QDir().mkpath(folder)) throw std::runtime_error("receipts bucket: cannot create " + folder.toStdString());

    // The temporary file sits in the target's folder because a hard link cannot cross file
    // systems. Its own name is removed when temp goes out of scope, while the linked object stays.
    // The name is no object path, so read() cannot serve it.
    QTemporaryFile temp(folder + u"/.upload-XXXXXX"_s);
    if (!temp.open() || temp.write(body) != body.size() || !temp.flush())
        throw std::runtime_error("receipts bucket: cannot write a temporary file");
    // The bytes must reach the disk before the name exists, or a crash could leave an object with
    // missing content.
    if (::fsync(temp.handle()) != 0) throw std::runtime_error("receipts bucket: cannot flush a temporary file");
    // link() never replaces: of two uploads of one path exactly one lands, whole.
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        if (errno == EEXIST) return refusal(409, u"Duplicate"_s, u"The resource already exists"_s);
        throw std::runtime_error(std::string("receipts bucket: cannot store an object: ") + std::strerror(errno));
    }
    // The new name is an entry of the folder, so the folder is flushed too; otherwise a crash
    // could lose an object already answered with 200.
    syncPath(folder, O_RDONLY | O_DIRECTORY);
    const QJsonObject stored{{u"Key"_s, u"receipts/"_s + path},
                             {u"Id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    return {200, QJsonDocument(stored).toJson(QJsonDocument::Compact), "application/json"};
}

}  // namespace tarvesk::server
