#pragma once

#include "base/core/models/receipt_draft.h"

#include <QString>

#include <optional>

namespace tarvesk {

struct ReceiptParties {
    QString recipient;
    QString sender;
};

// Turns the text of an Egyptian payment receipt (bank transfer, instant payment, wallet transfer; Arabic,
// English or both) into a draft. Pure functions of their text.
class ReceiptParser {
public:
    static ReceiptDraft parse(const QString& text, const std::optional<QString>& imagePath = std::nullopt,
                              ReceiptSource source = ReceiptSource::printedOcr);

    static QString normalizeDigits(const QString& text);
    static std::optional<double> extractAmount(const QString& text);
    static QString detectCurrency(const QString& text);
    static QString extractReference(const QString& text);
    static QString extractPurpose(const QString& text);
    static ReceiptParties extractParties(const QString& text);

    // A typed or imported amount: "12,5" is 12.5, "1,234" is 1234; anything it cannot read is none.
    static std::optional<double> parseAmount(const QString& text);
};

}  // namespace tarvesk
