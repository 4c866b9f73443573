/*
 * Carries a session through coroutines that may be interrupted at each await. Opening gathers the
 * parts in locals and moves them into the members in one stretch without an await; takeSession
 * moves them out again into a Closing, and the static finishClose winds that down without the
 * lifecycle. Since a session can end during an await, several coroutines keep a QPointer and the
 * database pointer they began with and compare them afterwards. The shared close counter joins
 * both ends: takeSession counts a close in, finishClose counts it out, and open waits for zero.
 */
#include "base/providers/session/session_lifecycle.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/secure_store.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/run_detached.h"
#include "base/data/database/access_change.h"
#include "base/data/database/app_database.h"
#include "base/data/database/database_helper.h"
#include "base/data/database/local_database_file.h"
#include "base/data/database/local_state.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/supabase_admin_users_api.h"
#include "base/data/session/server_clock.h"
#include "base/data/session/sync_heartbeat.h"
#include "base/data/sync/supabase_connector.h"
#include "base/data/sync/sync_database.h"
#include "base/data/sync/sync_info.h"
#include "base/providers/admin/admin_users_api_provider.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/network/http_client_provider.h"
#include "base/providers/notifications/notification_service_provider.h"
#include "base/providers/session/session_opening.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/sync/sync_info_provider.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs one closing step; a failure is logged once and the close goes on.
template <typename Step>
QCoro::Task<void> closingStep(const char* what, Step step) {
    try {
        // The step was taken by value, so the callable lives in this coroutine's frame until its
        // task has ended.
        co_await step();
    } catch (...) {
        logSwallowed(lcProviders, what, std::current_exception());
    }
}

// Rethrows the stored exception to sort it by type: a StateError brings its own message for the
// user, anything else becomes the general opening failure text.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StateError& refusal) {
        return refusal.message();
    } catch (...) {
        return SessionLifecycle::openFailureText();
    }
}

// The detached work goes through free functions like this one because their parameters are copied
// into the coroutine frame, whereas a lambda's captures would go away with the lambda. The pointer
// is checked when the task starts, so work queued for a lifecycle that is gone does nothing.
QCoro::Task<void> openVia(QPointer<SessionLifecycle> session) {
    if (session) co_await session->open();
}

QCoro::Task<void> closeVia(QPointer<SessionLifecycle> session) {
    if (session) co_await session->close(false);
}

QCoro::Task<void> refreshVia(QPointer<SessionLifecycle> session) {
    if (session) co_await session->refreshAccess();
}

QCoro::Task<std::optional<QString>> logoutVia(QPointer<SessionLifecycle> session) {
    // With the lifecycle gone there is no session left to end, which the caller sees as a finished
    // sign-out.
    if (!session) co_return std::nullopt;
    co_return co_await session->logout();
}

QCoro::Task<std::optional<QString>> resendVia(QPointer<SessionLifecycle> session, QString payload) {
    // This must throw: an empty result would tell the caller that the change had been applied.
    if (!session) throw UserMessage(SessionLifecycle::noConnectionText());
    co_return co_await session->resend(std::move(payload));
}

QCoro::Task<void> disconnectVia(QPointer<SessionLifecycle> session) {
    if (session && session->database()) co_await session->database()->disconnect();
}

QCoro::Task<void> connectVia(QPointer<SessionLifecycle> session) {
    if (session) co_await session->connectSync();
}

QCoro::Task<void> setOlderDataVia(QPointer<SessionLifecycle> session, bool value) {
    if (session) co_await session->setOlderData(value);
}

}  // namespace

