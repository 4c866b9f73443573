#pragma once

#include "base/core/models/role.h"
#include "base/core/models/user_profile.h"
#include "base/core/state/provider_scope.h"
#include "base/features/admin/admin_page.h"
#include "base/features/admin/async_list_body.h"

#include <qcoro/qcorotask.h>
#include <QList>

#include <optional>

namespace tarvesk {

class AdminUsersApi;
class ProviderContainer;

// Every user of the plant: create accounts and change a user's display name, sign-in name, role,
// password and suspension. Account changes go to the backend and show here after the next sync.
class UsersScreen : public AdminPage {
    Q_OBJECT

public:
    UsersScreen(ProviderContainer& container, QWidget* parent);

    static std::optional<QString> usernameRule(const QString& text);
    static std::optional<QString> passwordRule(const QString& text);

private:
    QWidget* row(const UserProfile& profile, QWidget* parent);
    // The session's account service, or none after saying that the actions need the server.
    std::shared_ptr<AdminUsersApi> api();
    QCoro::Task<void> create();
    QCoro::Task<void> rename(UserProfile profile);
    QCoro::Task<void> changeUsername(UserProfile profile);
    QCoro::Task<void> changeRole(UserProfile profile);
    QCoro::Task<void> resetPassword(UserProfile profile);
    QCoro::Task<void> toggleActive(UserProfile profile);

    ProviderScope scope_;
    AsyncListBody<UserProfile> list_;
    QList<Role> roles_;
    QString ownId_;
};

}  // namespace tarvesk
