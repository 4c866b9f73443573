#include "backend/testing/pg_cluster.h"

#include "backend/testing/pg_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvesk::backend {

using namespace Qt::Literals::StringLiterals;

namespace {

// A port no one listens on now: it names the socket file, so two clusters on one machine never meet.
int freePort() {
    // Binding to port 0 lets the kernel choose, and getsockname() tells which port it gave. If
    // either call fails, port stays 0 and is reported as an error after the socket is closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("postgres test cluster: no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    if (port == 0) throw std::runtime_error("postgres test cluster: no free port");
    return port;
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(file.readAll());
}

}  // namespace

PgCluster::PgCluster(QString cronDatabase)
    : binDir_(qEnvironmentVariable("TARVESK_PG_BIN", u"/usr/lib/postgresql/15/bin"_s)),
      cronDatabase_(std::move(cronDatabase)),
      port_(freePort()) {
    if (!dir_.isValid()) throw std::runtime_error("postgres test cluster: no temporary folder");
    if (::geteuid() == 0) {
        // The temporary folder belongs to root at this point; the server's account must own it to
        // create its data and socket there.
        const passwd* account = ::getpwnam("postgres");
        if (!account || ::chown(QFile::encodeName(dir_.path()).constData(), account->pw_uid, account->pw_gid) != 0)
            throw std::runtime_error("postgres test cluster: run as root, it needs the postgres account");
    }
    const QString data = dir_.filePath(u"data"_s);
    run(binDir_ + u"/initdb"_s, {u"-D"_s, data, u"-U"_s, u"postgres"_s, u"-A"_s, u"trust"_s, u"-E"_s, u"UTF8"_s,
                                 u"--no-locale"_s, u"--no-sync"_s});
    // The switched-off settings protect data through a crash, which a throwaway cluster can do
    // without in exchange for speed.
    QString options = u"-k "_s + dir_.path() + u" -p "_s + QString::number(port_) +
                      u" -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off"_s;
    if (!cronDatabase_.isEmpty())
        options += u" -c shared_preload_libraries=pg_cron -c cron.database_name="_s + cronDatabase_;
    // -w holds pg_ctl until the server accepts connections, for at most 60 seconds. That is below
    // the 120 seconds run() allows, so pg_ctl gets to report its own timeout.
    run(binDir_ + u"/pg_ctl"_s, {u"-D"_s, data, u"-o"_s, options, u"-l"_s, dir_.filePath(u"server.log"_s), u"-w"_s,
                                 u"-t"_s, u"60"_s, u"start"_s});
    started_ = true;
}

PgCluster::~PgCluster() {
    if (!started_) return;
    try {
        // The immediate mode skips the shutdown checkpoint, as the data is thrown away anyway.
        run(binDir_ + u"/pg_ctl"_s, {u"-D"_s, dir_.filePath(u"data"_s), u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s});
    } catch (const std::exception&) {
        // Nothing more to do: the folder goes with the object.
    }
}

QString PgCluster::connectionString(const QString& database, const QString& role) const {
    // A host that starts with "/" is a socket folder to libpq, and the port picks the socket file
    // in it. The values are not quoted, so names must hold no spaces.
    return u"host="_s + dir_.path() + u" port="_s + QString::number(port_) + u" user="_s + role + u" dbname="_s +
           database;
}

void PgCluster::run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The "--" ends runuser's own options, so those that follow reach the program.
    if (::geteuid() == 0)
        process.start(u"runuser"_s, QStringList{u"-u"_s, u"postgres"_s, u"--"_s, program} + arguments);
    else
        process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    // A program that could not be started also counts as not finished. The server's log is empty
    // until pg_ctl has created it.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("postgres test cluster: " + program.toStdString() + " failed:\n" +
                                 process.readAll().toStdString() + log().toStdString());
}

QString PgCluster::log() const {
    QFile file(dir_.filePath(u"server.log"_s));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList PgCluster::bundleFiles(const QString& sourceDir) {
    QStringList files;
    const QDir dir(sourceDir + u"/backend/sql"_s);
    // Names sort as text, so "10_a.sql" would come before "2_a.sql"; numbered files need leading
    // zeros.
    for (const QString& name : dir.entryList({u"*.sql"_s}, QDir::Files, QDir::Name)) files.append(dir.filePath(name));
    return files;
}

void PgCluster::createBundleDatabase(const QString& name, const QString& sourceDir) const {
    {
        PgConnection admin(connectionString());
        admin.exec(u"SET client_min_messages = warning;\n"_s +
                   readText(sourceDir + u"/backend/testing/platform_roles.sql"_s));
        // Sent by itself because CREATE DATABASE cannot run in a transaction with other
        // statements, and after the roles because the owner must exist. PostgreSQL folds the
        // unquoted name to lower case while the connection string does not, so the name must be
        // lower case.
        admin.exec(u"CREATE DATABASE "_s + name + u" OWNER "_s + QString::fromLatin1(kOwner));
    }
    PgConnection(connectionString(name))
        .exec(u"SET client_min_messages = warning;\n"_s +
              readText(sourceDir + u"/backend/testing/platform_standins.sql"_s));
    loadBundle(name, sourceDir);
}

void PgCluster::loadBundle(const QString& name, const QString& sourceDir) const {
    PgConnection db(connectionString(name, QString::fromLatin1(kOwner)));
    for (const QString& file : bundleFiles(sourceDir)) {
        try {
            // One string of statements is one transaction.
            db.exec(u"SET client_min_messages = warning;\n"_s + readText(file));
        } catch (const PgError& error) {
            // Adds which file failed. Files before it stay committed, and those after it are not
            // run.
            throw std::runtime_error(QFileInfo(file).fileName().toStdString() + ": " + error.what());
        }
    }
}

}  // namespace tarvesk::backend
