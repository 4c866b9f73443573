/*
 * Creates, loads, writes, copies, prints and hashes expense receipts. A receipt from create has no
 * id, and toMap then leaves the id column out; copyWith can add one later without touching the
 * other fields. The columns toMap writes are the same ones fromMap reads, so a field added to one
 * belongs in the other, and in qHash too.
 */
#include "base/core/models/expense_receipt.h"

#include "base/core/utils/date_utils_x.h"

#include <QHashFunctions>

namespace tarvesk {

ExpenseReceipt ExpenseReceipt::create(double amount, const QString& currency, const QDate& date,
                                      const QString& referenceNo, const QString& category, const QString& sender,
                                      const QString& recipient, const std::optional<QString>& imageId,
                                      const QString& rawText, ReceiptSource source) {
    ExpenseReceipt receipt;
    receipt.amount = amount;
    receipt.currency = currency;
    receipt.date = date;
    receipt.referenceNo = referenceNo.trimmed();
    receipt.category = category.trimmed();
    receipt.sender = sender.trimmed();
    receipt.recipient = recipient.trimmed();
    receipt.imageId = imageId;
    receipt.rawText = rawText;
    receipt.source = source;
    // Creation time takes part in equality, so two receipts created from the same input at
    // different milliseconds are not equal.
    receipt.createdAt = DateUtilsX::nowMs();
    return receipt;
}

ExpenseReceipt ExpenseReceipt::fromMap(const QVariantMap& row) {
    ExpenseReceipt receipt;
    receipt.id = rows::optionalText(row, "id");
    receipt.amount = rows::number(row, "amount");
    // A row without a currency gets the same default as a new ExpenseReceipt.
    receipt.currency = rows::textOr(row, "currency", QStringLiteral("EGP"));
    receipt.date = rows::fromIsoDate(rows::requiredText(row, "date"));
    receipt.referenceNo = rows::textOr(row, "reference_no", QStringLiteral(""));
    receipt.category = rows::textOr(row, "category", QStringLiteral(""));
    receipt.sender = rows::textOr(row, "sender", QStringLiteral(""));
    receipt.recipient = rows::textOr(row, "recipient", QStringLiteral(""));
    receipt.imageId = rows::optionalText(row, "image_id");
    receipt.rawText = rows::textOr(row, "raw_text", QStringLiteral(""));
    receipt.source = receiptSourceFromDb(rows::textOr(row, "source", {}));
    const std::optional<qint64> createdAt = rows::optionalMs(row, "created_at");
    // There is no fallback for a missing creation time: 0 would pass for a real instant at the
    // start of 1970.
    if (!createdAt) throw RecordFormatError(QStringLiteral("expenses_receipts.created_at is missing"));
    receipt.createdAt = *createdAt;
    return receipt;
}

ColumnValues ExpenseReceipt::toMap() const {
    ColumnValues columns;
    // An unsaved receipt leaves the column out altogether instead of writing a null id.
    if (id) columns.append({QStringLiteral("id"), *id});
    columns.append({QStringLiteral("amount"), amount});
    columns.append({QStringLiteral("currency"), currency});
    columns.append({QStringLiteral("date"), rows::toIsoDate(date)});
    columns.append({QStringLiteral("reference_no"), referenceNo});
    columns.append({QStringLiteral("category"), category});
    columns.append({QStringLiteral("sender"), sender});
    columns.append({QStringLiteral("recipient"), recipient});
    // Unlike the id, an absent image is written as an explicit null, so the column is in the list
    // either way.
    columns.append({QStringLiteral("image_id"), imageId ? QVariant(*imageId) : QVariant()});
    columns.append({QStringLiteral("raw_text"), rawText});
    columns.append({QStringLiteral("source"), toDb(source)});
    columns.append({QStringLiteral("created_at"), createdAt});
    return columns;
}

// An unset field in changes means "keep", while a set but empty text does replace the old one.
// Texts are taken as given, without the trimming that create does.
ExpenseReceipt ExpenseReceipt::copyWith(const Changes& changes) const {
    ExpenseReceipt next = *this;
    if (changes.id) next.id = changes.id;
    if (changes.amount) next.amount = *changes.amount;
    if (changes.currency) next.currency = *changes.currency;
    if (changes.date) next.date = *changes.date;
    if (changes.referenceNo) next.referenceNo = *changes.referenceNo;
    if (changes.category) next.category = *changes.category;
    if (changes.sender) next.sender = *changes.sender;
    if (changes.recipient) next.recipient = *changes.recipient;
    // The test skips an empty optional, which is why passing none keeps the current image instead
    // of clearing it.
    if (changes.imageId) next.imageId = changes.imageId;
    return next;
}

QString ExpenseReceipt::toString() const {
    return QStringLiteral("ExpenseReceipt(id: ") + id.value_or(QStringLiteral("null")) + QStringLiteral(", amount: ") +
           QString::number(amount) + QLatin1Char(' ') + currency + QStringLiteral(", date: ") +
           DateUtilsX::toIsoDate(date) + QStringLiteral(", ref: ") + referenceNo + QLatin1Char(')');
}

// Covers every field that operator== compares, so equal receipts hash alike. The two flags tell an
// absent id or image id from one that is present but empty, since value_or turns both into an
// empty text.
size_t qHash(const ExpenseReceipt& r, size_t seed) {
    return qHashMulti(seed, r.id.value_or(QString()), bool(r.id), r.amount, r.currency, r.date, r.referenceNo,
                      r.category, r.sender, r.recipient, r.imageId.value_or(QString()), bool(r.imageId), r.rawText,
                      int(r.source), r.createdAt);
}

}  // namespace tarvesk
