/*
 * Keeps one random key per backend host and user in the secure store: getOrCreate looks under the
 * name from storeKey and draws a key only when the read neither found one nor failed.
 */
#include "base/data/database/database_key.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

namespace tarvesk {

QString DatabaseKey::storeKey(const QString& backendHost, const QString& userId) {
    return QStringLiteral("db-key:") + backendHost + QLatin1Char(':') + userId;
}

QString DatabaseKey::generate() {
    // 8 words of 4 bytes make 32 bytes; in base64, 30 of them give 40 characters and the last 2
    // give three more and one "=".
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<QString> DatabaseKey::getOrCreate(SecureStore& store, QString backendHost, QString userId) {
    const QString key = storeKey(backendHost, userId);
    const SecureStore::ReadResult stored = co_await store.read(key);
    if (stored.found()) co_return stored.value;
    if (stored.failed()) {
        throw SecureStoreError(QStringLiteral("The database key could not be read: ") + stored.error);
    }
    const QString fresh = generate();
    co_await store.write(key, fresh);
    co_return fresh;
}

}  // namespace tarvesk
