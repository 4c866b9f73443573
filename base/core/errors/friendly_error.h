#pragma once

#include <QString>

#include <exception>

namespace tarvesk {

// The Arabic sentence a user sees for a failure: fixed texts for network, backend, sign-in and format
// failures, the failure's own text when it is Arabic, else one generic sentence. Never fails.
QString friendlyError(const std::exception& error);

// The same for whatever was thrown (a null pointer or a non-standard exception gives the generic text).
QString friendlyError(const std::exception_ptr& error);

}  // namespace tarvesk
