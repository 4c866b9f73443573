#pragma once
// Checks that hold on every screen: a pushed page leads back, a dialog's buttons are in the window, a
// message shown in a dialog is where it can be seen. The sweeps run them over every page and dialog.
#include "base/features/widgets/dialog_fit.h"
#include "base/features/widgets/page_stack.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace tarvesk::test {

// The part of the widget that can be seen, in screen coordinates: cut by every scroll area's viewport
// and every ancestor up to its window. Empty when hidden.
inline QRect visiblePart(const QWidget* widget) {
    if (widget == nullptr || !widget->isVisible()) return {};
    QRect part(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    for (const QWidget* above = widget->parentWidget(); above != nullptr; above = above->parentWidget()) {
        part &= QRect(above->mapToGlobal(QPoint(0, 0)), above->size());
        if (above->isWindow()) break;
    }
    return part;
}

// True when all of the widget is seen (nothing scrolled away or cut by its window).
inline bool wholeInView(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() &&
           visiblePart(widget) == QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The visible buttons of a dialog that are not whole inside the room it may stand in (the window it
// belongs to and the screen), nor whole in the dialog's view; by name or text.
inline QStringList buttonsOutside(const QWidget* dialog) {
    const QRect room = DialogFit::hostWindow(dialog->parentWidget() != nullptr ? dialog->parentWidget() : dialog)
                           ->geometry()
                           .intersected(dialog->screen()->availableGeometry());
    QStringList outside;
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->window() != dialog) continue;
        // Buttons of a scrolling list may be scrolled away; the dialog's own are not.
        bool scrolled = false;
        for (const QWidget* above = button->parentWidget(); above != dialog; above = above->parentWidget())
            scrolled = scrolled || qobject_cast<const QAbstractScrollArea*>(above) != nullptr;
        if (scrolled) continue;
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (!room.contains(at) || !wholeInView(button))
            outside << (button->objectName().isEmpty() ? button->text() : button->objectName());
    }
    return outside;
}

// Every dialog shown while it lives is checked just after it is shown, and again by checkShown() once
// its content has loaded: over a window of at least 1024x700 (a laptop's), its buttons lie inside the
// window. The fixtures that open dialogs hold one, so every dialog their tests open is checked.
class DialogFitWatch : public QObject {
public:
    DialogFitWatch() { qApp->installEventFilter(this); }
    ~DialogFitWatch() override { qApp->removeEventFilter(this); }
    DialogFitWatch(const DialogFitWatch&) = delete;
    DialogFitWatch& operator=(const DialogFitWatch&) = delete;

    // Checks the dialogs showing now; yields how many dialogs were checked so far.
    int checkShown() {
        spin(30);  // after content that loads late and the dialog's growing
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget)) check(dialog);
        return static_cast<int>(seen_.size());
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                const QPointer<QDialog> shown(dialog);
                QMetaObject::invokeMethod(this, [this, shown] { check(shown); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void check(QDialog* dialog) {
        if (dialog == nullptr || !dialog->isVisible()) return;
        const QWidget* host = DialogFit::hostWindow(dialog->parentWidget() ? dialog->parentWidget() : dialog);
        if (host == dialog || host->width() < 1024 || host->height() < 700) return;
        if (!seen_.contains(dialog)) seen_ << dialog;
        EXPECT_EQ(buttonsOutside(dialog), QStringList())
            << dialog->objectName().toStdString() << " in a window of " << host->width() << "x" << host->height();
    }

    QList<QPointer<QDialog>> seen_;
};

// The page on top of the stack shows its back button, and Escape sent where the focus is takes the user
// back to the page below.
inline void expectWayBack(PageStack* stack, const QString& page) {
    ASSERT_GT(stack->depth(), 1) << page.toStdString() << " was not pushed";
    QWidget* top = stack->currentWidget();
    QWidget* below = stack->widget(stack->depth() - 2);
    const auto* back = top->findChild<QAbstractButton*>(QStringLiteral("BackButton"));
    ASSERT_NE(back, nullptr) << page.toStdString() << " has no back button";
    EXPECT_TRUE(wholeInView(back)) << page.toStdString() << "'s back button is not seen";
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus != nullptr && top->isAncestorOf(focus) ? focus : top;
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return stack->currentWidget() == below; }))
        << "Escape on " << page.toStdString() << " did not go back";
}

}  // namespace tarvesk::test
