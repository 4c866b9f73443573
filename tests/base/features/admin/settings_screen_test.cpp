/*
 * Checks the settings screen at two levels. The static rules are fed tables of typed text with no
 * window, and the widget tests open the screen, tap a row by its setting key, type into the dialog
 * and confirm. What counts as the result is the text in app_settings, read back through stored(),
 * and then the row's label. Both are polled with spinUntil, so no test depends on the write or the
 * redraw being finished when confirm returns.
 */
#include "base/features/admin/settings_screen.h"

#include "base/features/widgets/list_row.h"
#include "tests/base/features/admin/admin_fixture.h"

#include <QComboBox>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Both ends of the tons range are included: 0.5 and 100 pass, 0.4 and 100.5 do not. The
// Arabic-Indic 100.5 is there to show that the range applies after the digits are converted.
TEST(SettingsRulesTest, TonsMinutesAndVersions) {
    const struct {
        QString text;
        std::optional<double> tons;
    } tons[] = {{u"8,5"_s, 8.5},
                {u"8٫5"_s, 8.5},
                // Arabic-Indic digits are read as the other number fields read them.
                {u"٨٫٥"_s, 8.5},
                {u"٨,٥"_s, 8.5},
                {u"۱۰۰"_s, 100.0},
                {u"١٠٠٫٥"_s, std::nullopt},
                {u"8.5"_s, 8.5},
                {u"0.5"_s, 0.5},
                {u"100"_s, 100.0},
                {u"0.4"_s, std::nullopt},
                {u"100.5"_s, std::nullopt},
                {u"abc"_s, std::nullopt}};
    // Exact comparison of doubles holds here because 0.5, 8.5 and 100 have exact binary forms. A
    // refused text must give nullopt, which equals the nullopt in the table.
    for (const auto& c : tons) EXPECT_EQ(SettingsScreen::tonsOf(c.text), c.tons) << c.text.toStdString();

    // The lower bound of 1 is fixed and the upper one is the caller's: 25 fails against 24, while
    // 600 passes against 600.
    const struct {
        QString text;
        int maximum;
        bool passes;
    } minutes[] = {{u"0"_s, 600, false},   {u"1"_s, 600, true}, {u"600"_s, 600, true},
                   {u"601"_s, 600, false}, {u"24"_s, 24, true}, {u"25"_s, 24, false}};
    for (const auto& c : minutes) {
        const std::optional<QString> message = SettingsScreen::wholeNumberRule(c.text, c.maximum);
        // No message means the text passed, hence the negation.
        EXPECT_EQ(!message, c.passes) << c.text.toStdString();
        if (message) {
            // The refusal names the limit it was given, so 25 against 24 must read "من 1 إلى 24".
            EXPECT_EQ(*message, u"من 1 إلى "_s + QString::number(c.maximum));
        }
    }

    // Passing a running version adds a second check after the form of the text: the minimum may
    // equal it (1.4.0) but not exceed it (1.4.1). With nullopt just the form counts, so 9.0
    // passes.
    const std::optional<QString> own = u"1.4.0"_s;
    const struct {
        QString text;
        std::optional<QString> running;
        std::optional<QString> message;
    } versions[] = {
        {u"1.2.0"_s, std::nullopt, std::nullopt},  {u"1.2.3.4.5"_s, std::nullopt, u"مثل 1.2.0"_s},
        {u"1.2a"_s, std::nullopt, u"مثل 1.2.0"_s}, {u"١.٢"_s, std::nullopt, u"مثل 1.2.0"_s},
        {u"9.0"_s, std::nullopt, std::nullopt},  // another build's minimum may be anything well-formed
        {u"1.4.0"_s, own, std::nullopt},           {u"1.4.1"_s, own, u"هذا الهاتف نفسه عليه نسخة أقدم (1.4.0)"_s},
    };
    for (const auto& c : versions)
        EXPECT_EQ(SettingsScreen::versionRule(c.text, c.running), c.message) << c.text.toStdString();
}

