#include "base/features/widgets/page_stack.h"

namespace tarvesk {

PageStack::PageStack(QWidget* root, QWidget* parent)
    : QStackedWidget(parent) {
    setObjectName(QStringLiteral("PageStack"));
    addWidget(root);
}

PageStack* PageStack::of(const QWidget* context) {
    for (QWidget* widget = context != nullptr ? context->parentWidget() : nullptr; widget != nullptr;
         widget = widget->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(widget)) return stack;
    }
    return nullptr;
}

void PageStack::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
}

void PageStack::pop() {
    if (count() <= 1) return;
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
}

}  // namespace tarvesk
