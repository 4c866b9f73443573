/*
 * Builds a column or row of tab buttons and reports clicks by index. A tab's index is also its
 * button's id in the group and its place in destinations_, so onSelect, setSelected() and
 * setBadge() all mean the same tab.
 */
#include "base/features/shell/shell_navigation.h"

#include "base/core/modules/app_tab.h"
#include "base/features/shell/navigation_destination.h"
#include "base/features/shell/tarvesk_mark.h"

#include <QBoxLayout>
#include <QButtonGroup>

namespace tarvesk {

ShellNavigation::ShellNavigation(Kind kind, const QList<AppTab>& tabs, std::function<void(int)> onSelect,
                                 QWidget* parent)
    : QFrame(parent),
      kind_(kind),
      group_(new QButtonGroup(this)) {
    // Checking one button unchecks the others, so setSelected() need not clear the old one.
    group_->setExclusive(true);
    QBoxLayout* layout = nullptr;
    if (kind == Kind::rail) {
        setObjectName(QStringLiteral("NavigationRail"));
        setMinimumWidth(88);
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 16, 0, 16);
        layout->setSpacing(4);
        layout->addWidget(new TarveskMark(markSize, this), 0, Qt::AlignHCenter);
        // The layout adds its own spacing of 4 before the first destination, so 12 more makes a
        // gap of 16 below the mark.
        layout->addSpacing(16 - layout->spacing());
    } else {
        setObjectName(QStringLiteral("BottomNavigationBar"));
        setFixedHeight(barHeight);
        layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(0);
    }
    for (int i = 0; i < tabs.size(); ++i) {
        const AppTab& tab = tabs[i];
        auto* destination = new NavigationDestination(tab.icon, tab.selectedIcon, tab.label, this);
        destination->setObjectName(QStringLiteral("Destination_") + tab.id);
        if (kind == Kind::rail) {
            // As wide as the rail's minimum of 88, while the bar's buttons share its width through
            // equal stretch.
            destination->setFixedSize(88, 64);
            layout->addWidget(destination, 0, Qt::AlignHCenter);
        } else {
            destination->setMinimumHeight(barHeight);
            destination->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(destination, 1);
        }
        group_->addButton(destination, i);
        destinations_ << destination;
    }
    // Takes up the spare height, keeping the destinations at the top.
    if (kind == Kind::rail) layout->addStretch(1);
    // idClicked reports clicks but not setChecked(), so setSelected() does not call onSelect.
    connect(group_, &QButtonGroup::idClicked, this, [onSelect = std::move(onSelect)](int index) { onSelect(index); });
}

void ShellNavigation::setSelected(int index) {
    if (index >= 0 && index < destinations_.size()) destinations_[index]->setChecked(true);
}

void ShellNavigation::setBadge(int index, int count) {
    if (index >= 0 && index < destinations_.size()) destinations_[index]->setBadge(count);
}

}  // namespace tarvesk
