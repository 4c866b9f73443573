#pragma once

#include "base/core/secure_store.h"
#include "base/providers/modules/app_module.h"

#include <qcoro/qcorotask.h>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

class AuthGate;
class BackendClient;
class NotificationService;
class SecureSessionStorage;

// Where start-up connects and keeps its secrets; the defaults are the build-time settings and the
// operating system's keychain.
struct StartupSettings {
    QString backendUrl;
    QString anonKey;
    QString syncUrl;
    std::function<std::unique_ptr<SecureStore>()> makeSecureStore;
    // For the local demo only: signs in with these when no session was stored.
    std::optional<std::pair<QString, QString>> demoSignIn;

    static StartupSettings fromBuild();
};

// Everything start-up makes, alive for the whole process: the secure store, the backend client with
// its session store, the notification service and the root window with the sign-in gate (or the
// start-up failure frame) in it. Destroyed in the reverse order.
class TarveskRuntime {
public:
    explicit TarveskRuntime(StartupSettings settings = StartupSettings::fromBuild());
    ~TarveskRuntime();

    // "admin" when the build hands over at least one module, else "staff".
    static QString flavorFor(const QList<AppModule>& modules);

    // The start-up sequence: session store, backend client, version, notifications, then the gate as
    // the root screen; any failure puts up the failure frame instead.
    QCoro::Task<void> start(QList<AppModule> modules);
    // Closes the open session, keeping its data, and waits for it; before the process ends.
    QCoro::Task<void> shutdown();

    QMainWindow& window() { return window_; }
    AuthGate* gate() const { return gate_; }
    BackendClient* client() const { return client_.get(); }
    SecureStore* secureStore() const { return store_.get(); }
    bool failed() const { return failed_; }

private:
    QCoro::Task<void> startSteps(QList<AppModule> modules, QString flavor);
    void showFailure();

    const StartupSettings settings_;
    std::unique_ptr<SecureStore> store_;
    std::unique_ptr<SecureSessionStorage> sessions_;
    std::unique_ptr<BackendClient> client_;
    std::shared_ptr<NotificationService> notifications_;
    AuthGate* gate_ = nullptr;
    bool failed_ = false;
    QMainWindow window_;  // last, so it goes first: the gate closes its session before the client goes
};

// Runs start-up for the build's modules; the process's runtime holds what it makes.
QCoro::Task<void> runTarvesk(QList<AppModule> modules, TarveskRuntime& runtime);
// Runs the body and waits for it. No error reporter is installed.
QCoro::Task<void> runWithCrashReporting(std::function<QCoro::Task<void>()> body, QString flavor);

}  // namespace tarvesk
