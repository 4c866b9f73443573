/*
 * Starts the whole application against a local backend and checks which stored session it picks
 * up. Each fixture test first signs a user in under the key of one flavour, then runs start-up
 * with or without modules, and waits on the gate until the outcome is visible. The secrets live in
 * the fixture, so they survive from the earlier sign-in to each runtime started afterwards.
 */
#include "app/tarvesk_runtime.h"

#include "base/core/memory_secure_store.h"
#include "base/data/services/secure_session_storage.h"
#include "base/features/auth/auth_gate.h"
#include "base/features/auth/login_screen.h"
#include "base/features/receipts/receipts_module.h"
#include "base/features/shell/tarvesk_app.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QLabel>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The device's secure store, kept by the test across runs of start-up.
class SharedStore : public SecureStore {
public:
    explicit SharedStore(MemorySecureStore& store)
        : store_(store) {}
    QCoro::Task<ReadResult> read(QString key) override { return store_.read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override {
        return store_.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return store_.remove(std::move(key)); }

private:
    // Not owned. A runtime gets its own wrapper and may destroy it; the secrets behind it stay for
    // the next start.
    MemorySecureStore& store_;
};

TEST(TarveskRuntimeFlavorTest, ModulesMakeTheAdminBuildAndNoneTheStaffBuild) {
    // The flavour depends on whether the list is empty, not on its content: a default-constructed
    // module beside the receipts module changes nothing.
    EXPECT_EQ(TarveskRuntime::flavorFor({receiptsModule()}), u"admin"_s);
    EXPECT_EQ(TarveskRuntime::flavorFor({receiptsModule(), AppModule{}}), u"admin"_s);
    EXPECT_EQ(TarveskRuntime::flavorFor({}), u"staff"_s);
    // The flavour is part of the key, so both builds can keep a session for the same server side
    // by side.
    EXPECT_EQ(SecureSessionStorage::keyFor(u"https://plant.example"_s, u"staff"_s),
              u"session:https://plant.example:staff"_s);
}

class TarveskRuntimeTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // Has to be set before a runtime looks up its data directory, so that the test's files
        // land in the temporary directory.
        qputenv("XDG_DATA_HOME", path(u"data"_s).toUtf8());
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
    }

    StartupSettings settings() {
        StartupSettings settings;
        settings.backendUrl = server_.url();
        settings.anonKey = QString::fromLatin1(test::kLocalAnonKey);
        settings.syncUrl = server_.url();
        settings.makeSecureStore = [this] { return std::make_unique<SharedStore>(secrets_); };
        return settings;
    }
    // A sign-in made earlier by the given flavour on this device.
    void storeSession(const QString& flavor, const QString& user) {
        const QString key = SecureSessionStorage::keyFor(server_.url(), flavor);
        // Built for its effect only: the client goes away at the end of this function, while the
        // session it saved stays in `secrets_`.
        const test::SignedInClient earlier(server_.url(), user, secrets_, key);
    }
    static bool settled(TarveskRuntime& runtime) {
        // The gate is tested first because it can be null; the frame is tested last so that
        // callers may use it straight away.
        return test::spinUntil(
            [&] { return runtime.gate() && !runtime.gate()->session().isOpening() && runtime.gate()->frame(); }, 20000);
    }

    test::LocalBackend server_;
    MemorySecureStore secrets_;
};

TEST_F(TarveskRuntimeTest, TheStoredSessionOfTheFlavourOpensAtOnce) {
    storeSession(u"admin"_s, u"supervisor"_s);
    TarveskRuntime runtime(settings());
    test::await(runTarvesk({receiptsModule()}, runtime));
    ASSERT_FALSE(runtime.failed());
    ASSERT_TRUE(test::spinUntil(
        [&] {
            return runtime.gate() && runtime.gate()->session().hasSession() && !runtime.gate()->session().isOpening();
        },
        20000));
    EXPECT_EQ(runtime.window().centralWidget(), runtime.gate());
    EXPECT_EQ(runtime.window().windowTitle(), u"Tarvesk"_s);
    test::await(runtime.shutdown());
    // The gate outlives the shutdown, but its session is closed.
    EXPECT_FALSE(runtime.gate()->session().hasSession());
}

TEST_F(TarveskRuntimeTest, AStoredSessionOfTheOtherFlavourIsNotUsed) {
    storeSession(u"staff"_s, u"operator"_s);
    TarveskRuntime runtime(settings());
    test::await(runTarvesk({receiptsModule()}, runtime));
    ASSERT_TRUE(settled(runtime));
    EXPECT_FALSE(runtime.gate()->session().hasSession());
    EXPECT_NE(qobject_cast<LoginScreen*>(runtime.gate()->frame()->home()), nullptr);

    // And the other way round: the staff build finds its own.
    TarveskRuntime staff(settings());
    // The same `secrets_` are used again: the admin start above has left the staff session in
    // place.
    test::await(runTarvesk({}, staff));
    ASSERT_TRUE(test::spinUntil([&] { return staff.gate() && staff.gate()->session().hasSession(); }, 20000));
    test::await(staff.shutdown());
}

TEST_F(TarveskRuntimeTest, AnUnreadableSecureStoreShowsTheStartupFailure) {
    storeSession(u"admin"_s, u"manager"_s);
    // Switched on only after the sign-in was saved, so this is a store that fails to read, not an
    // empty one.
    secrets_.setFailReads(true);
    TarveskRuntime runtime(settings());
    test::await(runTarvesk({receiptsModule()}, runtime));
    EXPECT_TRUE(runtime.failed());
    EXPECT_EQ(runtime.gate(), nullptr);
    // Without a gate the window holds the app frame directly, with the message as its home widget.
    auto* frame = qobject_cast<TarveskApp*>(runtime.window().centralWidget());
    ASSERT_NE(frame, nullptr);
    auto* text = qobject_cast<QLabel*>(frame->home());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), u"تعذر بدء التطبيق. راجع إعدادات الاتصال."_s);
}

}  // namespace
}  // namespace tarvesk
