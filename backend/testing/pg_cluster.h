#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tarvesk::backend {

// A throwaway PostgreSQL 15 cluster: initdb and pg_ctl in a temporary folder, listening only on a socket
// there, under a free port number. Run as root, the server runs as the "postgres" account (PostgreSQL
// refuses root). Stopped and removed when the object goes. Failures throw std::runtime_error with the
// server's log.
class PgCluster {
public:
    // With a database named, the cluster runs the pg_cron scheduler for it, and the bundle loaded there
    // finds the extension.
    explicit PgCluster(QString cronDatabase = {});
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The platform's roles (backend/testing/platform_roles.sql): the database's owner, who loads the
    // bundle and is no superuser, and the login of the platform's REST layer.
    static constexpr const char* kOwner = "plant_owner";
    static constexpr const char* kApiLogin = "authenticator";

    // As the cluster's superuser unless another role is named.
    QString connectionString(const QString& database = QStringLiteral("postgres"),
                             const QString& role = QStringLiteral("postgres")) const;

    // Creates the database, owned by kOwner, with the hosted platform's stand-ins, and loads the bundle.
    void createBundleDatabase(const QString& name, const QString& sourceDir) const;
    // Loads the bundle (the files of backend/sql in name order) into the database as its owner, each
    // file in one transaction, as `psql -1 -v ON_ERROR_STOP=1` does.
    void loadBundle(const QString& name, const QString& sourceDir) const;

    // The bundle's files in load order.
    static QStringList bundleFiles(const QString& sourceDir);

private:
    void run(const QString& program, const QStringList& arguments) const;
    QString log() const;

    QTemporaryDir dir_;
    QString binDir_;
    QString cronDatabase_;
    int port_ = 0;
    bool started_ = false;
};

}  // namespace tarvesk::backend
