#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace tarvesk {

// Calls back every 30 seconds while its owner lives, so time-dependent texts stay current.
class Ticking : public QObject {
    Q_OBJECT

public:
    Ticking(QObject* owner, std::function<void()> onTick);

private:
    QTimer timer_;
};

}  // namespace tarvesk
