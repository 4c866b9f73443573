#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

struct pg_conn;

namespace tarvesk::backend {

// A refusal or failure from PostgreSQL, with its SQLSTATE.
class PgError : public std::runtime_error {
public:
    PgError(QString sqlState, const QString& message)
        : std::runtime_error(message.toStdString()),
          sqlState_(std::move(sqlState)) {}
    const QString& sqlState() const { return sqlState_; }

private:
    QString sqlState_;
};

// One result row: each column's text, or nothing for NULL.
using PgRow = QList<std::optional<QString>>;

// One libpq connection. Statements run with text parameters; every failure throws PgError.
class PgConnection {
public:
    explicit PgConnection(const QString& connectionString);

    // Runs one or more statements without parameters.
    void exec(const QString& sql);
    QList<PgRow> query(const QString& sql, const QStringList& params = {});
    // The first column of the first row; nothing when there is no row or it is NULL.
    std::optional<QString> scalar(const QString& sql, const QStringList& params = {});

private:
    struct Close {
        void operator()(pg_conn* connection) const;
    };
    std::unique_ptr<pg_conn, Close> connection_;
};

}  // namespace tarvesk::backend
