#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace tarvesk {

// How a receipt was captured.
enum class ReceiptSource { manual, printedOcr, handwrittenAi, imported };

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
};

}  // namespace tarvesk