// What a closing session still has to release, taken from the lifecycle in one step so that the rest of the
// close needs nothing of the lifecycle, which may be gone by then.
struct SessionLifecycle::Closing {
    // Members are destroyed in reverse order, so the database goes last, after the connector,
    // container and heartbeat that work with it. Keep it first.
    std::unique_ptr<SyncDatabase> db;
    std::unique_ptr<SupabaseConnector> connector;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<DatabaseHelper> helper;
    std::shared_ptr<ServerClock> clock;
    std::shared_ptr<SyncHeartbeat> heartbeat;
    QList<AppModule> modules;
    std::shared_ptr<NotificationService> notifications;
    // Shared with the lifecycle, so the close can still count itself out and wake waiters after
    // the lifecycle has been destroyed.
    std::shared_ptr<int> runningCloses;
    std::shared_ptr<WakeSignal> closesDone;
};

// Only stores its arguments; nothing is followed or opened until start runs. The client and the
// secret store are held by reference and must outlive the lifecycle as well as any coroutine of it
// that is still running.
SessionLifecycle::SessionLifecycle(BackendClient& client, SecureStore& secrets, QString syncEndpoint, QString flavor,
                                   QString appVersion, std::shared_ptr<NotificationService> notifications,
                                   QList<AppModule> modules, SessionLifecycleOptions options, QObject* parent)
    : QObject(parent),
      client_(client),
      secrets_(secrets),
      syncEndpoint_(std::move(syncEndpoint)),
      flavor_(std::move(flavor)),
      appVersion_(std::move(appVersion)),
      notifications_(std::move(notifications)),
      allModules_(std::move(modules)),
      options_(std::move(options)) {}

// To be called once: a second call would connect the signals again and run each handler twice.
void SessionLifecycle::start() {
    QObject::connect(&client_, &BackendClient::authStateChanged, this,
                     [this](const AuthEvent& event) { onAuthEvent(event); });
    const auto refresh = [self = QPointer<SessionLifecycle>(this)] {
        runDetached([self] { return refreshVia(self); }, "Refreshing access");
    };
    // The default of 600000 ms asks every ten minutes.
    accessTimer_.setInterval(options_.accessRefreshMs);
    QObject::connect(&accessTimer_, &QTimer::timeout, this, refresh);
    accessTimer_.start();
    // Fires once per request; its interval is given when refreshAccess starts it.
    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, this, refresh);

    // A session the backend client restored at start opens at once.
    runDetached([self = QPointer<SessionLifecycle>(this)] { return openVia(self); }, "Opening the session");
}

SessionLifecycle::~SessionLifecycle() {
    // Timers and backend events are cut off first, so none of them starts new work while the
    // session is being taken apart.
    accessTimer_.stop();
    retryTimer_.stop();
    QObject::disconnect(&client_, nullptr, this, nullptr);
    if (db_ || container_) {
        // A destructor cannot await, so the session's parts move into a shared Closing that the
        // detached close keeps alive.
        std::shared_ptr<Closing> closing = takeSession();
        runDetached([closing] { return finishClose(closing, Wipe::nothing); }, "Closing the session");
    }
}

QString SessionLifecycle::openFailureText() {
    return QStringLiteral(u"تعذر فتح الحساب. تحقق من الاتصال والإعدادات وحاول مرة أخرى.");
}

QString SessionLifecycle::pendingUploadsText() {
    return QStringLiteral(u"توجد تغييرات لم تُرفع بعد. اتصل بالإنترنت وانتظر المزامنة قبل تسجيل الخروج، حتى لا تضيع.");
}

QString SessionLifecycle::rejectedChangesText() {
    return QStringLiteral(u"توجد تغييرات رفضها الخادم. راجعها في هذه الصفحة قبل تسجيل الخروج.");
}

QString SessionLifecycle::noConnectionText() { return QStringLiteral(u"لا يوجد اتصال بالخادم."); }

// The user comes from the backend client and not from userId_, which a close resets. Callers build
// the key before they close or sign out, while the client still names the user.
QString SessionLifecycle::cacheKey() const {
    return SessionOpening::accessCacheKey(client_.restUrl(), client_.currentUserId().value_or(QString()));
}

