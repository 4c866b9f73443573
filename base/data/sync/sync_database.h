#pragma once

#include "base/data/sqlite/async_lock.h"
#include "base/data/sqlite/database_thread.h"
#include "base/data/sqlite/sqlite_connection.h"
#include "base/data/sqlite/write_context.h"
#include "base/data/sync/crud_transaction.h"
#include "base/data/sync/sync_connection.h"
#include "base/data/sync/sync_connector.h"
#include "base/data/sync/sync_extension.h"
#include "base/data/sync/sync_status.h"
#include "base/data/sync/watch_handle.h"
#include "schema/synced_schema.h"

#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

// The statement that drives the extension: powersync_control(operation, payload), its result as text.
inline const QString kSyncControlSql = QStringLiteral("SELECT CAST(powersync_control(?, ?) AS TEXT) AS r");

// The replication client's local half: one SQLCipher connection with the sync service's extension,
// holding the session's tables as the views the extension creates and the upload queue (ps_crud) its
// triggers fill. The connection lives on a database thread of its own: every statement, transaction and
// extension call runs there, while the calls are made and awaited on the UI thread, where results,
// watch runs and status changes arrive. Statements and transactions take turns, so a statement issued
// while a transaction's body is suspended waits for that transaction to end.
class SyncDatabase : public QObject {
    Q_OBJECT

public:
    using ResultHandler = std::function<void(const SqlRows&)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // The page cache of a session's connection: every page read past it is decrypted again, and the
    // default 2 MB is less than a day of sessions with its indexes.
    static constexpr const char* kPageCacheSql = "PRAGMA cache_size = -16384";

    // Opens (creating when absent) the file encrypted with the key, loads and initialises the extension
    // and hands it the schema, all on the database thread. Fails when the file cannot be read with the
    // key or the extension refuses.
    static QCoro::Task<std::unique_ptr<SyncDatabase>> open(QString path, QString key, QList<TableDefinition> schema,
                                                           QString extensionPath = SyncExtension::locate());
    // Made by open() only.
    struct OpenedTag {
    private:
        OpenedTag() = default;
        friend class SyncDatabase;
    };
    SyncDatabase(OpenedTag, std::unique_ptr<DatabaseThread> thread, std::unique_ptr<SqliteConnection> connection,
                 const QJsonObject& coreStatus);
    // Joins the database thread after its running job.
    ~SyncDatabase() override;

    // Runs reads whose rows nobody needs, in the connection's turn: they bring the pages they touch into
    // the page cache, so that the first reads of a screen find them decrypted already. A failure reaches
    // the caller.
    QCoro::Task<void> warm(QList<SqlStatement> reads);

    // One statement with positional arguments, outside any transaction.
    QCoro::Task<void> execute(QString sql, QVariantList args = {});
    QCoro::Task<SqlRows> getAll(QString sql, QVariantList args = {});

    // Runs body(WriteContext&) -> QCoro::Task<T> in one write transaction on the database thread:
    // committed when it completes, rolled back when it fails. Its statements see its own writes. The body
    // awaits only its context's statements (or timers); it touches no object of the UI thread, and what
    // it captures by reference is the caller's, left alone while the caller waits. Do not call the
    // database itself (rather than the context) from inside the body.
    template <typename Body>
    auto writeTransaction(Body body) -> QCoro::Task<BodyValue<Body, WriteContext>> {
        return runReturning<WriteContext>(
            [this](std::function<QCoro::Task<void>(WriteContext&)> run) { return runTransaction(std::move(run)); },
            std::move(body));
    }

    // When a watch first runs: soon, or only after the first change to its tables (a watch that starts
    // clean, for a caller that knows how the tables stand now; its tables must be given).
    enum class WatchStart { Soon, Clean };

    // Runs the statement soon (from the event loop) and again after every committed change to any of the
    // tables, local or replicated; changes committed together give one run. Without tables, the tables
    // the statement reads are found from its plan. Results and failures arrive on the UI thread until the
    // subscription ends.
    WatchHandle watch(QString sql, QVariantList args, QStringList tables, ResultHandler onResult,
                      ErrorHandler onError = {}, WatchStart start = WatchStart::Soon);

    // Whether a watch on any of the tables has a run due (a change marked it, or its run is under way):
    // its results arrive after this call, so whoever waits for them sees every change committed before.
    bool watchRunDue(const QStringList& tables) const;

