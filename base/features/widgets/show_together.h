#pragma once

#include <QPointer>
#include <QWidget>

namespace tarvesk {

// While it lives, the widgets made under a shown box appear with the box in one layout of the page.
// Each widget added to a shown parent is otherwise shown on a later turn of its own, and every such show
// lays out every layout up to the window again: a hundred new rows would be a hundred layouts of the
// whole page. The box is hidden meanwhile (nothing is painted in between) and shown again at the end;
// a box that is not shown is left alone.
class ShowTogether {
public:
    explicit ShowTogether(QWidget* box)
        : box_(box != nullptr && box->isVisible() ? box : nullptr) {
        if (box_) box_->hide();
    }
    ~ShowTogether() {
        if (box_) box_->show();
    }
    ShowTogether(const ShowTogether&) = delete;
    ShowTogether& operator=(const ShowTogether&) = delete;

private:
    QPointer<QWidget> box_;
};

}  // namespace tarvesk
