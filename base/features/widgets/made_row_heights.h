#pragma once

#include "base/features/widgets/row_height.h"

#include <QPointer>
#include <QString>

namespace tarvesk {

class VisibleRowsView;

// The heights of a list's rows as its made rows measure them, a turn after they are made or the list takes
// a new width: each made row tells its own height, and a row not made yet takes the last of its shape.
// A row's place in the list (its margins) can be left out of what is kept, so that a row of the same shape
// elsewhere is a good guess.
class MadeRowHeights {
public:
    explicit MadeRowHeights(VisibleRowsView* view)
        : view_(view) {}

    // Marks a row's widget just made; its height is measured soon.
    void made(QWidget* row, const QString& key, const QString& shape = {}, int room = 0);
    // Measures the made rows again soon: the list's width changed, or a row's content did.
    void measureSoon();
    // The row's kept height at the width, without its room; the guess when none is kept.
    int heightOf(const QString& key, const QString& shape, int width, int guess) const {
        return heights_.heightOf(key, shape, width, guess);
    }

private:
    void measure();

    QPointer<VisibleRowsView> view_;
    MeasuredHeights heights_;
    bool measuring_ = false;
};

}  // namespace tarvesk
