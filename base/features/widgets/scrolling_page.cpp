/*
 * Builds the fixed frame of a screen once and lets its body be swapped later. The content column
 * returned by the first function is what the second one takes, along with the caller's own pointer
 * to the present body.
 */
#include "base/features/widgets/scrolling_page.h"

#include "base/features/widgets/app_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvesk {

ScrollingPage buildScrollingPage(QWidget* screen, const QString& title, bool pushed) {
    screen->setAttribute(Qt::WA_StyledBackground);
    // The screen must not have a layout yet, as a widget takes only one.
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(title, screen);
    if (pushed) bar->showBackButton();
    column->addWidget(bar);
    auto* scroll = new QScrollArea(screen);
    // The page follows the width of the view, which is why no sideways scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("Page"));
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);
    return {bar, scroll, content};
}

QVBoxLayout* replaceBody(QWidget*& body, QVBoxLayout* content, int spacing, int index) {
    if (body) {
        body->hide();
        body->deleteLater();
    }
    body = new QWidget(content->parentWidget());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // The old body is still in the column here, hidden, until its deletion. With it at index 1 and
    // 1 passed, the new one goes in before it and keeps the place once it is gone.
    content->insertWidget(index, body);
    return column;
}

}  // namespace tarvesk
