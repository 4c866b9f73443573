/*
 * Brings the application up around one main window and takes it down again. start() works out the
 * flavor and awaits startSteps(), which builds the secure store, session storage, client,
 * notifications and gate in that order, as later ones are built over earlier ones. An exception on
 * that path ends in showFailure(), so awaiting start() does not pass it on to the caller.
 * shutdown() closes the session of the gate that start-up left behind.
 */
#include "app/tarvesk_runtime.h"

#include "base/core/errors/logging.h"
#include "base/core/notifications/local_notification_service.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/keychain_secure_store.h"
#include "base/data/services/secure_session_storage.h"
#include "base/features/auth/auth_gate.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/export/platform_file_delivery_service.h"
#include "base/features/shell/tarvesk_app.h"
#include "receipts/features/receipts/library_image_picker.h"

#include "tarvesk/build_settings.h"

#include <QCoreApplication>
#include <QScreen>

namespace tarvesk {

StartupSettings StartupSettings::fromBuild() {
    StartupSettings settings;
    settings.backendUrl = QString::fromUtf8(build::kBackendUrl);
    settings.anonKey = QString::fromUtf8(build::kAnonKey);
    settings.syncUrl = QString::fromUtf8(build::kSyncUrl);
    // A factory, so no keychain store is made until startSteps() calls it, and a caller can set
    // another kind of store beforehand.
    settings.makeSecureStore = [] { return std::make_unique<KeychainSecureStore>(); };
    return settings;
}

TarveskRuntime::TarveskRuntime(StartupSettings settings)
    : settings_(std::move(settings)) {
    window_.setWindowTitle(QStringLiteral("Tarvesk"));
    window_.setLayoutDirection(Qt::RightToLeft);
    window_.setMinimumSize(360, 480);
    window_.resize(1100, 720);
}

// Defined here, where the classes the header merely declares are complete, as the unique_ptr
// members need in order to delete them.
TarveskRuntime::~TarveskRuntime() = default;

QString TarveskRuntime::flavorFor(const QList<AppModule>& modules) {
    return modules.isEmpty() ? QStringLiteral("staff") : QStringLiteral("admin");
}

QCoro::Task<void> TarveskRuntime::start(QList<AppModule> modules) {
    // Worked out before the list is moved into startSteps().
    const QString flavor = flavorFor(modules);
    try {
        co_await startSteps(std::move(modules), flavor);
    } catch (...) {
        // Not shown or retried: the user restarts the application.
        logSwallowed(lcUi, "Start-up", std::current_exception());
        showFailure();
    }
}

QCoro::Task<void> TarveskRuntime::startSteps(QList<AppModule> modules, QString flavor) {
    store_ = settings_.makeSecureStore();
    sessions_ =
        std::make_unique<SecureSessionStorage>(*store_, SecureSessionStorage::keyFor(settings_.backendUrl, flavor));
    client_ = std::make_unique<BackendClient>(QUrl(settings_.backendUrl), settings_.anonKey, *sessions_);
    co_await client_->initialize();
    // A stored session wins over the demo account. A failed demo sign-in is logged and start-up
    // still goes on to the gate.
    if (settings_.demoSignIn && !client_->currentSession()) {
        try {
            co_await client_->signInWithPassword(settings_.demoSignIn->first, settings_.demoSignIn->second);
        } catch (const std::exception& error) {
            logSwallowed(lcUi, "Demo sign-in", error);
        }
    }
    const QString version = QCoreApplication::applicationVersion();
    notifications_ = co_await LocalNotificationService::create();
    // The services every session gets from this window: the open dialog of the truck import, the save
    // and open dialogs of the exports and the full backup, and the picture picker of the receipts.
    SessionLifecycleOptions options;
    options.sessionOverrides.append(importFilePickerOverride(&window_));
    options.sessionOverrides.append(imagePickerOverride(&window_));
    options.sessionOverrides.append(fileDeliveryServiceProvider.overrideWithValue(
        std::shared_ptr<FileDeliveryService>(std::make_shared<PlatformFileDeliveryService>(&window_))));
    gate_ = new AuthGate(*client_, *store_, settings_.syncUrl, flavor, version, notifications_, std::move(modules),
                         nullptr, std::move(options));
    // The window owns the gate from here on; gate_ is a plain pointer to it.
    window_.setCentralWidget(gate_);
}

void TarveskRuntime::showFailure() {
    failed_ = true;
    // Cleared because setCentralWidget() deletes the widget it replaces; shutdown() then finds no
    // gate to close.
    gate_ = nullptr;
    window_.setCentralWidget(TarveskApp::startupFailure());
}

QCoro::Task<void> TarveskRuntime::shutdown() {
    if (gate_ && gate_->session().hasSession()) co_await gate_->session().close(false);
}

QCoro::Task<void> runWithCrashReporting(std::function<QCoro::Task<void>()> body, QString) { co_await body(); }

QCoro::Task<void> runTarvesk(QList<AppModule> modules, TarveskRuntime& runtime) {
    const QString flavor = TarveskRuntime::flavorFor(modules);
    // Named (README: coroutines under GCC 12).
    const std::function<QCoro::Task<void>()> body = [&runtime, modules] { return runtime.start(modules); };
    // The body captures runtime by reference, so the runtime must outlive this task.
    co_await runWithCrashReporting(body, flavor);
}

}  // namespace tarvesk
