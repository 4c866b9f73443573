#pragma once

#include "base/core/models/receipt_image_record.h"
#include "base/core/ocr/receipt_read_error.h"
#include "base/core/state/provider_scope.h"
#include "base/features/widgets/card.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarvesk {

class ReceiptsScreenOps;
class PendingReadRow;

enum class PendingReadAction { manual, reread, discard };

// The photos sent for reading on the server that no live receipt uses yet: where each stands, a tap to
// open it and a menu of what else to do with it. The rows scroll inside the card beyond 260 pixels.
class PendingReads : public Card {
    Q_OBJECT

public:
    static constexpr int kMaxListHeight = 260;

    PendingReads(ProviderContainer& container, std::function<void(const ReceiptImageRecord&)> open,
                 std::function<void(const ReceiptImageRecord&, PendingReadAction)> menu, QWidget* parent = nullptr);

    // Rows keep their widgets (and loaded thumbnails) across updates of the same photos.
    void setRows(const QList<ReceiptImageRecord>& rows);
    static QString statusLabel(const ReceiptImageRecord& row);
    // The menu's entries for the row, in order.
    static QList<PendingReadAction> menuActions(const ReceiptImageRecord& row);

private:
    ProviderContainer& container_;
    std::function<void(const ReceiptImageRecord&)> open_;
    std::function<void(const ReceiptImageRecord&, PendingReadAction)> menu_;
    QLabel* title_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QHash<QString, PendingReadRow*> rows_;
};

// What the pending reads card's tap and menu do, on the receipts screen's operations. Every flow stops
// quietly once the screen is gone.
class PendingReadFlows {
public:
    explicit PendingReadFlows(ReceiptsScreenOps& ops);

    // A finished reading opens for review, a failed one explains itself; otherwise the status is shown.
    QCoro::Task<void> openRead(ReceiptImageRecord row);
    QCoro::Task<void> pendingAction(ReceiptImageRecord row, PendingReadAction action);

private:
    QCoro::Task<void> review(ReceiptImageRecord row, ReceiptReading reading);
    QCoro::Task<void> readFailed(ReceiptImageRecord row, std::exception_ptr error);

    ReceiptsScreenOps& ops_;
};

}  // namespace tarvesk
