#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace tarvesk {

// The rows of app_settings as key -> value text (JSON); a null value is allowed.
using SettingRows = QMap<QString, std::optional<QString>>;

// The plant's shared settings, typed and validated. A default-constructed value holds the defaults
// used wherever settings are not loaded.
struct AppSettings {
    int weekStartDay = 5;  // 1 Monday .. 7 Sunday
    int productionDayStartHour = 7;
    int boilingAlertMinutes = 15;
    int pressurizingAlertMinutes = 20;
    int dryingAlarmMinutesBefore = 15;
    int nearlyDoneMinutes = 15;
    int plannedHoursPerDay = 16;
    double truckTons = 8.5;
    qint64 lastBackupAt = 0;  // ms since the epoch
    QString minAppVersionAdmin;
    QString minAppVersionStaff;
    int schemaVersion = 0;

    static AppSettings defaults() { return {}; }

    // Never fails: a missing, unreadable or out-of-range value gives that setting's default.
    static AppSettings fromRows(const SettingRows& rows);

    // "monday" for 1 .. "sunday" for 7; "" for any other number.
    static QString weekdayName(int number);

    bool operator==(const AppSettings&) const = default;
};

}  // namespace tarvesk
