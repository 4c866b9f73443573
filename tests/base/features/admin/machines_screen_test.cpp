/*
 * Drives the machines screen as a user would and compares what its forms say with what reaches the
 * database. Helpers find a button by its machine and phase, open a form and read back the manual
 * targets, while the tests fill the fields and confirm. Screen and database are updated apart from
 * the click, so the tests wait for a result before reading it. One test needs no screen and checks
 * only how target times are parsed.
 */
#include "base/features/admin/machines_screen.h"

#include "base/features/widgets/list_row.h"
#include "tests/base/features/admin/admin_fixture.h"

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The lookups return null when nothing matches, so that a test can either wait for a widget or
// assert that it is absent.
class MachinesScreenTest : public test::AdminFixture {
protected:
    QDialog* openNewMachine() {
        QPushButton* add = only<QPushButton>(u"NewMachineButton"_s);
        if (!add) return nullptr;
        add->click();
        return dialog();
    }
    // The "تحديد" or undo button of one machine's row for that phase.
    template <typename T>
    T* targetButton(const QString& machineId, const QString& phase, const QString& name) const {
        // Buttons on different rows share a name, so machine and phase are read from the
        // properties of the widgets around them.
        for (T* button : shown<T>(name)) {
            if (ancestorProperty(button, "machineId").toString() == machineId &&
                ancestorProperty(button, "phase").toString() == phase)
                return button;
        }
        return nullptr;
    }
    // Opens the drying target form of machine m1, once its row is shown.
    QDialog* openDryingTarget() {
        // The button is looked up again at each use, so no pointer is held while the event loop
        // runs and the rows may change.
        const auto set = [this] { return targetButton<QPushButton>(u"m1"_s, u"drying"_s, u"SetTargetButton"_s); };
        if (!test::spinUntil([&] { return set() != nullptr; })) return nullptr;
        set()->click();
        return dialog();
    }
    // Leaves out deleted targets and those from other sources such as seed. The fixed order lets a
    // test address rows by index, with drying before roasting within a machine.
    SqlRows liveTargets() {
        return world_->all(
            u"SELECT machine_id, session_type, phase, min_minutes, max_minutes FROM machine_targets "
            u"WHERE deleted_at IS NULL AND source = 'manual' ORDER BY machine_id, phase"_s);
    }
};

// The proposed order is one above the highest in use: 1 for an empty list, and 4 for orders 1 and
// 3, where counting the machines would give 3.
TEST_F(MachinesScreenTest, ANewMachineGetsTheNextOrderAndNoOrderLongerThanNineDigits) {
    open<MachinesScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return only<QLabel>(u"EmptyText"_s) != nullptr; }));
    QDialog* form = openNewMachine();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(field(form, u"order"_s)->text(), u"1"_s);
    closeDialogs();

    world_->addMachine(u"m1"_s, u"Cooker-1"_s, u"كوكر 1"_s, 1);
    world_->addMachine(u"m3"_s, u"Cooker-3"_s, QString(), 3);
    ASSERT_TRUE(test::spinUntil([&] { return shown<Card>(u"MachineCard"_s).size() == 2; }));
    // A machine without a name goes by its code.
    EXPECT_EQ(within<ListRow>(u"ActiveSwitch"_s, "machineId", u"m3"_s)->title(), QChar(0x200F) + u"Cooker-3"_s);

    form = openNewMachine();
    EXPECT_EQ(field(form, u"order"_s)->text(), u"4"_s);
    type(form, u"name"_s, u"كوكر 4"_s);
    type(form, u"code"_s, u"Cooker 4"_s);
    // The field cuts the fourteen digits to the first nine while they are typed, before any
    // confirm. Nine digits also fit a 32-bit integer.
    type(form, u"order"_s, u"12345678901234"_s);
    EXPECT_EQ(field(form, u"order"_s)->text(), u"123456789"_s);
    confirm(form);
    // The space in the code is refused on its field and the form stays usable, so the same form is
    // corrected and confirmed again.
    EXPECT_EQ(errorOf(form, u"code"_s), u"حروف إنجليزية وأرقام بدون مسافات، مثل Cooker-4"_s);
    type(form, u"code"_s, u"Cooker-4"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return count(u"SELECT count(*) FROM machines"_s) == 3; }));
    const SqlRow added =
        world_->all(u"SELECT name_ar, sort_order, active FROM machines WHERE code = 'Cooker-4'"_s).first();
    EXPECT_EQ(added.value(u"sort_order"_s).toLongLong(), 123456789);
    EXPECT_EQ(added.value(u"active"_s).toInt(), 1);
}

