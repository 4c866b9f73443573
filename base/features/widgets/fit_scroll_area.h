#pragma once

#include <QScrollArea>

namespace tarvesk {

// A scroll area as tall as its content wants (Qt caps a scroll area's hint at a few dozen lines); the
// dialog's own limit then decides when it scrolls. Its content stays resizable to its width.
class FitScrollArea : public QScrollArea {
public:
    explicit FitScrollArea(QWidget* parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
};

}  // namespace tarvesk
