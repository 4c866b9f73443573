/*
 * Stacks an app bar over a list body and floats an optional button above both; the button is
 * outside the layout, so each resize places it again.
 */
#include "base/features/admin/admin_page.h"

#include "base/features/admin/async_list_body.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvesk {

AdminPage::AdminPage(const QString& title, const QString& emptyText, QWidget* parent)
    : QWidget(parent) {
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(title, this);
    // A back button makes sense only when the parent belongs to a page stack that can return.
    if (PageStack::of(parent)) bar->showBackButton();
    column->addWidget(bar);
    // The page colour under the rows, which scroll in the list itself.
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("Page"));
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    body_ = new ListBodyView(emptyText, page);
    pageColumn->addWidget(body_);
    column->addWidget(page, 1);
}

QPushButton* AdminPage::addFloatingButton(const QString& text, AppIcon icon, const QString& objectName) {
    fab_ = Styling::button(text, QStringLiteral("filled"), this);
    fab_->setObjectName(objectName);
    fab_->setIcon(AppIcons::icon(icon, Styling::theme(this).scheme().onPrimary));
    fab_->setMinimumHeight(48);
    SingleClick::attach(fab_);
    // Room under the last row, so the button never covers it.
    body_->setSpaceAfter(72);
    placeFab();
    return fab_;
}

void AdminPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFab();
}

// Resizes can come before a button exists, hence the null test. In a page 400 wide a button 120
// wide goes to 400 - 120 - 16 = 264, or to 16 when the layout runs right to left. Raising it keeps
// it above the list.
void AdminPage::placeFab() {
    if (!fab_) return;
    fab_->adjustSize();
    const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - fab_->width() - 16;
    fab_->move(x, height() - fab_->height() - 16);
    fab_->raise();
}

QWidget* adminNote(const QString& text, QWidget* parent) {
    QLabel* note = Styling::label(text, TextRole::bodySmall, parent);
    note->setObjectName(QStringLiteral("ListNote"));
    Styling::setStyleProperty(note, "tone", QStringLiteral("muted"));
    note->setWordWrap(true);
    return note;
}

}  // namespace tarvesk
