/*
 * Moves receipt photos to and from one storage bucket through the backend client, sending uploads
 * as JPEG.
 */
#include "receipts/data/receipt_storage.h"

namespace tarvesk {

QCoro::Task<void> ReceiptStorage::upload(QString path, QByteArray bytes) const {
    try {
        co_await backend_.uploadObject(bucket(), std::move(path), std::move(bytes), "image/jpeg");
    } catch (const BackendRefusal& refusal) {
        // Only the 409 conflict is swallowed; every other refusal reaches the caller.
        if (refusal.code() != QLatin1StringView("409")) throw;
    }
}

QCoro::Task<QByteArray> ReceiptStorage::download(QString path) const {
    co_return co_await backend_.downloadObject(bucket(), std::move(path));
}

}  // namespace tarvesk
