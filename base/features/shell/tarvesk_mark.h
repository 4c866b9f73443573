#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace tarvesk {

// The brand mark: a plant building with a chimney on a rounded square, painted in the theme's accent
// and page colours, so it follows the light and dark themes.
class TarveskMark : public QWidget {
    Q_OBJECT

public:
    explicit TarveskMark(int size, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Draws the mark once per colour pair and size; a theme change draws it anew.
    class MarkPainter {
    public:
        const QPixmap& picture(const QColor& background, const QColor& figure, int size, qreal ratio);

    private:
        QColor background_;
        QColor figure_;
        int size_ = 0;
        qreal ratio_ = 0;
        QPixmap cached_;
    };

    int size_;
    MarkPainter painter_;
};

}  // namespace tarvesk
