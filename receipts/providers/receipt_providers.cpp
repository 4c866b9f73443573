/*
 * Supplies the receipts list of the chosen range, the writes on it and the values derived from the
 * receipt tables. The loaders and build watch what they depend on, so a new range, database or
 * table revision runs them again. add, addAll, edit, remove and restore share one path: note the
 * range, wait for the list's load, write through the DAO, then hand a change to apply. apply
 * refreshes the dependent providers and patches the loaded list without waiting for a reload.
 */
#include "receipts/providers/receipt_providers.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/utils/date_utils_x.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/session/session_values.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tarvesk {

namespace {

const QString kBothTables = QStringLiteral("expenses_receipts,receipt_images");

// Run before the first suspension of edit and remove, which afterwards dereference the id without
// a check.
void requireId(const ExpenseReceipt& receipt) {
    if (!receipt.id) throw ArgumentError(QStringLiteral("Receipt has not been saved yet."));
}

QList<ExpenseReceipt> withoutId(QList<ExpenseReceipt> list, const QString& id) {
    list.removeIf([&](const ExpenseReceipt& r) { return r.id == id; });
    return list;
}

}  // namespace

namespace detail {

// Watching the helper rebuilds the DAO, and whatever watches the DAO, when the database helper is
// replaced.
std::shared_ptr<ReceiptsDao> receiptsDaoOf(Ref& ref) {
    const std::shared_ptr<DatabaseHelper> helper = ref.watch(databaseHelperProvider);
    return std::make_shared<ReceiptsDao>(databaseSourceOf(helper));
}

// Watches no table revision, unlike the loaders below, so after a write the categories are read
// again because apply invalidates them.
QCoro::Task<QStringList> loadReceiptCategories(Ref& ref) {
    const std::shared_ptr<ReceiptsDao> dao = ref.watch(receiptsDaoProvider);
    co_return co_await dao->getReceiptCategories();
}

QCoro::Task<QMap<QString, UploadStatus>> loadWaitingUploads(Ref& ref) {
    ref.watch(tableRevisionProvider(QStringLiteral("receipt_images")));
    const std::shared_ptr<ReceiptsDao> dao = ref.watch(receiptsDaoProvider);
    co_return co_await dao->getWaitingUploads();
}

// Follows local_state and not the receipt tables, so apply does not invalidate it.
QCoro::Task<QMap<QString, UploadRefusal>> loadUploadRefusals(Ref& ref) {
    ref.watch(tableRevisionProvider(QStringLiteral("local_state")));
    const std::shared_ptr<ReceiptsDao> dao = ref.watch(receiptsDaoProvider);
    co_return co_await dao->getUploadRefusals();
}

QCoro::Task<QList<ReceiptImageRecord>> loadPendingReads(Ref& ref) {
    ref.watch(tableRevisionProvider(kBothTables));
    const std::shared_ptr<ReceiptsDao> dao = ref.watch(receiptsDaoProvider);
    co_return co_await dao->getPendingReads();
}

// While the receipts have no value, as during the first load, the totals are an empty list and not
// an error.
CurrencyTotals receiptTotalsOf(Ref& ref) {
    return totalsByCurrency(ref.watch(receiptsProvider).valueOrNull().value_or(QList<ExpenseReceipt>()));
}

}  // namespace detail

// Sums whole hundredths so that binary fractions do not add up: 0.1 and 0.2 become 10 and 20, and
// 30 gives 0.3. A map would sort by code; the list with a linear search keeps the order of first
// occurrence.
CurrencyTotals totalsByCurrency(const QList<ExpenseReceipt>& receipts) {
    QList<std::pair<QString, qint64>> cents;
    for (const ExpenseReceipt& receipt : receipts) {
        const qint64 amount = std::llround(receipt.amount * 100);
        const auto found = std::find_if(cents.begin(), cents.end(),
                                        [&](const auto& entry) { return entry.first == receipt.currency; });
        if (found == cents.end()) {
            cents.append({receipt.currency, amount});
        } else {
            found->second += amount;
        }
    }
    CurrencyTotals totals;
    for (const auto& [currency, sum] : cents) totals.append({currency, double(sum) / 100.0});
    return totals;
}

// --- range ---

ReceiptRange ReceiptRangeNotifier::build(Ref&) { return monthOf(QDate::currentDate()); }

