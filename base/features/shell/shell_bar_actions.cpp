/*
 * Makes the sync indicator and the account button under one widget and gives both the same action,
 * which pushes the account screen on the page stack found from that widget. The container is
 * looked up first, so a context without an anchored ancestor throws before any widget is made.
 */
#include "base/features/shell/shell_bar_actions.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/account/account_screen.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/sync/sync_indicator.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/page_stack.h"

#include <QPointer>
#include <QToolButton>

namespace tarvesk {

QList<QWidget*> shellBarActions(QWidget* context) {
    ProviderContainer& container = ContainerAnchor::of(context);
    // The action outlives this call, and the guarded pointer turns null if the context is
    // destroyed, making a late call do nothing.
    const QPointer<QWidget> screen(context);
    const auto open = [screen] {
        if (screen) openAccountScreen(screen);
    };

    auto* indicator = new SyncIndicator(container, true, open, context);
    indicator->setObjectName(QStringLiteral("ShellSyncIndicator"));
    indicator->setMaximumWidth(260);

    auto* account = new QToolButton(context);
    account->setObjectName(QStringLiteral("AccountButton"));
    account->setProperty("variant", QStringLiteral("icon"));
    account->setIcon(AppIcons::icon(AppIcon::accountCircle, SignalColors::of(context).inkMuted));
    account->setIconSize(QSize(24, 24));
    account->setToolTip(QStringLiteral(u"الحساب والإعدادات"));
    account->setAccessibleName(QStringLiteral(u"الحساب والإعدادات"));
    account->setCursor(Qt::PointingHandCursor);
    QObject::connect(account, &QToolButton::clicked, account, open);
    return {indicator, account};
}

void openAccountScreen(QWidget* context) {
    PageStack* stack = PageStack::of(context);
    // Outside a page stack there is nowhere to push, so the call has no effect.
    if (stack == nullptr) return;
    stack->push(new AccountScreen(ContainerAnchor::of(context), stack));
}

}  // namespace tarvesk
