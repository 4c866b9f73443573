#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_enums.h"

#include <QDate>
#include <QString>

#include <optional>

namespace tarvesk {

// An editable candidate for a receipt: typed, read from a photo or imported from a file.
struct ReceiptDraft {
    std::optional<double> amount;  // none while a reader found no amount
    QString currency = QStringLiteral("EGP");
    std::optional<QDate> date;
    QString referenceNo;
    QString category;
    QString sender;
    QString recipient;
    QString rawText;
    ReceiptSource source = ReceiptSource::manual;
    std::optional<QString> imagePath;  // a picked photo not yet in the photo queue
    std::optional<QString> imageId;    // a photo already in the photo queue

    bool hasPhoto() const { return (imageId && !imageId->isEmpty()) || (imagePath && !imagePath->isEmpty()); }

    // The receipt's fields, its raw text, source and image id; no image path.
    static ReceiptDraft fromReceipt(const ExpenseReceipt& receipt);

    // The fields the form edits. A field left out keeps its value; amount and date given as a holder of
    // none are cleared. Raw text, source, image path and image id always stay.
    struct Changes {
        std::optional<std::optional<double>> amount;
        std::optional<QString> category;
        std::optional<QString> currency;
        std::optional<std::optional<QDate>> date;
        std::optional<QString> recipient;
        std::optional<QString> referenceNo;
        std::optional<QString> sender;
    };
    ReceiptDraft copyWith(const Changes& changes) const;

    // A new receipt (ExpenseReceipt::create) dated today when the draft has no date. The image path is
    // not carried over. Fails with ArgumentError for a draft without an amount: callers save only drafts
    // that have one.
    ExpenseReceipt toReceipt() const;

    bool operator==(const ReceiptDraft&) const = default;
};

}  // namespace tarvesk
