/*
 * Answers store requests from a hash, with switches that make them fail. A failed read comes back
 * as a status, whereas a failed write or removal throws.
 */
#include "base/core/memory_secure_store.h"

namespace tarvesk {

QCoro::Task<SecureStore::ReadResult> MemorySecureStore::read(QString key) {
    ReadResult result;
    if (failReads_) {
        result.status = ReadResult::Status::Failed;
        result.error = QStringLiteral("The secure store could not be read.");
    } else if (const auto found = values_.constFind(key); found != values_.cend()) {
        result.status = ReadResult::Status::Found;
        // A key that is not there leaves the result as it was constructed.
        result.value = *found;
    }
    co_return result;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
    // Thrown before the hash is touched, so an earlier value survives a failed write.
    if (failWrites_) throw SecureStoreError(QStringLiteral("The secure store could not be written."));
    values_.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    if (failWrites_) throw SecureStoreError(QStringLiteral("The secure store could not be written."));
    // Removing an absent key is no error.
    values_.remove(key);
    co_return;
}

}  // namespace tarvesk
