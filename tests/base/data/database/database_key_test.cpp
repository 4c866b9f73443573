/*
 * Checks DatabaseKey::getOrCreate against a store in memory: a missing entry leads to a new key
 * saved under host and user, a present one is returned, and a store that fails makes the call
 * throw. A key is handed out only if the store holds it, since a database encrypted with a lost
 * key cannot be opened again.
 */
#include "base/data/database/database_key.h"
#include "base/core/memory_secure_store.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

const QString kStoreKey = "db-key:backend.example:user-1";

TEST(DatabaseKey, NotFoundCreatesAndStoresA32ByteKey) {
    MemorySecureStore store;
    const QString key = test::await(DatabaseKey::getOrCreate(store, "backend.example", "user-1"));
    // Base64 turns 32 bytes into 44 characters: 30 bytes give 40, the last two give three and one
    // '='.
    EXPECT_EQ(key.size(), 44);
    EXPECT_TRUE(key.endsWith('='));
    EXPECT_FALSE(key.contains('+') || key.contains('/'));
    EXPECT_EQ(QByteArray::fromBase64(key.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    EXPECT_EQ(store.value(kStoreKey), key);

    // The next open finds it; another user gets a key of their own.
    EXPECT_EQ(test::await(DatabaseKey::getOrCreate(store, "backend.example", "user-1")), key);
    EXPECT_NE(test::await(DatabaseKey::getOrCreate(store, "backend.example", "user-2")), key);
}

TEST(DatabaseKey, UnreadableStoreFailsInsteadOfDrawingANewKey) {
    MemorySecureStore store;
    const QString key = test::await(DatabaseKey::getOrCreate(store, "backend.example", "user-1"));
    store.setFailReads(true);
    EXPECT_THROW(test::await(DatabaseKey::getOrCreate(store, "backend.example", "user-1")), SecureStoreError);
    // user-9 has no entry, but a failed read must not pass for a missing one.
    EXPECT_THROW(test::await(DatabaseKey::getOrCreate(store, "backend.example", "user-9")), SecureStoreError);
    EXPECT_EQ(store.value(kStoreKey), key);
    EXPECT_FALSE(store.contains("db-key:backend.example:user-9"));
}

TEST(DatabaseKey, NewKeyThatCannotBeStoredIsNotUsed) {
    MemorySecureStore store;
    store.setFailWrites(true);
    EXPECT_THROW(test::await(DatabaseKey::getOrCreate(store, "backend.example", "user-1")), SecureStoreError);
}

}  // namespace
}  // namespace tarvesk
