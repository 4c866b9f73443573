#pragma once

// One step of a screen benchmark timed as a user sees it, the scrolling list a step scrolls and the texts
// it shows in view.

#include "tests/support/stall_meter.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>

#include <functional>

namespace tarvesk::bench {

struct Step {
    double ms = 0;
    double stall = 0;  // the longest the UI thread went without running its event loop
};

// From the action to done (or 30 s) and, given a window, that window drawn; the stall is the longest gap
// of the loop in it.
inline Step timeStep(QWidget* drawn, const std::function<void()>& action, const std::function<bool()>& done) {
    test::StallMeter stalls;
    QElapsedTimer took;
    took.start();
    action();
    while (!done() && took.elapsed() < 30'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (drawn) {
        drawn->repaint();
        QCoreApplication::processEvents();
    }
    const double ms = double(took.nsecsElapsed()) / 1e6;
    stalls.stop();
    return {ms, stalls.longestMs()};
}

// The screen's scrolling list: the shown scroll area under it that scrolls furthest.
inline QAbstractScrollArea* scrollerOf(QWidget* screen) {
    QAbstractScrollArea* best = nullptr;
    for (QAbstractScrollArea* area : screen->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        if (!best || area->verticalScrollBar()->maximum() > best->verticalScrollBar()->maximum()) best = area;
    }
    return best;
}

// A label with this text shown inside the list's view.
inline bool textInView(QWidget* screen, const QString& text) {
    QAbstractScrollArea* area = scrollerOf(screen);
    if (!area) return false;
    const QRect view = area->viewport()->rect();
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->text() != text || !label->isVisible()) continue;
        const QRect at(label->mapTo(area->viewport(), QPoint(0, 0)), label->size());
        if (at.intersects(view)) return true;
    }
    return false;
}

}  // namespace tarvesk::bench
