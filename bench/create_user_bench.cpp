// From "إنشاء" confirmed on the users screen to the new user's row shown, through the local backend: the
// call, the profile's replication to the manager's device and the list's reload. Twenty users, one after
// another; the 95th percentile should stay under 2 s, and the UI thread never go over 50 ms without running
// its event loop, from the button that opens the form to the row shown.
#include "base/core/memory_secure_store.h"
#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/data/database/database_helper.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/services/supabase_admin_users_api.h"
#include "base/data/session/server_clock.h"
#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "base/features/admin/users_screen.h"
#include "base/features/widgets/install_theme.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/admin/admin_users_api_provider.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "bench/widget_bench.h"
#include "schema/synced_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/stall_meter.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kRuns = 20;

using bench::percentile;

// The longest stall seen, and the UI thread's own CPU inside it.
struct Stall {
    double ms = 0;
    double busyMs = 0;
    void note(const test::StallMeter& meter) {
        if (meter.longestMs() <= ms) return;
        ms = meter.longestMs();
        busyMs = meter.longestGapBusyMs();
    }
};

QDialog* shownForm() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"FieldsDialog"_s && widget->isVisible()) return qobject_cast<QDialog*>(widget);
    return nullptr;
}

bool rowShown(QWidget* root, const QString& title) {
    for (ListRow* row : root->findChildren<ListRow*>(u"UserRow"_s))
        if (row->isVisibleTo(root) && row->title() == title) return true;
    return false;
}

int run() {
    QTemporaryDir folder;
    test::LocalBackend server;
    if (!folder.isValid() || !server.start(folder.filePath(u"server.sqlite"_s))) {
        std::fprintf(stderr, "the server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    test::SignedInClient manager(server.url(), u"manager"_s, u"bench-manager"_s);
    auto db = test::await(SyncDatabase::open(folder.filePath(u"manager.sqlite"_s), u"bench-key"_s, sessionSchema()));
    SupabaseConnector connector(manager.client, server.url(), *manager.client.currentUserId());
    SyncOptions options;
    options.retryDelayMs = 200;
    options.uploadThrottleMs = 50;
    test::await(db->connect(connector, {}, options));
    if (!test::spinUntil([&] { return db->status().lastSyncedAt.has_value(); }, 20000)) {
        std::fprintf(stderr, "no first sync\n");
        return 1;
    }

    auto helper = std::make_shared<DatabaseHelper>(AppDatabase(*db), QList<LocalTable>{});
    auto api = std::make_shared<SupabaseAdminUsersApi>(manager.client);
    auto container = std::make_unique<ProviderContainer>(QList<Override>{
        activeSyncProvider.overrideWithValue(db.get()),
        databaseHelperProvider.overrideWithValue(helper),
        appSessionProvider.overrideWithValue(
            std::optional(AppSession{*manager.client.currentUserId(), u"admin"_s, u"1.0.0"_s})),
        accessProvider.overrideWithValue(defaultAccess()),
        serverClockProvider.overrideWithValue(std::make_shared<ServerClock>()),
        adminUsersApiProvider.overrideWithValue(std::shared_ptr<AdminUsersApi>(api)),
    });
    auto window = std::make_unique<QWidget>();
    window->setLayoutDirection(Qt::RightToLeft);
    new MessageBarHost(window.get());
    auto* box = new QVBoxLayout(window.get());
    auto* screen = new UsersScreen(*container, window.get());
    box->addWidget(screen);
    window->resize(1280, 900);
    window->show();
    auto* add = screen->findChild<QPushButton*>(u"NewUserButton"_s);
    if (!test::spinUntil([&] { return add->isEnabled(); }, 20000)) return 1;

    QList<double> times;
    // The longest stalls of the form's opening (the button to the form shown) and of the creation (its
    // confirm to the row shown), with the UI thread's own CPU inside each.
    Stall opening;
    Stall creating;
    for (int i = 0; i < kRuns; ++i) {
        const QString name = u"مستخدم القياس "_s + QString::number(i + 1);
        test::StallMeter stalls;
        add->click();
        QDialog* form = nullptr;
        if (!test::spinUntil([&] { return (form = shownForm()) != nullptr; })) return 1;
        // The form is made inside the click: the loop's next turns tell how long that held it.
        test::spin(30);
        stalls.stop();
        opening.note(stalls);
        form->findChild<QLineEdit*>(u"usernameField"_s)->setText(u"bench"_s + QString::number(i + 1));
        form->findChild<QLineEdit*>(u"display_nameField"_s)->setText(name);
        form->findChild<QLineEdit*>(u"passwordField"_s)->setText(u"bench-password-1"_s);
        stalls.restart();
        QElapsedTimer timer;
        timer.start();
        form->findChild<QPushButton*>(u"ConfirmButton"_s)->click();
        if (!test::spinUntil([&] { return rowShown(window.get(), name); }, 20000)) {
            std::fprintf(stderr, "run %d: the row never showed\n", i + 1);
            return 1;
        }
        times << timer.nsecsElapsed() / 1e6;
        stalls.stop();
        creating.note(stalls);
        test::spin(50);
    }
    std::printf("create user confirmed to its row shown, local backend, %d runs\n", kRuns);
    std::printf("  p50 %.0f ms, p95 %.0f ms, max %.0f ms\n", percentile(times, 0.5), percentile(times, 0.95),
                *std::max_element(times.begin(), times.end()));
    std::printf("  longest UI stall: opening the form %.1f ms (its own CPU %.1f ms), confirm to the row %.1f ms (its own "
                "CPU %.1f ms); aim under 50 ms\n",
                opening.ms, opening.busyMs, creating.ms, creating.busyMs);
    const bool ok = percentile(times, 0.95) < 2000 && std::max(opening.ms, creating.ms) < 50;
    std::printf("  %s (p95 under 2 s, no stall of 50 ms or more)\n", ok ? "ok" : "TOO SLOW");
    window.reset();
    container.reset();
    test::await(db->close());
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, tarvesk::run); }
