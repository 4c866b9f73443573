#pragma once

#include <QWidget>

class QTimer;

namespace tarvesk {

// An indeterminate progress spinner: a quarter arc turning in the primary colour while shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget* parent = nullptr, int size = 32);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace tarvesk
