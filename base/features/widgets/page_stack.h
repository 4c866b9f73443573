#pragma once

#include <QStackedWidget>

namespace tarvesk {

// A navigation stack of full pages over a root page: push shows a page above, pop returns to the one
// below. The stack owns its pages. Every pushed page gets its app bar's back button, and Escape, Alt+Left
// and the mouse's back button that reach the stack pop it (a dialog open over the window takes them).
class PageStack : public QStackedWidget {
    Q_OBJECT

public:
    explicit PageStack(QWidget* root, QWidget* parent = nullptr);

    // The stack the context is, or the nearest one above it; none without one.
    static PageStack* of(const QWidget* context);

    void push(QWidget* page);
    // Removes and deletes the top page; the root page stays.
    void pop();
    int depth() const { return count(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Pops when a page is above the root and no dialog stands over the window.
    bool goBack();
};

}  // namespace tarvesk
