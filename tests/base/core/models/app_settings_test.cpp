/*
 * Checks how rows of keys and stored texts become an AppSettings value. Each stored text is read
 * as JSON first, and some keys also accept plain text that is not JSON. A value that is missing,
 * of the wrong kind or out of bounds gives that key's default and leaves the other fields alone.
 * Most rows run through parameterized tests that pass a single key to fromRows and compare a
 * single field, and the remaining tests cover whole sets of rows and the weekday names.
 */
#include "base/core/models/app_settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvesk {
namespace {

TEST(AppSettingsTest, NoRowsGiveEveryDefault) {
    // These numbers are the fallbacks that the rows further down expect, so changing a default
    // means changing those rows too.
    const AppSettings s = AppSettings::fromRows({});
    EXPECT_EQ(s.weekStartDay, 5);
    EXPECT_EQ(s.productionDayStartHour, 7);
    EXPECT_EQ(s.boilingAlertMinutes, 15);
    EXPECT_EQ(s.pressurizingAlertMinutes, 20);
    EXPECT_EQ(s.dryingAlarmMinutesBefore, 15);
    EXPECT_EQ(s.nearlyDoneMinutes, 15);
    EXPECT_EQ(s.plannedHoursPerDay, 16);
    EXPECT_DOUBLE_EQ(s.truckTons, 8.5);
    EXPECT_EQ(s.lastBackupAt, 0);
    EXPECT_EQ(s.minAppVersionAdmin, QString());
    EXPECT_EQ(s.minAppVersionStaff, QString());
    EXPECT_EQ(s.schemaVersion, 0);
    // Compares every field at once, which ties defaults() to the values listed above.
    EXPECT_EQ(s, AppSettings::defaults());
}

TEST(AppSettingsTest, EveryKeyIsReadIntoItsOwnField) {
    // Every value differs from its default, so a key that is not read shows up. The minute
    // settings also differ from one another, which reveals two keys that were swapped. Texts carry
    // inner quotes because the stored form is JSON.
    const AppSettings s = AppSettings::fromRows({
        {"week_start_day", "\"monday\""},
        {"production_day_start_hour", "0"},
        {"boiling_alert_minutes", "1"},
        {"pressurizing_alert_minutes", "2"},
        {"drying_alarm_minutes_before", "3"},
        {"nearly_done_minutes", "600"},
        {"planned_hours_per_day", "24"},
        {"truck_tons", "100"},
        {"last_backup_at", "1767225600000"},
        {"min_app_version_admin", "\"1.2.0\""},
        {"min_app_version_staff", "\"1.1.0\""},
        {"schema_version", "12"},
    });
    EXPECT_EQ(s.weekStartDay, 1);
    EXPECT_EQ(s.productionDayStartHour, 0);
    EXPECT_EQ(s.boilingAlertMinutes, 1);
    EXPECT_EQ(s.pressurizingAlertMinutes, 2);
    EXPECT_EQ(s.dryingAlarmMinutesBefore, 3);
    EXPECT_EQ(s.nearlyDoneMinutes, 600);
    EXPECT_EQ(s.plannedHoursPerDay, 24);
    EXPECT_DOUBLE_EQ(s.truckTons, 100.0);
    EXPECT_EQ(s.lastBackupAt, 1767225600000);
    EXPECT_EQ(s.minAppVersionAdmin, "1.2.0");
    EXPECT_EQ(s.minAppVersionStaff, "1.1.0");
    EXPECT_EQ(s.schemaVersion, 12);
}

// One stored value of one key and the value it reads as.
struct IntegerCase {
    const char* key;
    // No value stands for a stored null, which is different from the JSON text "null".
    std::optional<QString> stored;
    qint64 expected;
};

// Lets one table test fields of different integer widths by widening each to qint64.
qint64 integerField(const AppSettings& s, const QString& key) {
    const QMap<QString, std::function<qint64(const AppSettings&)>> fields{
        {"production_day_start_hour", [](const AppSettings& a) { return a.productionDayStartHour; }},
        {"boiling_alert_minutes", [](const AppSettings& a) { return a.boilingAlertMinutes; }},
        {"pressurizing_alert_minutes", [](const AppSettings& a) { return a.pressurizingAlertMinutes; }},
        {"drying_alarm_minutes_before", [](const AppSettings& a) { return a.dryingAlarmMinutesBefore; }},
        {"nearly_done_minutes", [](const AppSettings& a) { return a.nearlyDoneMinutes; }},
        {"planned_hours_per_day", [](const AppSettings& a) { return a.plannedHoursPerDay; }},
        {"last_backup_at", [](const AppSettings& a) { return a.lastBackupAt; }},
        {"schema_version", [](const AppSettings& a) { return a.schemaVersion; }},
    };
    // A key absent from the map yields an empty function, and calling that throws
    // std::bad_function_call. A new key in the rows needs an entry above.
    return fields.value(key)(s);
}

class IntegerSettingTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerSettingTest, ReadsOrFallsBack) {
    const IntegerCase& c = GetParam();
    // With a single row, the other settings stay at their defaults.
    const AppSettings s = AppSettings::fromRows({{c.key, c.stored}});
    // Prints a stored null as <null>, so that it cannot be mistaken for the text "null" in a
    // failure message.
    EXPECT_EQ(integerField(s, c.key), c.expected)
        << c.key << " stored as " << c.stored.value_or("<null>").toStdString();
}

