/*
 * Turns rows of key and text into typed settings. The readers all get their value through
 * settingValue, which decodes the text as JSON; they then convert it, and the numeric ones check
 * its range. A reader that ends with nothing usable gives its fallback, or an empty text, so one
 * bad row does not disturb the other settings.
 */
#include "base/core/models/app_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QVariant>

#include <array>
#include <cmath>

namespace tarvesk {

namespace {

// The position plus one is the day number, Monday being 1. Names are looked up in both directions,
// so the order must not change.
constexpr std::array<const char*, 7> weekdayNames{"monday", "tuesday",  "wednesday", "thursday",
                                                  "friday", "saturday", "sunday"};

// Both limits are allowed values. The fallback itself is not checked against them.
struct IntegerBounds {
    qint64 fallback;
    qint64 min;
    qint64 max;
};

// Where a key names no bounds.
constexpr qint64 defaultMax = 1073741824;

// The row's value: none for a missing key or a null value; the decoded JSON, or the text itself
// when it is not JSON.
std::optional<QJsonValue> settingValue(const SettingRows& rows, const char* key) {
    const auto it = rows.constFind(QLatin1String(key));
    if (it == rows.cend() || !it->has_value()) return std::nullopt;
    const QString& text = **it;
    // QJsonDocument takes only arrays and objects; wrap the text to decode a bare value.
    QJsonParseError error{};
    // The text 7 becomes [7] and decodes to a number; a bare monday does not parse and is kept as
    // text. The size check keeps 1,2 as text, since it would decode to two values, and likewise an
    // empty text, which would decode to none.
    const QJsonDocument doc = QJsonDocument::fromJson((u'[' + text + u']').toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1) {
        return doc.array().first();
    }
    return QJsonValue(text);
}

// Takes a JSON number or a string holding one. The number 7.9 is cut to 7, but the string "7.9"
// gives none, as only whole decimal digits are read from text.
std::optional<qint64> integerOf(const QJsonValue& value) {
    if (value.isDouble()) {
        const QVariant number = value.toVariant();
        // A number held as an integer is taken as it is, since a detour through double could lose
        // digits of large values.
        if (number.typeId() == QMetaType::LongLong) return number.toLongLong();
        const double whole = std::trunc(value.toDouble());
        // Outside +-2^62 nothing can be in range; this also keeps the conversion defined.
        if (!std::isfinite(whole) || std::abs(whole) > 4.6e18) return std::nullopt;
        return static_cast<qint64>(whole);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok) return number;
    }
    return std::nullopt;
}

// A value outside the bounds is not moved to the nearest limit: 700 with bounds 1 to 600 and
// fallback 15 gives 15.
qint64 integerSetting(const SettingRows& rows, const char* key, IntegerBounds bounds) {
    const std::optional<QJsonValue> value = settingValue(rows, key);
    const std::optional<qint64> number = value ? integerOf(*value) : std::nullopt;
    if (!number || *number < bounds.min || *number > bounds.max) return bounds.fallback;
    return *number;
}

// The cast loses nothing as long as the bounds and the fallback fit an int; the largest limit
// passed below is defaultMax.
int smallIntegerSetting(const SettingRows& rows, const char* key, IntegerBounds bounds) {
    return static_cast<int>(integerSetting(rows, key, bounds));
}

double realSetting(const SettingRows& rows, const char* key, double fallback, double min, double max) {
    const std::optional<QJsonValue> value = settingValue(rows, key);
    std::optional<double> number;
    if (value && value->isDouble()) {
        number = value->toDouble();
    } else if (value && value->isString()) {
        bool ok = false;
        // This conversion also accepts "nan" and "inf"; the range test below turns both away.
        const double parsed = value->toString().trimmed().toDouble(&ok);
        if (ok) number = parsed;
    }
    // Written so that NaN falls back too.
    if (!number || !(*number >= min && *number <= max)) return fallback;
    return *number;
}

// A text trimmed, a number as its decimal text, anything else "".
QString textSetting(const SettingRows& rows, const char* key) {
    const std::optional<QJsonValue> value = settingValue(rows, key);
    if (!value) return {};
    if (value->isString()) return value->toString().trimmed();
    if (value->isDouble()) {
        const QVariant number = value->toVariant();
        // Whole numbers are printed from the integer, so large ones do not turn into exponent
        // form.
        if (number.typeId() == QMetaType::LongLong) return QString::number(number.toLongLong());
        // The shortest digits that read back as the same double: a version stored as the bare
        // number 1.2 gives "1.2".
        return QString::number(value->toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return {};
}

// Case does not matter: "Friday" is found at position 4 and gives 5. A missing row reads as an
// empty text and a stored number as its digits, so neither matches a name and both give the
// fallback.
int weekdaySetting(const SettingRows& rows, const char* key, int fallback) {
    const QString name = textSetting(rows, key).toLower();
    for (std::size_t i = 0; i < weekdayNames.size(); ++i) {
        if (name == QLatin1String(weekdayNames[i])) return static_cast<int>(i) + 1;
    }
    return fallback;
}

}  // namespace

AppSettings AppSettings::fromRows(const SettingRows& rows) {
    // The fallbacks come from a default-constructed value, so the defaults stand only in the
    // struct's declaration.
    const AppSettings d;
    // This is 2^53, up to which a double holds whole numbers exactly. Milliseconds since the epoch
    // do not fit an int, so last_backup_at is read with integerSetting and not the small variant.
    constexpr qint64 maxEpochMs = 9007199254740992;
    return AppSettings{
        .weekStartDay = weekdaySetting(rows, "week_start_day", d.weekStartDay),
        .productionDayStartHour =
            smallIntegerSetting(rows, "production_day_start_hour", {d.productionDayStartHour, 0, 23}),
        .boilingAlertMinutes = smallIntegerSetting(rows, "boiling_alert_minutes", {d.boilingAlertMinutes, 1, 600}),
        .pressurizingAlertMinutes =
            smallIntegerSetting(rows, "pressurizing_alert_minutes", {d.pressurizingAlertMinutes, 1, 600}),
        .dryingAlarmMinutesBefore =
            smallIntegerSetting(rows, "drying_alarm_minutes_before", {d.dryingAlarmMinutesBefore, 1, 600}),
        .nearlyDoneMinutes = smallIntegerSetting(rows, "nearly_done_minutes", {d.nearlyDoneMinutes, 1, 600}),
        .plannedHoursPerDay = smallIntegerSetting(rows, "planned_hours_per_day", {d.plannedHoursPerDay, 1, 24}),
        .truckTons = realSetting(rows, "truck_tons", d.truckTons, 0.5, 100.0),
        .lastBackupAt = integerSetting(rows, "last_backup_at", {d.lastBackupAt, 0, maxEpochMs}),
        .minAppVersionAdmin = textSetting(rows, "min_app_version_admin"),
        .minAppVersionStaff = textSetting(rows, "min_app_version_staff"),
        .schemaVersion = smallIntegerSetting(rows, "schema_version", {d.schemaVersion, 0, defaultMax}),
    };
}

QString AppSettings::weekdayName(int number) {
    // Checked before the subtraction, because 0 would turn into a huge unsigned index.
    if (number < 1 || number > static_cast<int>(weekdayNames.size())) return {};
    return QLatin1String(weekdayNames[static_cast<std::size_t>(number - 1)]);
}

}  // namespace tarvesk