// Day 0 of the following month stands for the last day of this one. In December the parts are
// month 13, day 0, so this relies on fromParts rolling over into the next year.
ReceiptRange ReceiptRangeNotifier::monthOf(QDate today) {
    return {DateUtilsX::fromParts(today.year(), today.month(), 1),
            DateUtilsX::fromParts(today.year(), today.month() + 1, 0)};
}

ReceiptRange ReceiptRangeNotifier::set(QDateTime start, QDateTime end) {
    return set(ReceiptRange{DateUtilsX::dateOnly(start), DateUtilsX::dateOnly(end)});
}

ReceiptRange ReceiptRangeNotifier::set(ReceiptRange range) {
    setState(range);
    return range;
}

// --- receipts ---

QCoro::Task<QList<ExpenseReceipt>> ReceiptsNotifier::build(Ref& ref) {
    // Both tables count, since the list must reload for a change in either. Everything is watched
    // before the co_await, so the dependencies are in place while the query runs.
    ref.watch(tableRevisionProvider(kBothTables));
    const ReceiptRange range = ref.watch(receiptRangeProvider);
    const std::shared_ptr<ReceiptsDao> dao = ref.watch(receiptsDaoProvider);
    co_return co_await dao->getReceiptsInRange(range.start, range.end);
}

// Applied after every patch of the list, so a change may append anywhere. A receipt dated 3 May,
// edited to 2 June while May is shown, drops out here.
QList<ExpenseReceipt> ReceiptsNotifier::arrange(QList<ExpenseReceipt> receipts, const ReceiptRange& range) {
    receipts.removeIf([&](const ExpenseReceipt& r) { return r.date < range.start || r.date > range.end; });
    std::stable_sort(receipts.begin(), receipts.end(), [](const ExpenseReceipt& a, const ExpenseReceipt& b) {
        if (a.date != b.date) return a.date > b.date;
        // Breaks ties within a day so the order does not depend on where a receipt was appended;
        // one without an id counts as an empty string and comes last.
        return a.id.value_or(QString()) > b.id.value_or(QString());
    });
    return receipts;
}

// Called once the write has succeeded. startedWith is the range read before the write: if the user
// has chosen another since, patching would mix receipts of the old range into the new list.
void ReceiptsNotifier::apply(const ReceiptRange& startedWith, const Change& change) {
    try {
        // These do not depend on the range, so they are refreshed before the range check can
        // return.
        ref().invalidate(tableCountsProvider);
        ref().invalidate(receiptCategoriesProvider);
        ref().invalidate(waitingUploadsProvider);
        // In a session the tables' change signal reloads the pending reads; invalidating them too would
        // read them twice for one write.
        if (!ref().read(activeSyncProvider)) ref().invalidate(pendingReadsProvider);
        if (ref().read(receiptRangeProvider) != startedWith) return;  // the list reloads for the new range
    } catch (const ProviderStateError&) {
        // The write is already stored, so a closed container is logged and not passed on as a
        // failed write.
        logExpected(lcProviders, "Receipts: showing a write (the session closed meanwhile)", std::current_exception());
        return;
    }
    const std::optional<QList<ExpenseReceipt>> current = state().valueOrNull();
    // With no loaded list there is nothing to patch; a one-receipt list would look like the whole
    // range.
    if (!current) return;
    setState(AsyncValue<QList<ExpenseReceipt>>::data(arrange(change(*current), startedWith)));
}

QCoro::Task<ExpenseReceipt> ReceiptsNotifier::add(ExpenseReceipt receipt) {
    // Keeps the notifier alive across the suspensions below, even if its container lets go of it
    // meanwhile. The other writes do the same.
    const auto alive = shared_from_this();
    // Read before the first co_await, because the range may change during the load or the write
    // and apply has to notice that.
    const ReceiptRange range = ref().read(receiptRangeProvider);
    co_await future();
    const std::shared_ptr<ReceiptsDao> dao = ref().read(receiptsDaoProvider);
    const ExpenseReceipt saved = co_await dao->insertReceipt(std::move(receipt));
    apply(range, [saved](QList<ExpenseReceipt> list) {
        list.append(saved);
        return list;
    });
    co_return saved;
}