    SyncStatus status() const { return status_; }

    // The oldest queued local transaction with its changes in order; none when the queue is empty.
    QCoro::Task<std::optional<CrudTransaction>> nextCrudTransaction();
    // Removes an uploaded transaction (and everything queued before it) from the queue. Without a write
    // checkpoint the extension is told that uploaded changes wait for a checkpoint of their own.
    QCoro::Task<void> completeCrudTransaction(CrudTransaction transaction,
                                              std::optional<QString> writeCheckpoint = std::nullopt);

    // Replicates with the sync service through the connector (credentials, uploads), sending the
    // connection parameters with every stream; an open connection is ended first. Returns once the
    // connection runs; the status tells how it goes.
    QCoro::Task<void> connect(SyncConnector& connector, QJsonObject parameters = {}, SyncOptions options = {});
    // Ends the connection: the stream closes, a running upload completes first.
    QCoro::Task<void> disconnect();
    // What a wipe removes besides the replicated rows and the upload queue.
    enum class LocalRows {
        kept,     // the local-only tables stay: refused changes and device-local state outlive the wipe
        removed,  // they go too: nothing of the user stays in the file
    };
    // Disconnects and wipes the data: the replicated rows, the upload queue and, as asked, the local-only
    // tables (device-local state, upload rejections).
    QCoro::Task<void> disconnectAndClear(LocalRows local = LocalRows::removed);
    // The running connection's measurements; none while disconnected.
    std::optional<SyncConnection::Stats> syncStats() const {
        return sync_ ? std::optional<SyncConnection::Stats>(sync_->stats()) : std::nullopt;
    }

    // For the network half: one powersync_control call in its own transaction, giving its text result.
    QCoro::Task<QString> control(QString op, QVariant payload = {});
    // The same, with the time spent inside the call on the database thread (ns).
    struct ControlAnswer {
        QString text;
        qint64 insideNs = 0;
    };
    QCoro::Task<ControlAnswer> timedControl(QString op, QVariant payload = {});
    // For the network half: received stream lines passed in one after another in one transaction, each
    // under a savepoint of its own, so that fewer commits (each a sync of the file) and fewer hops
    // between the threads carry a fast stream. Stops after the line whose answer closes the stream, and
    // at a line that fails: its changes are undone, the earlier lines' are kept and the failure comes
    // with their answers, parsed on the database thread.
    struct LineAnswers {
        QList<QJsonArray> answers;  // one for each line passed in, in order
        std::exception_ptr failure;  // the line after the last answered one failed so
        qint64 insideNs = 0;
    };
    QCoro::Task<LineAnswers> controlLines(QList<StreamLine> lines);
    // For the network half: the extension's status object and our upload flag.
    void applyCoreStatus(const QJsonObject& core);
    void setUploading(bool uploading);

    // Disconnects, waits for the running turn, then closes the file; every later call fails.
    QCoro::Task<void> close();
    bool isClosed() const { return closed_; }

signals:
    void statusChanged(const tarvesk::SyncStatus& status);

private:
    struct Watch;
    template <typename T>
    struct Outcome;

    QCoro::Task<void> runTransaction(std::function<QCoro::Task<void>(WriteContext&)> body);
    // The connection for a job of the current turn; throws StateError once closed.
    SqliteConnection* openConnection() const;
    // Runs work(connection) on the database thread in a turn of its own, then marks the watches over the
    // tables it changed (force: ask the extension even when the change count says nothing changed).
    template <typename Work>
    auto inTurn(Work work, bool force) -> QCoro::Task<std::invoke_result_t<Work&, SqliteConnection&>>;
    void markChanged(const QSet<QString>& tables);
    void scheduleWatches();
    QCoro::Task<void> runDirtyWatches();
    void updateStatus(const SyncStatus& status);

    // The connection is used on the thread alone, in a turn; the thread is declared after it, so that
    // it is joined before the connection closes.
    std::unique_ptr<SqliteConnection> connection_;
    std::unique_ptr<DatabaseThread> thread_;
    bool closed_ = false;
    std::unique_ptr<SyncConnection> sync_;
    AsyncLock lock_;
    QList<std::shared_ptr<Watch>> watches_;
    QTimer watchTimer_;
    bool watchesWaiting_ = false;
    SyncStatus status_;
    QJsonObject coreStatus_;
};

}  // namespace tarvesk
