#pragma once

#include "base/core/models/receipt_image_record.h"
#include "base/core/ocr/receipt_read_error.h"
#include "base/core/state/provider_scope.h"
#include "base/features/widgets/card.h"
#include "receipts/data/upload_refusals.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QLabel;

namespace tarvesk {

class ReceiptsScreenOps;
class PendingReadRow;
class PendingReadsModel;
class VisibleRowsView;

enum class PendingReadAction { manual, reread, discard };

// The photos sent for reading on the server that no live receipt uses yet: where each stands, a tap to
// open it and a menu of what else to do with it. The rows scroll inside the card beyond 260 pixels; only
// the rows in view (and a few either side) are made.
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

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeRow(int row);
    bool showRow(QWidget* widget, int row);
    std::optional<UploadRefusal> refusalOf(const QString& id) const;
    // The row's height at the list's width, measured once for each shape of row.
    int heightOf(int row, int width);
    // The list as tall as its rows, up to kMaxListHeight.
    void fitList();

    ProviderScope scope_;
    std::function<void(const ReceiptImageRecord&)> open_;
    std::function<void(const ReceiptImageRecord&, PendingReadAction)> menu_;
    QMap<QString, UploadRefusal> refusals_;
    QLabel* title_;
    PendingReadsModel* model_;
    VisibleRowsView* list_;
    PendingReadRow* ruler_ = nullptr;  // never shown: measures the rows
    QHash<QString, int> heights_;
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
