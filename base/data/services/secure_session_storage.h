#pragma once

#include "base/core/secure_store.h"
#include "base/data/services/backend_session.h"

namespace tarvesk {

// The backend client's session store over the secure store, all on one key: "session:" + backend
// address + ":" + flavour, so that the two flavours on one device keep separate sign-ins. A store that
// cannot be read fails with SecureStoreError; a missing value is simply none.
class SecureSessionStorage : public SessionStorage {
public:
    SecureSessionStorage(SecureStore& store, QString key)
        : store_(store),
          key_(std::move(key)) {}

    static QString keyFor(const QString& backendUrl, const QString& flavour) {
        return QStringLiteral("session:") + backendUrl + u':' + flavour;
    }
    const QString& key() const { return key_; }

    QCoro::Task<bool> hasAccessToken() override;
    QCoro::Task<std::optional<QString>> accessToken() override;
    QCoro::Task<void> persistSession(QString text) override;
    QCoro::Task<void> removePersistedSession() override;

private:
    SecureStore& store_;
    const QString key_;
};

}  // namespace tarvesk
