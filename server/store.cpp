#include "server/store.h"

#include "server/bucket_log.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMaxReaders = 8;

// The file holds the password hashes: it is made readable by its owner only. SQLite gives its journal
// files the same mode.
const QString& privateFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open the database file " + path.toStdString() + ": " + std::strerror(errno));
    ::close(fd);
    return path;
}

}  // namespace

Store::Store(const QString& path) : path_(privateFile(path)), db_(path_) {
    schema_.create(db_);
    SqlTransaction transaction(db_);
    BucketLog(db_).seedIfEmpty(schema_);
    transaction.commit();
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