// A JSON number is cut to its whole part, so 6.9 reads as 6, but a quoted "6.5" is refused because
// a text must be a whole decimal number. Out-of-bounds values fall back to the default and are not
// clamped: hour 24 gives 7, not 23. The upper bounds are 2^53 for last_backup_at and 2^30 for
// schema_version. As a double, 9007199254740993 would round to 9007199254740992 and pass, so the
// bound has to be checked on the exact integer.
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerSettingTest,
    testing::Values(
        // JSON numbers and texts that hold numbers
        IntegerCase{"production_day_start_hour", "6", 6}, IntegerCase{"production_day_start_hour", "\"6\"", 6},
        IntegerCase{"production_day_start_hour", "\" 6 \"", 6}, IntegerCase{"production_day_start_hour", "6.9", 6},
        IntegerCase{"production_day_start_hour", "6e0", 6},
        IntegerCase{"production_day_start_hour", "007", 7},  // not JSON: the text parses
        // bounds include both ends
        IntegerCase{"production_day_start_hour", "0", 0}, IntegerCase{"production_day_start_hour", "23", 23},
        IntegerCase{"production_day_start_hour", "24", 7}, IntegerCase{"production_day_start_hour", "-1", 7},
        IntegerCase{"boiling_alert_minutes", "0", 15}, IntegerCase{"boiling_alert_minutes", "601", 15},
        IntegerCase{"pressurizing_alert_minutes", "600", 600}, IntegerCase{"pressurizing_alert_minutes", "0.5", 20},
        IntegerCase{"planned_hours_per_day", "25", 16},
        IntegerCase{"last_backup_at", "9007199254740992", 9007199254740992},
        IntegerCase{"last_backup_at", "9007199254740993", 0}, IntegerCase{"last_backup_at", "\"9007199254740993\"", 0},
        IntegerCase{"last_backup_at", "1e300", 0}, IntegerCase{"last_backup_at", "-5", 0},
        IntegerCase{"schema_version", "1073741824", 1073741824}, IntegerCase{"schema_version", "1073741825", 0},
        // junk: wrong JSON type, malformed JSON, a text that is no decimal integer, null
        IntegerCase{"boiling_alert_minutes", "30 min", 15}, IntegerCase{"boiling_alert_minutes", "\"30 min\"", 15},
        IntegerCase{"boiling_alert_minutes", "\"6.5\"", 15}, IntegerCase{"boiling_alert_minutes", "\"0x1E\"", 15},
        IntegerCase{"boiling_alert_minutes", "true", 15}, IntegerCase{"boiling_alert_minutes", "null", 15},
        IntegerCase{"boiling_alert_minutes", "[30]", 15}, IntegerCase{"boiling_alert_minutes", "{\"v\": 30}", 15},
        IntegerCase{"boiling_alert_minutes", "30, 40", 15}, IntegerCase{"boiling_alert_minutes", "", 15},
        IntegerCase{"boiling_alert_minutes", std::nullopt, 15}, IntegerCase{"nearly_done_minutes", "{", 15},
        IntegerCase{"drying_alarm_minutes_before", "[", 15}));

struct TonsCase {
    std::optional<QString> stored;
    double expected;
};

class TruckTonsTest : public testing::TestWithParam<TonsCase> {};

TEST_P(TruckTonsTest, ReadsOrFallsBack) {
    const AppSettings s = AppSettings::fromRows({{"truck_tons", GetParam().stored}});
    EXPECT_DOUBLE_EQ(s.truckTons, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, TruckTonsTest,
                         testing::Values(TonsCase{"12", 12.0}, TonsCase{"12.75", 12.75}, TonsCase{"\"9.25\"", 9.25},
                                         TonsCase{"0.5", 0.5}, TonsCase{"100", 100.0}, TonsCase{"0.4", 8.5},
                                         TonsCase{"100.01", 8.5}, TonsCase{"\"nan\"", 8.5}, TonsCase{"\"inf\"", 8.5},
                                         TonsCase{"\"heavy\"", 8.5}, TonsCase{"false", 8.5}, TonsCase{"12,5", 8.5},
                                         TonsCase{std::nullopt, 8.5}));

struct TextCase {
    const char* key;
    std::optional<QString> stored;
    QString expected;
};

class TextSettingTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextSettingTest, ReadsOrFallsBack) {
    const TextCase& c = GetParam();
    const AppSettings s = AppSettings::fromRows({{c.key, c.stored}});
    // Any key other than the admin one is checked against the staff field, so a row for a third
    // text setting would need its own branch.
    const QString actual = QString(c.key) == "min_app_version_admin" ? s.minAppVersionAdmin : s.minAppVersionStaff;
    EXPECT_EQ(actual, c.expected);
}

