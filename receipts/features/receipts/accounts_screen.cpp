/*
 * Shows two pages in a stack, each with its own copy of the same tab bar, and keeps both bars in
 * step with the visible page. A click on either bar emits chosen, which leads to showPage; that
 * switches the stack and then checks the matching tab on both bars. One index serves as button id,
 * bar position and page number, so the orders must agree.
 */
#include "receipts/features/receipts/accounts_screen.h"

#include "base/features/dashboard/client_statements_screen.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/styling.h"
#include "receipts/features/receipts/receipts_screen.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tarvesk {

AccountsTabBar::AccountsTabBar(QWidget* parent)
    : QWidget(parent),
      group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("AccountsTabBar"));
    // A QWidget subclass paints its style sheet background only with this attribute; the rules
    // find the bar by the object name set above.
    setAttribute(Qt::WA_StyledBackground);
    const ColorScheme scheme = Styling::theme(this).scheme();
    setStyleSheet(QStringLiteral("#AccountsTabBar { background: %1; border-bottom: 1px solid %2; }"
                                 "#AccountsTabBar QToolButton { border: none; border-bottom: 3px solid transparent;"
                                 " padding: 8px 12px; color: %3; }"
                                 "#AccountsTabBar QToolButton:checked { border-bottom-color: %4; color: %4; }")
                      .arg(scheme.surface.name(), scheme.outlineVariant.name(), scheme.onSurfaceVariant.name(),
                           scheme.primary.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    struct Tab {
        QString name;
        QString label;
        AppIcon icon;
    };
    const QList<Tab> tabs = {{QStringLiteral("ReceiptsTab"), QStringLiteral(u"الإيصالات"), AppIcon::receipt},
                             {QStringLiteral("StatementsTab"), QStringLiteral(u"كشوف العملاء"), AppIcon::quotationSheet}};
    for (int i = 0; i < tabs.size(); ++i) {
        auto* tab = new QToolButton(this);
        tab->setObjectName(tabs[i].name);
        tab->setText(tabs[i].label);
        tab->setIcon(AppIcons::icon(tabs[i].icon, scheme.onSurfaceVariant));
        tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tab->setCheckable(true);
        // Expanding width and the equal stretch below let both tabs share the bar whatever their
        // text lengths.
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tab->setMinimumHeight(48);
        // The id is the list position, which chosen passes on as the page index. The group is
        // exclusive by default, so checking one tab unchecks the other.
        group_->addButton(tab, i);
        row->addWidget(tab, 1);
    }
    group_->button(0)->setChecked(true);
    // idClicked follows clicks, not setChecked, so setCurrent can move the mark without emitting
    // chosen and calling showPage again.
    connect(group_, &QButtonGroup::idClicked, this, &AccountsTabBar::chosen);
}

int AccountsTabBar::current() const { return group_->checkedId(); }

void AccountsTabBar::setCurrent(int index) {
    // An index without a tab finds no button and changes nothing.
    if (QAbstractButton* tab = group_->button(index)) tab->setChecked(true);
}

AccountsScreen::AccountsScreen(ProviderContainer& container, BarActions barActions, QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("AccountsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pages_);
    // One bar per page (a widget has one place); choosing on either moves both.
    for (int i = 0; i < 2; ++i) {
        auto* bar = new AccountsTabBar();
        connect(bar, &AccountsTabBar::chosen, this, &AccountsScreen::showPage);
        tabBars_ << bar;
    }
    // Receipts must be added first and statements second, to match tab ids 0 and 1.
    pages_->addWidget(new ReceiptsScreen(container, tabBars_[0], barActions, pages_));
    pages_->addWidget(new ClientStatementsScreen(container, tabBars_[1], barActions, pages_));
    showPage(0);
}

int AccountsScreen::currentPage() const { return pages_->currentIndex(); }

void AccountsScreen::showPage(int index) {
    pages_->setCurrentIndex(index);
    for (AccountsTabBar* bar : std::as_const(tabBars_)) bar->setCurrent(index);
}

}  // namespace tarvesk
