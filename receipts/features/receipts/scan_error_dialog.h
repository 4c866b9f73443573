#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <exception>
#include <optional>

class QWidget;

namespace tarvesk {

enum class ScanErrorAction { retry, manual };

// What the failed-reading dialog says: the message for the user and, when there is one, the detail.
struct ScanErrorText {
    std::optional<QString> detail;
    QString message;

    bool operator==(const ScanErrorText&) const = default;
};

ScanErrorText describeScanError(const std::exception_ptr& error);

// Explains a failed reading; "إعادة المحاولة" only when canRetry. Closing the dialog answers manual.
QCoro::Task<ScanErrorAction> showScanError(QWidget* context, std::exception_ptr error, bool canRetry = false);

}  // namespace tarvesk