// A version may be stored as a bare number, so 2 and 2.5 are kept as text. 1.4.2 is not valid JSON
// and is taken as written. Quoted text loses its outer spaces. Booleans, arrays and nulls give the
// default, and the expected "" also equals a null QString.
INSTANTIATE_TEST_SUITE_P(Values, TextSettingTest,
                         testing::Values(TextCase{"min_app_version_staff", "2", "2"},
                                         TextCase{"min_app_version_staff", "2.5", "2.5"},
                                         TextCase{"min_app_version_staff", "\" 1.4.2 \"", "1.4.2"},
                                         TextCase{"min_app_version_staff", "1.4.2", "1.4.2"},  // not JSON
                                         TextCase{"min_app_version_staff", "true", ""},
                                         TextCase{"min_app_version_staff", "[\"1.0\"]", ""},
                                         TextCase{"min_app_version_staff", std::nullopt, ""},
                                         TextCase{"min_app_version_admin", "\"3.0.0\"", "3.0.0"},
                                         TextCase{"min_app_version_admin", "null", ""}));

struct WeekdayCase {
    std::optional<QString> stored;
    int expected;
};

class WeekStartDayTest : public testing::TestWithParam<WeekdayCase> {};

TEST_P(WeekStartDayTest, ReadsOrFallsBack) {
    const AppSettings s = AppSettings::fromRows({{"week_start_day", GetParam().stored}});
    EXPECT_EQ(s.weekStartDay, GetParam().expected);
}

// Names match in any letter case and after trimming, with or without JSON quotes. A bare 1 is not
// read as Monday: only names count, so it gives the default Friday, 5.
INSTANTIATE_TEST_SUITE_P(Values, WeekStartDayTest,
                         testing::Values(WeekdayCase{"\"monday\"", 1}, WeekdayCase{"\"tuesday\"", 2},
                                         WeekdayCase{"\"wednesday\"", 3}, WeekdayCase{"\"thursday\"", 4},
                                         WeekdayCase{"\"friday\"", 5}, WeekdayCase{"\"saturday\"", 6},
                                         WeekdayCase{"\"  Sunday \"", 7}, WeekdayCase{"SATURDAY", 6},
                                         WeekdayCase{"1", 5}, WeekdayCase{"\"funday\"", 5}, WeekdayCase{"true", 5},
                                         WeekdayCase{std::nullopt, 5}));

TEST(AppSettingsTest, OneBadValueLeavesTheOthersAlone) {
    // The broken values sit next to good ones, so an error that ended the whole read would lose
    // the 25 and the 20.
    const AppSettings s = AppSettings::fromRows({
        {"boiling_alert_minutes", "{broken"},
        {"pressurizing_alert_minutes", "25"},
        {"truck_tons", "\"lots\""},
        {"planned_hours_per_day", "20"},
    });
    EXPECT_EQ(s.boilingAlertMinutes, 15);
    EXPECT_EQ(s.pressurizingAlertMinutes, 25);
    EXPECT_DOUBLE_EQ(s.truckTons, 8.5);
    EXPECT_EQ(s.plannedHoursPerDay, 20);
}

TEST(AppSettingsTest, UnknownKeysAreIgnored) {
    // Keys match by exact case: "Week_Start_Day" is not the known key, so its "monday" does not
    // change the first day from 5 to 1.
    EXPECT_EQ(AppSettings::fromRows({{"theme", "\"dark\""}, {"Week_Start_Day", "\"monday\""}}),
              AppSettings::defaults());
}

TEST(AppSettingsTest, WeekdayNames) {
    const QStringList names{"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    // Checks the way back as well: each name, put in quotes as stored JSON, has to read as the
    // number it came from.
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(AppSettings::weekdayName(n), names[n - 1]);
        const QString stored = '"' + AppSettings::weekdayName(n) + '"';
        EXPECT_EQ(AppSettings::fromRows({{"week_start_day", stored}}).weekStartDay, n);
    }
    // Numbers just outside 1 to 7 give an empty name instead of wrapping round to the other end of
    // the week.
    EXPECT_EQ(AppSettings::weekdayName(0), QString());
    EXPECT_EQ(AppSettings::weekdayName(8), QString());
}

}  // namespace
}  // namespace tarvesk
