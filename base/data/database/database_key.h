#pragma once

#include "base/core/secure_store.h"

#include <qcoro/qcorotask.h>
#include <QString>

namespace tarvesk {

// The key of a user's encrypted database: 32 random bytes in base64url with padding (44 characters),
// kept in the secure store under "db-key:" + backend host + ":" + user id. SQLCipher takes its bytes raw
// (SqlCipherKey::rawForm), not the text as a passphrase.
namespace DatabaseKey {
QString storeKey(const QString& backendHost, const QString& userId);
// A fresh key from the system's secure random source.
QString generate();

// The stored key, or a new one written first when the store has none. A store that cannot be read
// fails with SecureStoreError: drawing a new key then would make the user's file unreadable and get
// it set aside. A new key that cannot be written fails too, so no file is ever keyed with a lost key.
QCoro::Task<QString> getOrCreate(SecureStore& store, QString backendHost, QString userId);
}  // namespace DatabaseKey

}  // namespace tarvesk
