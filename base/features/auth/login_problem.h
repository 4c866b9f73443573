#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tarvesk {

// The Arabic text shown for a failed sign-in or open; never fails.
QString loginProblem(const std::exception_ptr& failure);

// The sign-in address of a typed user name: trimmed and lower-cased, then "@" and the sign-in domain.
// None when the name is empty or holds anything but Latin lower-case letters, digits, ".", "_", "-".
std::optional<QString> signInAddress(const QString& userName, const QString& domain);

}  // namespace tarvesk
