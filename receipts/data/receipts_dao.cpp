/*
 * Turns receipt and photo records into database rows and back, and answers the questions the
 * receipts screens ask of them. A call first awaits the database source, then runs its statement
 * and converts the rows; blank or invalid input is turned away before the database is opened where
 * a method checks for it. Lists of records go through one helper that drops unreadable rows, while
 * counts, categories and totals are read straight from named columns. The raw SQL here spells out
 * its own deleted_at IS NULL condition, so a new raw query on these tables needs one too.
 */
#include "receipts/data/receipts_dao.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/models/row_values.h"

#include <exception>

namespace tarvesk {

namespace {

const QString kReceipts = QStringLiteral("expenses_receipts");

// Gathers the columns in a map keyed by name, which lets callers take one out, such as the id,
// before writing.
QVariantMap rowOf(const ColumnValues& columns) {
    QVariantMap row;
    for (const auto& [name, value] : columns) row.insert(name, value);
    return row;
}

// Rows another device wrote may not read as records; those are logged and left out.
template <typename Record>
QList<Record> readableRows(const SqlRows& rows, const char* what) {
    // The result can be shorter than the rows, so positions in the two lists need not match. Only
    // RecordFormatError is caught; another exception ends the whole read.
    QList<Record> records;
    records.reserve(rows.size());
    for (const SqlRow& row : rows) {
        try {
            records.append(Record::fromMap(row));
        } catch (const RecordFormatError& e) {
            logSwallowed(lcData, what, e);
        }
    }
    return records;
}

}  // namespace

ReceiptsDao::ReceiptsDao(DatabaseSource database)
    : database_(std::move(database)) {}

QCoro::Task<QList<ExpenseReceipt>> ReceiptsDao::getReceiptsInRange(QDate from, QDate to) const {
    const AppDatabase db = co_await database_();
    // ISO dates sort as text in calendar order, which is what lets BETWEEN work on them. If from
    // lies after to, nothing matches.
    const QVariantList args{rows::toIsoDate(from), rows::toIsoDate(to)};
    const SqlRows rows = co_await db.query(kReceipts, QStringLiteral("date BETWEEN ? AND ?"), args,
                                           QStringLiteral("date DESC, id DESC"));
    co_return readableRows<ExpenseReceipt>(rows, "Receipts: a receipt row that cannot be read is left out");
}

QCoro::Task<ExpenseReceipt> ReceiptsDao::insertReceipt(ExpenseReceipt receipt) const {
    const AppDatabase db = co_await database_();
    QVariantMap row = rowOf(receipt.toMap());
    // With the id gone the insert supplies a new one, which is then put into the returned copy;
    // the other fields stay as passed in.
    row.remove(QStringLiteral("id"));
    const QString id = co_await db.insert(kReceipts, row);
    ExpenseReceipt::Changes changes;
    changes.id = id;
    co_return receipt.copyWith(changes);
}

QCoro::Task<QList<ExpenseReceipt>> ReceiptsDao::insertReceipts(QList<ExpenseReceipt> receipts,
                                                              std::function<void(qsizetype)> inserted) const {
    const AppDatabase db = co_await database_();
    // The lambda may refer to the parameters because this coroutine's frame holds them until the
    // awaited transaction ends. An exception from any insert leaves through the transaction, so no
    // partial list is returned.
    co_return co_await db.transaction([&receipts, &inserted](AppDatabase& tx) -> QCoro::Task<QList<ExpenseReceipt>> {
        QList<ExpenseReceipt> saved;
        saved.reserve(receipts.size());
        for (ExpenseReceipt& receipt : receipts) {
            QVariantMap row = rowOf(receipt.toMap());
            row.remove(QStringLiteral("id"));
            ExpenseReceipt::Changes changes;
            changes.id = co_await tx.insert(kReceipts, std::move(row));
            saved.append(receipt.copyWith(changes));
            // For 250 receipts this reports 100, 200 and 250; for exactly 200 it reports 100 and
            // 200, the last one once. An empty list reports nothing. The call comes from inside
            // the transaction, so a reported row can still be rolled back.
            if (inserted && (saved.size() % kReportEvery == 0 || saved.size() == receipts.size())) {
                inserted(saved.size());
            }
        }
        co_return saved;
    });
}

QCoro::Task<int> ReceiptsDao::updateReceipt(ExpenseReceipt receipt) const {
    if (!receipt.id) throw ArgumentError(QStringLiteral("Cannot update an ExpenseReceipt without an id."));
    const AppDatabase db = co_await database_();
    const QVariantList args{*receipt.id};
    // Writes all the columns the record maps to, not only changed ones, so the caller must pass a
    // complete receipt.
    co_return co_await db.update(kReceipts, rowOf(receipt.toMap()), args);
}

QCoro::Task<int> ReceiptsDao::deleteReceipt(QString id) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{id};
    co_return co_await db.remove(kReceipts, args);
}

