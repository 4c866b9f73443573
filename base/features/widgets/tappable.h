#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarvesk {

// Makes a whole widget one tap target (a card, a list row): a press and release inside it, or Space
// and Enter while it has focus, run tapped(); it tracks hover and press so the widget can paint their
// overlay. Off until switched on; owned by the widget.
class Tappable : public QObject {
    Q_OBJECT

public:
    explicit Tappable(QWidget* target);

    void setActive(bool active);
    bool isActive() const { return active_; }
    // The ink overlay to paint over the widget now, transparent when there is none.
    QColor overlay() const;

signals:
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> target_;
    bool active_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
};

}  // namespace tarvesk
