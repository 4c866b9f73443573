#pragma once

#include "base/core/notifications/notification_service.h"
#include "base/core/state/provider_scope.h"
#include "base/core/models/app_settings.h"

#include <qcoro/qcorotask.h>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tarvesk {

class ProviderContainer;

// What the alarms need from the device, checked through the notification service: each prerequisite
// with its state and a way to its setting, and a test alarm. A device that cannot ring alarms gets one
// paragraph saying so. Checked on opening, after each button and on every return to the foreground.
class AlarmSetupScreen : public QWidget {
    Q_OBJECT

public:
    explicit AlarmSetupScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QCoro::Task<void> check();
    // Runs the service call guarded under its key (a failure reaches the message bar), then checks again.
    QCoro::Task<void> then(QString key, std::function<QCoro::Task<void>(NotificationService&)> call);
    QCoro::Task<void> test();
    void rebuild();

    ProviderScope scope_;
    std::optional<AlarmReadiness> readiness_;
    AppSettings settings_;
    QVBoxLayout* list_;
    QWidget* body_ = nullptr;
};

}  // namespace tarvesk
