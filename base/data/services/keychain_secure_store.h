#pragma once

#include "base/core/secure_store.h"

namespace tarvesk {

// The secure store of the desktop: the operating system's keychain (the Secret Service on Linux), all
// values under one service name. There is no plain-file fallback: a desktop without a keychain fails.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Tarvesk"))
        : service_(std::move(service)) {}

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    const QString service_;
};

}  // namespace tarvesk