// Two checks are met in turn. A time that can't be read, 5:60, is reported on its field, while a
// readable maximum below the minimum, 300 against 330, is answered by a message.
TEST_F(MachinesScreenTest, AMaximumBelowTheMinimumIsRefusedAndAnEqualOneKept) {
    world_->addMachine(u"m1"_s, u"Cooker-1"_s, u"كوكر 1"_s, 1);
    open<MachinesScreen>();
    QDialog* form = openDryingTarget();
    ASSERT_NE(form, nullptr);
    // The Arabic decimal separator stands for the colon here: 5 hours and 30 minutes, or 330.
    type(form, u"min"_s, u"5٫30"_s);
    type(form, u"max"_s, u"5:60"_s);
    confirm(form);
    EXPECT_EQ(errorOf(form, u"max"_s), u"اكتبه ساعات:دقائق، مثل 5:30"_s);
    // A number without a separator is taken as minutes, so this is 5:00, half an hour below the
    // minimum.
    type(form, u"max"_s, u"300"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return message() == u"أقصى زمن يجب ألا يقل عن أقل زمن."_s; }));
    EXPECT_TRUE(liveTargets().isEmpty());

    form = openDryingTarget();
    ASSERT_NE(form, nullptr);
    // The dot form and the plain minutes both give 330, so the minimum equals the maximum and the
    // target is stored.
    type(form, u"min"_s, u"5.30"_s);
    type(form, u"max"_s, u"330"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return liveTargets().size() == 1; }));
    EXPECT_EQ(liveTargets().first().value(u"min_minutes"_s).toInt(), 330);
    EXPECT_EQ(liveTargets().first().value(u"max_minutes"_s).toInt(), 330);
}

TEST_F(MachinesScreenTest, ACodeAnotherMachineHasAndAnOverlongNameAreRefused) {
    world_->addMachine(u"m1"_s, u"C1"_s, u"كوكر 1"_s, 1);
    open<MachinesScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return shown<Card>(u"MachineCard"_s).size() == 1; }));
    QDialog* form = openNewMachine();
    ASSERT_NE(form, nullptr);
    // A name over the bound is refused on the form, as the backends refuse it.
    type(form, u"name"_s, QString(65, u'ك'));
    type(form, u"code"_s, u"C1"_s);
    confirm(form);
    EXPECT_EQ(errorOf(form, u"name"_s), u"64 حرفاً على الأكثر"_s);
    EXPECT_EQ(errorOf(form, u"code"_s), u"هذا الكود لماكينة أخرى"_s);
    type(form, u"name"_s, u"كوكر 2"_s);
    type(form, u"code"_s, u"C2"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return count(u"SELECT count(*) FROM machines"_s) == 2; }));
}

