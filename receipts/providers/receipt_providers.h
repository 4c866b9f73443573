#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_enums.h"
#include "base/core/models/receipt_image_record.h"
#include "base/core/state/provider.h"
#include "receipts/data/receipts_dao.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarvesk {

// Calendar days, both ends included.
struct ReceiptRange {
    QDate start;
    QDate end;

    bool operator==(const ReceiptRange&) const = default;
};

// Currency code -> total, in the order each currency first occurs.
using CurrencyTotals = QList<std::pair<QString, double>>;

namespace detail {
std::shared_ptr<ReceiptsDao> receiptsDaoOf(Ref& ref);
}  // namespace detail

inline const auto receiptsDaoProvider = Provider<std::shared_ptr<ReceiptsDao>>("receiptsDao", &detail::receiptsDaoOf);

// The range the receipts screen shows: the current month at first, then the last one chosen.
class ReceiptRangeNotifier : public Notifier<ReceiptRange> {
public:
    ReceiptRange build(Ref& ref);
    // Both ends reduced to their calendar days.
    ReceiptRange set(QDateTime start, QDateTime end);
    ReceiptRange set(ReceiptRange range);

    // From day 1 to the last day of the month of `today`.
    static ReceiptRange monthOf(QDate today);
};

inline const auto receiptRangeProvider = NotifierProvider<ReceiptRangeNotifier>("receiptRange");

// The receipts of the range and every write of the receipts screens. A write updates the list at once
// (when it still shows the range the write started with); the database's change signal reloads it after.
class ReceiptsNotifier : public AsyncNotifier<QList<ExpenseReceipt>> {
public:
    QCoro::Task<QList<ExpenseReceipt>> build(Ref& ref);

    QCoro::Task<ExpenseReceipt> add(ExpenseReceipt receipt);
    // In one transaction, all or none, and one update of the list at the end. `saved` hears how many are
    // written so far, on this thread, now and then while it runs.
    QCoro::Task<QList<ExpenseReceipt>> addAll(QList<ExpenseReceipt> receipts,
                                              std::function<void(qsizetype)> saved = {});
    // edit and remove fail with ArgumentError for a receipt without id, before any write.
    QCoro::Task<ExpenseReceipt> edit(ExpenseReceipt receipt);
    QCoro::Task<void> remove(ExpenseReceipt receipt);
    QCoro::Task<void> restore(ExpenseReceipt receipt);
    // A live receipt with that reference other than the one being edited (`editedId`), or none.
    QCoro::Task<std::optional<ExpenseReceipt>> findDuplicate(QString reference, std::optional<QString> editedId = {});
    // Discards the receipt's photo from the photo queue once no live receipt uses it.
    QCoro::Task<void> discardUnusedPhoto(ExpenseReceipt receipt);

    // Newest day first, within a day by id descending; only the receipts inside the range.
    static QList<ExpenseReceipt> arrange(QList<ExpenseReceipt> receipts, const ReceiptRange& range);

private:
    using Change = std::function<QList<ExpenseReceipt>(QList<ExpenseReceipt>)>;
    void apply(const ReceiptRange& startedWith, const Change& change);
};

inline const auto receiptsProvider = AsyncNotifierProvider<ReceiptsNotifier>("receipts");

namespace detail {
QCoro::Task<QStringList> loadReceiptCategories(Ref& ref);
QCoro::Task<QMap<QString, UploadStatus>> loadWaitingUploads(Ref& ref);
QCoro::Task<QMap<QString, UploadRefusal>> loadUploadRefusals(Ref& ref);
QCoro::Task<QList<ReceiptImageRecord>> loadPendingReads(Ref& ref);
CurrencyTotals receiptTotalsOf(Ref& ref);
}  // namespace detail

inline const auto receiptCategoriesProvider =
    FutureProvider<QStringList>("receiptCategories", &detail::loadReceiptCategories).autoDispose();
inline const auto waitingUploadsProvider =
    FutureProvider<QMap<QString, UploadStatus>>("waitingUploads", &detail::loadWaitingUploads);
inline const auto uploadRefusalsProvider =
    FutureProvider<QMap<QString, UploadRefusal>>("uploadRefusals", &detail::loadUploadRefusals);
inline const auto pendingReadsProvider =
    FutureProvider<QList<ReceiptImageRecord>>("pendingReads", &detail::loadPendingReads);
inline const auto receiptTotalsProvider =
    Provider<CurrencyTotals>("receiptTotals", &detail::receiptTotalsOf).autoDispose();

// The totals per currency of the receipts, each amount taken in whole hundredths (halves away from zero).
CurrencyTotals totalsByCurrency(const QList<ExpenseReceipt>& receipts);

}  // namespace tarvesk
