#pragma once

#include <QStackedWidget>

namespace tarvesk {

// A navigation stack of full pages over a root page: push shows a page above, pop returns to the one
// below. The stack owns its pages.
class PageStack : public QStackedWidget {
    Q_OBJECT

public:
    explicit PageStack(QWidget* root, QWidget* parent = nullptr);

    // The nearest stack above the context, or none.
    static PageStack* of(const QWidget* context);

    void push(QWidget* page);
    // Removes and deletes the top page; the root page stays.
    void pop();
    int depth() const { return count(); }
};

}  // namespace tarvesk
