#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_enums.h"
#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvesk {

// "1,250.50 ج.م": the amount, a space and the currency's label.
QString moneyLabel(double amount, const QString& currencyCode);

// How a receipt photo's place in the upload is shown.
struct UploadStatusLook {
    AppIcon icon;
    QString tooltip;
    Signal SignalColors::*signal;
};

UploadStatusLook uploadStatusLook(UploadStatus status);

// The items of the receipts footer: the count, then the total of each currency in order of first occurrence.
QStringList footerTexts(const QList<ExpenseReceipt>& receipts);

}  // namespace tarvesk

#include "base/core/state/provider_scope.h"

#include <QLabel>

#include <optional>

namespace tarvesk {

class ProviderContainer;

// Where a receipt photo stands in the upload; nothing without a photo or before the waiting uploads are
// known. A photo absent from the waiting uploads counts as uploaded (its row may not have arrived yet).
class UploadStatusIcon : public QLabel {
public:
    UploadStatusIcon(ProviderContainer& container, std::optional<QString> imageId, int size, QWidget* parent = nullptr);

    std::optional<UploadStatus> status() const { return status_; }

private:
    void refresh();

    ProviderScope scope_;
    QString imageId_;
    int size_;
    std::optional<UploadStatus> status_;
};

}  // namespace tarvesk
