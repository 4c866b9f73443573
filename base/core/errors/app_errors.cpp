/*
 * Stores each failure's texts at construction, so that reading them later converts nothing.
 */
#include "base/core/errors/app_errors.h"

#include <utility>

namespace tarvesk {

// Members are initialised in declaration order: message_ must stay declared before utf8_, which is
// made from it.
AppError::AppError(QString message)
    : message_(std::move(message)),
      utf8_(message_.toUtf8()) {}

BackendError::BackendError(QString code, QString message)
    : AppError(std::move(message)),
      code_(std::move(code)) {}

AuthError::AuthError(QString message, QString code, QString status)
    : AppError(std::move(message)),
      code_(std::move(code)),
      status_(std::move(status)) {}

AuthTransportError::AuthTransportError(QString message)
    : AuthError(std::move(message)) {}

}  // namespace tarvesk
