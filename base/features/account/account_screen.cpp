#include "base/features/account/account_screen.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/run_detached.h"
#include "base/features/export/full_backup.h"
#include "base/features/sync/sync_indicator.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/list_row.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tarvesk {

AccountScreen::AccountScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral(u"الحساب والإعدادات"), this);
    bar->showBackButton();
    column->addWidget(bar);
    auto* body = new QVBoxLayout();
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    body->addWidget(new SyncIndicator(container, false, {}, this));

    // The full backup: the "admin" flavour only, for users who manage.
    const std::optional<AppSession> session = container.read(appSessionProvider);
    const bool admin = !session || session->flavor == QLatin1StringView("admin");
    if (admin && container.read(accessProvider).contains(QString(AccessResource::manage))) {
        auto* backup = new ListRow({.title = QStringLiteral(u"نسخة احتياطية كاملة"),
                                    .subtitle = QStringLiteral(u"ملف واحد بكل البيانات والصور"),
                                    .icon = AppIcon::backup},
                                   this);
        backup->setObjectName(QStringLiteral("FullBackupEntry"));
        backup->setClickable(true);
        ProviderContainer* shared = &container;
        connect(backup, &ListRow::clicked, this, [this, shared] {
            QPointer<AccountScreen> self(this);
            runDetached(
                [self, shared]() -> QCoro::Task<void> {
                    if (self) co_await runFullBackup(self.data(), *shared);
                },
                "Full backup");
        });
        body->addWidget(backup);
    }
    body->addStretch(1);
    column->addLayout(body, 1);
}

}  // namespace tarvesk
