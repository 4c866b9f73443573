#pragma once

#include <QString>

#include <stdexcept>

namespace tarvesk::server {

// A refusal of the REST surface (remote procedures, table reads, functions), answered as
// {"code", "message", "details", "hint"} with the HTTP status. Codes are PostgREST and PostgreSQL codes.
class ApiError : public std::runtime_error {
public:
    ApiError(int httpStatus, QString code, QString message, QString details = {});

    int httpStatus() const noexcept { return httpStatus_; }
    const QString& code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }
    const QString& details() const noexcept { return details_; }

private:
    int httpStatus_;
    QString code_;
    QString message_;
    QString details_;
};

// A refusal of the sign-in service, answered as {"code": status, "error_code", "msg"}.
class AuthFailure : public std::runtime_error {
public:
    AuthFailure(int httpStatus, QString errorCode, QString message);

    int httpStatus() const noexcept { return httpStatus_; }
    const QString& errorCode() const noexcept { return errorCode_; }
    const QString& message() const noexcept { return message_; }

private:
    int httpStatus_;
    QString errorCode_;
    QString message_;
};

// A refusal of a backend function, answered as {"error": code, "detail": text} with the HTTP status.
class FunctionRefusal : public std::runtime_error {
public:
    FunctionRefusal(int httpStatus, QString code, QString detail);

    int httpStatus() const noexcept { return httpStatus_; }
    const QString& code() const noexcept { return code_; }
    const QString& detail() const noexcept { return detail_; }

private:
    int httpStatus_;
    QString code_;
    QString detail_;
};

class SqlError;

// The database's own refusal as a REST refusal: constraint failures keep their PostgreSQL codes.
ApiError apiErrorFromSql(const SqlError& error);

}  // namespace tarvesk::server
