#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_enums.h"
#include "base/core/models/receipt_image_record.h"
#include "base/data/database/app_database.h"
#include "receipts/data/upload_refusals.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvesk {

// One line of spending per currency and category.
struct CategorySpending {
    QString category;
    int count = 0;
    QString currency;
    double total = 0;

    bool operator==(const CategorySpending&) const = default;
};

// Every read and write of the receipts screens on expenses_receipts and receipt_images (the photo queue
// writes receipt_images itself). Reads see live rows only. A replicated row that cannot be read is left
// out of a list and logged, so one bad row never hides the others.
class ReceiptsDao {
public:
    using DatabaseSource = std::function<QCoro::Task<AppDatabase>()>;

    explicit ReceiptsDao(DatabaseSource database);

    // Both ends included; newest day first, within a day by id descending.
    QCoro::Task<QList<ExpenseReceipt>> getReceiptsInRange(QDate from, QDate to) const;
    // Always under a fresh id, even for a receipt that carries one; the receipt with its new id.
    QCoro::Task<ExpenseReceipt> insertReceipt(ExpenseReceipt receipt) const;
    // The same for many, in one transaction: all saved or none. `inserted` hears how many are written
    // so far, every kReportEvery and at the end, on the database's thread.
    static constexpr qsizetype kReportEvery = 100;
    QCoro::Task<QList<ExpenseReceipt>> insertReceipts(QList<ExpenseReceipt> receipts,
                                                      std::function<void(qsizetype)> inserted = {}) const;
    // Fails with ArgumentError for a receipt without id, before touching the database.
    QCoro::Task<int> updateReceipt(ExpenseReceipt receipt) const;
    QCoro::Task<int> deleteReceipt(QString id) const;
    // Writes the whole row again under its id: a soft-deleted receipt is live again.
    QCoro::Task<void> restoreReceipt(ExpenseReceipt receipt) const;
    // Exact match of the trimmed reference, other than the receipt `exceptId` when given (the one being
    // edited); none at once for a blank one.
    QCoro::Task<std::optional<ExpenseReceipt>> findReceiptByReference(QString reference,
                                                                      std::optional<QString> exceptId = {}) const;
    // Those of the trimmed references that a live receipt carries, asked in a few large queries.
    QCoro::Task<QSet<QString>> knownReferences(QStringList references) const;
    // Most used first, ties by text; never the empty category.
    QCoro::Task<QStringList> getReceiptCategories() const;
    QCoro::Task<QMap<QString, UploadStatus>> getWaitingUploads() const;
    // This device's photos whose upload the storage refused for good, by image id.
    QCoro::Task<QMap<QString, UploadRefusal>> getUploadRefusals() const;
    // Photos sent for reading that no live receipt uses, newest first.
    QCoro::Task<QList<ReceiptImageRecord>> getPendingReads() const;
    QCoro::Task<int> countReceiptsWithImage(QString imageId) const;
    QCoro::Task<int> countImages() const;
    // Totals summed in whole hundredths, largest first.
    QCoro::Task<QList<CategorySpending>> spendingByCategory(QDate from, QDate to) const;

private:
    DatabaseSource database_;
};

}  // namespace tarvesk
