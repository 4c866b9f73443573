#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tarvesk {

// One device's row of device_status as the dashboard shows it.
struct DeviceReport {
    QString displayName{};  // empty when the user has no public profile
    QString flavor{};
    QString version{};
    std::optional<qint64> lastSyncedAt{};  // epoch ms; none when the device never synced

    bool operator==(const DeviceReport&) const = default;
};

}  // namespace tarvesk
