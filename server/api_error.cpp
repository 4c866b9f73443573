/*
 * Builds the three exception types that carry a refusal to the caller and translates SQLite errors
 * into one of them. Each keeps its text twice: as a QString for the answer and as the standard
 * string behind what(). apiErrorFromSql chooses status and code from SQLite's result codes and
 * passes the database's own message on as details.
 */
#include "server/api_error.h"

#include "server/sql_database.h"

#include <sqlite3.h>

namespace tarvesk::server {

// The base class is initialized before the members, so message is read for what() before it is
// moved from.
ApiError::ApiError(int httpStatus, QString code, QString message, QString details)
    : std::runtime_error(message.toStdString()),
      httpStatus_(httpStatus),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

AuthFailure::AuthFailure(int httpStatus, QString errorCode, QString message)
    : std::runtime_error(message.toStdString()),
      httpStatus_(httpStatus),
      errorCode_(std::move(errorCode)),
      message_(std::move(message)) {}

FunctionRefusal::FunctionRefusal(int httpStatus, QString code, QString detail)
    : std::runtime_error(detail.toStdString()),
      httpStatus_(httpStatus),
      code_(std::move(code)),
      detail_(std::move(detail)) {}

ApiError apiErrorFromSql(const SqlError& error) {
    const QString details = error.message();
    // Constraint failures share one primary code, so only the extended code tells a duplicate key
    // from a missing reference. A constraint kind not listed here, such as one raised by a
    // trigger, falls through to the 500 below.
    switch (error.extendedCode()) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return ApiError(409, QStringLiteral("23505"), QStringLiteral("duplicate key value violates unique constraint"),
                        details);
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return ApiError(409, QStringLiteral("23503"),
                        QStringLiteral("insert or update violates foreign key constraint"), details);
    case SQLITE_CONSTRAINT_NOTNULL:
        return ApiError(400, QStringLiteral("23502"), QStringLiteral("null value violates not-null constraint"),
                        details);
    case SQLITE_CONSTRAINT_CHECK:
        return ApiError(400, QStringLiteral("23514"), QStringLiteral("new row violates check constraint"), details);
    case SQLITE_CONSTRAINT_DATATYPE:
        return ApiError(400, QStringLiteral("22P02"), QStringLiteral("invalid input syntax"), details);
    default: break;
    }
    // The primary code gathers variants: SQLITE_BUSY_SNAPSHOT, for example, arrives here as
    // SQLITE_BUSY and becomes a 503, which tells the client that a retry may succeed.
    switch (error.primaryCode()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ApiError(503, QStringLiteral("40001"), QStringLiteral("could not serialize access, try again"), details);
    case SQLITE_FULL:
        return ApiError(507, QStringLiteral("53100"), QStringLiteral("could not extend file: disk full"), details);
    default: return ApiError(500, QStringLiteral("XX000"), QStringLiteral("internal error"), details);
    }
}

}  // namespace tarvesk::server
