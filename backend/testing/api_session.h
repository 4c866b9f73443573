#pragma once

#include "backend/testing/pg_connection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvesk::backend {

// Requests as the hosted platform's REST layer makes them ("Postgres Roles", and PostgREST's
// "Transactions" and "Impersonated Role Settings"): logged in as the API login, each request is one
// transaction that switches into the token's role, takes that role's settings (its statement
// timeout), and holds the token's claims in request.jwt.claims.
class ApiSession {
public:
    explicit ApiSession(const QString& connectionString);

    // One statement as `role` ("anon", "authenticated" or "service_role"), for the user `userId` when
    // one is given; PgError on a refusal, after the request's transaction is rolled back.
    QList<PgRow> query(const QString& role, const QString& userId, const QString& sql, const QStringList& params = {});
    std::optional<QString> scalar(const QString& role, const QString& userId, const QString& sql,
                                  const QStringList& params = {});

private:
    PgConnection connection_;
};

}  // namespace tarvesk::backend
