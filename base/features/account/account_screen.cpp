#include "base/features/account/account_screen.h"

#include "base/features/sync/sync_indicator.h"
#include "base/features/widgets/app_bar.h"

#include <QVBoxLayout>

namespace tarvesk {

AccountScreen::AccountScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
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
    body->addWidget(new SyncIndicator(container, false, {}, this));
    body->addStretch(1);
    column->addLayout(body, 1);
}

}  // namespace tarvesk
