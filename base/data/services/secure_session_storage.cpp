/*
 * Keeps the signed-in session as one text in the secure store, with coroutines that read, write or
 * delete it under the object's single key.
 */
#include "base/data/services/secure_session_storage.h"

namespace tarvesk {

QCoro::Task<bool> SecureSessionStorage::hasAccessToken() { co_return (co_await accessToken()).has_value(); }

QCoro::Task<std::optional<QString>> SecureSessionStorage::accessToken() {
    const SecureStore::ReadResult result = co_await store_.read(key_);
    if (result.failed())
        throw SecureStoreError(QStringLiteral("The stored session could not be read: ") + result.error);
    // Tested after the failure check, so an unreadable store throws instead of passing for a
    // signed-out user.
    if (!result.found()) co_return std::nullopt;
    co_return result.value;
}

QCoro::Task<void> SecureSessionStorage::persistSession(QString text) { co_await store_.write(key_, std::move(text)); }

QCoro::Task<void> SecureSessionStorage::removePersistedSession() { co_await store_.remove(key_); }

}  // namespace tarvesk
