#pragma once

#include <QString>

namespace tarvesk {

// Who is signed in, in which build.
struct AppSession {
    QString userId;
    QString flavor;      // "admin" or "staff"
    QString appVersion;  // the installed application's version text

    bool operator==(const AppSession&) const = default;
};

}  // namespace tarvesk
