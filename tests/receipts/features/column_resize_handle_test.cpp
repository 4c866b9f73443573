/*
 * Drives a column resize handle with hand-made mouse events and checks the column width that
 * results. The handle reports drags and fit requests through signals; the test passes each drag on
 * to a ColumnWidths together with the handle's layout direction, which decides whether a move to
 * the left widens the column.
 */
#include "receipts/features/receipts/column_resize_handle.h"
#include "receipts/features/receipts/receipt_columns.h"

#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace tarvesk {
namespace {

void send(QWidget* target, QEvent::Type type, int globalX, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local(6, 10);
    // The local position is the same in every event, so only the global x tells the handle how far
    // the mouse went.
    const QPointF global(globalX, 100);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(ColumnResizeHandle, DraggingInRightToLeftWidensTowardsTheLeft) {
    test::useAppTheme();
    QWidget header;
    header.setLayoutDirection(Qt::RightToLeft);
    auto* handle = new ColumnResizeHandle(&header);
    header.show();
    ColumnWidths widths({130});
    QObject::connect(handle, &ColumnResizeHandle::dragged,
                     [&](int dx) { widths.drag(0, dx, handle->layoutDirection()); });
    int fits = 0;
    QObject::connect(handle, &ColumnResizeHandle::fitRequested, [&] { ++fits; });

    // From x 500 to 470 is 30 to the left, which in a right-to-left layout widens the column from
    // 130 to 160.
    send(handle, QEvent::MouseButtonPress, 500, Qt::LeftButton, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 480, Qt::NoButton, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 470, Qt::NoButton, Qt::LeftButton);
    send(handle, QEvent::MouseButtonRelease, 470, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(widths.width(0), 160);
    // Moves without the button held do nothing.
    send(handle, QEvent::MouseMove, 100, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(widths.width(0), 160);

    send(handle, QEvent::MouseButtonDblClick, 470, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(fits, 1);
    EXPECT_EQ(handle->cursor().shape(), Qt::SplitHCursor);
}

}  // namespace
}  // namespace tarvesk
