#include "server/store.h"

#include "server/bucket_log.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvesk::server {

namespace {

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

}  // namespace tarvesk::server
