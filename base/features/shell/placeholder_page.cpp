/*
 * Stacks an app bar over empty space; the parent must sit below an anchored widget, because
 * shellBarActions() searches the bar's ancestors.
 */
#include "base/features/shell/placeholder_page.h"

#include "base/features/shell/shell_bar_actions.h"
#include "base/features/widgets/app_bar.h"

#include <QVBoxLayout>

namespace tarvesk {

PlaceholderPage::PlaceholderPage(const QString& label, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Page"));
    // A plain QWidget subclass needs this to paint its style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(label, this);
    bar->addActions(shellBarActions(bar));
    column->addWidget(bar);
    column->addStretch(1);
}

}  // namespace tarvesk
