#pragma once

#include "base/core/models/receipt_draft.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tarvesk {

class ReceiptsScreenOps;

// The flows behind the receipts screen's add buttons: how to add a receipt; for one photo, how to read
// it (the fast printed-text reader first, then the Arabic reader, on the device), send it for reading
// on the backend, or type it with the photo attached; for several photos, send them all or one after
// another. Every picked path is released once dealt with. Each flow stops quietly once the screen has
// gone.
class ReceiptPhotoFlows {
public:
    explicit ReceiptPhotoFlows(ReceiptsScreenOps& ops);

    QCoro::Task<void> add();
    QCoro::Task<void> processPicked(QString path);
    QCoro::Task<void> processMany(QStringList paths);
    // A photo the platform handed back after the application was stopped mid-pick.
    QCoro::Task<void> recoverLostPhoto();

    // The empty draft of a receipt typed by hand, with the picked photo when there is one.
    static ReceiptDraft manualDraft(const std::optional<QString>& imagePath);

private:
    QCoro::Task<bool> sendToServer(QString path);
    QCoro::Task<void> extractOnDevice(QString path, bool arabicOnly);
    QCoro::Task<bool> openForm(ReceiptDraft draft);
    void invalidateReads();

    ReceiptsScreenOps& ops_;
    QPointer<QWidget> screen_;
};

}  // namespace tarvesk
