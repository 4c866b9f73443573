#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tarvesk {

// The PDF files of imported receipts, kept on this computer only (never synced nor backed up), one
// "<receipt id>.pdf" per receipt in "receipt_files" of the application-support folder. Ids outside
// Latin letters, digits, "_" and "-" never touch the disk: keep and discard do nothing, read gives none.
class LocalReceiptFiles {
public:
    using SupportFolder = std::function<QString()>;

    explicit LocalReceiptFiles(SupportFolder supportFolder);

    void keep(const QString& receiptId, const QByteArray& bytes) const;
    std::optional<QByteArray> read(const QString& receiptId) const;
    void discard(const QString& receiptId) const;
    // The receipts with a kept file; empty when the folder does not exist.
    QSet<QString> ids() const;

    static bool isUsableId(const QString& receiptId);
    static QString applicationSupport();

private:
    QString folder() const;

    SupportFolder supportFolder_;
};

}  // namespace tarvesk
