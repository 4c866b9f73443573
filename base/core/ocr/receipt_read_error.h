#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/models/receipt_draft.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// A reading of a photo by the backend that failed, or could not be asked for. The message is Arabic,
// for the user; code and detail are for the details block and the log.
class ReceiptReadException : public UserMessage {
public:
    ReceiptReadException(QString message, std::optional<QString> error = std::nullopt,
                         std::optional<QString> detail = std::nullopt);

    const QString& text() const { return message(); }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& detail() const { return detail_; }
    // The message, then a line break and the detail when there is one.
    QString toString() const;

private:
    std::optional<QString> error_;
    std::optional<QString> detail_;
};

namespace ReceiptRead {

// The Arabic text of an error code of the backend's reading.
QString message(const std::optional<QString>& code);
// A stored ocr_error: the code before the first colon, the detail after it, both trimmed.
ReceiptReadException fromStoredError(const std::optional<QString>& stored);

}  // namespace ReceiptRead

// What the backend read from a photo.
struct ReceiptReading {
    QString rawText;
    QList<ReceiptDraft> drafts;
};

}  // namespace tarvesk
