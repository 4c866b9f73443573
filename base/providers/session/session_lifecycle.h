#pragma once

#include "base/core/notifications/notification_service.h"
#include "base/core/state/override.h"
#include "base/core/utils/wake_signal.h"
#include "base/data/sync/watch_handle.h"
#include "base/providers/modules/app_module.h"

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>

namespace tarvesk {

class BackendClient;
class DatabaseHelper;
class ProviderContainer;
class SecureStore;
class ServerClock;
class SupabaseConnector;
class SyncDatabase;
class SyncHeartbeat;
struct AuthEvent;

struct SessionLifecycleOptions {
    int accessRefreshMs = 600000;  // how often the access set is compared with the backend's
    int accessRetryMs = 30000;     // the re-check while an access change waits for uploads
    QString extensionPath;         // empty: the sync extension next to the program
    // Services the window registers for every session, such as its file dialogs.
    QList<Override> sessionOverrides;
};

// The signed-in user's session from opening to closing: turns the backend's signed-in user into an open
// session (their access set, modules, encrypted database, replication and a state container of its
// own) and closes it again on sign-out, on an access change or when it goes away. Keeps the access set
// in step with the backend's, refuses a sign-out while changes wait, resends rejected changes and
// switches older data. Runs on the UI thread; at most one open runs at a time, and a user's file is
// reopened only after its previous close has finished. Shows nothing: the sign-in gate shows what
// `changed` tells it.
class SessionLifecycle : public QObject {
    Q_OBJECT

public:
    SessionLifecycle(BackendClient& client, SecureStore& secrets, QString syncEndpoint, QString flavor,
                     QString appVersion, std::shared_ptr<NotificationService> notifications, QList<AppModule> modules,
                     SessionLifecycleOptions options = {}, QObject* parent = nullptr);
    // Closes the open session, keeping its data, without waiting for the close to end.
    ~SessionLifecycle() override;

    // Follows the backend's sign-in events and the access timer from now on, and opens the session the
    // backend client restored at start.
    void start();

    // Opens the signed-in user's data; never fails (the failure text is kept for the login screen).
    QCoro::Task<void> open();
    // Compares the access set with the backend's and closes, reopens or waits; never fails.
    QCoro::Task<void> refreshAccess();
    // Ends the open session; with wipe its data is removed from its file, the local-only tables too.
    // Every step runs even when an earlier one fails.
    QCoro::Task<void> close(bool wipe = false);
    // None when signed out, else why sign-out is refused.
    QCoro::Task<std::optional<QString>> logout();
    // None when the rejected change was applied, else the backend's refusal; fails with the no-connection
    // text (UserMessage) when the backend did not answer.
    QCoro::Task<std::optional<QString>> resend(QString payload);
    QCoro::Task<void> setOlderData(bool value);
    // Connects the open session's replication with the current connection parameters.
    QCoro::Task<void> connectSync();
    // Resumes once no close of a session runs any more (its file is then free).
    QCoro::Task<void> waitForCloses();

    bool isOpening() const { return opening_; }
    bool hasSession() const { return db_ != nullptr; }
    const std::optional<QString>& openError() const { return openError_; }
    const std::optional<QString>& userId() const { return userId_; }
    const QSet<QString>& access() const { return access_; }
    bool olderData() const { return olderData_; }
    ProviderContainer* container() const { return container_.get(); }
    SyncDatabase* database() const { return db_.get(); }
    BackendClient& client() const { return client_; }
    // The access-cache key of the current backend session.
    QString cacheKey() const;
    // The connection parameters the next connect sends.
    QJsonObject connectionParameters() const;

    static QString openFailureText();
    static QString pendingUploadsText();
    static QString rejectedChangesText();
    static QString noConnectionText();

signals:
    // An open began or ended, or the session was closed: what the gate shows may differ.
    void changed();

private:
    struct Closing;

    void onAuthEvent(const AuthEvent& event);
    void watchAccess(const QSet<QString>& resources);
    std::shared_ptr<Closing> takeSession();
    // What a close removes from the session's file.
    enum class Wipe {
        nothing,
        replicated,  // the replicated rows and the upload queue; the local-only tables stay
        everything,
    };

    QCoro::Task<void> closeWith(Wipe wipe);
    static QCoro::Task<void> finishClose(std::shared_ptr<Closing> closing, Wipe wipe);
    QCoro::Task<bool> uploadQueued();

    BackendClient& client_;
    SecureStore& secrets_;
    const QString syncEndpoint_;
    const QString flavor_;
    const QString appVersion_;
    const std::shared_ptr<NotificationService> notifications_;
    const QList<AppModule> allModules_;
    const SessionLifecycleOptions options_;

    std::unique_ptr<SyncDatabase> db_;
    std::unique_ptr<SupabaseConnector> connector_;
    std::unique_ptr<ProviderContainer> container_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::shared_ptr<ServerClock> clock_;
    std::shared_ptr<SyncHeartbeat> heartbeat_;
    WatchHandle syncSubscription_;
    WatchHandle accessSubscription_;
    QTimer accessTimer_;
    QTimer retryTimer_;
    QSet<QString> access_;
    QList<AppModule> modules_;
    bool opening_ = false;
    bool olderData_ = false;
    std::optional<QString> openError_;
    std::optional<QString> userId_;

    // Closes still running; an open of the same file waits for them.
    std::shared_ptr<int> runningCloses_ = std::make_shared<int>(0);
    std::shared_ptr<WakeSignal> closesDone_ = std::make_shared<WakeSignal>();
};

}  // namespace tarvesk
