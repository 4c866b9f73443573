#pragma once

#include <QLayout>
#include <QWidget>

namespace tarvesk {

// The height a row's widget takes at that width, laid out as it is now: how the lists made on the kit
// measure a row (often on a hidden ruler row) before it is shown.
inline int rowHeightAt(QWidget* widget, int width) {
    widget->ensurePolished();
    if (QLayout* layout = widget->layout()) layout->activate();
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

}  // namespace tarvesk
