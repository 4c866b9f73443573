#pragma once

#include <QString>

namespace tarvesk {

// A module's permission: an integer column of the roles table (by convention beginning "can_") and the
// Arabic label of its switch on the roles screen.
struct RoleFlag {
    QString key;
    QString label;
};

}  // namespace tarvesk