QCoro::Task<void> ReceiptsDao::restoreReceipt(ExpenseReceipt receipt) const {
    const AppDatabase db = co_await database_();
    // Unlike insertReceipt, the id stays in the row, so the receipt returns under the id that
    // other data may know it by.
    co_await db.insert(kReceipts, rowOf(receipt.toMap()));
}

QCoro::Task<std::optional<ExpenseReceipt>> ReceiptsDao::findReceiptByReference(QString reference,
                                                                               std::optional<QString> exceptId) const {
    const QString trimmed = reference.trimmed();
    // Blank references are common to many receipts and would match each other, so they are
    // answered without a query.
    if (trimmed.isEmpty()) co_return std::nullopt;
    const AppDatabase db = co_await database_();
    QString where = QStringLiteral("reference_no = ?");
    QVariantList args{trimmed};
    if (exceptId) {
        where += QStringLiteral(" AND id <> ?");
        // The condition and its value are added together, which keeps the question marks and the
        // arguments in the same number and order.
        args.append(*exceptId);
    }
    const SqlRows rows = co_await db.query(kReceipts, where, args, {}, 1);
    const QList<ExpenseReceipt> found =
        readableRows<ExpenseReceipt>(rows, "Receipts: a matching receipt row cannot be read");
    if (found.isEmpty()) co_return std::nullopt;
    co_return found.first();
}

QCoro::Task<QSet<QString>> ReceiptsDao::knownReferences(QStringList references) const {
    // The set merges repeats after trimming: " A1 " and "A1" are asked for once.
    QSet<QString> wanted;
    for (const QString& reference : references) {
        const QString trimmed = reference.trimmed();
        if (!trimmed.isEmpty()) wanted.insert(trimmed);
    }
    QSet<QString> known;
    if (wanted.isEmpty()) co_return known;
    const AppDatabase db = co_await database_();
    // Under SQLite's smallest limit of bound values per statement.
    constexpr qsizetype kPerQuery = 900;
    const QStringList all(wanted.begin(), wanted.end());
    // 2000 distinct references go out as parts of 900, 900 and 200; mid shortens the last part by
    // itself.
    for (qsizetype from = 0; from < all.size(); from += kPerQuery) {
        const QStringList part = all.mid(from, kPerQuery);
        QVariantList args;
        args.reserve(part.size());
        for (const QString& reference : part) args.append(reference);
        // One question mark per value, so three references give "?,?,?". The count must equal that
        // of args, and the references stay bound values instead of becoming part of the SQL text.
        QStringList marks(part.size(), QStringLiteral("?"));
        const SqlRows rows = co_await db.rawQuery(
            QStringLiteral("SELECT DISTINCT reference_no AS r FROM expenses_receipts WHERE deleted_at IS NULL AND "
                           "reference_no IN (") +
                marks.join(u',') + u')',
            args);
        for (const SqlRow& row : rows) known.insert(row.value(QStringLiteral("r")).toString());
    }
    co_return known;
}

QCoro::Task<QStringList> ReceiptsDao::getReceiptCategories() const {
    const AppDatabase db = co_await database_();
    // The count serves only the ordering and is not returned. Deleted receipts do not add to it,
    // so a category used by them alone disappears from the list.
    const SqlRows rows = co_await db.rawQuery(
        QStringLiteral("SELECT category AS c, COUNT(*) AS n FROM expenses_receipts WHERE category <> '' AND "
                       "deleted_at IS NULL GROUP BY c ORDER BY n DESC, c ASC"));
    QStringList categories;
    for (const SqlRow& row : rows) categories.append(row.value(QStringLiteral("c")).toString());
    co_return categories;
}