// Covers European, Arabic-Indic and Persian digits. 5:30 gives 5 * 60 + 30 = 330, a bare 120 stays
// 120, and a minutes part of 60 gives no value.
TEST(MachinesRulesTest, TargetTimesAreReadInAnyDigits) {
    const struct {
        QString text;
        std::optional<int> minutes;
    } cases[] = {{u"5:30"_s, 330},        {u"٥:٣٠"_s, 330},          {u"۵:۳۰"_s, 330},
                 {u"٥٫٣٠"_s, 330},        {u"١٢٠"_s, 120},           {u"٥:٦٠"_s, std::nullopt},
                 {u"abc"_s, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(MachinesScreen::minutesOf(c.text), c.minutes) << c.text.toStdString();
        // The form's rule and the parser must agree: the rule has no complaint exactly when the
        // parser returns a value.
        EXPECT_EQ(!MachinesScreen::hmRule(c.text), c.minutes.has_value()) << c.text.toStdString();
    }
}

TEST_F(MachinesScreenTest, ATargetTypedInArabicIndicDigitsIsKept) {
    world_->addMachine(u"m1"_s, u"Cooker-1"_s, u"كوكر 1"_s, 1);
    open<MachinesScreen>();
    QDialog* form = openDryingTarget();
    ASSERT_NE(form, nullptr);
    type(form, u"min"_s, u"٥:٣٠"_s);
    type(form, u"max"_s, u"٦:٠٠"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return liveTargets().size() == 1; }));
    EXPECT_EQ(liveTargets().first().value(u"min_minutes"_s).toInt(), 330);
    EXPECT_EQ(liveTargets().first().value(u"max_minutes"_s).toInt(), 360);
}

// Three targets are manual and one is seed, so three undo buttons are expected. Clearing one must
// leave two manual targets.
TEST_F(MachinesScreenTest, UndoOnlyOnAManualRowAndClearingOneLeavesTheOthers) {
    world_->addMachine(u"m1"_s, u"Cooker-1"_s, u"كوكر 1"_s, 1);
    world_->addMachine(u"m2"_s, u"Cooker-2"_s, u"كوكر 2"_s, 2);
    world_->addTarget(u"m1"_s, u"normal"_s, u"drying"_s, 300, 360);
    world_->addTarget(u"m1"_s, u"roasting"_s, u"roasting"_s, 60, 90);
    world_->addTarget(u"m2"_s, u"normal"_s, u"drying"_s, 200, 260);
    world_->addTarget(u"m2"_s, u"roasting"_s, u"roasting"_s, 50, 70, u"seed"_s);
    open<MachinesScreen>();
    // The range is the text of the last label in the row, so a label added after it would break
    // this lookup.
    const auto subtitle = [&](const QString& machine, const QString& phase) {
        for (ListRow* row : shown<ListRow>(u"TargetRow"_s))
            if (ancestorProperty(row, "machineId") == machine && row->property("phase") == phase)
                return row->findChildren<QLabel*>().last()->text();
        return QString();
    };
    // The stored targets (the undo buttons) and the ranges in force (the subtitles) arrive apart.
    ASSERT_TRUE(test::spinUntil([&] {
        return shown<QToolButton>(u"ClearTargetButton"_s).size() == 3 &&
               subtitle(u"m1"_s, u"drying"_s) != u"لا يوجد زمن مستهدف"_s;
    }));
    EXPECT_EQ(targetButton<QToolButton>(u"m2"_s, u"roasting"_s, u"ClearTargetButton"_s), nullptr);  // seed only
    // Each range says where it comes from.
    EXPECT_EQ(subtitle(u"m2"_s, u"roasting"_s), u"0:50 – 1:10 · من السجلات الورقية"_s);
    EXPECT_EQ(subtitle(u"m1"_s, u"drying"_s), u"5:00 – 6:00 · محدد يدوياً"_s);

    targetButton<QToolButton>(u"m1"_s, u"drying"_s, u"ClearTargetButton"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return liveTargets().size() == 2; }));
    const SqlRows left = liveTargets();
    EXPECT_EQ(left.at(0).value(u"machine_id"_s), u"m1"_s);
    EXPECT_EQ(left.at(0).value(u"phase"_s), u"roasting"_s);
    EXPECT_EQ(left.at(1).value(u"machine_id"_s), u"m2"_s);
    // The database changes before the screen is sure to follow, so the button's absence is checked
    // only once two are left.
    ASSERT_TRUE(test::spinUntil([&] { return shown<QToolButton>(u"ClearTargetButton"_s).size() == 2; }));
    EXPECT_EQ(targetButton<QToolButton>(u"m1"_s, u"drying"_s, u"ClearTargetButton"_s), nullptr);
}

}  // namespace
}  // namespace tarvesk
