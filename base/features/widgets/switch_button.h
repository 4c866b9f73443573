#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace tarvesk {

// An on/off switch: a rounded track with a thumb that slides to the end side when on (the left, right
// to left). On is the primary colour; off is the track colour with a border. It is a checkable button:
// toggled() follows every change, clicked(bool) only the user's.
class SwitchButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Where the thumb stands, 0 (off) to 1 (on); moves over 150 ms after a change.
    qreal thumbPosition() const { return position_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void slideTo(bool on);

    qreal position_ = 0;
    QVariantAnimation slide_;
};

}  // namespace tarvesk
