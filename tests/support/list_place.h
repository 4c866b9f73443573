#pragma once

// Where a list stands for the person using it: how far it is scrolled, and which row lies under a point
// of its viewport. A write that changes one row must leave both as they were, or the next tap at the
// same place lands on another row.

#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QPoint>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace tarvesk::test {

struct ListPlace {
    int scroll = 0;
    // The widgets under the point, innermost first, each by its name and its own properties (the ids a
    // row carries); for an item view, the row and its text.
    QString rowUnder;
};

inline QString describe(const QWidget* widget) {
    QString text = widget->objectName();
    for (const QByteArray& name : widget->dynamicPropertyNames()) {
        if (name.startsWith("_q_")) continue;
        text += QLatin1Char(' ') + QString::fromLatin1(name) + QLatin1Char('=') + widget->property(name).toString();
    }
    return text;
}

// The place of the scroll area, with the row under point (in its viewport's coordinates).
inline ListPlace placeOf(const QAbstractScrollArea* area, QPoint point) {
    ListPlace place{.scroll = area->verticalScrollBar()->value(), .rowUnder = {}};
    if (const auto* view = qobject_cast<const QAbstractItemView*>(area)) {
        const QModelIndex index = view->indexAt(point);
        if (index.isValid()) place.rowUnder = QString::number(index.row()) + QLatin1Char(' ') + index.data().toString();
        return place;
    }
    QStringList path;
    for (const QWidget* widget = area->viewport()->childAt(point); widget && widget != area->viewport();
         widget = widget->parentWidget()) {
        path << describe(widget);
    }
    place.rowUnder = path.join(QStringLiteral(" / "));
    return place;
}

// Runs write, waits until written() holds and the list has settled, and expects the scroll position and
// the row under point unchanged. The list must be scrolled away from its top first, so a jump shows.
inline void expectKeepsPlace(const QAbstractScrollArea* area, QPoint point, const std::function<void()>& write,
                             const std::function<bool()>& written, const std::string& what) {
    const ListPlace before = placeOf(area, point);
    ASSERT_GT(before.scroll, 0) << what << ": scroll the list first";
    ASSERT_FALSE(before.rowUnder.isEmpty()) << what << ": no row under the point";
    const QPointer<QWidget> under = area->viewport()->childAt(point);
    write();
    ASSERT_TRUE(spinUntil(written, 10000)) << what << ": the write never landed";
    // A list that remakes the written row shows it once the widget there is another; one that updates
    // it in place keeps it, and gets the time to settle.
    spinUntil([&] { return under.isNull() || area->viewport()->childAt(point) != under.data(); }, 2000);
    spin(100);
    const ListPlace after = placeOf(area, point);
    EXPECT_EQ(after.scroll, before.scroll) << what;
    EXPECT_EQ(after.rowUnder, before.rowUnder) << what;
}

}  // namespace tarvesk::test
