#pragma once

#include "server/change_signal.h"
#include "server/server_schema.h"
#include "server/sql_database.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvesk::server {

// The server's database file with its schema. Writers share the one connection, one at a time; reads
// that need no write go to a small pool of reading connections.
class Store {
public:
    // Opens the file and creates what is missing of the schema.
    explicit Store(const QString& path);

    const ServerSchema& schema() const { return schema_; }
    const QString& path() const { return path_; }
    // Bumped after every piece of work that wrote to the file; the sync streams wait on it.
    const ChangeSignal& changes() const { return changes_; }
    ChangeSignal& changes() { return changes_; }

    // Runs `work` with the connection while holding the lock; returns what it returns.
    template <class Work>
    auto locked(Work&& work) {
        const std::lock_guard lock(mutex_);
        const WriteWatch watch(*this);
        return work(db_);
    }

    // Runs `work`, which writes, in a transaction shared with the other such writes that arrive
    // meanwhile: one commit and one flush to disk serve them all. Each runs in a savepoint of its own,
    // so a refusal undoes only its own work. Returns once the commit is done with what `work` returned;
    // rethrows what it threw, or the commit's failure.
    template <class Work>
    auto grouped(Work&& work) {
        std::optional<decltype(work(db_))> result;
        GroupedWrite job;
        job.run = [&](SqlDatabase& db) { result.emplace(work(db)); };
        runGrouped(job);
        return std::move(*result);
    }

    // Runs read-only `work` on a reading connection of its own, which never waits for the writer: it
    // sees the file as of the last commit.
    template <class Work>
    auto read(Work&& work) {
        const ReaderLease lease(*this);
        return work(*lease.db);
    }

private:
    struct GroupedWrite {
        std::function<void(SqlDatabase&)> run;
        std::exception_ptr error;
        bool done = false;
    };
    void runGrouped(GroupedWrite& job);
    void commitBatch(const std::vector<GroupedWrite*>& batch);

    // One reading connection taken from the pool for as long as the lease lives.
    struct ReaderLease {
        explicit ReaderLease(Store& store)
            : store(store),
              db(store.takeReader()) {}
        ~ReaderLease() { store.giveBack(std::move(db)); }
        ReaderLease(const ReaderLease&) = delete;
        ReaderLease& operator=(const ReaderLease&) = delete;
        Store& store;
        std::unique_ptr<SqlDatabase> db;
    };
    std::unique_ptr<SqlDatabase> takeReader();
    void giveBack(std::unique_ptr<SqlDatabase> reader);

    // Bumps the change signal when the work it watches wrote anything, also when the work failed.
    class WriteWatch {
    public:
        explicit WriteWatch(Store& store)
            : store_(store),
              before_(store.db_.totalChanges()) {}
        ~WriteWatch() {
            if (store_.db_.totalChanges() != before_) store_.changes_.bump();
        }
        WriteWatch(const WriteWatch&) = delete;
        WriteWatch& operator=(const WriteWatch&) = delete;

    private:
        Store& store_;
        qint64 before_;
    };

    const QString path_;
    const ServerSchema schema_;
    SqlDatabase db_;
    std::mutex mutex_;
    ChangeSignal changes_;

    std::mutex groupMutex_;
    std::condition_variable groupDone_;
    std::vector<GroupedWrite*> waiting_;
    bool leading_ = false;

    std::mutex readersMutex_;
    std::condition_variable readerFree_;
    std::vector<std::unique_ptr<SqlDatabase>> idleReaders_;
    int openReaders_ = 0;
};

}  // namespace tarvesk::server
