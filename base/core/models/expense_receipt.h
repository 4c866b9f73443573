#pragma once

#include "base/core/models/receipt_enums.h"
#include "base/core/models/row_values.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvesk {

// One saved expense receipt (table expenses_receipts).
struct ExpenseReceipt {
    std::optional<QString> id;  // none until saved
    double amount = 0;
    QString currency = QStringLiteral("EGP");
    QDate date;
    QString referenceNo;
    QString category;
    QString sender;
    QString recipient;
    std::optional<QString> imageId;
    QString rawText;
    ReceiptSource source = ReceiptSource::manual;
    qint64 createdAt = 0;  // device clock, ms

    // A receipt without id, created now: category, reference, sender and recipient trimmed; currency,
    // image id and raw text as given.
    static ExpenseReceipt create(double amount, const QString& currency, const QDate& date, const QString& referenceNo,
                                 const QString& category, const QString& sender, const QString& recipient,
                                 const std::optional<QString>& imageId, const QString& rawText, ReceiptSource source);

    // Fails with RecordFormatError when amount, date or created_at is missing or of another type, or the
    // date does not parse.
    static ExpenseReceipt fromMap(const QVariantMap& row);

    // id (only when there is one), amount, currency, date, reference_no, category, sender, recipient,
    // image_id (null when none), raw_text, source, created_at; never deleted_at.
    ColumnValues toMap() const;

    // The given fields replace the receipt's; raw text, source and creation time always stay. An image id
    // can be replaced but not removed.
    struct Changes {
        std::optional<QString> id;
        std::optional<double> amount;
        std::optional<QString> currency;
        std::optional<QDate> date;
        std::optional<QString> referenceNo;
        std::optional<QString> category;
        std::optional<QString> sender;
        std::optional<QString> recipient;
        std::optional<QString> imageId;
    };
    ExpenseReceipt copyWith(const Changes& changes) const;

    // For diagnostics only.
    QString toString() const;

    bool operator==(const ExpenseReceipt&) const = default;
};

size_t qHash(const ExpenseReceipt& receipt, size_t seed = 0);

}  // namespace tarvesk
