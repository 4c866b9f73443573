/*
 * Wraps libsodium for password hashes, random tokens, digests and message authentication codes.
 * hash() and verify() both turn the password into UTF-8, so the two must keep the same encoding or
 * stored hashes stop matching. sodium_init() has to succeed before these functions are used, as
 * main() sees to.
 */
#include "server/password_hasher.h"

#include <sodium.h>

#include <stdexcept>

namespace tarvesk::server {

namespace {

// The limits are written into each hash text, and verify() takes them from there, so a change here
// affects new hashes while older ones still match.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

QByteArray randomBytes(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return raw;
}

// Random bytes as the hash text writes them: base64 without padding.
QByteArray randomBase64(int bytes) { return randomBytes(bytes).toBase64(QByteArray::OmitTrailingEquals); }

}  // namespace

QByteArray PasswordHasher::hash(const QString& password) {
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), kOpsLimit, kMemLimit) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // The library ends its text with a zero byte, and this constructor stops there, so the unused
    // rest of the buffer stays out.
    return QByteArray(out);
}

bool PasswordHasher::verify(const QByteArray& storedHash, const QString& password) {
    const QByteArray utf8 = password.toUtf8();
    // Salt and limits come from the stored text itself; a malformed one gives a non-zero result
    // and so false.
    return crypto_pwhash_str_verify(storedHash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

// With 64 MiB the memory field reads m=65536; the 16 salt bytes become 22 characters and the 32
// digest bytes 43.
QByteArray PasswordHasher::unmatchable() {
    // The library's text form: algorithm, version, memory in KiB, passes, lanes, salt, digest.
    return QByteArray("$argon2id$v=19$m=") + QByteArray::number(qulonglong(kMemLimit / 1024)) + ",t=" +
           QByteArray::number(kOpsLimit) + ",p=1$" + randomBase64(crypto_pwhash_SALTBYTES) + '$' +
           randomBase64(32);
}

QByteArray randomToken(int bytes) {
    return randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray sha256Hex(const QByteArray& text) {
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(text.constData()), quint64(text.size()));
    return digest.toHex();
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    // The init, update and final calls accept a key of any length, where the library's one-shot
    // call expects exactly 32 bytes.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.constData()),
                                  quint64(data.size()));
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
    // The state is derived from the key, so it is wiped before the stack is reused.
    sodium_memzero(&state, sizeof state);
    return out;
}

}  // namespace tarvesk::server
