#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace tarvesk {

// One logging category per layer; QT_LOGGING_RULES switches each on or off, e.g.
// "tarvesk.data.debug=false".
Q_DECLARE_LOGGING_CATEGORY(lcCore)       // "tarvesk.core"
Q_DECLARE_LOGGING_CATEGORY(lcData)       // "tarvesk.data": database, replication, network
Q_DECLARE_LOGGING_CATEGORY(lcProviders)  // "tarvesk.providers"
Q_DECLARE_LOGGING_CATEGORY(lcUi)         // "tarvesk.ui": screens, the sign-in gate, start-up

// A category as Q_DECLARE_LOGGING_CATEGORY declares it: lcData, not lcData().
using LogCategory = const QLoggingCategory& (*)();

// Logs a failure that is caught and not passed on, as a warning: what was being done, then why it
// failed. Every catch that goes on without rethrowing says so through this, so nothing fails unseen.
void logSwallowed(LogCategory category, const char* what, const std::exception& failure);
void logSwallowed(LogCategory category, const char* what, const std::exception_ptr& failure);
// The same for a failure that is expected now and then (a retry follows, or a superseded computation
// ends): a debug line only.
void logExpected(LogCategory category, const char* what, const std::exception_ptr& failure);

// A failure's text form: its what(), or a placeholder for a failure that is no std::exception.
QString describeFailure(const std::exception_ptr& failure);

}  // namespace tarvesk
