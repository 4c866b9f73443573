// Two devices on the real local backend start the same cooker before either has seen the other's
// session; the server flags the later one, a reviewer adopts it on one device, and the other device
// learns the outcome by replication.
#include "base/data/database/database_helper.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/session_providers.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// One installation with its own signed-in user, encrypted database and session container.
class Device {
public:
    Device(const QString& file, const QString& url, const QString& user)
        : installation_(file, url, user) {
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(installation_.database()), QList<LocalTable>{});
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            activeSyncProvider.overrideWithValue(&installation_.database()),
            databaseHelperProvider.overrideWithValue(helper_),
            appSessionProvider.overrideWithValue(
                AppSession{*installation_.backend().currentUserId(), u"admin"_s, u"1.0.0"_s}),
        });
        // Kept listened to, as the screens do.
        running_ = container_->listen(
            runningSessionsProvider, [](const AsyncValue<QList<CookSession>>&) {}, true);
        flagged_ = container_->listen(
            flaggedSessionsProvider, [](const AsyncValue<QList<CookSession>>&) {}, true);
    }
    ~Device() {
        running_.close();
        flagged_.close();
        container_.reset();
    }

    void connect() { installation_.connect(); }
    void disconnect() { installation_.disconnect(); }
    bool synced() { return installation_.synced(); }
    bool uploaded() {
        return installation_.waitFor([this] { return installation_.pending() == 0; }, 20000);
    }

    ProviderContainer& c() { return *container_; }
    std::shared_ptr<RunningSessionsNotifier> sessions() { return c().read(runningSessionsProvider.notifier()); }
    QList<CookSession> flagged() {
        return c().read(flaggedSessionsProvider).valueOrNull().value_or(QList<CookSession>());
    }
    std::optional<CookSession> session(const QString& id) {
        return test::await(c().read(sessionsDaoProvider)->byId(id));
    }
    Machine machine(const QString& code) {
        for (const Machine& m : test::await(c().future(machinesProvider))) {
            if (m.code == code) return m;
        }
        throw std::runtime_error("no machine " + code.toStdString());
    }

private:
    test::Device installation_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::unique_ptr<ProviderContainer> container_;
    Subscription running_;
    Subscription flagged_;
};

class TwoDevicesTest : public test::TempDirTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString(); }

    test::LocalBackend server_;
};

TEST_F(TwoDevicesTest, TheLaterStartIsFlaggedAndAdoptingItEndsThePartnerEverywhere) {
    Device manager(path(u"manager.sqlite"_s), server_.url(), u"manager"_s);
    Device supervisor(path(u"supervisor.sqlite"_s), server_.url(), u"supervisor"_s);
    manager.connect();
    supervisor.connect();
    ASSERT_TRUE(manager.synced());
    ASSERT_TRUE(supervisor.synced());

    // The demo plant's own pair waiting for review is settled first, so the list starts empty. The
    // replicated rows reach the lists a moment after the first sync completes.
    ASSERT_TRUE(test::spinUntil([&] { return !manager.flagged().isEmpty(); }, 20000));
    const QList<CookSession> demoPair = manager.flagged();
    for (const CookSession& waiting : demoPair) {
        test::await(manager.sessions()->resolve(waiting.id, Resolution::keptBoth));
    }
    ASSERT_TRUE(manager.uploaded());
    ASSERT_TRUE(test::spinUntil(
        [&] { return supervisor.c().read(flaggedSessionsProvider).hasValue() && supervisor.flagged().isEmpty(); },
        20000));

    // Both start the idle third cooker while neither can reach the other.
    manager.disconnect();
    supervisor.disconnect();
    const Machine cooker = manager.machine(u"C3"_s);
    const CookSession first = test::await(manager.sessions()->start(cooker, SessionType::normal, false, std::nullopt));
    test::spin(20);
    const CookSession later =
        test::await(supervisor.sessions()->start(cooker, SessionType::normal, false, std::nullopt));
    manager.connect();
    ASSERT_TRUE(manager.uploaded());
    supervisor.connect();
    ASSERT_TRUE(supervisor.uploaded());

    // The server flags the later start, naming the first; both devices list it.
    ASSERT_TRUE(test::spinUntil([&] { return manager.flagged().size() == 1; }, 20000));
    const CookSession flagged = manager.flagged().first();
    EXPECT_EQ(flagged.id, later.id);
    EXPECT_EQ(flagged.conflictWith, first.id);
    ASSERT_TRUE(test::spinUntil([&] { return supervisor.flagged().size() == 1; }, 20000));
    // Until then the supervisor's card shows the manager's session, the one that counts.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const auto shown = supervisor.c().read(machineSessionProvider(cooker.id));
            return shown && shown->id == first.id;
        },
        20000));

    // The reviewer adopts the flagged session on the manager's device.
    test::await(manager.sessions()->swapWinner(flagged));
    ASSERT_TRUE(manager.uploaded());

    // The supervisor's device sees the partner swapped and ended, its own session back, the badge empty.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const std::optional<CookSession> partner = supervisor.session(first.id);
            return partner && partner->resolution == Resolution::swapped && partner->endedAt.has_value();
        },
        20000));
    ASSERT_TRUE(test::spinUntil([&] { return supervisor.flagged().isEmpty(); }, 20000));
    const std::optional<CookSession> adopted = supervisor.session(later.id);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->conflictStatus, ConflictStatus::none);
    EXPECT_FALSE(adopted->endedAt.has_value());
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const auto shown = supervisor.c().read(machineSessionProvider(cooker.id));
            return shown && shown->id == later.id;
        },
        20000));
}

}  // namespace
}  // namespace tarvesk