// For the flavour "staff" this gives app_flavor "staff" alone, and with older data switched on
// also history "all".
QJsonObject SessionLifecycle::connectionParameters() const {
    QJsonObject parameters{{u"app_flavor"_s, flavor_}};
    if (olderData_) parameters.insert(u"history"_s, u"all"_s);
    return parameters;
}

void SessionLifecycle::onAuthEvent(const AuthEvent& event) {
    if (event.kind == AuthEvent::Kind::SignedOut) {
        runDetached([self = QPointer<SessionLifecycle>(this)] { return closeVia(self); }, "Closing after sign-out");
        return;
    }
    const std::optional<QString> eventUser =
        event.session ? std::optional<QString>(event.session->userId) : std::nullopt;
    // userId_ is set only once a session has been taken over, so further events for the user
    // already open do nothing. An event that arrives during an open does call open again, which
    // returns at once.
    if (eventUser != userId_)
        runDetached([self = QPointer<SessionLifecycle>(this)] { return openVia(self); }, "Opening the session");
}

QCoro::Task<void> SessionLifecycle::waitForCloses() {
    // Both pointers are copied into the frame, so the wait does not depend on the lifecycle. The
    // count is tested again after each wake because several closes may be running and each of them
    // notifies.
    const std::shared_ptr<int> running = runningCloses_;
    const std::shared_ptr<WakeSignal> done = closesDone_;
    while (*running > 0) co_await done->wait();
}

