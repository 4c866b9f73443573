/*
 * Wraps a libpq connection so that results come back as Qt values and failures as PgError. exec()
 * and query() both pass their raw result through checked(), which takes ownership of it and throws
 * on a bad status; scalar() builds on query().
 */
#include "backend/testing/pg_connection.h"

#include <libpq-fe.h>

#include <vector>

namespace tarvesk::backend {

namespace {

struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

Result checked(PGresult* raw, PGconn* connection) {
    Result result(raw);
    // libpq gives a null result when it runs out of memory or cannot send the command; the reason
    // is then on the connection. Statuses other than the two accepted below throw too, among them
    // the one for an empty statement.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const char* message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection);
    throw PgError(QString::fromUtf8(state ? state : ""), QString::fromUtf8(message).trimmed());
}

}  // namespace

void PgConnection::Close::operator()(pg_conn* connection) const { PQfinish(connection); }

PgConnection::PgConnection(const QString& connectionString)
    : connection_(PQconnectdb(connectionString.toUtf8().constData())) {
    // Even a failed attempt yields a connection object that holds the reason; connection_ already
    // owns it, so it is closed when this throws.
    if (PQstatus(connection_.get()) != CONNECTION_OK)
        throw PgError(QString(), QString::fromUtf8(PQerrorMessage(connection_.get())).trimmed());
}

void PgConnection::exec(const QString& sql) {
    checked(PQexec(connection_.get(), sql.toUtf8().constData()), connection_.get());
}

QList<PgRow> PgConnection::query(const QString& sql, const QStringList& params) {
    // Keeps the UTF-8 bytes alive, as values merely points into them. An empty or null string is
    // sent as empty text, not as NULL.
    std::vector<QByteArray> texts;
    texts.reserve(size_t(params.size()));
    for (const QString& param : params) texts.push_back(param.toUtf8());
    std::vector<const char*> values;
    for (const QByteArray& text : texts) values.push_back(text.constData());
    const Result result = checked(PQexecParams(connection_.get(), sql.toUtf8().constData(), int(values.size()), nullptr,
                                               values.data(), nullptr, nullptr, 0),
                                  connection_.get());
    QList<PgRow> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        PgRow row;
        for (int c = 0; c < PQnfields(result.get()); ++c) {
            // PQgetvalue() gives an empty string for NULL as well, so this test is what tells the
            // two apart.
            if (PQgetisnull(result.get(), r, c))
                row.append(std::nullopt);
            else
                row.append(QString::fromUtf8(PQgetvalue(result.get(), r, c)));
        }
        rows.append(row);
    }
    return rows;
}

std::optional<QString> PgConnection::scalar(const QString& sql, const QStringList& params) {
    const QList<PgRow> rows = query(sql, params);
    if (rows.isEmpty() || rows.first().isEmpty()) return std::nullopt;
    return rows.first().first();
}

}  // namespace tarvesk::backend
