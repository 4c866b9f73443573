/*
 * Takes its size from the content widget, asking for the content's full height, and asks for
 * nothing while no content is set.
 */
#include "base/features/widgets/fit_scroll_area.h"

namespace tarvesk {

FitScrollArea::FitScrollArea(QWidget* parent)
    : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

int FitScrollArea::heightForWidth(int width) const {
    const QWidget* content = widget();
    if (content == nullptr) return 0;
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
}

QSize FitScrollArea::sizeHint() const {
    const QWidget* content = widget();
    if (content == nullptr) return {0, 0};
    // The height is taken at the content's preferred width, so text that wraps counts its lines
    // there.
    const int width = content->sizeHint().width();
    return {width, heightForWidth(width)};
}

}  // namespace tarvesk
