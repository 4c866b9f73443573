/*
 * Lays out a screen's top bar in one horizontal row: title, stretch, then actions. The stretch
 * pushes whatever addAction appends to the far end, in the order of the calls. The back button is
 * added on request, in front of the title.
 */
#include "base/features/widgets/app_bar.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/page_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tarvesk {

AppBar::AppBar(const QString& title, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("AppBar"));
    setFixedHeight(64);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 0, 16, 1);
    row_->setSpacing(8);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("AppBarTitle"));
    row_->addWidget(title_, 0, Qt::AlignVCenter);
    row_->addStretch(1);
}

void AppBar::showBackButton() {
    // The object name marks the button as already made, so renaming it in one place only would let
    // a second one in.
    if (findChild<QToolButton*>(QStringLiteral("BackButton"), Qt::FindDirectChildrenOnly) != nullptr) return;
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("BackButton"));
    back->setProperty("variant", QStringLiteral("icon"));
    back->setIcon(AppIcons::icon(AppIcon::back, SignalColors::of(this).ink));
    back->setIconSize(QSize(24, 24));
    back->setCursor(Qt::PointingHandCursor);
    // Looks the stack up at click time, so the bar may be placed in one later; outside a stack the
    // click does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this)) stack->pop();
    });
    row_->insertWidget(0, back, 0, Qt::AlignVCenter);
    row_->setContentsMargins(8, 0, 8, 1);
}

void AppBar::addAction(QWidget* action) {
    action->setParent(this);
    row_->addWidget(action, 0, Qt::AlignVCenter);
}

void AppBar::addActions(const QList<QWidget*>& actions) {
    for (QWidget* action : actions) addAction(action);
}

QString AppBar::title() const { return title_->text(); }

}  // namespace tarvesk
