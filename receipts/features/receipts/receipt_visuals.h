#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_enums.h"
#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "receipts/data/upload_refusals.h"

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
// A photo the storage refused for good: the reason, and whether it was removed from the upload queue.
UploadStatusLook uploadRefusalLook(const UploadRefusal& refusal);

// The items of the receipts footer: the count, then the total of each currency in order of first occurrence.
QStringList footerTexts(const QList<ExpenseReceipt>& receipts);

}  // namespace tarvesk

#include "base/core/state/provider_scope.h"

#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QMap>
#include <QMenu>

#include <optional>

namespace tarvesk {

class ProviderContainer;

// Where a receipt photo stands in the upload; nothing without a photo or before the waiting uploads are
// known. A photo absent from the waiting uploads counts as uploaded (its row may not have arrived yet).
// A photo refused for good shows the reason, and a click opens its menu: retry, or remove it from the
// upload queue.
class UploadStatusIcon : public QLabel {
public:
    UploadStatusIcon(ProviderContainer& container, std::optional<QString> imageId, int size, QWidget* parent = nullptr);

    std::optional<UploadStatus> status() const { return status_; }
    std::optional<UploadRefusal> refusal() const { return refusal_; }
    // The refused photo's menu; its items show only for the refusal shown now.
    QMenu* refusalMenu() const { return menu_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // An item of the refused photo's menu that runs the action when chosen.
    QAction* addMenuItem(const QString& text, const QString& name, QCoro::Task<void> (UploadStatusIcon::*run)(),
                         const char* what);
    void refresh();
    bool isRefused() const;
    QCoro::Task<void> retry();
    QCoro::Task<void> drop();

    ProviderScope scope_;
    QString imageId_;
    int size_;
    std::optional<UploadStatus> status_;
    std::optional<UploadRefusal> refusal_;
    QMenu* menu_ = nullptr;
    QAction* retryItem_ = nullptr;
    QAction* dropItem_ = nullptr;
};

}  // namespace tarvesk
