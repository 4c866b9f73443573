/*
 * Builds column maps by hand, runs them through each record's fromMap and compares the result with
 * a value written out field by field. The first tests check reading rules for integers, flags,
 * text, required columns and ISO dates, using whichever record has a suitable column. The later
 * ones go record by record. Where a record can also be written, toMap returns an ordered list of
 * column and value pairs; one helper turns it into a map that can be looked up or fed back to
 * fromMap, the other into a name list that shows the order. Tests that need a variation of the
 * shared plan row change a copy of it.
 */
#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery_status.h"
#include "base/core/models/machine.h"
#include "base/core/models/machine_target.h"
#include "base/core/models/role.h"
#include "base/core/models/user_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvesk {
namespace {

// Drops the column order, since a QVariantMap sorts by key, and a column written twice keeps just
// its last value. Order and duplicates are therefore checked through the name list instead.
QVariantMap referenceRowOf(const ColumnValues& columns) {
    QVariantMap row;
    for (const auto& [name, value] : columns) row.insert(name, value);
    return row;
}

// Keeps order and duplicates, so one comparison with a QStringList catches a moved, missing, extra
// or doubled column.
QStringList referenceNamesOf(const ColumnValues& columns) {
    QStringList names;
    for (const auto& column : columns) names << column.first;
    return names;
}

// --- shared reading rules, seen through the records that use them ---

TEST(RowRulesTest, IntegerColumnTakesTheIntegerPartOfNumbersOnly) {
    // Fractions are cut toward zero, so -2.7 gives -2 and not -3. Values outside int are clamped:
    // -1 << 40 becomes the int minimum, where plain narrowing to 32 bits would give 0. NaN, text
    // and bool count as no number and read as 0, although QVariant's own toInt would turn "7" into
    // 7 and true into 1.
    const QList<std::pair<QVariant, int>> cases{
        {QVariant(qlonglong(42)), 42},
        {QVariant(3.0), 3},
        {QVariant(3.9), 3},
        {QVariant(-2.7), -2},
        {QVariant(std::nan("")), 0},
        {QVariant(1e300), std::numeric_limits<int>::max()},
        {QVariant(qlonglong(-1) << 40), std::numeric_limits<int>::min()},
        {QVariant(QString("7")), 0},
        {QVariant(true), 0},
        {QVariant(), 0},
    };
    // The id goes into each row because it is required; without it the read would throw before
    // sort_order could be compared.
    for (const auto& [value, expected] : cases) {
        const Client client = Client::fromMap({{"id", "c1"}, {"sort_order", value}});
        EXPECT_EQ(client.sortOrder, expected) << value.toString().toStdString();
    }
    // A column that is absent from the row reads the same as one holding null.
    EXPECT_EQ(Client::fromMap({{"id", "c1"}}).sortOrder, 0);
}

TEST(RowRulesTest, FlagColumnIsTrueOnlyForOneOrTrue) {
    // The value is compared with 1, not tested for being non-zero, so 2 and -1 are false. The text
    // "1" is false as well, although QVariant::toBool would accept it. Both integer widths are
    // listed because a variant keeps them as different types.
    const QList<std::pair<QVariant, bool>> cases{
        {QVariant(1), true},      {QVariant(qlonglong(1)), true},
        {QVariant(true), true},   {QVariant(0), false},
        {QVariant(2), false},     {QVariant(QString("1")), false},
        {QVariant(false), false}, {QVariant(qlonglong(-1)), false},
        {QVariant(), false},
    };
    for (const auto& [value, expected] : cases) {
        // A machine row with just an id and a flag is enough here: the missing code and name do
        // not make the read fail.
        EXPECT_EQ(Machine::fromMap({{"id", "m1"}, {"active", value}}).active, expected)
            << value.toString().toStdString();
    }
}

TEST(RowRulesTest, TextColumnsRefuseOtherTypes) {
    // Text is stricter than numbers: a wrong type throws instead of falling back to "" or being
    // converted to "5". A null in the same column is still accepted and reads as empty text.
    EXPECT_THROW(Client::fromMap({{"id", "c1"}, {"name_ar", 5}}), RecordFormatError);
    EXPECT_THROW(Client::fromMap({{"id", 5}}), RecordFormatError);
    // client_id and start_date are valid here, so the numeric id alone causes the throw. A plan's
    // id may be null, but when it has a value it must be text.
    EXPECT_THROW(ClientPlan::fromMap({{"id", 9}, {"client_id", "c1"}, {"start_date", "2026-01-01"}}),
                 RecordFormatError);
}

TEST(RowRulesTest, RequiredColumnsMustBePresent) {
    // Each row leaves out a required column, so the exception has to come from the missing value
    // and not from a wrong type.
    EXPECT_THROW(Client::fromMap({{"name_ar", "x"}}), RecordFormatError);
    // A null in a required column fails just like a missing one.
    EXPECT_THROW(Client::fromMap({{"id", QVariant()}}), RecordFormatError);
    EXPECT_THROW(Machine::fromMap({}), RecordFormatError);
    // The missing column that matters is machine_id; the id and a valid phase do not make up for
    // it.
    EXPECT_THROW(MachineTarget::fromMap({{"id", "t1"}, {"phase", "drying"}}), RecordFormatError);
    EXPECT_THROW(Role::fromMap({{"name", "admin"}}), RecordFormatError);
    EXPECT_THROW(UserProfile::fromMap({{"username", "u"}}), RecordFormatError);
    // Two rows, each lacking one of client_id and start_date, show that both are required. A
    // single row lacking both would throw even if just one of them were checked.
    EXPECT_THROW(ClientPlan::fromMap({{"start_date", "2026-01-01"}}), RecordFormatError);
    EXPECT_THROW(ClientPlan::fromMap({{"client_id", "c1"}}), RecordFormatError);
}

TEST(RowRulesTest, IsoDates) {
    // Parts that overflow roll over instead of failing: February 2026 has 28 days, so day 30
    // becomes 2 March, month 13 becomes January 2027, and day 0 of March becomes 28 February.
    // Single digits are accepted, and 29 February stays as it is in the leap year 2024.
    const QList<std::pair<QString, QDate>> good{
        {"2026-03-07", QDate(2026, 3, 7)}, {"2026-3-7", QDate(2026, 3, 7)},    {"2026-02-30", QDate(2026, 3, 2)},
        {"2026-13-01", QDate(2027, 1, 1)}, {"2026-03-00", QDate(2026, 2, 28)}, {"2024-02-29", QDate(2024, 2, 29)},
    };
    for (const auto& [text, date] : good) EXPECT_EQ(rows::fromIsoDate(text), date) << text.toStdString();

    // These fail on their shape: a date needs exactly three parts separated by dashes.
    for (const QString& text : {QString("2026/03/07"), QString(""), QString("2026-03"), QString("2026-03-07-1")}) {
        // A try block is used instead of EXPECT_THROW because the message has to be compared too.
        // The ADD_FAILURE is needed, as a text accepted without an exception would otherwise pass
        // unnoticed.
        try {
            rows::fromIsoDate(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const RecordFormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "Invalid ISO date: " + text);
        }
    }
    // Here the number of parts is right but the month is not a number, once a name and once empty.
    // Just the exception type is checked.
    EXPECT_THROW(rows::fromIsoDate("2026-Mar-07"), RecordFormatError);
    EXPECT_THROW(rows::fromIsoDate("2026--07"), RecordFormatError);

    // Year 999 is padded to four digits and single-digit months and days to two. The fixed width
    // also makes the written dates sort as text in calendar order.
    EXPECT_EQ(rows::toIsoDate(QDate(999, 1, 5)), "0999-01-05");
    EXPECT_EQ(rows::toIsoDate(QDate(2026, 12, 31)), "2026-12-31");
}

// --- records ---

TEST(ClientTest, ReadsARowWithNulls) {
    // The null name turns into empty text instead of failing, and the sort order arrives as a
    // double but is stored as an int.
    EXPECT_EQ(Client::fromMap({{"id", "c1"}, {"name_ar", QVariant()}, {"sort_order", 3.0}, {"active", 1}}),
              (Client{.id = "c1", .nameAr = "", .sortOrder = 3, .active = true}));
    // Here sort_order and active are missing altogether, which gives 0 and false. The additional
    // null deleted_at has no effect on the comparison.
    EXPECT_EQ(Client::fromMap({{"id", "c2"}, {"name_ar", "x"}, {"deleted_at", QVariant()}}),
              (Client{.id = "c2", .nameAr = "x", .sortOrder = 0, .active = false}));
}

// Holds one complete, valid plan row. A test that needs a faulty or unusual row copies it and
// changes the columns it is about, so the others cannot cause the result.
class ClientPlanTest : public testing::Test {
protected:
    // The values differ on purpose from the fallbacks (trucks, monthly, 0 and false), so a column
    // that was silently not read would show up as a mismatch. 120.5 has an exact binary form,
    // which allows comparing it with ==.
    const QVariantMap row{{"id", "p1"},
                          {"client_id", "c1"},
                          {"unit", "tons"},
                          {"target", 120.5},
                          {"period_type", "contract"},
                          {"start_date", "2026-01-15"},
                          {"end_date", "2026-06-30"},
                          {"auto_renew", 1},
                          {"deleted_at", QVariant()}};
};

TEST_F(ClientPlanTest, ReadsEveryColumn) {
    const ClientPlan plan = ClientPlan::fromMap(row);
    EXPECT_EQ(plan, (ClientPlan{.id = "p1",
                                .clientId = "c1",
                                .unit = PlanUnit::tons,
                                .target = 120.5,
                                .periodType = PlanPeriod::contract,
                                .startDate = QDate(2026, 1, 15),
                                .endDate = QDate(2026, 6, 30),
                                .autoRenew = true}));
}

TEST_F(ClientPlanTest, WritesColumnsInOrderWithoutTheId) {
    const ColumnValues columns = ClientPlan::fromMap(row).toMap();
    // The order of the list is part of the check, and so is the absence of the id: whoever stores
    // the row has to supply the id separately, as the round trip below does.
    EXPECT_EQ(referenceNamesOf(columns),
              (QStringList{"client_id", "unit", "target", "period_type", "start_date", "end_date", "auto_renew"}));
    const QVariantMap written = referenceRowOf(columns);
    EXPECT_EQ(written["unit"], "tons");
    EXPECT_EQ(written["period_type"], "contract");
    // Numbers are converted before comparing, so the test does not depend on the exact type held
    // by the variant. The same goes for auto_renew, where 1 and true both pass and both read back
    // as true.
    EXPECT_EQ(written["target"].toDouble(), 120.5);
    EXPECT_EQ(written["start_date"], "2026-01-15");
    EXPECT_EQ(written["end_date"], "2026-06-30");
    EXPECT_EQ(written["auto_renew"].toInt(), 1);
}

TEST_F(ClientPlanTest, RoundTripsEveryEnumValueAndAnOpenEnd) {
    // The nested loops cover each combination of unit and period, once with an open end and once
    // with an end date. Two enum values sharing one stored code would fail here, because one of
    // them would come back as the other.
    for (PlanUnit unit : planUnitValues) {
        for (PlanPeriod period : planPeriodValues) {
            for (const std::optional<QDate>& end : {std::optional<QDate>(), std::optional<QDate>(QDate(2026, 2, 1))}) {
                // autoRenew is tied to the end date, true when it is open and false when it is
                // set, so both flag values make the trip without another loop.
                const ClientPlan plan{.id = "p9",
                                      .clientId = "c3",
                                      .unit = unit,
                                      .target = 7.25,
                                      .periodType = period,
                                      .startDate = QDate(2025, 12, 31),
                                      .endDate = end,
                                      .autoRenew = !end};
                QVariantMap stored = referenceRowOf(plan.toMap());
                // toMap leaves the id out, so it is put back by hand. Without this the plan read
                // back would have no id and could not equal the original.
                stored.insert("id", "p9");
                EXPECT_EQ(ClientPlan::fromMap(stored), plan);
            }
        }
    }
}

TEST_F(ClientPlanTest, EmptyOrNullEndDateMeansOpenAndIsWrittenAsNull) {
    // Three forms of no value: empty text, an invalid variant, and a null variant typed as
    // QString. The last one is still valid for isValid(), so a check of validity alone would not
    // recognise it as null.
    for (const QVariant& end : {QVariant(QString("")), QVariant(), QVariant(QMetaType(QMetaType::QString))}) {
        QVariantMap open = row;
        open["end_date"] = end;
        const ClientPlan plan = ClientPlan::fromMap(open);
        EXPECT_EQ(plan.endDate, std::nullopt);
        // Whichever form came in, null goes out; the empty text is not carried back to the row.
        EXPECT_TRUE(rows::isNull(referenceRowOf(plan.toMap())["end_date"]));
    }
    // Leaving the column out altogether also means an open end.
    QVariantMap missing = row;
    missing.remove("end_date");
    EXPECT_EQ(ClientPlan::fromMap(missing).endDate, std::nullopt);
}

TEST_F(ClientPlanTest, LenientColumnsFallBack) {
    // client_id and start_date stay untouched, because a bad value there would throw instead of
    // falling back.
    QVariantMap odd = row;
    odd["id"] = QVariant();
    odd["unit"] = "barrels";
    odd["period_type"] = QVariant();
    // Numeric text is accepted for target, unlike sort_order, where the text "7" reads as 0.
    // auto_renew keeps the strict flag rule, so its text "1" becomes false.
    odd["target"] = "12.5";
    odd["auto_renew"] = "1";
    const ClientPlan plan = ClientPlan::fromMap(odd);
    // A plan may lack an id, which reads as nullopt, while a client with a null id is rejected.
    EXPECT_EQ(plan.id, std::nullopt);
    EXPECT_EQ(plan.unit, PlanUnit::trucks);
    EXPECT_EQ(plan.periodType, PlanPeriod::monthly);
    EXPECT_DOUBLE_EQ(plan.target, 12.5);
    EXPECT_FALSE(plan.autoRenew);

    // Blanks around a number are ignored, but a decimal comma makes the whole text unreadable:
    // "12,5" gives 0, not 12. A bool is not a number here either, so true gives 0 and not 1.
    const QList<std::pair<QVariant, double>> targets{
        {QVariant(qlonglong(20)), 20.0}, {QVariant(" 3.5 "), 3.5}, {QVariant("abc"), 0.0}, {QVariant(), 0.0},
        {QVariant(true), 0.0},           {QVariant("12,5"), 0.0},
    };
    // The same row is reused and just its target is overwritten; the odd values left from above
    // fall back and do not disturb the read.
    for (const auto& [value, expected] : targets) {
        odd["target"] = value;
        EXPECT_DOUBLE_EQ(ClientPlan::fromMap(odd).target, expected) << value.toString().toStdString();
    }
}

TEST_F(ClientPlanTest, BadDatesFailTheRead) {
    QVariantMap bad = row;
    // Dates have no fallback: a malformed one fails the whole read, while an unknown unit is
    // replaced by a default.
    bad["start_date"] = "15/01/2026";
    EXPECT_THROW(ClientPlan::fromMap(bad), RecordFormatError);
    // Starting again from the valid row matters: with the bad start date still in place, the next
    // throw would say nothing about end_date.
    bad = row;
    bad["end_date"] = "soon";
    EXPECT_THROW(ClientPlan::fromMap(bad), RecordFormatError);
}

TEST(MachineTest, ReadsARowWithNulls) {
    // In the first row each value differs from what a missing column would give, so a column that
    // is not read cannot pass.
    EXPECT_EQ(Machine::fromMap({{"id", "m1"}, {"code", "K1"}, {"name_ar", "x"}, {"sort_order", 2}, {"active", 1}}),
              (Machine{.id = "m1", .code = "K1", .nameAr = "x", .sortOrder = 2, .active = true}));
    // Null text becomes empty text, while the absent sort_order and active read as 0 and false.
    EXPECT_EQ(Machine::fromMap({{"id", "m2"}, {"code", QVariant()}, {"name_ar", QVariant()}}),
              (Machine{.id = "m2", .code = "", .nameAr = "", .sortOrder = 0, .active = false}));
}

TEST(MachineTargetTest, ReadsARowAndDropsItsId) {
    // Session type, phase and source are chosen to differ from their fallbacks (normal, boiling
    // and seed). max_minutes comes as a double and has to end up as the integer 55.
    const MachineTarget target = MachineTarget::fromMap({{"id", "t1"},
                                                         {"machine_id", "m1"},
                                                         {"session_type", "roasting"},
                                                         {"phase", "roasting"},
                                                         {"min_minutes", 40},
                                                         {"max_minutes", 55.0},
                                                         {"source", "learned"}});
    EXPECT_EQ(target, (MachineTarget{.machineId = "m1",
                                     .sessionType = SessionType::roasting,
                                     .phase = CookPhase::roasting,
                                     .minMinutes = 40,
                                     .maxMinutes = 55,
                                     .source = TargetSource::learned}));
    // The row it was read from had an id, yet writing the target back does not produce one.
    EXPECT_FALSE(referenceRowOf(target.toMap()).contains("id"));
}

TEST(MachineTargetTest, NullAndUnknownCodesFallBack) {
    // Codes are compared with case, so "Drying" is unknown and becomes boiling, just as "guess"
    // becomes seed. The minutes are missing from the row and read as 0. machine_id has to be
    // there, or the read would throw.
    const MachineTarget target = MachineTarget::fromMap(
        {{"machine_id", "m1"}, {"session_type", QVariant()}, {"phase", "Drying"}, {"source", "guess"}});
    EXPECT_EQ(target.sessionType, SessionType::normal);
    EXPECT_EQ(target.phase, CookPhase::boiling);
    EXPECT_EQ(target.source, TargetSource::seed);
    EXPECT_EQ(target.minMinutes, 0);
    EXPECT_EQ(target.maxMinutes, 0);
}

TEST(MachineTargetTest, WritesColumnsInOrderAndRoundTrips) {
    const MachineTarget target{.machineId = "m7",
                               .sessionType = SessionType::normal,
                               .phase = CookPhase::drying,
                               .minMinutes = 90,
                               .maxMinutes = 120,
                               .source = TargetSource::manual};
    const ColumnValues columns = target.toMap();
    // Comparing whole lists fixes the order too, which the map lookups below could not see.
    EXPECT_EQ(referenceNamesOf(columns),
              (QStringList{"machine_id", "session_type", "phase", "min_minutes", "max_minutes", "source"}));
    EXPECT_EQ(referenceRowOf(columns)["phase"], "drying");
    EXPECT_EQ(referenceRowOf(columns)["source"], "manual");

    // Each combination of the three enums is turned into text codes and read back. A value whose
    // code the reader did not know would return as the fallback and differ.
    for (SessionType type : sessionTypeValues) {
        for (CookPhase phase : cookPhaseValues) {
            for (TargetSource source : targetSourceValues) {
                // Copying the base target keeps machine_id and the minutes valid while the three
                // codes change.
                MachineTarget t = target;
                t.sessionType = type;
                t.phase = phase;
                t.source = source;
                // No id has to be added before reading back, unlike with a plan, because a target
                // compares equal without one.
                EXPECT_EQ(MachineTarget::fromMap(referenceRowOf(t.toMap())), t);
            }
        }
    }
}

TEST(DeliveryStatusTest, ReadsARowWithNulls) {
    // is_final is false between two true flags, so mixing it up with either neighbour would be
    // noticed.
    EXPECT_EQ(DeliveryStatus::fromMap({{"id", "s1"},
                                       {"name_ar", "x"},
                                       {"color", "#4CAF50"},
                                       {"sort_order", 4},
                                       {"is_initial", 1},
                                       {"is_final", 0},
                                       {"is_cancelled", 1},
                                       {"active", 1}}),
              (DeliveryStatus{.id = "s1",
                              .nameAr = "x",
                              .color = "#4CAF50",
                              .sortOrder = 4,
                              .isInitial = true,
                              .isFinal = false,
                              .isCancelled = true,
                              .active = true}));
    // A null id is allowed and means nullopt. A null colour gets a grey default instead of empty
    // text, whereas the missing name does become empty.
    const DeliveryStatus unsaved = DeliveryStatus::fromMap({{"id", QVariant()}, {"color", QVariant()}});
    EXPECT_EQ(unsaved.id, std::nullopt);
    EXPECT_EQ(unsaved.nameAr, "");
    EXPECT_EQ(unsaved.color, "#9E9E9E");
    EXPECT_FALSE(unsaved.isInitial || unsaved.isFinal || unsaved.isCancelled || unsaved.active);
}

TEST(DeliveryStatusTest, ColorValue) {
    // The result has the form 0xAARRGGBB with alpha fixed at FF, so "#80FF0000" loses its 80 and
    // gives 0xFFFF0000. The leading # is optional and case does not matter. Text that is not plain
    // hex gives opaque black: "#0x12" is not read as 0x12, and of "##4CAF50" the second # remains
    // and spoils the number.
    const QList<std::pair<QString, quint32>> cases{
        {"#4CAF50", 0xFF4CAF50u},   {"#4caf50", 0xFF4CAF50u}, {"4CAF50", 0xFF4CAF50u},   {"#9E9E9E", 0xFF9E9E9Eu},
        {"#80FF0000", 0xFFFF0000u}, {"#000000", 0xFF000000u}, {"#green", 0xFF000000u},   {"#", 0xFF000000u},
        {"", 0xFF000000u},          {"#0x12", 0xFF000000u},   {"##4CAF50", 0xFF000000u},
    };
    for (const auto& [color, expected] : cases) {
        // Just the colour is set on a fresh status; the conversion depends on no other field.
        DeliveryStatus status;
        status.color = color;
        EXPECT_EQ(status.colorValue(), expected) << color.toStdString();
    }
}

TEST(DeliveryStatusTest, Validate) {
    // The messages ask for exactly one starting status, at least one final status and exactly one
    // cancelled status.
    const QString oneInitial = QStringLiteral(u"يجب أن تكون هناك حالة بداية واحدة بالضبط.");
    const QString someFinal = QStringLiteral(u"يجب أن تكون هناك حالة نهائية واحدة على الأقل.");
    const QString oneCancelled = QStringLiteral(u"يجب أن تكون هناك حالة إلغاء واحدة بالضبط.");
    // Statuses are active unless stated otherwise, since inactive ones are left out of the counts.
    auto status = [](bool initial, bool final, bool cancelled, bool active = true) {
        DeliveryStatus s;
        s.isInitial = initial;
        s.isFinal = final;
        s.isCancelled = cancelled;
        s.active = active;
        return s;
    };
    const DeliveryStatus start = status(true, false, false);
    const DeliveryStatus done = status(false, true, false);
    const DeliveryStatus cancel = status(false, false, true);

    struct Case {
        const char* name;
        QList<DeliveryStatus> statuses;
        std::optional<QString> expected;
    };
    // The checks run in a fixed order, initial, then final, then cancelled, and the first failure
    // is returned. An empty list breaks all three rules but reports the initial one, and two
    // initials hide a missing final. One status can satisfy two rules: final and cancelled
    // together counts for both.
    const QList<Case> cases{
        {"valid", {start, done, cancel}, std::nullopt},
        {"two finals are fine", {start, done, done, cancel}, std::nullopt},
        {"a final cancelled status counts as both", {start, status(false, true, true)}, std::nullopt},
        {"empty", {}, oneInitial},
        {"two initials win over no final", {start, start, cancel}, oneInitial},
        {"no initial", {done, cancel}, oneInitial},
        {"inactive second initial is ignored", {start, status(true, false, false, false), done, cancel}, std::nullopt},
        {"inactive initial does not count", {status(true, false, false, false), done, cancel}, oneInitial},
        {"no final", {start, cancel}, someFinal},
        {"inactive final does not count", {start, status(false, true, false, false), cancel}, someFinal},
        {"no cancelled", {start, done}, oneCancelled},
        {"two cancelled", {start, done, cancel, cancel}, oneCancelled},
    };
    // nullopt means the set is valid. The case name is printed on failure, as the statuses
    // themselves say little.
    for (const Case& c : cases) EXPECT_EQ(DeliveryStatus::validate(c.statuses), c.expected) << c.name;
}

TEST(RoleTest, FlagsAreExactlyTheCanColumns) {
    // scan_count contains "can_" but does not begin with it, so it must stay out of the flags: the
    // match is on the start of the column name. active is an ordinary column and is left out too.
    const Role role = Role::fromMap({{"id", "r1"},
                                     {"name", "manager"},
                                     {"display_name_ar", QVariant()},
                                     {"can_manage", 1},
                                     {"can_view_receipts", 0},
                                     {"active", 1},
                                     {"scan_count", 1}});
    EXPECT_EQ(role.id, "r1");
    EXPECT_EQ(role.name, "manager");
    EXPECT_EQ(role.displayNameAr, "");
    // A flag that is off stays in the map as false; it is not dropped.
    EXPECT_EQ(role.flags, (QMap<QString, bool>{{"can_manage", true}, {"can_view_receipts", false}}));
}

TEST(RoleTest, ModuleFlagsUseTheFlagRule) {
    // The text "1" and null both give false, while a real true is kept. The missing name does not
    // make the read fail.
    const Role role = Role::fromMap(
        {{"id", "r2"}, {"can_export", QVariant()}, {"can_module_finance", "1"}, {"can_view_trucks", true}});
    EXPECT_EQ(role.flags,
              (QMap<QString, bool>{{"can_export", false}, {"can_module_finance", false}, {"can_view_trucks", true}}));
    // Without such columns the map is empty, which differs from holding flags that are false.
    EXPECT_TRUE(Role::fromMap({{"id", "r3"}}).flags.isEmpty());
}

TEST(UserProfileTest, ReadsARowWithNulls) {
    EXPECT_EQ(UserProfile::fromMap(
                  {{"id", "u1"}, {"username", "ali"}, {"display_name", "x"}, {"role_id", "r1"}, {"active", 1}}),
              (UserProfile{.id = "u1", .username = "ali", .displayName = "x", .roleId = "r1", .active = true}));
    // Apart from the id, null texts read as empty, including role_id, so no role shows as "" and
    // not as nullopt. active is 2 here and therefore false, because the flag rule accepts just 1
    // or true.
    EXPECT_EQ(UserProfile::fromMap({{"id", "u2"},
                                    {"username", QVariant()},
                                    {"display_name", QVariant()},
                                    {"role_id", QVariant()},
                                    {"active", 2}}),
              (UserProfile{.id = "u2", .username = "", .displayName = "", .roleId = "", .active = false}));
}

}  // namespace
}  // namespace tarvesk
