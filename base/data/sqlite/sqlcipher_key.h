#pragma once

#include <sqlite3.h>

#include <QByteArray>

namespace tarvesk {

// SQLCipher takes a key as a passphrase, which it stretches on every open (PBKDF2, a quarter of a
// second), or raw, as x'<64 hex digits>', which it uses as it is. A key that is already 32 random bytes
// gains nothing from the stretching.
namespace SqlCipherKey {
// The raw form of a key that is 32 bytes in base64url with padding (44 characters, as the database keys
// are made); empty for any other text, which stays a passphrase.
QByteArray rawForm(const QByteArray& key);

// Encrypts the open file, read under its current key, again under the raw key: every page rewritten in
// one transaction (in WAL mode too, the salt stays). SQLCipher reports no failure of the rewrite itself:
// open the file with the new key to know that it took.
void rekey(sqlite3* db, const QByteArray& raw);
}  // namespace SqlCipherKey

}  // namespace tarvesk