class SettingsScreenTest : public test::AdminFixture {
protected:
    QString stored(const QString& key) {
        const SqlRows rows =
            world_->all(u"SELECT value FROM app_settings WHERE key = ? AND deleted_at IS NULL"_s, {key});
        return rows.isEmpty() ? u"<none>"_s : rows.first().value(u"value"_s).toString();
    }
    // Null when the row is not found, so a caller can assert on the result before typing into it.
    QDialog* tap(const QString& key) {
        ListRow* row = only<ListRow>(key);
        if (!row) return nullptr;
        QTest::mouseClick(row, Qt::LeftButton);
        return dialog();
    }
};

TEST_F(SettingsScreenTest, EachEditorWritesItsKeyAsJson) {
    open<SettingsScreen>();
    QDialog* form = tap(u"truck_tons"_s);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(field(form, u"tons"_s)->text(), u"8.50"_s);
    // A comma typed as the decimal mark must reach the table as the JSON number 12.5, while the
    // row shows it with two decimals.
    type(form, u"tons"_s, u"12,5"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return stored(u"truck_tons"_s) == u"12.5"_s; }));
    ASSERT_TRUE(test::spinUntil([&] {
        return only<ListRow>(u"truck_tons"_s)->findChildren<QLabel*>().last()->text().startsWith(u"12.50 طن"_s);
    }));

    form = tap(u"planned_hours_per_day"_s);
    // 25 is over the limit of 24, so the dialog stays open with the error under its field, and the
    // same form then takes the corrected value.
    type(form, u"minutes"_s, u"25"_s);
    confirm(form);
    EXPECT_EQ(errorOf(form, u"minutes"_s), u"من 1 إلى 24"_s);
    type(form, u"minutes"_s, u"٢٠"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return stored(u"planned_hours_per_day"_s) == u"20"_s; }));

    auto* week = only<QComboBox>(u"WeekStartPicker"_s);
    week->setCurrentIndex(0);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test emits it by
    // hand to have the choice saved.
    emit week->activated(0);
    ASSERT_TRUE(test::spinUntil([&] { return stored(u"week_start_day"_s) == u"\"monday\""_s; }));

    // Written behind the screen's back: the open row has to follow the table, and the editor
    // opened next has to start from that value.
    world_->setSetting(u"min_app_version_staff"_s, u"\"2.0\""_s);
    ASSERT_TRUE(test::spinUntil(
        [&] { return only<ListRow>(u"min_app_version_staff"_s)->findChildren<QLabel*>().last()->text() == u"2.0"_s; }));
    form = tap(u"min_app_version_staff"_s);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(field(form, u"version"_s)->text(), u"2.0"_s);
    type(form, u"version"_s, QString());
    confirm(form);
    // Clearing the version stores an empty JSON string, two quotes, and keeps the row in the
    // table.
    ASSERT_TRUE(test::spinUntil([&] { return stored(u"min_app_version_staff"_s) == u"\"\""_s; }));
    ASSERT_TRUE(test::spinUntil([&] {
        return only<ListRow>(u"min_app_version_staff"_s)->findChildren<QLabel*>().last()->text() == u"بدون تقييد"_s;
    }));
}

TEST_F(SettingsScreenTest, TheRunningBuildsOwnMinimumCannotLockThisDeviceOut) {
    open<SettingsScreen>();  // the session runs the admin build, version 1.0.0
    QDialog* form = tap(u"min_app_version_admin"_s);
    ASSERT_NE(form, nullptr);
    type(form, u"version"_s, u"1.0.1"_s);
    confirm(form);
    EXPECT_EQ(errorOf(form, u"version"_s), u"هذا الهاتف نفسه عليه نسخة أقدم (1.0.0)"_s);
    type(form, u"version"_s, u"1.0.0"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return stored(u"min_app_version_admin"_s) == u"\"1.0.0\""_s; }));

    // The staff minimum is not compared with the running admin build, so 3.1 is accepted although
    // this device runs 1.0.0.
    form = tap(u"min_app_version_staff"_s);
    type(form, u"version"_s, u"3.1"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return stored(u"min_app_version_staff"_s) == u"\"3.1\""_s; }));
}

}  // namespace
}  // namespace tarvesk
