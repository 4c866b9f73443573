/*
 * Stores each receipt's PDF as a file named after its id, in a folder below the one that the
 * supplied callback returns. keep, read and discard first pass the id through isUsableId, which is
 * what lets it be joined to a path unescaped. They and ids take the folder from folder(), which
 * calls the callback again each time, so no path is cached. Disk failures surface as FileError,
 * while a missing file is an ordinary result.
 */
#include "receipts/data/local_receipt_files.h"

#include "base/core/errors/app_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace tarvesk {

LocalReceiptFiles::LocalReceiptFiles(SupportFolder supportFolder)
    : supportFolder_(std::move(supportFolder)) {}

QString LocalReceiptFiles::applicationSupport() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool LocalReceiptFiles::isUsableId(const QString& receiptId) {
    // The pattern is anchored because an unanchored one would accept "../a" for its final "a". An
    // empty id fails too, since one character is the minimum.
    static const QRegularExpression usable(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
    return usable.match(receiptId).hasMatch();
}

QString LocalReceiptFiles::folder() const { return QDir(supportFolder_()).filePath(QStringLiteral("receipt_files")); }

void LocalReceiptFiles::keep(const QString& receiptId, const QByteArray& bytes) const {
    if (!isUsableId(receiptId)) return;
    const QString dir = folder();
    if (!QDir().mkpath(dir)) throw FileError(QStringLiteral("Cannot create ") + dir);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed or short
    // write leaves an earlier PDF intact.
    QSaveFile file(QDir(dir).filePath(receiptId + QStringLiteral(".pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw FileError(QStringLiteral("Cannot keep the receipt file: ") + file.errorString());
    }
}

std::optional<QByteArray> LocalReceiptFiles::read(const QString& receiptId) const {
    if (!isUsableId(receiptId)) return std::nullopt;
    QFile file(QDir(folder()).filePath(receiptId + QStringLiteral(".pdf")));
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read the receipt file: ") + file.errorString());
    return file.readAll();
}

void LocalReceiptFiles::discard(const QString& receiptId) const {
    if (!isUsableId(receiptId)) return;
    QFile file(QDir(folder()).filePath(receiptId + QStringLiteral(".pdf")));
    if (file.exists() && !file.remove())
        throw FileError(QStringLiteral("Cannot delete the receipt file: ") + file.errorString());
}

QSet<QString> LocalReceiptFiles::ids() const {
    QSet<QString> found;
    const QDir dir(folder());
    if (!dir.exists()) return found;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // The length test skips a file named just ".pdf", which would yield an empty id; "r-7.pdf"
        // yields "r-7".
        if (info.fileName().size() > 4 && info.fileName().endsWith(QStringLiteral(".pdf")))
            found.insert(info.fileName().chopped(4));
    }
    return found;
}

}  // namespace tarvesk
