#pragma once

#include "base/core/state/provider_scope.h"
#include "base/data/database/upload_rejections.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarvesk {

class ListRow;
class ProviderContainer;
class SwitchRow;
template <typename T>
class AsyncValue;
struct UserProfile;

// Every signed-in user's page about their own session: who is signed in, the sync state, the older-data
// switch, the note after the local database was recreated, the changes the server refused (resend or
// remove), the full backup for managers of the admin application, the modules' settings pages and sign-out.
class AccountScreen : public QWidget {
    Q_OBJECT

public:
    explicit AccountScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The refusal dialog's title.
    static QString logoutRefusedTitle();

private:
    void addOlderDataSwitch(QVBoxLayout* column);
    void addAdministration(QVBoxLayout* column);
    void addModuleSettings(QVBoxLayout* column);
    void addSignOut(QVBoxLayout* column);

    void showProfile(const AsyncValue<std::optional<UserProfile>>& profile);
    void showRecovery(const AsyncValue<std::optional<QDateTime>>& recovered);
    void showRejections(const AsyncValue<QList<UploadRejection>>& rejections);

    QCoro::Task<void> setOlderData(bool on);
    QCoro::Task<void> dismissRecovery();
    QCoro::Task<void> resend(UploadRejection rejection);
    QCoro::Task<void> removeRejection(QString id);
    QCoro::Task<void> logout();

    ProviderScope scope_;
    ListRow* profile_ = nullptr;
    SwitchRow* olderData_ = nullptr;
    QWidget* recovery_ = nullptr;  // holds the recovery card while there is one
    QWidget* rejections_ = nullptr;  // holds the refused changes while there are any
};

}  // namespace tarvesk
