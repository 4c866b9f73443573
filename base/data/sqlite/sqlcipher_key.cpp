#include "base/data/sqlite/sqlcipher_key.h"

#include "base/data/sqlite/sqlite_handle.h"

namespace tarvesk {

namespace {

constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kKeyText = 44;  // base64 of 32 bytes, with its one padding character

}  // namespace

QByteArray SqlCipherKey::rawForm(const QByteArray& key) {
    if (key.size() != kKeyText) return {};
    const auto decoded =
        QByteArray::fromBase64Encoding(key, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Only the one spelling of those bytes: another text that decodes to them stays a passphrase.
    if (!decoded || decoded.decoded.size() != kKeyBytes ||
        decoded.decoded.toBase64(QByteArray::Base64UrlEncoding) != key) {
        return {};
    }
    return QByteArrayLiteral("x'") + decoded.decoded.toHex() + QByteArrayLiteral("'");
}

void SqlCipherKey::rekey(sqlite3* db, const QByteArray& raw) {
    if (sqlite3_rekey(db, raw.constData(), static_cast<int>(raw.size())) != SQLITE_OK) throwSqliteError(db, "rekey");
}

}  // namespace tarvesk
