#include "server/store.h"

#include "server/bucket_log.h"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMaxReaders = 8;

// The file holds the password hashes: it is made readable by its owner only, and so are journal files
// an earlier run left (SQLite gives new ones the file's mode). A file made with a looser mode, by hand or
// by an older server, is tightened.
void makePrivate(const QString& path, bool create) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0 && !create && errno == ENOENT) return;
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot make the database file " + path.toStdString() + " private: " + why);
    }
    ::close(fd);
}

const QString& privateFile(const QString& path) {
    makePrivate(path, true);
    for (const char* companion : {"-wal", "-shm"}) makePrivate(path + QLatin1String(companion), false);
    return path;
}

}  // namespace

Store::Store(const QString& path)
    : path_(privateFile(path)),
      db_(path_) {
    schema_.create(db_);
    SqlTransaction transaction(db_);
    BucketLog(db_).seedIfEmpty(schema_);
    transaction.commit();
}

void Store::runGrouped(GroupedWrite& job) {
    std::unique_lock lock(groupMutex_);
    waiting_.push_back(&job);
    while (!job.done) {
        if (leading_) {
            groupDone_.wait(lock);
            continue;
        }
        // Nobody is committing: this thread commits every write waiting now, then hands over.
        leading_ = true;
        std::vector<GroupedWrite*> batch;
        batch.swap(waiting_);
        lock.unlock();
        commitBatch(batch);
        lock.lock();
        for (GroupedWrite* write : batch) write->done = true;
        leading_ = false;
        groupDone_.notify_all();
    }
    if (job.error) std::rethrow_exception(job.error);
}

void Store::commitBatch(const std::vector<GroupedWrite*>& batch) {
    const std::lock_guard lock(mutex_);
    const WriteWatch watch(*this);
    try {
        SqlTransaction transaction(db_);
        for (GroupedWrite* write : batch) {
            // An error that undid the whole transaction leaves nothing for the rest to join.
            if (!db_.inTransaction()) {
                write->error = std::make_exception_ptr(SqlError(SQLITE_BUSY, u"the batch was undone"_s));
                continue;
            }
            try {
                SqlTransaction own(db_);
                write->run(db_);
                // References are checked at COMMIT, which is shared: a write that breaks one is refused
                // here, alone, as its own COMMIT would have refused it.
                if (db_.breaksForeignKeys())
                    throw SqlError(SQLITE_CONSTRAINT_FOREIGNKEY, u"FOREIGN KEY constraint failed"_s);
                own.commit();
            } catch (...) {
                write->error = std::current_exception();
            }
        }
        transaction.commit();
    } catch (...) {
        for (GroupedWrite* write : batch)
            if (!write->error) write->error = std::current_exception();
    }
}

std::unique_ptr<SqlDatabase> Store::takeReader() {
    std::unique_lock lock(readersMutex_);
    readerFree_.wait(lock, [this] { return !idleReaders_.empty() || openReaders_ < kMaxReaders; });
    if (!idleReaders_.empty()) {
        std::unique_ptr<SqlDatabase> reader = std::move(idleReaders_.back());
        idleReaders_.pop_back();
        return reader;
    }
    ++openReaders_;
    lock.unlock();
    try {
        auto reader = std::make_unique<SqlDatabase>(path_);
        reader->exec(u"PRAGMA query_only = ON"_s);
        return reader;
    } catch (...) {
        const std::lock_guard relock(readersMutex_);
        --openReaders_;
        readerFree_.notify_one();
        throw;
    }
}

void Store::giveBack(std::unique_ptr<SqlDatabase> reader) {
    {
        const std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(std::move(reader));
    }
    readerFree_.notify_one();
}

}  // namespace tarvesk::server