QCoro::Task<QMap<QString, UploadStatus>> ReceiptsDao::getWaitingUploads() const {
    const AppDatabase db = co_await database_();
    const SqlRows rows =
        co_await db.rawQuery(QStringLiteral("SELECT id, upload_status FROM receipt_images WHERE deleted_at IS NULL AND "
                                            "upload_status <> 'uploaded'"));
    // A photo missing from this map is either uploaded or deleted, so callers cannot tell the two
    // apart from here.
    QMap<QString, UploadStatus> waiting;
    for (const SqlRow& row : rows) {
        waiting.insert(row.value(QStringLiteral("id")).toString(),
                       uploadStatusFromDb(row.value(QStringLiteral("upload_status")).toString()));
    }
    co_return waiting;
}

QCoro::Task<QMap<QString, UploadRefusal>> ReceiptsDao::getUploadRefusals() const {
    const AppDatabase db = co_await database_();
    co_return co_await UploadRefusals::all(db);
}

QCoro::Task<QList<ReceiptImageRecord>> ReceiptsDao::getPendingReads() const {
    const AppDatabase db = co_await database_();
    // A photo leaves this list as soon as a live receipt points to it, and comes back if that
    // receipt is deleted. Photos with ocr_status 'none' stay out either way.
    const SqlRows rows = co_await db.rawQuery(QStringLiteral(
        "SELECT i.* FROM receipt_images i WHERE i.deleted_at IS NULL AND i.ocr_status <> 'none' AND NOT EXISTS "
        "(SELECT 1 FROM expenses_receipts r WHERE r.image_id = i.id AND r.deleted_at IS NULL) ORDER BY "
        "i.created_at DESC"));
    co_return readableRows<ReceiptImageRecord>(rows, "Receipts: a photo row that cannot be read is left out");
}

QCoro::Task<int> ReceiptsDao::countReceiptsWithImage(QString imageId) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{imageId};
    co_return countOf(co_await db.rawQuery(
        QStringLiteral("SELECT COUNT(*) AS c FROM expenses_receipts WHERE image_id = ? AND deleted_at IS NULL"), args));
}

QCoro::Task<int> ReceiptsDao::countImages() const {
    const AppDatabase db = co_await database_();
    // Counts only photos that have reached storage; those still waiting are found through
    // getWaitingUploads.
    co_return countOf(co_await db.rawQuery(QStringLiteral(
        "SELECT COUNT(*) AS c FROM receipt_images WHERE deleted_at IS NULL AND upload_status = 'uploaded'")));
}

// Each amount is rounded before the sum: 0.1 and 0.2 become 10 and 20, add up to 30 and come back
// as 0.3. Currencies are never added together, though the ordering compares their totals as plain
// numbers.
QCoro::Task<QList<CategorySpending>> ReceiptsDao::spendingByCategory(QDate from, QDate to) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{rows::toIsoDate(from), rows::toIsoDate(to)};
    // Summed as whole hundredths, so the totals carry no floating-point residue.
    const SqlRows rows = co_await db.rawQuery(
        QStringLiteral("SELECT currency AS cur, category AS cat, SUM(CAST(ROUND(amount * 100) AS INTEGER)) AS cents, "
                       "COUNT(*) AS n FROM expenses_receipts WHERE date BETWEEN ? AND ? AND deleted_at IS NULL "
                       "GROUP BY cur, cat ORDER BY cents DESC"),
        args);
    QList<CategorySpending> lines;
    for (const SqlRow& row : rows) {
        const QVariant currency = row.value(QStringLiteral("cur"));
        const QVariant category = row.value(QStringLiteral("cat"));
        // A null category is given as empty text and a null currency as EGP, so callers need not
        // handle nulls.
        lines.append(CategorySpending{
            .category = rows::isNull(category) ? QStringLiteral("") : category.toString(),
            .count = row.value(QStringLiteral("n")).toInt(),
            .currency = rows::isNull(currency) ? QStringLiteral("EGP") : currency.toString(),
            .total = double(row.value(QStringLiteral("cents")).toLongLong()) / 100.0,
        });
    }
    co_return lines;
}

}  // namespace tarvesk
