#include "base/data/services/keychain_secure_store.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <QUuid>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs against the desktop's keychain (the test script provides a session keyring).
TEST(KeychainSecureStoreTest, TellsAValueFromNoValueAndRemovesWhatItHolds) {
    KeychainSecureStore store(u"Tarvesk tests"_s);
    const QString key = u"test:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);

    const SecureStore::ReadResult missing = test::await(store.read(key));
    if (missing.failed()) GTEST_SKIP() << "no keychain on this machine: " << missing.error.toStdString();
    EXPECT_TRUE(missing.notFound());

    test::await(store.write(key, u"قيمة سرية"_s));
    const SecureStore::ReadResult found = test::await(store.read(key));
    ASSERT_TRUE(found.found());
    EXPECT_EQ(found.value, u"قيمة سرية"_s);

    test::await(store.write(key, u"second"_s));
    EXPECT_EQ(test::await(store.read(key)).value, u"second"_s);

    test::await(store.remove(key));
    EXPECT_TRUE(test::await(store.read(key)).notFound());
    // Removing what is not there is not a failure.
    EXPECT_NO_THROW(test::await(store.remove(key)));
}

}  // namespace
}  // namespace tarvesk
