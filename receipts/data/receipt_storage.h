#pragma once

#include "base/data/services/backend_client.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

namespace tarvesk {

// Receipt photos in the backend's storage bucket "receipts", at the paths of their receipt_images rows.
class ReceiptStorage {
public:
    static QString bucket() { return QStringLiteral("receipts"); }

    explicit ReceiptStorage(BackendClient& backend)
        : backend_(backend) {}

    // Stores the JPEG at the path, never over an existing object. An object already there counts as
    // stored: a photo whose upload was cut off after it landed is sent again harmlessly.
    QCoro::Task<void> upload(QString path, QByteArray bytes) const;
    QCoro::Task<QByteArray> download(QString path) const;

private:
    BackendClient& backend_;
};

}  // namespace tarvesk
