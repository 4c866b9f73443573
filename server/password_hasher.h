#pragma once

#include <QByteArray>
#include <QString>

namespace tarvesk::server {

// Salted slow password hashes (libsodium's argon2id, its interactive limits), in the library's own
// self-describing text form.
namespace PasswordHasher {
QByteArray hash(const QString& password);
bool verify(const QByteArray& storedHash, const QString& password);
// A stored hash with hash()'s limits that no password matches (a random salt and digest), made without
// running the hash: checking against it costs what checking a real one costs.
QByteArray unmatchable();
}  // namespace PasswordHasher

// Random bytes as base64url text without padding (tokens, passwords).
QByteArray randomToken(int bytes);
// SHA-256 of the text, in hexadecimal: how refresh tokens are stored.
QByteArray sha256Hex(const QByteArray& text);
// HMAC-SHA-256 of the data under the key, raw bytes.
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);

}  // namespace tarvesk::server