QCoro::Task<void> SessionLifecycle::open() {
    const std::optional<QString> current = client_.currentUserId();
    if (opening_ || !current || db_) co_return;
    // Set before the first await, so a second call on the same thread meets the guard above.
    opening_ = true;
    openError_.reset();
    emit changed();

    // From here on the open works with copies and references of its own, because the members may
    // be gone after an await.
    const QString userId = *current;
    const QPointer<SessionLifecycle> self(this);
    BackendClient& client = client_;
    const SessionOpening::Inputs inputs{&client_, &secrets_, flavor_, appVersion_, allModules_, options_.extensionPath};
    // Held outside the opening so that it can be read below whether the opening succeeded or
    // threw.
    const auto fromCache = std::make_shared<bool>(false);
    // False once the lifecycle is gone, the user has signed out or another user has signed in. The
    // opening receives it too, so it can ask between its own steps.
    const std::function<bool()> stillWanted = [self, &client, userId] {
        return self && client.currentUserId() == userId;
    };

    std::optional<OpenedUserData> opened;
    std::exception_ptr failure;
    try {
        // The same user's file may still be closing from the last session.
        co_await waitForCloses();
        if (stillWanted()) opened = co_await SessionOpening::run(inputs, userId, stillWanted, fromCache);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing has been moved into the members yet, so what was opened is released with the locals.
    if (!self) co_return;
    if (failure) openError_ = failureText(failure);
    // An open that is no longer wanted ends here without a failure, and so leaves no error text.
    if (!opened) {
        opening_ = false;
        emit changed();
        // Only an open that ran to its end compares a cached set; one given up on does not.
        if (failure && *fromCache) runDetached([self] { return refreshVia(self); }, "Refreshing access");
        co_return;
    }

    // Take the session over.
    SyncDatabase* database = opened->database.get();
    QList<Override> overrides;
    overrides.append(databaseHelperProvider.overrideWithValue(opened->helper));
    overrides.append(appModulesProvider.overrideWithValue(opened->modules));
    overrides.append(accessProvider.overrideWithValue(opened->access));
    // The container gets a plain pointer to the database, which is why a close disposes the
    // container before it closes and releases the database.
    overrides.append(activeSyncProvider.overrideWithValue(database));
    overrides.append(serverClockProvider.overrideWithValue(opened->clock));
    overrides.append(httpClientProvider.overrideWithValue(client_.http()));
    // The dispose callback owns the watch handle, so the watch on the database runs exactly until
    // the provider is disposed.
    overrides.append(syncInfoProvider.overrideWith([database](Ref& ref, StreamSink<std::optional<SyncInfo>> sink) {
        auto watch =
            std::make_shared<WatchHandle>(watchSyncInfo(*database, [sink](const SyncInfo& info) { sink.add(info); }));
        ref.onDispose([watch] { watch->cancel(); });
    }));
    overrides.append(
        appSessionProvider.overrideWithValue(std::optional<AppSession>(AppSession{userId, flavor_, appVersion_})));
    overrides.append(notificationServiceProvider.overrideWithValue(notifications_));
    overrides.append(adminUsersApiProvider.overrideWithValue(
        std::shared_ptr<AdminUsersApi>(std::make_shared<SupabaseAdminUsersApi>(client_))));
    // The functions are matched to the fields of SessionControls by position. Disconnect and
    // connect have the same type, so swapping them would still compile.
    overrides.append(sessionControlsProvider.overrideWithValue(std::optional<SessionControls>(SessionControls{
        [self] { return logoutVia(self); },
        [self] { return disconnectVia(self); },
        [self] { return connectVia(self); },
        [self](QString payload) { return resendVia(self, std::move(payload)); },
        [self] { return self && self->olderData_; },
        [self](bool value) { return setOlderDataVia(self, value); },
    })));

    // Held weakly so that the subscription does not keep the heartbeat alive; a pass that has
    // begun holds it strongly until it ends.
    const std::weak_ptr<SyncHeartbeat> heartbeat = opened->heartbeat;
    syncSubscription_ = SyncHeartbeat::onEachSync(*database, [heartbeat] {
        if (const std::shared_ptr<SyncHeartbeat> running = heartbeat.lock())
            runDetached([running] { return running->onSynced(); }, "Sync heartbeat");
    });
    // The row callback captures this directly, which relies on takeSession cancelling the
    // subscription whenever a session ends, in the destructor too.
    accessSubscription_ = database->watch(
        u"SELECT resource FROM access_grants WHERE user_id = ?"_s, {userId}, {u"access_grants"_s},
        [this](const SqlRows& rows) {
            // Collected into a set so that the order of the rows and repeated resources do not
            // count as a change.
            QSet<QString> resources;
            for (const SqlRow& row : rows) resources.insert(row.value(u"resource"_s).toString());
            watchAccess(resources);
        },
        [](std::exception_ptr) {});

    overrides += options_.sessionOverrides;
    container_ = std::make_unique<ProviderContainer>(overrides);
    // The members from here to olderData_ are filled without an await, so no other coroutine sees
    // half a session. The session counts as open from now on, but opening_ still holds off
    // refreshAccess until the modules have started.
    db_ = std::move(opened->database);
    helper_ = std::move(opened->helper);
    clock_ = std::move(opened->clock);
    heartbeat_ = std::move(opened->heartbeat);
    userId_ = userId;
    access_ = opened->access;
    modules_ = opened->modules;
    olderData_ = opened->olderData;

    // Modules start one after another in list order. The first failure stops the rest and leaves
    // replication unconnected, while the session stays open with the error text set.
    bool started = true;
    for (const AppModule& module : modules_) {
        try {
            co_await module.start(*database, client, userId);
        } catch (...) {
            openError_ = failureText(std::current_exception());
            started = false;
        }
        if (!self) co_return;
        // A close during the await has taken the database and emptied modules_, so the loop must
        // end before it steps on.
        if (!started || db_.get() != database) break;
    }
    if (started && db_.get() == database) {
        // Created only after the modules have started; until then connectSync finds no connector
        // and does nothing. The connection runs detached, so the open ends without waiting for the
        // network.
        connector_ = std::make_unique<SupabaseConnector>(client_, syncEndpoint_, userId);
        runDetached([self] { return connectVia(self); }, "Connecting replication");
    }
    // Cleared before the refresh below, which would otherwise return at once.
    opening_ = false;
    emit changed();
    if (*fromCache) runDetached([self] { return refreshVia(self); }, "Refreshing access");
}

void SessionLifecycle::watchAccess(const QSet<QString>& resources) {
    // The rows only prompt a check; the backend's answer decides.
    if (resources != access_)
        runDetached([self = QPointer<SessionLifecycle>(this)] { return refreshVia(self); }, "Refreshing access");
}

// Looks at the next queued transaction without completing it, so the queue stays as it was.
// Without a session the answer is false.
QCoro::Task<bool> SessionLifecycle::uploadQueued() {
    if (!db_) co_return false;
    const std::optional<CrudTransaction> next = co_await db_->nextCrudTransaction();
    co_return next.has_value();
}

QCoro::Task<void> SessionLifecycle::refreshAccess() {
    if (!db_ || opening_) co_return;
    const QPointer<SessionLifecycle> self(this);
    // Kept to recognise the session after the awaits, not only to use it.
    SyncDatabase* const session = db_.get();
    BackendClient& client = client_;
    SecureStore& secrets = secrets_;
    try {
        const QJsonValue answer = co_await client.rpc(u"my_access"_s);
        const QStringList members = SessionOpening::accessMembers(answer);
        const QSet<QString> fresh(members.cbegin(), members.cend());
        const bool queued = co_await uploadQueued();
        // The answer belongs to the session that asked; if that one was closed or replaced
        // meanwhile, it is dropped.
        if (!self || db_.get() != session || opening_) co_return;
        const QString key = cacheKey();
        switch (decideAccessChange(access_, queued, fresh)) {
        case AccessChange::none: break;
        // The session goes on unchanged and is checked again after accessRetryMs, 30 seconds by
        // default. Starting a running timer restarts it, so at most one retry is pending.
        case AccessChange::wait: retryTimer_.start(options_.accessRetryMs); break;
        case AccessChange::reopen:
            // Removed before the reopening, which would otherwise find the old access set in the
            // cache.
            co_await secrets.remove(key);
            if (!self) co_return;
            // The new access set downloads its rows anew; refused changes and this device's own state
            // stay for the same user.
            co_await closeWith(Wipe::replicated);
            if (self) co_await open();
            break;
        case AccessChange::signOut: {
            // Named before the await (README: coroutines under GCC 12).
            const QString fileName =
                SessionOpening::databaseFileName(client.url().host(), userId_.value_or(QString()), flavor_);
            const QString file = co_await LocalDatabaseFile::localDatabasePath(fileName);
            co_await secrets.remove(key);
            // The path was worked out before this close because the file name needs userId_, which
            // the close resets.
            if (self) co_await close(true);
            // Another close may still have the file open, and it is deleted only after the last
            // one has finished.
            if (self) co_await waitForCloses();
            // A user who lost "core" keeps nothing of the plant on this device: not even the file's free pages.
            try {
                co_await LocalDatabaseFile::deleteDatabase(file);
            } catch (const std::exception& error) {
                logSwallowed(lcProviders, "Deleting the database of a user without core", error);
            }
            co_await client.signOut();
            break;
        }
        }
    } catch (...) {
        // No answer, or not a list: the session stays as it is until the next check.
        logExpected(lcProviders, "Checking the access set", std::current_exception());
    }
}

// Runs without an await, so the lifecycle passes from open to closed in one step. The notification
// service, the counter and the wake signal are copied instead of moved, since the lifecycle needs
// them for its next session.
std::shared_ptr<SessionLifecycle::Closing> SessionLifecycle::takeSession() {
    auto closing = std::make_shared<Closing>();
    closing->db = std::move(db_);
    closing->connector = std::move(connector_);
    closing->container = std::move(container_);
    closing->helper = std::move(helper_);
    closing->clock = std::move(clock_);
    closing->heartbeat = std::move(heartbeat_);
    closing->notifications = notifications_;
    closing->runningCloses = runningCloses_;
    closing->closesDone = closesDone_;
    // With no user recorded, a later sign-in event for the same user opens a session again.
    userId_.reset();
    // Both watches read the database that is about to close, so they are cancelled before it does.
    syncSubscription_.cancel();
    accessSubscription_.cancel();
    retryTimer_.stop();
    closing->modules = std::exchange(modules_, {});
    // Counted before finishClose begins, so an open that starts right afterwards already waits for
    // this file.
    ++*runningCloses_;
    return closing;
}

QCoro::Task<void> SessionLifecycle::close(bool wipe) { co_await closeWith(wipe ? Wipe::everything : Wipe::nothing); }

QCoro::Task<void> SessionLifecycle::closeWith(Wipe wipe) {
    std::shared_ptr<Closing> closing = takeSession();
    // Sent after the parts have been taken, so listeners find no session. From here on only the
    // local Closing is used, and a listener may therefore destroy the lifecycle.
    emit changed();
    co_await finishClose(std::move(closing), wipe);
}

QCoro::Task<void> SessionLifecycle::finishClose(std::shared_ptr<Closing> closing, Wipe wipe) {
    // Each step is a named function object (README: coroutines under GCC 12).
    for (const AppModule& module : closing->modules) {
        // Refers to an element of the Closing, which this coroutine's frame keeps alive across the
        // await.
        const auto stop = [&module] { return module.stop(); };
        co_await closingStep("a module's stop", stop);
    }
    NotificationService& notifications = *closing->notifications;
    const QList<NotificationChannel> channels{NotificationChannel::stopwatch, NotificationChannel::alarm,
                                              NotificationChannel::trucks};
    for (const NotificationChannel channel : channels) {
        // Replacing a channel's schedule with an empty list is what clears it.
        const auto clear = [&notifications, channel] { return notifications.replaceScheduled(channel, {}); };
        co_await closingStep("clearing notifications", clear);
    }
    // Null when a close is asked for with no session open; the steps on the database are then
    // skipped.
    SyncDatabase* const db = closing->db.get();
    if (db) {
        // Keeping the data needs only a disconnect. Wipe::replicated clears but keeps the
        // local-only rows, and Wipe::everything removes those as well.
        const auto disconnect = [db, wipe] {
            if (wipe == Wipe::nothing) return db->disconnect();
            return db->disconnectAndClear(wipe == Wipe::everything ? SyncDatabase::LocalRows::removed
                                                                   : SyncDatabase::LocalRows::kept);
        };
        co_await closingStep(wipe == Wipe::nothing ? "disconnecting" : "disconnecting and clearing", disconnect);
    }
    // Disposed while the database is still open, because its providers cancel their watches on it
    // at this point.
    if (closing->container) {
        try {
            closing->container->dispose();
        } catch (const std::exception& error) {
            logSwallowed(lcProviders, "Closing the session: disposing its state", error);
        }
    }
    // A heartbeat pass still running uses the database and the clock.
    SyncHeartbeat* const heartbeat = closing->heartbeat.get();
    if (heartbeat) {
        const auto settle = [heartbeat] { return heartbeat->settle(); };
        co_await closingStep("the last heartbeat", settle);
    }
    if (db) {
        const auto closeFile = [db] { return db->close(); };
        co_await closingStep("closing the database", closeFile);
    }
    // Counted down before the notification, since waiters test the count again when they wake.
    // Leaving this function earlier would keep waitForCloses waiting for good.
    --*closing->runningCloses;
    closing->closesDone->notify();
    // Released from the event loop: this close may have been resumed from inside the database's own
    // calls, which must not see it destroyed under them.
    QTimer::singleShot(0, QCoreApplication::instance(), [closing = std::move(closing)] {});
}

QCoro::Task<std::optional<QString>> SessionLifecycle::logout() {
    const QPointer<SessionLifecycle> self(this);
    BackendClient& client = client_;
    SecureStore& secrets = secrets_;
    // A copy, because a close during the awaits below empties the member.
    const QList<AppModule> modules = modules_;
    SyncDatabase* const session = db_.get();

    const bool queued = co_await uploadQueued();
    bool modulePending = false;
    // Asks every module, even after one has reported pending work.
    for (const AppModule& module : modules)
        if (co_await module.hasPendingWork()) modulePending = true;
    bool rejected = false;
    // The pointer is used only if it is still the open session's database.
    if (self && session && db_.get() == session) {
        const SqlRows rows = co_await session->getAll(u"SELECT id FROM upload_rejections LIMIT 1"_s);
        rejected = !rows.isEmpty();
    }
    // Waiting uploads are reported before rejected changes. Nothing has been altered up to here,
    // so a refusal leaves the session as it was.
    if (queued || modulePending) co_return pendingUploadsText();
    if (rejected) co_return rejectedChangesText();

    if (self) {
        const QString key = cacheKey();
        try {
            co_await secrets.remove(key);
        } catch (const std::exception& error) {
            logSwallowed(lcProviders, "Signing out: removing the cached access set", error);
        }
    }
    if (self) co_await close(true);
    // Goes through the local reference, as the lifecycle may have been destroyed during the close.
    co_await client.signOut();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SessionLifecycle::resend(QString payload) {
    QJsonParseError parseError;
    const QJsonDocument changes = QJsonDocument::fromJson(payload.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !changes.isArray()) co_return noConnectionText();
    // In calls the backend takes, in order, as the upload itself does.
    QList<QByteArray> texts;
    for (const QJsonValue& change : changes.array()) {
        // A QJsonDocument holds only an array or an object, so each change is wrapped in an array
        // and the outer brackets are cut off again. {"a":1} becomes [{"a":1}] with 9 characters,
        // and mid(1, 7) gives back the 7 inside.
        const QByteArray wrapped = QJsonDocument(QJsonArray{change}).toJson(QJsonDocument::Compact);
        texts.append(wrapped.mid(1, wrapped.size() - 2));
    }
    const QList<QList<QByteArray>> calls = SupabaseConnector::batches(texts);
    try {
        // Each call is awaited before the next, which keeps the order of the changes; a refusal
        // ends the loop and the remaining calls are not sent.
        for (const QList<QByteArray>& call : calls) {
            const QByteArray body = SupabaseConnector::callBody(call);
            co_await client_.rpcJson(u"apply_changes"_s, body);
        }
    } catch (const BackendError& refusal) {
        // Caught ahead of the general handler, which would otherwise turn a refusal into the
        // no-connection text.
        co_return refusal.message();
    } catch (...) {
        // Not a refusal: the change stays parked with the reason it has, and the caller says why.
        throw UserMessage(noConnectionText());
    }
    co_return std::nullopt;
}

QCoro::Task<void> SessionLifecycle::setOlderData(bool value) {
    if (!db_ || value == olderData_) co_return;
    const QPointer<SessionLifecycle> self(this);
    SyncDatabase* const session = db_.get();
    // Stored before the flag changes, so a failed write leaves the flag and the connection as they
    // were.
    co_await LocalState::write(AppDatabase(*session), u"load_older_data"_s, value ? u"1"_s : u"0"_s);
    if (!self || db_.get() != session) co_return;
    olderData_ = value;
    // The parameters are sent only when connecting, so the new choice takes effect through a
    // disconnect and a fresh connect.
    co_await session->disconnect();
    if (self && db_.get() == session) co_await connectSync();
}

QCoro::Task<void> SessionLifecycle::connectSync() {
    // During an open there may be a database but no connector yet. Nothing is lost by returning,
    // because the connect at the end of the open builds its parameters from the flag as it then
    // stands.
    if (!connector_ || !db_) co_return;
    co_await db_->connect(*connector_, connectionParameters());
}

}  // namespace tarvesk