QCoro::Task<QList<ExpenseReceipt>> ReceiptsNotifier::addAll(QList<ExpenseReceipt> receipts,
                                                            std::function<void(qsizetype)> progress) {
    const auto alive = shared_from_this();
    const ReceiptRange range = ref().read(receiptRangeProvider);
    co_await future();
    const std::shared_ptr<ReceiptsDao> dao = ref().read(receiptsDaoProvider);
    // The counts come from the database's thread; they are told here, and not after the call has ended.
    auto listening = std::make_shared<bool>(true);
    std::function<void(qsizetype)> inserted;
    if (progress) {
        inserted = [progress, listening, home = QThread::currentThread()](qsizetype done) {
            // A thread's event dispatcher lives in that thread, so a queued call on it runs there
            // without needing an object of our own.
            QObject* anchor = QAbstractEventDispatcher::instance(home);
            QMetaObject::invokeMethod(anchor, [progress, listening, done] {
                // Tested when the queued call runs, not when it is posted, so counts still waiting
                // in the queue after the insert has ended are dropped.
                if (*listening) progress(done);
            }, Qt::QueuedConnection);
        };
    }
    QList<ExpenseReceipt> saved;
    try {
        saved = co_await dao->insertReceipts(std::move(receipts), std::move(inserted));
    } catch (...) {
        *listening = false;
        // The list is left as it was, and the caller gets the DAO's own error.
        throw;
    }
    *listening = false;
    // Told directly, since the last queued count may be among those dropped; the caller thus hears
    // the full number before the list changes.
    if (progress) progress(saved.size());
    apply(range, [saved](QList<ExpenseReceipt> list) { return list + saved; });
    co_return saved;
}

QCoro::Task<ExpenseReceipt> ReceiptsNotifier::edit(ExpenseReceipt receipt) {
    requireId(receipt);
    const auto alive = shared_from_this();
    const ReceiptRange range = ref().read(receiptRangeProvider);
    co_await future();
    const std::shared_ptr<ReceiptsDao> dao = ref().read(receiptsDaoProvider);
    co_await dao->updateReceipt(receipt);
    apply(range, [receipt](QList<ExpenseReceipt> list) {
        // The old copy goes first, so the receipt appears once; arrange then finds its place by
        // the new date.
        list = withoutId(std::move(list), *receipt.id);
        list.append(receipt);
        return list;
    });
    co_return receipt;
}

QCoro::Task<void> ReceiptsNotifier::remove(ExpenseReceipt receipt) {
    requireId(receipt);
    const auto alive = shared_from_this();
    const ReceiptRange range = ref().read(receiptRangeProvider);
    co_await future();
    const std::shared_ptr<ReceiptsDao> dao = ref().read(receiptsDaoProvider);
    co_await dao->deleteReceipt(*receipt.id);
    const QString id = *receipt.id;
    apply(range, [id](QList<ExpenseReceipt> list) { return withoutId(std::move(list), id); });
}

QCoro::Task<void> ReceiptsNotifier::restore(ExpenseReceipt receipt) {
    const auto alive = shared_from_this();
    const ReceiptRange range = ref().read(receiptRangeProvider);
    co_await future();
    const std::shared_ptr<ReceiptsDao> dao = ref().read(receiptsDaoProvider);
    co_await dao->restoreReceipt(receipt);
    apply(range, [receipt](QList<ExpenseReceipt> list) {
        list.append(receipt);
        return list;
    });
}

// Asks the database and not the loaded list, so a match outside the shown range is found too.
QCoro::Task<std::optional<ExpenseReceipt>> ReceiptsNotifier::findDuplicate(QString reference,
                                                                           std::optional<QString> editedId) {
    const auto alive = shared_from_this();
    const std::shared_ptr<ReceiptsDao> dao = ref().read(receiptsDaoProvider);
    co_return co_await dao->findReceiptByReference(std::move(reference), std::move(editedId));
}

// Belongs after the delete or edit that gave up the photo: a receipt that is still live and still
// holds the image counts as a user, and nothing is discarded.
QCoro::Task<void> ReceiptsNotifier::discardUnusedPhoto(ExpenseReceipt receipt) {
    const auto alive = shared_from_this();
    if (!receipt.imageId || receipt.imageId->isEmpty()) co_return;
    const std::shared_ptr<ReceiptsDao> dao = ref().read(receiptsDaoProvider);
    const int users = co_await dao->countReceiptsWithImage(*receipt.imageId);
    if (users != 0) co_return;
    // Read only when a photo is to go, because this provider throws outside a session.
    const std::shared_ptr<ReceiptPhotos> photos = ref().read(receiptPhotosProvider);
    co_await photos->discard(*receipt.imageId);
}

}  // namespace tarvesk
