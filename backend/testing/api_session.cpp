/*
 * Runs each statement in a transaction of its own that first takes on a role, its settings and a
 * token's claims. All three are set for the transaction alone, so the one connection can serve
 * different roles and users in turn; scalar() goes through query() and keeps its first value.
 */
#include "backend/testing/api_session.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarvesk::backend {

using namespace Qt::Literals::StringLiterals;

ApiSession::ApiSession(const QString& connectionString)
    : connection_(connectionString) {}

QList<PgRow> ApiSession::query(const QString& role, const QString& userId, const QString& sql,
                               const QStringList& params) {
    QJsonObject claims{{u"role"_s, role}};
    if (!userId.isEmpty()) claims.insert(u"sub"_s, userId);
    connection_.exec(u"BEGIN"_s);
    try {
        // Setting entries read "name=value" and are cut at the first "=": "statement_timeout=8s"
        // has it at 18, so the value starts at 19, "8s". setdatabase 0 marks a setting for all
        // databases.
        connection_.query(
            u"SELECT set_config(split_part(s, '=', 1), substr(s, strpos(s, '=') + 1), true)"
            " FROM pg_db_role_setting r, unnest(r.setconfig) AS s"
            " WHERE r.setrole = $1::regrole AND r.setdatabase IN (0, (SELECT oid FROM pg_database"
            " WHERE datname = current_database()))"_s,
            {role});
        connection_.query(u"SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)"_s,
                          {role, QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))});
        QList<PgRow> rows = connection_.query(sql, params);
        connection_.exec(u"COMMIT"_s);
        return rows;
    } catch (...) {
        connection_.exec(u"ROLLBACK"_s);
        throw;
    }
}

std::optional<QString> ApiSession::scalar(const QString& role, const QString& userId, const QString& sql,
                                          const QStringList& params) {
    const QList<PgRow> rows = query(role, userId, sql, params);
    if (rows.isEmpty() || rows.first().isEmpty()) return std::nullopt;
    return rows.first().first();
}

}  // namespace tarvesk::backend
