#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tarvesk {

class FractionBar;

// A progress bar with a pace marker: an 8-pixel bar filled to the done share, and a 2 x 12 stroke at
// the share that should be done by now, reaching 2 pixels above the bar, with its own tool tip.
class PaceBar : public QWidget {
    Q_OBJECT

public:
    explicit PaceBar(QWidget* parent = nullptr);

    void setProgress(double done, const QColor& color, double pace);
    void setMarkerTip(const QString& tip);

    QWidget* marker() const { return marker_; }
    QSize sizeHint() const override { return {200, kHeight}; }

    static constexpr int kHeight = 12;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();

    FractionBar* bar_;
    QWidget* marker_;
    double pace_ = 0;
};

}  // namespace tarvesk
