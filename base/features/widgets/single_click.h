#pragma once

#include <QObject>

class QAbstractButton;

namespace tarvesk {

// Makes a double click on a button one click. Qt turns the second press of a double click into a press
// as well, so a button that was rebuilt under the pointer by the first click (the next phase's button
// in the same place) would run again. Owned by the button.
class SingleClick : public QObject {
    Q_OBJECT

public:
    static SingleClick* attach(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SingleClick(QAbstractButton* button);
};

}  // namespace tarvesk
