#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <string>

namespace tarvesk {

// Base of the system's own failures. The message is the failure's text form; what() gives it as UTF-8
// for code that only knows std::exception.
class AppError : public std::exception {
public:
    explicit AppError(QString message);

    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A failure whose message was written for the user; friendlyError shows it unchanged.
class UserMessage : public AppError {
public:
    using AppError::AppError;
};

// The provider container used against its rules (a disposed provider or container, a superseded Ref, a
// value not there yet, a cycle): a programming error, never a message for the user.
class ProviderStateError : public AppError {
public:
    explicit ProviderStateError(const std::string& message)
        : AppError(QString::fromStdString(message)) {}
};

// An operation called in a state that does not allow it.
class StateError : public AppError {
public:
    using AppError::AppError;
};

// A refusal by the backend's REST interface. The code is the PostgREST or PostgreSQL error code as text;
// a null code means the refusal carried none.
class BackendError : public AppError {
public:
    BackendError(QString code, QString message);

    const QString& code() const noexcept { return code_; }

private:
    QString code_;
};

// A failure of the backend's sign-in service. Code and HTTP status are optional texts (null when absent).
class AuthError : public AppError {
public:
    explicit AuthError(QString message, QString code = {}, QString status = {});

    const QString& code() const noexcept { return code_; }
    const QString& status() const noexcept { return status_; }

private:
    QString code_;
    QString status_;
};

// A sign-in request that failed before any answer came back; it may be retried.
class AuthTransportError : public AuthError {
public:
    explicit AuthTransportError(QString message);
};

// No route to the server: socket errors, failed or aborted HTTP requests, protocol failures.
class NetworkError : public AppError {
public:
    using AppError::AppError;
};

// A request or wait that ran out of time.
class TimeoutError : public AppError {
public:
    using AppError::AppError;
};

// A call whose arguments cannot go together, or name what does not exist: a fault of the calling code.
class ArgumentError : public AppError {
public:
    using AppError::AppError;
};

// A file that could not be moved, deleted or written.
class FileError : public AppError {
public:
    using AppError::AppError;
};

// Text or a file that failed to parse.
class FormatError : public AppError {
public:
    using AppError::AppError;
};

}  // namespace tarvesk
