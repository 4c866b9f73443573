#pragma once

#include "base/core/models/role.h"
#include "base/core/models/user_profile.h"
#include "base/core/modules/role_flag.h"
#include "base/core/state/provider_scope.h"
#include "base/features/admin/admin_page.h"
#include "base/features/admin/async_list_body.h"

#include <qcoro/qcorotask.h>
#include <QList>

#include <optional>

namespace tarvesk {

class ProviderContainer;

// Every role with one switch per permission; a rename keeps the role's code. The manage switch of the
// signed-in user's own role is off limits, and every manage switch waits until that role is known.
class RolesScreen : public AdminPage {
    Q_OBJECT

public:
    RolesScreen(ProviderContainer& container, QWidget* parent);

    // The six core permissions, then each enabled module's flags in module order.
    static QList<RoleFlag> permissions(ProviderContainer& container);

private:
    QWidget* card(const Role& role, QWidget* parent);
    QCoro::Task<void> setFlag(QString roleId, QString column, bool on);
    QCoro::Task<void> rename(Role role);

    ProviderScope scope_;
    const QList<RoleFlag> flags_;
    AsyncListBody<Role> list_;
    // Known once the own profile has loaded (a holder of none: no profile, no own role).
    std::optional<std::optional<QString>> ownRoleId_;
};

}  // namespace tarvesk
