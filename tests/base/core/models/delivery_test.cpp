/*
 * Checks how deliveries and their status events are read from database rows: which columns are
 * required, what nulls become, and which values are refused with RecordFormatError. Delivery cases
 * lay the columns under test over truckRow, which holds only an id and a day; rows that lack one
 * of those two, or have a numeric id, are written out in full. Event rows are spelled out in
 * place.
 */
#include "base/core/models/delivery.h"
#include "base/core/models/row_values.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// QVariantMap::insert overwrites an existing key, so an entry in extra replaces the default. That
// is how a case can pass its own scheduled_date.
QVariantMap truckRow(QVariantMap extra = {}) {
    QVariantMap row{{"id", "t1"}, {"scheduled_date", "2024-03-05"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) row.insert(it.key(), it.value());
    return row;
}

TEST(DeliveryTest, ReadsEveryColumn) {
    // plan_id, created_by and status_changed_at are present to show that valid values in them are
    // accepted; their types are tested in RefusesRowsOfTheWrongShape.
    const Delivery d = Delivery::fromMap(truckRow({{"client_id", "c1"},
                                                   {"status_id", "s1"},
                                                   {"weight_tons", 12.5},
                                                   {"truck_plate", "ABC 123"},
                                                   {"driver_name", "Sami"},
                                                   {"notes", "gate 2"},
                                                   {"created_at", 1700000000123.9},
                                                   {"plan_id", "p1"},
                                                   {"created_by", "u1"},
                                                   {"status_changed_at", qlonglong(5)}}));
    EXPECT_EQ(d.id, "t1");
    EXPECT_EQ(d.clientId, "c1");
    EXPECT_EQ(d.scheduledDate, QDate(2024, 3, 5));
    EXPECT_EQ(d.statusId, "s1");
    EXPECT_EQ(d.weightTons, 12.5);
    EXPECT_EQ(d.truckPlate, "ABC 123");
    EXPECT_EQ(d.driverName, "Sami");
    EXPECT_EQ(d.notes, "gate 2");
    // A double is accepted for the creation time and its fraction is dropped, not rounded:
    // 1700000000123.9 becomes 1700000000123.
    EXPECT_EQ(d.createdAt, 1700000000123);
    EXPECT_TRUE(d.hasDetails());
    EXPECT_EQ(d.toString(), "Delivery(t1, client: c1, date: 2024-03-05, status: s1)");
}

TEST(DeliveryTest, NullColumnsGiveEmptyTextsNoWeightAndZeroCreation) {
    const Delivery d = Delivery::fromMap(truckRow({{"client_id", QVariant()},
                                                   {"status_id", QVariant()},
                                                   {"truck_plate", QVariant()},
                                                   {"driver_name", QVariant()},
                                                   {"notes", QVariant()},
                                                   {"weight_tons", QVariant()},
                                                   {"created_at", QVariant()}}));
    // QString treats null and empty as equal in a comparison, so these checks accept either form.
    EXPECT_EQ(d.clientId, QString());
    EXPECT_EQ(d.statusId, QString());
    EXPECT_EQ(d.truckPlate, QString());
    EXPECT_EQ(d.driverName, QString());
    EXPECT_EQ(d.notes, QString());
    // No weight stays distinct from a weight of zero, whereas a null creation time does turn into
    // 0.
    EXPECT_FALSE(d.weightTons.has_value());
    EXPECT_EQ(d.createdAt, 0);
    EXPECT_FALSE(d.hasDetails());
}

// Each of the three columns is set alone, so any one of them must be enough for hasDetails.
TEST(DeliveryTest, AnyOneDetailCounts) {
    for (const char* column : {"notes", "truck_plate", "driver_name"}) {
        EXPECT_TRUE(Delivery::fromMap(truckRow({{column, "x"}})).hasDetails()) << column;
    }
}

// Text is parsed and an integer is widened, so "12.5" gives 12.5 and 12 gives 12.0. Text that is
// not a number throws instead of reading as no weight, which would hide a bad row.
TEST(DeliveryTest, WeightIsANumberOrATextHoldingOne) {
    const QList<std::pair<QVariant, std::optional<double>>> cases{
        {QVariant(QStringLiteral("12.5")), 12.5},
        {QVariant(qlonglong(12)), 12.0},
        {QVariant(8.25), 8.25},
        {QVariant(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        // Exact comparison works because 12.5, 12 and 8.25 have exact binary representations.
        EXPECT_EQ(Delivery::fromMap(truckRow({{"weight_tons", value}})).weightTons, expected)
            << value.toString().toStdString();
    }
    EXPECT_THROW(Delivery::fromMap(truckRow({{"weight_tons", "heavy"}})), RecordFormatError);
}

TEST(DeliveryTest, RefusesRowsOfTheWrongShape) {
    // Nullable columns are still checked for type: a client, plan or creator given as a number is
    // refused, and so is a text in either time column. The day must be ISO, year first with
    // dashes.
    const QList<std::pair<const char*, QVariantMap>> cases{
        {"no id", {{"scheduled_date", "2024-03-05"}}},
        {"number id", {{"id", 7}, {"scheduled_date", "2024-03-05"}}},
        {"no day", {{"id", "t1"}}},
        {"day not ISO", truckRow({{"scheduled_date", "05/03/2024"}})},
        {"number client", truckRow({{"client_id", 3}})},
        {"number plan", truckRow({{"plan_id", 3}})},
        {"number creator", truckRow({{"created_by", 3}})},
        {"text status time", truckRow({{"status_changed_at", "yesterday"}})},
        {"text creation time", truckRow({{"created_at", "now"}})},
    };
    for (const auto& [name, row] : cases) EXPECT_THROW(Delivery::fromMap(row), RecordFormatError) << name;
    try {
        // The loop above already requires this row to throw; this part pins the message, which has
        // to quote the rejected text.
        Delivery::fromMap(truckRow({{"scheduled_date", "05/03/2024"}}));
    } catch (const RecordFormatError& e) {
        EXPECT_STREQ(e.what(), "Invalid ISO date: 05/03/2024");
    }
}

TEST(DeliveryEventTest, ReadsAnEventWithAndWithoutAPreviousStatus) {
    const DeliveryEvent e = DeliveryEvent::fromMap({{"id", "e1"},
                                                    {"delivery_id", "t1"},
                                                    {"from_status_id", "s1"},
                                                    {"to_status_id", "s2"},
                                                    {"changed_by", "u1"},
                                                    {"changed_at", qlonglong(1234)}});
    // The row has six columns but the expected event five values: the id is left out of it,
    // although a numeric id makes the read throw below.
    EXPECT_EQ(e, (DeliveryEvent{"t1", QString("s1"), "s2", QString("u1"), 1234}));

    // from_status_id is null and changed_by is missing, and both read as no value. A missing
    // delivery_id gives an empty text and a missing changed_at gives 0, so of these columns only
    // the id is supplied.
    const DeliveryEvent first = DeliveryEvent::fromMap({{"id", "e2"}, {"from_status_id", QVariant()}});
    EXPECT_FALSE(first.fromStatusId.has_value());
    EXPECT_FALSE(first.changedBy.has_value());
    EXPECT_EQ(first.deliveryId, QString());
    EXPECT_EQ(first.changedAt, 0);

    EXPECT_THROW(DeliveryEvent::fromMap({{"id", 5}}), RecordFormatError);
    EXPECT_THROW(DeliveryEvent::fromMap({{"id", "e3"}, {"to_status_id", 2}}), RecordFormatError);
}

}  // namespace
}  // namespace tarvesk
