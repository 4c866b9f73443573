#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tarvesk {

// Gives a widget a second action besides its tap: holding it pressed for half a second without moving
// away, or a secondary (right) click, or the context-menu key, runs the action. A press that turned
// into a long press does not end in a click as well. Owned by the widget.
class LongPress : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds holdTime{500};

    // The action gets the point, in the widget's coordinates, where it was asked for.
    static LongPress* attach(QWidget* target, std::function<void(QPoint)> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LongPress(QWidget* target, std::function<void(QPoint)> action);
    void fire();

    QPointer<QWidget> target_;
    std::function<void(QPoint)> action_;
    QTimer timer_;
    QPoint pressedAt_;
    bool fired_ = false;
};

}  // namespace tarvesk
