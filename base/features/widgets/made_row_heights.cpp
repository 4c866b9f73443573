/*
 * Tags made rows with their key, shape and room, then measures them in one pass on a later turn of
 * the event loop and tells the view if a height changed.
 */
#include "base/features/widgets/made_row_heights.h"

#include "base/features/widgets/visible_rows_view.h"

#include <QTimer>

namespace tarvesk {

namespace {
const char* const kKey = "rowKey";
const char* const kShape = "rowShape";
const char* const kRoom = "rowRoom";
}  // namespace

void MadeRowHeights::made(QWidget* row, const QString& key, const QString& shape, int room) {
    row->setProperty(kKey, key);
    row->setProperty(kShape, shape);
    row->setProperty(kRoom, room);
    measureSoon();
}

void MadeRowHeights::measureSoon() {
    // Rows made before the pass runs share it.
    if (measuring_ || !view_) return;
    measuring_ = true;
    QTimer::singleShot(0, view_, [this] { measure(); });
}

void MadeRowHeights::measure() {
    measuring_ = false;
    const int width = view_->viewport()->width();
    bool changed = false;
    for (QWidget* made : view_->madeWidgets()) {
        const int content = rowHeightAt(made, width) - made->property(kRoom).toInt();
        // note() stands before the || because it must run for each row, even after one has
        // changed.
        changed = heights_.note(made->property(kKey).toString(), made->property(kShape).toString(), width, content) ||
                  changed;
    }
    if (changed) view_->heightsChanged();
}

}  // namespace tarvesk
