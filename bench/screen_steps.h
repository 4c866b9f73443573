#pragma once

// Finding and tapping a screen's parts as a user does, for the benchmarks that walk a flow. A benchmark
// that includes it includes <QTest> itself, which links Qt's test library to it.

#include "tests/support/async.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace tarvesk::bench {

// The shown widget of that object name, in any shown window; null when there is none.
inline QWidget* shown(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name) return top;
        for (QWidget* child : top->findChildren<QWidget*>(name))
            if (child->isVisible()) return child;
    }
    return nullptr;
}

// The shown widget of that name once it is there; a step of the flow that never shows ends the run.
inline QWidget* waitFor(const QString& name, int ms = 120000) {
    QWidget* found = nullptr;
    test::spinUntil([&] { return (found = shown(name)) != nullptr; }, ms);
    if (found == nullptr) {
        std::fprintf(stderr, "%s did not show\n", qPrintable(name));
        std::exit(1);
    }
    return found;
}

inline void tap(QWidget* widget) {
    if (widget == nullptr) {
        std::fprintf(stderr, "a step of the flow did not show\n");
        std::exit(1);
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

}  // namespace tarvesk::bench
