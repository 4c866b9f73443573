/*
 * Defines the logging categories and turns caught failures into log lines of one form: what was
 * being done, then why it failed. The overloads that take a pointer get the reason from
 * describeFailure.
 */
#include "base/core/errors/logging.h"

#include <QString>

namespace tarvesk {

Q_LOGGING_CATEGORY(lcCore, "tarvesk.core")
Q_LOGGING_CATEGORY(lcData, "tarvesk.data")
Q_LOGGING_CATEGORY(lcProviders, "tarvesk.providers")
Q_LOGGING_CATEGORY(lcUi, "tarvesk.ui")

QString describeFailure(const std::exception_ptr& failure) {
    // Rethrowing needs a non-null pointer, so null is answered first.
    if (!failure) return QStringLiteral("no failure");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("a failure of unknown type");
    }
}

void logSwallowed(LogCategory category, const char* what, const std::exception& failure) {
    // Without noquote a QString would be printed in quotation marks with its special characters
    // escaped.
    qCWarning(category()).noquote() << what << "failed:" << QString::fromUtf8(failure.what());
}

void logSwallowed(LogCategory category, const char* what, const std::exception_ptr& failure) {
    qCWarning(category()).noquote() << what << "failed:" << describeFailure(failure);
}

void logExpected(LogCategory category, const char* what, const std::exception_ptr& failure) {
    // With debug output off for the category, the macro skips the whole line and describeFailure
    // is not called.
    qCDebug(category()).noquote() << what << "failed, trying again later:" << describeFailure(failure);
}

}  // namespace tarvesk
